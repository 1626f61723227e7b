// The long candidate lists read in parts (SQLite): every answer byte for byte the one a read on one
// connection gives, with ranges that hold no candidate, one candidate, or cut on a code that
// exists; all parts on one state while a writer commits beside them; and where the cuts fall.
#include "server/auth/session.h"
#include "server/db/connection_pool.h"
#include "server/demo_data.h"
#include "server/init_command.h"
#include "server/rdm/parallel_list.h"
#include "server/rdm/rdm_avaliacao.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qrv::server;
using qrv::core::Value;
using Args = std::vector<Value>;
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(Strings)

namespace {

Value ref(const QString& s)
{
    return Value::text(s, true);
}

// A database of the demo data set with `candidates` candidates.
std::string demoDatabase(const QTemporaryDir& dir, const char* name, int candidates)
{
    const std::string url = "sqlite:" + dir.filePath(QString::fromLatin1(name)).toStdString();
    InitOptions o;
    o.dbUrl = url;
    o.demoCandidates = candidates;
    o.password = QStringLiteral("test-password");
    QString out;
    QTextStream ts(&out);
    InitCommand::run(o, ts);
    return url;
}

// Every n-th candidate code of the database, as the filter sends a list.
QString everyNth(const std::string& url, int n)
{
    auto db = openDatabase(url, OpenMode::ExistingOnly);
    auto rows = db->query("SELECT CDCAND FROM CANDIDATO ORDER BY CDCAND");
    QString list;
    for (int i = 0; rows->next(); ++i)
        if (i % n == 0)
            list += QLatin1Char('_') + QString::fromUtf8(rows->text(0).data(), rows->text(0).size());
    return list;
}

ParallelList::Options inParts(std::size_t parts)
{
    ParallelList::Options o;
    o.parts = parts;
    o.minBytes = 0;
    return o;
}

ParallelList::Options whole()
{
    ParallelList::Options o;
    o.parts = 1;
    return o;
}

// The read methods called as the dispatcher calls them, by an operator of both companies.
struct Caller {
    explicit Caller(const std::string& url, ParallelList::Options lists)
        : pool(url), rdm(pool, std::chrono::hours(24), 10000, lists)
    {
        Session s;
        s.operatorCode = QStringLiteral("DEMO");
        s.companies = {QStringLiteral("01"), QStringLiteral("02")};
        ctx.session = s;
    }
    std::string call(const QString& method, const Args& args)
    {
        const qrv::rpc::Result r = method == QLatin1String("GetCandidato") ? rdm.GetCandidato(ctx, args)
                                                                           : rdm.GetAuxFiltro(ctx, args);
        return r.data.packetJson();
    }
    ConnectionPool pool;
    RdmAvaliacao rdm;
    qrv::rpc::CallContext ctx;
};

Args auxArgs(const QString& candidates, const QString& tests, const QString& start, const QString& end,
             const QString& situations)
{
    const bool allDates = start.isEmpty();
    const bool allSituations = situations.isEmpty();
    return {ref(QStringLiteral("01")),
            Value::text(candidates),
            ref(tests),
            Value::text(start),
            Value::text(end),
            Value::text(allDates ? "T" : ""),
            ref(situations),
            ref(allSituations ? "T" : "")};
}

Args listArgs(const QString& filter, bool all)
{
    return {ref(filter), ref(QStringLiteral("01")), ref(all ? QStringLiteral("T") : QString())};
}

int rowCount(const std::string& packet)
{
    return static_cast<int>(std::count(packet.begin(), packet.end(), '[')) - 2;
}

} // namespace

class TestParallelList : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::string m_demo;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_demo = demoDatabase(m_dir, "demo.db", 6000);
    }

    // Each list, read whole and in 2, 3 and 7 parts: the same bytes. The demo codes are numbers,
    // so the cuts fall on codes that exist (the first code of a part is its cut).
    void sameAnswerAsWhole_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        const QString longList = everyNth(m_demo, 2); // long enough to be picked in passing
        QTest::newRow("GetCandidato, all") << "GetCandidato" << listArgs({}, true);
        QTest::newRow("GetCandidato, a long list") << "GetCandidato" << listArgs(longList, false);
        QTest::newRow("GetAuxFiltro, no criteria") << "GetAuxFiltro" << auxArgs({}, {}, {}, {}, {});
        QTest::newRow("GetAuxFiltro, a period")
            << "GetAuxFiltro" << auxArgs({}, {}, "01012024", "31122024", {});
        QTest::newRow("GetAuxFiltro, tests and situations")
            << "GetAuxFiltro" << auxArgs({}, "_001_002_003_004", {}, {}, "_01_02_04");
        QTest::newRow("GetAuxFiltro, a long list and a period")
            << "GetAuxFiltro" << auxArgs(longList, {}, "01012024", "31122025", {});
    }
    void sameAnswerAsWhole()
    {
        QFETCH(QString, method);
        QFETCH(Args, args);
        Caller one(m_demo, whole());
        const std::string expected = one.call(method, args);
        QVERIFY(rowCount(expected) > 100);
        for (const std::size_t parts : {2, 3, 7}) {
            Caller split(m_demo, inParts(parts));
            QCOMPARE(split.call(method, args), expected);
            QCOMPARE(split.rdm.lists().writtenInParts(), std::uint64_t(1));
        }
    }

    // Candidates far apart: most ranges hold none, one holds a single candidate, and the last cut
    // is a code that exists.
    void sparseCodes_data()
    {
        QTest::addColumn<Strings>("codes");
        QTest::newRow("empty ranges and one of one") << Strings{"000001", "000002", "500000", "999999"};
        QTest::newRow("a cut on a code") << Strings{"000000", "250000", "500000", "750000", "999999"};
        QTest::newRow("codes of several lengths") << Strings{"0", "01", "1", "9", "90000", "99"};
        QTest::newRow("letters") << Strings{"A1", "AB", "B", "Zz", "z"};
    }
    void sparseCodes()
    {
        QFETCH(Strings, codes);
        QTemporaryDir dir;
        const std::string url = demoDatabase(dir, "sparse.db", 0);
        {
            auto db = openDatabase(url, OpenMode::ExistingOnly);
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const DbParam c[] = {std::string_view(codes[i]), std::string_view("Nome")};
                db->exec("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ($1, $2)", c);
                if (i % 2 == 0)
                    db->exec("INSERT INTO AVALCAND (CDEMPRESA, CDCAND, DTAVALCAND, DSGRAUQUACAN)"
                             " VALUES ('01', $1, '2025-01-02', $2)",
                             c);
            }
        }
        Caller one(url, whole());
        Caller split(url, inParts(4));
        for (const Args& args : {listArgs({}, true), auxArgs({}, {}, {}, {}, {})}) {
            const std::string expected = one.call(args.size() == 3 ? "GetCandidato" : "GetAuxFiltro", args);
            QCOMPARE(rowCount(expected), static_cast<int>(codes.size()));
            QCOMPARE(split.call(args.size() == 3 ? "GetCandidato" : "GetAuxFiltro", args), expected);
        }
        QCOMPARE(split.rdm.lists().writtenInParts(), std::uint64_t(2));
    }

    // A writer changes the situation of the first and the last candidate together, over and over,
    // while lists are read in parts: each list shows both in the same state, never one from before a
    // commit and the other from after it.
    void onePartsStateWhileWriting()
    {
        auto writer = openDatabase(m_demo, OpenMode::ExistingOnly);
        const std::string first = writer->scalarText("SELECT MIN(CDCAND) FROM CANDIDATO");
        const std::string last = writer->scalarText("SELECT MAX(CDCAND) FROM CANDIDATO");
        const auto set = [&](DbConnection& db, const char* situation) {
            for (const std::string& code : {first, last}) {
                const DbParam p[] = {std::string_view(code), std::string_view(situation)};
                db.exec("INSERT INTO SITUACAOCAND (CDEMPRESA, CDCAND, CDSITUCAND) VALUES ('01', $1, $2)"
                        " ON CONFLICT (CDEMPRESA, CDCAND) DO UPDATE SET CDSITUCAND = excluded.CDSITUCAND",
                        p);
            }
        };
        set(*writer, "01");
        std::atomic<bool> stop{false};
        std::atomic<int> commits{0};
        std::thread t([&] {
            for (int i = 0; !stop; ++i) {
                Transaction tx(*writer, true);
                set(*writer, i % 2 ? "01" : "02");
                tx.commit();
                ++commits;
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // lets the lists' lock in
            }
        });
        Caller split(m_demo, inParts(4));
        const Args all = listArgs({}, true);
        int lists = 0;
        for (; lists < 40; ++lists) {
            const std::string packet = split.call("GetCandidato", all);
            // The situation name of a row: the cell after the code's and the name's.
            const auto situationOf = [&](const std::string& code) {
                const std::size_t at = packet.find("\"" + code + "\"");
                const std::size_t end = packet.find(']', at);
                const std::string row = packet.substr(at, end - at);
                return row.substr(row.find("\",\"", row.find("\",\"") + 3) + 3, 8);
            };
            const std::string a = situationOf(first), b = situationOf(last);
            if (a != b) {
                stop = true;
                t.join();
                QFAIL(qPrintable(QStringLiteral("list %1: first \"%2\", last \"%3\"")
                                     .arg(lists)
                                     .arg(QString::fromStdString(a), QString::fromStdString(b))));
            }
        }
        stop = true;
        t.join();
        QVERIFY(commits > lists); // the writer did commit between the lists' reads
        QCOMPARE(split.rdm.lists().writtenInParts(), std::uint64_t(lists));
    }

    // Where the cuts fall: increasing, strictly inside the range, evenly for numbers.
    void splitPoints_data()
    {
        QTest::addColumn<QString>("lo");
        QTest::addColumn<QString>("hi");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QStringList>("cuts");
        QTest::newRow("numbers") << "000001"
                                 << "001000" << 4 << QStringList{"000250", "000500", "000750"};
        QTest::newRow("numbers, one part") << "000001"
                                           << "001000" << 1 << QStringList{};
        QTest::newRow("too narrow to cut") << "000001"
                                           << "000002" << 4 << QStringList{};
        QTest::newRow("narrow: fewer cuts") << "000001"
                                            << "000003" << 4 << QStringList{"000002"};
        QTest::newRow("one code") << "000007"
                                  << "000007" << 4 << QStringList{};
        QTest::newRow("bytes") << "A"
                               << "C" << 2 << QStringList{"B"};
        QTest::newRow("bytes after a common prefix") << "X0"
                                                     << "X2" << 2 << QStringList{"X1"};
    }
    void splitPoints()
    {
        QFETCH(QString, lo);
        QFETCH(QString, hi);
        QFETCH(int, parts);
        QFETCH(QStringList, cuts);
        QStringList got;
        for (const std::string& s :
             ParallelList::splitPoints(lo.toStdString(), hi.toStdString(), static_cast<std::size_t>(parts)))
            got << QString::fromStdString(s);
        QCOMPARE(got, cuts);
    }
};

QTEST_GUILESS_MAIN(TestParallelList)
#include "test_parallel_list.moc"
