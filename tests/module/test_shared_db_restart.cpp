// The host's shared read-only database connection over a real PostgreSQL that is restarted, or
// down, while the screen is open: the next Confirmar of a new test result reconnects by itself
// and stores it once; while the database is down the user reads a Portuguese text, nothing typed
// is lost, and a later Confirmar stores it. A cluster of its own (scripts/pg-cluster), since it
// is restarted; skipped where PostgreSQL is not installed.
#include "gui_test.h"
#include "test_evaluations_fixture.h"

#include "framework/connection/dtm_db_geral.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace eval_test;

namespace {

// scripts/pg-cluster on a folder; false with the script's output in `out` on failure.
bool pgCluster(const QStringList& args, QString* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("QRV_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster"), args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *out = QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

} // namespace

class TestSharedDbRestart : public qrv::test::GuiTest {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_pgDir;
    std::unique_ptr<Environment> env;
    std::unique_ptr<Messages> messages;
    TfrmAvaliacao* screen = nullptr;

    ClientDataSet& tests() const { return *screen->cdsTeste; }
    Field& field(const QString& name) const { return tests().fieldByName(name); }
    void click(qrv::fw::TButtonFlat* button)
    {
        act([button] { button->click(); });
    }
    bool pg(const QString& what)
    {
        QString out;
        const bool ok = pgCluster({what, m_pgDir}, &out);
        if (!ok)
            qWarning("pg-cluster %s: %s", qPrintable(what), qPrintable(out));
        return ok;
    }
    int stored(const QString& code)
    {
        return env->rows(QStringLiteral("SELECT COUNT(*) FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = "
                                        "'000001' AND CDTESTE = '%1'")
                             .arg(code));
    }
    void newRow(const QString& code)
    {
        click(screen->sbtIncluir);
        QCOMPARE(tests().state(), DataSetState::Insert);
        field(QStringLiteral("CDTESTE")).setAsString(code);
        act([&] { field(QStringLiteral("DTTESTCAND")).setText(QStringLiteral("01/06/2025")); });
        field(QStringLiteral("NRNTTESTCAND")).setAsString(QStringLiteral("7"));
    }

private slots:
    void initTestCase()
    {
        if (QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty())
            QSKIP("PostgreSQL is not installed here (scripts/bootstrap)");
        // The PostgreSQL user must reach its folder inside this one.
        QFile::setPermissions(m_tmp.path(),
                              QFile::permissions(m_tmp.path()) | QFile::ExeGroup | QFile::ExeOther);
        m_pgDir = m_tmp.filePath(QStringLiteral("pg"));
        QString url;
        QVERIFY2(pgCluster({QStringLiteral("start"), m_pgDir}, &url), qPrintable(url));
        env = std::make_unique<Environment>(url);
        QVERIFY2(env->setUp(), qPrintable(env->server.errorString()));
        QCOMPARE(qrv::fw::DtmDBGeral::dialect(), qrv::fw::DtmDBGeral::Dialect::PostgreSQL);
        messages = std::make_unique<Messages>();
        resetUnits();
        screen = createScreen();
        loadCandidates(*screen);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuTesteClick(nullptr);
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshTeste);
    }
    void cleanupTestCase()
    {
        destroyScreen(screen);
        messages.reset();
        env.reset();
        qrv::fw::DtmDBGeral::close();
        QString out;
        if (!m_pgDir.isEmpty())
            pgCluster({QStringLiteral("stop"), m_pgDir}, &out);
    }
    void init() { messages->clear(); }

    // Restarted behind the screen's back: the next Confirmar says nothing and stores the row once.
    void restartedDatabaseComesBackByItself()
    {
        QVERIFY(pg(QStringLiteral("restart")));
        newRow(QStringLiteral("4"));
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(tests().state(), DataSetState::Browse);
        QCOMPARE(stored(QStringLiteral("004")), 1);
        QCOMPARE(tests().changeCount(), 0);
    }

    // Down: a Portuguese text (no driver text), the row kept as typed; back: stored once.
    void downDatabaseIsToldAndTheChangeKept()
    {
        QVERIFY(pg(QStringLiteral("down")));
        newRow(QStringLiteral("5"));
        click(screen->sbtConfirmar);
        QCOMPARE(messages->errors, QStringList{qrv::fw::DtmDBGeral::lostText()});
        QCOMPARE(tests().state(), DataSetState::Insert);
        QCOMPARE(field(QStringLiteral("CDTESTE")).asString(), QStringLiteral("005"));
        QCOMPARE(field(QStringLiteral("NRNTTESTCAND")).asString(), QStringLiteral("7"));
        messages->clear();
        click(screen->sbtConfirmar); // still down: the same text, still kept
        QCOMPARE(messages->errors, QStringList{qrv::fw::DtmDBGeral::lostText()});
        QCOMPARE(tests().state(), DataSetState::Insert);

        QVERIFY(pg(QStringLiteral("up")));
        messages->clear();
        click(screen->sbtConfirmar);
        QVERIFY2(messages->all().isEmpty(), qPrintable(messages->all().join(u'|')));
        QCOMPARE(tests().state(), DataSetState::Browse);
        QCOMPARE(stored(QStringLiteral("005")), 1);
        QCOMPARE(tests().changeCount(), 0);
    }
};

QTEST_MAIN(TestSharedDbRestart)
#include "test_shared_db_restart.moc"
