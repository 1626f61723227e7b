// The test-support server that other tests stand on: it comes up with the fixture, records calls,
// survives stop/start on the same port, and a stopped server is a transport failure for clients.
#include "test_server.h"

#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"

#include <QtTest>

using qrv::core::Value;
using qrv::rpc::RpcClient;
using qrv::rpc::RpcError;
using qrv::test::TestServer;

class TestTestServer : public QObject {
    Q_OBJECT
private slots:
    void servesFixtureAndRecordsCalls()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        RpcClient client(server.host(), server.port());
        // The login goes through the server as a call of its own, so it is the first of the two
        // entries expected in the record below.
        const auto info = client.login(server.operatorCode(), server.password());
        QCOMPARE(info.operatorName, QStringLiteral("Operador de Teste"));
        QCOMPARE(info.companies, (QStringList{QStringLiteral("01"), QStringLiteral("02")}));

        const auto r =
            client.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetTeste"),
                        {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))});
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.data.packetJson().find("\"Raciocínio Lógico\"") != std::string::npos);

        const auto calls = server.recordedCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].object, QStringLiteral("Auth"));
        QVERIFY(calls[0].params.isEmpty()); // the password never reaches the record
        QCOMPARE(calls[1].method, QStringLiteral("GetTeste"));
        // Value 0 was sent with the by-reference flag and value 1 without it; the record must keep
        // that difference along with the type.
        QCOMPARE(calls[1].text(0), QStringLiteral("01"));
        QVERIFY(calls[1].byRef(0));
        QCOMPARE(calls[1].type(1), QStringLiteral("bstr"));
        QVERIFY(!calls[1].byRef(1));
        QVERIFY(!server.serverLog().contains(server.password()));
        // An empty token would fail here too, since every string contains the empty one.
        QVERIFY(!server.serverLog().contains(client.token()));

        server.clearRecordedCalls();
        QVERIFY(server.recordedCalls().isEmpty());
        // The row written by exec must be visible to scalar, so both have to reach the same
        // database.
        QVERIFY(server.exec(
            QStringLiteral("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ('000099', 'Extra')")));
        QCOMPARE(
            server.scalar(QStringLiteral("SELECT NMCANDI FROM CANDIDATO WHERE CDCAND = '000099'")).toString(),
            QStringLiteral("Extra"));
        // A statement that fails is reported through the result of exec, not by an exception.
        QVERIFY(!server.exec(QStringLiteral("INSERT INTO NOTABLE VALUES (1)")));
    }

    void stoppedServerIsATransportFailure()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Taken while the server runs: it is needed for the expected message and for the check
        // that the restart comes back on the same port.
        const int port = server.port();
        RpcClient client(server.host(), port, 5000);
        // The client does not log in itself; it carries a token obtained through the server
        // helper.
        client.setToken(server.login());
        QVERIFY(!client.token().isEmpty());
        QVERIFY(server.stop());
        QVERIFY(!server.isRunning());
        try {
            client.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetSituCand"),
                        {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))});
            // Reached only if the call returns normally: the failure must show as an exception,
            // not as a result with ok false.
            QFAIL("a stopped server must fail the call");
        } catch (const RpcError& e) {
            QVERIFY(e.isUnavailable());
            QCOMPARE(e.detail(),
                     QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1.")
                         .arg(port));
        }
        // The same client is used again after this, still aimed at the old port, so a restart on
        // another port would break the call below.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QCOMPARE(server.port(), port);
        // The token lives in the database, so it outlives the restart.
        const auto r =
            client.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetSituCand"),
                        {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))});
        QVERIFY2(r.ok, qPrintable(r.error));
    }
};

QTEST_GUILESS_MAIN(TestTestServer)
#include "test_test_server.moc"
