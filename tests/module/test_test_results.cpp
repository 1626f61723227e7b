// The test page against a real server: the key filter, the checks on leaving a column and on
// storing, the lookups, the operator column, the cell drawing, sending stores and deletes, the
// clean-up after a candidate's last test result, refusals and a server that stops. Slightly over
// ~800 lines: one server and one screen serve every case of the page.
#include "gui_test.h"
#include "test_evaluations_fixture.h"
#include "unsent_changes.h"

#include "framework/connection/adoib_query.h"

#include <QLineEdit>

using namespace eval_test;
namespace ModalResult = qrv::fw::ModalResult;
namespace unsent = qrv::module::unsent;

namespace {

// The expected texts, compared whole with what the page shows, so a changed accent or full stop
// fails a case. The first and the third to be "informado" or "informada" belong to storing:
// leaving an empty column is accepted without a message.
const QString kCodInf = QStringLiteral("Código deve ser informado.");
const QString kCodInx = QStringLiteral("Código não cadastrado.");
const QString kDtTesteInf = QStringLiteral("A data do teste deve ser informada.");
const QString kDatTestCad = QStringLiteral("Teste já cadastrado para esta data.");
const QString kNtTesteInf = QStringLiteral("A nota do teste deve ser informada.");
const QString kSituInx = QStringLiteral("Situação não cadastrada.");

} // namespace

// Each case follows one path: openTests brings a candidate's list into view with the records
// cleared, the case drives the screen's own buttons and columns, then it compares messages,
// dataset state, calls received by the server and rows in the database. Checking several of these
// matters, since a row can look stored in the grid while its change is still waiting to be sent.
// The counts expected, such as 3 results for 000001, rely on each case starting from the same
// data.
class TestTestResults : public PageTest {
    Q_OBJECT

    ClientDataSet& tests() const { return *screen->cdsTeste; }
    qrv::fw::DBGrid& grid() const { return *screen->dbgTeste; }
    Field& field(const QString& name) const { return tests().fieldByName(name); }
    // Empty when no column is current, so a comparison with a column name fails with a readable
    // value instead of following a null pointer.
    QString selected() const
    {
        return grid().selectedField() ? grid().selectedField()->fieldName() : QString();
    }

    // The candidate's test page in view. 000001 has, in this order: 001 and 002 on 10/03/2025
    // (no situation, and 01) and 003 on 02/04/2025 (situation 02).
    void openTests(const QString& candidate)
    {
        // A failed check in this helper returns from the helper alone; the failure is recorded,
        // but the calling case goes on with its next line.
        QVERIFY(goToCandidate(*screen, candidate));
        screen->mnuTesteClick(nullptr);
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshTeste);
        // Moving to the candidate and opening the page may call the server and show messages.
        // Clearing both here lets a case compare whole lists: a delete, for example, must show
        // exactly one SetTestCand.
        env->server.clearRecordedCalls();
        messages->clear();
    }

    // A new row holding the values given (empty texts are left empty).
    void newRow(const QString& code, const QString& date, const QString& score, const QString& situation)
    {
        // The row comes from the page's own button, so it carries the page's defaults, such as the
        // operator. The values are then set straight on the fields, which leaves it in Insert for
        // the case to leave a column or to confirm.
        click(screen->sbtIncluir);
        QCOMPARE(tests().state(), DataSetState::Insert);
        if (!code.isEmpty())
            field(QStringLiteral("CDTESTE")).setAsString(code);
        // The date goes in as text, day first, as the user would type it: 01/06/2025 is the first
        // of June.
        if (!date.isEmpty())
            act([&] { field(QStringLiteral("DTTESTCAND")).setText(date); });
        if (!score.isEmpty())
            field(QStringLiteral("NRNTTESTCAND")).setAsString(score);
        if (!situation.isEmpty())
            field(QStringLiteral("CDSITUCAND")).setAsString(situation);
    }

    // Counts in the server's database, not in the dataset, so a row still waiting to be sent is
    // not included. For 000001 the starting count is 3.
    int resultsInDb(const QString& candidate)
    {
        return env->rows(
            QStringLiteral("SELECT COUNT(*) FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '%1'")
                .arg(candidate));
    }

    // The Ctrl+Enter of the grid: the ellipsis button of the current cell.
    void pressEllipsis(const QString& fieldName)
    {
        // The current column decides which lookup opens, so it is selected before the key is sent.
        grid().setSelectedField(fieldName);
        // Qt gives keyboard focus to a widget of the active window, so the window is activated
        // first; otherwise focusWidget() below might not be the one meant.
        QApplication::setActiveWindow(grid().window());
        grid().setFocus(Qt::OtherFocusReason);
        // The key goes to the child of the grid that holds the focus, such as an open editor, or
        // to the grid itself when there is none.
        QTest::keyClick(grid().focusWidget() ? grid().focusWidget() : &grid(), Qt::Key_Return,
                        Qt::ControlModifier);
    }

private slots:
    // Qt Test runs this before every case and before every data row, and the matching cleanup
    // after it, so a row left in editing by one case does not reach the next.
    void init() { openScreen(); }
    void cleanup() { closeScreen(); }

    // ---- a new row and the keys ----

    void newRowDefaults()
    {
        openTests(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        // The operator is the one field filled in by the page itself; the loop below expects the
        // others to be null, not merely empty.
        QCOMPARE(field(QStringLiteral("CDOPERADOR")).asString(), QStringLiteral("TESTE"));
        // The code has to be typed in a new row, so its column must not be locked.
        QVERIFY(!screen->cdsTesteCDTESTE->readOnly);
        for (const char* name : {"CDTESTE", "NMTESTE", "DTTESTCAND", "NRNTTESTCAND", "CDSITUCAND",
                                 "NMSITUCAND", "DSOBTESTCAND", "DSGRAUQUALIFIC", "NMOPERADOR"})
            QVERIFY2(field(QString::fromLatin1(name)).isNull(), name);
        // The operator column shows the name, which a row never stored does not have yet.
        QCOMPARE(field(QStringLiteral("CDOPERADOR")).displayText(), QString());
        QCOMPARE(field(QStringLiteral("CDOPERADOR")).text(), QString());
    }

    // Crosses 5 columns with 9 keys, 45 rows in all. The two code columns let 4 of the keys
    // through; the other three columns let all 9 through.
    void keyFilter_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("passes");
        const struct {
            const char* name;
            QChar key;
        } keys[] = {
            {"digit 0", QLatin1Char('0')}, {"digit 9", QLatin1Char('9')}, {"Backspace", QChar(8)},
            {"Enter", QChar(13)},          {"letter", QLatin1Char('a')},  {"capital", QLatin1Char('Z')},
            {"comma", QLatin1Char(',')},   {"space", QLatin1Char(' ')},   {"minus", QLatin1Char('-')}};
        // The expected result is worked out from the key: digits, Backspace (8) and Enter (13)
        // pass. Refusing the last two would leave the user unable to correct or finish a code.
        for (const char* column : {"CDTESTE", "CDSITUCAND"})
            for (const auto& k : keys)
                QTest::addRow("%s, %s", column, k.name)
                    << QString::fromLatin1(column) << k.key
                    << (k.key.isDigit() || k.key == QChar(8) || k.key == QChar(13));
        // These columns are not filtered: the score is free text, and the date has checks of its
        // own when its column is left.
        for (const char* column : {"NRNTTESTCAND", "DSGRAUQUALIFIC", "DTTESTCAND"})
            for (const auto& k : keys)
                QTest::newRow(QByteArray(column) + ", " + k.name)
                    << QString::fromLatin1(column) << k.key << true;
    }

    void keyFilter()
    {
        QFETCH(QString, column);
        QFETCH(QChar, key);
        QFETCH(bool, passes);
        openTests(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        grid().setSelectedField(column);
        // The handler is called directly below, so it must have been assigned.
        QVERIFY(grid().OnKeyPress);
        QChar typed = key;
        // The handler takes the key by reference and refuses it by changing it to the null
        // character: 'a' in CDTESTE comes back as QChar(), while '9' comes back as it was.
        grid().OnKeyPress(grid(), typed);
        QCOMPARE(typed, passes ? key : QChar());
    }

    // Typed into the cell editors: letters vanish from the code, the score takes any text.
    void keysTypedInGrid()
    {
        openTests(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        grid().setSelectedField(QStringLiteral("CDTESTE"));
        QApplication::setActiveWindow(grid().window());
        grid().setFocus(Qt::OtherFocusReason);
        // The keys are sent to the grid with no editor open yet; typing opens it. Of a, 1, b and 2
        // just the digits arrive, so the editor holds 12.
        QTest::keyClicks(&grid(), QStringLiteral("a1b2"));
        QVERIFY(grid().editorMode());
        QCOMPARE(grid().cellEditor()->text(), QStringLiteral("12"));

        // Moving to the score takes a new editor, in which comma, space and letter are all kept.
        grid().setSelectedField(QStringLiteral("NRNTTESTCAND"));
        QTest::keyClicks(&grid(), QStringLiteral("8,5 a"));
        QCOMPARE(grid().cellEditor()->text(), QStringLiteral("8,5 a"));
    }

    // ---- the checks ----

    void leavingColumn_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("code");  // CDTESTE of the new row
        QTest::addColumn<QString>("typed"); // the value of the column left
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("value");     // the column's value afterwards
        QTest::addColumn<QString>("nameField"); // a name filled in by the check
        QTest::addColumn<QString>("name");

        // An empty column passes here; asking for a value is left to the store. A short code is
        // brought to the width of its column even when it turns out to be unknown: 9 becomes 009
        // as a test and 09 as a situation. A repeated date is refused for the same test alone, so
        // 003 may take 10/03/2025 although 001 already has it.
        const struct {
            const char* row;
            const char* column;
            const char* code;
            const char* typed;
            QString message;
            const char* value;
            const char* nameField;
            const char* name;
        } rows[] = {
            {"code empty", "CDTESTE", "", "", {}, "", "NMTESTE", ""},
            {"code unknown", "CDTESTE", "", "9", kCodInx, "009", "NMTESTE", ""},
            {"code brought to width", "CDTESTE", "", "4", {}, "004", "NMTESTE", "Inglês"},
            {"date empty", "DTTESTCAND", "001", "", {}, "", "", ""},
            {"test taken on that date", "DTTESTCAND", "001", "10/03/2025", kDatTestCad, "10/03/2025", "", ""},
            {"same test, another date", "DTTESTCAND", "001", "11/03/2025", {}, "11/03/2025", "", ""},
            {"another test, that date", "DTTESTCAND", "003", "10/03/2025", {}, "10/03/2025", "", ""},
            {"situation empty", "CDSITUCAND", "001", "", {}, "", "NMSITUCAND", ""},
            {"situation unknown", "CDSITUCAND", "001", "9", kSituInx, "09", "NMSITUCAND", ""},
            {"situation brought to width", "CDSITUCAND", "001", "3", {}, "03", "NMSITUCAND", "Reprovado"},
            {"score empty", "NRNTTESTCAND", "001", "", {}, "", "", ""},
        };
        // The narrow literals hold accented names such as Inglês, so they are read as UTF-8.
        for (const auto& r : rows)
            QTest::newRow(r.row) << QString::fromUtf8(r.column) << QString::fromUtf8(r.code)
                                 << QString::fromUtf8(r.typed) << r.message << QString::fromUtf8(r.value)
                                 << QString::fromUtf8(r.nameField) << QString::fromUtf8(r.name);
    }

    void leavingColumn()
    {
        QFETCH(QString, column);
        QFETCH(QString, code);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, value);
        QFETCH(QString, nameField);
        QFETCH(QString, name);

        openTests(QStringLiteral("000001"));
        // The value under test goes in through the argument of its own column; the other one stays
        // empty, so no second value can cause a message.
        newRow(code, column == QLatin1String("DTTESTCAND") ? typed : QString(), QString(),
               column == QLatin1String("CDSITUCAND") ? typed : QString());
        // The rows for CDTESTE have an empty code, since the typed value is the code; it is set
        // here, after the new row exists.
        if (column == QLatin1String("CDTESTE") && !typed.isEmpty())
            field(column).setAsString(typed);
        messages->clear();

        leaveColumn(grid(), column);

        QCOMPARE(messages->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        // Where the cursor goes after an accepted value is not fixed by this case, just that it
        // has left the column.
        if (message.isEmpty())
            QVERIFY(selected() != column);
        else
            QCOMPARE(selected(), column); // the cursor stays in the column
        // Leaving a column checks the row without posting it, whether the value passes or not.
        QCOMPARE(tests().state(), DataSetState::Insert);
        QCOMPARE(field(column).asString(), value);
        if (!nameField.isEmpty())
            QCOMPARE(field(nameField).asString(), name);
        if (column == QLatin1String("DTTESTCAND")) {
            // The date check asks the server once for a typed date and not at all for an empty
            // one. The arguments are company, candidate, test and date, the date still in the form
            // typed: 01, 000001, 001, 10/03/2025.
            const auto calls = env->server.recordedCalls(QStringLiteral("GetVdDtTeste"));
            QCOMPARE(calls.size(), typed.isEmpty() ? 0 : 1);
            if (!typed.isEmpty()) {
                QCOMPARE(calls[0].text(0), QStringLiteral("01"));
                QCOMPARE(calls[0].text(1), QStringLiteral("000001"));
                QCOMPARE(calls[0].text(2), code);
                QCOMPARE(calls[0].text(3), typed);
            }
        }
    }

    // On a store the checks run in order; the first that fails stops it with the focus on its field.
    void storing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message"); // empty: stored
        QTest::addColumn<QString>("focus");

        // The order is code, date, score, situation. The row with no score and situation 9 proves
        // the last step: both are wrong, yet the score is the one reported. Three spaces count as
        // no score, while "nota livre" is stored, since a score need not be a number. Test 5 may
        // be stored on 10/03/2025 because the candidate has not taken that test on that date.
        const struct {
            const char* name;
            const char* code;
            const char* date;
            const char* score;
            const char* situation;
            QString message;
            const char* focus;
        } rows[] = {
            {"nothing typed", "", "", "", "", kCodInf, "CDTESTE"},
            {"no code, the rest typed", "", "01/06/2025", "7", "", kCodInf, "CDTESTE"},
            {"unknown code", "8", "01/06/2025", "7", "", kCodInx, "CDTESTE"},
            {"no date", "1", "", "7", "", kDtTesteInf, "DTTESTCAND"},
            {"test taken on that date", "1", "10/03/2025", "7", "", kDatTestCad, "DTTESTCAND"},
            {"no score", "1", "01/06/2025", "", "", kNtTesteInf, "NRNTTESTCAND"},
            {"blank score", "1", "01/06/2025", "   ", "", kNtTesteInf, "NRNTTESTCAND"},
            {"no score and unknown situation", "1", "01/06/2025", "", "9", kNtTesteInf, "NRNTTESTCAND"},
            {"unknown situation", "1", "01/06/2025", "7", "9", kSituInx, "CDSITUCAND"},
            {"stored without a situation", "1", "01/06/2025", "7", "", {}, ""},
            {"stored with a situation", "5", "10/03/2025", "nota livre", "2", {}, ""},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.code) << QString::fromUtf8(r.date)
                                  << QString::fromUtf8(r.score) << QString::fromUtf8(r.situation) << r.message
                                  << QString::fromUtf8(r.focus);
    }

    void storing()
    {
        QFETCH(QString, code);
        QFETCH(QString, date);
        QFETCH(QString, score);
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        openTests(QStringLiteral("000001"));
        newRow(code, date, score, situation);
        // Filling the fields reports nothing by itself, even for code 8; the message expected
        // below therefore comes from Confirmar.
        QVERIFY(messages->all().isEmpty());
        click(screen->sbtConfirmar);

        // A refusal must leave everything ready to be corrected: the row still in Insert, the
        // cursor on the field at fault, nothing sent and the 3 stored results untouched.
        if (!message.isEmpty()) {
            QCOMPARE(messages->texts(), QStringList{message});
            QCOMPARE(tests().state(), DataSetState::Insert);
            QCOMPARE(selected(), focus);
            QCOMPARE(env->count(QStringLiteral("SetTestCand")), 0);
            QCOMPARE(resultsInDb(QStringLiteral("000001")), 3);
            return;
        }
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(tests().state(), DataSetState::Browse);
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 4);
        // The code is stored at full width, so 1 is searched for as 001.
        const QString test = code.rightJustified(3, QLatin1Char('0'));
        // Turns the typed date into the database's order by position: 01/06/2025 gives 2025, 06
        // and 01, joined as 2025-06-01.
        const QString iso = date.mid(6, 4) + u'-' + date.mid(3, 2) + u'-' + date.mid(0, 2);
        // In '%2%' the first two characters are the placeholder and the last is the SQL wildcard,
        // so the query reads LIKE '2025-06-01%' and matches with or without a time after the date.
        const QString where =
            QStringLiteral(" FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001' AND "
                           "CDTESTE = '%1' AND DTTESTCAND LIKE '%2%'")
                .arg(test, iso);
        QCOMPARE(env->server.scalar(QStringLiteral("SELECT CDOPERADOR") + where).toString(),
                 QStringLiteral("TESTE"));
        QCOMPARE(env->server.scalar(QStringLiteral("SELECT NRNTTESTCAND") + where).toString(), score);
        // A row stored without a situation may hold null, which COALESCE turns into an empty text
        // for the comparison; a typed 2 is expected as 02.
        QCOMPARE(env->server.scalar(QStringLiteral("SELECT COALESCE(CDSITUCAND, '')") + where).toString(),
                 situation.isEmpty() ? QString() : situation.rightJustified(2, QLatin1Char('0')));
        // Sent once, then the list reloaded from the server.
        const QStringList calls = env->methods();
        QCOMPARE(calls.count(QStringLiteral("SetTestCand")), 1);
        // The last GetTeste is used so that a load before the sending cannot pass for the reload.
        // With no GetTeste at all the position is -1 and the check fails.
        QVERIFY(calls.lastIndexOf(QStringLiteral("GetTeste")) > calls.indexOf(QStringLiteral("SetTestCand")));
        QCOMPARE(tests().changeCount(), 0);
    }

    // The name after the reload; the code while the row has never been stored.
    void operatorColumn()
    {
        openTests(QStringLiteral("000001"));
        newRow(QStringLiteral("4"), QStringLiteral("01/06/2025"), QStringLiteral("9"), QString());
        // Kept because drawCell needs the row's number, and the new row need not be the last.
        const int newAt = tests().recNo();
        QCOMPARE(drawCell(grid(), newAt, QStringLiteral("CDOPERADOR")).text(), QStringLiteral("TESTE"));
        QCOMPARE(drawCell(grid(), 2, QStringLiteral("CDOPERADOR")).text(),
                 QStringLiteral("Operador de Teste"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        // The reload may place the new row elsewhere in the list, so it is looked up again by its
        // code.
        const int row = rowOf(tests(), QStringLiteral("CDTESTE"), QStringLiteral("004"));
        QVERIFY(row > 0);
        {
            // Makes the found row the one field() reads, until the block ends and before the cell
            // is drawn.
            ClientDataSet::ActiveRecordScope scope(tests(), row);
            QCOMPARE(field(QStringLiteral("CDOPERADOR")).displayText(), QStringLiteral("Operador de Teste"));
            QCOMPARE(field(QStringLiteral("CDOPERADOR")).text(), QStringLiteral("Operador de Teste"));
            // The name is for display alone; the field's value stays the operator's code, which is
            // what the table stores.
            QCOMPARE(field(QStringLiteral("CDOPERADOR")).asString(), QStringLiteral("TESTE"));
        }
        QCOMPARE(drawCell(grid(), row, QStringLiteral("CDOPERADOR")).text(),
                 QStringLiteral("Operador de Teste"));
    }

    // ---- drawing ----

    void drawing_data()
    {
        // Rows count from 1 in the order given at openTests: 1 is test 001, 2 is 002 and 3 is 003.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("text");
        // Qt Test turns a narrow literal into a QString read as UTF-8 here, so the accents survive
        // without a conversion.
        QTest::newRow("situation: its name") << 2 << "CDSITUCAND" << false << "Em Análise";
        QTest::newRow("situation: none") << 1 << "CDSITUCAND" << false << "";
        QTest::newRow("situation: selected") << 3 << "CDSITUCAND" << true << "Aprovado";
        QTest::newRow("operator: the name") << 1 << "CDOPERADOR" << false << "Operador de Teste";
        QTest::newRow("score: its text") << 1 << "NRNTTESTCAND" << false << "8,5";
        QTest::newRow("date: dd/mm/yyyy") << 3 << "DTTESTCAND" << true << "02/04/2025";
    }

    void drawing()
    {
        QFETCH(int, row);
        QFETCH(QString, column);
        QFETCH(bool, selected);
        QFETCH(QString, text);
        openTests(QStringLiteral("000001"));
        qrv::fw::GridDrawState state;
        state.selected = selected;
        const CellDrawing cell = drawCell(grid(), row, column, state);

        QCOMPARE(cell.text(), text);
        // Italic is kept for rows with unsent changes, and these are all stored.
        QVERIFY(!cell.italic());
        QVERIFY(!cell.fills.empty());
        // The page fills the cell with the tooltip colour first. A selected cell gets the
        // highlight painted over it as the last fill, with white text; any other cell must have
        // that single fill.
        QCOMPARE(cell.fills.front().second, QApplication::palette().color(QPalette::ToolTipBase));
        if (selected) {
            QCOMPARE(cell.fills.back().second, grid().palette().color(QPalette::Highlight));
            QCOMPARE(cell.color(), QColor(Qt::white));
        } else {
            QCOMPARE(cell.fills.size(), size_t(1));
        }
        // Written 1 pixel right of the cell's left edge, inside it.
        const QRect r = grid().cellRect(row, grid().columnIndexOfField(column));
        // Leaves a band of 3 pixels: with the cell's edge at 100 the text may start at 101, 102 or
        // 103. An empty cell has no text to measure.
        if (!text.isEmpty())
            QVERIFY(cell.texts.back().at.x() >= r.left() + 1 && cell.texts.back().at.x() < r.left() + 4);
    }

    // While the code's cell editor is open on a browsing row, the cell shows the code it edits.
    void drawingSituationUnderEditor()
    {
        openTests(QStringLiteral("000001"));
        tests().setRecNo(2);
        grid().setSelectedField(QStringLiteral("CDSITUCAND"));
        QApplication::setActiveWindow(grid().window());
        grid().setFocus(Qt::OtherFocusReason);
        // Opening the editor does not start an edit, so the row is still browsing, as checked
        // below.
        grid().setEditorMode(true);
        QVERIFY(grid().editorMode());
        QCOMPARE(tests().state(), DataSetState::Browse);
        qrv::fw::GridDrawState state;
        state.selected = true;
        // Selected but without the focus flag, the cell shows the code 01 behind the editor; with
        // the flag set, the same cell shows the situation's name again.
        QCOMPARE(drawCell(grid(), 2, QStringLiteral("CDSITUCAND"), state).text(), QStringLiteral("01"));
        state.focused = true;
        QCOMPARE(drawCell(grid(), 2, QStringLiteral("CDSITUCAND"), state).text(),
                 QStringLiteral("Em Análise"));
    }

    // The page's own drawing is the only writing of its cells: the grid does not write the texts
    // underneath first.
    void wholeGridWritesEachCellOnce()
    {
        openTests(QStringLiteral("000001"));
        RecordingDevice device;
        grid().render(&device);
        // Counts texts that match exactly. The score 8,5 is the telling one: it reads the same in
        // the field and in the page's drawing, so a grid that also wrote its own text would make
        // it 2.
        const auto written = [&](const QString& t) {
            return std::count_if(device.texts.begin(), device.texts.end(),
                                 [&](const DrawnText& d) { return d.text == t; });
        };
        QCOMPARE(written(QStringLiteral("8,5")), 1);
        QCOMPARE(written(QStringLiteral("Em Análise")), 1);
    }

    void drawingEmptyList()
    {
        // With no rows there is no record to read values from, so the drawing must neither write
        // nor fill anything.
        giveNoTests();
        QVERIFY(tests().isEmpty());
        QVERIFY(drawCell(grid(), 1, QStringLiteral("CDSITUCAND")).texts.empty());
        QVERIFY(drawCell(grid(), 1, QStringLiteral("CDSITUCAND")).fills.empty());
    }

    // ---- sending ----

    void rowNumberAfterStore()
    {
        openTests(QStringLiteral("000001"));
        // A row other than the first, so that a reload falling back to the top of the list would
        // show in recNo() below.
        tests().setRecNo(2);
        click(screen->sbtAlterar);
        field(QStringLiteral("NRNTTESTCAND")).setAsString(QStringLiteral("9,5"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        // The list is cut at SetTestCand, so calls made by the checks before it do not count;
        // after it exactly one reload is allowed.
        QCOMPARE(env->methods().mid(env->methods().indexOf(QStringLiteral("SetTestCand"))),
                 (QStringList{QStringLiteral("SetTestCand"), QStringLiteral("GetTeste")}));
        QCOMPARE(tests().recNo(), 2);
        QCOMPARE(field(QStringLiteral("NRNTTESTCAND")).asString(), QStringLiteral("9,5"));
        QCOMPARE(tests().changeCount(), 0);
    }

    void deleteOneOfSeveral()
    {
        openTests(QStringLiteral("000001"));
        tests().setRecNo(3);
        // The answer to the delete question has to be waiting before the button is clicked.
        messages->answers = {ModalResult::Yes};
        click(screen->sbtExcluir);
        QVERIFY2(messages->errors.isEmpty(), qPrintable(messages->errors.join(u'|')));
        QCOMPARE(env->methods(), QStringList{QStringLiteral("SetTestCand")}); // no reload
        QCOMPARE(tests().recordCount(), 2);
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 2);
        // Two results remain, so the candidate may still be evaluated and that page stays open to
        // the user.
        QVERIFY(screen->tshAvaliacao->isEnabled());
    }

    // The candidate's last test result takes its evaluations and situation with it.
    void deleteLast()
    {
        openTests(QStringLiteral("000002"));
        // The clean-up loads the candidates again, so the row is noted first to prove that the
        // screen returns to it.
        const int candidateRow = screen->cdsCandidato->recNo();
        QVERIFY(screen->tshAvaliacao->isEnabled());
        // Opened on purpose, so that finding it closed at the end shows that the clean-up closed
        // it.
        screen->qrySituacao->Open();
        messages->answers = {ModalResult::Yes};
        click(screen->sbtExcluir);
        QVERIFY2(messages->errors.isEmpty(), qPrintable(messages->errors.join(u'|')));

        const QStringList calls = env->methods();
        // The order is fixed for the first four calls: the result goes, then the evaluations, then
        // the situation, and the candidates are read again last, once there is nothing old to
        // show. Later calls are not compared.
        QCOMPARE(calls.mid(0, 4),
                 (QStringList{QStringLiteral("SetTestCand"), QStringLiteral("SetDelAval"),
                              QStringLiteral("SetSituCand"), QStringLiteral("GetCandidato")}));
        const auto situ = env->server.recordedCalls(QStringLiteral("SetSituCand"));
        QCOMPARE(situ.size(), 1);
        // Here the candidate comes before the company, the reverse of GetVdDtTeste. The empty
        // third argument takes the situation away, which leaves no SITUACAOCAND row below.
        QCOMPARE(situ[0].text(0), QStringLiteral("000002"));
        QCOMPARE(situ[0].text(1), QStringLiteral("01"));
        QCOMPARE(situ[0].text(2), QString());
        QCOMPARE(resultsInDb(QStringLiteral("000002")), 0);
        QCOMPARE(env->rows(QStringLiteral(
                     "SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '000002'")),
                 0);
        QCOMPARE(env->rows(QStringLiteral(
                     "SELECT COUNT(*) FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000002'")),
                 0);
        QCOMPARE(screen->cdsCandidato->recNo(), candidateRow);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000002"));
        // The reloaded candidate must show neither situation nor evaluation date, or the list
        // would disagree with the tables just emptied.
        QVERIFY(screen->cdsCandidatoNMSITUCAND->asString().isEmpty());
        QVERIFY(screen->cdsCandidatoDTAVALCAND->isNull());
        QVERIFY(screen->cdsAvaliacao->isEmpty());
        // Both ways into the evaluations, the page and its menu entry, are closed once there is no
        // test result.
        QVERIFY(!screen->tshAvaliacao->isEnabled());
        QVERIFY(!screen->mnuAvaliacao->isEnabled());
        QVERIFY(!screen->qrySituacao->active());
    }

    // A failure in the clean-up leaves the steps before it done.
    void deleteLastCleanUpRefused()
    {
        openTests(QStringLiteral("000004")); // ADMISSAO refers to one of its evaluations
        // This candidate has two results, and each delete asks once. The first delete is an
        // ordinary one; the second removes the last result and starts the clean-up.
        messages->answers = {ModalResult::Yes, ModalResult::Yes};
        click(screen->sbtExcluir);
        QVERIFY(messages->errors.isEmpty());
        // Drops the first delete's calls, so the list below belongs to the second one alone.
        env->server.clearRecordedCalls();
        click(screen->sbtExcluir);

        QCOMPARE(messages->errors.size(), 1);
        // ORA-02292 is Oracle's error for deleting a record that others still refer to. Just the
        // start is compared, since the rest of the text may vary.
        QVERIFY2(messages->errors.first().startsWith(QStringLiteral("ORA-02292:")),
                 qPrintable(messages->errors.first()));
        // The chain stops at the refused SetDelAval, so the situation is not touched and the
        // candidates are not reloaded. The result itself is gone for good, while its 2 evaluations
        // and 1 situation remain.
        QCOMPARE(env->methods(), (QStringList{QStringLiteral("SetTestCand"), QStringLiteral("SetDelAval")}));
        QCOMPARE(resultsInDb(QStringLiteral("000004")), 0);
        QCOMPARE(env->rows(QStringLiteral(
                     "SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '000004'")),
                 2);
        QCOMPARE(env->rows(QStringLiteral(
                     "SELECT COUNT(*) FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000004'")),
                 1);
        // The delete of the result was accepted before the failure, so it must not wait to be sent
        // again.
        QCOMPARE(tests().changeCount(), 0);
    }

    // A stored row whose test was taken out of TESTESELEC, checked on leaving its code while browsing.
    void browsingRowWithoutItsTest()
    {
        // SQLite would refuse to delete a test that stored results still refer to, so its foreign
        // key checks are turned off first. Both statements run before the page opens, so the list
        // is loaded with the test already missing.
        QVERIFY(env->server.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        QVERIFY2(env->server.exec(QStringLiteral("DELETE FROM TESTESELEC WHERE CDTESTE = '003'")),
                 qPrintable(env->server.errorString()));
        openTests(QStringLiteral("000001"));
        tests().setRecNo(3);
        leaveColumn(grid(), QStringLiteral("CDTESTE"));
        QCOMPARE(messages->texts(), QStringList{kCodInx});
        QCOMPARE(selected(), QStringLiteral("CDTESTE"));
        QCOMPARE(tests().state(), DataSetState::Browse);

        // A stored code that still exists passes, and browsing changes nothing.
        messages->clear();
        tests().setRecNo(1);
        leaveColumn(grid(), QStringLiteral("CDTESTE"));
        QVERIFY(messages->all().isEmpty());
        QCOMPARE(tests().changeCount(), 0);
    }

    // Checking a stored code while the row is being changed writes nothing into it.
    void leavingCodeOfEditedRow()
    {
        openTests(QStringLiteral("000001"));
        tests().setRecNo(2);
        click(screen->sbtAlterar);
        QCOMPARE(tests().state(), DataSetState::Edit);
        leaveColumn(grid(), QStringLiteral("CDTESTE"));
        QVERIFY(messages->all().isEmpty());
        // Setting even the same code or name again would mark the row as modified, and a mere
        // visit to the column could then be sent as a change.
        QVERIFY(!tests().modified());
        QCOMPARE(field(QStringLiteral("NMTESTE")).asString(), QStringLiteral("Matemática"));
    }

    // ---- lookups ----

    void testLookup()
    {
        openTests(QStringLiteral("000001"));
        click(screen->sbtIncluir);
        // The choice is prepared before the key is pressed, because the lookup is answered during
        // the key press.
        lookups->pick(QStringLiteral("CDTESTE"), QStringLiteral("004"));
        pressEllipsis(QStringLiteral("CDTESTE"));
        QCOMPARE(lookups->requests, QStringList{QStringLiteral("Teste")});
        QCOMPARE(tests().state(), DataSetState::Insert);
        QCOMPARE(field(QStringLiteral("CDTESTE")).asString(), QStringLiteral("004"));
        // Code and name must arrive together, with no need to leave the column for the name to
        // appear.
        QCOMPARE(field(QStringLiteral("NMTESTE")).asString(), QStringLiteral("Inglês"));
        QVERIFY(messages->all().isEmpty());
    }

    void situationLookup_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::newRow("picked") << true;
        QTest::newRow("cancelled") << false;
    }

    // The test page's situation lookup drops a situation chosen on the evaluation page, picked or not.
    void situationLookup()
    {
        QFETCH(bool, picked);
        openTests(QStringLiteral("000001"));
        // Test 001 has no situation, so after a cancelled lookup an empty field shows that nothing
        // was written.
        tests().setRecNo(1);
        // Set by hand to stand for a choice made on the evaluation page; the lookup must reset it
        // even when cancelled.
        Cli_QRV00300::boTestMod = true;
        if (picked)
            lookups->pick(QStringLiteral("CDSITUCAND"), QStringLiteral("04"));
        else
            lookups->cancel();
        pressEllipsis(QStringLiteral("CDSITUCAND"));
        QCOMPARE(lookups->requests, QStringList{QStringLiteral("Situação")});
        QVERIFY(!Cli_QRV00300::boTestMod);
        QVERIFY(!screen->qrySituacao->active());
        // A pick puts the browsing row into Edit so that the code can be written; a cancelled
        // lookup must leave it browsing.
        QCOMPARE(tests().state(), picked ? DataSetState::Edit : DataSetState::Browse);
        QCOMPARE(field(QStringLiteral("CDSITUCAND")).asString(), picked ? QStringLiteral("04") : QString());
        QCOMPARE(field(QStringLiteral("NMSITUCAND")).asString(),
                 picked ? QStringLiteral("Contratado") : QString());
    }

    // ---- refusals and a stopped server: nothing typed is lost silently ----

    void refusedStoreStaysUnsent()
    {
        openTests(QStringLiteral("000001"));
        tests().setRecNo(1);
        // Changes the stored score from 8,5 to 1 after the page has read it, so the row the page
        // knows no longer matches the table when its change to 10 arrives.
        QVERIFY(env->server.exec(
            QStringLiteral("UPDATE TESTCAND SET NRNTTESTCAND = '1' WHERE CDEMPRESA = '01' AND "
                           "CDCAND = '000001' AND CDTESTE = '001'")));
        click(screen->sbtAlterar);
        field(QStringLiteral("NRNTTESTCAND")).setAsString(QStringLiteral("10"));
        click(screen->sbtConfirmar);

        QCOMPARE(messages->errors, QStringList{QStringLiteral("Registro alterado por outro usuário.")});
        QVERIFY(!env->methods().contains(QStringLiteral("GetTeste"))); // no refresh over the typed value
        QCOMPARE(tests().state(), DataSetState::Browse);
        QCOMPARE(tests().recNo(), 1);
        QCOMPARE(field(QStringLiteral("NRNTTESTCAND")).asString(), QStringLiteral("10"));
        // The row was posted in the dataset, hence Browse, but its change is still counted as
        // waiting. The typed 10 stays in view although the table holds 1.
        QCOMPARE(tests().changeCount(), 1);
        QCOMPARE(tests().updateStatusAt(1), ClientDataSet::UpdateStatus::Modified);

        const CellDrawing cell = drawCell(grid(), 1, QStringLiteral("NRNTTESTCAND"));
        QCOMPARE(cell.text(), QStringLiteral("10"));
        QVERIFY(cell.italic());
        QCOMPARE(cell.color(), unsent::textColor());
        qrv::fw::GridDrawState selected;
        selected.selected = true;
        // On a selected row the white text replaces the colour of an unsent one, so italic is the
        // mark that remains.
        const CellDrawing selectedCell = drawCell(grid(), 1, QStringLiteral("NRNTTESTCAND"), selected);
        QVERIFY(selectedCell.italic());
        QCOMPARE(selectedCell.color(), QColor(Qt::white));
        const CellDrawing stored = drawCell(grid(), 2, QStringLiteral("NRNTTESTCAND"));
        QVERIFY(!stored.italic());
        QVERIFY(stored.color() != unsent::textColor());
    }

    // The server goes away between the checks and the sending: the new result stays, drawn as
    // unsent, and goes out with the next change set once the server is back.
    void serverStoppedWhileSending()
    {
        openTests(QStringLiteral("000001"));
        newRow(QStringLiteral("4"), QStringLiteral("01/06/2025"), QStringLiteral("6"), QString());
        // The stop falls after the checks have passed. That is why the row ends in Browse as an
        // unsent insert, unlike serverStoppedBeforeStore, where a check fails first and the row
        // stays in Insert.
        stopServerWhileSending(*env, tests(), [&] { click(screen->sbtConfirmar); });

        // What the user can act on: no HTTP status, no call name.
        QCOMPARE(messages->errors, QStringList{QStringLiteral(
                                       "O servidor de aplicação está indisponível no momento. A alteração "
                                       "foi mantida e pode ser confirmada novamente.")});
        QCOMPARE(tests().state(), DataSetState::Browse);
        const int row = rowOf(tests(), QStringLiteral("CDTESTE"), QStringLiteral("004"));
        QVERIFY(row > 0);
        QCOMPARE(tests().updateStatusAt(row), ClientDataSet::UpdateStatus::Inserted);
        QVERIFY(drawCell(grid(), row, QStringLiteral("CDTESTE")).italic());
        // The grid lists the new result, but the database still has the original 3.
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 3);

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        // Another row is changed to prove that a store sends the whole change set: the new score
        // row waiting since the stop goes out with the change to 002, which brings the count to 4.
        tests().setRecNo(rowOf(tests(), QStringLiteral("CDTESTE"), QStringLiteral("002")));
        click(screen->sbtAlterar);
        field(QStringLiteral("DSGRAUQUALIFIC")).setAsString(QStringLiteral("Revisto"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 4);
        QCOMPARE(
            env->server.scalar(QStringLiteral("SELECT DSGRAUQUALIFIC FROM TESTCAND WHERE CDCAND = '000001' "
                                              "AND CDTESTE = '002'")),
            QVariant(QStringLiteral("Revisto")));
        QCOMPARE(tests().changeCount(), 0);
        // Records are numbered from 1; after a full send none may keep the unsent mark.
        for (int r = 1; r <= tests().recordCount(); ++r)
            QVERIFY(!unsent::isUnsentRow(tests(), r));
    }

    // The check asks the server first: a clear error, the row stays in editing with what was typed.
    void serverStoppedBeforeStore()
    {
        openTests(QStringLiteral("000001"));
        newRow(QStringLiteral("5"), QStringLiteral("01/06/2025"), QStringLiteral("6"), QStringLiteral("1"));
        QVERIFY(failsWithServerStopped(*env, *messages, [&] { click(screen->sbtConfirmar); }));
        QCOMPARE(tests().state(), DataSetState::Insert);
        // The date check is the one that fails for want of a server, so the cursor stops there.
        // The code has already been brought to 005.
        QCOMPARE(selected(), QStringLiteral("DTTESTCAND"));
        QCOMPARE(field(QStringLiteral("CDTESTE")).asString(), QStringLiteral("005"));
        QCOMPARE(field(QStringLiteral("NRNTTESTCAND")).asString(), QStringLiteral("6"));

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        // The same Confirmar is repeated with nothing typed again, which works because the row
        // never left Insert.
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 4);
    }

    void serverStoppedDuringDelete()
    {
        openTests(QStringLiteral("000001"));
        tests().setRecNo(3);
        messages->answers = {ModalResult::Yes};
        QVERIFY(failsWithServerStopped(*env, *messages, [&] { click(screen->sbtExcluir); }));
        // The row leaves the list at once, and recordCount() no longer includes it, so
        // hasPendingDeletes() is what shows that the delete is still owed to the server.
        QCOMPARE(tests().recordCount(), 2);
        QVERIFY(tests().hasPendingDeletes());

        QVERIFY2(serverBack(*env, *messages), qPrintable(env->server.errorString()));
        // A change to a different row carries the waiting delete along: the table goes from 3
        // results to 2.
        tests().setRecNo(1);
        click(screen->sbtAlterar);
        field(QStringLiteral("NRNTTESTCAND")).setAsString(QStringLiteral("8"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(resultsInDb(QStringLiteral("000001")), 2);
        QVERIFY(!tests().hasPendingDeletes());
    }

private:
    // The test page of 000003, which has no test results.
    void giveNoTests() { openTests(QStringLiteral("000003")); }
};

// Creates the application object that the widgets need and runs the private slots as cases. The
// class is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestTestResults)
#include "test_test_results.moc"
