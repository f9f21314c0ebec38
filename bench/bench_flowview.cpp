#include "app/FlowViewMode.h"
#include "app/LiveFlowmap.h"
#include "bench/ExportFloor.h"
#include "bench/GridArrows.h"
#include "editing/CanvasView.h"
#include "editing/FlowView.h"
#include "editing/SceneEditor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QOpenGLWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

// The flow view as the window shows it: a canvas of 1024 x 768 pixels with a background fitted into it and
// arrows on top.
//
// flowViewFrames: frames per second of the animated view, against the same canvas showing the still
// background in the same run (counter flow/still, the share of the plain canvas's rate that the animation
// keeps).
//
// handleMoveToMap: the time from a handle move to its coarse map on screen, and to the full natural-neighbour
// map on screen, each against the time of exporting that map in the same run (computing it and writing the
// PNG file's bytes); coarse_frames counts the coarse map's time in frames of the view animating at rest.

namespace {

struct Canvas
{
    explicit Canvas(QSize size, int arrowCount)
        : arrows(tarn::bench::gridArrows(size, arrowCount)), editor(&scene), flowView(new FlowView(&view))
    {
        QImage background(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                background.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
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

    // The flow view, each frame asked for as soon as the last one is on screen, for at least a second;
    // frames per second.
    double flowFrameRate()
    {
        auto *surface = qobject_cast<QOpenGLWidget *>(view.viewport());
        int frames = 0;
        QElapsedTimer elapsed;
        QEventLoop loop;
        QObject::connect(surface, &QOpenGLWidget::frameSwapped, &loop, [&] {
            // The first frame also uploads the textures.
            if (frames++ == 0)
                elapsed.start();
            if (elapsed.isValid() && elapsed.elapsed() >= 1000 && frames > 5)
                loop.quit();
            else
                surface->update();
        });
        surface->update();
        loop.exec();
        return (frames - 1) / (double(elapsed.nsecsElapsed()) / 1e9);
    }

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
        tarn::computeFlowmap(tarn::FlowmapMethod::Linear, canvas.arrows, QSize(side, side)).image);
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

// Asks for a map and waits until a frame that shows it is on screen; milliseconds. The frame is waited for:
// a window that composes OpenGL content turns repaint() into a later update when it was composed recently.
double mapOnScreenMs(Canvas &canvas, tarn::LiveFlowmap &maps, const tarn::FlowmapRequest &request)
{
    QEventLoop loop;
    bool shown = false;
    const QMetaObject::Connection ready =
        QObject::connect(&maps, &tarn::LiveFlowmap::mapReady, &loop, [&](const QImage &map) {
            canvas.flowView->setFlowmap(map);
            shown = true;
        });
    // Frames are painted and composed on this thread: any frame swapped after the map was set shows it.
    const QMetaObject::Connection swapped = QObject::connect(
        qobject_cast<QOpenGLWidget *>(canvas.view.viewport()), &QOpenGLWidget::frameSwapped, &loop, [&] {
            if (shown)
                loop.quit();
        });
    QElapsedTimer elapsed;
    elapsed.start();
    maps.request({request});
    loop.exec();
    QObject::disconnect(ready);
    QObject::disconnect(swapped);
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
    double exportMs = 0;
    for (auto _ : state) {
        moved[0].end += QPointF(5, 3);
        coarseMs = mapOnScreenMs(canvas, maps,
                                 {tarn::FlowmapMethod::Natural, moved, size, FlowViewMode::coarseSize(size)});
        fullMs = mapOnScreenMs(canvas, maps, {tarn::FlowmapMethod::Natural, moved, size, size});

        QElapsedTimer elapsed;
        elapsed.start();
        const QImage map = tarn::computeFlowmap(tarn::FlowmapMethod::Natural, moved, size).image;
        benchmark::DoNotOptimize(tarn::bench::writePng(map));
        exportMs = double(elapsed.nsecsElapsed()) / 1e6;
    }
    const double restingFps = canvas.flowFrameRate();
    state.counters["coarse_frames"] = coarseMs * restingFps / 1000;
    state.counters["coarse_ms"] = coarseMs;
    state.counters["full_ms"] = fullMs;
    state.counters["export_ms"] = exportMs;
    state.counters["coarse/export"] = coarseMs / exportMs;
    state.counters["full/export"] = fullMs / exportMs;
}

} // namespace

BENCHMARK(flowViewFrames)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(handleMoveToMap)
    ->Args({1024, 16})
    ->Args({1024, 200})
    ->Args({4096, 16})
    ->Args({4096, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
