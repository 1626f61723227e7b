// The busy indicator (nested, animated while a call runs) and the responsive wait around calls.
#include "framework/connection/responsive_call.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/dialogs/busy_scope.h"
#include "framework/services/application.h"
#include "gui_test.h"

#include "core/errors.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace qrv::fw;

namespace {

// Finds the indicator's window by object name among the top-level widgets, hidden ones included,
// so callers test isVisible() separately. Null when no such window exists.
QWidget* avi()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmAvi"))
            return w;
    return nullptr;
}

// An empty text stands for a missing window or label, so a comparison with an expected caption
// fails instead of dereferencing null.
QString aviCaption()
{
    QWidget* w = avi();
    auto* label = w ? w->findChild<QLabel*>(QStringLiteral("lblAvi")) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

// Checks the busy window through its visible state, caption and depth, and runResponsive() through
// what happens on the GUI thread while work is under way. The indicator is a single shared
// instance, so each activation here is paired with a deactivation to leave depth 0 for the next
// test.
class TestBusy : public qrv::test::GuiTest {
    Q_OBJECT
private slots:
    // Depth runs 1, 2, 1, 0, and the surplus call leaves it at 0. Taking down the inner level
    // brings back the outer caption.
    void nestedActivationsShowUntilTheLastIsTakenDown()
    {
        QWidget main;
        main.resize(600, 400);
        main.show();
        ActiveShowAvi(&main, 1);
        QVERIFY(avi() && avi()->isVisible());
        QCOMPARE(aviCaption(), QStringLiteral("Aguarde..."));
        ActiveShowAvi(&main, 1, QStringLiteral("buscando situações"));
        QCOMPARE(aviCaption(), QStringLiteral("buscando situações"));
        QCOMPARE(BusyIndicator::instance().depth(), 2);
        DeactiveShowAvi();
        QVERIFY(avi()->isVisible());
        QCOMPARE(aviCaption(), QStringLiteral("Aguarde..."));
        DeactiveShowAvi();
        QVERIFY(!avi()->isVisible());
        DeactiveShowAvi(); // one too many: nothing happens
        QCOMPARE(BusyIndicator::instance().depth(), 0);
        // Shows that the surplus call above left no debt: one activation, here without a parent,
        // is enough to show the window again.
        ActiveShowAvi(nullptr, 1);
        QVERIFY(avi()->isVisible());
        DeactiveShowAvi();
        QVERIFY(!avi()->isVisible());
    }

    void busyScopeTakesItDownOnEveryWayOut()
    {
        try {
            BusyScope busy(QStringLiteral("gravando"));
            QVERIFY(avi()->isVisible());
            // Leaves the block by exception, so only the destructor of busy can take the indicator
            // down.
            throw qrv::core::Error(QStringLiteral("falhou"));
        } catch (const qrv::core::Error&) {
        }
        QVERIFY(!avi()->isVisible());
        QCOMPARE(BusyIndicator::instance().depth(), 0);
    }

    void animatesWhileACallRuns()
    {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        ActiveShowAvi(nullptr, 1);
        const int frameBefore = BusyIndicator::instance().frame();
        runResponsive([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
        const int ticksDuring = ticks;
        // Frames count modulo 12, so adding 12 keeps the difference positive across the wrap: from
        // 10 to 1 gives (1 - 10 + 12) % 12 = 3.
        const int framesDuring = (BusyIndicator::instance().frame() - frameBefore + 12) % 12;
        DeactiveShowAvi();
        // A 10 ms timer could fire about 40 times in 400 ms; asking for 10 leaves room for a slow
        // machine.
        QVERIFY2(ticksDuring >= 10, qPrintable(QString::number(ticksDuring)));
        QVERIFY2(framesDuring >= 2, qPrintable(QString::number(framesDuring)));
    }

    void workFailureReachesTheCaller()
    {
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error,
                                 runResponsive([] { throw qrv::core::Error(QStringLiteral("sem rede")); }));
        // Work run after a failed one still executes, exactly once.
        int n = 0;
        runResponsive([&] { ++n; });
        QCOMPARE(n, 1);
    }

    void aCallStartedWhileAnotherRunsWaitsForIt()
    {
        std::vector<int> order;
        std::mutex m;
        auto note = [&](int v) {
            std::lock_guard lock(m);
            order.push_back(v);
        };
        // Fires at about 20 ms, while the outer call waits and processes events, so the second
        // call starts inside the first one's wait.
        QTimer::singleShot(20, [&] { runResponsive([&] { note(2); }); });
        runResponsive([&] {
            note(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            note(3);
        });
        // The second call may still be pending when the first returns, hence the retrying
        // comparison. The order 1, 3, 2 shows that its work did not start during the 150 ms sleep.
        QTRY_COMPARE(order.size(), size_t(3));
        QCOMPARE(order, (std::vector<int>{1, 3, 2}));
    }
};

QTEST_MAIN(TestBusy)
#include "test_busy.moc"
