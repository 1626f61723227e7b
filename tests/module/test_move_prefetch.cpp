// Moves through the candidate list with the next candidate's details sent for ahead (the move's
// fast path, DetailPrefetch) against the general path (the details fetched at the move): every move
// shows what the server holds at that moment, a step to the neighbour sends nothing of its own, and
// nothing fetched ahead is shown after a write, after its age, or after the list is loaded again.
#include "gui_test.h"
#include "test_screen_fixture.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/responsive_call.h"
#include "module/detail_prefetch.h"

using namespace screen_test;
using qrv::core::ClientDataSet;
namespace service = qrv::module::service;

namespace {

// A set's rows as text, one line a row, for comparing two sets field by field.
QStringList rowsOf(const ClientDataSet& ds)
{
    QStringList rows;
    for (int r = 1; r <= ds.recordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < ds.fieldCount(); ++f)
            cells << ds.valueAt(r, f).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestMovePrefetch : public ModuleTest {
    Q_OBJECT

    std::unique_ptr<Environment> envp;
    TfrmAvaliacao* screen = nullptr;

    // Another user's write: it reaches the database, not this process.
    bool setSituationInTheDatabase(const QString& code, const QString& situation)
    {
        return envp->server.exec(
                   QStringLiteral("DELETE FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '%1'")
                       .arg(code)) &&
               envp->server.exec(QStringLiteral("INSERT INTO SITUACAOCAND (CDEMPRESA, CDCAND, CDSITUCAND) "
                                                "VALUES ('01', '%1', '%2')")
                                     .arg(code, situation));
    }

    QString codeAt(int recNo) const
    {
        return screen->cdsCandidato->valueAt(recNo, screen->cdsCandidatoCDCAND->index()).toString();
    }

    // What the screen shows for the current candidate is what the general path fetches now.
    void verifyShowsTheServersDetails()
    {
        const QString code = screen->cdsCandidatoCDCAND->asString();
        QString company = QStringLiteral("01");
        ClientDataSet teste, avaliacao, situacao;
        service::GetTeste(*screen->netAvaliacao, company, code, teste);
        service::GetAvaliacao(*screen->netAvaliacao, company, code, avaliacao);
        service::GetSituCand(*screen->netAvaliacao, company, code, situacao);
        QCOMPARE(rowsOf(*screen->cdsTeste), rowsOf(teste));
        QCOMPARE(rowsOf(*screen->cdsAvaliacao), rowsOf(avaliacao));
        QCOMPARE(rowsOf(*screen->cdsSituCand), rowsOf(situacao));
    }

    // The codes the server was asked GetTeste for since the last clear.
    QStringList askedForTests() const
    {
        QStringList codes;
        for (const auto& call : envp->server.recordedCalls(QStringLiteral("GetTeste")))
            codes << call.text(1);
        return codes;
    }

    QString situationShown() const { return screen->cdsSituCandCDSITUCAND->asString(); }

private slots:
    void init()
    {
        envp = std::make_unique<Environment>();
        QVERIFY2(envp->setUp(), qPrintable(envp->server.errorString()));
        // Room for a step's whole reach ahead on both sides of the fixture's candidates.
        for (int n = 7; n <= 6 + DetailPrefetch::kAhead; ++n)
            QVERIFY(envp->server.exec(
                QStringLiteral("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ('%1', 'Candidato %2')")
                    .arg(n, 6, 10, QLatin1Char('0'))
                    .arg(n)));
        resetUnits();
        screen = createScreen();
        loadCandidates(*screen);
        QVERIFY(screen->cdsCandidato->recordCount() >= 4);
        qrv::fw::waitForBackground();
        envp->server.clearRecordedCalls();
    }

    void cleanup()
    {
        destroyScreen(screen);
        resetUnits();
        qrv::fw::DtmDBGeral::close();
        envp.reset();
    }

    void everyMoveShowsWhatTheServerHolds_data()
    {
        QTest::addColumn<QList<int>>("path"); // record numbers moved to, one after the other
        QTest::newRow("forward") << QList<int>{2, 3, 4, 5};
        QTest::newRow("back") << QList<int>{4, 3, 2, 1};
        QTest::newRow("turning") << QList<int>{2, 3, 2, 1, 2, 4, 3};
        QTest::newRow("jumps") << QList<int>{4, 1, 3};
    }
    void everyMoveShowsWhatTheServerHolds()
    {
        QFETCH(QList<int>, path);
        for (int recNo : path) {
            screen->cdsCandidato->setRecNo(recNo);
            verifyShowsTheServersDetails();
        }
    }

    void aStepAsksOnlyForTheCandidateNewlyAhead_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("next"); // the one newly sent for at the move (kAhead further on)
        QTest::newRow("forward") << 2 << 3 << 3 + DetailPrefetch::kAhead;
        QTest::newRow("back") << DetailPrefetch::kAhead + 3 << DetailPrefetch::kAhead + 2 << 2;
    }
    void aStepAsksOnlyForTheCandidateNewlyAhead()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, next);
        QVERIFY(screen->cdsCandidato->recordCount() > std::max({from, to, next}));
        if (from > to)
            screen->cdsCandidato->setRecNo(from + 1); // coming back: the last move went backwards
        screen->cdsCandidato->setRecNo(from);
        qrv::fw::waitForBackground();
        envp->server.clearRecordedCalls();
        screen->cdsCandidato->setRecNo(to);
        qrv::fw::waitForBackground();
        QCOMPARE(askedForTests(), QStringList{codeAt(next)});
        verifyShowsTheServersDetails();
    }

    void aLoadOrAJumpAsksForNothingMore()
    {
        QVERIFY(askedForTests().isEmpty()); // the load in init
        screen->cdsCandidato->setRecNo(4);
        qrv::fw::waitForBackground();
        QCOMPARE(askedForTests(), QStringList{codeAt(4)});
    }

    void aSessionLoggedInAgainDoesNotTakeWhatWasSentAhead()
    {
        screen->cdsCandidato->setRecNo(2);
        qrv::fw::waitForBackground();
        envp->server.clearRecordedCalls();
        const QString token = qrv::fw::Session::instance().token();
        qrv::fw::Session::instance().setToken(envp->server.login());
        QVERIFY(qrv::fw::Session::instance().token() != token);
        screen->cdsCandidato->setRecNo(3);
        QCOMPARE(askedForTests().value(0), codeAt(3));
        verifyShowsTheServersDetails();
    }

    void aWriteAfterThePrefetchIsShown_data()
    {
        QTest::addColumn<bool>("sameConnection"); // else another connection of this process
        QTest::newRow("through the screen's connection") << true;
        QTest::newRow("through another connection") << false;
    }
    void aWriteAfterThePrefetchIsShown()
    {
        QFETCH(bool, sameConnection);
        screen->cdsCandidato->setRecNo(2);
        qrv::fw::waitForBackground(); // candidate 3's details are in
        const QString code = codeAt(3);
        QString company = QStringLiteral("01");
        qrv::fw::TNetConnection other(nullptr, QStringLiteral("netOutra"));
        other.ServerName = screen->netAvaliacao->ServerName;
        other.Host = envp->server.host();
        other.Port = envp->server.port();
        other.setConnected(true);
        service::SetSituCand(sameConnection ? *screen->netAvaliacao : other, code, company,
                             QStringLiteral("03"));
        screen->cdsCandidato->setRecNo(3);
        QCOMPARE(situationShown(), QStringLiteral("03"));
        verifyShowsTheServersDetails();
    }

    void anotherUsersWriteShowsAfterThePrefetchsAge()
    {
        screen->cdsCandidato->setRecNo(2);
        qrv::fw::waitForBackground();
        const QString code = codeAt(3);
        QVERIFY(setSituationInTheDatabase(code, QStringLiteral("03")));
        QTest::qWait(int(DetailPrefetch::kMaxAge.count()) + 100);
        screen->cdsCandidato->setRecNo(3);
        QCOMPARE(situationShown(), QStringLiteral("03"));
    }

    void aListLoadedAgainShowsItsFirstCandidateAsItIsNow()
    {
        screen->cdsCandidato->setRecNo(2);
        qrv::fw::waitForBackground(); // candidate 3's details are in
        const QString code = codeAt(3);
        QVERIFY(setSituationInTheDatabase(code, QStringLiteral("03")));
        loadCandidates(*screen, QLatin1Char('_') + code); // a filter: that candidate alone
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), code);
        QCOMPARE(situationShown(), QStringLiteral("03"));
    }
};

QTEST_MAIN(TestMovePrefetch)
#include "test_move_prefetch.moc"
