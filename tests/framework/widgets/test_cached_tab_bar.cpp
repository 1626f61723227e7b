// The tab bar that keeps its looks: every look it draws is the one Qt's own tab bar draws in the
// same state, also after the state changed and changed back (nothing stale comes back).
#include "framework/widgets/cached_tab_bar.h"
#include "gui_test.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>

using qrv::fw::CachedTabBar;

namespace {

using Change = std::function<void(QTabBar&)>;

void setUp(QTabBar& bar)
{
    for (const char* caption : {"Candidato", "Teste", "Avaliação"})
        bar.addTab(QString::fromUtf8(caption));
    bar.resize(360, bar.sizeHint().height());
}

// The look once painted and kept, then drawn again.
QImage look(QTabBar& bar)
{
    bar.grab();
    QCoreApplication::processEvents();
    return bar.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The largest difference of a channel between two images of one size (blending a pixmap may round
// a step apart from painting straight onto the background).
int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

class TestCachedTabBar : public qrv::test::GuiTest {
    Q_OBJECT

private slots:
    void looksAsQtsOwnInEveryState_data()
    {
        QTest::addColumn<Change>("change");
        const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        QTest::newRow("as set up") << Change([](QTabBar&) {});
        QTest::newRow("a tab greyed") << Change([grey](QTabBar& b) { b.setTabTextColor(2, grey); });
        QTest::newRow("another current tab") << Change([](QTabBar& b) { b.setCurrentIndex(1); });
        QTest::newRow("a caption changed")
            << Change([](QTabBar& b) { b.setTabText(0, QStringLiteral("Outro")); });
        QTest::newRow("a tab disabled") << Change([](QTabBar& b) { b.setTabEnabled(1, false); });
        QTest::newRow("the bar disabled") << Change([](QTabBar& b) { b.setEnabled(false); });
        QTest::newRow("narrower") << Change([](QTabBar& b) { b.resize(200, b.height()); });
        QTest::newRow("another font") << Change([](QTabBar& b) {
            QFont f = b.font();
            f.setBold(true);
            b.setFont(f);
        });
    }
    void looksAsQtsOwnInEveryState()
    {
        QFETCH(Change, change);
        QTabBar plain;
        CachedTabBar cached;
        setUp(plain);
        setUp(cached);
        const QImage before = look(cached); // a look kept before the change
        QVERIFY(largestDifference(before, look(plain)) <= 2);

        change(plain);
        change(cached);
        const QImage plainLook = look(plain), cachedLook = look(cached);
        QCOMPARE(cachedLook.size(), plainLook.size());
        QVERIFY2(largestDifference(cachedLook, plainLook) <= 2, "the cached look differs from Qt's");
        // Looked at again, the kept look is the same.
        QCOMPARE(look(cached), cachedLook);
    }

    void aLookThatComesBackIsDrawnAsBefore()
    {
        CachedTabBar cached;
        setUp(cached);
        const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        const QImage shown = look(cached);
        cached.setTabTextColor(2, grey);
        const QImage greyed = look(cached);
        QVERIFY(greyed != shown);
        cached.setTabTextColor(2, QColor());
        QCOMPARE(look(cached), shown);
        cached.setTabTextColor(2, grey);
        QCOMPARE(look(cached), greyed);
    }
};

QTEST_MAIN(TestCachedTabBar)
#include "test_cached_tab_bar.moc"
