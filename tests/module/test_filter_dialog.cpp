// The filter dialog's criteria: layout, radio buttons, checks, leaving the period, the three lookups
// and the restore of the last confirmation on opening.
#include "gui_test.h"
#include "test_filter_fixture.h"

#include "core/data_source.h"
#include "framework/connection/adoib_query.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services/messages.h"
#include "framework/widgets/date_edit_plus.h"
#include "framework/widgets/radio_button.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

using namespace filtertest;

// Drives the filter dialog through withDialog and compares what its controls, the unit:: variables
// and the recorded server calls hold afterwards. The controls write working strings such as
// unit::stTeste at once, while unit::Filtro holds the last confirmation, from which the next
// opening restores the dialog. These variables outlive a dialog opening, so init resets them
// before each test function and data row. MessageRecorder collects the messages shown, ListLookups
// answers the lookup windows, and env.server records the remote calls. Lookup answers must be set
// before the click that opens the window, and recorded calls cleared just before the action under
// test.
class TestFilterDialog : public ModuleTest {
    Q_OBJECT

private slots:
    // Qt Test recognises these three slots by name and doesn't count them as tests: initTestCase
    // runs once at the start, init before each test function and again before each data row,
    // cleanupTestCase once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void layout();
    // The _data suffix ties this slot to messages(): Qt Test runs it first, then calls messages()
    // once per row it added. Renaming one without the other breaks the pair.
    void messages_data();
    void messages();
    void createdOnceAndHiddenOnClose();

    void radioButtons();

    void checks_data();
    void checks();
    void equalDatesPass();
    void leavingThePeriodBox();

    void candidateLookupSource_data();
    void candidateLookupSource();
    void candidateLookupStopsOnCheck();
    void testAndSituationLookups();
    void situationLookupCaption();

    void restoreAfterClosingWithoutConfirming();
    void restoreEmptiesBeforePuttingListsBack();

private:
    // One environment serves the whole run: set up in initTestCase, torn down in cleanupTestCase.
    // Lambdas that read env.server must capture this, hence [&] in some tests and [] in others.
    FilterEnvironment env;
};

void TestFilterDialog::initTestCase()
{
    QString error;
    // A failure in initTestCase keeps Qt Test from running the test functions, so the error text
    // from setUp is what explains an empty run.
    QVERIFY2(env.setUp(error), qPrintable(error));
}

void TestFilterDialog::init()
{
    // createdOnceAndHiddenOnClose depends on this: it expects no dialog to have been created yet,
    // although layout and the messages rows have opened one before it.
    env.resetFilterUnit();
}

void TestFilterDialog::cleanupTestCase()
{
    env.tearDown();
}

void TestFilterDialog::layout()
{
    // By default a failing QCOMPARE or QVERIFY does a plain return, which here leaves the lambda
    // and not the slot. The lambda must therefore return void, and statements after withDialog
    // still run after a failure inside it.
    withDialog([](TfrmFiltroTeste& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Filtro de Avaliação/Teste"));
        QCOMPARE(d.lblCodTela->text(), QStringLiteral("QRV00301"));
        QCOMPARE(d.objectName(), QStringLiteral("frmFiltroTeste"));

        // Positions are relative to grbFiltroPadrao, the parent checked below. With a size of 179
        // x 70 the four boxes form two columns and two rows without overlap: 4 + 179 = 183, before
        // the second column at 187, and 6 + 70 = 76, before the second row at 77.
        struct Box {
            QGroupBox* box;
            const char* name;
            const char* caption;
            QPoint pos;
        };
        for (const Box& b : {Box{d.grbCandidato, "grbCandidato", "Candidato", {4, 6}},
                             Box{d.grbTeste, "grbTeste", "Teste", {187, 6}},
                             Box{d.grbPeriodo, "grbPeriodo", "Período", {4, 77}},
                             Box{d.grbSituacao, "grbSituacao", "Situação", {187, 77}}}) {
            // Finding the box by object name and comparing pointers proves that the member and the
            // named child are the same widget. Names are plain ASCII, so QLatin1String is enough;
            // captions carry accents and need fromUtf8.
            QCOMPARE(d.findChild<QGroupBox*>(QLatin1String(b.name)), b.box);
            QCOMPARE(b.box->parentWidget(), d.grbFiltroPadrao);
            QCOMPARE(b.box->title(), QString::fromUtf8(b.caption));
            QCOMPARE(b.box->geometry(), QRect(b.pos, QSize(179, 70)));
            QVERIFY(b.box->font().bold());
            QCOMPARE(b.box->font().pointSize(), 8);
        }

        // Positions are relative to the radio's own group box, which is why the same coordinates
        // recur. The checked column states the neutral start: the all-button of each pair is on,
        // "Lista" is off.
        struct Radio {
            fw::TRadioButton* r;
            const char* name;
            const char* text;
            QPoint pos;
            bool checked;
        };
        for (const Radio& r : {Radio{d.rbtTCandidato, "rbtTCandidato", "Todos", {6, 19}, true},
                               Radio{d.rbtCandidato, "rbtCandidato", "Lista", {6, 43}, false},
                               Radio{d.rbtTTeste, "rbtTTeste", "Todos", {6, 19}, true},
                               Radio{d.rbtTeste, "rbtTeste", "Lista", {6, 43}, false},
                               Radio{d.rbtTSituacao, "rbtTSituacao", "Todas", {6, 16}, true},
                               Radio{d.rbtSituacao, "rbtSituacao", "Lista", {6, 43}, false}}) {
            QCOMPARE(d.findChild<fw::TRadioButton*>(QLatin1String(r.name)), r.r);
            QCOMPARE(r.r->text(), QString::fromUtf8(r.text));
            QCOMPARE(r.r->geometry(), QRect(r.pos, QSize(60, 17)));
            QCOMPARE(r.r->isChecked(), r.checked);
        }

        // Each lookup button is paired with the "Lista" radio it belongs to, shares its parent and
        // starts disabled, since the all-button is the one checked. The radio ends at 6 + 60 = 66,
        // so the button at 74 leaves a gap of 8 pixels.
        for (auto [b, lista] : {std::pair{d.btnCandidato, d.rbtCandidato}, std::pair{d.btnTeste, d.rbtTeste},
                                std::pair{d.btnSituacao, d.rbtSituacao}}) {
            QVERIFY(!b->isEnabled());
            QCOMPARE(b->geometry(), QRect(74, 40, 21, 21));
            QCOMPARE(b->toolTip(), QStringLiteral("Pesquisar"));
            QCOMPARE(b->Associate.data(), static_cast<QWidget*>(lista));
            QCOMPARE(b->parentWidget(), lista->parentWidget());
        }

        // Every caption shows whole, whatever fonts the machine has: box titles, the radios' texts
        // beside their indicators, the date labels before their boxes.
        for (QGroupBox* box : {d.grbCandidato, d.grbTeste, d.grbPeriodo, d.grbSituacao})
            QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16 <= box->width(),
                     qPrintable(box->title()));
        for (fw::TRadioButton* r :
             {d.rbtTCandidato, d.rbtCandidato, d.rbtTTeste, d.rbtTeste, d.rbtTSituacao, d.rbtSituacao}) {
            // The indicator and its spacing are asked of the radio's own style, so the sum follows
            // the machine's theme. Together with the text it has to fit the fixed width of 60.
            const int indicator = r->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) +
                                  r->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r);
            QVERIFY2(indicator + QFontMetrics(r->font()).horizontalAdvance(r->text()) <= r->width(),
                     qPrintable(r->text()));
        }
        // The labels start at x = 6 and the edits at x = 50, so a label's text must be narrower
        // than 44 pixels. The comparison is strict: touching the edit counts as a failure.
        for (auto [l, edit] : {std::pair{d.lblPer_De, d.depIni}, std::pair{d.lblPer_ate, d.depFim}})
            QVERIFY2(l->x() + QFontMetrics(l->font()).horizontalAdvance(l->text()) < edit->x(),
                     qPrintable(l->text()));

        QCOMPARE(d.lblPer_De->text(), QStringLiteral("de"));
        QCOMPARE(d.lblPer_De->pos(), QPoint(6, 19));
        QCOMPARE(d.lblPer_ate->text(), QStringLiteral("até"));
        QCOMPARE(d.lblPer_ate->pos(), QPoint(6, 43));
        for (auto [edit, pos] : {std::pair{d.depIni, QPoint(50, 16)}, std::pair{d.depFim, QPoint(50, 40)}}) {
            QCOMPARE(edit->geometry(), QRect(pos, QSize(121, 21)));
            QCOMPARE(edit->validDateColor(), QColor(Qt::blue));
            QCOMPARE(edit->nomeSemana(),
                     QStringList({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
            QVERIFY(!edit->saveTime());
            QVERIFY(edit->isBlank());
        }

        // Tab order inside each box: the all-button before "Lista", the start date before the end.
        const QList<QWidget*> order = {d.rbtTCandidato, d.rbtCandidato,       d.rbtTTeste,
                                       d.rbtTeste,      d.depIni->lineEdit(), d.depFim->lineEdit(),
                                       d.rbtTSituacao,  d.rbtSituacao};
        // Starting at -1 makes the test below serve two purposes, because indexOf also returns -1
        // for a widget that is not in the chain: a missing widget fails just like one out of
        // order.
        int last = -1;
        QList<QWidget*> chain;
        // The focus chain is a ring, so the walk ends at the first widget met twice. The limit of
        // 200 bounds it as well; a control beyond that position would be reported as missing.
        for (QWidget* w = d.rbtTCandidato; chain.size() < 200; w = w->nextInFocusChain()) {
            if (chain.contains(w))
                break;
            chain << w;
        }
        // Only the relative order counts, and other widgets may sit in between: positions 5 then 9
        // pass, 9 then 5 fail.
        for (QWidget* w : order) {
            const int at = chain.indexOf(w);
            QVERIFY2(at > last, qPrintable(w->objectName()));
            last = at;
        }

        // Queries and the server's candidate set.
        QCOMPARE(d.qryCandidato->SQL,
                 QStringLiteral("SELECT CDCAND, NMCANDI FROM CANDIDATO ORDER BY CDCAND"));
        QCOMPARE(d.qryTeste->SQL, QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC ORDER BY CDTESTE"));
        QCOMPARE(d.qrySituacao->SQL,
                 QStringLiteral("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND ORDER BY CDSITUCAND"));
        // Both properties must carry the same statement, so a change to one query text has to be
        // made in the two of them.
        for (auto* q : {d.qryCandidato, d.qryTeste, d.qrySituacao})
            QCOMPARE(q->SQL_IB, q->SQL);
        // The code and name fields bear the same names as the columns of qryCandidato. The
        // candidate lookup opens on either data set with the key field CDCAND, so the names have
        // to stay equal.
        QCOMPARE(d.cdsAuxFiltro->fieldCount(), 3);
        QCOMPARE(d.cdsAuxFiltro->field(0).fieldName(), QStringLiteral("IDMARCADO"));
        QCOMPARE(d.cdsAuxFiltro->field(0).size(), 1);
        QCOMPARE(d.cdsAuxFiltro->field(1).fieldName(), QStringLiteral("CDCAND"));
        QCOMPARE(d.cdsAuxFiltro->field(1).size(), 12);
        QCOMPARE(d.cdsAuxFiltro->field(1).label(), QStringLiteral("Código"));
        QCOMPARE(d.cdsAuxFiltro->field(2).fieldName(), QStringLiteral("NMCANDI"));
        QCOMPARE(d.cdsAuxFiltro->field(2).label(), QStringLiteral("Nome"));
        // These two sources stay on their own query. The candidate source is left out here because
        // its data set depends on the other criteria; candidateLookupSource checks it.
        QCOMPARE(d.dtsTeste->dataSet(), &d.qryTeste->Query());
        QCOMPARE(d.dtsSituacao->dataSet(), &d.qrySituacao->Query());

        // Every control fits inside its box.
        for (QGroupBox* box : {d.grbCandidato, d.grbTeste, d.grbPeriodo, d.grbSituacao})
            for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(box->rect().contains(child->geometry()), qPrintable(child->objectName()));
        // A box's geometry is expressed in its parent's coordinates, and that parent was shown
        // above to be grbFiltroPadrao, so it can be compared directly with that widget's rect.
        for (QGroupBox* box : {d.grbCandidato, d.grbTeste, d.grbPeriodo, d.grbSituacao})
            QVERIFY2(d.grbFiltroPadrao->rect().contains(box->geometry()), qPrintable(box->objectName()));

        // QRV_SCREENSHOT_DIR: a picture of the dialog, to look at.
        const QString shots = qEnvironmentVariable("QRV_SCREENSHOT_DIR");
        // With the variable unset the string is empty and the test writes nothing.
        if (!shots.isEmpty())
            d.grab().save(shots + QStringLiteral("/frmFiltroTeste.png"));
    });
}

void TestFilterDialog::messages_data()
{
    // Ten keys give eleven rows, as the last row asks for bu_situ again in capitals. Several of
    // these texts return in other tests as error messages, lookup titles and the busy caption, so
    // a changed wording must be followed there too.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("Per_Inv") << "Per_Inv"
                             << "A data final deve ser posterior à inicial.";
    QTest::newRow("Cand_Inf") << "Cand_Inf"
                              << "Candidato deve ser informado.";
    QTest::newRow("Teste_Inf") << "Teste_Inf"
                               << "Teste deve ser informado.";
    QTest::newRow("Situ_Inf") << "Situ_Inf"
                              << "Situação deve ser informada.";
    QTest::newRow("Test") << "Test"
                          << "Teste";
    QTest::newRow("Cand") << "Cand"
                          << "Candidato";
    QTest::newRow("Situ") << "Situ"
                          << "Situação";
    QTest::newRow("bu_situ") << "bu_situ"
                             << "buscando situações";
    QTest::newRow("DtIni_Inf") << "DtIni_Inf"
                               << "A data inicial deve ser informada.";
    QTest::newRow("DtFim_Inf") << "DtFim_Inf"
                               << "A data final deve ser informada.";
    QTest::newRow("case ignored") << "BU_SITU"
                                  << "buscando situações";
}

void TestFilterDialog::messages()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    withDialog([&](TfrmFiltroTeste& d) {
        // Pins the number of messages in the dialog, so adding a key to it fails here until this
        // count is raised; the new key then deserves a row of its own.
        QCOMPARE(d.msgPadrao->lines().size(), 10);
        QCOMPARE(d.msgPadrao->Msg(key), text);
    });
}

void TestFilterDialog::createdOnceAndHiddenOnClose()
{
    QVERIFY(!unit::boStCriado);
    QVERIFY(!unit::frmFiltroTeste);
    TfrmFiltroTeste* first = nullptr;
    withDialog([&](TfrmFiltroTeste& d) {
        // Kept beyond the lambda: closing hides the dialog without destroying it, and the checks
        // after withDialog read it through this pointer.
        first = &d;
        QCOMPARE(unit::frmFiltroTeste, &d);
        // The neutral filter of the creation.
        QVERIFY(unit::Filtro.Candidato.boTodos && unit::Filtro.Teste.boTodos &&
                unit::Filtro.Situacao.boTodos);
        QVERIFY(unit::Filtro.Candidato.stLista.isEmpty() && unit::Filtro.Periodo.stInicio.isEmpty());
        QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
        select(d.rbtTeste);
        d.sbtFechar->click();
    });
    QVERIFY(unit::boStCriado);
    // The null test comes first because first is set only when the lambda has run.
    QVERIFY(first && !first->isVisible());
    QCOMPARE(first->formWindowState(), fw::WindowState::Normal);
    QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
    withDialog([&](TfrmFiltroTeste& d) {
        QCOMPARE(&d, first);
        // Its controls stayed as they were; the restore brought back the neutral filter.
        QVERIFY(d.rbtTTeste->isChecked());
    });
}

void TestFilterDialog::radioButtons()
{
    withDialog([](TfrmFiltroTeste& d) {
        unit::stCandidato = QStringLiteral("_000001");
        select(d.rbtCandidato);
        QVERIFY(d.btnCandidato->isEnabled());
        QCOMPARE(unit::stTCandidato, QString());
        QCOMPARE(unit::stCandidato, QStringLiteral("_000001")); // "Lista" keeps the list
        select(d.rbtTCandidato);
        QVERIFY(!d.btnCandidato->isEnabled());
        QCOMPARE(unit::stTCandidato, QStringLiteral("T"));
        QCOMPARE(unit::stCandidato, QString());
        select(d.rbtCandidato);
        QCOMPARE(unit::stCandidato, QString()); // empty until the lookup is used

        unit::stTeste = QStringLiteral("_001");
        select(d.rbtTeste);
        QVERIFY(d.btnTeste->isEnabled());
        QCOMPARE(unit::stTeste, QStringLiteral("_001"));
        select(d.rbtTTeste);
        QVERIFY(!d.btnTeste->isEnabled());
        QCOMPARE(unit::stTeste, QString());

        unit::stSituacao = QStringLiteral("_02");
        // Set to "T" beforehand so that the empty value after the click proves the handler cleared
        // it, and not that it was empty already.
        unit::stTSituacao = QStringLiteral("T");
        select(d.rbtSituacao);
        QVERIFY(d.btnSituacao->isEnabled());
        QCOMPARE(unit::stTSituacao, QString());
        QCOMPARE(unit::stSituacao, QStringLiteral("_02"));
        select(d.rbtTSituacao);
        QVERIFY(!d.btnSituacao->isEnabled());
        QCOMPARE(unit::stTSituacao, QStringLiteral("T"));
        QCOMPARE(unit::stSituacao, QString());

        // A user's click runs the same handler.
        QTest::mouseClick(d.rbtTeste, Qt::LeftButton);
        QVERIFY(d.rbtTeste->isChecked());
        QVERIFY(d.btnTeste->isEnabled());
    });
}

// Each check's message and the control that gets the focus; the confirmation stops before any
// server call.
void TestFilterDialog::checks_data()
{
    QTest::addColumn<QString>("group"); // the group put on "Lista" with an empty list, or ""
    QTest::addColumn<QString>("dtIni");
    QTest::addColumn<QString>("dtFim");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus"); // object name
    // Expected period flag after the refused confirmation: "T" when both dates are blank, empty as
    // soon as either box holds text, even if that text is no valid date.
    QTest::addColumn<QString>("stTDtTeste");

    QTest::newRow("candidates") << "cand"
                                << ""
                                << ""
                                << "Candidato deve ser informado."
                                << "rbtCandidato"
                                << "T";
    QTest::newRow("tests") << "teste"
                           << ""
                           << ""
                           << "Teste deve ser informado."
                           << "rbtTeste"
                           << "T";
    QTest::newRow("situations") << "situ"
                                << ""
                                << ""
                                << "Situação deve ser informada."
                                << "rbtSituacao"
                                << "T";
    QTest::newRow("start blank") << ""
                                 << ""
                                 << "31/03/2025"
                                 << "A data inicial deve ser informada."
                                 << "depIni"
                                 << "";
    QTest::newRow("end blank") << ""
                               << "01/03/2025"
                               << ""
                               << "A data final deve ser informada."
                               << "depFim"
                               << "";
    // One day too early is the nearest refused case. The same day on both sides passes, as
    // equalDatesPass shows, so the limit is end >= start although the message says "posterior".
    QTest::newRow("end a day early") << ""
                                     << "02/03/2025"
                                     << "01/03/2025"
                                     << "A data final deve ser posterior à inicial."
                                     << "depFim"
                                     << "";
    // February has no 31st day, so the text is refused as a date before the two dates are
    // compared. This message is not among the ten in msgPadrao.
    QTest::newRow("impossible start") << ""
                                      << "31/02/2025"
                                      << "01/03/2025"
                                      << "Data inválida."
                                      << "depIni"
                                      << "";
    // An unfinished entry is not treated as blank: it brings "Data inválida." and not the message
    // that the end date must be given.
    QTest::newRow("partly typed end") << ""
                                      << "01/03/2025"
                                      << "05/0"
                                      << "Data inválida."
                                      << "depFim"
                                      << "";
    // The period is checked first.
    QTest::newRow("period before lists") << "teste"
                                         << "01/03/2025"
                                         << ""
                                         << "A data final deve ser informada."
                                         << "depFim"
                                         << "";
}

void TestFilterDialog::checks()
{
    QFETCH(QString, group);
    QFETCH(QString, dtIni);
    QFETCH(QString, dtFim);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, stTDtTeste);
    withDialog([&](TfrmFiltroTeste& d) {
        // Choosing "Lista" without using the lookup leaves the list empty, which is what the list
        // checks refuse. An empty group keeps the three criteria on their all-buttons.
        if (group == QLatin1String("cand"))
            select(d.rbtCandidato);
        else if (group == QLatin1String("teste"))
            select(d.rbtTeste);
        else if (group == QLatin1String("situ"))
            select(d.rbtSituacao);
        d.depIni->setText(dtIni);
        d.depFim->setText(dtFim);
        // Starts the focus on a control that no row expects, so finding it on the expected one
        // proves the check moved it.
        d.rbtTCandidato->setFocus();
        env.server.clearRecordedCalls();

        // Created after the dates and focus are set, so it records what the confirmation shows and
        // nothing from the preparation.
        MessageRecorder msgs;
        QVERIFY(stoppedSilently([&] { confirm(d); }));
        QCOMPARE(msgs.texts(), QStringList{message});
        QCOMPARE(msgs.shown.front().first, fw::MsgKind::Error);
        QWidget* expected = d.findChild<QWidget*>(focus);
        QVERIFY(expected);
        // Asks for focus in the control and not on it, because a date edit contains a line edit of
        // its own that can hold the focus.
        QVERIFY2(hasFocusIn(expected),
                 qPrintable(d.focusWidget() ? d.focusWidget()->objectName() : QStringLiteral("(none)")));
        QCOMPARE(unit::stTDtTeste, stTDtTeste);
        QVERIFY(d.isVisible());
        QVERIFY(env.server.recordedCalls().isEmpty());
        // The refusal must leave no busy indicator open, whatever point the confirmation had
        // reached.
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
    });
}

void TestFilterDialog::equalDatesPass()
{
    withDialog([](TfrmFiltroTeste& d) {
        MessageRecorder msgs;
        // Eight digits without separators and the form with slashes both mean 10 March 2025, so
        // this also shows that the two notations compare as equal. Vd_Periodo is called directly,
        // which leaves the lists and the server out of the test.
        d.depIni->setText(QStringLiteral("10032025"));
        d.depFim->setText(QStringLiteral("10/03/2025"));
        d.Vd_Periodo();
        QVERIFY(msgs.shown.empty());
        QCOMPARE(unit::stTDtTeste, QString());
        d.depIni->clear();
        d.depFim->clear();
        d.Vd_Periodo();
        QCOMPARE(unit::stTDtTeste, QStringLiteral("T"));
        QVERIFY(msgs.shown.empty());
    });
}

void TestFilterDialog::leavingThePeriodBox()
{
    withDialog([](TfrmFiltroTeste& d) {
        MessageRecorder msgs;
        // Only the start date is given, so the period is incomplete and any run of its check would
        // show a message.
        d.depIni->setText(QStringLiteral("01/03/2025"));
        d.depIni->setFocus();
        QVERIFY(hasFocusIn(d.depIni));
        // Inside the box: no check.
        d.depFim->setFocus();
        QVERIFY(msgs.shown.empty());
        // Out of the box: the period check runs and keeps the focus on the edit it names.
        d.rbtTSituacao->setFocus();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("A data final deve ser informada.")});
        QVERIFY(hasFocusIn(d.depFim));
        QCOMPARE(unit::stTDtTeste, QString());

        // Focus is still in depFim after the refusal, so the next move leaves the box a second
        // time. With both dates given the check is silent and the focus stays where it was sent.
        msgs.clear();
        d.depFim->setText(QStringLiteral("31/03/2025"));
        d.rbtTCandidato->setFocus();
        QVERIFY(msgs.shown.empty());
        QVERIFY(hasFocusIn(d.rbtTCandidato));
    });
}

// Where the candidate lookup takes its rows from, and what reaches GetAuxFiltro.
void TestFilterDialog::candidateLookupSource_data()
{
    QTest::addColumn<QStringList>("tests");      // empty: "Todos"
    QTest::addColumn<QStringList>("situations"); // empty: "Todas"
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("period");
    QTest::addColumn<bool>("fromServer");
    // Order of the strings: company, candidate list, test list, start date, end date, all-dates
    // flag, situation list, all-situations flag. A list puts an underscore before each code, so 02
    // and 04 become "_02_04". The last flag is "T" while situations are on "Todas" and empty when
    // a list is given.
    QTest::addColumn<QStringList>("auxArgs"); // the eight strings sent
    QTest::addColumn<QStringList>("offered");

    const QStringList all = {"000001", "000002", "000003", "000004", "000005", "000006"};
    QTest::newRow("nothing restricted: the table")
        << QStringList() << QStringList() << "01" << false << false << QStringList() << all;
    // The table is read without regard to the company, so company 02 is offered the same six
    // codes.
    QTest::newRow("any company: the table")
        << QStringList() << QStringList() << "02" << false << false << QStringList() << all;
    QTest::newRow("tests") << QStringList{"001"} << QStringList() << "01" << false << true
                           << QStringList{"01", "", "_001", "", "", "T", "", "T"}
                           << QStringList{"000001", "000002"};
    // Both dates are typed in this row, yet the arguments equal those of the row before: the dates
    // go empty and the all-dates flag goes as "T". The period does not narrow the candidates
    // offered.
    QTest::newRow("tests, period not sent")
        << QStringList{"001"} << QStringList() << "01" << true << true
        << QStringList{"01", "", "_001", "", "", "T", "", "T"} << QStringList{"000001", "000002"};
    QTest::newRow("situations") << QStringList() << QStringList{"02", "04"} << "01" << false << true
                                << QStringList{"01", "", "", "", "", "T", "_02_04", ""}
                                << QStringList{"000001", "000004"};
    // Code 02 alone gives 000006 here, a candidate absent from the company 01 row that also
    // includes 02: the server source depends on the company.
    QTest::newRow("situations, company 02")
        << QStringList() << QStringList{"02"} << "02" << false << true
        << QStringList{"02", "", "", "", "", "T", "_02", ""} << QStringList{"000006"};
}

void TestFilterDialog::candidateLookupSource()
{
    QFETCH(QStringList, tests);
    QFETCH(QStringList, situations);
    QFETCH(QString, company);
    QFETCH(bool, period);
    QFETCH(bool, fromServer);
    QFETCH(QStringList, auxArgs);
    QFETCH(QStringList, offered);

    fw::Session::instance().setCompany(company);
    withDialog([&](TfrmFiltroTeste& d) {
        ListLookups lookups;
        if (!tests.isEmpty()) {
            // The radio has to come first, because the button is disabled until "Lista" is chosen
            // and click() on a disabled button does nothing.
            select(d.rbtTeste);
            lookups.pick(tests);
            d.btnTeste->click();
        }
        if (!situations.isEmpty()) {
            select(d.rbtSituacao);
            lookups.pick(situations);
            d.btnSituacao->click();
        }
        if (period) {
            d.depIni->setText(QStringLiteral("01032025"));
            d.depFim->setText(QStringLiteral("31032025"));
        }
        select(d.rbtCandidato);
        // A code that no source offers. It serves two checks: it must not reach the server, where
        // the second argument stays empty, and it must be gone from the list after the pick.
        unit::stCandidato = QStringLiteral("_999999");
        env.server.clearRecordedCalls();
        lookups.seen.clear();
        lookups.pick({offered.last()});
        d.btnCandidato->click();

        QCOMPARE(lookups.seen.size(), size_t(1));
        // The size check above returns from the lambda when nothing was recorded, so front() is
        // not reached on an empty container.
        const ListLookups::Seen& seen = lookups.seen.front();
        QCOMPARE(seen.kind, fw::LookupKind::Multiple);
        QCOMPARE(seen.title, QStringLiteral("Candidato"));
        QCOMPARE(seen.keyField, QStringLiteral("CDCAND"));
        QCOMPARE(seen.offered, offered);
        // While the window is open the wait cursor is still set but the busy indicator is already
        // closed: it covers the loading of rows, not the user's choice.
        QVERIFY(seen.cursor == fw::CursorKind::SqlWait);
        QCOMPARE(seen.busyDepth, 0);
        // A restriction by tests or situations switches the lookup to the server's set; otherwise
        // it shows the table query.
        QCOMPARE(seen.dataSet, fromServer ? d.cdsAuxFiltro : &d.qryCandidato->Query());
        QCOMPARE(d.dtsCandidato->dataSet(), seen.dataSet);

        const auto calls = env.server.recordedCalls(QStringLiteral("GetAuxFiltro"));
        QCOMPARE(calls.size(), fromServer ? 1 : 0);
        if (fromServer) {
            QStringList sent;
            for (int i = 0; i < 8; ++i)
                sent << calls.front().text(i);
            QCOMPARE(sent, auxArgs);
            // The lookup's own list, period and all-dates flag go by value; the unit's by reference.
            for (int i : {1, 3, 4, 5})
                QVERIFY2(!calls.front().byRef(i), qPrintable(QString::number(i)));
            for (int i : {0, 2, 6, 7})
                QVERIFY2(calls.front().byRef(i), qPrintable(QString::number(i)));
            // The first argument is the unit's own company variable, so after the call it holds
            // the session's company.
            QCOMPARE(unit::stCdEmpresa, company);
        }
        // The chosen codes; a code the source does not hold is dropped.
        QCOMPARE(unit::stCandidato, QStringLiteral("_") + offered.last());
        QVERIFY(d.rbtCandidato->isChecked());
        QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
    });
}

void TestFilterDialog::candidateLookupStopsOnCheck()
{
    withDialog([&](TfrmFiltroTeste& d) {
        MessageRecorder msgs;
        ListLookups lookups;
        // Leaves tests and candidates both on "Lista" with empty lists. The candidate lookup
        // complains about the tests and not about its own list, which it is there to fill.
        select(d.rbtTeste);
        select(d.rbtCandidato);
        env.server.clearRecordedCalls();
        QVERIFY(stoppedSilently([&] { d.btnCandidato->click(); }));
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Teste deve ser informado.")});
        QVERIFY(hasFocusIn(d.rbtTeste));
        QVERIFY(lookups.seen.empty());
        QVERIFY(!d.qryCandidato->active());
        QVERIFY(env.server.recordedCalls().isEmpty());
        QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);

        // A server refusal ends it the same way, before the lookup window opens.
        msgs.clear();
        unit::stTeste = QStringLiteral("_001");
        fw::Session::instance().setCompany(QStringLiteral("03"));
        bool refused = false;
        try {
            d.btnCandidato->click();
        } catch (const qrv::core::Error& e) {
            // Stays false both when nothing is thrown and when the error text does not name
            // company 03, so either case fails the test.
            refused = e.text().contains(QStringLiteral("03"));
        }
        QVERIFY(refused);
        QVERIFY(lookups.seen.empty());
        QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
    });
}

void TestFilterDialog::testAndSituationLookups()
{
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        unit::stCandidato = QStringLiteral("_000002");
        select(d.rbtCandidato);
        select(d.rbtTeste);

        // Cancelled: nothing changes.
        lookups.cancel();
        d.btnTeste->click();
        QCOMPARE(unit::stTeste, QString());
        QVERIFY(d.rbtCandidato->isChecked());
        QCOMPARE(unit::stCandidato, QStringLiteral("_000002"));

        // Picked: the codes in row order, and the candidate group back on "Todos".
        lookups.pick({"003", "001"});
        d.btnTeste->click();
        QCOMPARE(unit::stTeste, QStringLiteral("_001_003"));
        QVERIFY(d.rbtTCandidato->isChecked());
        QVERIFY(!d.btnCandidato->isEnabled());
        QCOMPARE(unit::stCandidato, QString());
        QCOMPARE(unit::stTCandidato, QStringLiteral("T"));

        // Read before the next click adds another entry to seen; further down, s takes the last
        // entry afresh.
        const ListLookups::Seen& t = lookups.seen.back();
        QCOMPARE(t.title, QStringLiteral("Teste"));
        QCOMPARE(t.keyField, QStringLiteral("CDTESTE"));
        QCOMPARE(t.offered, QStringList({"001", "002", "003", "004", "005"}));
        QVERIFY(t.cursor == fw::CursorKind::SqlWait);
        QCOMPARE(t.busyDepth, 0);

        // Opened again, the list's codes come up marked.
        lookups.cancel();
        d.btnTeste->click();
        // A cancelled lookup is recorded too, with the marks it opened with, so "_001_003" can be
        // seen split back into its two codes.
        QCOMPARE(lookups.seen.back().marked, QStringList({"001", "003"}));

        // Gives candidates a list again, since the test lookup emptied it; without this the reset
        // by the situation lookup could not be observed.
        unit::stCandidato = QStringLiteral("_000004");
        select(d.rbtCandidato);
        select(d.rbtSituacao);
        lookups.pick({"04"});
        d.btnSituacao->click();
        QCOMPARE(unit::stSituacao, QStringLiteral("_04"));
        QVERIFY(d.rbtTCandidato->isChecked());
        QCOMPARE(unit::stCandidato, QString());
        const ListLookups::Seen& s = lookups.seen.back();
        QCOMPARE(s.title, QStringLiteral("Situação"));
        QCOMPARE(s.keyField, QStringLiteral("CDSITUCAND"));
        QCOMPARE(s.offered, QStringList({"01", "02", "03", "04"}));
        QVERIFY(fw::Application::instance().cursor() == fw::CursorKind::Default);
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
    });
}

void TestFilterDialog::situationLookupCaption()
{
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        QStringList captions;
        // The query opening is what runs under the busy indicator.
        d.dtsSituacao->OnStateChange = [&](qrv::core::DataSource&) {
            // State changes outside the busy indicator are passed over, so the captions collected
            // belong to the opening of the query.
            if (fw::BusyIndicator::instance().depth() > 0)
                captions << fw::BusyIndicator::instance().currentCaption();
        };
        select(d.rbtSituacao);
        lookups.cancel();
        d.btnSituacao->click();
        // The handler refers to the local captions list, while the dialog lives on and is reused
        // by later openings, so it must be removed before the lambda ends.
        d.dtsSituacao->OnStateChange = nullptr;
        // Without this check the loop below would pass on an empty list.
        QVERIFY(!captions.isEmpty());
        for (const QString& c : captions)
            QCOMPARE(c, QStringLiteral("buscando situações"));
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
    });
}

// After a confirmation with tests on "Lista", switching tests to "Todos" and closing without
// confirming, the next opening shows the confirmed choice again.
void TestFilterDialog::restoreAfterClosingWithoutConfirming()
{
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        select(d.rbtTeste);
        lookups.pick({"001"});
        d.btnTeste->click();
        unit::stCandidato.clear();
        d.depIni->setText(QStringLiteral("01/03/2025"));
        d.depFim->setText(QStringLiteral("31/03/2025"));
        confirm(d);
        QVERIFY(!d.isVisible());
    });
    // The confirmation has copied the choice from the working variables into Filtro, which is what
    // later openings read.
    QVERIFY(!unit::Filtro.Teste.boTodos);
    QCOMPARE(unit::Filtro.Teste.stLista, QStringLiteral("_001"));

    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.rbtTeste->isChecked());
        QVERIFY(d.btnTeste->isEnabled());
        QCOMPARE(unit::stTeste, QStringLiteral("_001"));
        QCOMPARE(d.depIni->text(), QStringLiteral("01/03/2025"));
        QCOMPARE(d.depFim->text(), QStringLiteral("31/03/2025"));
        // Moves the dialog away from the confirmed state, then closes it by sbtFechar: stTeste
        // becomes empty while Filtro.Teste.stLista stays "_001".
        select(d.rbtTTeste);
        d.depIni->clear();
        d.sbtFechar->click();
    });
    // What the controls wrote stays in the unit state until the next opening.
    QCOMPARE(unit::stTeste, QString());

    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.rbtTeste->isChecked());
        QVERIFY(d.btnTeste->isEnabled());
        QCOMPARE(unit::stTeste, QStringLiteral("_001"));
        QCOMPARE(d.depIni->text(), QStringLiteral("01/03/2025"));
        QVERIFY(d.rbtTCandidato->isChecked());
        QVERIFY(d.rbtTSituacao->isChecked());
    });
}

// A situation list confirmed with situations on "Todas" (loaded with the options) comes back
// after the "Todas" click of the restore has emptied the list, not before.
void TestFilterDialog::restoreEmptiesBeforePuttingListsBack()
{
    withDialog([](TfrmFiltroTeste& d) {
        // The set holds the list and nothing about the radio. Loading it gives a state the radio
        // handlers do not produce, "Todas" checked together with a filled list, since choosing
        // "Todas" empties the list.
        d.storeOptionSet(QStringLiteral("situações"), {QStringLiteral("stSituacao=_02")});
        ListLookups lookups;
        lookups.pick({QStringLiteral("situações")});
        d.btfLoadOpc->click();
        QCOMPARE(unit::stSituacao, QStringLiteral("_02"));
        QVERIFY(d.rbtTSituacao->isChecked());
        confirm(d);
    });
    QVERIFY(unit::Filtro.Situacao.boTodos);
    QCOMPARE(unit::Filtro.Situacao.stLista, QStringLiteral("_02"));

    withDialog([](TfrmFiltroTeste& d) {
        // Leaves the opposite state behind, "Lista" with "_01", so the next opening really has to
        // switch the radio to "Todas" and run its handler.
        select(d.rbtSituacao);
        unit::stSituacao = QStringLiteral("_01");
        d.sbtFechar->click();
    });
    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.rbtTSituacao->isChecked());
        QVERIFY(!d.btnSituacao->isEnabled());
        // The list goes from "_01" to empty by the "Todas" handler, then to "_02" from Filtro.
        // Written in the other order, "_02" would be wiped by the handler and this would read
        // empty.
        QCOMPARE(unit::stSituacao, QStringLiteral("_02"));
    });
}

QTEST_MAIN(TestFilterDialog)
#include "test_filter_dialog.moc"
