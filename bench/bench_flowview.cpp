#include "app/FlowViewMode.h"
#include "app/LiveFlowmap.h"
#include "app/TarnMainWindow.h"
#include "bench/ExportFloor.h"
#include "bench/GridArrows.h"
#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/FlowView.h"
#include "editing/SceneEditor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The flow view as the window shows it: a canvas of 1024 x 768 pixels with a background fitted into it and
// arrows on top.
//
// flowViewFrames: frames per second of the animated view, against the same canvas showing the still
// background in the same run (counter flow/still, the share of the plain canvas's rate that the animation
// keeps).
//
// flowViewArrowFrames: the animated view's frame with many arrows (flow_ms) against the frame with 16 in the
// same run (vs16).
//
// handleMoveToMap: the time from a handle move to its coarse map on screen, and to the full natural-neighbour
// map on screen, each against the time of exporting that map in the same run (computing it and writing the
// PNG file's bytes); coarse_frames counts the coarse map's time in frames of the view animating at rest.
//
// handleDragToMap: a handle dragged in the real window, a mouse move every 16 ms (a mouse reporting at 60 Hz)
// for two seconds. For each coarse map shown, the time from the move that left the arrows as the map has
// them to the frame that shows it: the median (drag_ms), in frames of the view animating at rest
// (drag_frames), and against the export of the full map in the same run.
//
// handleDragRedraw: a handle dragged in the real window, first in the Background mode and then in the flow
// view (animating, its coarse maps computed meanwhile), in the same run: the median time from a mouse move to
// the canvas on screen with the handle where the move took it (background_ms, flow_ms), and their ratio.

namespace {

QImage patternedBackground(QSize size)
{
    QImage background(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            background.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
    return background;
}

// The flow view animating for at least a second; frames per second. Its frames come at most one a tick of
// its clock, each once the last has been rendered.
double flowFrameRate(FlowView *flowView)
{
    int frames = 0;
    QElapsedTimer elapsed;
    QEventLoop loop;
    QObject::connect(flowView, &FlowView::frameShown, &loop, [&] {
        // The first frame also uploads the textures.
        if (frames++ == 0)
            elapsed.start();
        if (elapsed.isValid() && elapsed.elapsed() >= 1000 && frames > 5)
            loop.quit();
    });
    loop.exec();
    return (frames - 1) / (double(elapsed.nsecsElapsed()) / 1e9);
}

// Computing the full natural-neighbour map and writing its PNG file's bytes; milliseconds.
double exportMs(const QVector<tarn::FlowArrow> &arrows, QSize size)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const QImage map = tarn::computeFlowmap(tarn::FlowmapMethod::Natural, arrows, size).value();
    benchmark::DoNotOptimize(tarn::bench::writePng(map));
    return double(elapsed.nsecsElapsed()) / 1e6;
}

// Calls back once a frame that shows a map handed to the view (or a later one) is on the canvas: the view
// also paints frames rendered before the map came.
class MapOnScreen : public QObject
{
public:
    MapOnScreen(FlowView *flowView, std::function<void(quint64 map)> onShown) : shown(std::move(onShown))
    {
        connect(flowView, &FlowView::frameShown, this, [this, flowView] {
            const quint64 map = flowView->shownFlowmapSerial();
            if (map >= awaited && map > lastShown) {
                lastShown = map;
                shown(map);
            }
        });
        awaited = flowView->flowmapSerial() + 1;
    }

private:
    std::function<void(quint64 map)> shown;
    quint64 awaited = 0;
    quint64 lastShown = 0;
};

struct Canvas
{
    explicit Canvas(QSize size, int arrowCount)
        : arrows(tarn::bench::gridArrows(size, arrowCount)), editor(&scene), flowView(new FlowView(&view))
    {
        const QImage background = patternedBackground(size);
        view.setScene(&scene);
        view.resize(1024, 768);
        editor.setPicture(QPixmap::fromImage(background));
        editor.setArrows(arrows);
        flowView->setBackground(background);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the canvas was not shown");
        view.zoomToFit();
        editor.setViewScale(view.zoom());
    }

    void showFlowView(bool on)
    {
        editor.pictureItem()->setVisible(!on);
        flowView->setActive(on);
        QCoreApplication::processEvents();
    }

    // The plain canvas, repainted over and over for at least half a second; frames per second. Its frames
    // are painted and put on screen within repaint().
    double stillFrameRate()
    {
        view.viewport()->repaint();
        QElapsedTimer elapsed;
        elapsed.start();
        int frames = 0;
        while (elapsed.elapsed() < 500 || frames < 5) {
            view.viewport()->repaint();
            ++frames;
        }
        return frames / (double(elapsed.nsecsElapsed()) / 1e9);
    }

    double flowFrameRate() { return ::flowFrameRate(flowView); }

    QVector<tarn::FlowArrow> arrows;
    QGraphicsScene scene;
    CanvasView view;
    SceneEditor editor;
    FlowView *flowView;
};

void flowViewFrames(benchmark::State &state)
{
    const int side = int(state.range(0));
    Canvas canvas(QSize(side, side), 16);
    // Any map costs the shader the same; the linear one is quick to make.
    canvas.flowView->setFlowmap(
        tarn::computeFlowmap(tarn::FlowmapMethod::Linear, canvas.arrows, QSize(side, side)).value());
    double stillRate = 0;
    double flowRate = 0;
    for (auto _ : state) {
        canvas.showFlowView(false);
        stillRate = canvas.stillFrameRate();
        canvas.showFlowView(true);
        flowRate = canvas.flowFrameRate();
    }
    state.counters["flow_fps"] = flowRate;
    state.counters["still_fps"] = stillRate;
    state.counters["flow/still"] = flowRate / stillRate;
}

void flowViewArrowFrames(benchmark::State &state)
{
    const QSize size(4096, 4096);
    const auto frameMs = [&](int count) {
        Canvas canvas(size, count);
        canvas.flowView->setFlowmap(
            tarn::computeFlowmap(tarn::FlowmapMethod::Linear, canvas.arrows, QSize(256, 256)).value());
        canvas.showFlowView(true);
        return 1000 / canvas.flowFrameRate();
    };
    double fewMs = 0;
    double manyMs = 0;
    for (auto _ : state) {
        fewMs = frameMs(16);
        manyMs = frameMs(int(state.range(0)));
    }
    state.counters["flow_ms"] = manyMs;
    state.counters["flow16_ms"] = fewMs;
    state.counters["vs16"] = manyMs / fewMs;
}

// Asks for a map and waits until a frame that shows it is on screen; milliseconds.
double mapOnScreenMs(Canvas &canvas, tarn::LiveFlowmap &maps, const tarn::FlowmapRequest &request)
{
    QEventLoop loop;
    MapOnScreen onScreen(canvas.flowView, [&](quint64) { loop.quit(); });
    const QMetaObject::Connection ready = QObject::connect(
        &maps, &tarn::LiveFlowmap::mapReady, &loop, [&](const QImage &map) { canvas.flowView->setFlowmap(map); });
    QElapsedTimer elapsed;
    elapsed.start();
    maps.request({request});
    loop.exec();
    QObject::disconnect(ready);
    return double(elapsed.nsecsElapsed()) / 1e6;
}

void handleMoveToMap(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    Canvas canvas(size, int(state.range(1)));
    canvas.showFlowView(true);
    tarn::LiveFlowmap maps;
    QObject::connect(&maps, &tarn::LiveFlowmap::busyChanged, canvas.flowView, &FlowView::setMapComputing);
    QVector<tarn::FlowArrow> moved = canvas.arrows;
    double coarseMs = 0;
    double fullMs = 0;
    double exportTime = 0;
    for (auto _ : state) {
        moved[0].end += QPointF(5, 3);
        coarseMs = mapOnScreenMs(canvas, maps,
                                 {tarn::FlowmapMethod::Natural, moved, size, FlowViewMode::coarseSize(size)});
        fullMs = mapOnScreenMs(canvas, maps, {tarn::FlowmapMethod::Natural, moved, size, size});
        exportTime = exportMs(moved, size);
    }
    const double restingFps = canvas.flowFrameRate();
    state.counters["coarse_frames"] = coarseMs * restingFps / 1000;
    state.counters["coarse_ms"] = coarseMs;
    state.counters["full_ms"] = fullMs;
    state.counters["export_ms"] = exportTime;
    state.counters["coarse/export"] = coarseMs / exportTime;
    state.counters["full/export"] = fullMs / exportTime;
}

void waitUntilIdle(const tarn::LiveFlowmap &maps)
{
    if (!QTest::qWaitFor([&] { return maps.isIdle(); }, 600000))
        qFatal("the flow view's maps took more than ten minutes");
}

// The window on screen with a patterned background of the given size under a grid of arrows.
void showWithGridArrows(TarnMainWindow &window, QSize size, int arrows)
{
    window.resize(1280, 960);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    window.document()->replace(
        {tarn::bench::gridArrows(size, arrows), patternedBackground(size), QString(), QString()},
        QStringLiteral("Load image"), false);
}

void handleDragToMap(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    TarnMainWindow window;
    showWithGridArrows(window, size, int(state.range(1)));
    window.findChild<QAction *>(QStringLiteral("actionShowFlowView"))->trigger();
    auto *maps = window.findChild<tarn::LiveFlowmap *>();
    waitUntilIdle(*maps);
    auto *view = window.findChild<QGraphicsView *>(QStringLiteral("graphicsView"));
    QWidget *viewport = view->viewport();
    auto *flowView = window.findChild<FlowView *>();
    SceneEditor *editor = window.sceneEditor();

    struct Move
    {
        QPointF end; // the dragged arrow's end once the move is made
        QElapsedTimer made;
    };
    std::vector<Move> moves;
    std::vector<double> latencies;
    std::map<quint64, QPointF> mapEnds; // the dragged arrow's end in each map given to the view
    MapOnScreen onScreen(flowView, [&](quint64 map) {
        const auto given = mapEnds.find(map);
        if (given == mapEnds.end())
            return;
        const auto move =
            std::find_if(moves.rbegin(), moves.rend(), [&](const Move &m) { return m.end == given->second; });
        if (move != moves.rend())
            latencies.push_back(double(move->made.nsecsElapsed()) / 1e6);
    });
    // After the window's own connection, which gives the view the map.
    QObject::connect(maps, &tarn::LiveFlowmap::mapReady, view,
                     [&](const QImage &, const tarn::FlowmapRequest &request) {
                         mapEnds[flowView->flowmapSerial()] = request.arrows.front().end;
                     });

    double exportTime = 0;
    for (auto _ : state) {
        const QPoint handle = view->mapFromScene(window.document()->arrows().front().end);
        QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
        QElapsedTimer dragging;
        dragging.start();
        for (int step = 1; dragging.elapsed() < 2000; ++step) {
            QTest::mouseMove(viewport, handle + QPoint(step % 60, step % 40));
            moves.push_back({editor->shownArrows().front().end, {}});
            moves.back().made.start();
            QTest::qWait(16);
        }
        const QPoint last = view->mapFromScene(editor->shownArrows().front().end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, last);
        waitUntilIdle(*maps);
        exportTime = exportMs(window.document()->arrows(), size);
    }
    if (latencies.empty())
        qFatal("no coarse map was shown during the drag");
    std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(latencies.size() / 2),
                     latencies.end());
    const double median = latencies[latencies.size() / 2];
    state.counters["moves"] = double(moves.size());
    state.counters["maps_shown"] = double(latencies.size());
    state.counters["drag_ms"] = median;
    state.counters["drag_frames"] = median * flowFrameRate(flowView) / 1000;
    state.counters["drag/export"] = median / exportTime;
}

// Calls back once the viewport has shown a repaint asked for after arm(): its pixels are flushed to the
// window in the same pass as its painting, so once the event loop is back.
class RepaintOnScreen : public QObject
{
public:
    RepaintOnScreen(QWidget *viewport, std::function<void()> onShown) : shown(std::move(onShown))
    {
        viewport->installEventFilter(this);
    }

    void arm() { armed = true; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && std::exchange(armed, false))
            QTimer::singleShot(0, this, [this] { shown(); });
        return false;
    }

private:
    std::function<void()> shown;
    bool armed = false;
};

// The median time from a mouse move that drags a handle to the canvas on screen with the handle there; one
// move every 16 ms at most, each waiting for the last to be shown.
double dragRedrawMs(TarnMainWindow &window)
{
    auto *view = window.findChild<QGraphicsView *>(QStringLiteral("graphicsView"));
    QWidget *viewport = view->viewport();
    QEventLoop loop;
    RepaintOnScreen onScreen(viewport, [&] { loop.quit(); });
    QTimer giveUp; // a repaint that never comes
    giveUp.setSingleShot(true);
    giveUp.setInterval(2000);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QPoint handle = view->mapFromScene(window.document()->arrows().front().end);
    QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
    std::vector<double> latencies;
    for (int step = 1; step <= 60; ++step) {
        QElapsedTimer sinceMove;
        sinceMove.start();
        onScreen.arm();
        QTest::mouseMove(viewport, handle + QPoint(step % 30, step % 20));
        giveUp.start();
        loop.exec();
        latencies.push_back(double(sinceMove.nsecsElapsed()) / 1e6);
        QTest::qWait(std::max(0, 16 - int(sinceMove.elapsed())));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, handle);
    std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(latencies.size() / 2),
                     latencies.end());
    return latencies[latencies.size() / 2];
}

void handleDragRedraw(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    TarnMainWindow window;
    showWithGridArrows(window, size, int(state.range(1)));
    auto *maps = window.findChild<tarn::LiveFlowmap *>();
    double backgroundMs = 0;
    double flowMs = 0;
    for (auto _ : state) {
        window.findChild<QAction *>(QStringLiteral("actionShowBackground"))->trigger();
        QTest::qWait(100);
        backgroundMs = dragRedrawMs(window);
        window.findChild<QAction *>(QStringLiteral("actionShowFlowView"))->trigger();
        waitUntilIdle(*maps);
        flowMs = dragRedrawMs(window);
        waitUntilIdle(*maps);
    }
    state.counters["background_ms"] = backgroundMs;
    state.counters["flow_ms"] = flowMs;
    state.counters["flow/background"] = flowMs / backgroundMs;
}

} // namespace

BENCHMARK(handleDragRedraw)->Args({1024, 16})->Args({4096, 16})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(flowViewArrowFrames)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(flowViewFrames)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(handleDragToMap)->Args({1024, 16})->Args({1024, 200})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(handleMoveToMap)
    ->Args({1024, 16})
    ->Args({1024, 200})
    ->Args({4096, 16})
    ->Args({4096, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
