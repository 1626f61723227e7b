#include "server/db/db_file_guard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qrv::server::DbFileGuard;

// The guard answers from watches of the file and its folder while nothing happened to them; every
// answer must be the one the path gives.
class TestDbFileGuard : public QObject {
    Q_OBJECT
private slots:
    void answersAsThePath_data();
    void answersAsThePath();
    void findsTheFileBack();
    void noAskAfterARemovalSaysIntact();
    void otherDatabases();
};

namespace {

struct Folder {
    QTemporaryDir dir;
    std::string db = path("a.db");

    Folder()
    {
        QFile f(QString::fromStdString(db));
        f.open(QIODevice::WriteOnly);
        f.write("data");
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    void write(const std::string& p, const char* text) const
    {
        QFile f(QString::fromStdString(p));
        f.open(QIODevice::Append);
        f.write(text);
    }
    // The whole folder renamed; put back when the case ends, so that it is removed with the rest.
    void moveAway() const
    {
        ::rename(dir.path().toStdString().c_str(), moved().c_str());
        m_moved = true;
    }
    ~Folder()
    {
        if (m_moved)
            ::rename(moved().c_str(), dir.path().toStdString().c_str());
    }

private:
    std::string moved() const { return (dir.path() + QStringLiteral("-moved")).toStdString(); }
    mutable bool m_moved = false;
};

using Action = std::function<void(const Folder&)>;

} // namespace

void TestDbFileGuard::answersAsThePath_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("intact");
    QTest::newRow("untouched") << Action([](const Folder&) {}) << true;
    QTest::newRow("written to") << Action([](const Folder& f) { f.write(f.db, "more"); }) << true;
    QTest::newRow("a file beside made and removed") << Action([](const Folder& f) {
        f.write(f.db + "-journal", "j");
        ::unlink((f.db + "-journal").c_str());
    }) << true;
    QTest::newRow("mode changed") << Action([](const Folder& f) { ::chmod(f.db.c_str(), 0600); }) << true;
    QTest::newRow("removed") << Action([](const Folder& f) { ::unlink(f.db.c_str()); }) << false;
    QTest::newRow("replaced") << Action([](const Folder& f) {
        f.write(f.path("b.db"), "other");
        ::rename(f.path("b.db").c_str(), f.db.c_str());
    }) << false;
    QTest::newRow("moved away") << Action([](const Folder& f) {
        ::rename(f.db.c_str(), f.path("c.db").c_str());
    }) << false;
    QTest::newRow("another link, then the name removed") << Action([](const Folder& f) {
        ::link(f.db.c_str(), f.path("d.db").c_str());
        ::unlink(f.db.c_str());
    }) << false;
    QTest::newRow("folder moved") << Action([](const Folder& f) { f.moveAway(); }) << false;
}

void TestDbFileGuard::answersAsThePath()
{
    QFETCH(Action, action);
    QFETCH(bool, intact);
    Folder f;
    const DbFileGuard guard("sqlite:" + f.db);
    QVERIFY(guard.intact());
    action(f);
    for (int ask = 0; ask < 2; ++ask) { // the second ask finds the events already taken
        QCOMPARE(guard.intactByPath(), intact);
        QCOMPARE(guard.intact(), intact);
    }
}

// A file moved away and back is the one opened again, as its path says.
void TestDbFileGuard::findsTheFileBack()
{
    Folder f;
    const DbFileGuard guard("sqlite:" + f.db);
    ::rename(f.db.c_str(), f.path("c.db").c_str());
    QVERIFY(!guard.intact());
    ::rename(f.path("c.db").c_str(), f.db.c_str());
    QVERIFY(guard.intact());
    QVERIFY(guard.intactByPath());
}

// Threads asking all the time while the file is removed: an ask that starts once the removal is
// done never says intact, whichever thread took the removal's event.
void TestDbFileGuard::noAskAfterARemovalSaysIntact()
{
    for (int round = 0; round < 300; ++round) {
        Folder f;
        const DbFileGuard guard("sqlite:" + f.db);
        std::atomic<bool> removed{false}, stop{false}, wrong{false};
        std::vector<std::thread> askers;
        for (int t = 0; t < 6; ++t)
            askers.emplace_back([&] {
                while (!stop.load()) {
                    const bool after = removed.load();
                    if (guard.intact() && after)
                        wrong = true;
                }
            });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        f.write(f.db + "-wal", "w"); // an event that is not the removal, taken by some ask
        ::unlink(f.db.c_str());
        removed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop = true;
        for (auto& t : askers)
            t.join();
        QVERIFY2(!wrong, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(!guard.intact());
    }
}

void TestDbFileGuard::otherDatabases()
{
    const DbFileGuard pg("postgresql://qrv@127.0.0.1/qrv");
    QVERIFY(pg.intact());
    QVERIFY(pg.intactByPath());
}

QTEST_GUILESS_MAIN(TestDbFileGuard)
#include "test_db_file_guard.moc"
