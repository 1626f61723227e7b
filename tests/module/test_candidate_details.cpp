// A candidate's details in one round trip: the three calls go in one request, and each answer is
// loaded in the calls' order as three calls one after the other would load them, so the first
// failure is the one the user sees and the sets after it keep the previous candidate's rows.
// Against a stand-in server that answers every member as the row says.
#include "module_test.h"

#include "module/avaliacao_service.h"

#include "core/client_data_set.h"
#include "core/errors.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "rpc/wire.h"
#include "rpc/wire_codes.h"

#include <QTest>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace service = qrv::module::service;
namespace wire = qrv::rpc::wire;
using qrv::core::ClientDataSet;

namespace {

std::string packetOf(const char* code)
{
    return std::string(R"({"fields":[{"name":"CDCAND","type":"string","size":12}],"rows":[[")") + code +
           "\"]]}";
}

// Answers /health, and every batch member by the kind given for its place: "ok" (a packet of
// candidate NOVO), "refused" (ok:false) or "forbidden" (a JSON-RPC error).
class StandIn {
public:
    explicit StandIn(QStringList kinds) : m_kinds(std::move(kinds))
    {
        m_http.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"status":"ok"})", "application/json");
        });
        m_http.Post(R"(/rpc/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            std::string out = "[";
            const std::vector<std::string_view> members = wire::splitBatch(req.body);
            for (std::size_t i = 0; i < members.size(); ++i) {
                const wire::Request r = wire::decodeRequest(members[i]);
                const QString kind = m_kinds.value(static_cast<int>(i));
                const QString n = QString::number(i + 1);
                qrv::rpc::Result result;
                if (i)
                    out += ',';
                if (kind == QLatin1String("forbidden")) {
                    out +=
                        wire::encodeError(r.id, wire::kForbidden, QStringLiteral("Acesso negado %1.").arg(n));
                    continue;
                }
                if (kind == QLatin1String("refused")) {
                    result.ok = false;
                    result.error = QStringLiteral("Recusado %1.").arg(n);
                } else {
                    result.data = qrv::core::Value::packet(packetOf("NOVO"));
                }
                out += wire::encodeResult(r.id, result).joined();
            }
            res.set_content(out + "]", "application/json");
        });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        while (!m_http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StandIn()
    {
        m_http.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<int> requests{0};

private:
    QStringList m_kinds;
    httplib::Server m_http;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace

class TestCandidateDetails : public module_test::ModuleTest {
    Q_OBJECT
private slots:
    void firstFailureInCallOrder_data()
    {
        QTest::addColumn<QStringList>("kinds"); // GetTeste, GetAvaliacao, GetSituCand
        QTest::addColumn<QString>("error");     // "" when all three load
        QTest::addColumn<int>("loaded");        // how many sets hold the new candidate
        QTest::newRow("all answer") << QStringList{"ok", "ok", "ok"} << "" << 3;
        QTest::newRow("the first refused") << QStringList{"refused", "ok", "ok"} << "Recusado 1." << 0;
        QTest::newRow("the middle refused") << QStringList{"ok", "refused", "ok"} << "Recusado 2." << 1;
        QTest::newRow("the last refused") << QStringList{"ok", "ok", "refused"} << "Recusado 3." << 2;
        QTest::newRow("the middle a call error")
            << QStringList{"ok", "forbidden", "ok"} << "Acesso negado 2." << 1;
        QTest::newRow("two fail: the earlier speaks")
            << QStringList{"ok", "forbidden", "refused"} << "Acesso negado 2." << 1;
    }
    void firstFailureInCallOrder()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QString, error);
        QFETCH(int, loaded);
        StandIn server(kinds);
        qrv::fw::Session::instance().setToken(QStringLiteral("t0k"));
        qrv::fw::TNetConnection net(nullptr, QStringLiteral("netAvaliacao"));
        net.ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
        net.Host = QStringLiteral("127.0.0.1");
        net.Port = server.port();
        net.setConnected(true);

        ClientDataSet teste, avaliacao, situacao;
        ClientDataSet* sets[] = {&teste, &avaliacao, &situacao};
        for (ClientDataSet* ds : sets)
            ds->setDataJson(packetOf("VELHO"));
        QString company = QStringLiteral("01");
        QString raised;
        try {
            service::GetDetalhesCandidato(net, company, QStringLiteral("000001"), teste, avaliacao, situacao);
        } catch (const qrv::core::Error& e) {
            raised = e.text();
        }
        QCOMPARE(raised, error);
        QCOMPARE(server.requests.load(), 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sets[i]->valueAt(1, 0).toString(), QString::fromLatin1(i < loaded ? "NOVO" : "VELHO"));
    }
};

QTEST_GUILESS_MAIN(TestCandidateDetails)
#include "test_candidate_details.moc"
