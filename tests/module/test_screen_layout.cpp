// The evaluation screen's component layout: window, toolbar, menus, pages, grids and their columns,
// the persistent fields, the queries and the message list. No server is needed: the connection
// fails quietly (ThrowException off) and nothing is loaded.
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"
#include "module_test.h"

#include "framework/connection/adoib_query.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services/application.h"
#include "framework/services/messages.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_rich_edit.h"
#include "framework/widgets/db_text.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QtTest>

using qrv::core::FieldType;
using qrv::fw::DBGrid;
using qrv::fw::GridColumn;
using qrv::fw::GridOption;

namespace {

// Turns a length given for a 96 dpi screen into pixels of the primary screen, so one set of
// expected numbers holds at any scaling. At 120 dpi px(21) is 26.25, rounded to 26. Every result
// is rounded on its own, so add before converting: px(1 + 25) gives 33 there, but px(1) + px(25)
// only 32. It needs the application object to exist, which QTEST_MAIN sees to.
int px(int pixels)
{
    return qRound(pixels * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0);
}

// Lists a menu's entries in display order by object name rather than by text, because a separator
// has no caption to compare but can still be recognised by its name.
QStringList actionNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* a : menu->actions())
        names << a->objectName();
    return names;
}

} // namespace

// Builds one screen for the whole run and compares it, property by property, with the expected
// layout. Qt Test calls initTestCase first, then the test slots in the order they are declared,
// then cleanupTestCase; a slot with a matching _data function runs once per row. The tests in
// between only read the screen. Keep it so: several of them expect the state just after creation,
// such as the first page being active, and a test that switched pages or opened data would upset
// those that follow.
class TestScreenLayout : public module_test::ModuleTest {
    Q_OBJECT

    QMdiArea* area = nullptr;
    // Set once in initTestCase and used by all tests. It is given back through
    // Application::release and not deleted here.
    TfrmAvaliacao* screen = nullptr;

    // Searches the whole tree below the screen, so a grid is found however deeply its page nests
    // it. Gives nullptr when no DBGrid has that object name.
    DBGrid* grid(const QString& name) const { return screen->findChild<DBGrid*>(name); }

private slots:
    // Prepares the surroundings in the order the screen relies on: session server, MDI area, the
    // two units, and only then the form itself.
    void initTestCase()
    {
        // Nobody listens there: the screen stays unconnected, which it tolerates.
        qrv::fw::Session::instance().setServer(QStringLiteral("127.0.0.1"), 1);
        // The area is handed to the application before the form is created, since window() expects
        // the form to sit in an MDI subwindow. At 96 dpi the expected window ends at x = 257 + 739
        // = 996 and y = 211 + 458 = 669, which fits inside 1200 by 800.
        area = new QMdiArea;
        area->resize(1200, 800);
        // Qt puts off layout work for widgets that are not shown, and many tests below compare
        // positions and sizes, so the area has to be visible.
        area->show();
        qrv::fw::Application::instance().setMdiArea(area);
        Cli_QRV00301::Initialization();
        Cli_QRV00300::Initialization();
        screen = qrv::fw::Application::instance().createForm<TfrmAvaliacao>();
        // Gives the unit's own form pointer the same instance that the tests examine.
        Cli_QRV00300::frmAvaliacao = screen;
    }

    // The order matters. The form lives in a subwindow of the area, so deleting the area first
    // would destroy the form with it and leave release() a dangling pointer. The application is
    // detached from the area before the delete for the same reason: it must not keep a pointer to
    // a widget that is gone.
    void cleanupTestCase()
    {
        qrv::fw::Application::instance().release(screen);
        qrv::fw::Application::instance().setMdiArea(nullptr);
        delete area;
    }

    // Proves both that the object name is set and that the component is owned somewhere below the
    // screen, which is what the findChild calls of the other tests depend on. Searching for plain
    // QObject lets widgets, data sets, queries and menu actions share one list. The name doubles
    // as the failure message, and the test stops at the first one missing.
    void everyNamedComponentIsFoundByName()
    {
        const char* names[] = {
            "sbtFiltrar",    "tshTeste",      "panDbgTeste",  "scbResultado", "dbgTeste",
            "gbrTestComent", "dbrTestComent", "tshAvaliacao", "panAvaliacao", "sbcAvaliacao",
            "dbgAvaliacao",  "panSitu",       "lblSituacao",  "btnSituacao",  "dbeSituCand",
            "grbAvalComent", "dbrAvalComent", "netAvaliacao", "cdsCandidato", "cdsTeste",
            "cdsAvaliacao",  "cdsSituCand",   "cdsVdDtTeste", "cdsVdDtAval",  "dtsPadrao",
            "dtsTeste",      "dtsAvaliacao",  "dtsSituCand",  "dtsSituacao",  "dtsPesqTest",
            "qrySituacao",   "qryPesqTest",   "qryVdCodigo",  "qryVdCdSitu",  "mnuCandidato",
            "mnuTeste",      "mnuAvaliacao",  "N2",           "N1",           "mnuFiltrar",
            "msgPadrao",     "msgConfirma",   "pgcPadrao",    "tshPadrao",    "dbgPadrao",
            "dbnPadrao",     "dbtNome",       "lblCodTela"};
        for (const char* name : names)
            QVERIFY2(screen->findChild<QObject*>(QString::fromLatin1(name)), name);
    }

    void window()
    {
        QCOMPARE(screen->caption(), QStringLiteral("Avaliação/Teste"));
        QCOMPARE(screen->lblCodTela->text(), QStringLiteral("QRV00300"));
        QVERIFY(screen->subWindow());
        // QRect takes left, top, width and height, each scaled separately. A QMdiSubWindow draws
        // its own title bar and frame, so these numbers include them, and the position is relative
        // to the MDI area, not to the desktop.
        QCOMPARE(screen->subWindow()->geometry(), QRect(px(257), px(211), px(739), px(458)));
        QCOMPARE(screen->subWindow()->windowTitle(), QStringLiteral("Avaliação/Teste"));
    }

    void toolbar()
    {
        // The array is in left-to-right order, as the loop derives each button's position from its
        // index.
        qrv::fw::TButtonFlat* const commands[] = {
            screen->sbtIncluir,   screen->sbtAlterar,   screen->sbtExcluir, screen->sbtProcurar,
            screen->sbtVerificar, screen->sbtConfirmar, screen->sbtCancelar};
        // Buttons are 21 wide with a gap of 4, hence the step of 25: the first starts at 1, the
        // second at 26 and the seventh at 1 + 25 * 6 = 151, ending at 172. The filter button
        // checked next starts at 181, which leaves a wider gap that sets it apart.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(commands[i]->geometry(), QRect(px(1 + 25 * i), px(4), px(21), px(21)));
        QCOMPARE(screen->sbtFiltrar->parentWidget(), screen->panMenu);
        QCOMPARE(screen->sbtFiltrar->geometry(), QRect(px(181), px(4), px(21), px(21)));
        QCOMPARE(screen->sbtFiltrar->toolTip(), QStringLiteral("Filtrar"));
        const QIcon icon = screen->sbtFiltrar->icon();
        QVERIFY(!icon.isNull());
        // QIcon may return a smaller pixmap than the one asked for, since it does not enlarge its
        // source, so an exact 18 by 18 result also shows that the picture is large enough.
        QCOMPARE(icon.pixmap(18, 18, QIcon::Normal).size(), QSize(18, 18));
        // The disabled picture must look different from the normal one. QIcon can derive it
        // through the style when none is supplied, so this does not prove that two separate images
        // were given.
        QVERIFY(icon.pixmap(18, 18, QIcon::Normal).toImage() !=
                icon.pixmap(18, 18, QIcon::Disabled).toImage());
        // The last three buttons are spaced 36 apart, at 217, 253 and 289. Only their corners are
        // compared, not their sizes.
        QCOMPARE(screen->sbtImprimir->geometry().topLeft(), QPoint(px(217), px(4)));
        QVERIFY(!screen->sbtImprimir->isEnabled());
        QCOMPARE(screen->sbtAjuda->geometry().topLeft(), QPoint(px(253), px(4)));
        QCOMPARE(screen->sbtFechar->geometry().topLeft(), QPoint(px(289), px(4)));
        // The screen code stays clear of the buttons.
        QVERIFY(screen->lblCodTela->geometry().left() > screen->sbtFechar->geometry().right());
    }

    void operationMenu()
    {
        // The complete list is compared, so adding, removing or moving an entry of this menu fails
        // here until the expected names are changed too.
        QCOMPARE(actionNames(screen->mnuOperacao),
                 (QStringList{"mnuCandidato", "mnuTeste", "mnuAvaliacao", "N2", "mnuListagem",
                              "mnuConfigImpressora", "N3", "mnuFechar"}));
        QCOMPARE(screen->mnuCandidato->text(), QStringLiteral("&Candidato"));
        QCOMPARE(screen->mnuTeste->text(), QStringLiteral("&Teste"));
        QCOMPARE(screen->mnuAvaliacao->text(), QStringLiteral("&Avaliação"));
        QVERIFY(screen->N2->isSeparator());
        // The checked entry agrees with the page that pages() expects to be active on a new
        // screen, the candidate page.
        QVERIFY(screen->mnuCandidato->isChecked());
        QVERIFY(!screen->mnuTeste->isChecked());
        QVERIFY(!screen->mnuAvaliacao->isChecked());
        QVERIFY(!screen->mnuListagem->isEnabled());
        QVERIFY(!screen->mnuConfigImpressora->isEnabled());
    }

    // Looks only at the end of the menu: the separator and the filter entry must be the last two,
    // whatever comes before them. With seven actions, for example, N1 is expected at index 5 and
    // mnuFiltrar at index 6.
    void maintenanceMenu()
    {
        const QList<QAction*> actions = screen->mnuManutencao->actions();
        // Guards the index below: with fewer than two actions, size() - 2 would be negative and
        // QList::at() must not be called with it.
        QVERIFY(actions.size() >= 2);
        QCOMPARE(actions.at(actions.size() - 2), screen->N1);
        QVERIFY(screen->N1->isSeparator());
        QCOMPARE(actions.last(), screen->mnuFiltrar);
        QCOMPARE(screen->mnuFiltrar->text(), QStringLiteral("&Filtrar")); // shown "Filtrar", F its key
        QCOMPARE(screen->mnuFiltrar->statusTip(), QStringLiteral("Filtrar"));
        QCOMPARE(screen->mnuFiltrar->toolTip(), QStringLiteral("Filtrar"));
        // The shortcut works without opening the menu and is independent of the F mnemonic in the
        // caption.
        QCOMPARE(screen->mnuFiltrar->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QVERIFY(screen->mnuFiltrar->isEnabled());
    }

    void pages()
    {
        QCOMPARE(screen->pgcPadrao->pageCount(), 3);
        // Expected page order; the captions beside it are matched by the same index, so both
        // arrays must be changed together.
        const qrv::fw::TTabSheet* pages[] = {screen->tshPadrao, screen->tshTeste, screen->tshAvaliacao};
        const QString captions[] = {QStringLiteral("Candidato"), QStringLiteral("Teste"),
                                    QStringLiteral("Avaliação")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(screen->pgcPadrao->page(i), pages[i]);
            QCOMPARE(screen->pgcPadrao->tabText(i), captions[i]);
        }
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshPadrao);
    }

    // One row per grid: its name, the data source it must be bound to, whether cells can be
    // edited, and whether it uses the tooltip background. The candidate grid is the only one for
    // browsing alone. Values must be streamed in the order the columns are added.
    void gridOptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("infoTip");
        QTest::newRow("dbgPadrao") << QStringLiteral("dbgPadrao") << QStringLiteral("dtsPadrao") << false
                                   << false;
        QTest::newRow("dbgTeste") << QStringLiteral("dbgTeste") << QStringLiteral("dtsTeste") << true << true;
        QTest::newRow("dbgAvaliacao")
            << QStringLiteral("dbgAvaliacao") << QStringLiteral("dtsAvaliacao") << true << true;
    }

    // Checks the options common to all three grids and then those that vary by row. The editing
    // flag is tested twice, as the option and as the opposite of isReadOnly(), so the two cannot
    // drift apart: dbgTeste expects Editing on and isReadOnly() false.
    void gridOptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(bool, editing);
        QFETCH(bool, infoTip);
        DBGrid* g = grid(name);
        QVERIFY(g);
        QCOMPARE(g->dataSource()->objectName(), source);
        for (GridOption o : {GridOption::Titles, GridOption::ColumnResize, GridOption::ColLines,
                             GridOption::RowLines, GridOption::Tabs, GridOption::AlwaysShowSelection,
                             GridOption::ConfirmDelete, GridOption::CancelOnExit})
            QVERIFY(g->testOption(o));
        QCOMPARE(g->testOption(GridOption::Editing), editing);
        QVERIFY(!g->testOption(GridOption::RowSelect));
        QCOMPARE(g->isReadOnly(), !editing);
        // The expected colour comes from the current palette, so the test follows the desktop
        // theme. For dbgPadrao, whose flag is false, the background is not checked at all.
        if (infoTip)
            QCOMPARE(g->backgroundColor(),
                     QApplication::palette().color(QPalette::Active, QPalette::ToolTipBase));
    }

    void testGridTitleFont()
    {
        // family() returns the family that was asked for, even on a machine where it is not
        // installed. The font really in use is found out below through QFontInfo.
        QCOMPARE(screen->dbgTeste->titleFont().family(), QStringLiteral("MS Sans Serif"));
        // 8 points of the original family, 7.5 of an Arial-metric substitute (the same text width),
        // or smaller in any other family, as far as the titles need to fit their columns.
        const QFont f = screen->dbgTeste->titleFont();
        // The expected size depends on the font the system substitutes, so the case is chosen by
        // the resolved family and not by the requested one.
        const QString family = QFontInfo(f).family();
        if (family.contains(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive)) {
            QCOMPARE(f.pointSizeF(), 8.0);
        } else if (QStringList{"Liberation Sans", "Arimo", "Nimbus Sans", "Arial", "Helvetica"}.contains(
                       family)) {
            QCOMPARE(f.pointSizeF(), 7.5);
        } else {
            // No exact size can be demanded here because it depends on the metrics of whichever
            // font was found, so only a range is checked. The family is printed on failure to show
            // which substitute was involved.
            QVERIFY2(f.pointSizeF() <= 7.5 && f.pointSizeF() >= 5.0, qPrintable(family));
            // The cells' font is the screen's, shrunk in the same ratio.
            QCOMPARE(screen->dbgTeste->font().pointSizeF(), f.pointSizeF());
        }
    }

    // The lists of a row run in parallel: index i in each describes the same column, so they must
    // all have the same length. In dbgTeste index 4 is CDSITUCAND, titled Situação, 93 wide,
    // editable and with an ellipsis button. CDTESTE at index 0 is read-only yet has the button
    // too, so its cell offers the button but no typing.
    void columns_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<bool>>("readOnly");
        QTest::addColumn<QList<bool>>("ellipsis");
        QTest::addColumn<QStringList>("masks");
        // The same mask text is expected of the data set fields in fields_data, so a change to it
        // has to be made in both places.
        const QString m = QStringLiteral("!99/99/0099;1; ");
        QTest::newRow("dbgPadrao") << QStringLiteral("dbgPadrao")
                                   << QStringList{"CDCAND", "NMCANDI", "DTAVALCAND", "NMSITUCAND",
                                                  "DSGRAUQUACAN"}
                                   << QStringList{"Código", "Nome", "Última Avaliação", "Situação",
                                                  "Qualificação"}
                                   << QList<int>{68, 192, 85, 110, 240} << QList<bool>{0, 0, 0, 0, 0}
                                   << QList<bool>{0, 0, 0, 0, 0} << QStringList{"", "", "", "", ""};
        QTest::newRow("dbgTeste") << QStringLiteral("dbgTeste")
                                  << QStringList{"CDTESTE",    "NMTESTE",        "DTTESTCAND", "NRNTTESTCAND",
                                                 "CDSITUCAND", "DSGRAUQUALIFIC", "CDOPERADOR"}
                                  << QStringList{"Código",   "Descrição",    "Data",    "Nota",
                                                 "Situação", "Qualificação", "Operador"}
                                  << QList<int>{39, 106, 65, 72, 93, 167, 149}
                                  << QList<bool>{1, 1, 0, 0, 0, 0, 1} << QList<bool>{1, 0, 0, 0, 1, 0, 0}
                                  << QStringList{"", "", m, "", "", "", ""};
        QTest::newRow("dbgAvaliacao")
            << QStringLiteral("dbgAvaliacao") << QStringList{"DTAVALCAND", "DSGRAUQUACAN"}
            << QStringList{"Data", "Qualificação"} << QList<int>{70, 627} << QList<bool>{0, 0}
            << QList<bool>{0, 0} << QStringList{m, ""};
    }

    // Compares each column of a grid with the row's lists, then checks two things that follow from
    // them: the title fits, and the column finds its field.
    void columns()
    {
        QFETCH(QString, gridName);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, widths);
        QFETCH(QList<bool>, readOnly);
        QFETCH(QList<bool>, ellipsis);
        QFETCH(QStringList, masks);
        DBGrid* g = grid(gridName);
        // Must come before the loop. QCOMPARE leaves the function on a mismatch, so the indexes
        // below never run past the fields list.
        QCOMPARE(g->columnCount(), int(fields.size()));
        for (int i = 0; i < g->columnCount(); ++i) {
            const GridColumn& c = g->column(i);
            QCOMPARE(c.fieldName(), fields[i]);
            QCOMPARE(c.title(), titles[i]);
            QCOMPARE(c.width(), px(widths[i]));
            QCOMPARE(c.readOnly(), readOnly[i]);
            // Reduces the button style to a yes or no, so any style other than Ellipsis counts as
            // having no such button.
            QCOMPARE(c.buttonStyle() == GridColumn::ButtonStyle::Ellipsis, ellipsis[i]);
            QCOMPARE(c.editMask(), masks[i]);
            // The caption fits its width (the grid keeps 3 pixels clear on either side).
            const int captionWidth = QFontMetrics(g->titleFont()).horizontalAdvance(titles[i]);
            // The 6 is 3 pixels on each side. The narrowest column is the tightest case: at 96 dpi
            // Código in dbgTeste has a width of 39, so its caption may take 33 pixels at most. The
            // measurement uses the title font, which is why that font may be shrunk on machines
            // with a wider substitute.
            QVERIFY2(captionWidth + 6 <= c.width(), qPrintable(titles[i]));
            // The column's field exists in the grid's data set.
            QVERIFY2(c.field(), qPrintable(fields[i]));
        }
    }

    // One row per persistent field. The visible flag belongs to the field and does not decide what
    // a grid shows: DTAVALCAND and DSGRAUQUACAN of cdsCandidato are expected to be invisible here,
    // yet columns_data lists both as columns of dbgPadrao.
    void fields_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("displayWidth");
        QTest::addColumn<QString>("mask");
        // The enumeration travels as int, so it needs no registration as a Qt metatype to serve as
        // a test column. DateTime rows carry size 0, since the length is given for strings only.
        const int S = int(FieldType::String), D = int(FieldType::DateTime);
        const QString m = QStringLiteral("!99/99/0099;1; ");
        // Names each row after data set and field, such as cdsTeste.CDTESTE, so a failure points
        // at the field and one row can be run alone. Labels are read as UTF-8 because they hold
        // accented letters, whereas component and field names are plain ASCII. A row that leaves
        // out width and mask expects 0 and an empty text.
        auto row = [](const char* ds, const char* f, int type, int size, const char* label, bool visible,
                      int width = 0, const QString& mask = {}) {
            QTest::newRow(qPrintable(QStringLiteral("%1.%2").arg(QLatin1String(ds), QLatin1String(f))))
                << QString::fromLatin1(ds) << QString::fromLatin1(f) << type << size
                << QString::fromUtf8(label) << visible << width << mask;
        };
        row("cdsCandidato", "DTAVALCAND", D, 0, "Última Avaliação", false);
        row("cdsCandidato", "CDCAND", S, 12, "Código", true, 12);
        row("cdsCandidato", "NMCANDI", S, 40, "Nome", true);
        row("cdsCandidato", "NMSITUCAND", S, 20, "Situação", true);
        row("cdsCandidato", "DSGRAUQUACAN", S, 100, "Qualificação", false);
        row("cdsTeste", "CDEMPRESA", S, 2, "", false);
        row("cdsTeste", "CDCAND", S, 12, "", false, 12);
        row("cdsTeste", "CDTESTE", S, 3, "Código", true);
        row("cdsTeste", "NMTESTE", S, 20, "Descrição", false);
        row("cdsTeste", "DTTESTCAND", D, 0, "Data", true, 10, m);
        row("cdsTeste", "NRNTTESTCAND", S, 15, "Nota", false);
        row("cdsTeste", "DSOBTESTCAND", S, 500, "Observação", false);
        row("cdsTeste", "CDSITUCAND", S, 2, "Situação", true);
        row("cdsTeste", "NMSITUCAND", S, 20, "", false);
        row("cdsTeste", "CDOPERADOR", S, 12, "Operador", true);
        row("cdsTeste", "DSGRAUQUALIFIC", S, 100, "Qualificação", false);
        row("cdsTeste", "NMOPERADOR", S, 50, "Operador", false);
        row("cdsAvaliacao", "DTAVALCAND", D, 0, "Data", true, 0, m);
        row("cdsAvaliacao", "DSOBSAVACAND", S, 100, "", false);
        row("cdsAvaliacao", "DSGRAUQUACAN", S, 100, "Qualificação", true);
        row("cdsAvaliacao", "CDCAND", S, 12, "", false, 12);
        row("cdsAvaliacao", "CDEMPRESA", S, 2, "", false);
        row("cdsSituCand", "CDEMPRESA", S, 2, "", true);
        // CDCAND is 10 characters long in this data set and 12 in the three above, while the
        // display width is 12 in all four. Size and display width are independent properties and
        // are compared separately.
        row("cdsSituCand", "CDCAND", S, 10, "", true, 12);
        row("cdsSituCand", "CDSITUCAND", S, 2, "", true);
        row("cdsSituCand", "NMSITUCAND", S, 20, "", true);
        row("cdsVdDtTeste", "DTTESTCAND", D, 0, "", true);
        row("cdsVdDtAval", "DTAVALCAND", D, 0, "", true);
    }

    // Finds the data set and the field by name and checks each pointer before using it, so a
    // missing one is reported as a failure instead of crashing the run.
    void fields()
    {
        QFETCH(QString, dataSet);
        QFETCH(QString, field);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, label);
        QFETCH(bool, visible);
        QFETCH(int, displayWidth);
        QFETCH(QString, mask);
        auto* ds = screen->findChild<qrv::core::ClientDataSet*>(dataSet);
        QVERIFY(ds);
        qrv::core::Field* f = ds->findField(field);
        QVERIFY(f);
        QCOMPARE(int(f->dataType()), type);
        QCOMPARE(f->size(), size);
        QCOMPARE(f->displayLabel, label);
        QCOMPARE(f->visible, visible);
        QCOMPARE(f->displayWidth, displayWidth);
        QCOMPARE(f->editMask, mask);
    }

    // Complements fields(), which shows that every listed field exists but would not notice an
    // extra one or a different order. The counts here close the first gap for four data sets, and
    // the loop closes the second for cdsTeste.
    void fieldsInLayoutOrderAndNamedPointers()
    {
        const QStringList teste{"CDEMPRESA",  "CDCAND",       "CDTESTE",        "NMTESTE",
                                "DTTESTCAND", "NRNTTESTCAND", "DSOBTESTCAND",   "CDSITUCAND",
                                "NMSITUCAND", "CDOPERADOR",   "DSGRAUQUALIFIC", "NMOPERADOR"};
        // Comparing the count first keeps teste[i] within the list in the loop below.
        QCOMPARE(screen->cdsTeste->fieldCount(), int(teste.size()));
        for (int i = 0; i < screen->cdsTeste->fieldCount(); ++i)
            QCOMPARE(screen->cdsTeste->field(i).fieldName(), teste[i]);
        QCOMPARE(screen->cdsCandidato->fieldCount(), 5);
        QCOMPARE(screen->cdsAvaliacao->fieldCount(), 5);
        QCOMPARE(screen->cdsSituCand->fieldCount(), 4);
        // Compares addresses, not names: the screen's named pointers must be the very objects the
        // data set owns. handlersAreBound() looks for field events through some of these pointers,
        // so a separate field object would make that check meaningless.
        QCOMPARE(screen->cdsTesteDTTESTCAND, screen->cdsTeste->findField(QStringLiteral("DTTESTCAND")));
        QCOMPARE(screen->cdsCandidatoCDCAND, screen->cdsCandidato->findField(QStringLiteral("CDCAND")));
        QCOMPARE(screen->cdsSituCandNMSITUCAND, screen->cdsSituCand->findField(QStringLiteral("NMSITUCAND")));
        QCOMPARE(screen->cdsAvaliacaoDTAVALCAND,
                 screen->cdsAvaliacao->findField(QStringLiteral("DTAVALCAND")));
    }

    void dataSources()
    {
        QCOMPARE(screen->dtsPadrao->dataSet(), screen->cdsCandidato);
        QCOMPARE(screen->dtsTeste->dataSet(), screen->cdsTeste);
        QCOMPARE(screen->dtsAvaliacao->dataSet(), screen->cdsAvaliacao);
        QCOMPARE(screen->dtsSituCand->dataSet(), screen->cdsSituCand);
        // The query component is not itself the data set; it exposes one through Query(), and the
        // data source must point at that inner object.
        QCOMPARE(screen->dtsSituacao->dataSet(), &screen->qrySituacao->Query());
        QCOMPARE(screen->dtsPesqTest->dataSet(), &screen->qryPesqTest->Query());
        // The name text reads from the same source as the candidate grid, so both show the same
        // current record.
        QCOMPARE(screen->dbtNome->dataField(), QStringLiteral("NMCANDI"));
        QCOMPARE(screen->dbtNome->dataSource(), screen->dtsPadrao);
    }

    // Checks the statement texts without running them, so no connection is needed. The two lookup
    // lists are pinned word for word; of the two checking queries only the parameter name is
    // required, which leaves the rest of their text free to change.
    void queries()
    {
        QCOMPARE(screen->qrySituacao->SQL,
                 QStringLiteral("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND ORDER BY CDSITUCAND"));
        QCOMPARE(screen->qrySituacao->SQL_IB, screen->qrySituacao->SQL);
        QCOMPARE(screen->qryPesqTest->SQL,
                 QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC ORDER BY CDTESTE"));
        QCOMPARE(screen->qryPesqTest->SQL_IB, screen->qryPesqTest->SQL);
        QVERIFY(screen->qryVdCodigo->SQL.contains(QStringLiteral(":P_CDTESTE")));
        // This is the one query of the four expected to have no SQL_IB text; the other three
        // repeat their SQL there.
        QVERIFY(screen->qryVdCodigo->SQL_IB.isEmpty());
        QVERIFY(screen->qryVdCdSitu->SQL.contains(QStringLiteral(":P_CDSITUCAND")));
        QCOMPARE(screen->qryVdCdSitu->SQL_IB, screen->qryVdCdSitu->SQL);
        QCOMPARE(screen->qryPesqTestCDTESTE->displayLabel, QStringLiteral("Código"));
        QCOMPARE(screen->qryPesqTestNMTESTE->displayLabel, QStringLiteral("Nome"));
        QCOMPARE(screen->qrySituacaoCDSITUCAND->displayLabel, QStringLiteral("Código"));
        QCOMPARE(screen->qrySituacaoNMSITUCAND->displayLabel, QStringLiteral("Nome"));
        // The sizes equal those of CDTESTE and CDSITUCAND in cdsTeste in fields_data, 3 and 2, so
        // a code picked from a lookup fits the field it is meant for.
        QCOMPARE(screen->qryPesqTestCDTESTE->size(), 3);
        QCOMPARE(screen->qrySituacaoCDSITUCAND->size(), 2);
    }

    void messages()
    {
        // Each entry is a key, a bar and the text. The whole list is compared, including its order
        // and the mixed case of its keys.
        const QStringList expected{
            QStringLiteral("cod_inf|Código deve ser informado."),
            QStringLiteral("cod_inx|Código não cadastrado."),
            QStringLiteral("DtTeste_Inf|A data do teste deve ser informada."),
            QStringLiteral("NtTeste_Inf|A nota do teste deve ser informada."),
            QStringLiteral("DtAval_Inf|A data da avaliação deve ser informada."),
            QStringLiteral("Teste|Teste"),
            QStringLiteral("dat_test_cad|Teste já cadastrado para esta data."),
            QStringLiteral("dat_aval_cad|Data de avaliação já cadastrada."),
            QStringLiteral("Dt_Inv|Data inválida."),
            QStringLiteral("situ_inx|Situação não cadastrada."),
            QStringLiteral("Situ|Situação"),
            QStringLiteral(
                "Reg_Filho|Não é possível alterar a data de avaliação para este registro, pois outras "
                "tabelas fazem referência a ele."),
        };
        QCOMPARE(screen->msgPadrao->lines(), expected);
        // The key is written in capitals here but as DtTeste_Inf in the list, so this proves that
        // the lookup ignores case and returns only the part after the bar.
        QCOMPARE(screen->msgPadrao->Msg(QStringLiteral("DTTESTE_INF")),
                 QStringLiteral("A data do teste deve ser informada."));
    }

    void connection()
    {
        QCOMPARE(screen->netAvaliacao->ServerName, QStringLiteral("QRV00300.rdmAvaliacao"));
        QVERIFY(!screen->netAvaliacao->ThrowException);
    }

    // Binds each comment box to its editor and field. The maximum lengths, 500 and 100, repeat the
    // sizes of DSOBTESTCAND and DSOBSAVACAND in fields_data: if a field grows, both tables need
    // the new number. Plain literals are enough here because Qt Test converts them to QString for
    // these columns.
    void commentBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("Observação") << "gbrTestComent"
                                    << "Observação"
                                    << "dbrTestComent"
                                    << "dtsTeste"
                                    << "DSOBTESTCAND" << 500;
        QTest::newRow("Comentários") << "grbAvalComent"
                                     << "Comentários"
                                     << "dbrAvalComent"
                                     << "dtsAvaliacao"
                                     << "DSOBSAVACAND" << 100;
    }

    void commentBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, caption);
        QFETCH(QString, edit);
        QFETCH(QString, source);
        QFETCH(QString, field);
        QFETCH(int, maxLength);
        auto* b = screen->findChild<QGroupBox*>(box);
        QVERIFY(b);
        QCOMPARE(b->title(), caption);
        QCOMPARE(b->height(), px(112));
        QVERIFY(b->font().bold());
        // Searches below the box and not below the screen, so finding the editor also proves that
        // it lies inside that box.
        auto* e = b->findChild<qrv::fw::DBRichEdit*>(edit);
        QVERIFY(e);
        // Child widgets inherit the font of their parent, so the editor must turn bold off itself;
        // otherwise the comment text would be as heavy as the box title.
        QVERIFY(!e->font().bold());
        QCOMPARE(e->dataSource()->objectName(), source);
        QCOMPARE(e->dataField(), field);
        QCOMPARE(e->maxLength(), maxLength);
    }

    void testPagePanel()
    {
        QCOMPARE(screen->panDbgTeste->frameShadow(), QFrame::Sunken);
        QCOMPARE(screen->panDbgTeste->layout()->contentsMargins(), QMargins(px(2), px(2), px(2), px(2)));
        // Together these lines fix the nesting of both pages, from the panel through the scroll
        // box to the grid, with no other widget in between.
        QCOMPARE(screen->dbgTeste->parentWidget(), screen->scbResultado);
        QCOMPARE(screen->scbResultado->parentWidget(), screen->panDbgTeste);
        QCOMPARE(screen->dbgAvaliacao->parentWidget(), screen->sbcAvaliacao);
        QCOMPARE(screen->sbcAvaliacao->parentWidget(), screen->panAvaliacao);
    }

    // Checks the bar from left to right at 96 dpi sizes: the label starts at 6, the button covers
    // 62 to 83, and after a gap of 6 the edit starts at 89 and ends at 89 + 145 = 234.
    void situationBar()
    {
        QCOMPARE(screen->panSitu->height(), px(39));
        QCOMPARE(screen->panSitu->frameShape(), QFrame::NoFrame);
        QCOMPARE(screen->lblSituacao->text(), QStringLiteral("Situação"));
        QVERIFY(screen->lblSituacao->font().bold());
        QCOMPARE(screen->lblSituacao->pos(), QPoint(px(6), px(12)));
        QCOMPARE(screen->btnSituacao->geometry(), QRect(px(62), px(9), px(21), px(21)));
        QCOMPARE(screen->btnSituacao->toolTip(), QStringLiteral("Pesquisar"));
        // The button's associate must be the edit beside it, while its data source is the list of
        // situations, not dtsSituCand, from which that edit takes its own text.
        QCOMPARE(screen->btnSituacao->Associate.data(), screen->dbeSituCand);
        QCOMPARE(screen->btnSituacao->DataSource, screen->dtsSituacao);
        QCOMPARE(screen->btnSituacao->EmptyError, QStringLiteral("Situação"));
        QVERIFY(screen->btnSituacao->OnBeforePesq);
        QVERIFY(screen->btnSituacao->OnAfterPesq);
        QCOMPARE(screen->dbeSituCand->geometry().topLeft(), QPoint(px(89), px(9)));
        QCOMPARE(screen->dbeSituCand->width(), px(145));
        // The edit is both read-only and disabled and takes the button colour, so it only displays
        // the situation; the lookup button is the control offered for choosing one.
        QVERIFY(screen->dbeSituCand->isReadOnly());
        QVERIFY(!screen->dbeSituCand->isEnabled());
        QCOMPARE(screen->dbeSituCand->color(),
                 QApplication::palette().color(QPalette::Active, QPalette::Button));
        QCOMPARE(screen->dbeSituCand->dataSource(), screen->dtsSituCand);
        QCOMPARE(screen->dbeSituCand->dataField(), QStringLiteral("NMSITUCAND"));
        // The label's caption, in the font this machine has, ends before the lookup button.
        const int captionWidth =
            QFontMetrics(screen->lblSituacao->font()).horizontalAdvance(screen->lblSituacao->text());
        // At 96 dpi the caption must be narrower than 62 - 6 = 56 pixels, or it would run into the
        // button. The measured width is printed on failure because it varies with the installed
        // font.
        QVERIFY2(px(6) + captionWidth < screen->btnSituacao->x(), qPrintable(QString::number(captionWidth)));
    }

    // Only proves that each handler is set; none is called, so what they do is not tested here. An
    // event left unassigned would otherwise raise no error and simply do nothing.
    void handlersAreBound()
    {
        QVERIFY(screen->cdsCandidato->AfterScroll);
        QVERIFY(screen->cdsTeste->OnNewRecord && screen->cdsTeste->AfterInsert &&
                screen->cdsTeste->BeforePost && screen->cdsTeste->AfterPost && screen->cdsTeste->AfterDelete);
        QVERIFY(screen->cdsAvaliacao->BeforePost && screen->cdsAvaliacao->AfterPost &&
                screen->cdsAvaliacao->AfterDelete);
        QVERIFY(screen->cdsTesteDTTESTCAND->OnSetText);
        // This field is expected to have a handler for the text it shows, while the two date
        // fields have one for the text entered.
        QVERIFY(screen->cdsTesteCDOPERADOR->OnGetText);
        QVERIFY(screen->cdsAvaliacaoDTAVALCAND->OnSetText);
        QVERIFY(screen->dbgTeste->OnKeyPress && screen->dbgTeste->OnColExit &&
                screen->dbgTeste->OnEditButtonClick && screen->dbgTeste->OnDrawColumnCell);
        QVERIFY(screen->dbgAvaliacao->OnColExit);
        QVERIFY(screen->dtsTeste->OnStateChange && screen->dtsAvaliacao->OnStateChange);
        QVERIFY(screen->pgcPadrao->OnChange);
        QVERIFY(screen->netAvaliacao->BeforeConnect);
        QVERIFY(screen->sbtFiltrar->OnClick);
    }
};

// Creates the application object before any test runs, which the widgets and px() need. The moc
// file is included because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestScreenLayout)
#include "test_screen_layout.moc"
