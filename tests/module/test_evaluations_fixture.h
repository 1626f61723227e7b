#pragma once
// The evaluation screen over a fresh qrv-server and fixture database per test, with the session
// and the shared read-only database set as the host sets them, the framework's messages and
// lookups answered by the test, and a painter that records what a grid handler draws.
#include "module_test.h"
#include "screen_support.h"
#include "test_server.h"

#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "core/client_data_set.h"
#include "core/field.h"
#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace eval_test {

using screen_support::createScreen;
using screen_support::destroyScreen;
using screen_support::goToCandidate;
using screen_support::loadCandidates;
using screen_support::resetUnits;

using qrv::core::ClientDataSet;
using qrv::core::DataSetState;
using qrv::core::Field;
using qrv::fw::MsgKind;

using module_test::Environment;
using module_test::Messages;
using module_test::ModuleTest;

// The single-choice lookup answered by the test: the row whose field holds the value, or a cancel.
class Lookups {
public:
    Lookups()
    {
        qrv::fw::setLookupHook([this](const qrv::fw::LookupRequest& r) {
            requests.push_back(r.title);
            qrv::fw::LookupAnswer a;
            if (!pickField.isEmpty() && r.dataSet) {
                const Field& f = r.dataSet->fieldByName(pickField);
                for (int row = 1; row <= r.dataSet->recordCount(); ++row)
                    if (r.dataSet->valueAt(row, f.index()).toString() == pickValue) {
                        a.accepted = true;
                        a.rows = {row};
                    }
            }
            if (onRequest)
                onRequest(r);
            return a;
        });
    }
    ~Lookups() { qrv::fw::setLookupHook({}); }
    Lookups(const Lookups&) = delete;
    Lookups& operator=(const Lookups&) = delete;

    void pick(const QString& field, const QString& value)
    {
        pickField = field;
        pickValue = value;
    }
    void cancel() { pickField.clear(); }

    QStringList requests; // titles of the lookups opened
    std::function<void(const qrv::fw::LookupRequest&)> onRequest;

private:
    QString pickField, pickValue;
};

// One text a painter drew, with the pen and font it was drawn in.
struct DrawnText {
    QString text;
    QColor color;
    QFont font;
    QPointF at;
};

// A paint device that records the texts and the filled rectangles instead of drawing them.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice() : m_engine(this) {}
    ~RecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&m_engine); }
    std::vector<DrawnText> texts;
    std::vector<std::pair<QRectF, QColor>> fills;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 500;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(RecordingDevice* device) : QPaintEngine(QPaintEngine::AllFeatures), m_device(device)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& s) override
        {
            if (s.state() & DirtyPen)
                m_pen = s.pen();
            if (s.state() & DirtyBrush)
                m_brush = s.brush();
            if (s.state() & DirtyFont)
                m_font = s.font();
        }
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_device->fills.emplace_back(rects[i], m_brush.color());
        }
        void drawRects(const QRect* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_device->fills.emplace_back(QRectF(rects[i]), m_brush.color());
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            m_device->texts.push_back({item.text(), m_pen.color(), item.font(), p});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        Type type() const override { return QPaintEngine::User; }

    private:
        RecordingDevice* m_device;
        QPen m_pen;
        QBrush m_brush;
        QFont m_font;
    };
    Engine m_engine;
};

// What the grid's draw handler adds to one cell of a row: the texts drawn and the fills.
struct CellDrawing {
    std::vector<DrawnText> texts;
    std::vector<std::pair<QRectF, QColor>> fills;
    QString text() const { return texts.empty() ? QString() : texts.back().text; }
    bool italic() const { return !texts.empty() && texts.back().font.italic(); }
    QColor color() const { return texts.empty() ? QColor() : texts.back().color; }
};

// Runs the grid's OnDrawColumnCell for one cell as the grid's painting does: the painter clipped
// to the cell with the grid's font and text colour, and the data set's active record on that row.
using DrawHandler = std::function<void(qrv::fw::DBGrid&, QPainter&, const QRect&, int, qrv::fw::GridColumn&,
                                       qrv::fw::GridDrawState)>;
inline CellDrawing drawCell(qrv::fw::DBGrid& grid, int recNo, const QString& fieldName,
                            qrv::fw::GridDrawState state = {}, DrawHandler handler = {})
{
    CellDrawing out;
    const int col = grid.columnIndexOfField(fieldName);
    if (!handler)
        handler = grid.OnDrawColumnCell;
    if (col < 0 || !handler)
        return out;
    const QRect cell = grid.cellRect(recNo, col);
    RecordingDevice device;
    {
        QPainter p(&device);
        p.setClipRect(cell);
        p.setFont(grid.font());
        p.setPen(grid.palette().color(state.selected ? QPalette::HighlightedText : QPalette::Text));
        ClientDataSet::ActiveRecordScope scope(*grid.dataSet(), recNo);
        handler(grid, p, cell, col, grid.column(col), state);
    }
    out.texts = device.texts;
    out.fills = device.fills;
    return out;
}

// Row (1-based) of the data set whose field holds the text; 0 when none.
inline int rowOf(const ClientDataSet& ds, const QString& field, const QString& text)
{
    const int col = ds.fieldByName(field).index();
    for (int row = 1; row <= ds.recordCount(); ++row) {
        const QVariant v = ds.valueAt(row, col);
        const QString shown = v.typeId() == QMetaType::QDateTime
                                  ? v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"))
                                  : v.toString();
        if (shown == text)
            return row;
    }
    return 0;
}

// The keyboard focus in the grid on the field's column, then Tab: the user leaves the column.
inline void leaveColumn(qrv::fw::DBGrid& grid, const QString& fieldName)
{
    grid.setSelectedField(fieldName);
    QApplication::setActiveWindow(grid.window());
    grid.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(grid.focusWidget() ? grid.focusWidget() : &grid, Qt::Key_Tab);
}

// A user's action: exceptions end in the error display, as behind a click.
inline void act(const std::function<void()>& f)
{
    qrv::fw::guard(f);
}

inline QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// ---- a server that stops while a page is open ----

// The server stops, then the user's action fails with one error shown.
[[nodiscard]] inline bool failsWithServerStopped(Environment& env, const Messages& messages,
                                                 const std::function<void()>& action)
{
    if (!env.server.stop())
        return false;
    action();
    return messages.errors.size() == 1 && !messages.errors.first().isEmpty();
}

// Runs the user's action with the server stopping when the list has stored a row and is about to
// send it.
inline void stopServerWhileSending(Environment& env, ClientDataSet& list, const std::function<void()>& action)
{
    const auto send = list.AfterPost;
    list.AfterPost = [&env, send](ClientDataSet& ds) {
        QVERIFY(env.server.stop());
        send(ds);
    };
    action();
    list.AfterPost = send;
}

// The server started again after a stop, and the failure's messages forgotten.
[[nodiscard]] inline bool serverBack(Environment& env, Messages& messages)
{
    if (!env.server.start())
        return false;
    messages.clear();
    return true;
}

// The busy indicator and the screen cursor are off.
inline bool indicatorsOff()
{
    return qrv::fw::BusyIndicator::instance().depth() == 0 &&
           qrv::fw::Application::instance().cursor() == qrv::fw::CursorKind::Default;
}

// The base of the detail pages' tests: per test, a fresh server and the screen over it with the
// candidate list loaded (openScreen from init), taken down again by closeScreen from cleanup.
class PageTest : public ModuleTest {
protected:
    std::unique_ptr<Environment> env;
    std::unique_ptr<Messages> messages;
    std::unique_ptr<Lookups> lookups;
    TfrmAvaliacao* screen = nullptr;

    void openScreen()
    {
        env = std::make_unique<Environment>();
        QVERIFY2(env->setUp(), qPrintable(env->server.errorString()));
        messages = std::make_unique<Messages>();
        lookups = std::make_unique<Lookups>();
        resetUnits();
        screen = createScreen();
        QVERIFY(screen->netAvaliacao->connected());
        loadCandidates(*screen);
        QCOMPARE(screen->cdsCandidato->recordCount(), 6);
    }

    void closeScreen()
    {
        QVERIFY2(indicatorsOff(), "the busy indicator or the cursor was left on");
        destroyScreen(screen);
        lookups.reset();
        messages.reset();
        env.reset();
    }

    void click(qrv::fw::TButtonFlat* button)
    {
        act([button] { button->click(); });
    }
};

} // namespace eval_test
