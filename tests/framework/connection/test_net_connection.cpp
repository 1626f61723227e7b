// TNetConnection against a real qrv-server on loopback: round trip, token, re-login, failures.
#include "gui_test.h"
#include "test_server.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/pending_batch.h"
#include "framework/connection/session.h"
#include "framework/services.h"
#include "framework/services/settings.h"

#include "core/errors.h"
#include "core/packet_json.h"
#include "rpc/rpc_error.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qrv::fw;
using qrv::core::Value;

// Each test builds its own TNetConnection, opens it against one shared test server and checks the
// answers or the error type that comes back. The server and a valid token are obtained once in
// initTestCase(), and init() puts address, token and company back into the Session singleton
// before each test, so a test may spoil any of them. Connections take their address from that
// session while opening, through the BeforeConnect handler set by connectTo(). Tests that stop the
// server start it again at their end, because the later ones use the same instance.
class TestNetConnection : public qrv::test::GuiTest {
    Q_OBJECT
    qrv::test::TestServer* m_server = nullptr;
    QString m_token;

    // Only prepares the connection: the caller still has to call setConnected(true), or let call()
    // open it. It must run before opening, since the handler installed here supplies the real
    // address.
    void connectTo(TNetConnection& net)
    {
        net.ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
        net.Host = QStringLiteral("192.0.2.1"); // the layout's host: never contacted
        // The handler reads the session address at connect time, not now. A test can therefore
        // change the session's server after connectTo() and still affect the next connect, as
        // failedConnectWithThrowRaises() does.
        net.BeforeConnect = [](TNetConnection& c) {
            c.Host = WebURL();
            c.Port = WebPort();
        };
    }

    // The company goes by reference and the second argument by value. The default "01" is the
    // company init() sets in the session; passing "03" yields a 403 refusal.
    std::vector<Value> testArgs(const QString& company = QStringLiteral("01"))
    {
        return {Value::text(company, true), Value::text(QStringLiteral("000001"))};
    }

private slots:
    // Order matters: the server must be running before server() is kept and login() is asked for
    // the token that init() hands to every test.
    void initTestCase()
    {
        QString why;
        QVERIFY2(startServer(&why), qPrintable(why));
        m_server = &server();
        m_token = m_server->login();
        QVERIFY2(!m_token.isEmpty(), qPrintable(m_server->errorString()));
    }
    // QtTest runs this before each test function. It clears the session first and then fills it,
    // which undoes the expired tokens and the unreachable address left by earlier tests.
    void init()
    {
        Session& s = Session::instance();
        s.clear();
        s.setServer(m_server->host(), m_server->port());
        s.setToken(m_token);
        s.setCompany(QStringLiteral("01"));
    }
    void cleanupTestCase() { Session::instance().clear(); }

    void roundTripUsesTheAddressReportedAtConnectTime()
    {
        TNetConnection net(nullptr, QStringLiteral("netAvaliacao"));
        connectTo(net);
        // With exceptions off, a failed connect is reported by the check below together with
        // lastError(), instead of ending the test with an exception.
        net.ThrowException = false;
        net.setConnected(true);
        QVERIFY2(net.connected(), qPrintable(net.lastError()));
        // Host now differs from the value connectTo() assigned, which proves that BeforeConnect
        // ran and that its change was kept.
        QCOMPARE(net.Host, m_server->host());
        QCOMPARE(net.Port, m_server->port());

        const qrv::rpc::Result r = net.AppServer().call(QStringLiteral("GetTeste"), testArgs());
        QVERIFY2(r.ok, qPrintable(r.error));
        const Value packet = CheckResultServ(r, true, 0);
        QCOMPARE(packet.type(), Value::Type::Packet);
        QCOMPARE(qrv::core::decodePacket(packet.packetJson()).rows.size(), size_t(3));

        // The call reached the server as sent, the company by reference.
        const auto calls = m_server->recordedCalls(QStringLiteral("GetTeste"));
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.last().text(0), QStringLiteral("01"));
        QVERIFY(calls.last().byRef(0));
        QCOMPARE(calls.last().text(1), QStringLiteral("000001"));

        // After an explicit close, a call through AppServer() raises an error and does not reopen
        // the connection. Compare net.call() on a connection that failed to open, which tries to
        // connect again.
        net.setConnected(false);
        QVERIFY(!net.connected());
        try {
            net.AppServer().call(QStringLiteral("GetTeste"), testArgs());
            QFAIL("a closed connection called the server");
        } catch (const qrv::core::Error& e) {
            QVERIFY(e.text().contains(QStringLiteral("fechada")));
        }
    }

    // Refusals by a reachable server surface as RpcError carrying the HTTP status: 403 for a
    // company the operator lacks, 404 for an unknown call. The second call uses the same
    // connection, so a refusal does not make it unusable.
    void protocolRefusalsArriveAsErrors()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        try {
            net.call(QStringLiteral("GetTeste"),
                     testArgs(QStringLiteral("03"))); // not the operator's company
            QFAIL("no error");
        } catch (const qrv::rpc::RpcError& e) {
            QCOMPARE(e.httpStatus(), 403);
            QVERIFY(!e.text().isEmpty());
        }
        try {
            net.call(QStringLiteral("NaoExiste"), {});
            QFAIL("no error");
        } catch (const qrv::rpc::RpcError& e) {
            QCOMPARE(e.httpStatus(), 404);
        }
    }

    // Covers the three outcomes of a refused token: no handler, a handler that renews the token,
    // and a handler that gives up.
    void expiredTokenLogsInAgainAndRetriesOnce()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        // The token is replaced after connecting and the very next call is refused, so the
        // session's current token counts for each call, not the one present at connect time.
        Session::instance().setToken(QStringLiteral("token-vencido"));

        // Without a handler the refusal reaches the caller.
        try {
            net.call(QStringLiteral("GetTeste"), testArgs());
            QFAIL("no error");
        } catch (const qrv::rpc::RpcError& e) {
            QVERIFY(e.isUnauthorized());
        }

        int relogins = 0;
        // Returning true means the session holds a fresh token and the call is to be sent again.
        // The handler must store that token itself before returning, otherwise the retry would
        // carry the expired one.
        Session::instance().setReloginHandler([&] {
            ++relogins;
            Session::instance().setToken(m_token);
            return true;
        });
        const qrv::rpc::Result r = net.call(QStringLiteral("GetTeste"), testArgs());
        QVERIFY(r.ok);
        QCOMPARE(relogins, 1);

        // A handler that gives up: the refusal passes on, tried once.
        Session::instance().setToken(QStringLiteral("token-vencido"));
        Session::instance().setReloginHandler([&] {
            ++relogins;
            return false;
        });
        QVERIFY_THROWS_EXCEPTION(qrv::rpc::RpcError, net.call(QStringLiteral("GetTeste"), testArgs()));
        // The counter goes from 1 to 2: the handler was asked once more, and its false ended the
        // attempt with the original kind of error.
        QCOMPARE(relogins, 2);
    }

    // A batch whose members say the token expired: one re-login, the whole batch sent again, and
    // every member answered with the new token.
    void expiredTokenInABatchLogsInAgainOnce()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        // The same two calls are sent with and without a handler, so the only difference between
        // both attempts is the re-login.
        const std::vector<qrv::rpc::Call> calls{{QStringLiteral("GetTeste"), testArgs()},
                                                {QStringLiteral("GetSituCand"), testArgs()}};
        Session::instance().setToken(QStringLiteral("token-vencido"));
        // No handler: the refusal stays (the server refuses the whole batch from its headers).
        try {
            net.callBatch(calls);
            QFAIL("an expired token was accepted");
        } catch (const qrv::rpc::RpcError& e) {
            QVERIFY(e.isUnauthorized());
        }
        std::vector<qrv::rpc::CallOutcome> out;

        int relogins = 0;
        Session::instance().setReloginHandler([&] {
            ++relogins;
            Session::instance().setToken(m_token);
            return true;
        });
        out = net.callBatch(calls);
        QCOMPARE(relogins, 1);
        // Taking moves the results out of the outcomes; out is assigned anew below before it is
        // read again.
        for (qrv::rpc::CallOutcome& o : out)
            QVERIFY(std::move(o).take().ok);

        // A company not granted is no expiry: no re-login, the member's own error.
        out = net.callBatch({{QStringLiteral("GetTeste"), testArgs(QStringLiteral("03"))},
                             {QStringLiteral("GetSituCand"), testArgs()}});
        // Still 1 from the batch before. A refusal of one member does not throw from callBatch():
        // it sits in that member's outcome, at the same index as its call, and the other member is
        // answered normally.
        QCOMPARE(relogins, 1);
        QVERIFY(out[0].error);
        QCOMPARE(out[0].error->httpStatus(), 403);
        QVERIFY(!out[1].error);
    }

    void failedConnectWithoutThrowStaysClosedAndTheNextCallSaysWhy()
    {
        TNetConnection net;
        connectTo(net);
        net.ThrowException = false;
        // Stopped before the first connect, so the failure arises while opening, unlike in
        // transportFailureDuringACallIsReadable().
        QVERIFY(m_server->stop());
        net.setConnected(true); // no exception
        QVERIFY(!net.connected());
        QVERIFY(net.lastError().contains(QStringLiteral("Não foi possível conectar")));
        QVERIFY(net.lastError().contains(QString::number(m_server->port())));
        try {
            // The connection is not open, so call() tries to connect by itself. It throws even
            // though ThrowException is false, as it has no result to return, and its text gives
            // the connect failure.
            net.call(QStringLiteral("GetTeste"), testArgs());
            QFAIL("no error");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Não foi possível conectar")), qPrintable(e.text()));
        }
        // Once the server is back, the next call connects.
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // The session still holds the address init() stored, so this succeeds only if the
        // restarted server listens on the same port.
        QVERIFY(net.call(QStringLiteral("GetTeste"), testArgs()).ok);
        QVERIFY(net.connected());
    }

    void failedConnectWithThrowRaises()
    {
        TNetConnection net;
        connectTo(net);
        net.ThrowException = true;
        // Changed after connectTo() but before opening; BeforeConnect picks it up. The shared
        // server keeps running, and init() restores its address for the next test.
        Session::instance().setServer(QStringLiteral("127.0.0.1"), 1); // nothing listens there
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, net.setConnected(true));
        QVERIFY(!net.connected());
    }

    void transportFailureDuringACallIsReadable()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        // Stopped after a successful connect, so the connection still counts as open and the
        // failure happens inside the call, arriving as RpcError.
        QVERIFY(m_server->stop());
        try {
            net.call(QStringLiteral("GetTeste"), testArgs());
            QFAIL("no error");
        } catch (const qrv::rpc::RpcError& e) {
            // Portuguese, what to do, and no call name nor address in it (those go to the log).
            QVERIFY(e.isUnavailable());
            QVERIFY2(e.text().startsWith(QStringLiteral("O servidor de aplicação está indisponível")),
                     qPrintable(e.text()));
            QVERIFY2(!e.text().contains(QStringLiteral("GetTeste")) && !e.text().contains(u':'),
                     qPrintable(e.text()));
        }
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    // ---- batches sent ahead (prefetchBatch): the same answer as the call made now ----

    void aBatchSentAheadAnswersAsTheCallDoesOnce()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        const std::vector<qrv::rpc::Call> calls{{QStringLiteral("GetTeste"), testArgs()},
                                                {QStringLiteral("GetSituCand"), testArgs()}};
        // A null pointer would mean the batch was not accepted for sending ahead, as in
        // aWriteIsNeverSentAhead().
        std::shared_ptr<PendingBatch> ahead = net.prefetchBatch(calls);
        QVERIFY(ahead);
        std::vector<qrv::rpc::CallOutcome> now = net.callBatch(calls); // waits for it first
        // take() waits at most the given time and yields an empty value when there is nothing fit
        // to give. The outcomes are compared with the direct call's by their packet JSON.
        auto taken = ahead->take(std::chrono::seconds(10));
        QVERIFY(taken);
        QCOMPARE(taken->size(), now.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            QVERIFY(!(*taken)[i].error && !now[i].error);
            QCOMPARE((*taken)[i].result.data.packetJson(), now[i].result.data.packetJson());
        }
        QVERIFY(!ahead->take(std::chrono::seconds(10))); // given once
    }

    // One writing call is enough to turn down the whole batch, even though the other member only
    // reads.
    void aWriteIsNeverSentAhead()
    {
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        QVERIFY(!net.prefetchBatch(
            {{QStringLiteral("GetTeste"), testArgs()}, {QStringLiteral("SetDelAval"), testArgs()}}));
    }

    void aWriteOfAnyConnectionMakesWhatWasSentAheadUnfit()
    {
        // Two separate connections: the write goes through other, yet it must invalidate what net
        // sent ahead.
        TNetConnection net, other;
        connectTo(net);
        connectTo(other);
        net.setConnected(true);
        other.setConnected(true);
        std::shared_ptr<PendingBatch> ahead =
            net.prefetchBatch({{QStringLiteral("GetSituCand"), testArgs()}});
        QVERIFY(ahead);
        // Refused or not, a write may have changed what was read.
        try {
            other.call(QStringLiteral("SetSituCand"),
                       {Value::text(QStringLiteral("999999")), Value::text(QStringLiteral("01"), true),
                        Value::text(QStringLiteral("01"))});
        } catch (const qrv::core::Error&) {
        }
        // Empty although the read itself may have completed: the answer could predate the write,
        // so it must not be used.
        QVERIFY(!ahead->take(std::chrono::seconds(10)));
    }

    // The pending batch is shared, so it outlives the connection, and its answer can still be
    // taken after the connection is destroyed.
    void closingWaitsForWhatWasSentAhead()
    {
        std::shared_ptr<PendingBatch> ahead;
        {
            TNetConnection net;
            connectTo(net);
            net.setConnected(true);
            ahead = net.prefetchBatch({{QStringLiteral("GetTeste"), testArgs()}});
            QVERIFY(ahead);
        } // the client goes while the worker may still be using it
        QVERIFY(ahead->take(std::chrono::seconds(10)));
    }

    // The timeout is picked up on opening, which is why the connection is closed and reopened
    // after the setting changes. A value that is no number, such as "nada", falls back to 30000.
    void callTimeoutComesFromTheSettings()
    {
        openSettings()->setValue(QStringLiteral("server/timeoutMs"), 1234);
        TNetConnection net;
        connectTo(net);
        net.setConnected(true);
        QCOMPARE(net.timeoutMs(), 1234);
        openSettings()->setValue(QStringLiteral("server/timeoutMs"), QStringLiteral("nada"));
        net.setConnected(false);
        net.setConnected(true);
        QCOMPARE(net.timeoutMs(), 30000);
        openSettings()->remove(QStringLiteral("server/timeoutMs"));
    }
};

QTEST_MAIN(TestNetConnection)
#include "test_net_connection.moc"
