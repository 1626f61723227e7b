#pragma once
#include "core/errors.h"
#include "rpc/result.h"
#include "rpc/rpc_client.h"
#include "server/db/db.h"
#include "sql_script.h" // statementsOf, fixtureScript

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qrv::server {
class AppServer;
}

namespace qrv::test {

// An application server in this process, listening on loopback, over SQLite or PostgreSQL: the
// same data (tests/support/fixture.sql) on both, so one table of cases runs against each. The
// PostgreSQL one uses a schema of its own in the database of QRV_TEST_PG_URL, dropped at the end.
// One server per database kind per test process; reset() puts the fixture back between cases.
// Operators: TESTE (companies 01 and 02, password kPassword) and OUTRO (company 02 only).
class ServerFixture {
public:
    static constexpr const char* kPassword = "senha-de-teste";
    static constexpr const char* kOtherPassword = "outra-senha";

    static QStringList backends(); // "sqlite", "postgresql"
    // The fixture for a backend, started on first use; null with `why` when it cannot run here.
    static ServerFixture* get(const QString& backend, QString* why);
    static void releaseAll();
    // Makes the database at url with the first operator, TESTE, in companies 01 and 02.
    static void initWithFirstOperator(const std::string& url);

    ~ServerFixture();
    void reset();
    int port() const { return m_port; }
    const std::string& url() const { return m_url; }
    server::DbConnection& db() { return *m_db; }

    // A client logged in as TESTE, kept across cases.
    rpc::RpcClient& client() { return *m_client; }
    std::unique_ptr<rpc::RpcClient> newClient(const QString& op = QStringLiteral("TESTE"),
                                              const QString& password = QString::fromLatin1(kPassword));

    // Helpers for assertions.
    rpc::Result call(const QString& method, const std::vector<core::Value>& params);
    std::string scalar(const std::string& sql);
    std::int64_t count(const std::string& sql);

private:
    ServerFixture() = default;
    bool start(const QString& backend, QString* why);

    QTemporaryDir m_dir;
    std::string m_url, m_adminUrl, m_schema;
    std::unique_ptr<server::DbConnection> m_db;
    std::unique_ptr<server::AppServer> m_server;
    std::unique_ptr<std::thread> m_thread;
    std::unique_ptr<rpc::RpcClient> m_client;
    int m_port = 0;
};

// Cases run once per backend: add(backend) for each of ServerFixture::backends().
template <class F> void forEachBackend(F add)
{
    for (const QString& b : ServerFixture::backends())
        add(b);
}
// "backend: name", the name of a case's row on one backend.
QByteArray rowName(const QString& backend, const char* name);
// The "backend" column with one row per backend, for cases that take nothing else.
void backendRows();

// Packet pieces for assertions.
QJsonObject packetOf(const rpc::Result& r);
QJsonArray fieldsOf(const rpc::Result& r);
QString rawFields(const rpc::Result& r); // the "fields" array exactly as sent
QJsonArray rowsOf(const rpc::Result& r);
QStringList column(const rpc::Result& r, int index); // texts of one column ("" for null)

// Shorthand: a text argument by reference / by value.
// Field lists of change sets as the screens' data sets send them.
inline const char* const kScreenTestFields =
    R"([{"name":"CDEMPRESA","type":"string","size":2},{"name":"CDCAND","type":"string","size":12},)"
    R"({"name":"CDTESTE","type":"string","size":3},{"name":"NMTESTE","type":"string","size":20},)"
    R"({"name":"DTTESTCAND","type":"datetime"},{"name":"NRNTTESTCAND","type":"string","size":15},)"
    R"({"name":"DSOBTESTCAND","type":"string","size":500},{"name":"CDSITUCAND","type":"string","size":2},)"
    R"({"name":"NMSITUCAND","type":"string","size":20},{"name":"CDOPERADOR","type":"string","size":12},)"
    R"({"name":"DSGRAUQUALIFIC","type":"string","size":100},{"name":"NMOPERADOR","type":"string","size":50}])";
inline const char* const kScreenEvalFields =
    R"([{"name":"DTAVALCAND","type":"datetime"},{"name":"DSOBSAVACAND","type":"string","size":100},)"
    R"({"name":"DSGRAUQUACAN","type":"string","size":100},{"name":"CDCAND","type":"string","size":12},)"
    R"({"name":"CDEMPRESA","type":"string","size":2}])";

inline core::Value ref(const QString& s)
{
    return core::Value::text(s, true);
}
inline core::Value val(const QString& s)
{
    return core::Value::text(s);
}

} // namespace qrv::test

// Fetches the backend column and the fixture for it, reset to the fixture data; skips the row when
// that database is not available here.
#define QRV_FIXTURE(var)                                                                                     \
    QFETCH(QString, backend);                                                                                \
    QString var##Why;                                                                                        \
    qrv::test::ServerFixture* var = qrv::test::ServerFixture::get(backend, &var##Why);                       \
    if (!var)                                                                                                \
        QSKIP(qPrintable(var##Why));                                                                         \
    var->reset()
