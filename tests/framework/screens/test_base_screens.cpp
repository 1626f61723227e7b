// Base screens and the framework behaviour they stand on: radio buttons, page control, command
// buttons, the application object (form factory, MDI, close, window state, cursor), the filter
// base dialog and its stored options.
#include "gui_test.h"
#include "message_recorder.h"
#include "when_modal.h"

#include "framework/connection/session.h"
#include "framework/dialogs/lookup.h"
#include "framework/screens/frm_filtro_padrao.h"
#include "framework/screens/frm_padrao_grid.h"
#include "framework/services/abort.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/messages.h"
#include "framework/services/settings.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/db_text.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/radio_button.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace qrv::fw;
using qrv::core::ClientDataSet;
using qrv::core::FieldType;
using qrv::core::Packet;
using qrv::test::MessageRecorder;
using qrv::test::whenModal;

namespace {

// A screen over a two-column list that records which handlers ran.
// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    // Counting starts here, so create it once earlier painting has settled. Qt drops the filter
    // when this object is destroyed, so it may go before the widget it watches.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widget still paints as usual while it is being
        // counted.
        return false;
    }
};

// A screen whose command handlers write a line such as "Incluir:sbtIncluir" to ran, giving handler
// and sender. Apart from Procurar they do not call the base class, so a click leaves the data as
// it was. The public members let a test make creation or one handler fail and count the calls of
// FormDestroy.
class TestScreen : public TfrmPadraoGrid {
public:
    TestScreen()
    {
        // The screen is the parent and so owns the data set; tests use the plain pointer for as
        // long as the screen lives.
        cds = new ClientDataSet(this, QStringLiteral("cdsLista"));
        cds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
        cds->addField(QStringLiteral("NMCANDI"), FieldType::String, 40);
        dtsPadrao->setDataSet(cds);
        dbtNome->setDataField(QStringLiteral("NMCANDI"));
        setCodTela(QStringLiteral("QRV99999"));
    }
    ClientDataSet* cds;
    QStringList ran;
    // Read in FormCreate, which the form factory calls after construction, so a derived
    // constructor is early enough to set it.
    bool failCreate = false;
    // The name of the handler that is to fail, written as record() receives it, for example
    // "Verificar".
    QString throwIn;
    // Points at a counter in the test, or is null when nobody counts. The counter must outlive the
    // screen, so a test that sets it has to see the screen destroyed before it ends.
    int* destroyed = nullptr;

    void FormCreate() override
    {
        // The base part runs first, so an injected failure strikes a screen that is already set up
        // and must be taken down again.
        TfrmPadraoGrid::FormCreate();
        ran << QStringLiteral("FormCreate");
        if (failCreate)
            throw qrv::core::Error(QStringLiteral("Falha ao criar."));
    }
    void FormDestroy() override
    {
        TfrmPadraoGrid::FormDestroy();
        if (destroyed)
            ++*destroyed;
    }
    void record(const QString& name, QObject* sender)
    {
        // The entry is written before the throw, so a handler that fails still shows up in ran.
        ran << name + QLatin1Char(':') + sender->objectName();
        if (throwIn == name)
            throw qrv::core::Error(QStringLiteral("Falha em ") + name);
    }
    void sbtIncluirClick(QObject* s) override { record(QStringLiteral("Incluir"), s); }
    void sbtAlterarClick(QObject* s) override { record(QStringLiteral("Alterar"), s); }
    void sbtExcluirClick(QObject* s) override { record(QStringLiteral("Excluir"), s); }
    void sbtProcurarClick(QObject* s) override
    {
        record(QStringLiteral("Procurar"), s);
        // Procurar goes on to the real search of the base screen. A test that clicks it needs a
        // lookup hook, or the search dialog opens and waits.
        TfrmPadraoGrid::sbtProcurarClick(s);
    }
    void sbtVerificarClick(QObject* s) override { record(QStringLiteral("Verificar"), s); }
    void sbtConfirmarClick(QObject* s) override { record(QStringLiteral("Confirmar"), s); }
    void sbtCancelarClick(QObject* s) override { record(QStringLiteral("Cancelar"), s); }
};

// Replaces the data with numbered rows: row 17 has the code "000017" and the name "Candidato 17".
// The fields must already exist, because their definitions are copied into the packet.
void load(ClientDataSet& cds, int rows)
{
    Packet p;
    p.fields = cds.fieldDefs();
    for (int i = 1; i <= rows; ++i)
        p.rows.push_back(
            {QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Candidato %1").arg(i)});
    cds.setData(p);
}

// Counts activations and confirmations. Its confirm handler does not call the base class and
// simply closes, which is what ends ShowModal in the test.
class TestFilter : public TfrmFiltroPadrao {
public:
    int activations = 0;
    int confirms = 0;
    void FormActivate() override
    {
        TfrmFiltroPadrao::FormActivate();
        ++activations;
    }
    void sbtConfirmaClick(QObject*) override
    {
        ++confirms;
        Close();
    }
};

} // namespace

// All tests share one main window with an MDI area, made once at the start. Application and
// Session are single instances for the whole process, so whatever a test leaves in them would
// reach the next one; cleanup() therefore destroys the forms and resets the hooks and the session
// after each test. Errors that arise from user actions are collected in m_errors, which init()
// empties.
class TestBaseScreens : public qrv::test::GuiTest {
    Q_OBJECT
    QMainWindow* m_host = nullptr;
    QMdiArea* m_mdi = nullptr;
    QStringList m_errors;

private slots:
    void initTestCase()
    {
        m_host = new QMainWindow();
        m_mdi = new QMdiArea(m_host);
        m_host->setCentralWidget(m_mdi);
        m_host->resize(1000, 700);
        m_host->show();
        // From here on createForm puts screens into sub-windows of this area. The test of
        // top-level forms takes it away for a moment and must give it back.
        Application::instance().setMdiArea(m_mdi);
        setErrorDisplay([this](const QString& t) { m_errors << t; });
    }
    void cleanupTestCase()
    {
        // The forms go first, through the application object, so that their FormDestroy runs.
        // Deleting the main window earlier would let Qt delete the sub-windows along with the
        // area.
        Application::instance().destroyAll();
        delete m_host;
        setErrorDisplay({});
    }
    void init() { m_errors.clear(); }
    void cleanup()
    {
        // Tests create forms without deleting them. Destroying them here lets a later test expect
        // an MDI area with no sub-windows.
        Application::instance().destroyAll();
        setLookupHook({});
        setTextInputHook({});
        Session::instance().clear();
    }

    // ---- radio buttons ----
    void radioSelectedFromCodeRunsItsClick()
    {
        // The common parent makes the two buttons exclusive: selecting one clears the other.
        QWidget box;
        TRadioButton todos(&box, QStringLiteral("rbtTTeste"), QStringLiteral("Todos"));
        TRadioButton lista(&box, QStringLiteral("rbtTeste"), QStringLiteral("Lista"));
        lista.move(0, 30);
        QStringList clicks;
        todos.OnClick = [&](QObject* s) { clicks << s->objectName(); };
        lista.OnClick = [&](QObject* s) { clicks << s->objectName(); };
        box.show();
        // Selecting from code runs OnClick before the call returns, so the list can be checked on
        // the next line.
        todos.setChecked(true);
        QCOMPARE(clicks, QStringList{QStringLiteral("rbtTTeste")});
        todos.setChecked(true); // already selected: nothing
        QCOMPARE(clicks.size(), 1);
        lista.setChecked(true);
        QVERIFY(!todos.Checked());
        QCOMPARE(clicks, (QStringList{QStringLiteral("rbtTTeste"), QStringLiteral("rbtTeste")}));
        // The point lies near the left edge at half height, so it hits the button however wide its
        // caption is.
        QTest::mouseClick(&todos, Qt::LeftButton, {}, QPoint(5, todos.height() / 2));
        QVERIFY(todos.Checked());
        QCOMPARE(clicks.size(), 3);
        QTest::mouseClick(&todos, Qt::LeftButton, {}, QPoint(5, todos.height() / 2)); // already selected
        QCOMPARE(clicks.size(), 3);
    }

    void radioClickFailureReachesTheCallerFromCodeAndTheDisplayFromTheUser()
    {
        QWidget box;
        TRadioButton a(&box, QStringLiteral("a")), b(&box, QStringLiteral("b"));
        b.move(0, 30);
        // With a selected, choosing b is a real change; a button that is already selected would
        // not run its handler.
        a.setChecked(true);
        b.OnClick = [](QObject*) { throw qrv::core::Error(QStringLiteral("recusado")); };
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, b.setChecked(true));
        // The selection goes back to a, so that the mouse click on b is a change again even if b
        // kept its selection after the failure.
        a.setChecked(true);
        box.show();
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, b.height() / 2));
        // One entry and not two: the failure raised from code went to the caller and was not shown
        // as well. The mouse click has no caller to catch it, so that one reaches the display.
        QCOMPARE(m_errors, QStringList{QStringLiteral("recusado")});
    }

    // ---- page control ----
    void disabledPageCannotBeBroughtIntoViewByTheUser()
    {
        TPageControl pgc(nullptr, QStringLiteral("pgcPadrao"));
        // The pages are children of the page control, which deletes them; the first one added is
        // the page in view.
        auto* p1 = new TTabSheet(&pgc, QStringLiteral("tshPadrao"), QStringLiteral("Candidato"));
        auto* p2 = new TTabSheet(&pgc, QStringLiteral("tshTeste"), QStringLiteral("Teste"));
        auto* p3 = new TTabSheet(&pgc, QStringLiteral("tshAvaliacao"), QStringLiteral("Avaliação"));
        int changes = 0;
        pgc.OnChange = [&](QObject* s) {
            QCOMPARE(s, &pgc);
            ++changes;
        };
        pgc.resize(400, 300);
        pgc.show();
        // Tab positions are read from the tab bar for the mouse clicks, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&pgc));
        QCOMPARE(pgc.activePage(), p1);
        // Neither adding the pages nor showing the first one counts as a change.
        QCOMPARE(changes, 0);

        p2->setEnabled(false);
        QVERIFY(!p2->isEnabled());
        QTabBar* bar = pgc.tabBar();
        // Tab indexes start at 0, so this is p2, the disabled page.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(pgc.activePage(), p1);
        QCOMPARE(changes, 0);

        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(pgc.activePage(), p3);
        QCOMPARE(changes, 1);

        // Keyboard moves pass over the disabled page.
        QTest::keyClick(&pgc, Qt::Key_Tab, Qt::ControlModifier);
        // Moving on from p3, the last page, wraps round to p1. The next key press starts at p1,
        // skips p2 and lands on p3, and these two moves raise the count from 1 to 3.
        QCOMPARE(pgc.activePage(), p1);
        QTest::keyClick(&pgc, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pgc.activePage(), p3);
        QCOMPARE(changes, 3);

        // From code: any page, no handler; a page disabled while in view stays in view.
        pgc.setActivePage(p2);
        QCOMPARE(pgc.activePage(), p2);
        pgc.setActivePage(p1);
        p1->setEnabled(false);
        QCOMPARE(pgc.activePage(), p1);
        QCOMPARE(changes, 3);

        p2->setEnabled(true);
        // The page in view, p1, is disabled by now. That does not hold the user there: p2 can be
        // chosen, and the handler runs for the fourth time.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(pgc.activePage(), p2);
        QCOMPARE(changes, 4);
    }

    // A disabled page's tab is greyed; a page disabled and enabled again within one handler (a
    // list reloading) leaves its tab as it was shown, without a repaint of the tab bar.
    void disabledPageTabIsGreyedAndAFlipBackRepaintsNothing()
    {
        TPageControl pgc(nullptr, QStringLiteral("pgcPadrao"));
        new TTabSheet(&pgc, QStringLiteral("tshPadrao"), QStringLiteral("Candidato"));
        auto* p2 = new TTabSheet(&pgc, QStringLiteral("tshTeste"), QStringLiteral("Teste"));
        pgc.resize(400, 300);
        pgc.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pgc));
        QTabBar* bar = pgc.tabBar();
        const QColor enabled = pgc.palette().color(QPalette::Active, QPalette::WindowText);
        const QColor greyed = pgc.palette().color(QPalette::Disabled, QPalette::WindowText);
        // If the palette had one colour for both states, the comparisons below would pass without
        // showing anything.
        QVERIFY(enabled != greyed);
        // The colour may be set a little later from the event loop, so the check is repeated until
        // it holds or times out.
        QTRY_COMPARE(bar->tabTextColor(1), enabled);

        p2->setEnabled(false);
        QTRY_COMPARE(bar->tabTextColor(1), greyed);
        QCOMPARE(bar->tabTextColor(0), enabled);

        // Installed only once the tab is seen greyed, to keep the painting for that change out of
        // the count. It is declared after the page control and so is destroyed before it.
        PaintCount paints(bar);
        p2->setEnabled(true);
        p2->setEnabled(false);
        // Two rounds, so that an update queued by the flip can run in the first and a repaint
        // queued by that update in the second.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(bar->tabTextColor(1), greyed);
        QCOMPARE(paints.count, 0);

        p2->setEnabled(true);
        QTRY_COMPARE(bar->tabTextColor(1), enabled);
        // A lasting change does repaint the bar. This also proves that the counter works, which
        // gives the zero above its meaning.
        QTRY_VERIFY(paints.count > 0);
    }

    // ---- base grid screen ----
    void baseScreenHasItsNamedComponents()
    {
        // createForm builds the screen, runs its FormCreate once and shows it in a sub-window; the
        // checks at the end of this test rely on all three.
        auto* s = Application::instance().createForm<TestScreen>();
        // Components are looked up by object name, so renaming one breaks this list. QVERIFY2
        // prints the name that was not found.
        for (const char* name :
             {"panMenu",      "sbtIncluir",   "sbtAlterar",   "sbtExcluir",   "sbtProcurar",
              "sbtVerificar", "sbtConfirmar", "sbtCancelar",  "sbtImprimir",  "sbtAjuda",
              "sbtFechar",    "pgcPadrao",    "tshPadrao",    "panDbgPadrao", "scbFolhaDados",
              "dbgPadrao",    "dtsPadrao",    "panNavigator", "dbtNome",      "dbnPadrao",
              "msgPadrao",    "msgConfirma",  "lblCodTela",   "mnuOperacao",  "mnuManutencao"})
            QVERIFY2(s->findChild<QObject*>(QString::fromLatin1(name)), name);
        for (const char* name : {"mnuListagem", "mnuConfigImpressora", "mnuIncluir", "mnuAlterar",
                                 "mnuExcluir", "mnuConfirmar", "mnuCancelar", "mnuProcurar", "mnuVerificar"})
            QVERIFY2(s->findChild<QAction*>(QString::fromLatin1(name)), name);
        QVERIFY(s->msgConfirma->contains(QStringLiteral("canc")));
        QVERIFY(s->msgConfirma->contains(QStringLiteral("EXCL")));
        QCOMPARE(s->sbtIncluir->size(), QSize(21, 21));
        QCOMPARE(s->sbtImprimir->geometry().left(), 181);
        QCOMPARE(s->sbtFechar->geometry().left(), 253);
        QCOMPARE(s->lblCodTela->text(), QStringLiteral("QRV99999"));
        QCOMPARE(s->ran, QStringList{QStringLiteral("FormCreate")});
        QVERIFY(Application::instance().subWindowOf(s));
        QVERIFY(s->isShowing());
    }

    void eachCommandButtonRunsItsHandler()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        // Buttons and names are paired by index, so both lists must keep the same order.
        TButtonFlat* buttons[] = {s->sbtIncluir,   s->sbtAlterar,   s->sbtExcluir, s->sbtProcurar,
                                  s->sbtVerificar, s->sbtConfirmar, s->sbtCancelar};
        const QStringList names{"Incluir",   "Alterar",   "Excluir", "Procurar",
                                "Verificar", "Confirmar", "Cancelar"};
        QVERIFY(QTest::qWaitForWindowExposed(s->window()));
        // A default answer cancels the search that Procurar starts. Without the hook its dialog
        // would open and wait.
        setLookupHook([](const LookupRequest&) { return LookupAnswer{}; }); // Procurar's search
        load(*s->cds, 3);
        for (int i = 0; i < 7; ++i) {
            // The base rules leave several of these buttons disabled for a browsed list, and a
            // disabled button would run nothing.
            buttons[i]->setEnabled(true);
            s->ran.clear();
            QTest::mouseClick(buttons[i], Qt::LeftButton); // the user
            buttons[i]->click();                           // from code
            // The mouse click and the click from code must each leave the same entry, hence the
            // expected list of two equal strings.
            QCOMPARE(s->ran, QStringList(2, names[i] + QLatin1Char(':') + buttons[i]->objectName()));
        }
        // The menu entries click their buttons.
        s->ran.clear();
        s->mnuVerificar->setEnabled(true);
        s->mnuVerificar->trigger();
        // The sender recorded is the button and not the menu entry, so a handler sees no
        // difference between the two ways in.
        QCOMPARE(s->ran, QStringList{QStringLiteral("Verificar:sbtVerificar")});
        // A disabled button runs nothing.
        s->ran.clear();
        s->sbtIncluir->setEnabled(false);
        s->sbtIncluir->click();
        QTest::mouseClick(s->sbtIncluir, Qt::LeftButton);
        QVERIFY(s->ran.isEmpty());
    }

    void commandFailureReachesTheCodeThatClickedOrTheErrorDisplay()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        QVERIFY(QTest::qWaitForWindowExposed(s->window()));
        s->throwIn = QStringLiteral("Verificar");
        s->sbtVerificar->setEnabled(true);
        // Written out instead of using the macro for exceptions, because the text of the error is
        // checked too. QFAIL is reached only if the click returns normally.
        try {
            s->sbtVerificar->click();
            QFAIL("the click from code did not pass the failure on");
        } catch (const qrv::core::Error& e) {
            QCOMPARE(e.text(), QStringLiteral("Falha em Verificar"));
        }
        // The failure was handed to the calling code and must not be displayed a second time.
        QVERIFY(m_errors.isEmpty());
        QTest::mouseClick(s->sbtVerificar, Qt::LeftButton);
        QCOMPARE(m_errors, QStringList{QStringLiteral("Falha em Verificar")});
    }

    void baseStateRulesForABrowsedList()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        // Packs the state into eight characters: Incluir, Alterar, Excluir, Procurar, Verificar,
        // Confirmar and Cancelar as 1 or 0, then N if the navigator is enabled or a dash if not.
        // "0001100N" means Procurar, Verificar and the navigator.
        auto state = [s] {
            QString out;
            for (TButtonFlat* b : {s->sbtIncluir, s->sbtAlterar, s->sbtExcluir, s->sbtProcurar,
                                   s->sbtVerificar, s->sbtConfirmar, s->sbtCancelar})
                out += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            out += s->dbnPadrao->isEnabled() ? QLatin1Char('N') : QLatin1Char('-');
            return out;
        };
        // Never loaded: nothing to search or refresh.
        QCOMPARE(state(), QStringLiteral("0000000-"));
        QVERIFY(!s->mnuVerificar->isEnabled());
        s->cds->open(); // loaded, empty
        // An open list without rows can be refreshed, but there is nothing to search or to move
        // through.
        QCOMPARE(state(), QStringLiteral("0000100-"));
        load(*s->cds, 2);
        QCOMPARE(state(), QStringLiteral("0001100N"));
        QVERIFY(s->mnuProcurar->isEnabled());
        // Incluir, Alterar and Excluir stay off in every state tried here, and the menu entries
        // follow their buttons.
        QVERIFY(!s->mnuIncluir->isEnabled());
        s->cds->edit();
        // During an edit just Confirmar and Cancelar are left, so neither the search nor the
        // navigator can move away from the row being changed.
        QCOMPARE(state(), QStringLiteral("0000011-"));
        QVERIFY(s->mnuConfirmar->isEnabled());
        s->cds->cancel();
        QCOMPARE(state(), QStringLiteral("0001100N"));
    }

    void baseSearchMovesToTheMatch()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        load(*s->cds, 30);
        setLookupHook([](const LookupRequest& r) {
            LookupAnswer a;
            a.accepted = r.kind == LookupKind::Search;
            a.searchField = QStringLiteral("NMCANDI");
            // Typed in lower case against "Candidato 17", so the search must ignore case. Of the
            // thirty rows only the seventeenth contains this text.
            a.searchText = QStringLiteral("candidato 17");
            return a;
        });
        s->sbtProcurar->click();
        QCOMPARE(s->cds->recNo(), 17);
        // The name label is bound to NMCANDI through the data source and follows the move without
        // further code.
        QCOMPARE(s->dbtNome->text(), QStringLiteral("Candidato 17"));
    }

    // ---- application object ----
    void closingHidesAndShowBringsTheSameWindowBack()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        QMdiSubWindow* sw = Application::instance().subWindowOf(s);
        QVERIFY(sw && sw->isVisible());
        s->sbtFechar->click();
        // Closing leaves the form alive and owned by the application object, which is why the same
        // sub-window can come back with Show().
        QVERIFY(!sw->isVisible());
        QVERIFY(Application::instance().owns(s));
        s->Show();
        QVERIFY(sw->isVisible());
        QCOMPARE(m_mdi->activeSubWindow(), sw);
        // The sub-window's own close button also only hides.
        sw->close();
        QVERIFY(!sw->isVisible());
        QVERIFY(Application::instance().owns(s));
    }

    void windowStateNormalRestoresMinimisedAndMaximised()
    {
        auto* s = Application::instance().createForm<TestScreen>();
        // The second pass starts from the Normal state that the first one restored, so one screen
        // serves for both.
        for (WindowState st : {WindowState::Minimized, WindowState::Maximized}) {
            s->setFormWindowState(st);
            QCOMPARE(s->formWindowState(), st);
            s->Show();
            s->setWindowStateNormal();
            QCOMPARE(s->formWindowState(), WindowState::Normal);
            QVERIFY(s->isShowing());
        }
    }

    void failedCreationTakesTheFormDown()
    {
        struct Failing : TestScreen {
            Failing(int* d)
            {
                // The TestScreen constructor has finished by now and FormCreate has not been
                // called yet, so both settings are in place when it runs.
                failCreate = true;
                destroyed = d;
            }
        };
        int destroyed = 0;
        const size_t before = Application::instance().forms().size();
        // The original error must reach the caller of createForm, after the half-made form has
        // been removed.
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, Application::instance().createForm<Failing>(&destroyed));
        // FormDestroy runs once even though FormCreate failed, so it must cope with a creation
        // that stopped part way.
        QCOMPARE(destroyed, 1);
        QCOMPARE(Application::instance().forms().size(), before);
        QCOMPARE(m_mdi->subWindowList().size(), 0);
    }

    void destroyAllRunsFormDestroyLastFirst()
    {
        int destroyed = 0;
        auto* a = Application::instance().createForm<TestScreen>();
        auto* b = Application::instance().createForm<TestScreen>();
        a->destroyed = &destroyed;
        b->destroyed = &destroyed;
        // QPointer turns null when its object is deleted. It is checked straight after destroyAll,
        // so the forms must be gone when that call returns and not at some later event.
        QPointer<QWidget> pa(a), pb(b);
        Application::instance().destroyAll();
        // Both screens count into the same variable, so 2 stands for one FormDestroy from each.
        QCOMPARE(destroyed, 2);
        QVERIFY(!pa && !pb);
        QVERIFY(Application::instance().forms().empty());
    }

    void aScreenMayAskToBeFreedOrToStayOpen()
    {
        struct Closing : TestScreen {
            CloseAction next = CloseAction::None;
            // Replaces the base handler altogether, so the action set by the test alone decides
            // what Close() does.
            void FormClose(CloseAction& action) override { action = next; }
        };
        int destroyed = 0;
        auto* s = Application::instance().createForm<Closing>();
        s->destroyed = &destroyed;
        QMdiSubWindow* sw = Application::instance().subWindowOf(s);
        s->Close();
        QVERIFY(sw->isVisible()); // None: the close is refused
        s->next = CloseAction::Free;
        QPointer<QWidget> alive(s);
        s->Close();
        QVERIFY(!sw->isVisible());
        // With Free the window is hidden at once, but the form may be deleted later from the event
        // loop, since Close() is often called from one of the form's own handlers. The check
        // therefore waits for it.
        QTRY_VERIFY(!alive);
        QCOMPARE(destroyed, 1);
        QVERIFY(!Application::instance().owns(s));
    }

    void topLevelFormsWithoutAnMdiArea()
    {
        Application::instance().setMdiArea(nullptr);
        auto* s = Application::instance().createForm<TestScreen>();
        // Given back right after the creation, before any check can end the test early; later
        // tests need the area. The screen already made stays a top-level window.
        Application::instance().setMdiArea(m_mdi);
        QVERIFY(!Application::instance().subWindowOf(s));
        QVERIFY(s->isWindow() && s->isVisible());
        s->Close();
        QVERIFY(!s->isVisible());
        QVERIFY(Application::instance().owns(s));
    }

    void screenCursorIsNeverLeaked()
    {
        Application& app = Application::instance();
        QVERIFY(!QGuiApplication::overrideCursor());
        app.setCursor(CursorKind::HourGlass);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Each cursor replaces the one before. Qt keeps override cursors on a stack, so if these
        // calls piled up, the single Default further down would leave two of them behind.
        app.setCursor(CursorKind::SqlWait);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        app.setCursor(CursorKind::DbWait);
        // BitmapCursor is the shape Qt reports for a cursor made from an image.
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
        app.setCursor(CursorKind::Default);
        QVERIFY(!QGuiApplication::overrideCursor());
        // A second Default has nothing to take away and must do no harm.
        app.setCursor(CursorKind::Default);
        QVERIFY(!QGuiApplication::overrideCursor());
        try {
            // The scope puts the cursor back in its destructor, so it is restored while the
            // exception unwinds.
            CursorScope busy(CursorKind::HourGlass);
            throw qrv::core::Error(QStringLiteral("x"));
        } catch (const qrv::core::Error&) {
        }
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(app.cursor(), CursorKind::Default);
    }

    // ---- filter base dialog ----
    void filterDialogIsModalAndClosingHides()
    {
        auto* f = Application::instance().createForm<TestFilter>();
        // Unlike the grid screens, a filter dialog is not shown by its creation; it waits for
        // ShowModal.
        QVERIFY(!f->isVisible());
        for (const char* name :
             {"lblCodTela", "grbFiltroPadrao", "panMenu", "panBotoes", "sbtConfirma", "btfSaveOpc",
              "btfLoadOpc", "ppmOpcoes", "PopupMenu1", "cdsCarregaOpcoes", "msgPadrao"})
            QVERIFY2(f->findChild<QObject*>(QString::fromLatin1(name)), name);
        // whenModal finds the dialog by its object name, so the name is set before the callback is
        // registered.
        f->setObjectName(QStringLiteral("frmFiltroTeste"));
        whenModal(QStringLiteral("frmFiltroTeste"),
                  [f](QWidget*) { QTest::mouseClick(f->sbtConfirma, Qt::LeftButton); });
        f->ShowModal();
        QCOMPARE(f->confirms, 1);
        QCOMPARE(f->activations, 1);
        QVERIFY(!f->isVisible());
        QVERIFY(Application::instance().owns(f));
        // Esc closes without confirming; the same dialog opens again.
        whenModal(QStringLiteral("frmFiltroTeste"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        // Esc gives the Cancel result and leaves confirms at 1, while activations rises to 2:
        // FormActivate runs at each showing, not just the first.
        QCOMPARE(f->ShowModal(), ModalResult::Cancel);
        QCOMPARE(f->confirms, 1);
        QCOMPARE(f->activations, 2);
    }

    void filterOptionsAreSavedAndLoadedByNamePerOperator()
    {
        // Stored option sets belong to the current operator, so one has to be set before anything
        // is saved or listed.
        Session::instance().setOperator(QStringLiteral("ANA"));
        auto* f = Application::instance().createForm<TestFilter>();
        f->setCodTela(QStringLiteral("QRV00301"));
        MessageRecorder rec;

        // Nothing stored yet: the load says so and stops.
        QVERIFY_THROWS_EXCEPTION(Abort, f->btfLoadOpcClick(f));
        QCOMPARE(rec.lastKind(), MsgKind::Error);

        QStringList prompts;
        QString nextName = QStringLiteral("Testes 1 e 4");
        // Takes the place of the prompt for a name. It reads nextName when called, so changing
        // that variable is enough to save the next set under another name.
        setTextInputHook([&](const QString& prompt, const QString&) -> std::optional<QString> {
            prompts << prompt;
            return nextName;
        });
        f->Opcoes().setValues(QStringLiteral("stTeste"), QStringLiteral("_001_004"));
        f->Opcoes().setValues(QStringLiteral("stDtIni"), QStringLiteral("01032026"));
        f->btfSaveOpc->click();
        // The slash and the accent are part of the name and must come back unchanged in the list
        // of sets.
        nextName = QStringLiteral("Só candidatos/A");
        // Emptied between the two saves, so that the second set holds stCandidato and nothing from
        // the first.
        f->Opcoes().clear();
        f->Opcoes().setValues(QStringLiteral("stCandidato"), QStringLiteral("_000123"));
        f->btfSaveOpc->click();
        // The names come back sorted: the set saved second is listed first. The pick of row 2
        // further down relies on this order.
        QCOMPARE(f->storedOptionSets(),
                 (QStringList{QStringLiteral("Só candidatos/A"), QStringLiteral("Testes 1 e 4")}));

        // Same name again: asked before replacing; No keeps the stored set.
        rec.answers = {ModalResult::No};
        f->Opcoes().setValues(QStringLiteral("stCandidato"), QStringLiteral("_999"));
        QVERIFY_THROWS_EXCEPTION(Abort, f->btfSaveOpcClick(f));
        // The stored value is still _000123 although the list in memory held _999, so refusing the
        // question left the stored set as it was. Each line of a set has the form name=value.
        QCOMPARE(f->loadOptionSet(QStringLiteral("Só candidatos/A")),
                 QStringList{QStringLiteral("stCandidato=_000123")});

        // Load: the user picks the second row of the names.
        f->Opcoes().clear();
        setLookupHook([](const LookupRequest& r) {
            LookupAnswer a;
            a.accepted = true;
            a.rows = {2};
            // The names are offered as rows of a data set, two at this point. The void lambda is
            // needed because QCOMPARE returns without a value.
            [&] { QCOMPARE(r.dataSet->recordCount(), 2); }();
            return a;
        });
        f->btfLoadOpc->click();
        QCOMPARE(f->Opcoes().values(QStringLiteral("stTeste")), QStringLiteral("_001_004"));
        QCOMPARE(f->Opcoes().values(QStringLiteral("stDtIni")), QStringLiteral("01032026"));
        // The chosen set has no stCandidato, so nothing of the other set may turn up here.
        QCOMPARE(f->Opcoes().values(QStringLiteral("stCandidato")), QString());

        // Cancelling the pick stops the load and leaves the list as it was.
        setLookupHook([](const LookupRequest&) { return LookupAnswer{}; });
        QVERIFY_THROWS_EXCEPTION(Abort, f->btfLoadOpcClick(f));
        // The values of the set loaded before are still there, so a cancelled pick must not clear
        // the list first.
        QCOMPARE(f->Opcoes().values(QStringLiteral("stTeste")), QStringLiteral("_001_004"));

        // Another operator has sets of their own.
        Session::instance().setOperator(QStringLiteral("BETO"));
        // Both of ANA's sets are still stored at this point; they are just not listed for BETO.
        QVERIFY(f->storedOptionSets().isEmpty());
    }
};

QTEST_MAIN(TestBaseScreens)
#include "test_base_screens.moc"
