// Login, tokens and company rights, and what the server answers to malformed calls, over real
// HTTP on SQLite and PostgreSQL.
#include "server_fixture.h"

#include "rpc/rpc_error.h"
#include "rpc/wire.h"
#include "rpc/wire_codes.h"
#include "server/app_server.h"
#include "server/auth/password_hash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <httplib.h>

using namespace qrv::test;
using qrv::core::Value;
using qrv::rpc::Result;
using qrv::rpc::RpcClient;
using qrv::rpc::RpcError;
namespace wire = qrv::rpc::wire;
using Args = std::vector<Value>;
// Registers the argument list as a metatype so that addColumn<Args> can store it in a QVariant and
// QFETCH can read it back. The macro must stand at global scope and before the first such use.
Q_DECLARE_METATYPE(Args)

namespace {

// The part after /rpc/ in the raw HTTP tests below repeats this name, and so does the
// unknown-method message, so a rename has to touch all of them.
const QString kObject = QStringLiteral("QRV00300.rdmAvaliacao");

// {status, code, message} of a call expected to fail as a call.
struct Failure {
    // Zero stands for "no JSON-RPC error", so a comparison with a wire code cannot match a call
    // that was answered with a result.
    int status = 0, code = 0;
    QString text;
};

// Folds both ways a call can fail into one value. A result with ok false gives {200, 0, its
// error}, and a thrown RpcError gives its HTTP status, code and text. A call that succeeds gives
// {200, 0, ""}, so a test that expects a refusal fails on a plain status comparison and not on an
// escaped exception.
Failure failureOf(RpcClient& c, const QString& method, const Args& args)
{
    try {
        const Result r = c.call(kObject, method, args);
        return {200, 0, r.ok ? QString() : r.error};
    } catch (const RpcError& e) {
        return {e.httpStatus(), e.code(), e.text()};
    }
}

} // namespace

class TestRdmAccess : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot once after the last test, so the fixtures stay usable across all
    // tests and data rows of the class.
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    // The company list has two roles: it is the expected answer of an accepted login, and when
    // empty it marks the row as a refusal. A new row for an operator who logs in but has no
    // company would therefore need a column of its own.
    void login_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("companies"); // empty: refused
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "TESTE"))
                << b << "TESTE" << ServerFixture::kPassword << QStringList{"01", "02"};
            QTest::newRow(rowName(b, "OUTRO"))
                << b << "OUTRO" << ServerFixture::kOtherPassword << QStringList{"02"};
            QTest::newRow(rowName(b, "wrong password")) << b << "TESTE"
                                                        << "senha-errada" << QStringList{};
            QTest::newRow(rowName(b, "another operator's password"))
                << b << "TESTE" << ServerFixture::kOtherPassword << QStringList{};
            QTest::newRow(rowName(b, "empty password")) << b << "TESTE"
                                                        << "" << QStringList{};
            QTest::newRow(rowName(b, "unknown operator"))
                << b << "NINGUEM" << ServerFixture::kPassword << QStringList{};
            QTest::newRow(rowName(b, "operator shaped as SQL"))
                << b << "' OR '1'='1" << ServerFixture::kPassword << QStringList{};
        });
    }
    // One body serves both outcomes. The try block holds the checks of an accepted login, the
    // catch block those of a refused one, and each starts by checking that the row really expected
    // that branch.
    void login()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(QStringList, companies);
        RpcClient c(QStringLiteral("127.0.0.1"), f->port());
        try {
            const auto info = c.login(op, password);
            // Reaching this point means the server let the operator in, so a row with an empty
            // list, such as "wrong password", has to fail here.
            QVERIFY2(!companies.isEmpty(), "login should have been refused");
            QCOMPARE(info.companies, companies);
            QCOMPARE(info.operatorCode, op);
            QCOMPARE(info.token.size(), 64);
            QCOMPARE(c.token(), info.token);
            // Stored only as a hash.
            QCOMPARE(f->count("SELECT COUNT(*) FROM SESSAO WHERE DSTOKENHASH = '" + info.token.toStdString() +
                              "'"),
                     0);
            // Finding the hash exactly once shows that the session row exists, which gives the
            // count of 0 above its meaning: without this check that count would also pass if no
            // session had been stored at all.
            QCOMPARE(f->count("SELECT COUNT(*) FROM SESSAO WHERE DSTOKENHASH = '" +
                              qrv::server::PasswordHash::tokenHash(info.token.toStdString()) + "'"),
                     1);
        } catch (const RpcError& e) {
            QVERIFY2(companies.isEmpty(), qPrintable(e.text()));
            QCOMPARE(e.httpStatus(), 401);
            // A wrong password, an empty one, an unknown operator and the SQL-shaped code must all
            // give this same text, so the reply does not tell whether an operator code exists.
            QCOMPARE(e.text(), QStringLiteral("Operador ou senha inválidos."));
        }
    }

    // An empty error marks the row whose token is accepted. The other rows each have their own
    // text, so the test tells a missing, an unknown and an expired token apart even though status
    // and code are the same.
    void tokens_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("token"); // "valid", "expired", or a literal
        QTest::addColumn<QString>("error");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "valid")) << b << "valid"
                                               << "";
            QTest::newRow(rowName(b, "missing")) << b << ""
                                                 << "Acesso não autenticado: entre no sistema.";
            // The made-up token has 64 characters, the length that login() checks for real ones,
            // so it looks like a token and is refused because no session matches it.
            QTest::newRow(rowName(b, "unknown"))
                << b << QString(64, QLatin1Char('a')) << "Sessão inválida: entre no sistema novamente.";
            QTest::newRow(rowName(b, "expired")) << b << "expired"
                                                 << "Sessão expirada: entre no sistema novamente.";
        });
    }
    // Each row starts from a new client and then spoils its token as the row asks. The shared
    // client of the fixture is left alone, because other tests rely on its token.
    void tokens()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, token);
        QFETCH(QString, error);
        auto c = f->newClient();
        // The session is expired in the database by moving its expiry to 1, while the client keeps
        // sending the same token. The row is found through the hash, since the token itself is not
        // stored.
        if (token == QLatin1String("expired"))
            f->db().exec("UPDATE SESSAO SET NREXPIRA = 1 WHERE DSTOKENHASH = '" +
                         qrv::server::PasswordHash::tokenHash(c->token().toStdString()) + "'");
        else if (token != QLatin1String("valid"))
            c->setToken(token);
        // Refused before the arguments are looked at.
        const Failure got = failureOf(*c, QStringLiteral("GetSituCand"), {ref("01")});
        // The call carries one argument where GetSituCand takes two. With a valid token that
        // mistake comes to light as 400, which proves the call got past the token check; with a
        // bad token the 401 must win over it.
        if (error.isEmpty()) {
            QCOMPARE(got.status, 400);
            return;
        }
        QCOMPARE(got.status, 401);
        QCOMPARE(got.code, wire::kUnauthorized);
        QCOMPARE(got.text, error);
    }

    // Tokens live in the database: another server instance over it accepts them.
    void tokenValidOnAnotherInstance_data() { backendRows(); }
    // Starts a second AppServer in this process on the database of the fixture and calls it with a
    // token issued by the first one. A session kept only in the memory of the first server would
    // make the call fail.
    void tokenValidOnAnotherInstance()
    {
        QRV_FIXTURE(f);
        qrv::server::ServeOptions o;
        o.dbUrl = f->url();
        // Port 0 lets the system pick a free port, so the second server cannot collide with the
        // first; the number actually taken comes from bind().
        o.port = 0;
        o.threads = 2;
        o.log = nullptr;
        qrv::server::AppServer second(o);
        // The order matters: bind() must come before run() because the client needs the port, and
        // run() gets its own thread because it occupies that thread until stop() is called.
        const int port = second.bind();
        std::thread runner([&] { second.run(); });
        {
            // The inner block ends the life of the client before the server is stopped, so its
            // connection is gone by then. No login happens here; the only credential is the copied
            // token.
            RpcClient c(QStringLiteral("127.0.0.1"), port);
            c.setToken(f->client().token());
            const Result r = c.call(kObject, QStringLiteral("GetSituCand"), {ref("01"), val("000001")});
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(rowsOf(r).size(), 1);
        }
        // stop() must come before join(): join() waits for run() to return, and a std::thread that
        // is still joinable when destroyed ends the program.
        second.stop();
        runner.join();
    }

    // Each row names a company the operator has no right to, or none at all. The company is the
    // second argument of GetCandidato and SetSituCand and the first one of the other methods, so
    // the rows also show that the check looks at the right parameter for each method.
    void companyRights_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("error");
        const QString no03 = QStringLiteral("Acesso negado à empresa 03.");
        forEachBackend([&](const QString& b) {
            // Shortens the rows: the operator is TESTE unless a row names another. The lambda
            // captures the current backend by reference, so it is only valid inside this callback.
            const auto add = [&](const char* name, const char* method, const Args& args, const QString& error,
                                 const char* op = "TESTE") {
                QTest::newRow(rowName(b, name)) << b << op << method << args << error;
            };
            add("GetCandidato", "GetCandidato", {ref("_000005"), ref("03"), ref("")}, no03);
            add("GetTeste", "GetTeste", {ref("03"), val("000005")}, no03);
            add("GetAvaliacao", "GetAvaliacao", {ref("03"), val("000005")}, no03);
            add("GetSituCand", "GetSituCand", {ref("03"), val("000005")}, no03);
            add("GetAuxFiltro", "GetAuxFiltro",
                {ref("03"), val(""), ref("_001"), val(""), val(""), val("T"), ref(""), ref("T")}, no03);
            add("GetVdDtTeste", "GetVdDtTeste", {ref("03"), val("000005"), val("001"), val("01/06/2025")},
                no03);
            add("GetVdDtAval", "GetVdDtAval", {ref("03"), val("000005"), Value::date(45800)}, no03);
            add("SetSituCand", "SetSituCand", {val("000005"), ref("03"), val("")}, no03);
            add("SetDelAval", "SetDelAval", {ref("03"), val("000005")}, no03);
            add("another operator's companies", "GetTeste", {ref("01"), val("000001")},
                QStringLiteral("Acesso negado à empresa 01."), "OUTRO");
            // The whole string comes back in the message as one company code. It is compared as a
            // value and equals neither 01 nor 02, so the quote and the OR have no effect.
            add("a company code shaped as SQL", "GetTeste", {ref("01' OR '1'='1"), val("000001")},
                QStringLiteral("Acesso negado à empresa 01' OR '1'='1."));
            add("no company", "GetTeste", {ref(""), val("000001")},
                QStringLiteral("Acesso negado: empresa não informada."));
        });
    }
    void companyRights()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(Args, args);
        QFETCH(QString, error);
        // Owns the extra client until the end of the test, because the reference passed to
        // failureOf points into it. It stays null for TESTE, whose rows use the shared client.
        std::unique_ptr<RpcClient> other;
        // The password is fixed to that of OUTRO, so a row with a third operator would also need a
        // way to choose its password.
        if (op != QLatin1String("TESTE"))
            other = f->newClient(op, QString::fromLatin1(ServerFixture::kOtherPassword));
        const Failure got = failureOf(other ? *other : f->client(), method, args);
        QCOMPARE(got.status, 403);
        QCOMPARE(got.code, wire::kForbidden);
        QCOMPARE(got.text, error);
        // The rows include the writes SetSituCand and SetDelAval, so a 403 alone is not enough. No
        // audit row may exist, and the situation of company 03 and all six evaluations must still
        // be there. The totals are those of the data the fixture hands over and change with it.
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), 0);
        QCOMPARE(f->count("SELECT COUNT(*) FROM SITUACAOCAND WHERE CDEMPRESA = '03'"), 1);
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND"), 6);
    }

    // Rows that fail before a method runs: wrong count, wrong type, unknown name. Positions in the
    // messages count from 1, so {ref("01"), Value::i4(1)} is reported as argument 2.
    void badArguments_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "too few"))
                << b << "GetTeste" << Args{ref("01")} << 400
                << "Parâmetros inválidos: GetTeste espera 2 argumento(s) e recebeu 1.";
            QTest::newRow(rowName(b, "too many"))
                << b << "GetSituCand" << Args{ref("01"), val("000001"), val("x")} << 400
                << "Parâmetros inválidos: GetSituCand espera 2 argumento(s) e recebeu 3.";
            QTest::newRow(rowName(b, "a number for a text"))
                << b << "GetTeste" << Args{ref("01"), Value::i4(1)} << 400
                << "Parâmetros inválidos: o argumento 2 de GetTeste deve ser texto.";
            QTest::newRow(rowName(b, "a text for a date"))
                << b << "GetVdDtAval" << Args{ref("01"), val("000001"), val("05/04/2025")} << 400
                << "Parâmetros inválidos: o argumento 3 de GetVdDtAval deve ser data.";
            QTest::newRow(rowName(b, "a text for a change set"))
                << b << "SetTestCand" << Args{val("{}")} << 400
                << "Parâmetros inválidos: o argumento 1 de SetTestCand deve ser pacote.";
            // A default Value holds no text and is not taken as an empty string; a caller who
            // means "no text" has to send val("").
            QTest::newRow(rowName(b, "an empty value for a text"))
                << b << "GetTeste" << Args{ref("01"), Value()} << 400
                << "Parâmetros inválidos: o argumento 2 de GetTeste deve ser texto.";
            QTest::newRow(rowName(b, "unknown method"))
                << b << "DropTables" << Args{} << 404
                << "Método desconhecido: QRV00300.rdmAvaliacao.DropTables.";
        });
    }
    void badArguments()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, method);
        QFETCH(Args, args);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Failure got = failureOf(f->client(), method, args);
        QCOMPARE(got.status, status);
        QCOMPARE(got.text, error);
        // The code follows from the status: 404 stands for the unknown method, anything else for
        // bad parameters. A row with a third kind of failure would need a code column, as
        // malformedBodies_data has.
        QCOMPARE(got.code, status == 404 ? wire::kMethodNotFound : wire::kInvalidParams);
    }

    // Most bodies are derived from one good request by changing a single thing, so a refusal can
    // be traced to that change. Code 0 marks the rows that expect no error object.
    void malformedBodies_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        // The replacements below search for exact pieces of this text, without spaces. If its
        // spelling changes, a replace() that finds nothing silently leaves the request well
        // formed.
        const QByteArray good =
            R"({"jsonrpc":"2.0","id":1,"method":"GetSituCand","params":[{"vt":"bstr","v":"01"},{"vt":"bstr","v":"000001"}]})";
        forEachBackend([&](const QString& b) {
            const QString rpc = QStringLiteral("/rpc/QRV00300.rdmAvaliacao");
            QTest::newRow(rowName(b, "well formed")) << b << rpc << good << 200 << 0;
            QTest::newRow(rowName(b, "not JSON"))
                << b << rpc << QByteArray("GetSituCand(01)") << 400 << wire::kParseError;
            QTest::newRow(rowName(b, "trailing garbage"))
                << b << rpc << good + "}" << 400 << wire::kParseError;
            QTest::newRow(rowName(b, "an empty batch"))
                << b << rpc << QByteArray(" [ ]") << 400 << wire::kInvalidRequest;
            QTest::newRow(rowName(b, "a batch cut short"))
                << b << rpc << "[" + good + "," << 400 << wire::kParseError;
            // 64 copies followed by a comma and one without make 65 valid members in valid JSON,
            // so only their number can be the reason for the refusal.
            QTest::newRow(rowName(b, "a batch of 65 calls"))
                << b << rpc << "[" + (good + ",").repeated(64) + good + "]" << 400 << wire::kInvalidRequest;
            QTest::newRow(rowName(b, "JSON-RPC 1.0"))
                << b << rpc << QByteArray(good).replace("\"2.0\"", "\"1.0\"") << 400 << wire::kInvalidRequest;
            // Without an id the request is a JSON-RPC notification, which must not be answered,
            // hence 204 and an empty body.
            QTest::newRow(rowName(b, "a notification: no answer"))
                << b << rpc << QByteArray(good).replace("\"id\":1,", "") << 204 << 0;
            QTest::newRow(rowName(b, "params not a list"))
                << b << rpc << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"GetSituCand","params":{}})")
                << 400 << wire::kInvalidRequest;
            QTest::newRow(rowName(b, "a value of an unknown type"))
                << b << rpc
                << QByteArray(good).replace("\"vt\":\"bstr\",\"v\":\"01\"", "\"vt\":\"blob\",\"v\":\"01\"")
                << 400 << wire::kInvalidParams;
            // Only the first parameter changes: the second one reads "v":"000001", which does not
            // contain the searched piece.
            QTest::newRow(rowName(b, "a bstr without text"))
                << b << rpc << QByteArray(good).replace("\"v\":\"01\"", "\"v\":1") << 400
                << wire::kInvalidParams;
            // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0 and look like
            // an ordinary number, so the range has to be checked before any narrowing.
            QTest::newRow(rowName(b, "an i4 beyond 32 bits"))
                << b << rpc
                << QByteArray(good).replace("{\"vt\":\"bstr\",\"v\":\"01\"}",
                                            "{\"vt\":\"i4\",\"v\":4294967296}")
                << 400 << wire::kInvalidParams;
            // The bytes FF and FE never occur in UTF-8. The body is refused as a whole by the
            // parser, before any parameter is looked at.
            QTest::newRow(rowName(b, "text that is not UTF-8"))
                << b << rpc << QByteArray(good).replace("000001", "0000\xff\xfe") << 400 << wire::kParseError;
            // The 200000 opening brackets are never closed. The parser must give up with an error,
            // since one that recurses once per bracket could exhaust the stack and take the server
            // down.
            QTest::newRow(rowName(b, "deep nesting"))
                << b << rpc
                << QByteArray(
                       R"({"jsonrpc":"2.0","id":1,"method":"SetTestCand","params":[{"vt":"packet","v":{"a":)") +
                       QByteArray(200000, '[')
                << 400 << wire::kParseError;
            // The body is the good one in this row and the next, so only the path can cause the
            // 404.
            QTest::newRow(rowName(b, "unknown object"))
                << b << QStringLiteral("/rpc/Other") << good << 404 << wire::kMethodNotFound;
            QTest::newRow(rowName(b, "unknown path"))
                << b << QStringLiteral("/admin") << good << 404 << wire::kMethodNotFound;
        });
    }
    // Posts the bytes with httplib directly, because RpcClient encodes its own requests and could
    // not send these. The reply is then checked by kind: result, empty, or error object.
    void malformedBodies()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, code);
        httplib::Client http("127.0.0.1", f->port());
        // A valid token goes with each request, so a refusal comes from the body or the path and
        // not from a missing login.
        const httplib::Headers headers{{"Authorization", "Bearer " + f->client().token().toStdString()}};
        auto res = http.Post(path.toStdString().c_str(), headers, body.toStdString(), "application/json");
        // An empty result means that no HTTP answer arrived at all, for example because the
        // connection broke; it must be ruled out before res is dereferenced.
        QVERIFY(res);
        QCOMPARE(res->status, status);
        const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
        if (status == 200) {
            QVERIFY(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("ok")).toBool());
            return;
        }
        if (status == 204) {
            QVERIFY(res->body.empty());
            return;
        }
        const QJsonObject error = reply.value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("code")).toInt(), code);
        QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
        // The server is still there.
        QVERIFY(f->call(QStringLiteral("GetSituCand"), {ref("01"), val("000001")}).ok);
    }

    // A batch answers each member as the call alone would be answered, in order, each with its id:
    // the token and the company rights are checked per member, and an error in the middle stops
    // nothing after it. Codes: 0 a result, otherwise the member's JSON-RPC error code.
    void batches_data()
    {
        // The two lists run in parallel: codes[i] is the outcome expected for members[i], so both
        // must have the same length. The %1 in the members is the place of the id, which batches()
        // fills in.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("who"); // TESTE, OUTRO (company 02 only) or none
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QList<int>>("codes");
        const QByteArray sit01 =
            R"({"jsonrpc":"2.0","id":%1,"method":"GetSituCand","params":[{"vt":"bstr","v":"01","byref":true},{"vt":"bstr","v":"000001"}]})";
        const QByteArray sit02 = QByteArray(sit01).replace("\"v\":\"01\"", "\"v\":\"02\"");
        const QByteArray oneParam =
            R"({"jsonrpc":"2.0","id":%1,"method":"GetSituCand","params":[{"vt":"bstr","v":"01"}]})";
        const QByteArray unknown = R"({"jsonrpc":"2.0","id":%1,"method":"Nope","params":[]})";
        // Would set the situation of candidate 000001 to 04. It is used only in the row without a
        // token, and the last check of batches() looks for its effect.
        const QByteArray write =
            R"({"jsonrpc":"2.0","id":%1,"method":"SetSituCand","params":[{"vt":"bstr","v":"000001"},{"vt":"bstr","v":"01","byref":true},{"vt":"bstr","v":"04"}]})";
        forEachBackend([&](const QString& b) {
            // The member "5" is valid JSON but not a request object, so it gets an error of its
            // own and does not spoil the batch. The repeated sit01 at the end shows that work goes
            // on after three errors in a row.
            QTest::newRow(rowName(b, "errors in the middle"))
                << b << "TESTE" << QByteArrayList{sit01, oneParam, unknown, "5", sit01}
                << QList<int>{0, wire::kInvalidParams, wire::kMethodNotFound, wire::kInvalidRequest, 0};
            QTest::newRow(rowName(b, "rights per member"))
                << b << "OUTRO" << QByteArrayList{sit01, sit02} << QList<int>{wire::kForbidden, 0};
            QTest::newRow(rowName(b, "no token: nothing runs"))
                << b << "none" << QByteArrayList{sit01, write}
                << QList<int>{wire::kUnauthorized, wire::kUnauthorized};
            QTest::newRow(rowName(b, "a batch of one"))
                << b << "TESTE" << QByteArrayList{sit01} << QList<int>{0};
        });
    }
    void batches()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, who);
        QFETCH(QByteArrayList, members);
        QFETCH(QList<int>, codes);
        httplib::Headers headers;
        // For "none" no branch applies and the headers stay empty, so the request goes out without
        // an Authorization line.
        if (who == QLatin1String("TESTE"))
            headers.emplace("Authorization", "Bearer " + f->client().token().toStdString());
        else if (who == QLatin1String("OUTRO"))
            headers.emplace("Authorization",
                            "Bearer " + f->newClient(QStringLiteral("OUTRO"),
                                                     QString::fromLatin1(ServerFixture::kOtherPassword))
                                            ->token()
                                            .toStdString());
        QByteArray body = "[";
        // The id is the position counted from 1, written into a copy of the member: the third
        // member gets id 3. A member without %1, such as "5", goes out unchanged. The newline
        // after each comma is plain JSON whitespace.
        for (int i = 0; i < members.size(); ++i)
            body += (i ? ",\n" : "") + QByteArray(members[i]).replace("%1", QByteArray::number(i + 1));
        body += "]";
        httplib::Client http("127.0.0.1", f->port());
        auto res = http.Post("/rpc/QRV00300.rdmAvaliacao", headers, body.toStdString(), "application/json");
        QVERIFY(res);
        // Without a token the whole request is refused from its headers: no member is read.
        const bool tokenless = who == QLatin1String("none");
        // A batch whose members are read answers 200 even if some or all of them fail; their
        // errors are found only inside the array.
        QCOMPARE(res->status, tokenless ? 401 : 200);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body));
        if (tokenless)
            QCOMPARE(
                doc.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(),
                wire::kUnauthorized);
        // The refusal without a token is a single object, and array() of such a document is empty.
        // That gives the expected size 0 and skips the loop below.
        const QJsonArray answers = doc.array();
        QCOMPARE(answers.size(), tokenless ? 0 : codes.size());
        for (int i = 0; i < answers.size(); ++i) {
            const QJsonObject a = answers[i].toObject();
            QCOMPARE(a.value(QStringLiteral("jsonrpc")).toString(), QStringLiteral("2.0"));
            // A member that is not an object has no id to repeat, so JSON-RPC asks for a null id
            // in its error. The client can match such an answer only by its position.
            if (members[i].startsWith('{'))
                QCOMPARE(a.value(QStringLiteral("id")).toInt(), i + 1);
            else
                QVERIFY(a.value(QStringLiteral("id")).isNull());
            if (codes[i] == 0) {
                QVERIFY(a.value(QStringLiteral("result")).toObject().value(QStringLiteral("ok")).toBool());
            } else {
                const QJsonObject error = a.value(QStringLiteral("error")).toObject();
                QCOMPARE(error.value(QStringLiteral("code")).toInt(), codes[i]);
                QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
            }
        }
        // The unauthenticated write was not carried out.
        QCOMPARE(QString::fromStdString(f->scalar(
                     "SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'")),
                 QStringLiteral("02"));
    }

    // The login is one password try per request: inside a batch it is refused, and nobody is
    // logged in by it.
    void loginIsNotTakenInABatch_data()
    {
        QTest::addColumn<QString>("backend");
        forEachBackend([&](const QString& b) { QTest::newRow(rowName(b, "two logins")) << b; });
    }
    void loginIsNotTakenInABatch()
    {
        QRV_FIXTURE(f);
        // No token is needed for this request. The credentials are correct, so the refusal can
        // only come from the batch around them.
        const std::string login = wire::encodeRequest(
            1, "Login", {val("TESTE"), Value::text(QString::fromLatin1(ServerFixture::kPassword))});
        httplib::Client http("127.0.0.1", f->port());
        auto res = http.Post("/rpc/Auth", "[" + login + "," + login + "]", "application/json");
        QVERIFY(res);
        const QJsonArray answers = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array();
        // Each login gets its own error, unlike the tokenless batch above, which is refused as
        // one. The absence of a result in both means that no token was handed out.
        QCOMPARE(answers.size(), 2);
        for (const QJsonValue& a : answers) {
            QVERIFY(!a.toObject().contains(QStringLiteral("result")));
            QCOMPARE(
                a.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(),
                wire::kInvalidRequest);
        }
    }

    void bodyLimit_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral(
            "sqlite"); // the limit is the HTTP layer's, not the database's
    }
    void bodyLimit()
    {
        QRV_FIXTURE(f);
        httplib::Client http("127.0.0.1", f->port());
        // One byte more than 64 MiB, that is 67108865 spaces. The request also has no token, and
        // the expected 413 shows that the size is judged before the login.
        const std::string body(64u * 1024 * 1024 + 1, ' ');
        auto res = http.Post("/rpc/QRV00300.rdmAvaliacao", body, "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 413);
        QVERIFY(f->call(QStringLiteral("GetSituCand"), {ref("01"), val("000001")}).ok);
    }

    void health_data() { backendRows(); }
    // The client neither logs in nor gets a token, so ping() must be answered for anyone who can
    // reach the port.
    void health()
    {
        QRV_FIXTURE(f);
        RpcClient c(QStringLiteral("127.0.0.1"), f->port());
        QVERIFY(c.ping());
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The class is declared in a .cpp file, so
// the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestRdmAccess)
#include "test_rdm_access.moc"
