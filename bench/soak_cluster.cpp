// Failover soak over scripts/cluster (PostgreSQL, N qrv-server instances, HAProxy), on loopback only.
// Simulated clients store test results and evaluations through the balancer with RpcClient while one
// instance after another is killed with SIGKILL and started again (and, in the second phase,
// PostgreSQL is restarted once); afterwards the database must hold every change a client saw
// accepted exactly once and nothing a client saw refused. Then GetTeste's throughput through the
// balancer with 1, 2 and 4 instances, as ratios to one instance.
// A rolling restart: every instance in turn drained (SIGTERM) and started again under clients that
// never resend: no call may fail and no connection may close with a request unanswered.
// An office: hundreds of keep-alive hosts, each from an address of its own (127.0.x.y), through the
// balancer to 2 instances: none marked down, every call answered, a normal client's p99, the real
// addresses in the instances' logs, and wrong logins from one host not slowing another's.
//   soak_cluster [--seconds 60] [--clients 32] [--instances 3] [--kill-every 5]
//                [--throughput 1,2,4] [--throughput-clients 64] [--throughput-seconds 10] [--repeats 3]
//                [--restart-instances 4] [--restart-clients 64] [--office 300,1000] [--office-seconds 10]
//                [--throughput-only] [--only soak|restart|office|throughput]
//   soak_cluster --short      the version scripts/test runs (a few seconds; exits 77 without haproxy)
// QRV_SOAK_KEEP=1 keeps each cluster's folder (logs) after the run.
// Binaries: QRV_BIN_DIR, else the release build. Exit status 0 when no change was lost, doubled or
// stored against a refusal.
#include "raw_http.h"

#include "core/errors.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "server/db/db.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;
using qrv::core::Value;
using qrv::rpc::RpcClient;

namespace {

// Set by the signal handlers and polled by the phases and their client threads, so an interrupted
// run still joins its threads and stops its cluster.
std::atomic<bool> g_interrupted{false};
QString g_password; // the demo operator's, made for this run

const QString kObject = QStringLiteral("QRV00300.rdmAvaliacao");
// The order of these fields is the order of the values in the "new" array that Writer::run()
// builds for SetTestCand; a field added or moved here must be added or moved there. The marker
// travels in DSOBTESTCAND, the column readBack() searches.
const char* const kTestFields =
    R"([{"name":"CDEMPRESA","type":"string","size":2},{"name":"CDCAND","type":"string","size":12},)"
    R"({"name":"CDTESTE","type":"string","size":3},{"name":"DTTESTCAND","type":"datetime"},)"
    R"({"name":"NRNTTESTCAND","type":"string","size":15},{"name":"DSOBTESTCAND","type":"string","size":500},)"
    R"({"name":"CDSITUCAND","type":"string","size":2},{"name":"CDOPERADOR","type":"string","size":12},)"
    R"({"name":"DSGRAUQUALIFIC","type":"string","size":100}])";
// Shared by the marker inserts and by bump(), both of which list their values in this order.
// Inserts put the marker in DSOBSAVACAND; the counter rows leave that null and keep their value in
// DSGRAUQUACAN.
const char* const kEvalFields =
    R"([{"name":"DTAVALCAND","type":"datetime"},{"name":"DSOBSAVACAND","type":"string","size":100},)"
    R"({"name":"DSGRAUQUACAN","type":"string","size":100},{"name":"CDCAND","type":"string","size":12},)"
    R"({"name":"CDEMPRESA","type":"string","size":2}])";
// The date that sets the counter rows apart. day() starts a year later, so no marker insert falls
// on it. The SQL in prepareCounters() and readBack() spells the same date out and must change with
// it.
const char* const kCounterDate = "2030-01-01";

// The defaults are the long run; parse() replaces them and clamps the numbers given on the command
// line.
struct Options {
    int seconds = 60, clients = 32, instances = 3;
    double killEvery = 5;
    std::vector<int> throughput{1, 2, 4};
    int throughputClients = 64, throughputSeconds = 10, repeats = 3;
    int restartInstances = 4, restartClients = 64;
    std::vector<int> office{300, 1000};
    int officeSeconds = 10;
    bool shortRun = false;
    bool soak = true; // --throughput-only: no soak phases
    QString only;     // one phase alone
    // With no --only every phase passes; a name that matches no phase runs none.
    bool runs(const char* phase) const { return only.isEmpty() || only == QLatin1String(phase); }
};

// scripts/cluster, on a folder of its own; stopped on every way out.
class Cluster {
public:
    Cluster(const QString& script, const QString& password) : m_script(script), m_password(password) {}
    ~Cluster() { stop(); }

    // Can be called again after stop(): each start gets a new folder, and replacing the old
    // QTemporaryDir removes the previous one unless its automatic removal was turned off. The
    // script must print the balancer's address on its first line and the database URL on its
    // second.
    bool start(int instances)
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qrv-cluster.XXXXXX"));
        if (qEnvironmentVariableIsSet("QRV_SOAK_KEEP")) { // the instances' and the balancer's logs stay
            m_dir->setAutoRemove(false);
            std::printf("cluster folder: %s\n", qPrintable(m_dir->path()));
        }
        QString out;
        if (!run({QStringLiteral("start"), m_dir->path(), QString::number(instances)}, &out))
            return false;
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return false;
        const QString balancer = lines[0].trimmed();
        m_port = balancer.section(u':', -1).toInt();
        m_dbUrl = lines[1].trimmed().toStdString();
        m_running = true;
        return true;
    }
    void stop()
    {
        // Only a cluster that started is stopped, and only once, so the destructor may follow an
        // explicit stop(). The folder itself stays until the next start() or the end of the
        // object.
        if (m_running)
            run({QStringLiteral("stop"), m_dir->path()});
        m_running = false;
    }
    // Instances are numbered from 1. These calls block until the script ends, so kill() followed
    // by revive() happens in that order.
    bool kill(int i) { return run({QStringLiteral("kill"), m_dir->path(), QString::number(i)}); }
    bool revive(int i) { return run({QStringLiteral("revive"), m_dir->path(), QString::number(i)}); }
    bool restartDatabase() { return run({QStringLiteral("pg-restart"), m_dir->path()}); }
    bool restart(int i) { return run({QStringLiteral("restart"), m_dir->path(), QString::number(i)}); }
    QString dir() const { return m_dir ? m_dir->path() : QString(); }
    int port() const { return m_port; }
    const std::string& dbUrl() const { return m_dbUrl; }

private:
    // Runs the script to its end and reports success only for a normal exit with status 0. Its
    // error output goes straight to ours, while its standard output is captured for start() to
    // parse. The password is handed over in the environment, not among the arguments.
    bool run(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QRV_PASSWORD"), m_password);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(m_script, args);
        // Also false when the script could not be started at all; the limit is five minutes.
        if (!p.waitForFinished(300000)) {
            p.kill();
            return false;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString m_script, m_password;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_dbUrl;
    int m_port = 0;
    bool m_running = false;
};

QString day(int offset)
{
    // day(0) is 2031-01-01 and day(31) is 2031-02-01. Writer passes its step number, so the
    // inserts for one candidate differ in date.
    return QDate(2031, 1, 1).addDays(offset).toString(Qt::ISODate);
}

Value changeSet(const char* fields, const QString& change)
{
    // Both placeholders are filled in one arg() call, so a '%' followed by a digit inside `change`
    // would not be taken for a placeholder.
    return Value::packet(
        QStringLiteral(R"({"fields":%1,"changes":[%2]})").arg(QLatin1String(fields), change).toStdString());
}

// What one simulated client did, as it saw it.
struct ClientLog {
    // Each insert's marker goes into exactly one of the two lists. `refused` also holds calls that
    // ended in an exception, where the client got no usable answer.
    std::vector<QString> accepted, refused; // markers of inserts
    int counter = 0;                        // accepted modifies of the client's counter evaluation
    int errors = 0;
    std::vector<QString> errorTexts;
};

// One simulated client with a connection and a candidate of its own. It is used by a single
// thread, and soak() reads `log` only after that thread has joined, so nothing here is locked.
class Writer {
public:
    Writer(int index, int port, const QString& password, const QString& candidate)
        : m_index(index), m_client(QStringLiteral("127.0.0.1"), port, 10000), m_password(password),
          m_cand(candidate)
    {
    }

    void run(steady_clock::time_point until)
    {
        // A failed login is not caught here: it leaves run() and is recorded by the thread that
        // soak() started.
        m_client.login(QStringLiteral("DEMO"), m_password);
        for (int k = 0; steady_clock::now() < until && !g_interrupted; ++k) {
            // Client 3 at step 7 writes "soak 3 7". No other call uses that text, so a stored row
            // or an audit row can be traced to the one call that made it.
            const QString marker = QStringLiteral("soak %1 %2").arg(m_index).arg(k);
            switch (k % 3) {
            case 0:
                // The first arg() fills %1 and %2 together; the two after it each take the lowest
                // placeholder left, %3 for the step and %4 for the marker.
                insert(
                    QStringLiteral("SetTestCand"),
                    changeSet(
                        kTestFields,
                        QStringLiteral(
                            R"({"op":"insert","new":["01","%1","001","%2T00:00:00","%3","%4",null,"DEMO",null]})")
                            .arg(m_cand, day(k))
                            .arg(k)
                            .arg(marker)),
                    marker);
                break;
            case 1:
                insert(
                    QStringLiteral("SetAvaliacao"),
                    changeSet(kEvalFields,
                              QStringLiteral(R"({"op":"insert","new":["%1T00:00:00","%2","Apto","%3","01"]})")
                                  .arg(day(k), marker, m_cand)),
                    marker);
                break;
            default:
                // Every third step, k = 2, 5, 8 and so on, modifies the counter row instead of
                // inserting.
                bump();
            }
        }
    }
    ClientLog log;

private:
    // True only when the server answered and accepted the call. A refusal and an exception are
    // treated alike: both add to the error count, and the first three texts are kept as samples
    // for the report.
    bool send(const QString& method, const Value& arg)
    {
        QString error;
        try {
            const qrv::rpc::Result r = m_client.call(kObject, method, {arg});
            if (r.ok)
                return true;
            error = r.error;
        } catch (const qrv::core::Error& e) {
            error = e.text();
        }
        ++log.errors;
        if (log.errorTexts.size() < 3)
            log.errorTexts.push_back(error);
        return false;
    }
    // Files the marker by what the client was told. A failed call is not repeated here under the
    // same marker, since the loop in run() moves on to the next step.
    void insert(const QString& method, const Value& arg, const QString& marker)
    {
        (send(method, arg) ? log.accepted : log.refused).push_back(marker);
    }
    // Sends the whole row as it was and as it shall be. With counter at 4 the change is v4 to v5,
    // and the counter moves to 5 only when that is accepted; after a failure the next attempt
    // sends v4 to v5 again. The accepted values therefore run v1, v2, v3 with no gap, which is
    // what soak() checks.
    void bump()
    {
        // A template for both the old and the new row: date, value and candidate are filled in
        // turn before the result goes into the change.
        const QString row = QStringLiteral(R"(["%1T00:00:00",null,"v%2","%3","01"])");
        const QString change =
            QStringLiteral(R"({"op":"modify","old":%1,"new":%2})")
                .arg(row.arg(QLatin1String(kCounterDate)).arg(log.counter).arg(m_cand),
                     row.arg(QLatin1String(kCounterDate)).arg(log.counter + 1).arg(m_cand));
        if (send(QStringLiteral("SetAvaliacao"), changeSet(kEvalFields, change)))
            ++log.counter;
    }

    int m_index;
    RpcClient m_client;
    QString m_password, m_cand;
};

QString candidateOf(int client)
{
    // Client 0 is "000001" and client 1999 is "002000". Seeding, writing and reading back all go
    // through this function, so they agree on whose row is whose.
    return QStringLiteral("%1").arg(client + 1, 6, 10, QLatin1Char('0'));
}

// Counts of each marker among stored rows and among the audit's insert rows.
struct Stored {
    // Keyed by marker. These are counts rather than sets because a value above 1 is how a change
    // applied twice shows.
    std::map<QString, int> rows, audits;
    // After three accepted modifies a candidate should have v1, v2 and v3 here, each with a count
    // of 1.
    std::map<QString, std::map<QString, int>> counterAudits; // candidate -> new value -> rows
    std::map<QString, QString> counters;                     // candidate -> stored value
};

// Reads the database directly, not through the balancer. soak() calls it once all clients have
// joined and while the cluster still runs.
Stored readBack(const std::string& dbUrl)
{
    Stored s;
    auto db = qrv::server::openDatabase(dbUrl);
    for (const char* sql : {"SELECT DSOBTESTCAND FROM TESTCAND WHERE DSOBTESTCAND LIKE 'soak %'",
                            "SELECT DSOBSAVACAND FROM AVALCAND WHERE DSOBSAVACAND LIKE 'soak %'"}) {
        auto rows = db->query(sql);
        while (rows->next())
            ++s.rows[QString::fromUtf8(rows->text(0).data(), static_cast<qsizetype>(rows->text(0).size()))];
    }
    // Finds the marker inside the audited new value, whatever surrounds it. The digits match
    // greedily, so "soak 1 12" is not counted as "soak 1 1".
    static const QRegularExpression marker(QStringLiteral("soak \\d+ \\d+"));
    auto audits = db->query("SELECT TPOPERACAO, DSCHAVE, DSVALORNOVO FROM AUDITORIA"
                            " WHERE NMTABELA IN ('TESTCAND', 'AVALCAND') AND TPOPERACAO IN ('I', 'U')");
    while (audits->next()) {
        const QString kind =
            QString::fromUtf8(audits->text(0).data(), static_cast<qsizetype>(audits->text(0).size()));
        const QByteArray key(audits->text(1).data(), static_cast<qsizetype>(audits->text(1).size()));
        const QByteArray now(audits->text(2).data(), static_cast<qsizetype>(audits->text(2).size()));
        // The query lets only 'I' and 'U' through, so the other branch handles modifies alone.
        if (kind == QLatin1String("I")) {
            const auto m = marker.match(QString::fromUtf8(now));
            if (m.hasMatch())
                ++s.audits[m.captured(0)];
        } else {
            // Text that is not a JSON object parses to an empty one. Its date is then an empty
            // string, which differs from kCounterDate, and the row is skipped.
            const QJsonObject k = QJsonDocument::fromJson(key).object();
            const QJsonObject v = QJsonDocument::fromJson(now).object();
            if (k.value(QLatin1String("DTAVALCAND")).toString() == QLatin1String(kCounterDate))
                ++s.counterAudits[k.value(QLatin1String("CDCAND")).toString()]
                                 [v.value(QLatin1String("DSGRAUQUACAN")).toString()];
        }
    }
    // Only the counter rows carry this date, so each candidate has its final value here.
    auto counters = db->query(
        "SELECT CDCAND, DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = '01' AND DTAVALCAND = '2030-01-01'");
    while (counters->next())
        s.counters[QString::fromUtf8(counters->text(0).data(),
                                     static_cast<qsizetype>(counters->text(0).size()))] =
            QString::fromUtf8(counters->text(1).data(), static_cast<qsizetype>(counters->text(1).size()));
    return s;
}

// Must run after the cluster has started and before the writers do: bump() modifies an existing
// row, and its first change goes from v0, matching a ClientLog counter of 0.
void prepareCounters(const std::string& dbUrl, int clients)
{
    auto db = qrv::server::openDatabase(dbUrl);
    for (int c = 0; c < clients; ++c) {
        const std::string cand = candidateOf(c).toStdString();
        // The parameter is made from a view into `cand`, which therefore has to live until exec()
        // returns.
        const qrv::server::DbParam p[] = {std::string_view(cand)};
        db->exec("INSERT INTO AVALCAND (CDEMPRESA, CDCAND, DTAVALCAND, DSGRAUQUACAN) VALUES ('01', $1, "
                 "'2030-01-01', 'v0')",
                 p);
    }
}

// One soak phase; returns true when the database agrees with what every client saw.
bool soak(const Options& o, Cluster& cluster, bool restartDatabase)
{
    std::printf(
        "\n== %d clients, %d s, one instance of %d killed (SIGKILL) and restarted every %.1f s%s ==\n",
        o.clients, o.seconds, o.instances, o.killEvery,
        restartDatabase ? ", PostgreSQL restarted once halfway" : "");
    if (!cluster.start(o.instances)) {
        std::printf("could not start the cluster\n");
        return false;
    }
    prepareCounters(cluster.dbUrl(), o.clients);
    const auto started = steady_clock::now();
    const auto until = started + seconds(o.seconds);

    // All writers are created before the first thread starts. The threads hold references to this
    // vector's elements, and growing it later could move them.
    std::vector<std::unique_ptr<Writer>> writers;
    for (int c = 0; c < o.clients; ++c)
        writers.push_back(std::make_unique<Writer>(c, cluster.port(), g_password, candidateOf(c)));
    std::vector<std::thread> threads;
    for (auto& w : writers)
        threads.emplace_back([&w, until] {
            // An exception that left the thread function would end the whole process. A client
            // that cannot log in is counted as an error instead, and its empty log is still
            // checked.
            try {
                w->run(until);
            } catch (const qrv::core::Error& e) {
                ++w->log.errors;
                w->log.errorTexts.push_back(e.text());
            }
        });

    int kills = 0, dbRestarts = 0;
    bool faultsOk = true;
    const auto interval = duration_cast<milliseconds>(duration<double>(o.killEvery));
    auto nextKill = started + interval;
    bool dbDone = !restartDatabase;
    const auto dbAt = started + seconds(o.seconds) / 2;
    // The loop ends half an interval before the clients do, so they go on calling after the last
    // fault. With 8 s and a kill every 2 s it ends at 7 s, which leaves room for kills at 2, 4 and
    // 6 s.
    while (steady_clock::now() < until - interval / 2 && !g_interrupted) {
        std::this_thread::sleep_for(milliseconds(20));
        if (!dbDone && steady_clock::now() >= dbAt) {
            // The step stands to the left of && so that it runs even when an earlier one failed.
            faultsOk = cluster.restartDatabase() && faultsOk;
            ++dbRestarts;
            dbDone = true;
        }
        if (steady_clock::now() >= nextKill) {
            // Takes the instances in turn: with three of them 1, 2, 3, then 1 again.
            const int i = kills % o.instances + 1;
            faultsOk = cluster.kill(i) && faultsOk;
            faultsOk = cluster.revive(i) && faultsOk;
            ++kills;
            // Counted from the planned time, not from now, so a slow kill and revive does not push
            // the later ones back.
            nextKill += interval;
        }
    }
    // Once the threads have joined, the client logs are final and can be read without a lock.
    for (auto& t : threads)
        t.join();

    const Stored stored = readBack(cluster.dbUrl());
    // The comparisons below are added as 0 or 1, so each marker adds at most 1 to a total.
    int accepted = 0, refused = 0, errors = 0, lost = 0, doubled = 0, refusedThere = 0, unexplained = 0;
    std::set<QString> seen;
    std::vector<QString> samples;
    for (std::size_t c = 0; c < writers.size(); ++c) {
        const ClientLog& log = writers[c]->log;
        accepted += static_cast<int>(log.accepted.size()) + log.counter;
        refused += static_cast<int>(log.refused.size());
        errors += log.errors;
        // Up to five different texts over all clients, so one repeated error does not fill the
        // report.
        for (const QString& t : log.errorTexts)
            if (samples.size() < 5 && std::find(samples.begin(), samples.end(), t) == samples.end())
                samples.push_back(t);
        for (const QString& m : log.accepted) {
            seen.insert(m);
            // An accepted insert must have one row. None means it was lost; two rows, or two audit
            // rows for the same marker, mean it was applied twice.
            const auto r = stored.rows.find(m);
            const auto a = stored.audits.find(m);
            const int rows = r == stored.rows.end() ? 0 : r->second;
            const int audits = a == stored.audits.end() ? 0 : a->second;
            lost += rows == 0;
            doubled += rows > 1 || audits > 1;
        }
        for (const QString& m : log.refused) {
            // Also marked as seen, so a refused insert that was stored is reported under that
            // heading alone and not again as never sent.
            seen.insert(m);
            refusedThere += stored.rows.count(m) > 0;
        }
        // The counter: its stored value is the count of accepted modifies, each value audited once.
        const QString cand = candidateOf(static_cast<int>(c));
        const auto value = stored.counters.find(cand);
        // `lost` takes any disagreement, in either direction. A client that counted 4 accepted
        // modifies while the row says v5 adds to it, as does one whose row stayed at v3.
        if (value == stored.counters.end() || value->second != QStringLiteral("v%1").arg(log.counter))
            ++lost;
        const auto audits = stored.counterAudits.find(cand);
        // The number of different audited values, not of audit rows; repeats of one value are
        // counted as doubled just below.
        const int audited =
            audits == stored.counterAudits.end() ? 0 : static_cast<int>(audits->second.size());
        if (audits != stored.counterAudits.end())
            for (const auto& [v, n] : audits->second)
                doubled += n > 1;
        if (audited != log.counter)
            ++lost;
    }
    // What is left are rows whose marker is in no client's log, accepted or refused.
    for (const auto& [m, n] : stored.rows)
        unexplained += !seen.count(m);
    cluster.stop();

    std::printf("changes accepted %d, refused %d; instances killed %d, PostgreSQL restarts %d%s\n", accepted,
                refused, kills, dbRestarts, faultsOk ? "" : " (a fault step failed)");
    std::printf("errors seen by clients: %d\n", errors);
    for (const QString& s : samples)
        std::printf("  e.g. %s\n", qPrintable(s));
    std::printf("lost %d, applied twice %d, refused but stored %d, stored but never sent %d\n", lost, doubled,
                refusedThere, unexplained);
    // Without accepted > 0 a run in which no call got through would pass, having nothing to lose.
    // A failed fault step fails the phase too, since the planned faults did not all happen.
    const bool ok =
        lost == 0 && doubled == 0 && refusedThere == 0 && unexplained == 0 && accepted > 0 && faultsOk;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok;
}

// Calls per second of GetTeste through the balancer over `instances` servers.
double throughput(const Options& o, Cluster& cluster, int instances)
{
    // A cluster that does not start counts as a rate of 0 and goes into the median like any other.
    if (!cluster.start(instances))
        return 0;
    const QString password = g_password;
    std::atomic<long> calls{0};
    std::atomic<bool> go{false}, done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < o.throughputClients; ++c)
        threads.emplace_back([&, c] {
            // An error ends this client's loop for the rest of the run; the calls it has already
            // made stay counted.
            try {
                RpcClient client(QStringLiteral("127.0.0.1"), cluster.port(), 10000);
                client.login(QStringLiteral("DEMO"), password);
                const std::vector<Value> args{Value::text(QStringLiteral("01"), true),
                                              Value::text(candidateOf(c % 2000))};
                // Logins happen before this wait, so their cost stays out of the measured time.
                while (!go)
                    std::this_thread::sleep_for(milliseconds(1));
                while (!done)
                    if (client.call(kObject, QStringLiteral("GetTeste"), args).ok)
                        ++calls;
            } catch (const qrv::core::Error&) {
            }
        });
    std::this_thread::sleep_for(milliseconds(500)); // every client logged in
    go = true;
    std::this_thread::sleep_for(milliseconds(300)); // warm
    // The rate is the difference of two readings of a counter that keeps running: 1200 before and
    // 13200 after 10 s give 1200 calls/s. Logins and warm-up fall outside, and so does the tail
    // after the second reading.
    const long before = calls;
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(seconds(o.throughputSeconds));
    const long after = calls;
    // The time actually passed is used, as the sleep may last longer than asked.
    const double elapsed = duration<double>(steady_clock::now() - t0).count();
    done = true;
    for (auto& t : threads)
        t.join();
    cluster.stop();
    return static_cast<double>(after - before) / elapsed;
}

bool throughputTable(const Options& o, Cluster& cluster)
{
    std::printf("\n== GetTeste through the balancer, %d clients, %d s per run, median of %d ==\n",
                o.throughputClients, o.throughputSeconds, o.repeats);
    // The repeats are the outer loop, so the runs go 1, 2, 4, 1, 2, 4. A slow spell of the machine
    // then touches different instance counts instead of all the repeats of one.
    std::map<int, std::vector<double>> rates;
    for (int r = 0; r < o.repeats && !g_interrupted; ++r)
        for (int n : o.throughput)
            rates[n].push_back(throughput(o, cluster, n));
    std::map<int, double> median;
    for (auto& [n, v] : rates) {
        std::sort(v.begin(), v.end());
        // The middle of three values is the second; for an even number of repeats this takes the
        // upper of the two middle ones.
        median[n] = v[v.size() / 2];
    }
    // If 1 is not in the list, the smallest count becomes the base: with --throughput 2,4 the
    // ratios are to two instances. At 3000 calls/s for the base and 5400 for another count the
    // ratio is 1.80.
    const double base = median.count(1) ? median[1] : median.begin()->second;
    for (const auto& [n, m] : median)
        std::printf("instances %d: %.0f calls/s, ratio %.2f\n", n, m, base > 0 ? m / base : 0.0);
    return base > 0;
}

// ---------------------------------------------------------------- calls without a retry

std::string postOf(const char* object, const QString& token, const std::string& body)
{
    // Content-Length is the size in bytes, which is what std::string counts. An empty token leaves
    // the Authorization header out, as the login call needs. No Connection header is sent, so
    // HTTP/1.1 keeps the connection open.
    return std::string("POST /rpc/") + object +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           (token.isEmpty() ? std::string() : "Authorization: Bearer " + token.toStdString() + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string getTeste(const QString& token, int client)
{
    return postOf(
        "QRV00300.rdmAvaliacao", token,
        R"({"jsonrpc":"2.0","id":1,"method":"GetTeste","params":[{"vt":"bstr","v":"01","byref":true},)"
        R"({"vt":"bstr","v":")" +
            candidateOf(client % 2000).toStdString() + R"("}]})");
}

std::string setSituCand(const QString& token, int client, int k)
{
    // Even k sends "02" and odd k "01". rollingRestart() writes at k = 4, 9, 14, so the successive
    // writes of a client alternate between the two.
    return postOf("QRV00300.rdmAvaliacao", token,
                  R"({"jsonrpc":"2.0","id":2,"method":"SetSituCand","params":[{"vt":"bstr","v":")" +
                      candidateOf(client).toStdString() +
                      R"(","byref":true},{"vt":"bstr","v":"01","byref":true},{"vt":"bstr","v":")" +
                      (k % 2 ? "01" : "02") + R"(","byref":true}]})");
}

std::string loginCall(const QString& op, const QString& password)
{
    // The values go in without JSON escaping, so they must hold no quote or backslash. The
    // generated password is base 36, digits and lower-case letters only.
    return postOf(
        "Auth", {},
        QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[{"vt":"bstr","v":"%1"},)"
                       R"({"vt":"bstr","v":"%2"}]})")
            .arg(op, password)
            .toStdString());
}

bool answeredOk(const RawHttp& c)
{
    // A 200 alone is not taken for success: the body must hold this exact text, without a space
    // after the colon.
    return c.status() == 200 && c.body().find("\"ok\":true") != std::string::npos;
}

// What clients that never resend saw.
struct NoRetryCounts {
    // Atomic because the client threads of a phase all add to one object.
    std::atomic<long> calls{0}, failed{0}, unanswered{0}, unconnected{0};
    // Files each call under one heading at most: a connection that never came up, a request that
    // went out and got no answer (closed or timed out), or an answer that was not a success.
    void add(RawHttp::Outcome outcome, const RawHttp& c)
    {
        ++calls;
        if (outcome == RawHttp::Outcome::ConnectFailed)
            ++unconnected;
        else if (outcome != RawHttp::Outcome::Answered)
            ++unanswered;
        else if (!answeredOk(c))
            ++failed;
    }
    // A run without any call is not clean, so a phase whose clients did nothing cannot pass.
    bool clean() const { return calls > 0 && failed == 0 && unanswered == 0 && unconnected == 0; }
};

QString loginToken(int port)
{
    // One login through RpcClient; the raw clients then share its token, so hundreds of hosts do
    // not have to log in first.
    RpcClient client(QStringLiteral("127.0.0.1"), port, 10000);
    return client.login(QStringLiteral("DEMO"), g_password).token;
}

// 127.0.x.y for the k-th host (x from 1, y in 1..250).
std::string hostAddress(int k)
{
    return "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
}

// ---------------------------------------------------------------- rolling restart

bool rollingRestart(const Options& o, Cluster& cluster)
{
    std::printf("\n== rolling restart of %d instances (SIGTERM, drain, start) under %d clients that never "
                "resend ==\n",
                o.restartInstances, o.restartClients);
    if (!cluster.start(o.restartInstances)) {
        std::printf("could not start the cluster\n");
        return false;
    }
    const QString token = loginToken(cluster.port());
    NoRetryCounts counts;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < o.restartClients; ++c)
        threads.emplace_back([&, c] {
            // One connection for each client, kept over all its calls. RawHttp sends a request
            // once only, so a call cut off by a restart shows up in the counts.
            RawHttp http(hostAddress(c), cluster.port(), std::chrono::milliseconds(15000));
            for (int k = 0; !done && !g_interrupted; ++k) {
                // Every fifth call is a write, the others read.
                const std::string request = k % 5 == 4 ? setSituCand(token, c, k) : getTeste(token, c);
                counts.add(http.exchange(request), http);
            }
        });
    // A second of steady load before the first instance goes down.
    std::this_thread::sleep_for(milliseconds(1000));
    bool restarts = true;
    for (int i = 1; i <= o.restartInstances && !g_interrupted; ++i) {
        const auto t0 = steady_clock::now();
        // The restart stands first so that the remaining instances are restarted even after one
        // has failed.
        restarts = cluster.restart(i) && restarts;
        std::printf("instance %d restarted in %.1f s\n", i,
                    duration<double>(steady_clock::now() - t0).count());
        std::this_thread::sleep_for(milliseconds(500));
    }
    // The clients finish their current call and join before the cluster stops; otherwise the
    // shutdown itself would be counted as failed calls.
    done = true;
    for (auto& t : threads)
        t.join();
    cluster.stop();
    std::printf("calls %ld: failed %ld, closed with the request unanswered %ld, not connected %ld%s\n",
                counts.calls.load(), counts.failed.load(), counts.unanswered.load(),
                counts.unconnected.load(), restarts ? "" : " (a restart failed)");
    const bool ok = counts.clean() && restarts;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok;
}

// ---------------------------------------------------------------- an office behind the balancer

int countInLog(const QString& path, const QString& text)
{
    // A log that cannot be opened gives 0, the same as one without the text.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(QString::fromUtf8(f.readAll()).count(text));
}

// Distinct "peer" addresses in the instances' call lines.
int peersInLogs(const QString& dir, int instances)
{
    // Matches the address only where it directly follows the key, with no space between them. The
    // set below makes a host that called many times, or reached both instances, count once.
    static const QRegularExpression peer(QStringLiteral("\"peer\":\"(127\\.0\\.\\d+\\.\\d+)\""));
    std::set<QString> peers;
    for (int i = 1; i <= instances; ++i) {
        QFile f(QStringLiteral("%1/server-%2/server.log").arg(dir).arg(i));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = peer.globalMatch(text); it.hasNext();)
            peers.insert(it.next().captured(1));
    }
    return static_cast<int>(peers.size());
}

// Opens a connection of its own from the given address, so the time covers connecting as well as
// the login. `*ok` is false for a refusal and also when no answer came.
double loginSeconds(int port, const std::string& from, const QString& op, const QString& password, bool* ok)
{
    RawHttp http(from, port, std::chrono::milliseconds(70000));
    const auto t0 = steady_clock::now();
    const RawHttp::Outcome outcome = http.exchange(loginCall(op, password));
    *ok = outcome == RawHttp::Outcome::Answered && answeredOk(http);
    return duration<double>(steady_clock::now() - t0).count();
}

bool office(const Options& o, Cluster& cluster, int hosts)
{
    std::printf("\n== an office: %d keep-alive hosts from addresses of their own, through the balancer to "
                "2 instances, %d s ==\n",
                hosts, o.officeSeconds);
    if (!cluster.start(2)) {
        std::printf("could not start the cluster\n");
        return false;
    }
    const QString token = loginToken(cluster.port());
    // The normal client is counted apart, so its failures are not hidden among the hosts' many
    // calls.
    NoRetryCounts counts, normalCounts;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    constexpr int kThreads = 16;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<RawHttp>> mine;
            // Deals the hosts out in steps of 16: thread 0 has hosts 0, 16, 32 and so on. With 300
            // hosts the first twelve threads hold 19 each and the other four 18.
            for (int k = t; k < hosts; k += kThreads)
                mine.push_back(std::make_unique<RawHttp>(hostAddress(k), cluster.port(),
                                                         std::chrono::milliseconds(15000)));
            // Each host calls about once a second, all the time keeping its connection.
            while (!done && !g_interrupted) {
                const auto round = steady_clock::now();
                for (std::size_t i = 0; i < mine.size() && !done; ++i)
                    counts.add(mine[i]->exchange(getTeste(token, static_cast<int>(i))), *mine[i]);
                // Measured from the start of the round, so the time the calls took is not added to
                // the second. A round that took longer starts the next one at once.
                std::this_thread::sleep_until(round + milliseconds(1000));
            }
        });
    // The normal client: back to back, each call timed.
    std::vector<double> ms;
    // Only this thread writes `ms`; it is read after the join.
    std::thread normal([&] {
        RawHttp http("127.0.250.1", cluster.port(), std::chrono::milliseconds(15000));
        std::this_thread::sleep_for(milliseconds(500));
        while (!done && !g_interrupted) {
            const auto t0 = steady_clock::now();
            normalCounts.add(http.exchange(getTeste(token, 1)), http);
            ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    std::this_thread::sleep_for(seconds(o.officeSeconds));

    // Wrong logins from one host do not slow the right password from another.
    bool ok = false;
    // Both timed logins happen while the hosts are still calling, so they are compared under the
    // same load.
    const double before =
        loginSeconds(cluster.port(), "127.0.251.1", QStringLiteral("DEMO"), g_password, &ok);
    bool rightOk = ok;
    int wrongAnswered = 0;
    for (int i = 0; i < 20; ++i) {
        // Twenty different operators with a wrong password, all from one address; here a false
        // `ok` is the wanted result.
        loginSeconds(cluster.port(), "127.0.252.1", QStringLiteral("X%1").arg(i), QStringLiteral("errada"),
                     &ok);
        wrongAnswered += !ok;
    }
    // From an address that has not logged in before, neither that of the first login nor that of
    // the wrong ones.
    const double after = loginSeconds(cluster.port(), "127.0.251.2", QStringLiteral("DEMO"), g_password, &ok);
    rightOk = rightOk && ok;

    done = true;
    for (auto& t : threads)
        t.join();
    normal.join();
    std::this_thread::sleep_for(milliseconds(300)); // the log lines written
    // The logs are read before stop(), so instances going down with the cluster cannot count as
    // marked down.
    const int downs =
        countInLog(cluster.dir() + QStringLiteral("/haproxy/haproxy.log"), QStringLiteral(" is DOWN"));
    const int peers = peersInLogs(cluster.dir(), 2);
    cluster.stop();

    std::sort(ms.begin(), ms.end());
    const double p50 = ms.empty() ? 0 : ms[ms.size() / 2];
    // With 1000 samples this is index 990 of the sorted times; without samples both figures are 0.
    const double p99 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("hosts' calls %ld: failed %ld, unanswered %ld, not connected %ld\n", counts.calls.load(),
                counts.failed.load(), counts.unanswered.load(), counts.unconnected.load());
    std::printf("normal client: %ld calls, failed %ld, unanswered %ld; p50 %.2f ms, p99 %.2f ms\n",
                normalCounts.calls.load(), normalCounts.failed.load(), normalCounts.unanswered.load(), p50,
                p99);
    std::printf("instances marked down: %d; distinct client addresses in the instances' logs: %d\n", downs,
                peers);
    std::printf(
        "right password %.3f s before and %.3f s after 20 wrong logins from another host (%d refused)\n",
        before, after, wrongAnswered);
    // The distinct addresses may exceed the number of hosts, as the normal client and the logins
    // come from others, hence >=. The limits are 50 ms for p99 and half a second of added login
    // time.
    const bool pass = counts.clean() && normalCounts.clean() && p99 <= 50 && downs == 0 && peers >= hosts &&
                      rightOk && wrongAnswered == 20 && after < before + 0.5;
    std::printf("%s\n", pass ? "OK" : "FAILED");
    return pass;
}

// Options are applied from left to right. A number that is missing or cannot be read becomes 0 and
// is then clamped, so "--clients abc" gives 1 and "--clients 1000" gives 256.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--throughput-only")) {
            o.soak = false;
            continue;
        }
        // Overwrites what came before it and is overwritten by what follows: "--short --seconds
        // 20" runs for 20 s, while "--seconds 20 --short" runs for 8.
        if (a == QLatin1String("--short")) {
            o.shortRun = true;
            o.seconds = 8;
            o.clients = 8;
            o.killEvery = 2;
            o.throughput = {1, 2};
            o.throughputClients = 8;
            o.throughputSeconds = 1;
            o.repeats = 1;
            o.restartClients = 16;
            o.office = {300};
            o.officeSeconds = 3;
            continue;
        }
        // The options from here on take a value, so the loop skips it.
        ++i;
        if (a == QLatin1String("--seconds"))
            o.seconds = std::clamp(v.toInt(), 2, 600);
        else if (a == QLatin1String("--clients"))
            o.clients = std::clamp(v.toInt(), 1, 256);
        else if (a == QLatin1String("--instances"))
            o.instances = std::clamp(v.toInt(), 1, 8);
        else if (a == QLatin1String("--kill-every"))
            o.killEvery = std::clamp(v.toDouble(), 0.5, 60.0);
        else if (a == QLatin1String("--throughput-clients"))
            o.throughputClients = std::clamp(v.toInt(), 1, 256);
        else if (a == QLatin1String("--throughput-seconds"))
            o.throughputSeconds = std::clamp(v.toInt(), 1, 120);
        else if (a == QLatin1String("--repeats"))
            o.repeats = std::clamp(v.toInt(), 1, 9);
        else if (a == QLatin1String("--restart-instances"))
            o.restartInstances = std::clamp(v.toInt(), 1, 8);
        else if (a == QLatin1String("--restart-clients"))
            o.restartClients = std::clamp(v.toInt(), 1, 256);
        else if (a == QLatin1String("--office-seconds"))
            o.officeSeconds = std::clamp(v.toInt(), 1, 120);
        else if (a == QLatin1String("--only"))
            o.only = v;
        else if (a == QLatin1String("--office")) {
            // The given list replaces the default one; an empty list leaves the office phase out.
            o.office.clear();
            for (const QString& n : v.split(u',', Qt::SkipEmptyParts))
                o.office.push_back(std::clamp(n.toInt(), 1, 5000));
        } else if (a == QLatin1String("--throughput")) {
            // Repeating a count adds more samples for it, as throughputTable() groups the rates by
            // count.
            o.throughput.clear();
            for (const QString& n : v.split(u',', Qt::SkipEmptyParts))
                o.throughput.push_back(std::clamp(n.toInt(), 1, 8));
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            std::exit(2);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while it runs, also into a file
    const Options o = parse(app.arguments());
    // With folders given, findExecutable() looks only in those and not in PATH.
    const bool haproxy =
        !QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
             .isEmpty();
    // isEmpty() is also true for a folder that does not exist.
    const bool postgres = !QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty();
    if (!haproxy || !postgres) {
        std::printf("skipped: haproxy and PostgreSQL are needed (scripts/bootstrap)\n");
        return 77;
    }
    // The handlers only set the flag; the loops notice it, and the clean-up runs on the normal
    // path.
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });

    // The demo operator's password, for this run only.
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36) +
                             QString::number(QRandomGenerator::system()->generate64(), 36);
    // Set before any client thread exists and not changed after, so the threads read it without a
    // lock.
    g_password = password;
    Cluster cluster(QStringLiteral(QRV_SOURCE_DIR "/scripts/cluster"), password);

    // The office's hosts hold a descriptor each, the balancer's maxconn wants as many.
    rlimit files{};
    // Raises the soft limit to the hard one. Child processes inherit it, so it reaches what the
    // cluster script starts as well.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    bool ok = true;
    // --throughput-only switches off the rolling restart and the office too, not just the two soak
    // phases.
    if (o.soak && o.runs("soak"))
        ok = soak(o, cluster, false);
    // The phase stands before `&& ok`, here and below, so that it runs even when an earlier one
    // failed.
    if (o.soak && o.runs("soak") && !g_interrupted)
        ok = soak(o, cluster, true) && ok;
    if (o.soak && o.runs("restart") && !g_interrupted)
        ok = rollingRestart(o, cluster) && ok;
    for (int hosts : o.office)
        if (o.soak && o.runs("office") && !g_interrupted)
            ok = office(o, cluster, hosts) && ok;
    if (!g_interrupted && !o.throughput.empty() && o.runs("throughput"))
        ok = throughputTable(o, cluster) && ok;
    // An interrupted run exits with 1 even if all it finished had passed.
    return ok && !g_interrupted ? 0 : 1;
}
