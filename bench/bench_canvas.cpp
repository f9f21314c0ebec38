#include "app/TarnMainWindow.h"
#include "bench/GridArrows.h"
#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/SceneEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cmath>

// What one frame of the canvas costs while the user navigates a large background: the view is repainted
// whole, as a zoom step repaints it, at a given zoom and a scroll position that moves between frames as a pan
// does. Counter: frames per second. The goal is a smooth view (well above 30 frames per second) for an
// 8192 x 8192 background at every zoom.
//
// Many arrows, on a 4096 x 4096 background fitted into a canvas of 1280 x 900 pixels, against 16 arrows in
// the same run, so the ratios hold on a busy machine:
// arrowsFrame: one repainted frame of the canvas (frame_ms, and its share of the frame with 16 arrows);
// arrowsLoad: the arrows and background put into the window until the canvas is painted (load_ms);
// arrowsBand: one mouse move of a rubber band that comes to cover half of the arrows, with the repaint
// (band_ms); arrowsMove: one mouse move of a drag that moves half of the arrows, selected, with the repaint
// (move_ms); arrowsHover: one mouse move without a button across the arrows, with the repaint (hover_ms).

namespace {

QPixmap stripedPicture(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return QPixmap::fromImage(image);
}

void canvasFrame(benchmark::State &state)
{
    const int side = int(state.range(0));
    const qreal zoom = double(state.range(1)) / 100.0;
    QGraphicsScene scene;
    SceneEditor editor(&scene);
    editor.setPicture(stripedPicture(side));
    CanvasView view;
    view.setScene(&scene);
    view.resize(1280, 900);
    view.show();
    QApplication::processEvents();
    view.setZoom(zoom, view.viewport()->rect().center());
    QApplication::processEvents();
    int frame = 0;
    for (auto _ : state) {
        // A pan step of 40 screen pixels, back and forth across the picture.
        QScrollBar *bar = view.horizontalScrollBar();
        bar->setValue(bar->minimum() + (frame++ * 40) % std::max(1, bar->maximum() - bar->minimum() + 1));
        view.viewport()->repaint();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int arrowsSide = 4096;

// The canvas alone, with the arrows on the background, fitted: the window would also compute its preview's
// maps meanwhile, which says nothing about the canvas.
struct ArrowsCanvas
{
    explicit ArrowsCanvas(const QPixmap &picture) : editor(&scene)
    {
        editor.setPicture(picture);
        view.setScene(&scene);
        view.setRenderHint(QPainter::Antialiasing, true);
        view.resize(1280, 900);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the canvas was not shown");
        view.zoomToFit();
        editor.setViewScale(view.zoom());
    }

    void show(int count)
    {
        editor.setArrows(tarn::bench::gridArrows(QSize(arrowsSide, arrowsSide), count));
        QApplication::processEvents();
        view.viewport()->repaint();
    }

    double frameMs(int frames)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        for (int k = 0; k < frames; ++k)
            view.viewport()->repaint();
        return double(elapsed.nsecsElapsed()) / 1e6 / frames;
    }

    QPoint onView(QPointF scenePoint) const { return view.mapFromScene(scenePoint); }

    QGraphicsScene scene;
    SceneEditor editor;
    CanvasView view;
};

void arrowsFrame(benchmark::State &state)
{
    ArrowsCanvas canvas(stripedPicture(arrowsSide));
    double fewMs = 0;
    double manyMs = 0;
    for (auto _ : state) {
        canvas.show(16);
        fewMs = canvas.frameMs(20);
        canvas.show(int(state.range(0)));
        manyMs = canvas.frameMs(20);
    }
    state.counters["frame_ms"] = manyMs;
    state.counters["frame16_ms"] = fewMs;
    state.counters["vs16"] = manyMs / fewMs;
}

// Milliseconds from handing the window's document the arrows to the canvas painted with them.
double loadMs(TarnMainWindow &window, const QImage &background, int count)
{
    const QVector<tarn::FlowArrow> arrows = tarn::bench::gridArrows(QSize(arrowsSide, arrowsSide), count);
    QElapsedTimer elapsed;
    elapsed.start();
    window.document()->replace({arrows, background, QString(), QString()}, QStringLiteral("Load"), true);
    QApplication::processEvents();
    window.findChild<CanvasView *>(QStringLiteral("graphicsView"))->viewport()->repaint();
    return double(elapsed.nsecsElapsed()) / 1e6;
}

void arrowsLoad(benchmark::State &state)
{
    const QImage background = stripedPicture(arrowsSide).toImage();
    TarnMainWindow window;
    window.resize(1280, 960);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    double fewMs = 0;
    double manyMs = 0;
    for (auto _ : state) {
        loadMs(window, background, 0);
        fewMs = loadMs(window, background, 16);
        loadMs(window, background, 0);
        manyMs = loadMs(window, background, int(state.range(0)));
    }
    state.counters["load_ms"] = manyMs;
    state.counters["load16_ms"] = fewMs;
}

// Milliseconds of one mouse move with the left button held, and the repaint it brings.
double dragStepMs(ArrowsCanvas &canvas, QPointF from, QPointF to)
{
    QWidget *viewport = canvas.view.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, canvas.onView(from));
    QTest::mouseMove(viewport, canvas.onView((from + to) / 2));
    QApplication::processEvents();
    viewport->repaint();
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::mouseMove(viewport, canvas.onView(to));
    QApplication::processEvents();
    viewport->repaint();
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, canvas.onView(to));
    return ms;
}

void arrowsBand(benchmark::State &state)
{
    ArrowsCanvas canvas(stripedPicture(arrowsSide));
    canvas.show(int(state.range(0)));
    canvas.editor.setTool(SceneEditor::Tool::Select);
    double bandMs = 0;
    for (auto _ : state) {
        canvas.editor.clearSelection();
        // From beside the picture, where no arrow's line reaches.
        bandMs = dragStepMs(canvas, QPointF(-100, 2), QPointF(arrowsSide + 100, arrowsSide / 2));
    }
    state.counters["band_ms"] = bandMs;
    state.counters["selected"] = double(canvas.editor.selection().size());
}

void arrowsMove(benchmark::State &state)
{
    ArrowsCanvas canvas(stripedPicture(arrowsSide));
    const int count = int(state.range(0));
    canvas.show(count);
    canvas.editor.setTool(SceneEditor::Tool::Select);
    QVector<int> half(count / 2);
    for (int k = 0; k < half.size(); ++k)
        half[k] = k;
    double moveMs = 0;
    for (auto _ : state) {
        canvas.editor.setSelection(half);
        const tarn::FlowArrow grabbed = canvas.editor.shownArrows().front();
        const QPointF onLine = (grabbed.start + grabbed.end) / 2;
        moveMs = dragStepMs(canvas, onLine, onLine + QPointF(120, 80));
    }
    state.counters["move_ms"] = moveMs;
}

// Milliseconds of one mouse move without a button over the arrows: the hit test that picks the hovered arrow,
// with the repaint.
void arrowsHover(benchmark::State &state)
{
    ArrowsCanvas canvas(stripedPicture(arrowsSide));
    canvas.show(int(state.range(0)));
    QWidget *viewport = canvas.view.viewport();
    constexpr int moves = 40;
    double hoverMs = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        for (int k = 0; k < moves; ++k) {
            QTest::mouseMove(viewport,
                             canvas.onView(QPointF(arrowsSide * (k + 0.5) / moves, arrowsSide / 2)));
            QApplication::processEvents();
            viewport->repaint();
        }
        hoverMs = double(elapsed.nsecsElapsed()) / 1e6 / moves;
    }
    state.counters["hover_ms"] = hoverMs;
}

} // namespace

BENCHMARK(arrowsHover)->Arg(16)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(arrowsFrame)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(arrowsLoad)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(arrowsBand)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(arrowsMove)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Background side, zoom in per cent: fit-like zoom-outs, 100 % and a close-up.
BENCHMARK(canvasFrame)
    ->Args({8192, 12})
    ->Args({8192, 25})
    ->Args({8192, 100})
    ->Args({8192, 400})
    ->Args({1024, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
