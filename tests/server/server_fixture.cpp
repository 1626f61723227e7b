#include "server_fixture.h"

#include "server/app_server.h"
#include "server/init_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QtTest>
#include <map>
#include <thread>

namespace qrv::test {
namespace {

std::map<QString, std::unique_ptr<ServerFixture>>& fixtures()
{
    static std::map<QString, std::unique_ptr<ServerFixture>> all;
    return all;
}

std::map<QString, QString>& failures()
{
    static std::map<QString, QString> all;
    return all;
}

std::string withSearchPath(const std::string& url, const std::string& schema)
{
    // The application name tells this process's sessions apart from those of tests running beside it.
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema +
           "&application_name=" + schema;
}

} // namespace

QStringList ServerFixture::backends()
{
    return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
}

void ServerFixture::initWithFirstOperator(const std::string& url)
{
    QString out;
    QTextStream ts(&out);
    server::InitOptions init;
    init.dbUrl = url;
    init.operatorCode = QStringLiteral("TESTE");
    init.operatorName = QStringLiteral("Operador de Teste");
    init.companies = {QStringLiteral("01"), QStringLiteral("02")};
    init.password = QString::fromLatin1(kPassword);
    server::InitCommand::run(init, ts);
}

ServerFixture* ServerFixture::get(const QString& backend, QString* why)
{
    auto& all = fixtures();
    if (auto it = all.find(backend); it != all.end())
        return it->second.get();
    if (auto it = failures().find(backend); it != failures().end()) {
        *why = it->second;
        return nullptr;
    }
    std::unique_ptr<ServerFixture> f(new ServerFixture);
    if (!f->start(backend, why)) {
        failures()[backend] = *why;
        return nullptr;
    }
    return all.emplace(backend, std::move(f)).first->second.get();
}

void ServerFixture::releaseAll()
{
    fixtures().clear();
}

bool ServerFixture::start(const QString& backend, QString* why)
{
    if (backend == QLatin1String("sqlite")) {
        m_url = "sqlite:" + m_dir.filePath(QStringLiteral("t.db")).toStdString();
    } else {
        const QByteArray pg = qgetenv("QRV_TEST_PG_URL");
        if (pg.isEmpty()) {
            *why = QStringLiteral("QRV_TEST_PG_URL is not set: no PostgreSQL here");
            return false;
        }
        m_adminUrl = pg.toStdString();
        m_schema = "qrv_t" + std::to_string(QCoreApplication::applicationPid()) + "_" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000);
        try {
            auto admin = server::openDatabase(m_adminUrl);
            admin->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE; CREATE SCHEMA " + m_schema);
        } catch (const std::exception& e) {
            *why = QStringLiteral("PostgreSQL at QRV_TEST_PG_URL is not usable: %1")
                       .arg(QString::fromUtf8(e.what()));
            return false;
        }
        m_url = withSearchPath(m_adminUrl, m_schema);
    }

    try {
        initWithFirstOperator(m_url);
        QString out;
        QTextStream ts(&out);
        server::InitOptions init;
        init.dbUrl = m_url;
        init.operatorCode = QStringLiteral("OUTRO");
        init.operatorName = QStringLiteral("Outro Operador");
        init.companies = {QStringLiteral("02")};
        init.password = QString::fromLatin1(kOtherPassword);
        server::InitCommand::run(init, ts);

        m_db = server::openDatabase(m_url);
        server::ServeOptions options;
        options.dbUrl = m_url;
        options.port = 0;
        options.threads = 8;
        options.log = nullptr;
        m_server = std::make_unique<server::AppServer>(options);
        m_port = m_server->bind();
        m_thread = std::make_unique<std::thread>([this] { m_server->run(); });
        reset();
        m_client = newClient();
    } catch (const core::Error& e) {
        *why = QStringLiteral("server set-up failed: %1").arg(e.text());
        return false;
    } catch (const std::exception& e) {
        *why = QStringLiteral("server set-up failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

ServerFixture::~ServerFixture()
{
    m_client.reset(); // its keep-alive connection would hold a worker until its timeout
    if (m_server)
        m_server->stop();
    if (m_thread)
        m_thread->join();
    m_server.reset();
    m_db.reset();
    if (!m_schema.empty()) {
        try {
            server::openDatabase(m_adminUrl)->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        } catch (const std::exception&) {
        }
    }
}

void ServerFixture::reset()
{
    server::Transaction tx(*m_db, true);
    m_db->execScript(
        "DELETE FROM ADMISSAO; DELETE FROM AVALCAND; DELETE FROM TESTCAND; DELETE FROM SITUACAOCAND;"
        " DELETE FROM CANDIDATO; DELETE FROM TESTESELEC; DELETE FROM SITUCAND; DELETE FROM AUDITORIA;"
        " DELETE FROM IDEMPOTENCIA;"
        " DELETE FROM EMPRESA WHERE CDEMPRESA NOT IN ('01', '02')");
    for (const QString& s : statementsOf(fixtureScript()))
        m_db->execScript(s.toStdString());
    tx.commit();
}

std::unique_ptr<rpc::RpcClient> ServerFixture::newClient(const QString& op, const QString& password)
{
    auto c = std::make_unique<rpc::RpcClient>(QStringLiteral("127.0.0.1"), m_port, 20000);
    if (!op.isEmpty())
        c->login(op, password);
    return c;
}

rpc::Result ServerFixture::call(const QString& method, const std::vector<core::Value>& params)
{
    return m_client->call(QStringLiteral("QRV00300.rdmAvaliacao"), method, params);
}

std::string ServerFixture::scalar(const std::string& sql)
{
    return m_db->scalarText(sql);
}

std::int64_t ServerFixture::count(const std::string& sql)
{
    return m_db->scalarInt(sql);
}

QByteArray rowName(const QString& backend, const char* name)
{
    return (backend + QStringLiteral(": ") + QString::fromUtf8(name)).toUtf8();
}

void backendRows()
{
    QTest::addColumn<QString>("backend");
    forEachBackend([](const QString& b) { QTest::newRow(qPrintable(b)) << b; });
}

QJsonObject packetOf(const rpc::Result& r)
{
    if (r.data.type() != core::Value::Type::Packet)
        return {};
    const std::string& json = r.data.packetJson();
    return QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size()))).object();
}

QJsonArray fieldsOf(const rpc::Result& r)
{
    return packetOf(r).value(QStringLiteral("fields")).toArray();
}

QString rawFields(const rpc::Result& r)
{
    if (r.data.type() != core::Value::Type::Packet)
        return {};
    const std::string& json = r.data.packetJson();
    const auto start = json.find('[');
    const auto end = json.find("],\"rows\"");
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return QString::fromStdString(json.substr(start, end + 1 - start));
}

QJsonArray rowsOf(const rpc::Result& r)
{
    return packetOf(r).value(QStringLiteral("rows")).toArray();
}

QStringList column(const rpc::Result& r, int index)
{
    QStringList out;
    for (const auto& row : rowsOf(r))
        out << row.toArray().at(index).toString();
    return out;
}

} // namespace qrv::test
