// The evaluation page against a real server: typed dates, the duplicate-date check, the candidate
// list reload by its "Última Avaliação", the situation choice, deletes, the server's refusals and
// a server that stops while the screen is open.
#include "gui_test.h"
#include "locale_scope.h"
#include "test_evaluations_fixture.h"
#include "unsent_changes.h"

#include "core/dates.h"
#include "framework/connection/adoib_query.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/widgets/db_edit.h"

using namespace eval_test;
namespace ModalResult = qrv::fw::ModalResult;

namespace {

const QString kDtInv = QStringLiteral("Data inválida.");
const QString kDtAvalInf = QStringLiteral("A data da avaliação deve ser informada.");
const QString kDatAvalCad = QStringLiteral("Data de avaliação já cadastrada.");
const QString kRegFilho =
    QStringLiteral("Não é possível alterar a data de avaliação para este registro, pois "
                   "outras tabelas fazem referência a ele.");

} // namespace

class TestEvaluations : public PageTest {
    Q_OBJECT

    Field& date() const { return *screen->cdsAvaliacaoDTAVALCAND; }
    ClientDataSet& evaluations() const { return *screen->cdsAvaliacao; }

    // The candidate's evaluation page in view, with its details loaded.
    void openEvaluations(const QString& candidate)
    {
        QVERIFY(goToCandidate(*screen, candidate));
        screen->mnuAvaliacaoClick(nullptr);
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshAvaliacao);
        env->server.clearRecordedCalls();
        messages->clear();
    }

    // A test result for a candidate that has none, so its evaluation page can be opened.
    void giveTestResult(const QString& candidate)
    {
        QVERIFY2(
            env->server.exec(
                QStringLiteral(
                    "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, CDOPERADOR) "
                    "VALUES ('01', '%1', '001', '2025-06-02', '7', 'TESTE')")
                    .arg(candidate)),
            qPrintable(env->server.errorString()));
    }

    int evaluationsInDb(const QString& candidate)
    {
        return env->rows(
            QStringLiteral("SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '%1'")
                .arg(candidate));
    }

private slots:
    void init() { openScreen(); }
    void cleanup() { closeScreen(); }

    // ---- typed dates (the same rule serves the evaluation and the test date) ----

    void typedDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected"); // invalid: refused with "Data inválida."

        const int y2 = qrv::core::dates::expandTwoDigitYear(25);
        const int y99 = qrv::core::dates::expandTwoDigitYear(99);
        const struct {
            const char* tag;
            const char* text;
            QDate expected;
        } rows[] = {
            {"31 April", "31/04/2025", {}},
            {"29 Feb, not a leap year", "29/02/2025", {}},
            {"29 Feb, leap year", "29/02/2024", QDate(2024, 2, 29)},
            {"day 00", "00/05/2025", {}},
            {"day 32", "32/05/2025", {}},
            {"month 13", "15/13/2025", {}},
            {"month 00", "15/00/2025", {}},
            {"year 0000", "15/05/0000", {}},
            {"day typed as one digit", " 5/05/2025", {}},
            {"day's second digit blank", "5 /05/2025", {}},
            {"month typed as one digit", "15/ 5/2025", {}},
            {"first two year digits blank", "15/05/  25", {}},
            {"a year digit blank inside", "15/05/2 25", {}},
            {"two-digit year", "15/05/25  ", QDate(y2, 5, 15)},
            {"two-digit year 99", "31/12/99  ", QDate(y99, 12, 31)},
            {"last day of a month", "30/04/2025", QDate(2025, 4, 30)},
            {"31 December", "31/12/2025", QDate(2025, 12, 31)},
            {"letters", "ab/cd/efgh", {}},
        };
        // Both fields under "C"; the other default locales on one of them (the rule is the same).
        for (const QString& locale : qrv::test::defaultLocales())
            for (const char* field : {"DTAVALCAND", "DTTESTCAND"}) {
                if (locale != QLatin1String("C") && QLatin1String(field) == QLatin1String("DTTESTCAND"))
                    continue;
                for (const auto& r : rows)
                    QTest::addRow("%s, %s: %s", qPrintable(locale), field, r.tag)
                        << locale << QString::fromLatin1(field) << QString::fromUtf8(r.text) << r.expected;
            }
    }

    void typedDate()
    {
        QRV_IN_ROW_LOCALE();
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QDate, expected);

        openEvaluations(QStringLiteral("000001"));
        const bool onTests = field == QLatin1String("DTTESTCAND");
        ClientDataSet& ds = onTests ? *screen->cdsTeste : evaluations();
        Field& f = ds.fieldByName(field);
        const QDateTime before = f.asDateTime();
        QVERIFY(before.isValid());
        ds.edit();

        act([&] { f.setText(text); });

        if (expected.isValid()) {
            QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
            QCOMPARE(f.asDateTime().date(), expected);
        } else {
            QCOMPARE(messages->texts(), QStringList{kDtInv});
            QCOMPARE(f.asDateTime(), before); // the earlier value stays
        }
        QCOMPARE(ds.state(), DataSetState::Edit);
        QCOMPARE(screen->Vd_Data(text), !expected.isValid());
    }

    // The check never fails, whatever the text: what it cannot read is an invalid date.
    // The check never fails, whatever the text: what it cannot read is an invalid date; it reads
    // only the positions of day, month and year.
    void vdDataNeverFails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("short") << QStringLiteral("1/1") << true;
        QTest::newRow("signs") << QStringLiteral("-1/+2/2025") << true;
        QTest::newRow("blanks only") << QStringLiteral("          ") << true;
        QTest::newRow("text after the year") << QStringLiteral("01/02/2025xyz") << false;
    }

    void vdDataNeverFails()
    {
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        try {
            QCOMPARE(screen->Vd_Data(text), invalid);
        } catch (...) {
            QFAIL("Vd_Data threw");
        }
    }

    // Clearing the date text, or leaving the mask unfilled, keeps the stored date.
    void blankEntryKeepsStoredDate_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        for (const char* field : {"DTAVALCAND", "DTTESTCAND"}) {
            QTest::addRow("%s: empty", field) << QString::fromLatin1(field) << QString();
            QTest::addRow("%s: mask only", field)
                << QString::fromLatin1(field) << QStringLiteral("  /  /    ");
        }
    }

    void blankEntryKeepsStoredDate()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        openEvaluations(QStringLiteral("000001"));
        ClientDataSet& ds = field == QLatin1String("DTTESTCAND") ? *screen->cdsTeste : evaluations();
        Field& f = ds.fieldByName(field);
        const QDateTime before = f.asDateTime();
        ds.edit();
        act([&] { f.setText(text); });
        QVERIFY(messages->all().isEmpty());
        QCOMPARE(f.asDateTime(), before);
        QVERIFY(!f.isNull());
    }

    // Typed into the grid's cell editor: refused, the typed text stays in the editor for correction.
    void dateTypedInGrid()
    {
        openEvaluations(QStringLiteral("000001"));
        qrv::fw::DBGrid& grid = *screen->dbgAvaliacao;
        grid.setSelectedField(QStringLiteral("DTAVALCAND"));
        const QDateTime before = date().asDateTime();
        QTest::keyClicks(&grid, QStringLiteral("31042025"));
        QVERIFY(grid.editorMode());
        QTest::keyClick(grid.cellEditor(), Qt::Key_Tab);
        QCOMPARE(messages->texts(), QStringList{kDtInv});
        QCOMPARE(date().asDateTime(), before);
        QCOMPARE(grid.selectedField()->fieldName(), QStringLiteral("DTAVALCAND"));
        QVERIFY(grid.editorMode());
        QCOMPARE(grid.cellEditor()->displayText(), QStringLiteral("31/04/2025"));
    }

    // ---- the date check ----

    void storeWithoutDate()
    {
        openEvaluations(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        QCOMPARE(evaluations().state(), DataSetState::Insert);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Sem data"));

        // Leaving the empty date column says nothing and asks nothing of the server.
        leaveColumn(*screen->dbgAvaliacao, QStringLiteral("DTAVALCAND"));
        QVERIFY(messages->all().isEmpty());
        QCOMPARE(screen->dbgAvaliacao->selectedField()->fieldName(), QStringLiteral("DSGRAUQUACAN"));
        QCOMPARE(env->count(QStringLiteral("GetVdDtAval")), 0);

        click(screen->sbtConfirmar);
        QCOMPARE(messages->texts(), QStringList{kDtAvalInf});
        QCOMPARE(evaluations().state(), DataSetState::Insert);
        QCOMPARE(screen->cdsAvaliacaoDSGRAUQUACAN->asString(), QStringLiteral("Sem data"));
        QCOMPARE(screen->dbgAvaliacao->selectedField()->fieldName(), QStringLiteral("DTAVALCAND"));
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 0);
    }

    void duplicateDate_data()
    {
        QTest::addColumn<bool>("insert");   // a new evaluation, or an edit of the first one
        QTest::addColumn<QString>("typed"); // the date entered; empty keeps the stored one
        QTest::addColumn<bool>("byLeaving");
        QTest::addColumn<bool>("refused");

        // 000001 has evaluations on 15/03/2025 (row 1) and 05/04/2025 (row 2).
        QTest::newRow("new, taken date, leaving the column") << true << "05/04/2025" << true << true;
        QTest::newRow("new, taken date, storing") << true << "05/04/2025" << false << true;
        QTest::newRow("new, free date, storing") << true << "20/03/2025" << false << false;
        QTest::newRow("edit keeping the date, leaving the column") << false << "" << true << false;
        QTest::newRow("edit keeping the date, storing") << false << "" << false << false;
        QTest::newRow("edit to retype the same date") << false << "15/03/2025" << false << false;
        QTest::newRow("edit to another evaluation's date, leaving") << false << "05/04/2025" << true << true;
        QTest::newRow("edit to another evaluation's date, storing") << false << "05/04/2025" << false << true;
    }

    void duplicateDate()
    {
        QFETCH(bool, insert);
        QFETCH(QString, typed);
        QFETCH(bool, byLeaving);
        QFETCH(bool, refused);

        openEvaluations(QStringLiteral("000001"));
        evaluations().first();
        click(insert ? screen->sbtIncluir : screen->sbtAlterar);
        if (!typed.isEmpty())
            act([&] { date().setText(typed); });
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Revisada"));
        QVERIFY(messages->all().isEmpty());

        if (byLeaving) {
            leaveColumn(*screen->dbgAvaliacao, QStringLiteral("DTAVALCAND"));
        } else {
            click(screen->sbtConfirmar);
        }

        // The server is asked whenever the date is filled; its answer counts only for a new date.
        QCOMPARE(env->count(QStringLiteral("GetVdDtAval")), 1);
        if (refused) {
            QCOMPARE(messages->texts(), QStringList{kDatAvalCad});
            QVERIFY(evaluations().isEditing());
            QCOMPARE(screen->dbgAvaliacao->selectedField()->fieldName(), QStringLiteral("DTAVALCAND"));
            QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 0);
        } else {
            QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
            if (byLeaving) {
                QVERIFY(evaluations().isEditing());
                QCOMPARE(screen->dbgAvaliacao->selectedField()->fieldName(), QStringLiteral("DSGRAUQUACAN"));
            } else {
                QCOMPARE(evaluations().state(), DataSetState::Browse);
                QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 1);
                QCOMPARE(evaluationsInDb(QStringLiteral("000001")), insert ? 3 : 2);
            }
        }
    }

    // Only a new date later than "Última Avaliação" (or the candidate's first) reloads the list.
    void reloadByLastEvaluation_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reload");
        QTest::newRow("after the last evaluation") << "000001"
                                                   << "10/06/2025" << true;
        QTest::newRow("before the last evaluation") << "000001"
                                                    << "01/01/2025" << false;
        QTest::newRow("on a day between") << "000001"
                                          << "20/03/2025" << false;
        QTest::newRow("candidate without evaluations") << "000003"
                                                       << "01/07/2025" << true;
    }

    void reloadByLastEvaluation()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, typed);
        QFETCH(bool, reload);

        if (candidate == QLatin1String("000003")) {
            giveTestResult(candidate);
            loadCandidates(*screen);
        }
        openEvaluations(candidate);
        const int candidateRow = screen->cdsCandidato->recNo();
        click(screen->sbtIncluir);
        act([&] { date().setText(typed); });
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Nova"));
        const int evaluationRow = evaluations().recNo();
        click(screen->sbtConfirmar);

        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(evaluations().state(), DataSetState::Browse);
        QCOMPARE(env->count(QStringLiteral("GetCandidato")), reload ? 1 : 0);
        QVERIFY(!Cli_QRV00300::boAtual);
        QCOMPARE(screen->cdsCandidato->recNo(), candidateRow);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), candidate);
        QCOMPARE(evaluations().recNo(), evaluationRow);
        if (reload) {
            QCOMPARE(screen->cdsCandidatoDTAVALCAND->asDateTime().date(),
                     qrv::core::dates::parseShortDate(typed));
            QCOMPARE(screen->cdsCandidatoDSGRAUQUACAN->asString(), QStringLiteral("Nova"));
        }
    }

    // The reload after a store returns to the candidate being worked on and stays on its evaluation
    // page, also when the list's first candidate has no test results (whose details, loaded on the
    // way, would have closed the evaluation page); only that candidate's details are fetched.
    void reloadKeepsTheEvaluationPage()
    {
        QVERIFY(env->server.exec(
            QStringLiteral("DELETE FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'")));
        loadCandidates(*screen);
        openEvaluations(QStringLiteral("000004"));
        click(screen->sbtIncluir);
        act([&] { date().setText(QStringLiteral("01/12/2026")); });
        click(screen->sbtConfirmar);

        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(env->count(QStringLiteral("GetCandidato")), 1);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000004"));
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshAvaliacao);
        QVERIFY(screen->mnuAvaliacao->isChecked());
        const auto details = env->server.recordedCalls(QStringLiteral("GetTeste"));
        QCOMPARE(details.size(), 1);
        QCOMPARE(details[0].text(1), QStringLiteral("000004"));
    }

    // ---- the situation ----

    void situationStoredOnce()
    {
        openEvaluations(QStringLiteral("000001"));
        lookups->pick(QStringLiteral("CDSITUCAND"), QStringLiteral("03"));
        click(screen->btnSituacao);
        QCOMPARE(lookups->requests.size(), 1);
        QCOMPARE(evaluations().state(), DataSetState::Edit);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Reprovado"));
        QCOMPARE(screen->cdsSituCandNMSITUCAND->asString(), QStringLiteral("Aprovado")); // display only
        QVERIFY(Cli_QRV00300::boTestMod);
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), 0);

        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        const auto sent = env->server.recordedCalls(QStringLiteral("SetSituCand"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].text(0), QStringLiteral("000001"));
        QCOMPARE(sent[0].text(1), QStringLiteral("01"));
        QCOMPARE(sent[0].text(2), QStringLiteral("03"));
        QVERIFY(!Cli_QRV00300::boTestMod);
        QCOMPARE(env->count(QStringLiteral("GetCandidato")), 1);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000001"));
        QCOMPARE(screen->cdsCandidatoNMSITUCAND->asString(), QStringLiteral("Reprovado"));
        QCOMPARE(env->server.scalar(QStringLiteral(
                     "SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'")),
                 QVariant(QStringLiteral("03")));

        // The next store, without a new choice, sends no situation.
        env->server.clearRecordedCalls();
        click(screen->sbtAlterar);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Outra"));
        click(screen->sbtConfirmar);
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 1);
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), 0);
    }

    void situationCancelled()
    {
        openEvaluations(QStringLiteral("000001"));
        lookups->pick(QStringLiteral("CDSITUCAND"), QStringLiteral("04"));
        click(screen->btnSituacao);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Contratado"));
        messages->answers = {ModalResult::Yes};
        click(screen->sbtCancelar);
        QVERIFY(!Cli_QRV00300::boTestMod);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Aprovado"));

        click(screen->sbtAlterar);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Depois do cancelamento"));
        click(screen->sbtConfirmar);
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 1);
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), 0);
        QCOMPARE(env->server.scalar(QStringLiteral(
                     "SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'")),
                 QVariant(QStringLiteral("02")));
    }

    // For a candidate without evaluations the choice begins a new one, which needs a date.
    void situationWithoutEvaluations()
    {
        giveTestResult(QStringLiteral("000003"));
        loadCandidates(*screen);
        openEvaluations(QStringLiteral("000003"));
        QVERIFY(evaluations().isEmpty());
        lookups->pick(QStringLiteral("CDSITUCAND"), QStringLiteral("01"));
        click(screen->btnSituacao);
        QCOMPARE(evaluations().state(), DataSetState::Insert);

        click(screen->sbtConfirmar);
        QCOMPARE(messages->texts(), QStringList{kDtAvalInf});
        QCOMPARE(evaluations().state(), DataSetState::Insert);
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), 0);

        messages->clear();
        act([&] { date().setText(QStringLiteral("01/07/2025")); });
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), 1);
        QCOMPARE(evaluationsInDb(QStringLiteral("000003")), 1);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000003"));
        QCOMPARE(screen->cdsCandidatoNMSITUCAND->asString(), QStringLiteral("Em Análise"));
    }

    // The lookup's preparation: the database-wait cursor and the animation while the list is read,
    // both off before the dialog opens and when reading fails (the dialog then does not open).
    void situationLookupPreparation()
    {
        openEvaluations(QStringLiteral("000001"));
        std::optional<bool> onWhileReading;
        screen->qrySituacao->Query().AfterOpen = [&](ClientDataSet&) {
            onWhileReading = qrv::fw::BusyIndicator::instance().depth() == 1 &&
                             qrv::fw::Application::instance().cursor() == qrv::fw::CursorKind::DbWait;
        };
        lookups->onRequest = [&](const qrv::fw::LookupRequest& r) {
            QVERIFY(indicatorsOff());
            QCOMPARE(r.dataSet->recordCount(), 4);
        };
        lookups->cancel();
        click(screen->btnSituacao);
        QCOMPARE(onWhileReading, std::optional<bool>(true));
        QCOMPARE(lookups->requests.size(), 1);
        QVERIFY(!Cli_QRV00300::boTestMod);
        QCOMPARE(evaluations().state(), DataSetState::Browse);

        screen->qrySituacao->SQL = screen->qrySituacao->SQL_IB = QStringLiteral("SELECT nada FROM SITUCAND");
        click(screen->btnSituacao);
        QVERIFY(indicatorsOff());
        QCOMPARE(messages->errors.size(), 1);
        QCOMPARE(lookups->requests.size(), 1); // the dialog did not open
    }

    // ---- deletes ----

    void deleteEvaluation_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("situation"); // in the reloaded candidate list
        QTest::newRow("the only one clears the situation") << "000002" << 0 << "";
        QTest::newRow("one of several keeps it") << "000001" << 1 << "Aprovado";
    }

    void deleteEvaluation()
    {
        QFETCH(QString, candidate);
        QFETCH(int, left);
        QFETCH(QString, situation);

        openEvaluations(candidate);
        const int candidateRow = screen->cdsCandidato->recNo();
        messages->answers = {ModalResult::Yes};
        click(screen->sbtExcluir);
        QCOMPARE(messages->errors, QStringList());
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")), 1);
        QCOMPARE(env->count(QStringLiteral("SetSituCand")), left == 0 ? 1 : 0);
        if (left == 0)
            QCOMPARE(env->server.recordedCalls(QStringLiteral("SetSituCand"))[0].text(2), QString());
        QCOMPARE(env->count(QStringLiteral("GetCandidato")), 1);
        QCOMPARE(screen->cdsCandidato->recNo(), candidateRow);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), candidate);
        QCOMPARE(screen->cdsCandidatoNMSITUCAND->asString(), situation);
        QCOMPARE(evaluationsInDb(candidate), left);
        QCOMPARE(evaluations().recordCount(), left);
        QCOMPARE(evaluations().changeCount(), 0);
        QCOMPARE(env->rows(QStringLiteral(
                               "SELECT COUNT(*) FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '%1'")
                               .arg(candidate)),
                 left == 0 ? 0 : 1);
    }

    // ---- the server's refusals ----

    void refusedStore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("replaced"); // shown as the "Reg_Filho" text
        QTest::newRow("date of an evaluation ADMISSAO refers to") << "admissao" << true;
        QTest::newRow("dependent-rows code in lower case") << "lowercase" << true;
        QTest::newRow("changed by another user") << "conflict" << false;
    }

    // After a refused store the refresh reloads the evaluations and the error goes on, the
    // dependent-rows refusal in the screen's words.
    void refusedStore()
    {
        QFETCH(QString, kind);
        QFETCH(bool, replaced);

        QString candidate = QStringLiteral("000004");
        if (kind == QLatin1String("lowercase")) {
            // A candidate whose code carries the code in lower case, removed after the list was
            // loaded: the server's refusal quotes the code.
            candidate = QStringLiteral("ora-02292:x");
            QVERIFY(env->server.exec(
                QStringLiteral("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ('%1', 'Teste')")
                    .arg(candidate)));
            giveTestResult(candidate);
            loadCandidates(*screen);
        }
        openEvaluations(candidate);
        QString storedQualification;
        if (kind == QLatin1String("admissao")) {
            evaluations().setRecNo(
                rowOf(evaluations(), QStringLiteral("DTAVALCAND"), QStringLiteral("10/02/2025")));
            click(screen->sbtAlterar);
            act([&] { date().setText(QStringLiteral("11/02/2025")); });
        } else if (kind == QLatin1String("lowercase")) {
            QVERIFY(env->server.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
            QVERIFY2(
                env->server.exec(QStringLiteral("DELETE FROM CANDIDATO WHERE CDCAND = '%1'").arg(candidate)),
                qPrintable(env->server.errorString()));
            click(screen->sbtIncluir);
            act([&] { date().setText(QStringLiteral("01/07/2025")); });
        } else {
            evaluations().first();
            storedQualification = QStringLiteral("Alterada por outro");
            QVERIFY(env->server.exec(
                QStringLiteral("UPDATE AVALCAND SET DSGRAUQUACAN = '%1' WHERE CDEMPRESA = '01' "
                               "AND CDCAND = '000004' AND DTAVALCAND LIKE '2025-02-03%'")
                    .arg(storedQualification)));
            click(screen->sbtAlterar);
        }
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Recusada"));
        const int before = evaluations().recordCount();
        click(screen->sbtConfirmar);

        QCOMPARE(messages->errors.size(), 1);
        const QString shown = messages->errors.first();
        if (replaced)
            QCOMPARE(shown, kRegFilho);
        else
            QCOMPARE(shown, QStringLiteral("Registro alterado por outro usuário."));
        // The refresh ran after the refusal and replaced the refused change by the server's rows.
        const QStringList calls = env->methods();
        QVERIFY2(calls.indexOf(QStringLiteral("GetAvaliacao")) >
                     calls.indexOf(QStringLiteral("SetAvaliacao")),
                 qPrintable(calls.join(u' ')));
        QCOMPARE(evaluations().changeCount(), 0);
        QCOMPARE(evaluations().state(), DataSetState::Browse);
        if (kind == QLatin1String("admissao")) {
            QVERIFY(rowOf(evaluations(), QStringLiteral("DTAVALCAND"), QStringLiteral("10/02/2025")) > 0);
            QCOMPARE(rowOf(evaluations(), QStringLiteral("DTAVALCAND"), QStringLiteral("11/02/2025")), 0);
        } else if (kind == QLatin1String("lowercase")) {
            QCOMPARE(evaluations().recordCount(), before - 1);
        } else {
            QVERIFY(rowOf(evaluations(), QStringLiteral("DSGRAUQUACAN"), storedQualification) > 0);
        }
    }

    // A refused delete shows the server's own text, reloads nothing and stays pending, to go out
    // with the next change set.
    void refusedDelete()
    {
        openEvaluations(QStringLiteral("000004"));
        evaluations().setRecNo(
            rowOf(evaluations(), QStringLiteral("DTAVALCAND"), QStringLiteral("10/02/2025")));
        messages->answers = {ModalResult::Yes};
        click(screen->sbtExcluir);
        QCOMPARE(messages->errors.size(), 1);
        QVERIFY2(messages->errors.first().startsWith(QStringLiteral("ORA-02292:")),
                 qPrintable(messages->errors.first()));
        QCOMPARE(env->methods(), QStringList{QStringLiteral("SetAvaliacao")});
        QCOMPARE(evaluations().recordCount(), 1);
        QVERIFY(evaluations().hasPendingDeletes());
        QCOMPARE(evaluationsInDb(QStringLiteral("000004")), 2);

        // The next store carries the removal again (and is refused again, now as a store).
        env->server.clearRecordedCalls();
        messages->clear();
        click(screen->sbtAlterar);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Junto"));
        click(screen->sbtConfirmar);
        const auto sent = env->server.recordedCalls(QStringLiteral("SetAvaliacao"));
        QCOMPARE(sent.size(), 1);
        const QJsonArray changes =
            sent[0].params[0].toObject()[QStringLiteral("v")].toObject()[QStringLiteral("changes")].toArray();
        QStringList ops;
        for (const auto& c : changes)
            ops << c.toObject()[QStringLiteral("op")].toString();
        QCOMPARE(ops, (QStringList{QStringLiteral("delete"), QStringLiteral("modify")}));
        QCOMPARE(messages->errors, QStringList{kRegFilho});
        QCOMPARE(evaluations().recordCount(), 2);
        QCOMPARE(evaluations().changeCount(), 0);
    }

    // ---- the server stops while the screen is open ----

    // The check asks the server first: the store is refused with a clear error, the typed values
    // stay; once the server is back the same store goes through.
    void serverStoppedBeforeStore()
    {
        openEvaluations(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        act([&] { date().setText(QStringLiteral("01/08/2025")); });
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Digitada"));

        QVERIFY(failsWithServerStopped(*env, *messages, [&] { click(screen->sbtConfirmar); }));
        QCOMPARE(evaluations().state(), DataSetState::Insert);
        QCOMPARE(date().asDateTime(), day(2025, 8, 1));
        QCOMPARE(screen->cdsAvaliacaoDSGRAUQUACAN->asString(), QStringLiteral("Digitada"));

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(evaluationsInDb(QStringLiteral("000001")), 3);
    }

    // The server goes away between the check and the sending: the refresh cannot run either, so the
    // change stays in the set, drawn as unsent, and the next store sends it.
    void serverStoppedWhileSending()
    {
        openEvaluations(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        act([&] { date().setText(QStringLiteral("01/08/2025")); });
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Pendente"));
        stopServerWhileSending(*env, evaluations(), [&] { click(screen->sbtConfirmar); });

        QCOMPARE(messages->errors.size(), 1);
        QCOMPARE(evaluations().state(), DataSetState::Browse);
        QCOMPARE(evaluations().changeCount(), 1);
        const int row = rowOf(evaluations(), QStringLiteral("DSGRAUQUACAN"), QStringLiteral("Pendente"));
        QVERIFY(row > 0);
        QVERIFY(qrv::module::unsent::isUnsentRow(evaluations(), row));
        const int stored = rowOf(evaluations(), QStringLiteral("DTAVALCAND"), QStringLiteral("15/03/2025"));
        QVERIFY(!qrv::module::unsent::isUnsentRow(evaluations(), stored));

        // Drawn apart from the stored rows.
        const auto unsentCell = drawEvaluationCell(row);
        QVERIFY(unsentCell.italic());
        QCOMPARE(unsentCell.color(), qrv::module::unsent::textColor());
        QCOMPARE(unsentCell.text(), QStringLiteral("Pendente"));
        QVERIFY(drawEvaluationCell(stored).texts.empty()); // the grid's own drawing stays

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        evaluations().setRecNo(stored);
        click(screen->sbtAlterar);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Depois"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(evaluations().changeCount(), 0);
        QCOMPARE(evaluationsInDb(QStringLiteral("000001")), 3);
        QCOMPARE(env->rows(QStringLiteral("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000001' AND "
                                          "DSGRAUQUACAN IN ('Pendente', 'Depois')")),
                 2);
    }

    void serverStoppedDuringDelete()
    {
        openEvaluations(QStringLiteral("000001"));
        messages->answers = {ModalResult::Yes};
        QVERIFY(failsWithServerStopped(*env, *messages, [&] { click(screen->sbtExcluir); }));
        QCOMPARE(evaluations().recordCount(), 1);
        QVERIFY(evaluations().hasPendingDeletes());

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        click(screen->sbtAlterar);
        screen->cdsAvaliacaoDSGRAUQUACAN->setAsString(QStringLiteral("Restante"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(evaluationsInDb(QStringLiteral("000001")), 1);
        QCOMPARE(evaluations().changeCount(), 0);
        QVERIFY(!evaluations().hasPendingDeletes());
    }

private:
    // The evaluation grid's handler for unsent rows, as the grid runs it for each cell.
    CellDrawing drawEvaluationCell(int row)
    {
        return drawCell(
            *screen->dbgAvaliacao, row, QStringLiteral("DSGRAUQUACAN"), {},
            [this](qrv::fw::DBGrid& g, QPainter& p, const QRect& r, int c, qrv::fw::GridColumn& col,
                   qrv::fw::GridDrawState st) { screen->dbgAvaliacaoDrawColumnCell(g, p, r, c, col, st); });
    }
};

QTEST_MAIN(TestEvaluations)
#include "test_evaluations.moc"
