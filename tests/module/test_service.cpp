// The client side of the evaluation service against a real qrv-server on loopback that records
// every call it receives: argument order, by-reference marks and types of every method, packets
// loaded into data sets with their layouts, and change sets sent and merged only once accepted.
#include "module/avaliacao_service.h"
#include "module_test.h"

#include "core/client_data_set.h"
#include "core/dates.h"
#include "core/errors.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "test_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <memory>

namespace service = qrv::module::service;
using qrv::core::ClientDataSet;
using qrv::core::FieldType;
using qrv::fw::TNetConnection;
using qrv::test::RecordedCall;
using qrv::test::TestServer;

namespace {

struct Param {
    QString vt;
    QString v; // text, or the date's number as text
    bool byRef;
};
using Params = QList<Param>;

} // namespace

Q_DECLARE_METATYPE(Params)

namespace {

Param ref(const QString& v)
{
    return {QStringLiteral("bstr"), v, true};
}
Param val(const QString& v)
{
    return {QStringLiteral("bstr"), v, false};
}

QString paramText(const QJsonObject& p)
{
    const QJsonValue v = p.value(QStringLiteral("v"));
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString();
}

// The data sets with the persistent layouts the screens give them.
std::unique_ptr<ClientDataSet> candidatos()
{
    auto ds = std::make_unique<ClientDataSet>(nullptr, QStringLiteral("cdsCandidato"));
    ds->addField(QStringLiteral("DTAVALCAND"), FieldType::DateTime);
    ds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
    ds->addField(QStringLiteral("NMCANDI"), FieldType::String, 40);
    ds->addField(QStringLiteral("NMSITUCAND"), FieldType::String, 20);
    ds->addField(QStringLiteral("DSGRAUQUACAN"), FieldType::String, 100);
    return ds;
}

std::unique_ptr<ClientDataSet> testes()
{
    auto ds = std::make_unique<ClientDataSet>(nullptr, QStringLiteral("cdsTeste"));
    ds->addField(QStringLiteral("CDEMPRESA"), FieldType::String, 2);
    ds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
    ds->addField(QStringLiteral("CDTESTE"), FieldType::String, 3);
    ds->addField(QStringLiteral("NMTESTE"), FieldType::String, 20);
    ds->addField(QStringLiteral("DTTESTCAND"), FieldType::DateTime);
    ds->addField(QStringLiteral("NRNTTESTCAND"), FieldType::String, 15);
    ds->addField(QStringLiteral("DSOBTESTCAND"), FieldType::String, 500);
    ds->addField(QStringLiteral("CDSITUCAND"), FieldType::String, 2);
    ds->addField(QStringLiteral("NMSITUCAND"), FieldType::String, 20);
    ds->addField(QStringLiteral("CDOPERADOR"), FieldType::String, 12);
    ds->addField(QStringLiteral("DSGRAUQUALIFIC"), FieldType::String, 100);
    ds->addField(QStringLiteral("NMOPERADOR"), FieldType::String, 50);
    return ds;
}

std::unique_ptr<ClientDataSet> avaliacoes()
{
    auto ds = std::make_unique<ClientDataSet>(nullptr, QStringLiteral("cdsAvaliacao"));
    ds->addField(QStringLiteral("DTAVALCAND"), FieldType::DateTime);
    ds->addField(QStringLiteral("DSOBSAVACAND"), FieldType::String, 100);
    ds->addField(QStringLiteral("DSGRAUQUACAN"), FieldType::String, 100);
    ds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
    ds->addField(QStringLiteral("CDEMPRESA"), FieldType::String, 2);
    return ds;
}

std::unique_ptr<ClientDataSet> situacao()
{
    auto ds = std::make_unique<ClientDataSet>(nullptr, QStringLiteral("cdsSituCand"));
    ds->addField(QStringLiteral("CDEMPRESA"), FieldType::String, 2);
    ds->addField(QStringLiteral("CDCAND"), FieldType::String, 10); // 10 here, 12 everywhere else
    ds->addField(QStringLiteral("CDSITUCAND"), FieldType::String, 2);
    ds->addField(QStringLiteral("NMSITUCAND"), FieldType::String, 20);
    return ds;
}

std::unique_ptr<ClientDataSet> oneDate(const char* ds, const char* field)
{
    auto out = std::make_unique<ClientDataSet>(nullptr, QString::fromLatin1(ds));
    out->addField(QString::fromLatin1(field), FieldType::DateTime);
    return out;
}

std::unique_ptr<ClientDataSet> auxFiltro()
{
    auto ds = std::make_unique<ClientDataSet>(nullptr, QStringLiteral("cdsAuxFiltro"));
    ds->addField(QStringLiteral("IDMARCADO"), FieldType::String, 1);
    ds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
    ds->addField(QStringLiteral("NMCANDI"), FieldType::String, 40);
    return ds;
}

double ole(int y, int m, int d)
{
    return qrv::core::dates::toOle(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

} // namespace

class TestService : public module_test::ModuleTest {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TNetConnection> m_net;

    // The module's own variables, as the filter unit holds them.
    QString stCdEmpresa = QStringLiteral("01");

    RecordedCall lastCall(const QString& method) const
    {
        const QList<RecordedCall> calls = m_server->recordedCalls(method);
        return calls.isEmpty() ? RecordedCall{} : calls.last();
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
        auto& session = qrv::fw::Session::instance();
        session.setServer(m_server->host(), m_server->port());
        const QString token = m_server->login();
        QVERIFY2(!token.isEmpty(), qPrintable(m_server->errorString()));
        session.setToken(token);
        m_net = std::make_unique<TNetConnection>(nullptr, QStringLiteral("netAvaliacao"));
        m_net->ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
        m_net->Host = m_server->host();
        m_net->Port = m_server->port();
        m_net->setConnected(true);
        QVERIFY(m_net->connected());
    }
    void init() { m_server->clearRecordedCalls(); }
    void cleanupTestCase()
    {
        m_net.reset();
        qrv::fw::Session::instance().clear();
    }

    // Every reader and status call: the method, its arguments in order with their marks and
    // types as the server received them, and the rows loaded (-1: a status call).
    void argumentsArriveInOrderWithTheirMarks_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Params>("expected");
        QTest::addColumn<int>("rows");

        const QString date = QString::number(ole(2025, 3, 15), 'g', 17);
        QTest::newRow("GetCandidato: filter, company, all-flag, all by reference")
            << "GetCandidato"
            << "GetCandidato" << Params{ref("_000001_000002"), ref("01"), ref("")} << 2;
        QTest::newRow("GetTeste: company by reference, candidate by value")
            << "GetTeste"
            << "GetTeste" << Params{ref("01"), val("000001")} << 3;
        QTest::newRow("GetTeste of a candidate without tests: an empty packet")
            << "GetTesteVazio"
            << "GetTeste" << Params{ref("01"), val("000003")} << 0;
        QTest::newRow("GetAvaliacao") << "GetAvaliacao"
                                      << "GetAvaliacao" << Params{ref("01"), val("000001")} << 2;
        QTest::newRow("GetSituCand: CDCAND 10 wide")
            << "GetSituCand"
            << "GetSituCand" << Params{ref("01"), val("000001")} << 1;
        QTest::newRow("GetAuxFiltro from AplicaFiltro: the eight variables by reference")
            << "GetAuxFiltro"
            << "GetAuxFiltro" << Params{ref("01"),       ref(""), ref("_001"), ref("01032025"),
                                        ref("31032025"), ref(""), ref(""),     ref("T")}
            << 1;
        QTest::newRow("GetAuxFiltro from the candidate lookup: no list, no period, 'T', by value")
            << "GetAuxFiltroLookup"
            << "GetAuxFiltro"
            << Params{ref("01"), val(""), ref("_001"), val(""), val(""), val("T"), ref(""), ref("T")} << 2;
        QTest::newRow("GetVdDtTeste: the date as dd/mm/yyyy text")
            << "GetVdDtTeste"
            << "GetVdDtTeste" << Params{ref("01"), val("000001"), val("001"), val("10/03/2025")} << 1;
        QTest::newRow("GetVdDtTeste on a free date: empty")
            << "GetVdDtTesteLivre"
            << "GetVdDtTeste" << Params{ref("01"), val("000001"), val("001"), val("11/03/2025")} << 0;
        QTest::newRow("GetVdDtAval: the date as an OLE date")
            << "GetVdDtAval"
            << "GetVdDtAval" << Params{ref("01"), val("000001"), Param{QStringLiteral("date"), date, false}}
            << 1;
        QTest::newRow("SetSituCand: candidate first, company second")
            << "SetSituCand"
            << "SetSituCand" << Params{val("000003"), ref("01"), val("03")} << -1;
        QTest::newRow("SetSituCand with an empty code clears the situation")
            << "SetSituCandVazio"
            << "SetSituCand" << Params{val("000003"), ref("01"), val("")} << -1;
        QTest::newRow("SetDelAval") << "SetDelAval"
                                    << "SetDelAval" << Params{ref("01"), val("000002")} << -1;
    }
    void argumentsArriveInOrderWithTheirMarks()
    {
        QFETCH(QString, call);
        QFETCH(QString, method);
        QFETCH(Params, expected);
        QFETCH(int, rows);

        TNetConnection& net = *m_net;
        // Variables of the filter unit, passed by reference.
        QString stFiltro = QStringLiteral("_000001_000002"), stTCandidato, stCandidato;
        QString stTeste = QStringLiteral("_001"), stDtIni = QStringLiteral("01032025"),
                stDtFim = QStringLiteral("31032025"), stTDtTeste, stSituacao,
                stTSituacao = QStringLiteral("T");
        std::unique_ptr<ClientDataSet> into;
        const std::map<QString, std::function<void()>> calls{
            {"GetCandidato",
             [&] {
                 service::GetCandidato(net, stFiltro, stCdEmpresa, stTCandidato, *(into = candidatos()));
             }},
            {"GetTeste",
             [&] { service::GetTeste(net, stCdEmpresa, QStringLiteral("000001"), *(into = testes())); }},
            {"GetTesteVazio",
             [&] { service::GetTeste(net, stCdEmpresa, QStringLiteral("000003"), *(into = testes())); }},
            {"GetAvaliacao",
             [&] {
                 service::GetAvaliacao(net, stCdEmpresa, QStringLiteral("000001"), *(into = avaliacoes()));
             }},
            {"GetSituCand",
             [&] { service::GetSituCand(net, stCdEmpresa, QStringLiteral("000001"), *(into = situacao())); }},
            {"GetAuxFiltro",
             [&] {
                 service::GetAuxFiltro(net, stCdEmpresa, stCandidato, stTeste, stDtIni, stDtFim, stTDtTeste,
                                       stSituacao, stTSituacao, *(into = auxFiltro()));
             }},
            {"GetAuxFiltroLookup",
             [&] {
                 service::GetAuxFiltroLookup(net, stCdEmpresa, stTeste, stSituacao, stTSituacao,
                                             *(into = auxFiltro()));
             }},
            {"GetVdDtTeste",
             [&] {
                 service::GetVdDtTeste(net, stCdEmpresa, QStringLiteral("000001"), QStringLiteral("001"),
                                       QStringLiteral("10/03/2025"),
                                       *(into = oneDate("cdsVdDtTeste", "DTTESTCAND")));
             }},
            {"GetVdDtTesteLivre",
             [&] {
                 service::GetVdDtTeste(net, stCdEmpresa, QStringLiteral("000001"), QStringLiteral("001"),
                                       QStringLiteral("11/03/2025"),
                                       *(into = oneDate("cdsVdDtTeste", "DTTESTCAND")));
             }},
            {"GetVdDtAval",
             [&] {
                 service::GetVdDtAval(net, stCdEmpresa, QStringLiteral("000001"), ole(2025, 3, 15),
                                      *(into = oneDate("cdsVdDtAval", "DTAVALCAND")));
             }},
            {"SetSituCand",
             [&] { service::SetSituCand(net, QStringLiteral("000003"), stCdEmpresa, QStringLiteral("03")); }},
            {"SetSituCandVazio",
             [&] { service::SetSituCand(net, QStringLiteral("000003"), stCdEmpresa, QString()); }},
            {"SetDelAval", [&] { service::SetDelAval(net, stCdEmpresa, QStringLiteral("000002")); }},
        };
        try {
            calls.at(call)();
        } catch (const qrv::core::Error& e) {
            QFAIL(qPrintable(e.text()));
        }

        const RecordedCall got = lastCall(method);
        QCOMPARE(got.object, QStringLiteral("QRV00300.rdmAvaliacao"));
        QCOMPARE(got.params.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject p = got.params.at(i).toObject();
            const QString where = QStringLiteral("%1, argument %2").arg(method).arg(i + 1);
            QVERIFY2(p.value(QStringLiteral("vt")).toString() == expected[i].vt, qPrintable(where));
            QVERIFY2(paramText(p) == expected[i].v, qPrintable(where + QStringLiteral(": ") + paramText(p)));
            QVERIFY2(p.value(QStringLiteral("byref")).toBool() == expected[i].byRef, qPrintable(where));
        }
        if (rows >= 0) {
            QVERIFY(into && into->active());
            QCOMPARE(into->recordCount(), rows);
            if (rows > 0)
                QCOMPARE(into->recNo(), 1); // the loaded set stands on its first row
        }
    }

    // The module's variables go by reference, but the client reads nothing back from them.
    void referenceArgumentsAreNotWrittenBack()
    {
        QString filtro = QStringLiteral("_000001"), empresa = QStringLiteral("01"), todos;
        auto ds = candidatos();
        service::GetCandidato(*m_net, filtro, empresa, todos, *ds);
        QCOMPARE(filtro, QStringLiteral("_000001"));
        QCOMPARE(empresa, QStringLiteral("01"));
        QCOMPARE(todos, QString());
        QCOMPARE(ds->recordCount(), 1);
    }

    // A refused read raises with the server's text and leaves the data set as it was.
    void refusedReadLeavesTheSetAlone()
    {
        auto ds = testes();
        service::GetTeste(*m_net, stCdEmpresa, QStringLiteral("000001"), *ds);
        QCOMPARE(ds->recordCount(), 3);
        QString other = QStringLiteral("03"); // not one of the operator's companies
        try {
            service::GetTeste(*m_net, other, QStringLiteral("000001"), *ds);
            QFAIL("accepted");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(QLatin1String("03")), qPrintable(e.text()));
        }
        QCOMPARE(ds->recordCount(), 3);
    }

    void noChangesSendNothing()
    {
        auto teste = testes();
        auto aval = avaliacoes();
        service::GetTeste(*m_net, stCdEmpresa, QStringLiteral("000001"), *teste);
        service::GetAvaliacao(*m_net, stCdEmpresa, QStringLiteral("000001"), *aval);
        QVERIFY(!service::SetTestCand(*m_net, *teste));
        QVERIFY(!service::SetAvaliacao(*m_net, *aval));
        QVERIFY(m_server->recordedCalls(QStringLiteral("SetTestCand")).isEmpty());
        QVERIFY(m_server->recordedCalls(QStringLiteral("SetAvaliacao")).isEmpty());
    }

    // An accepted change set goes as a packet and is merged: nothing pending, nothing sent twice.
    void acceptedChangeSetIsMerged()
    {
        auto aval = avaliacoes();
        service::GetAvaliacao(*m_net, stCdEmpresa, QStringLiteral("000003"), *aval);
        QCOMPARE(aval->recordCount(), 0);
        aval->append();
        aval->fieldByName(QStringLiteral("CDEMPRESA")).setAsString(QStringLiteral("01"));
        aval->fieldByName(QStringLiteral("CDCAND")).setAsString(QStringLiteral("000003"));
        aval->fieldByName(QStringLiteral("DTAVALCAND")).setAsString(QStringLiteral("01/06/2025"));
        aval->fieldByName(QStringLiteral("DSGRAUQUACAN")).setAsString(QStringLiteral("Apto"));
        aval->post();
        QCOMPARE(aval->changeCount(), 1);
        QVERIFY(service::SetAvaliacao(*m_net, *aval));
        QCOMPARE(aval->changeCount(), 0);

        const RecordedCall sent = lastCall(QStringLiteral("SetAvaliacao"));
        QCOMPARE(sent.params.size(), 1);
        QCOMPARE(sent.type(0), QStringLiteral("packet"));
        QCOMPARE(sent.params.at(0)[QStringLiteral("v")][QStringLiteral("changes")].toArray().size(), 1);
        QVERIFY(!service::SetAvaliacao(*m_net, *aval));
        QCOMPARE(m_server->recordedCalls(QStringLiteral("SetAvaliacao")).size(), 1);
        QCOMPARE(m_server
                     ->scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '000003'"))
                     .toInt(),
                 1);
    }

    // A change set the server refuses is not merged: its change stays pending and goes out again,
    // together with the next change, in the next change set.
    void refusedChangeSetStaysPendingAndGoesAgain()
    {
        auto aval = avaliacoes();
        service::GetAvaliacao(*m_net, stCdEmpresa, QStringLiteral("000001"), *aval);
        QCOMPARE(aval->recordCount(), 2);

        // Another user changes the first evaluation after we read it.
        QVERIFY2(
            m_server->exec(QStringLiteral("UPDATE AVALCAND SET DSGRAUQUACAN = 'Outro' WHERE CDEMPRESA = '01' "
                                          "AND CDCAND = '000001' AND DSOBSAVACAND = 'Rever matemática.'")),
            qPrintable(m_server->errorString()));
        aval->setRecNo(1);
        aval->edit();
        aval->fieldByName(QStringLiteral("DSGRAUQUACAN")).setAsString(QStringLiteral("Primeira"));
        aval->post();
        try {
            service::SetAvaliacao(*m_net, *aval);
            QFAIL("accepted over another user's change");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(QStringLiteral("alterado por outro usuário")), qPrintable(e.text()));
        }
        QCOMPARE(aval->changeCount(), 1);
        QCOMPARE(aval->fieldByName(QStringLiteral("DSGRAUQUACAN")).asString(), QStringLiteral("Primeira"));

        // The other user's change is undone; our next change takes the pending one with it.
        QVERIFY(m_server->exec(
            QStringLiteral("UPDATE AVALCAND SET DSGRAUQUACAN = 'Apto com ressalvas' WHERE "
                           "CDEMPRESA = '01' AND CDCAND = '000001' AND DSOBSAVACAND = 'Rever matemática.'")));
        aval->setRecNo(2);
        aval->edit();
        aval->fieldByName(QStringLiteral("DSGRAUQUACAN")).setAsString(QStringLiteral("Segunda"));
        aval->post();
        QCOMPARE(aval->changeCount(), 2);
        QVERIFY(service::SetAvaliacao(*m_net, *aval));
        QCOMPARE(aval->changeCount(), 0);

        const QList<RecordedCall> sent = m_server->recordedCalls(QStringLiteral("SetAvaliacao"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].params.at(0)[QStringLiteral("v")][QStringLiteral("changes")].toArray().size(), 1);
        QCOMPARE(sent[1].params.at(0)[QStringLiteral("v")][QStringLiteral("changes")].toArray().size(), 2);
        QCOMPARE(m_server
                     ->scalar(QStringLiteral("SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = '01' AND "
                                             "CDCAND = '000001' AND DSOBSAVACAND = 'Rever matemática.'"))
                     .toString(),
                 QStringLiteral("Primeira"));
        QCOMPARE(
            m_server
                ->scalar(QStringLiteral("SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = '01' AND "
                                        "CDCAND = '000001' AND DSOBSAVACAND = 'Perfil alinhado à vaga.'"))
                .toString(),
            QStringLiteral("Segunda"));
    }

    // A change set that cannot reach the server stays pending as well.
    void unreachableServerKeepsTheChange()
    {
        auto teste = testes();
        service::GetTeste(*m_net, stCdEmpresa, QStringLiteral("000002"), *teste);
        teste->edit();
        teste->fieldByName(QStringLiteral("NRNTTESTCAND")).setAsString(QStringLiteral("6,5"));
        teste->post();
        QVERIFY(m_server->stop());
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, service::SetTestCand(*m_net, *teste));
        QCOMPARE(teste->changeCount(), 1);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        QVERIFY(service::SetTestCand(*m_net, *teste));
        QCOMPARE(teste->changeCount(), 0);
        QCOMPARE(m_server
                     ->scalar(QStringLiteral("SELECT NRNTTESTCAND FROM TESTCAND WHERE CDEMPRESA = '01' AND "
                                             "CDCAND = '000002' AND CDTESTE = '001'"))
                     .toString(),
                 QStringLiteral("6,5"));
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
