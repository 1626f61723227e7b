// The client data set as one program: its state machine, events, change log, packets and column
// storage are tested together because each case walks the same record life (load, edit, post,
// undo, reload) through several of them; it is longer than the house's ~800 lines for that.
#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/packet_json.h"

#include "locale_scope.h"

#include <QTest>
#include <memory>

using namespace qrv::core;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a state is added. A value outside the enum gives an empty string, which would show up in the
// logs as a bare "state:".
QString stateName(DataSetState s)
{
    switch (s) {
    case DataSetState::Inactive:
        return QStringLiteral("Inactive");
    case DataSetState::Browse:
        return QStringLiteral("Browse");
    case DataSetState::Edit:
        return QStringLiteral("Edit");
    case DataSetState::Insert:
        return QStringLiteral("Insert");
    }
    return {};
}

// Records what a control would learn.
class RecordingLink : public DataLink {
public:
    // The link keeps a reference to the log and not a copy, so the list must outlive it. Its
    // entries and those of the data-set handlers land in one list, which is what makes their
    // relative order testable.
    explicit RecordingLink(QStringList& log) : m_log(log) {}
    void stateChanged() override { m_log << QStringLiteral("link:state"); }
    void dataSetChanged() override { m_log << QStringLiteral("link:dataSet"); }
    void recordMoved() override { m_log << QStringLiteral("link:moved"); }
    // A null field is a possible argument and is logged as "*", so the name is read only when
    // there is a field.
    void recordChanged(Field* f) override
    {
        m_log << QStringLiteral("link:changed:") + (f ? f->fieldName() : "*");
    }
    // Logged without the "link:" prefix on purpose: events() filters on that prefix, and the flush
    // has to stay visible between the data-set events. The entry is written before onUpdate runs,
    // so it is there even when onUpdate throws.
    void updateData() override
    {
        m_log << QStringLiteral("updateData");
        if (onUpdate)
            onUpdate();
    }
    // Stands in for an editor that writes its text into a field when asked. It is empty by
    // default, and whatever it throws passes through updateData() to the code that asked for the
    // flush.
    std::function<void()> onUpdate;

private:
    QStringList& m_log;
};

// Rows [CDCAND, NMCANDI, DTAVALCAND]; each code c gets the name "n" + c.
std::string candidates(const QStringList& codes)
{
    Packet p;
    p.fields = {{"CDCAND", FieldType::String, 12},
                {"NMCANDI", FieldType::String, 40},
                {"DTAVALCAND", FieldType::DateTime, 0}};
    // The date is left as an invalid QVariant, which the change-log tests later see as null in the
    // third column. An empty code list still gives a packet with its three field definitions, just
    // without rows.
    for (const QString& c : codes)
        p.rows.push_back({c, QStringLiteral("n") + c, QVariant()});
    return encodePacket(p);
}

// A candidate list as the screens define it, wired to a data source with one control.
struct Fixture {
    // The fields are defined before any load, because addField is refused once the set is open.
    // The sizes and types repeat those in candidates(); if the two drift apart, each load of such
    // a packet is refused as a layout mismatch.
    Fixture()
    {
        cd = &ds.addField("CDCAND", FieldType::String, 12);
        cd->displayLabel = QStringLiteral("Código");
        nm = &ds.addField("NMCANDI", FieldType::String, 40);
        dt = &ds.addField("DTAVALCAND", FieldType::DateTime);
        dt->displayLabel = QStringLiteral("Data");
        src.setDataSet(&ds);
        src.addLink(&link);
    }
    // Every data-set event and state change in order (the control's updateData too).
    void recordEvents()
    {
        // Assigning replaces the handler a test has already set, so a test that needs its own
        // handler must install it after recordEvents(), and that event then no longer appears in
        // the log. The handlers hold this, so the fixture must stay where it was built.
        const auto on = [this](ClientDataSet::Handler& h, const char* name) {
            h = [this, name](ClientDataSet&) { log << QString::fromLatin1(name); };
        };
        on(ds.BeforeInsert, "BeforeInsert");
        on(ds.OnNewRecord, "OnNewRecord");
        on(ds.AfterInsert, "AfterInsert");
        on(ds.BeforeEdit, "BeforeEdit");
        on(ds.AfterEdit, "AfterEdit");
        on(ds.BeforePost, "BeforePost");
        on(ds.AfterPost, "AfterPost");
        on(ds.BeforeCancel, "BeforeCancel");
        on(ds.AfterCancel, "AfterCancel");
        on(ds.BeforeDelete, "BeforeDelete");
        on(ds.AfterDelete, "AfterDelete");
        on(ds.BeforeScroll, "BeforeScroll");
        on(ds.AfterScroll, "AfterScroll");
        on(ds.AfterOpen, "AfterOpen");
        on(ds.AfterClose, "AfterClose");
        src.OnStateChange = [this](DataSource& s) {
            log << QStringLiteral("state:") + stateName(s.dataSet()->state());
        };
    }
    // Drops what only the control was told and keeps data-set events, state changes and
    // "updateData". Tests that care about the control's notifications compare log itself.
    QStringList events() const
    {
        QStringList out;
        for (const QString& e : log)
            if (!e.startsWith(QStringLiteral("link:")))
                out << e;
        return out;
    }
    // Rows count from 1 and columns from 0, so column 0 is CDCAND. A record still being inserted
    // is counted and listed too: with "new" typed before record 2 the result is "1,new,2,3".
    QString visibleCodes() const
    {
        QStringList codes;
        for (int r = 1; r <= ds.recordCount(); ++r)
            codes << ds.valueAt(r, 0).toString();
        return codes.join(',');
    }
    QString changesJson() const
    {
        // Cuts the changes array out of the encoded text. The search key is 10 characters long,
        // and the length leaves out one more for the closing brace of the object: for
        // {...,"changes":[]} exactly "[]" remains. This works only while "changes" is the last
        // member.
        const std::string all = encodeChangeSet(ds.delta());
        const auto at = all.find("\"changes\":");
        return QString::fromStdString(all.substr(at + 10, all.size() - at - 11));
    }

    ClientDataSet ds{nullptr, QStringLiteral("cdsTeste")};
    DataSource src{nullptr, QStringLiteral("dtsTeste")};
    // Must be declared before link, which is constructed with a reference to it; members are
    // destroyed in reverse order, so the list also outlives the link.
    QStringList log;
    RecordingLink link{log};
    Field* cd = nullptr;
    Field* nm = nullptr;
    Field* dt = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the one
// it is named after. Each test builds its own data sets, so no test depends on what another left
// behind.
class TestClientDataSet : public QObject {
    Q_OBJECT
private slots:
    void loadClosesAndOpens();
    void layout_data();
    void layout();
    void loadFromPacketAndValue();
    void reloadReplacesRowsAndChanges();
    void stateMachine();
    void eventOrder_data();
    void eventOrder();
    void refusedBeforePostKeepsEverything();
    void afterHandlerErrorsReachCaller();
    void refusedBeforeScrollKeepsTheRecord();
    void controlsFlushBeforePost();
    void newRecordDefaults();
    void changeLog_data();
    void changeLog();
    void updateStatus();
    void recordNumbers();
    void largeSet();
    void fieldValues();
    void fieldTextsIgnoreTheLocale_data();
    void fieldTextsIgnoreTheLocale();
    void fieldTextHandlers();
    void otherRows();
    void sourceNotifications();
    void sourceLifetimes();
    void fieldDefinitions();
};

// Loading is also how a set gets opened: a closed set goes straight to Browse, an open one is
// closed first and then opened again. AfterScroll follows only when there is a record to stand on.
void TestClientDataSet::loadClosesAndOpens()
{
    Fixture f;
    f.recordEvents();
    f.ds.setDataJson(candidates({"1", "2"}));
    QCOMPARE(f.events(), QStringList({"state:Browse", "AfterOpen", "AfterScroll"}));
    QCOMPARE(f.ds.recNo(), 1);
    QVERIFY(f.ds.bof());
    QVERIFY(!f.ds.eof());
    QCOMPARE(f.cd->asString(), QStringLiteral("1"));
    // Leaves record 1 so that the position check after the next load means something: a reload has
    // to go back to the first record, not stay on number 2.
    f.ds.next();
    f.log.clear();
    f.ds.setDataJson(candidates({"7", "8", "9"}));
    QCOMPARE(f.events(),
             QStringList({"state:Inactive", "AfterClose", "state:Browse", "AfterOpen", "AfterScroll"}));
    QVERIFY(f.log.contains("link:dataSet"));
    QCOMPARE(f.ds.recNo(), 1);
    QCOMPARE(f.nm->asString(), QStringLiteral("n7"));
    f.log.clear();
    // Without rows the set is still open, but there is no current record: recNo is 0, bof and eof
    // hold together, and AfterScroll is left out.
    f.ds.setDataJson(candidates({}));
    QCOMPARE(f.events(), QStringList({"state:Inactive", "AfterClose", "state:Browse", "AfterOpen"}));
    QVERIFY(f.ds.isEmpty());
    QCOMPARE(f.ds.recNo(), 0);
    QVERIFY(f.ds.bof() && f.ds.eof());
}

void TestClientDataSet::layout_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("error"); // empty: accepted
    // Fields are matched by name, so their order in the packet does not matter. The packets in
    // this table have no rows, which leaves the definitions as the only possible reason for a
    // refusal.
    QTest::newRow("same layout, other order")
        << QByteArray(
               R"({"name":"DTAVALCAND","type":"datetime"},{"name":"NMCANDI","type":"string","size":40},{"name":"CDCAND","type":"string","size":12})")
        << QString();
    QTest::newRow("missing field")
        << QByteArray(
               R"({"name":"CDCAND","type":"string","size":12},{"name":"DTAVALCAND","type":"datetime"})")
        << "Campo 'NMCANDI' ausente no pacote (cdsTeste).";
    // An unknown field is refused, not ignored, so a packet must carry exactly the defined fields.
    QTest::newRow("extra field")
        << QByteArray(
               R"({"name":"CDCAND","type":"string","size":12},{"name":"NMCANDI","type":"string","size":40},{"name":"DTAVALCAND","type":"datetime"},{"name":"EXTRA","type":"integer"})")
        << "Campo 'EXTRA' do pacote não existe no conjunto de dados (cdsTeste).";
    QTest::newRow("other type")
        << QByteArray(
               R"({"name":"CDCAND","type":"string","size":12},{"name":"NMCANDI","type":"string","size":40},{"name":"DTAVALCAND","type":"string","size":10})")
        << "Campo 'DTAVALCAND': tipo \"string\" no pacote, esperado \"datetime\" (cdsTeste).";
    QTest::newRow("other size")
        << QByteArray(
               R"({"name":"CDCAND","type":"string","size":10},{"name":"NMCANDI","type":"string","size":40},{"name":"DTAVALCAND","type":"datetime"})")
        << "Campo 'CDCAND': tamanho 10 no pacote, esperado 12 (cdsTeste).";
    // Two complaints would fit here: CDCAND is missing and cdcand is unknown. The expected text
    // shows that missing fields are reported first, and that names are compared with their case.
    QTest::newRow("name differs in case")
        << QByteArray(
               R"({"name":"cdcand","type":"string","size":12},{"name":"NMCANDI","type":"string","size":40},{"name":"DTAVALCAND","type":"datetime"})")
        << "Campo 'CDCAND' ausente no pacote (cdsTeste).";
}

void TestClientDataSet::layout()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, error);
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2"}));
    // Leaves one posted change in the log before the load. A refused packet must keep both the
    // changed row and this pending change, while an accepted one drops them.
    f.ds.edit();
    f.nm->setAsString(QStringLiteral("changed"));
    f.ds.post();
    f.recordEvents();
    f.log.clear();
    const std::string json = "{\"fields\":[" + fields.toStdString() + "],\"rows\":[]}";
    try {
        f.ds.setDataJson(json);
        QVERIFY2(error.isEmpty(), "accepted a mismatching packet");
        QCOMPARE(f.ds.changeCount(), 0);
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), error);
        // A refused packet changes nothing and raises nothing.
        QVERIFY(f.events().isEmpty());
        QCOMPARE(f.ds.recordCount(), 2);
        QCOMPARE(f.ds.changeCount(), 1);
        QCOMPARE(f.nm->asString(), QStringLiteral("changed"));
    }
    // The row-wise path says the same.
    Packet p = decodePacket(json);
    // A second set with the same name, so its error texts can be compared with the same expected
    // strings. It is still closed and empty, so the layout check here does not depend on a
    // previous load.
    ClientDataSet other(nullptr, QStringLiteral("cdsTeste"));
    other.addField("CDCAND", FieldType::String, 12);
    other.addField("NMCANDI", FieldType::String, 40);
    other.addField("DTAVALCAND", FieldType::DateTime);
    try {
        // When a mismatch is expected, coming back without an exception fails on the next line; an
        // accepted layout passes it. Both load paths therefore have to agree on each row of the
        // table.
        other.setData(p);
        QVERIFY(error.isEmpty());
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), error);
    }
}

// Exercises the two setData overloads: one takes a decoded Packet, the other a Value that must
// hold a packet. Each refused load is followed by a record count, which shows that the rows loaded
// before are still there.
void TestClientDataSet::loadFromPacketAndValue()
{
    Fixture f;
    Packet p = decodePacket(candidates({"1"}));
    // The date column receives a string here, which the set converts while loading. It is read day
    // first, so 05/03/2026 becomes 5 March at midnight, kept as UTC.
    p.rows.push_back({QString("2"), QString(""), QString("05/03/2026")}); // a date as text is read
    f.ds.setData(p);
    QCOMPARE(f.ds.recordCount(), 2);
    f.ds.last();
    QCOMPARE(f.dt->asDateTime(), QDateTime(QDate(2026, 3, 5), QTime(0, 0), Qt::UTC));
    QVERIFY(!f.nm->isNull()); // "" from a packet stays ""
    // Becomes the third row of the packet, and the message counts rows from 1, hence "linha 3".
    // April has 30 days, so the date cannot exist, and the two valid rows before it are not loaded
    // either.
    p.rows.push_back({QString("3"), QString("x"), QString("31/04/2026")});
    try {
        f.ds.setData(p);
        QFAIL("accepted an impossible date");
    } catch (const DataSetError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("linha 3, campo 'DTAVALCAND'")), qPrintable(e.text()));
    }
    QCOMPARE(f.ds.recordCount(), 2);
    f.ds.setData(Value::packet(candidates({"5", "6", "7"})));
    QCOMPARE(f.ds.recordCount(), 3);
    // Two different failures: a Value that is not a packet is a data set error, while a packet
    // whose JSON breaks off is reported by the decoder. Neither touches the three loaded rows.
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.setData(Value::text("x")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, f.ds.setData(Value::packet("{")));
    QCOMPARE(f.ds.recordCount(), 3);
}

// A reload is a fresh start: it throws away posted changes, pending deletes and even a record
// being typed, without posting it first.
void TestClientDataSet::reloadReplacesRowsAndChanges()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    // Deletes record 1 and leaves the set on record 2, so the edit below changes a different row.
    // That gives two logged changes; the appended record does not count as long as it has not been
    // posted.
    f.ds.deleteRecord();
    f.ds.edit();
    f.nm->setAsString("x");
    f.ds.post();
    f.ds.append();
    f.cd->setAsString("typed");
    QCOMPARE(f.ds.changeCount(), 2);
    f.ds.setDataJson(candidates({"4", "5"}));
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QCOMPARE(f.ds.changeCount(), 0);
    QVERIFY(!f.ds.hasPendingDeletes());
    QCOMPARE(f.visibleCodes(), QStringLiteral("4,5"));
}

void TestClientDataSet::stateMachine()
{
    Fixture f;
    QCOMPARE(f.ds.state(), DataSetState::Inactive);
    QVERIFY(f.ds.isEmpty());
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.next());
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.edit());
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.insert());
    // Opening without a packet works because the fields are already defined. The set is then in
    // Browse with no records, where moving into an edit or deleting still fails for lack of a
    // record.
    f.ds.open();
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    try {
        f.ds.edit();
        QFAIL("edit of an empty set");
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), QStringLiteral("Não há registro para alterar (cdsTeste)."));
    }
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.deleteRecord());
    f.ds.post();                                                    // no-op in Browse
    f.ds.cancel();                                                  // no-op in Browse
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.nm->setAsString("x")); // writes need edit or insert
    f.ds.insert();
    QCOMPARE(f.ds.state(), DataSetState::Insert);
    // The unposted record already counts as a record, so the set stops being empty before anything
    // is posted.
    QVERIFY(!f.ds.isEmpty());
    f.ds.edit(); // already editing: nothing
    QCOMPARE(f.ds.state(), DataSetState::Insert);
    f.ds.deleteRecord(); // in insert: cancels
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QVERIFY(f.ds.isEmpty());
    f.ds.append();
    f.cd->setAsString("1");
    f.ds.post();
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QCOMPARE(f.ds.recordCount(), 1);
    f.ds.edit();
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    // Entering Edit alone does not mark the record as modified; the first write does. Moving away
    // depends on this: a modified record is posted, an untouched one is cancelled.
    QVERIFY(!f.ds.modified());
    f.nm->setAsString("x");
    QVERIFY(f.ds.modified());
    f.ds.cancel();
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QVERIFY(f.nm->isNull());
    // This record was inserted after the set was opened and was never merged, so deleting it
    // cancels out the logged insert and leaves no change at all.
    f.ds.edit();
    f.ds.deleteRecord(); // in edit: the record goes, with the edit
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QVERIFY(f.ds.isEmpty());
    QCOMPARE(f.ds.changeCount(), 0); // inserted and deleted
    f.ds.close();
    QCOMPARE(f.ds.state(), DataSetState::Inactive);
    QVERIFY(!f.ds.active());
}

void TestClientDataSet::eventOrder_data()
{
    QTest::addColumn<QString>("setup");     // before recording
    QTest::addColumn<QString>("operation"); // recorded
    QTest::addColumn<QStringList>("events");
    // The state is already Insert when OnNewRecord runs, which is what lets that handler write
    // default values into the fields.
    const QStringList insert{"BeforeInsert", "state:Insert", "OnNewRecord", "AfterInsert", "AfterScroll"};
    // Controls flush their text before BeforePost, so the handler judges what the user sees.
    // AfterPost runs when the set is back in Browse and the record is stored.
    const QStringList post{"updateData", "BeforePost", "state:Browse", "AfterPost"};
    // Cancelling ends with AfterScroll but has no BeforeScroll: the fields show other values
    // afterwards, yet nobody is asked whether the move may happen.
    const QStringList cancel{"BeforeCancel", "state:Browse", "AfterCancel", "AfterScroll"};
    QTest::newRow("insert") << ""
                            << "insert" << insert;
    QTest::newRow("append") << ""
                            << "append" << insert;
    QTest::newRow("edit") << ""
                          << "edit" << QStringList{"BeforeEdit", "state:Edit", "AfterEdit"};
    QTest::newRow("post of an edit") << "edit write"
                                     << "post" << post;
    QTest::newRow("post of an insert") << "insert write"
                                       << "post" << post;
    QTest::newRow("untouched post still posts") << "edit"
                                                << "post" << post;
    QTest::newRow("cancel of an edit") << "edit write"
                                       << "cancel" << cancel;
    QTest::newRow("cancel of an insert") << "insert write"
                                         << "cancel" << cancel;
    QTest::newRow("delete") << ""
                            << "delete" << QStringList{"BeforeDelete", "AfterDelete", "AfterScroll"};
    // The running edit is dropped without the cancel events, and its state change falls between
    // the two delete events. In insert, the next row, there is no stored record to delete, so the
    // whole operation is a plain cancel.
    QTest::newRow("delete while editing")
        << "edit write"
        << "delete" << QStringList{"BeforeDelete", "state:Browse", "AfterDelete", "AfterScroll"};
    QTest::newRow("delete while inserting") << "insert write"
                                            << "delete" << cancel;
    QTest::newRow("move while editing posts") << "edit write"
                                              << "next" << post + QStringList{"BeforeScroll", "AfterScroll"};
    // The counterpart of the previous row: without a write, the same move cancels the edit instead
    // of posting it, and only then scrolls.
    QTest::newRow("move from an untouched edit cancels")
        << "edit"
        << "next" << cancel + QStringList{"BeforeScroll", "AfterScroll"};
    QTest::newRow("insert while editing posts first") << "edit write"
                                                      << "insert" << post + insert;
    // Starts on the last record, where next() has nowhere to go. It raises neither scroll event,
    // although it is a legal call.
    QTest::newRow("move without a move") << "last"
                                         << "next" << QStringList{};
}

void TestClientDataSet::eventOrder()
{
    QFETCH(QString, setup);
    QFETCH(QString, operation);
    QFETCH(QStringList, events);
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    // The middle of three records, so that next() has a target and a delete or insert has
    // neighbours on both sides.
    f.ds.setRecNo(2);
    // Runs one word of a script. QFAIL returns from the lambda only, so after an unknown word the
    // test is marked as failed but still carries on to the final comparison.
    const auto run = [&f](const QString& step) {
        if (step == "insert")
            f.ds.insert();
        else if (step == "append")
            f.ds.append();
        else if (step == "edit")
            f.ds.edit();
        else if (step == "write")
            f.nm->setAsString("typed");
        else if (step == "post")
            f.ds.post();
        else if (step == "cancel")
            f.ds.cancel();
        else if (step == "delete")
            f.ds.deleteRecord();
        else if (step == "next")
            f.ds.next();
        else if (step == "last")
            f.ds.last();
        else
            QFAIL(qPrintable("unknown step " + step));
    };
    // The setup words run before recordEvents(), so the log holds nothing but the events of the
    // one operation under test.
    for (const QString& step : setup.split(' ', Qt::SkipEmptyParts))
        run(step);
    f.recordEvents();
    run(operation);
    QCOMPARE(f.events(), events);
}

void TestClientDataSet::refusedBeforePostKeepsEverything()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    f.recordEvents();
    f.ds.setRecNo(2);
    // Replaces the recording handler installed above, so "BeforePost" itself is not in this log.
    // Throwing is how a handler refuses: the exception leaves post() and the steps after it do not
    // run.
    f.ds.BeforePost = [](ClientDataSet&) {
        throw Error(QStringLiteral("A nota do teste deve ser informada."));
    };
    f.ds.edit();
    f.nm->setAsString(QStringLiteral("typed"));
    f.dt->setText(QStringLiteral("05/03/2026"));
    f.log.clear();
    try {
        f.ds.post();
        QFAIL("post went through");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QStringLiteral("A nota do teste deve ser informada."));
    }
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    QVERIFY(f.ds.modified());
    QCOMPARE(f.nm->asString(), QStringLiteral("typed"));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026"));
    // An edit in progress is not in the change log. It gets there only when the post succeeds.
    QCOMPARE(f.ds.changeCount(), 0);
    QVERIFY(!f.events().contains("AfterPost"));
    QVERIFY(!f.events().contains("state:Browse"));
    // A move must post first, so it is refused as well and goes nowhere.
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.next());
    QCOMPARE(f.ds.recNo(), 2);
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    // A refused new record stays too, visible where it was inserted.
    f.ds.BeforePost = nullptr;
    f.ds.post();
    QCOMPARE(f.nm->asString(), QStringLiteral("typed"));
    f.ds.BeforePost = [](ClientDataSet&) { throw Error(QStringLiteral("recusado")); };
    f.ds.insert();
    f.cd->setAsString(QStringLiteral("new"));
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.post());
    QCOMPARE(f.ds.state(), DataSetState::Insert);
    // The refused record is kept in place and counted: three stored records plus the new one make
    // 4, and it sits at number 2, in front of the record that was current when insert() was
    // called.
    QCOMPARE(f.ds.recordCount(), 4);
    QCOMPARE(f.ds.recNo(), 2);
    QCOMPARE(f.cd->asString(), QStringLiteral("new"));
    QCOMPARE(f.visibleCodes(), QStringLiteral("1,new,2,3"));
}

// An After handler runs when its step is complete. Its error still reaches the caller, but nothing
// is rolled back, so a caller that catches it must expect the new state and not the old one.
void TestClientDataSet::afterHandlerErrorsReachCaller()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2"}));
    f.ds.AfterPost = [](ClientDataSet&) { throw Error(QStringLiteral("servidor recusou")); };
    f.ds.edit();
    f.nm->setAsString("x");
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.post());
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QCOMPARE(f.ds.changeCount(), 1); // stored, pending: nothing is lost
    QCOMPARE(f.nm->asString(), QStringLiteral("x"));
    f.ds.AfterEdit = [](ClientDataSet&) { throw Error(QStringLiteral("falhou")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.edit());
    // The set did enter Edit before the handler threw, so the edit has to be ended explicitly
    // before the test goes on.
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    f.ds.cancel();
    f.ds.AfterScroll = [](ClientDataSet&) { throw Error(QStringLiteral("falhou")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.next());
    QCOMPARE(f.ds.recNo(), 2);
    f.ds.AfterDelete = [](ClientDataSet&) { throw Error(QStringLiteral("falhou")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.deleteRecord());
    // The record is gone and its delete is logged, even though deleteRecord() ended with an
    // exception.
    QCOMPARE(f.ds.recordCount(), 1);
    QVERIFY(f.ds.hasPendingDeletes());
    // A refused BeforeEdit or BeforeDelete changes nothing.
    f.ds.BeforeEdit = [](ClientDataSet&) { throw Error(QStringLiteral("não")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.edit());
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    f.ds.BeforeDelete = [](ClientDataSet&) { throw Error(QStringLiteral("não")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.deleteRecord());
    QCOMPARE(f.ds.recordCount(), 1);
}

// A refused BeforeScroll keeps the current record: nothing moved, no AfterScroll, no control told.
void TestClientDataSet::refusedBeforeScrollKeepsTheRecord()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    f.ds.setRecNo(2);
    f.recordEvents();
    f.log.clear();
    // Installed after recordEvents(), so it takes the place of the recorder and leaves no entry of
    // its own. From record 2 each of the three calls below is a real move and must therefore ask
    // first.
    f.ds.BeforeScroll = [](ClientDataSet&) { throw Error(QStringLiteral("não")); };
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.next());
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.setRecNo(1));
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.last());
    QCOMPARE(f.ds.recNo(), 2);
    // Compares the full log and not events(), because the link's entries have to be absent as
    // well.
    QCOMPARE(f.log, QStringList{});
}

void TestClientDataSet::controlsFlushBeforePost()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1"}));
    QString seenByBeforePost;
    f.ds.BeforePost = [&](ClientDataSet&) { seenByBeforePost = f.nm->asString(); };
    // Runs inside post(), when the data source asks its links to write back their text. No field
    // is written before that, so the value BeforePost sees can only have come from the control.
    f.link.onUpdate = [&f] { f.nm->setText(QStringLiteral("from the editor")); };
    f.ds.edit();
    f.ds.post();
    QCOMPARE(seenByBeforePost, QStringLiteral("from the editor"));
    QCOMPARE(f.nm->asString(), QStringLiteral("from the editor"));
    // A control that cannot write its text cancels the post before BeforePost.
    f.link.onUpdate = [&f] { f.dt->setText(QStringLiteral("31/02/2026")); };
    // Emptied so that the check after the refused post can tell whether BeforePost ran at all. The
    // value "kept", written directly, must survive the control's failure.
    seenByBeforePost.clear();
    f.ds.edit();
    f.nm->setAsString(QStringLiteral("kept"));
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.post());
    QVERIFY(seenByBeforePost.isEmpty());
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    QCOMPARE(f.nm->asString(), QStringLiteral("kept"));
}

void TestClientDataSet::newRecordDefaults()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2"}));
    // Runs inside append() and insert(), after the state has changed. A write made here fills the
    // field but does not set modified().
    f.ds.OnNewRecord = [&f](ClientDataSet&) { f.cd->setAsString(QStringLiteral("OPER")); };
    f.ds.append();
    QCOMPARE(f.cd->asString(), QStringLiteral("OPER"));
    QVERIFY(!f.ds.modified()); // defaults do not touch the record
    f.ds.first();              // so leaving drops it
    QCOMPARE(f.ds.recordCount(), 2);
    QCOMPARE(f.ds.changeCount(), 0);
    // The same default as before, but this time a field is written after append() has returned.
    // That marks the record as modified, so first() posts it with both the default code and the
    // typed name.
    f.ds.append();
    f.nm->setAsString(QStringLiteral("typed"));
    f.ds.first(); // a touched one is posted
    QCOMPARE(f.visibleCodes(), QStringLiteral("1,2,OPER"));
    QCOMPARE(f.ds.changeCount(), 1);
    // A failing OnNewRecord leaves no half-made record behind.
    f.ds.OnNewRecord = [](ClientDataSet&) { throw Error(QStringLiteral("falhou")); };
    // The error in OnNewRecord undoes the insert, unlike errors in the After handlers, which leave
    // their step done. The set returns to Browse on the record it came from, number 1.
    QVERIFY_THROWS_EXCEPTION(Error, f.ds.insert());
    QCOMPARE(f.ds.state(), DataSetState::Browse);
    QCOMPARE(f.ds.recordCount(), 3);
    QCOMPARE(f.ds.recNo(), 1);
}

void TestClientDataSet::changeLog_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("changes");
    // eN=V: edit record N, NMCANDI := V, post; iN=C: insert before N with CDCAND C; a=C: append;
    // dN: delete record N; m: merge. The set starts as 1/n1, 2/n2, 3/n3.
    QTest::newRow("nothing") << ""
                             << "1,2,3"
                             << "[]";
    QTest::newRow("modify") << "e2=B"
                            << "1,2,3"
                            << R"([{"op":"modify","old":["2","n2",null],"new":["2","B",null]}])";
    // The old values come from the stored row and not from the previous edit, so two edits of a
    // row merge into one change from n2 to C.
    QTest::newRow("modify twice keeps the stored old values")
        << "e2=B e2=C"
        << "1,2,3"
        << R"([{"op":"modify","old":["2","n2",null],"new":["2","C",null]}])";
    // Posting an edit that leaves the row equal to its stored values adds no change, so the log
    // holds real differences only.
    QTest::newRow("edit to the same value logs nothing") << "e2=n2"
                                                         << "1,2,3"
                                                         << "[]";
    QTest::newRow("insert") << "i2=X"
                            << "1,X,2,3"
                            << R"([{"op":"insert","new":["X",null,null]}])";
    // The new row takes number 2, so e2 edits that same row. It has no stored version to compare
    // with, so the later value simply becomes part of the insert.
    QTest::newRow("inserted then modified is one insert") << "i2=X e2=Y"
                                                          << "1,X,2,3"
                                                          << R"([{"op":"insert","new":["X","Y",null]}])";
    QTest::newRow("inserted then deleted is nothing") << "i2=X d2"
                                                      << "1,2,3"
                                                      << "[]";
    QTest::newRow("modified then deleted is one delete of the stored values")
        << "e2=B d2"
        << "1,3"
        << R"([{"op":"delete","old":["2","n2",null]}])";
    QTest::newRow("delete") << "d1"
                            << "2,3"
                            << R"([{"op":"delete","old":["1","n1",null]}])";
    // A row keeps the place of its first change: row 3 was changed first and stays ahead of row 1,
    // although its final value Z was written last.
    QTest::newRow("in the order rows were first changed")
        << "e3=C e1=A e3=Z"
        << "1,2,3"
        << R"([{"op":"modify","old":["3","n3",null],"new":["3","Z",null]},{"op":"modify","old":["1","n1",null],"new":["1","A",null]}])";
    QTest::newRow("mixed")
        << "a=X e1=A d2"
        << "1,3,X"
        << R"([{"op":"insert","new":["X",null,null]},{"op":"modify","old":["1","n1",null],"new":["1","A",null]},)"
           R"({"op":"delete","old":["2","n2",null]}])";
    // After d2 the rows are 1 and 3, so i2 inserts in front of 3. The delete and the insert share
    // a position but stay two changes, because they concern different records.
    QTest::newRow("delete then insert in its place")
        << "d2 i2=Y"
        << "1,Y,3"
        << R"([{"op":"delete","old":["2","n2",null]},{"op":"insert","new":["Y",null,null]}])";
    // X becomes row 4 and Y row 5. Deleting row 4 takes X out of both the rows and the log, and Y
    // moves up.
    QTest::newRow("two inserts, one deleted") << "a=X a=Y d4"
                                              << "1,2,3,Y"
                                              << R"([{"op":"insert","new":["Y",null,null]}])";
    // After a merge the current values count as stored, so the next change starts from B and not
    // from the loaded n2.
    QTest::newRow("merged values are the new base")
        << "e2=B m e2=C"
        << "1,2,3"
        << R"([{"op":"modify","old":["2","B",null],"new":["2","C",null]}])";
    // The merge turns X into a stored record. Deleting it afterwards therefore has to be logged,
    // where an unmerged insert would just vanish.
    QTest::newRow("merged insert is deleted as stored") << "a=X m d4"
                                                        << "1,2,3"
                                                        << R"([{"op":"delete","old":["X",null,null]}])";
    QTest::newRow("merge empties the log") << "e1=A d2 a=X m"
                                           << "1,3,X"
                                           << "[]";
}

void TestClientDataSet::changeLog()
{
    QFETCH(QString, script);
    QFETCH(QString, rows);
    QFETCH(QString, changes);
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        // Splits a step at "=": e2=B gives the argument "B" and the number 2, d2 an empty argument
        // and 2. For a=X the number part is empty and becomes 0, which the append does not use.
        const QString arg = step.section('=', 1);
        const int n = step.mid(1).section('=', 0, 0).toInt();
        switch (step.at(0).toLatin1()) {
        case 'e':
            f.ds.setRecNo(n);
            f.ds.edit();
            f.nm->setAsString(arg);
            f.ds.post();
            break;
        case 'i':
            f.ds.setRecNo(n);
            f.ds.insert();
            f.cd->setAsString(arg);
            f.ds.post();
            break;
        case 'a':
            f.ds.append();
            f.cd->setAsString(arg);
            f.ds.post();
            break;
        case 'd':
            f.ds.setRecNo(n);
            f.ds.deleteRecord();
            break;
        case 'm':
            f.ds.mergeChangeLog();
            break;
        }
    }
    QCOMPARE(f.visibleCodes(), rows);
    QCOMPARE(f.changesJson(), changes);
    const ChangeSet delta = f.ds.delta();
    // The count, the delta and its encoded form must describe the same log. The delta also carries
    // the field definitions, since the changes are plain value arrays in that field order.
    QCOMPARE(f.ds.changeCount(), static_cast<int>(delta.changes.size()));
    QCOMPARE(delta.fields, f.ds.fieldDefs());
    QCOMPARE(f.ds.deltaValue().packetJson(), encodeChangeSet(delta));
}

void TestClientDataSet::updateStatus()
{
    using S = ClientDataSet::UpdateStatus;
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3", "4"}));
    f.ds.edit();
    f.nm->setAsString("A");
    f.ds.post();
    // The insert goes in front of 3, giving 1,2,X,3,4; deleting the last row then removes 4. What
    // remains is one modified, one inserted and two untouched rows, plus a delete that no visible
    // row shows.
    f.ds.setRecNo(3);
    f.ds.insert();
    QCOMPARE(f.ds.updateStatus(), S::Inserted); // a new row is drawn as not stored at once
    f.cd->setAsString("X");
    f.ds.post();
    f.ds.last();
    f.ds.deleteRecord();
    QCOMPARE(f.visibleCodes(), QStringLiteral("1,2,X,3"));
    QCOMPARE(f.ds.updateStatusAt(1), S::Modified);
    QCOMPARE(f.ds.updateStatusAt(2), S::Unmodified);
    QCOMPARE(f.ds.updateStatusAt(3), S::Inserted);
    QCOMPARE(f.ds.updateStatusAt(4), S::Unmodified);
    // There is no row 9. The query answers Unmodified for a number out of range and does not
    // throw.
    QCOMPARE(f.ds.updateStatusAt(9), S::Unmodified);
    QVERIFY(f.ds.hasPendingDeletes());
    // A change the server refused stays pending and travels again.
    const std::string first = f.ds.deltaValue().packetJson();
    // Reading the delta does not consume it: without a merge, a second read gives the same bytes.
    QCOMPARE(f.ds.deltaValue().packetJson(), first);
    f.ds.setRecNo(2);
    f.ds.edit(); // an edit in progress is not a stored change
    f.nm->setAsString("typing");
    QCOMPARE(f.ds.updateStatus(), S::Unmodified);
    f.ds.cancel();
    f.ds.mergeChangeLog();
    QCOMPARE(f.ds.changeCount(), 0);
    QVERIFY(!f.ds.hasPendingDeletes());
    for (int r = 1; r <= f.ds.recordCount(); ++r)
        QCOMPARE(f.ds.updateStatusAt(r), S::Unmodified);
}

void TestClientDataSet::recordNumbers()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3", "4", "5"}));
    int scrolls = 0;
    // Set after the load, so the AfterScroll of the load itself is not counted.
    f.ds.AfterScroll = [&scrolls](ClientDataSet&) { ++scrolls; };
    QCOMPARE(f.ds.recNo(), 1);
    f.ds.setRecNo(3);
    QCOMPARE(f.ds.recNo(), 3);
    QCOMPARE(f.cd->asString(), QStringLiteral("3"));
    QCOMPARE(scrolls, 1);
    f.ds.setRecNo(3); // no move, no scroll
    QCOMPARE(scrolls, 1);
    // Numbers out of range are clamped to the nearest end: 99 becomes 5 and 0 becomes 1. The
    // following -4 also means 1, where the set already stands, so the total is three scrolls: to
    // 3, to 5 and to 1.
    f.ds.setRecNo(99);
    QCOMPARE(f.ds.recNo(), 5);
    f.ds.setRecNo(0);
    QCOMPARE(f.ds.recNo(), 1);
    f.ds.setRecNo(-4);
    QCOMPARE(f.ds.recNo(), 1);
    QCOMPARE(scrolls, 3);
    // bof / eof: first and last set them, and so does a move that runs past an end.
    f.ds.first();
    QVERIFY(f.ds.bof());
    f.ds.prior();
    QVERIFY(f.ds.bof());
    QCOMPARE(f.ds.recNo(), 1);
    QStringList seen;
    // The usual loop over all records. Reaching record 5 does not set eof; only the next() that
    // finds nothing after it does, so the last record is visited too. The record number stays at 5
    // when the loop ends.
    while (!f.ds.eof()) {
        seen << f.cd->asString();
        f.ds.next();
    }
    QCOMPARE(seen.join(','), QStringLiteral("1,2,3,4,5"));
    QCOMPARE(f.ds.recNo(), 5);
    f.ds.last();
    QVERIFY(f.ds.eof());
    // Moving 2 back from record 5 lands on 3 and clears eof. The larger steps below are cut off at
    // the ends, and overshooting sets the matching flag.
    f.ds.moveBy(-2);
    QCOMPARE(f.ds.recNo(), 3);
    QVERIFY(!f.ds.bof() && !f.ds.eof());
    f.ds.moveBy(10);
    QCOMPARE(f.ds.recNo(), 5);
    QVERIFY(f.ds.eof());
    f.ds.moveBy(-10);
    QCOMPARE(f.ds.recNo(), 1);
    QVERIFY(f.ds.bof());
    // Inserting: the new row's position; cancelling returns where we were.
    f.ds.setRecNo(3);
    f.ds.insert();
    QCOMPARE(f.ds.recNo(), 3);
    QCOMPARE(f.ds.recordCount(), 6);
    f.ds.cancel();
    QCOMPARE(f.ds.recNo(), 3);
    QCOMPARE(f.cd->asString(), QStringLiteral("3"));
    // An appended record gets number 6, after the five stored ones. Cancelling goes back to record
    // 3, where append() was called, and not to the nearest remaining row.
    f.ds.append();
    QCOMPARE(f.ds.recNo(), 6);
    f.ds.cancel();
    QCOMPARE(f.ds.recNo(), 3);
    // Deleting the last row stands on the new last one.
    f.ds.last();
    f.ds.deleteRecord();
    QCOMPARE(f.ds.recNo(), 4);
    QCOMPARE(f.cd->asString(), QStringLiteral("4"));
    // Position across a reload: the same number, not the same record.
    const int saved = f.ds.recNo();
    f.ds.setDataJson(candidates({"a", "b"}));
    // The saved number is 4, but the new packet has only two rows, so the position is clamped to
    // 2.
    f.ds.setRecNo(saved);
    QCOMPARE(f.ds.recNo(), 2);
    QCOMPARE(f.cd->asString(), QStringLiteral("b"));
}

void TestClientDataSet::largeSet()
{
    // Correctness at size (speed is measured by bench_packet).
    constexpr int kRows = 200000;
    std::string json =
        R"({"fields":[{"name":"CDCAND","type":"string","size":12},{"name":"NMCANDI","type":"string","size":40},)"
        R"({"name":"DTAVALCAND","type":"datetime"}],"rows":[)";
    for (int i = 1; i <= kRows; ++i) {
        if (i > 1)
            json += ',';
        json += "[\"" + std::to_string(i) + "\",\"Candidato " + std::to_string(i) + "\",";
        // Each third row has a null date and the others a fixed one. The checks rely on this:
        // 150000 is divisible by 3 and must read as null, while 200000 is not and must give the
        // date back.
        json += i % 3 ? "\"2026-01-02T03:04:05\"]" : "null]";
    }
    json += "]}";
    Fixture f;
    f.ds.setDataJson(json);
    QCOMPARE(f.ds.recordCount(), kRows);
    QCOMPARE(decodePacket(json).rows.size(), size_t(kRows));
    f.ds.setRecNo(150000);
    QCOMPARE(f.ds.recNo(), 150000);
    QCOMPARE(f.nm->asString(), QStringLiteral("Candidato 150000"));
    QVERIFY(f.dt->isNull());
    f.ds.insert();
    f.cd->setAsString("new");
    f.ds.post();
    // The new row takes over number 150000 and pushes the old one to the next number, which is why
    // the next() below lands on the row with code 150000.
    QCOMPARE(f.ds.recNo(), 150000);
    f.ds.next();
    QCOMPARE(f.cd->asString(), QStringLiteral("150000"));
    f.ds.last();
    // 200000 loaded rows and the inserted one. The last row is still the loaded number 200000, now
    // one position further on.
    QCOMPARE(f.ds.recNo(), kRows + 1);
    QCOMPARE(f.dt->asDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    f.ds.setRecNo(2);
    f.ds.deleteRecord();
    QCOMPARE(f.cd->asString(), QStringLiteral("3"));
    // The insert near the middle and the delete of record 2; a delete puts the following record,
    // code 3, in its place.
    QCOMPARE(f.ds.changeCount(), 2);
}

void TestClientDataSet::fieldValues()
{
    Fixture f;
    f.ds.setDataJson(
        R"({"fields":[{"name":"CDCAND","type":"string","size":12},{"name":"NMCANDI","type":"string","size":40},)"
        R"({"name":"DTAVALCAND","type":"datetime"}],"rows":[["1","","2026-03-05T14:30:00"],["2",null,null]]})");
    QVERIFY(!f.nm->isNull()); // "" is a value
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026 14:30:00"));
    QCOMPARE(f.dt->text(), QStringLiteral("05/03/2026 14:30:00"));
    // The display text leaves the time out, while text() and asString() keep it, so an editor
    // filled from text() loses nothing.
    QCOMPARE(f.dt->displayText(), QStringLiteral("05/03/2026"));
    QCOMPARE(f.dt->value(), QVariant(QDateTime(QDate(2026, 3, 5), QTime(14, 30), Qt::UTC)));
    f.ds.next();
    QVERIFY(f.nm->isNull() && f.dt->isNull());
    QCOMPARE(f.dt->asString(), QString());
    QVERIFY(!f.dt->asDateTime().isValid());
    QVERIFY(!f.nm->value().isValid());
    f.ds.edit();
    f.dt->setAsString(QStringLiteral("05/03/26  ")); // as the entry mask hands it over
    // The expected year is taken from the same helper and not written out, so the test does not
    // fix a century for 26. The trailing blanks left by the mask must not matter.
    QCOMPARE(f.dt->asDateTime().date(), QDate(dates::expandTwoDigitYear(26), 3, 5));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/") + QString::number(dates::expandTwoDigitYear(26)));
    f.dt->setAsString(QStringLiteral("2026-11-30T08:00:00"));
    QCOMPARE(f.dt->asString(), QStringLiteral("30/11/2026 08:00:00"));
    f.dt->setAsDateTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0))); // local time: read by its wall clock
    QCOMPARE(f.dt->asString(), QStringLiteral("02/01/2026"));
    try {
        f.dt->setAsString(QStringLiteral("31/04/2026"));
        QFAIL("accepted 31/04");
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), QStringLiteral("Campo 'Data': '31/04/2026' não é uma data válida (cdsTeste)."));
    }
    QCOMPARE(f.dt->asString(), QStringLiteral("02/01/2026")); // the refused text changed nothing
    // Each ç is one character but two bytes in UTF-8, so this text has 40 characters and 80 bytes.
    // It must fit a field of size 40, because the size counts characters.
    QString forty(40, QChar(u'ç'));
    f.nm->setAsString(forty);
    QCOMPARE(f.nm->asString(), forty);
    try {
        f.nm->setAsString(forty + "x");
        QFAIL("accepted 41 characters");
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(),
                 QStringLiteral("Campo 'NMCANDI': texto com 41 caracteres excede o tamanho 40 (cdsTeste)."));
    }
    QCOMPARE(f.nm->asString(), forty);
    f.nm->setAsString(QString()); // "" clears
    QVERIFY(f.nm->isNull());
    // The value before the edit is the stored one.
    QVERIFY(f.dt->oldValue().isNull());
    f.ds.post();
    f.ds.edit();
    f.dt->setAsString(QStringLiteral("01/01/2027"));
    // Posting makes the written date the starting point of the next edit, even without a merge.
    // This differs from the change log, whose old values stay at the last load or merge.
    QCOMPARE(f.dt->oldValue().toDateTime().date(), QDate(2026, 1, 2));
    QCOMPARE(f.cd->oldValue(), QVariant(QStringLiteral("2")));
    f.ds.post();
    f.ds.insert();
    QVERIFY(!f.cd->oldValue().isValid()); // a new record has no stored values
    f.ds.cancel();
    // Other types, through a set whose fields come from its first packet.
    ClientDataSet nums;
    nums.setDataJson(
        R"({"fields":[{"name":"I","type":"integer"},{"name":"F","type":"float"}],"rows":[[7,2.5]]})");
    QCOMPARE(nums.fieldCount(), 2);
    Field& i = nums.fieldByName("I");
    Field& fl = nums.fieldByName("F");
    QCOMPARE(i.asInteger(), 7);
    QCOMPARE(fl.asString(), QStringLiteral("2.5"));
    nums.edit();
    i.setAsString("12");
    fl.setAsString("1,25");
    QCOMPARE(i.asInteger(), 12);
    QCOMPARE(fl.asFloat(), 1.25);
    // An integer field refuses a fraction and does not round it. A date value is refused as well,
    // so no write is converted into something the caller did not mean.
    QVERIFY_THROWS_EXCEPTION(DataSetError, i.setAsString("1.5"));
    QVERIFY_THROWS_EXCEPTION(DataSetError, fl.setAsString("abc"));
    QVERIFY_THROWS_EXCEPTION(DataSetError, i.setValue(QDateTime::currentDateTime()));
}

// A field's text in and out: floats take "." or ",", show "."; dates are dd/mm/yyyy; integers
// have no group separators - under every default locale.
void TestClientDataSet::fieldTextsIgnoreTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Repeats the whole table for each default locale. The expected texts are the same each time,
    // which is the point: the locale must have no influence on them.
    for (const QString& locale : qrv::test::defaultLocales()) {
        const qrv::test::LocaleRows row(locale);
        row("float with a point") << "F"
                                  << "1234.5"
                                  << "1234.5";
        row("float with a comma") << "F"
                                  << "1234,5"
                                  << "1234.5";
        row("small float") << "F"
                           << "0,001"
                           << "0.001";
        row("negative float") << "F"
                              << "-2.25"
                              << "-2.25";
        row("integer") << "I"
                       << "1234567"
                       << "1234567";
        row("negative integer") << "I"
                                << "-42"
                                << "-42";
        row("date") << "D"
                    << "05/03/2026"
                    << "05/03/2026";
        row("date and time") << "D"
                             << "30/11/2026 08:15:00"
                             << "30/11/2026 08:15:00";
        row("ISO date-time") << "D"
                             << "2026-11-30T08:15:00"
                             << "30/11/2026 08:15:00";
    }
}

void TestClientDataSet::fieldTextsIgnoreTheLocale()
{
    QRV_IN_ROW_LOCALE();
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    ClientDataSet ds;
    ds.setDataJson(R"({"fields":[{"name":"I","type":"integer"},{"name":"F","type":"float"},)"
                   R"({"name":"D","type":"datetime"}],"rows":[[7,2.5,"2026-01-02T00:00:00"]]})");
    // The field comes from the loaded packet, so it can only be looked up after setDataJson().
    Field& f = ds.fieldByName(field);
    ds.edit();
    f.setAsString(typed);
    // Posts before reading, so the comparison is made against the stored record and not against
    // the edit in progress.
    ds.post();
    QCOMPARE(f.asString(), shown);
    // The value reads back the same as a number.
    if (field == QLatin1String("F"))
        QCOMPARE(f.asFloat(), QLocale::c().toDouble(shown));
    if (field == QLatin1String("I"))
        QCOMPARE(f.asInteger(), shown.toInt());
}

void TestClientDataSet::fieldTextHandlers()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1"}));
    QList<bool> flags;
    // Both read paths call this handler and differ only in the flag: displayText() passes true,
    // text() passes false. It replaces the text altogether and may read other fields of the same
    // record through the sender.
    f.cd->OnGetText = [&](Field& sender, QString& text, bool display) {
        flags << display;
        text = QStringLiteral("nome de ") + sender.dataSet().fieldByName("NMCANDI").asString();
    };
    QCOMPARE(f.cd->displayText(), QStringLiteral("nome de n1"));
    QCOMPARE(f.cd->text(), QStringLiteral("nome de n1"));
    QCOMPARE(flags, QList<bool>({true, false}));
    QCOMPARE(f.cd->asString(), QStringLiteral("1")); // the value itself is untouched
    // An entry handler like the screens': a blank entry keeps the value, a bad one is refused.
    f.dt->OnSetText = [](Field& sender, const QString& text) {
        if (QString(text).remove('/').trimmed().isEmpty())
            return;
        const auto d = dates::parseShortDate(text);
        if (!d)
            throw Error(QStringLiteral("Data inválida."));
        sender.setAsDateTime(QDateTime(*d, QTime(0, 0)));
    };
    f.ds.edit();
    f.dt->setText(QStringLiteral("05/03/2026"));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026"));
    f.dt->setText(QStringLiteral("  /  /    "));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026"));
    // 2025 is not a leap year, so the date cannot be parsed and the handler throws before it
    // writes.
    QVERIFY_THROWS_EXCEPTION(Error, f.dt->setText(QStringLiteral("29/02/2025")));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026"));
    // Without a handler, an empty entry clears; a bad one is refused.
    f.nm->setText(QString());
    QVERIFY(f.nm->isNull());
    f.dt->OnSetText = nullptr;
    // The default conversion reads the day first, so 13 is taken as a month and refused. The field
    // keeps its previous date.
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.dt->setText(QStringLiteral("05/13/2026")));
    QCOMPARE(f.dt->asString(), QStringLiteral("05/03/2026"));
    // The same blank mask that the handler above ignored now clears the field: without a handler,
    // an entry of only blanks and slashes counts as empty.
    f.dt->setText(QStringLiteral("  /  /    "));
    QVERIFY(f.dt->isNull());
}

void TestClientDataSet::otherRows()
{
    Fixture f;
    f.ds.setDataJson(candidates({"1", "2", "3"}));
    f.recordEvents();
    f.log.clear();
    {
        // While the scope lives, the fields read from the given record, and its end restores what
        // was active before. Scopes can therefore be nested, as long as they end in reverse order
        // of creation.
        ClientDataSet::ActiveRecordScope scope(f.ds, 3);
        QCOMPARE(f.cd->asString(), QStringLiteral("3"));
        {
            ClientDataSet::ActiveRecordScope inner(f.ds, 2);
            QCOMPARE(f.nm->asString(), QStringLiteral("n2"));
        }
        QCOMPARE(f.cd->asString(), QStringLiteral("3"));
        // There is no record 9. The fields read as null and do not fall back to the current
        // record.
        ClientDataSet::ActiveRecordScope outside(f.ds, 9);
        QVERIFY(f.cd->isNull());
    }
    QCOMPARE(f.cd->asString(), QStringLiteral("1"));
    QCOMPARE(f.ds.recNo(), 1);
    QVERIFY(f.log.isEmpty()); // reading other rows raises nothing
    f.ds.setRecNo(2);
    f.ds.insert();
    f.cd->setAsString("new");
    // The unposted record occupies row 2 and shifts the stored ones down by one, so 2 is found at
    // row 3 and 3 at row 4. A row past the end gives an invalid value, but an unknown column
    // throws.
    QCOMPARE(f.ds.valueAt(2, 0), QVariant(QStringLiteral("new")));
    QCOMPARE(f.ds.valueAt(3, 0), QVariant(QStringLiteral("2")));
    QCOMPARE(f.ds.valueAt(4, 0), QVariant(QStringLiteral("3")));
    QVERIFY(!f.ds.valueAt(5, 0).isValid());
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.valueAt(1, 7));
    {
        ClientDataSet::ActiveRecordScope scope(f.ds, 3);
        // The set is in Insert, so a write would normally be allowed; it is refused because the
        // scope points at record 3 while record 2 is being inserted.
        QVERIFY_THROWS_EXCEPTION(DataSetError, f.nm->setAsString("x")); // only the current record is written
        QCOMPARE(f.cd->asString(), QStringLiteral("2"));
    }
    {
        // A scope on the record being inserted sees the values typed so far.
        ClientDataSet::ActiveRecordScope scope(f.ds, 2);
        QCOMPARE(f.cd->asString(), QStringLiteral("new"));
    }
}

void TestClientDataSet::sourceNotifications()
{
    Fixture f;
    QList<Field*> changedFields;
    f.src.OnStateChange = [&f](DataSource&) { f.log << QStringLiteral("OnStateChange"); };
    f.src.OnDataChange = [&](DataSource&, Field* field) {
        changedFields << field;
        f.log << QStringLiteral("OnDataChange");
    };
    f.ds.setDataJson(candidates({"1", "2"}));
    // For each notification the links are told first and the handler of the source afterwards.
    QCOMPARE(f.log, QStringList({"link:state", "OnStateChange", "link:dataSet", "OnDataChange"}));
    f.log.clear();
    f.ds.edit();
    QCOMPARE(f.log, QStringList({"link:state", "OnStateChange"}));
    f.log.clear();
    f.nm->setAsString("x");
    QCOMPARE(f.log, QStringList({"link:changed:NMCANDI", "OnDataChange"}));
    QCOMPARE(changedFields.last(), f.nm);
    f.log.clear();
    f.ds.next(); // posts, then moves
    // The move posts the modified record first, so the control sees the flush, the state change
    // and the refreshed data before it hears of the new position.
    QCOMPARE(f.log, QStringList({"updateData", "link:state", "OnStateChange", "link:dataSet", "OnDataChange",
                                 "link:moved", "OnDataChange"}));
    // Bulk work with controls disabled: silence, then one catch-up.
    f.log.clear();
    f.ds.disableControls();
    // Calls to disableControls() are counted, so two enableControls() are needed before anything
    // is sent again; after the first one the log is still quiet.
    f.ds.disableControls();
    f.ds.first();
    f.ds.edit();
    f.nm->setAsString("y");
    f.ds.post();
    f.ds.enableControls();
    // The flush is the exception to the silence: post() still asks the controls for their text,
    // because leaving it out would change what is stored.
    QCOMPARE(f.log, QStringList({"updateData"}));
    f.ds.enableControls();
    QCOMPARE(f.log,
             QStringList({"updateData", "link:state", "OnStateChange", "link:dataSet", "OnDataChange"}));
    f.ds.enableControls(); // unbalanced: ignored
    // Switching the data set tells the controls.
    f.log.clear();
    ClientDataSet closed;
    f.src.setDataSet(&closed);
    QCOMPARE(f.log, QStringList({"link:state", "OnStateChange", "link:dataSet", "OnDataChange"}));
    f.log.clear();
    // The set still moves, but the source now listens to the other one, so its links hear nothing.
    f.ds.next();
    QVERIFY(f.log.isEmpty()); // no longer attached
    // A link may leave while it is told something.
    f.src.setDataSet(&f.ds);
    struct LeavingLink : DataLink {
        DataSource* src = nullptr;
        int calls = 0;
        void stateChanged() override
        {
            ++calls;
            // Changes the list of links while the source is working through it, so that loop must
            // tolerate a removal. The edit makes the one counted call; the state change of the
            // cancel no longer reaches this link.
            src->removeLink(this);
        }
    } leaving;
    leaving.src = &f.src;
    f.src.addLink(&leaving);
    f.ds.edit();
    f.ds.cancel();
    QCOMPARE(leaving.calls, 1);
}

// The set and its source refer to each other, and neither owns the other. Whichever is destroyed
// first has to detach itself, otherwise the survivor would be left with a dangling pointer.
void TestClientDataSet::sourceLifetimes()
{
    auto ds = std::make_unique<ClientDataSet>();
    auto src = std::make_unique<DataSource>();
    src->setDataSet(ds.get());
    ds.reset();
    QCOMPARE(src->dataSet(), nullptr);
    ds = std::make_unique<ClientDataSet>();
    src->setDataSet(ds.get());
    src.reset();
    ds->open(); // the gone source is not called
    QVERIFY(ds->active());
}

void TestClientDataSet::fieldDefinitions()
{
    Fixture f;
    QCOMPARE(f.ds.fieldCount(), 3);
    QCOMPARE(&f.ds.field(1), f.nm);
    QCOMPARE(f.ds.findField("nmcandi"), nullptr); // exact names
    try {
        f.ds.fieldByName("NMTESTE");
        QFAIL("found a field that does not exist");
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), QStringLiteral("Campo 'NMTESTE' não encontrado (cdsTeste)."));
    }
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.addField("CDCAND", FieldType::String, 12));
    // A string field needs a size, so 0 is refused at definition time.
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.addField("X", FieldType::String, 0));
    // The label is the display label when one is set and the field name otherwise. Error texts use
    // it too.
    QCOMPARE(f.cd->label(), QStringLiteral("Código"));
    QCOMPARE(f.nm->label(), QStringLiteral("NMCANDI"));
    f.ds.open();
    // The layout is fixed while the set is open; fields have to be added before.
    QVERIFY_THROWS_EXCEPTION(DataSetError, f.ds.addField("Y", FieldType::Integer));
    // A required field is checked after BeforePost, naming its label.
    f.cd->required = true;
    f.ds.append();
    f.nm->setAsString("x");
    try {
        f.ds.post();
        QFAIL("posted without the required field");
    } catch (const DataSetError& e) {
        QCOMPARE(e.text(), QStringLiteral("O campo 'Código' deve ser informado (cdsTeste)."));
    }
    QCOMPARE(f.ds.state(), DataSetState::Insert);
    // Fields made from a packet follow the packet while none are defined.
    ClientDataSet dyn;
    dyn.setDataJson(candidates({"1"}));
    QCOMPARE(dyn.fieldCount(), 3);
    // Held across the reload to show that an equal layout keeps the Field objects, so pointers and
    // handlers set on them stay good. The next packet has another layout and replaces the fields,
    // so this pointer is not used after it.
    Field* kept = dyn.findField("CDCAND");
    dyn.setDataJson(candidates({"2"}));
    QCOMPARE(dyn.findField("CDCAND"), kept); // same layout, same fields
    dyn.setDataJson(R"({"fields":[{"name":"IDMARCADO","type":"string","size":1}],"rows":[["S"]]})");
    QCOMPARE(dyn.fieldCount(), 1);
    QCOMPARE(dyn.field(0).asString(), QStringLiteral("S"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "test_client_data_set.moc"
