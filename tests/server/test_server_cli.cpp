// qrv-server's command line and settings file, and the binary's refusals at start.
#include "core/errors.h"
#include "server/metrics/metrics_access.h"
#include "server/server_cli.h"

#include <QProcess>

#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace qrv::server;

namespace {

// Checks the command line in two layers. Most cases turn a shell-like line into an argument list
// and hand it to ServerCli::parse in-process, along with the path of a default settings file, then
// compare the returned ServerCommand or the text of the thrown error. The last case starts the
// real qrv-server in a cleaned environment with a temporary database and looks at its exit code
// and standard error. No state is shared between cases: those that need a settings file or a
// database create it in a temporary directory of their own.
QStringList argv(const QString& line)
{
    // The program name goes first, as in a real argv. splitCommand honours double quotes, so
    // "Operador de Teste" in a row below stays one argument.
    return QStringList{QStringLiteral("qrv-server")} + QProcess::splitCommand(line);
}

// QRV_BIN_DIR wins whenever it is set, even to an empty value; otherwise the test's own folder is
// used, which needs the application object to exist already.
QString binary()
{
    // Tests and binaries share one output folder.
    const QString dir = qEnvironmentVariableIsSet("QRV_BIN_DIR") ? qEnvironmentVariable("QRV_BIN_DIR")
                                                                 : QCoreApplication::applicationDirPath();
    return dir + QStringLiteral("/qrv-server");
}

} // namespace

// Qt Test runs a slot once per row of the _data slot that shares its name. QFETCH finds a column
// by its name and checks its type, so a column and the variable that fetches it must change
// together.
class TestServerCli : public QObject {
    Q_OBJECT
private slots:
    void serveOptions_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("insecure");
        // Without --listen the server stays on loopback, port 8211. The 0 threads here mean that
        // the option was not given: an explicit --threads 0 is refused, as refusedLines shows.
        QTest::newRow("defaults") << "serve --db sqlite:x.db"
                                  << "127.0.0.1" << 8211 << 0 << false;
        QTest::newRow("listen and threads")
            << "serve --db sqlite:x.db --listen 10.0.0.5:9000 --threads 4 --insecure"
            << "10.0.0.5" << 9000 << 4 << true;
        // The address holds colons itself, so only the one after the bracket separates the port.
        // The brackets stay part of the host.
        QTest::newRow("IPv6") << "serve --db sqlite:x.db --listen [::1]:8300"
                              << "[::1]" << 8300 << 0 << false;
        // Port 0 must pass as a valid value and not be taken for a missing port.
        QTest::newRow("any free port") << "serve --db sqlite:x.db --listen 127.0.0.1:0"
                                       << "127.0.0.1" << 0 << 0 << false;
    }
    void serveOptions()
    {
        QFETCH(QString, line);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, threads);
        QFETCH(bool, insecure);
        // The second argument stands in for the default settings file. The path does not exist, so
        // the results depend on the line alone; a missing default file is no error, unlike a
        // missing file named by --config.
        const ServerCommand c = ServerCli::parse(argv(line), QStringLiteral("/nonexistent/qrv.ini"));
        QCOMPARE(c.kind, ServerCommand::Kind::Serve);
        QCOMPARE(c.serve.dbUrl, std::string("sqlite:x.db"));
        QCOMPARE(QString::fromStdString(c.serve.host), host);
        QCOMPARE(c.serve.port, port);
        QCOMPARE(c.serve.threads, threads);
        QCOMPARE(c.serve.insecure, insecure);
        // No row sets these two lifetimes, so every row checks their defaults: 12 hours (43200 s)
        // for tokens and 24 hours (86400 s) for idempotency.
        QCOMPARE(c.serve.tokenLifetime, std::chrono::seconds(std::chrono::hours(12)));
        QCOMPARE(c.serve.idempotencyRetention, std::chrono::seconds(std::chrono::hours(24)));
    }

    void initOptions_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("demo"); // -1: no demo
        QTest::addColumn<QStringList>("companies");
        // A repeated --company adds to the list in the order given, so the two here yield 01, 02.
        QTest::newRow("operator and companies") << "init --db sqlite:x.db --operator TESTE --operator-name "
                                                   "\"Operador de Teste\" --company 01 --company 02"
                                                << -1 << QStringList{"01", "02"};
        // A bare --demo means 2000 candidates. Another size is attached with an equals sign, as in
        // the next row, so that --demo never swallows the argument after it.
        QTest::newRow("demo of the default size") << "init --db sqlite:x.db --demo" << 2000 << QStringList{};
        QTest::newRow("demo of a given size") << "init --demo=50 --db sqlite:x.db" << 50 << QStringList{};
    }
    void initOptions()
    {
        QFETCH(QString, line);
        QFETCH(int, demo);
        QFETCH(QStringList, companies);
        const ServerCommand c = ServerCli::parse(argv(line), QStringLiteral("/nonexistent/qrv.ini"));
        QCOMPARE(c.kind, ServerCommand::Kind::Init);
        // demoCandidates is empty when --demo is absent; -1 makes that state fit the int column.
        QCOMPARE(c.init.demoCandidates.value_or(-1), demo);
        QCOMPARE(c.init.companies, companies);
        // Only the row with companies passes --operator-name, so the name is checked there alone.
        if (!companies.isEmpty())
            QCOMPARE(c.init.operatorName, QStringLiteral("Operador de Teste"));
    }

    void refusedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error"); // the first line of the text
        QTest::newRow("unknown command") << "start --db sqlite:x"
                                         << "Comando desconhecido: \"start\".";
        // The message quotes the default path handed to parse, so this text must match the path
        // used in refusedLines.
        QTest::newRow("no database")
            << "serve"
            << "Falta --db URL (ou a chave db do grupo [server] de /nonexistent/qrv.ini).";
        QTest::newRow("a password argument")
            << "init --db sqlite:x --operator A --password segredo"
            << "A senha não é aceita na linha de comando: use a variável QRV_PASSWORD.";
        QTest::newRow("bad demo size") << "init --db sqlite:x --demo=muitos"
                                       << "Valor inválido para --demo: \"muitos\".";
        QTest::newRow("bad threads") << "serve --db sqlite:x --threads 0"
                                     << "Valor inválido para --threads: \"0\".";
        QTest::newRow("listen without port") << "serve --db sqlite:x --listen localhost"
                                             << "--listen pede HOST:PORTA, recebeu \"localhost\".";
        // 70000 is above 65535, the highest TCP port. The shape HOST:PORT is right, hence a
        // different message from the row above.
        QTest::newRow("port out of range") << "serve --db sqlite:x --listen 127.0.0.1:70000"
                                           << "Porta inválida em --listen: \"127.0.0.1:70000\".";
        QTest::newRow("demo is for init") << "serve --db sqlite:x --demo"
                                          << "--demo é opção de init.";
        // --listen is known to serve but not to init: options are checked against the command they
        // come with.
        QTest::newRow("an option of the other command") << "init --db sqlite:x --listen 127.0.0.1:1"
                                                        << "Opção desconhecida: --listen.";
        QTest::newRow("a stray argument") << "serve --db sqlite:x extra"
                                          << "Argumento inesperado: \"extra\".";
        QTest::newRow("backup without its file") << "backup --db sqlite:x"
                                                 << "Falta o arquivo da cópia (qrv-server backup ... ARQ).";
        // One positional argument is the copy's file; the second is the one refused, even though
        // an option follows it.
        QTest::newRow("restore of two files") << "restore a.db b.db --db sqlite:x"
                                              << "Argumento inesperado: \"b.db\".";
        // A file the user names must be readable, while the absent default file is passed over in
        // silence.
        QTest::newRow("a settings file that is not there")
            << "serve --config /nonexistent/outro.ini"
            << "Não foi possível ler o arquivo de configuração /nonexistent/outro.ini.";
        QTest::newRow("serve options are not backup's") << "backup --db sqlite:x --listen 127.0.0.1:1 c.db"
                                                        << "Opção desconhecida: --listen.";
    }
    void refusedLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        try {
            ServerCli::parse(argv(line), QStringLiteral("/nonexistent/qrv.ini"));
            // Reached only if parse returns normally, which means a bad line got through.
            QFAIL("accepted");
        } catch (const qrv::core::Error& e) {
            // Only the text before the first line break is compared exactly. The usage help that
            // follows may change freely as long as it still contains "Uso:".
            QCOMPARE(e.text().section(QLatin1Char('\n'), 0, 0), error);
            QVERIFY(e.text().contains(QStringLiteral("Uso:")));
        }
    }

    void settingsFileGivesDefaultsTheLineWins()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("qrv.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The db key stands before [server], in no group, and must still supply the database; the
        // copies test below puts it inside the group. The first two literals join into one line,
        // db=sqlite:/shared/client.db.
        f.write("db=sqlite:/shared/"
                "client.db\n[server]\nlisten=127.0.0.1:9100\nthreads=3\ntoken-hours=2\nidempotency-hours=48\n"
                "metrics-allow=10.0.0.7, 192.168.10.0/24\n"
                "trusted-proxy=10.0.0.5, ::1\ndrain-seconds=7\ndb-connections=12\n");
        // Closing flushes the text to disk before parse opens the file by its path.
        f.close();
        // With nothing but the command on the line, every value checked on this result comes from
        // the file, converted to its own unit: 2 token hours become 7200 s and 7 drain seconds
        // become 7000 ms.
        const ServerCommand a = ServerCli::parse(argv(QStringLiteral("serve")), ini);
        QCOMPARE(a.serve.dbUrl, std::string("sqlite:/shared/client.db"));
        QCOMPARE(a.serve.port, 9100);
        QCOMPARE(a.serve.threads, 3);
        QCOMPARE(a.serve.tokenLifetime, std::chrono::seconds(7200));
        QCOMPARE(a.serve.idempotencyRetention, std::chrono::seconds(48 * 3600));
        QCOMPARE(a.serve.trustedProxies, (std::vector<std::string>{"10.0.0.5", "::1"}));
        QCOMPARE(a.serve.drainPeriod, std::chrono::milliseconds(7000));
        QCOMPARE(a.serve.dbConnections, 12);
        // Read as a list by the settings file: both entries, not the first alone.
        const auto readers = MetricsAccess::parse(a.serve.metricsAllow);
        QVERIFY(readers.allows("10.0.0.7") && readers.allows("192.168.10.9") && !readers.allows("10.0.0.8"));
        // The line overrides key by key: database and port change, while threads keeps the file's
        // 3.
        const ServerCommand b =
            ServerCli::parse(argv(QStringLiteral("serve --db sqlite:mine.db --listen 127.0.0.1:9200")), ini);
        QCOMPARE(b.serve.dbUrl, std::string("sqlite:mine.db"));
        QCOMPARE(b.serve.port, 9200);
        QCOMPARE(b.serve.threads, 3);
        // A list given on the line replaces the file's list; the two are not merged.
        const ServerCommand own =
            ServerCli::parse(argv(QStringLiteral("serve --metrics-allow 10.9.9.9")), ini);
        QCOMPARE(own.serve.metricsAllow, std::string("10.9.9.9"));
        const ServerCommand c = ServerCli::parse(argv(QStringLiteral("serve --idempotency-hours 1")), ini);
        QCOMPARE(c.serve.idempotencyRetention, std::chrono::seconds(3600));
    }

    // backup and restore take their database from --db or, like serve, from the settings file, which
    // --config names in place of the default one.
    void copiesTakeTheDatabaseOfTheSettingsFile_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("db");
        // Kinds travel through the table as plain ints, which Qt Test can store and print without
        // registering the enum.
        const int backup = int(ServerCommand::Kind::Backup), restore = int(ServerCommand::Kind::Restore);
        // INI is a placeholder: the temporary file's path is known only once the test body runs,
        // which puts it in before splitting the line.
        QTest::newRow("backup, database of the file") << "backup --config INI /b/c.db" << backup << "/b/c.db"
                                                      << "sqlite:/var/lib/qrv/qrv.db";
        QTest::newRow("restore, the line wins")
            << "restore /b/c.db --db sqlite:/o.db --config INI" << restore << "/b/c.db"
            << "sqlite:/o.db";
        QTest::newRow("serve, database of the file")
            << "serve --config INI" << int(ServerCommand::Kind::Serve) << ""
            << "sqlite:/var/lib/qrv/qrv.db";
    }
    void copiesTakeTheDatabaseOfTheSettingsFile()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, db);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("qrv.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[server]\ndb=sqlite:/var/lib/qrv/qrv.db\n");
        f.close();
        // The default file given to parse holds another database: --config must win over it.
        const ServerCommand c = ServerCli::parse(argv(line.replace(QStringLiteral("INI"), ini)),
                                                 QStringLiteral("/nonexistent/qrv.ini"));
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.backup.file, file);
        // The URL lands in a different member by command: serve fills c.serve, while backup and
        // restore share c.backup.
        QCOMPARE(
            QString::fromStdString(kind == int(ServerCommand::Kind::Serve) ? c.serve.dbUrl : c.backup.dbUrl),
            db);
        QVERIFY(!c.allowRoot);
    }

    void versionAndAllowRoot()
    {
        // --version needs neither a command nor a database.
        QCOMPARE(ServerCli::parse(argv(QStringLiteral("--version"))).kind, ServerCommand::Kind::Version);
        QVERIFY(ServerCli::parse(argv(QStringLiteral("serve --db sqlite:x --allow-root"))).allowRoot);
    }

    // The binary itself: what it refuses at start, with exit code 1 and a text on standard error.
    void binaryRefusals_data()
    {
        // The error column holds a fragment to be found anywhere in standard error, not the whole
        // text. Rows with initFirst run against an initialised database, so that a missing one is
        // not what gets refused.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("initFirst");
        QTest::addColumn<QString>("error");
        QTest::newRow("init without a password")
            << QStringList{"init", "--operator", "TESTE"} << false
            << "Defina a senha do operador TESTE na variável de ambiente QRV_PASSWORD.";
        // --allow-root lets the row reach its own refusal even when the tests run as root; it has
        // no part in what is tested.
        QTest::newRow("serve never creates a database")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--allow-root"} << false
            << "não existe; execute qrv-server init.";
        QTest::newRow("serve beyond loopback without TLS")
            << QStringList{"serve", "--listen", "0.0.0.0:0", "--allow-root"} << true
            << "exige --tls-cert e --tls-key, ou --insecure.";
        QTest::newRow("TLS with a certificate only")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--tls-cert", "c.pem", "--allow-root"} << true
            << "TLS pede --tls-cert e --tls-key juntos.";
        QTest::newRow("a trusted proxy that is no address")
            << QStringList{"serve",           "--listen",           "127.0.0.1:0",
                           "--trusted-proxy", "127.0.0.1,balancer", "--allow-root"}
            << true << "--trusted-proxy: \"balancer\" não é um endereço IP.";
        QTest::newRow("too few database connections")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--db-connections", "3", "--allow-root"}
            << true << "--db-connections 3 não basta";
        // Four threads ask for 7 connections, one more than the 6 allowed. The row above is
        // refused for its connection count alone, with no --threads given.
        QTest::newRow("threads over the database connections")
            << QStringList{"serve", "--listen",  "127.0.0.1:0", "--db-connections",
                           "6",     "--threads", "4",           "--allow-root"}
            << true << "--threads 4 pede 7 conexões ao banco, mais que --db-connections 6.";
        // The one serve row without --allow-root, since the root check itself is under test.
        QTest::newRow("serve as root")
            << QStringList{"serve", "--listen", "127.0.0.1:0"} << true
            << "qrv-server: recusa servir como root: execute-o como o usuário do serviço";
        QTest::newRow("restore over a missing copy")
            << QStringList{"restore", "nenhum.db"} << true
            << "Não foi possível ler nenhum.db: o arquivo não existe.";
        QTest::newRow("metrics readers that are no address")
            << QStringList{"serve",           "--listen",         "127.0.0.1:0",
                           "--metrics-allow", "prometheus.local", "--allow-root"}
            << true << "--metrics-allow: \"prometheus.local\" não é um endereço IP nem uma rede";
    }
    void binaryRefusals()
    {
        QFETCH(QStringList, args);
        // The refusal depends on the effective user, so for anyone but root there is nothing to
        // see. Skipping here also saves the init run below.
        if (QByteArray(QTest::currentDataTag()) == "serve as root" && ::geteuid() != 0)
            QSKIP("not run as root here");
        QFETCH(bool, initFirst);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("t.db"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A password exported in the developer's shell would let "init without a password"
        // succeed.
        env.remove(QStringLiteral("QRV_PASSWORD"));
        // Points the user's configuration folder at the temporary directory, so that personal
        // settings do not leak into the run.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        if (initFirst) {
            QProcess init;
            // A copy, so that the password reaches only the preparing init and not the process
            // under test.
            QProcessEnvironment withPassword = env;
            withPassword.insert(QStringLiteral("QRV_PASSWORD"), QStringLiteral("x"));
            init.setProcessEnvironment(withPassword);
            init.start(binary(), {QStringLiteral("init"), QStringLiteral("--db"), db});
            QVERIFY(init.waitForFinished(30000));
            QCOMPARE(init.exitCode(), 0);
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(binary(), args + QStringList{QStringLiteral("--db"), db});
        // A server that wrongly accepts its options would keep running, so the timeout is what
        // turns that into a failure.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        // The messages carry accented letters, so the bytes must be decoded as UTF-8 before
        // comparing.
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(error), qPrintable(err));
        // Opening a SQLite file can create it empty, so the refusal text alone would not prove
        // that nothing was left on disk. The init row is left out, as this rule is about serve.
        if (!initFirst && args.first() == QLatin1String("serve")) // serve never creates one
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("t.db"))));
    }
};

// Creates a QCoreApplication, which applicationDirPath in binary() relies on, and needs no
// display.
QTEST_GUILESS_MAIN(TestServerCli)
#include "test_server_cli.moc"
