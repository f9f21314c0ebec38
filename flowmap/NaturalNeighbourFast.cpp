#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourCountGatherer.h"
#include "flowmap/NaturalNeighbourDistanceField.h"
#include "flowmap/NaturalNeighbourEdges.h"
#include "flowmap/NaturalNeighbourPasses.h"
#include "flowmap/NaturalNeighbourStoppingRing.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <new>

#include <omp.h>

// The natural-neighbour map at a cost linear in the ring radius, giving the same bytes as the ring scan.
//
// A pixel p's visit counts split into parts that can each be had without visiting rings cell by cell:
// - Unclamped ring sides visit exactly the image cells at Chebyshev distance e from p, with their true
//   squared distance as threshold. So over the rings before the stopping ring E(p), every cell q with
//   cheb(p, q) < E(p) and D(q) >= |q - p|^2 counts once, corner cells (|dx| = |dy| >= 1) once more, and the
//   own cell three times more (all four scans visit it at e = 0).
// - A clamped side rescans an edge row or column with a threshold that depends only on the position along
//   that edge and on e, not on the distance to the edge.
// The work is done in two stages: first E(p) for every pixel (StoppingRing), then the counts, gathered for
// bands of rows from the cells whose disc of radius sqrt(D) covers the pixel, restricted to cheb < E(p)
// (CountGatherer), plus the edge rescans (EdgeCounts, EdgeLines). NaturalNeighbourFast.md beside this file
// describes the stages and what a pixel costs in each.
//
// All claim tests use integer thresholds t, for which D >= t exactly when floor(D) >= t.
//
// A map taller than wide is computed on its transpose. Everything the map is made of is the same under
// transposition: the rings and their sides, the clamping at the edges, the thresholds, the distances (a sum
// of two squares) and the tie rule. The stages work along rows: a row's counts cost about min(E, H) stretch
// additions per pixel, and a long edge rescan needs no lines rebuilt per row, so a thin map costs about its
// pixels with its long side along the rows.
namespace tarn {

using namespace naturalneighbour;

namespace {

QVector<FlowSample> transposedSamples(const QVector<FlowSample> &samples)
{
    QVector<FlowSample> transposed = samples;
    for (FlowSample &sample : transposed)
        sample.position = sample.position.transposed();
    return transposed;
}

void transposeInto(const QImage &from, QImage &to)
{
    const auto pixelBytes = std::size_t(from.depth() / 8);
    for (int y = 0; y < from.height(); ++y) {
        const uchar *const line = from.constScanLine(y);
        for (int x = 0; x < from.width(); ++x)
            std::memcpy(to.scanLine(x) + std::size_t(y) * pixelBytes, line + std::size_t(x) * pixelBytes,
                        pixelBytes);
    }
}

// The map of the image's size, into the image, with the samples where they lie and their directions from
// directionSamples (the samples themselves, or the originals of transposed ones). A failure names mapSize,
// the size asked for.
Result<Done> flowmapAlongRows(const QVector<FlowSample> &samples, const QVector<FlowSample> &directionSamples,
                              QImage &image, QSize mapSize, FlowmapProgress *progress, FlowmapDepth depth)
{
    const QSize size = image.size();
    try {
        // Every stage looks for a cancel at least every row or so of its work.
        const DistanceField field(naturalneighbour::findNearestSamplesByTiles(samples, size, progress), size,
                                  progress);
        const int width = size.width();
        const int height = size.height();
        // On a map one pixel high the top and bottom edges are the same row, at distance 0 from every pixel,
        // so they rescan alike, and so do the left and right edges of a map one pixel wide: on a thin map the
        // rescans of the long edge are most of the work, done once for both.
        // On a map wider than high the top and bottom edges may hold more reaching cells than the map has
        // pixels: their totals spare the pixels far from the arrows summing them one by one.
        const qsizetype sampleCount = samples.size();
        const bool keepTotals = width > height;
        const EdgeRings top(field, edges[0], sampleCount, keepTotals, progress);
        const EdgeRings left(field, edges[2], sampleCount, false, progress);
        const EdgeRings edgeRings[4] = {
            top, height == 1 ? top : EdgeRings(field, edges[1], sampleCount, keepTotals, progress), left,
            width == 1 ? left : EdgeRings(field, edges[3], sampleCount, false, progress)};
        if (isCancelled(progress))
            return Cancelled();
        // Both stages cost about the same per row.
        setTotal(progress, 2 * qint64(height));

        std::vector<std::int32_t> stoppingRings(std::size_t(width) * std::size_t(height));
        const StoppingRing stoppingRing(field, edgeRings);
        // Rows differ much in cost; each row's result is the same whichever thread computes it.
#pragma omp parallel for schedule(dynamic, 4)
        for (int y = 0; y < height; ++y) {
            if (isCancelled(progress))
                continue;
            StoppingRing::LeapHints hints = {0, 0, 0, 0};
            for (int x = 0; x < width; ++x)
                stoppingRings[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::int32_t(stoppingRing(x, y, hints));
            advance(progress, 1);
        }
        if (isCancelled(progress))
            return Cancelled();

        const EdgeCounts topCounts(field, edges[0], edgeRings[0], stoppingRings, sampleCount, progress);
        const EdgeCounts leftCounts(field, edges[2], edgeRings[2], stoppingRings, sampleCount, progress);
        const EdgeCounts edgeCounts[4] = {
            topCounts,
            height == 1 ? topCounts
                        : EdgeCounts(field, edges[1], edgeRings[1], stoppingRings, sampleCount, progress),
            leftCounts,
            width == 1 ? leftCounts
                       : EdgeCounts(field, edges[3], edgeRings[3], stoppingRings, sampleCount, progress)};
        const CountGatherer gatherer(field, stoppingRings, edgeCounts, directionSamples, progress);
        std::vector<BandScratch> scratch;
        scratch.reserve(std::size_t(omp_get_max_threads()));
        for (int thread = 0; thread < omp_get_max_threads(); ++thread)
            scratch.push_back(gatherer.newScratch());
        const FlowmapPixelRun pixels(image, depth);
        const int bandHeight = CountGatherer::bandHeight(size, samples.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (int y = 0; y < height; y += bandHeight) {
            if (isCancelled(progress))
                continue;
            const int rows = std::min(bandHeight, height - y);
            gatherer.gatherBand(y, rows, scratch[std::size_t(omp_get_thread_num())],
                                pixels + std::size_t(y) * std::size_t(width));
            advance(progress, rows);
        }
        if (isCancelled(progress))
            return Cancelled();
    } catch (const std::bad_alloc &) {
        return naturalneighbour::outOfMemory(mapSize).passOn<Done>();
    }
    return Done{};
}

} // namespace

Result<QImage> naturalNeighbourFlowmap(const QVector<FlowSample> &samples, QSize size,
                                       FlowmapProgress *progress, FlowmapDepth depth)
{
    if (size.isEmpty())
        return Result<QImage>(QImage());
    QImage image(size, flowmapImageFormat(depth));
    if (image.isNull() || std::int64_t(size.width()) * size.height() > maxCellCount)
        return naturalneighbour::outOfMemory(size);
    if (samples.isEmpty()) {
        image.fill(Qt::black);
        return Result<QImage>(image);
    }
    if (size.height() <= size.width()) {
        const Result<Done> result = flowmapAlongRows(samples, samples, image, size, progress, depth);
        return result.ok() ? Result<QImage>(image) : result.passOn<QImage>();
    }
    QImage transposedImage(size.transposed(), image.format());
    if (transposedImage.isNull())
        return naturalneighbour::outOfMemory(size);
    const Result<Done> result =
        flowmapAlongRows(transposedSamples(samples), samples, transposedImage, size, progress, depth);
    if (!result.ok())
        return result.passOn<QImage>();
    transposeInto(transposedImage, image);
    return Result<QImage>(image);
}

} // namespace tarn
