#include "editing/CanvasView.h"
#include "editing/SceneEditor.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cmath>

// What one frame of the canvas costs while the user navigates a large background: the view is repainted
// whole, as a zoom step repaints it, at a given zoom and a scroll position that moves between frames as a pan
// does. Counter: frames per second. The goal is a smooth view (well above 30 frames per second) for an
// 8192 x 8192 background at every zoom.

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

} // namespace

// Background side, zoom in per cent: fit-like zoom-outs, 100 % and a close-up.
BENCHMARK(canvasFrame)
    ->Args({8192, 12})
    ->Args({8192, 25})
    ->Args({8192, 100})
    ->Args({8192, 400})
    ->Args({1024, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
