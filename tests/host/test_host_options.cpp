// The host's options: the command line over the settings file, and the refusals.
#include "host/host_options.h"

#include "core/errors.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using qrv::host::HostOptions;

// Checks how HostOptions merges an argument list with a settings file, and which input it refuses.
// The parsing tests are driven by tables: each row gets a settings file of its own from
// settingsWith(), goes through parse(), and is compared by the resulting fields or by a part of
// the error text. The last test leaves the class aside and starts the built program as a child
// process, to check exit codes and both output streams where no display exists.
class TestHostOptions : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // A settings file holding the given [host] keys.
    std::unique_ptr<QSettings> settingsWith(const QVariantMap& keys)
    {
        // The counter gives each call a new file, qrv1.ini, then qrv2.ini. With a shared name,
        // QSettings would load the keys of an earlier row and mix them into the next.
        static int n = 0;
        auto s = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("qrv%1.ini").arg(++n)),
                                             QSettings::IniFormat);
        // The "host/" prefix becomes the [host] section in the INI format, so "server" is stored
        // as host/server.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            s->setValue(QStringLiteral("host/") + it.key(), it.value());
        s->sync();
        return s;
    }

private slots:
    void commandLineWinsOverSettings_data()
    {
        // The first two columns are the input and the others the expected fields. QTEST looks them
        // up by these names, so renaming one here means renaming it there.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("open");

        // Sets every key the rows compare, so a row that uses it shows which values the command
        // line replaced.
        const QVariantMap file{{"server", "http://srv.local:9000"},
                               {"db", "sqlite:/data/qrv.db"},
                               {"company", "02"},
                               {"operator", "ANA"},
                               {"module", QStringList{"/m/a.so", "/m/b.so"}},
                               {"open", "QRV00300"}};
        QTest::newRow("only the command line")
            << QStringList{"qrv-host",
                           "--server",
                           "http://127.0.0.1:8300",
                           "--db",
                           "sqlite:/tmp/x.db",
                           "--company",
                           "01",
                           "--operator",
                           "DEMO",
                           "--module",
                           "/a.so",
                           "--module",
                           "/b.so",
                           "--open",
                           "QRV00300"}
            << QVariantMap{} << "127.0.0.1" << 8300 << "sqlite:/tmp/x.db"
            << "01"
            << "DEMO" << QStringList{"/a.so", "/b.so"} << QStringList{"QRV00300"};
        QTest::newRow("only the settings")
            << QStringList{"qrv-host"} << file << "srv.local" << 9000 << "sqlite:/data/qrv.db"
            << "02"
            << "ANA" << QStringList{"/m/a.so", "/m/b.so"} << QStringList{"QRV00300"};
        // A list is replaced as a whole, not extended: one --module leaves only /c.so and drops
        // both modules of the file. Database, operator and screen still come from the file.
        QTest::newRow("command line wins, key by key")
            << QStringList{"qrv-host", "--server", "http://10.0.0.5:8211", "--company", "03",
                           "--module", "/c.so"}
            << file << "10.0.0.5" << 8211 << "sqlite:/data/qrv.db"
            << "03"
            << "ANA" << QStringList{"/c.so"} << QStringList{"QRV00300"};
        // Without a port in the URL, 8211 applies. The single string "/x.so, /y.so" is split at
        // the comma and trimmed. Company, operator and screens may be absent and then stay empty.
        QTest::newRow("default port, comma list in the file")
            << QStringList{"qrv-host", "--server", "http://localhost"}
            << QVariantMap{{"db", "postgresql://qrv@db.local/qrv"}, {"module", "/x.so, /y.so"}} << "localhost"
            << 8211 << "postgresql://qrv@db.local/qrv" << QString() << QString()
            << QStringList{"/x.so", "/y.so"} << QStringList{};
        // A plain http address is reduced to its host name, but https stays in front of it. The
        // port is taken out in both cases.
        QTest::newRow("TLS: the host keeps its scheme for the connection")
            << QStringList{"qrv-host", "--server", "https://qrv.empresa.com.br:8443", "--db", "sqlite:/x.db"}
            << QVariantMap{} << "https://qrv.empresa.com.br" << 8443 << "sqlite:/x.db" << QString()
            << QString() << QStringList{} << QStringList{};
    }
    void commandLineWinsOverSettings()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariantMap, settings);
        auto s = settingsWith(settings);
        HostOptions o;
        // A refusal is thrown, not returned, so Run here means that all input was accepted.
        QCOMPARE(o.parse(args, *s), HostOptions::Outcome::Run);
        QTEST(o.serverHost, "host");
        QTEST(o.serverPort, "port");
        QTEST(o.databaseUrl, "db");
        QTEST(o.company, "company");
        QTEST(o.operatorCode, "op");
        QTEST(o.modules, "modules");
        QTEST(o.open, "open");
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // a part of the error text

        // Lacks only the server, so most rows add just the part they test.
        const QStringList base{"qrv-host", "--db", "sqlite:/tmp/x.db"};
        QTest::newRow("no server") << base << "Informe o servidor";
        QTest::newRow("no database") << QStringList{"qrv-host", "--server", "http://h:1"}
                                     << "Informe o banco";
        QTest::newRow("other scheme") << base + QStringList{"--server", "ftp://h:1"} << "https://";
        QTest::newRow("not a url") << base + QStringList{"--server", "h o s t"} << "inválido";
        // 70000 lies above 65535, the highest TCP port.
        QTest::newRow("port out of range") << base + QStringList{"--server", "http://h:70000"} << "inválido";
        QTest::newRow("credentials in the server url")
            << base + QStringList{"--server", "http://u:p@h:1"} << "usuário nem senha";
        QTest::newRow("path in the server url")
            << base + QStringList{"--server", "http://h:1/rpc"} << "inválido";
        // The only row whose input contains "segredo", so it is the one that gives the check for
        // repeated secrets in refusals() something to find.
        QTest::newRow("database password on the command line")
            << QStringList{"qrv-host", "--server", "http://h:1", "--db", "postgresql://qrv:segredo@db/qrv"}
            << "PGPASSWORD";
        // The server is missing here as well, so the unknown option has to be reported ahead of
        // it.
        QTest::newRow("unknown option") << base + QStringList{"--senha", "x"} << "senha";
        // Server and database are both valid, which leaves the extra word as the only reason to
        // refuse.
        QTest::newRow("stray argument")
            << base + QStringList{"--server", "http://h:1", "extra"} << "Argumento não reconhecido";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        auto s = settingsWith({});
        HostOptions o;
        // Only qrv::core::Error counts as a refusal; an exception of another type is not caught
        // here. QFAIL is reached when parse() returns normally.
        try {
            o.parse(args, *s);
            QFAIL("accepted");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
            // A secret given by mistake is never repeated back.
            QVERIFY(!e.text().contains(QLatin1String("segredo")));
        }
    }

    void helpIsNotARun()
    {
        auto s = settingsWith({});
        HostOptions o;
        // No server or database is given, so help has to be answered before the required options
        // are checked.
        QCOMPARE(o.parse({"qrv-host", "--help"}, *s), HostOptions::Outcome::Help);
        QVERIFY(o.helpText().contains(QLatin1String("--server")));
    }

    // The real program, with no display and no platform plugin chosen: these answer on a terminal.
    void answersWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        // An empty text in "out" or "err" leaves that stream unchecked, since every string
        // contains the empty one.
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--server"
                              << "";
        // Only the start of the version is compared, so later 0.x numbers still pass.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "qrv-host 0."
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "Opção desconhecida: --bogus";
    }
    void answersWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of the environment. Removing these three keeps a developer's
        // desktop session or platform setting from hiding a dependency on a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // Points the settings lookup at an empty folder, so the user's own configuration cannot
        // affect the answers.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QRV_BIN_DIR") + QStringLiteral("/qrv-host"), args);
        // Also fails when the program could not be started, and stops waiting after 30 seconds.
        QVERIFY(p.waitForFinished(30000));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        // Checked before the exit code, which means nothing if the process crashed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // QVERIFY2 is used so that a wrong code prints the program's error output, which QCOMPARE
        // would not show.
        QVERIFY2(p.exitCode() == exitCode, qPrintable(stdErr));
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
};

// Runs on a QCoreApplication, so this test needs no display either.
QTEST_GUILESS_MAIN(TestHostOptions)
#include "test_host_options.moc"
