#include "flowmap/CubicFlowmap.h"

#include "akima/AkimaSurface.h"
#include "flowmap/ConvexHull.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapPixels.h"
#include "flowmap/TiledFlowmap.h"

#include <QImage>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <vector>

namespace tarn {

double clampCubicComponent(double value)
{
    if (value < -1.0)
        return -1.0;
    if (!(value < 1.0))
        return 1.0;
    return value;
}

namespace {

// Rows evaluated between two looks at the cancel flag: about a millisecond of work at 4096 columns.
constexpr int kRowsPerBand = 8;

Result<QImage> outOfMemory(QSize size)
{
    return Failure{
        QStringLiteral("AKIMA"),
        QStringLiteral("There is not enough memory to compute a cubic flow map of %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height())};
}

// A fitted direction as it enters the encoding under any rule but the classic one: not longer than 1,
// keeping its angle, where the classic clipping of each component on its own would turn it.
FlowPixel shortenedToUnit(double x, double y)
{
    const double length = std::hypot(x, y);
    if (length <= 1.0)
        return {x, y};
    if (!std::isfinite(length))
        return {0.0, 0.0};
    return {x / length, y / length};
}

void shortenInPlace(double &x, double &y)
{
    const FlowPixel shortened = shortenedToUnit(x, y);
    x = shortened.x;
    y = shortened.y;
}

// The map beyond the arrows' hull, continued from the surface along the hull's boundary. At a point p
// outside, with q the nearest point of the hull, d its distance and u the direction from q to p, it is
//     H(q) + d (u . g(q)) (1 - d / fade)^2   for d < fade,   H(q) beyond,
// which strays from H(q) by at most 4/27 fade |g(q)|, and whose slope away from the hull never exceeds
// |g(q)|. S is the surface as the map shows it, directions shortened to length 1 (a long direction's slope,
// carried outward and shortened there, would swing its angle). H is S along the boundary, changed only where
// S changes along it faster than the steepest step between neighbouring pixels inside the hull allows (see
// limitAlongBoundary): elsewhere the map meets the surface on the boundary. The slope carried, g, is grad S
// shortened (per component) so that |grad S(q)| + |g(q)| stays within that steepest step: the boundary can be
// far steeper than anything the map shows inside (a sliver triangle on the hull), and carried outward it
// would show; where it is that steep, H(q) alone continues the map. The surface and its gradient along the
// boundary are sampled every half pixel, a hair inside the hull (a point on an edge may be located in an
// extrapolated patch), and interpolated between.
class Continuation
{
public:
    Continuation(const akima::AkimaSurface &surface, ConvexHull hull, double fade,
                 const std::array<double, 2> &steepestStep)
        : m_hull(std::move(hull)), m_fade(fade), m_steepestStep(steepestStep)
    {
        const QVector<QPointF> &corners = m_hull.corners();
        QPointF middle;
        for (const QPointF &corner : corners)
            middle += corner / double(corners.size());
        m_edges.resize(std::size_t(corners.size()));
        for (qsizetype k = 0; k < corners.size(); ++k) {
            const QPointF from = corners[k];
            const QPointF to = corners[(k + 1) % corners.size()];
            const double wanted = std::ceil(std::hypot(to.x() - from.x(), to.y() - from.y()) / kBoundaryStep);
            const int steps = wanted < kMostBoundarySteps ? std::max(1, int(wanted)) : kMostBoundarySteps;
            std::vector<BoundarySample> &edge = m_edges[std::size_t(k)];
            edge.resize(std::size_t(steps) + 1);
#pragma omp parallel for
            for (int i = 0; i <= steps; ++i)
                edge[std::size_t(i)] = sampleAt(surface, from + (to - from) * (double(i) / steps), middle);
        }
        limitAlongBoundary();
    }

    const ConvexHull &hull() const
    {
        return m_hull;
    }

    FlowPixel at(QPointF p) const
    {
        const ConvexHull::Nearest nearest = m_hull.nearest(p);
        const std::vector<BoundarySample> &edge = m_edges[std::size_t(nearest.edge)];
        const double position = nearest.along * double(edge.size() - 1);
        const std::size_t before = std::min(std::size_t(position), edge.size() - 2);
        const double t = position - double(before);
        const BoundarySample &a = edge[before];
        const BoundarySample &b = edge[before + 1];
        double components[2];
        for (int c = 0; c < 2; ++c) {
            components[c] = a.limited[c] + t * (b.limited[c] - a.limited[c]);
            const double d = nearest.distance;
            if (d > 0 && d < m_fade) {
                double gx = a.gradient[c][0] + t * (b.gradient[c][0] - a.gradient[c][0]);
                double gy = a.gradient[c][1] + t * (b.gradient[c][1] - a.gradient[c][1]);
                const double steepness = std::hypot(gx, gy);
                const double budget = std::max(0.0, m_steepestStep[std::size_t(c)] - steepness);
                if (steepness > budget) {
                    gx *= budget / steepness;
                    gy *= budget / steepness;
                }
                const double slope =
                    (gx * (p.x() - nearest.point.x()) + gy * (p.y() - nearest.point.y())) / d;
                const double fading = 1.0 - d / m_fade;
                components[c] += d * slope * fading * fading;
            }
        }
        return {components[0], components[1]};
    }

private:
    static constexpr double kBoundaryStep = 0.5;
    // An edge longer than 32768 pixels, longer than a large texture's diagonal, comes of arrows far beyond
    // the image (one read from a stray file may lie 10^300 pixels away): its samples lie further apart, so
    // that their number stays bounded.
    static constexpr int kMostBoundarySteps = 1 << 16;
    // Central differences over a 64th of a pixel: the surface is smooth at that scale.
    static constexpr double kDifferenceStep = 1.0 / 64;
    static constexpr double kInsetSteps = 4;

    struct BoundarySample
    {
        double value[2];
        double limited[2];     // H: the value, changing along the boundary no faster than the steps allow
        double gradient[2][2]; // [component][x or y]
    };

    // The surface as the map shows it inside the hull.
    static void shownAt(const akima::AkimaSurface &surface, double x, double y, double *values)
    {
        surface.valuesAt(x, y, values);
        shortenInPlace(values[0], values[1]);
    }

    // Beyond an edge, a step between neighbouring pixels moves the nearest boundary point along the edge by
    // up to the larger component of the edge's direction: the map changes there by that times the surface's
    // rate along the edge, which can exceed every step inside (a step inside sees one axis of the gradient,
    // and the boundary may run through a band steeper than any pair of pixels inside). H is the middle of the
    // largest function below S and the smallest above it that change within the steepest step per such
    // pixel step along the boundary, kept within half that step of S: S itself wherever S keeps that rate.
    void limitAlongBoundary()
    {
        std::vector<BoundarySample *> loop;
        std::vector<double> spacing; // from the previous sample in the loop, in steps that move a pixel
        for (std::size_t k = 0; k < m_edges.size(); ++k) {
            const QPointF from = m_hull.corners()[qsizetype(k)];
            const QPointF to = m_hull.corners()[qsizetype((k + 1) % m_edges.size())];
            const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
            const double mostMoved = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
            const double step =
                mostMoved > 0 ? length * length / mostMoved / double(m_edges[k].size() - 1) : 0.0;
            for (std::size_t i = 0; i < m_edges[k].size(); ++i) {
                loop.push_back(&m_edges[k][i]);
                spacing.push_back(i == 0 ? 0.0 : step);
            }
        }
        const std::size_t n = loop.size();
        std::vector<double> lower(n), upper(n);
        for (std::size_t c = 0; c < 2; ++c) {
            const double rate = m_steepestStep[c];
            // Nothing inside to keep within: no two neighbouring pixels lie inside the hull (it lies beyond
            // the map, or is thinner than a pixel), or the map does not change there.
            if (rate == 0.0) {
                for (BoundarySample *sample : loop)
                    sample->limited[c] = sample->value[c];
                continue;
            }
            for (std::size_t i = 0; i < n; ++i)
                lower[i] = upper[i] = loop[i]->value[c];
            // Twice around the loop each way, so that every sample reaches every other along either side.
            for (std::size_t pass = 0; pass < 2 * n; ++pass) {
                const std::size_t i = (pass + 1) % n;
                const std::size_t previous = pass % n;
                lower[i] = std::min(lower[i], lower[previous] + rate * spacing[i]);
                upper[i] = std::max(upper[i], upper[previous] - rate * spacing[i]);
            }
            for (std::size_t pass = 0; pass < 2 * n; ++pass) {
                const std::size_t i = (2 * n - 1 - pass) % n;
                const std::size_t next = (i + 1) % n;
                lower[i] = std::min(lower[i], lower[next] + rate * spacing[next]);
                upper[i] = std::max(upper[i], upper[next] - rate * spacing[next]);
            }
            // Along a long steep stretch the middle strays from S by ever more, and across the boundary the
            // map would step by that: half a step inside is as far as it may go.
            for (std::size_t i = 0; i < n; ++i) {
                const double value = loop[i]->value[c];
                loop[i]->limited[c] =
                    std::clamp((lower[i] + upper[i]) / 2, value - rate / 2, value + rate / 2);
            }
        }
    }

    // The boundary point q, sampled a few difference steps toward the hull's middle (inside, the hull being
    // convex).
    static BoundarySample sampleAt(const akima::AkimaSurface &surface, QPointF q, QPointF middle)
    {
        const QPointF inward = middle - q;
        const double toMiddle = std::hypot(inward.x(), inward.y());
        if (toMiddle > 0)
            q += inward * std::min(1.0, kInsetSteps * kDifferenceStep / toMiddle);
        BoundarySample sample{};
        double left[2], right[2], up[2], down[2];
        shownAt(surface, q.x(), q.y(), sample.value);
        shownAt(surface, q.x() - kDifferenceStep, q.y(), left);
        shownAt(surface, q.x() + kDifferenceStep, q.y(), right);
        shownAt(surface, q.x(), q.y() - kDifferenceStep, up);
        shownAt(surface, q.x(), q.y() + kDifferenceStep, down);
        for (int c = 0; c < 2; ++c) {
            sample.gradient[c][0] = (right[c] - left[c]) / (2 * kDifferenceStep);
            sample.gradient[c][1] = (down[c] - up[c]) / (2 * kDifferenceStep);
        }
        return sample;
    }

    ConvexHull m_hull;
    double m_fade;
    std::array<double, 2> m_steepestStep; // per component, between neighbouring pixels inside the hull
    std::vector<std::vector<BoundarySample>> m_edges; // per hull edge, from its corner to the next
};

// The largest difference of each component between neighbouring pixels of the map (horizontal or vertical)
// that both lie inside the hull, as the map shows them: shortened to length 1.
std::array<double, 2> steepestInsideSteps(const akima::AkimaSurface &surface,
                                          const akima::GridRowLocator &locator, std::size_t rowLength,
                                          int width, int height, const ConvexHull &hull)
{
    const auto evaluateShown = [&](double y, std::int32_t *codes, double *const *outs) {
        surface.evaluateRow(locator, y, codes, outs);
        for (std::size_t i = 0; i < std::size_t(width); ++i)
            shortenInPlace(outs[0][i], outs[1][i]);
    };
    double steepestX = 0, steepestY = 0;
#pragma omp parallel reduction(max : steepestX, steepestY)
    {
        std::vector<std::int32_t> codes(rowLength);
        std::vector<double> rows(4 * rowLength);
        double *above[2] = {&rows[0], &rows[rowLength]};
        double *below[2] = {&rows[2 * rowLength], &rows[3 * rowLength]};
        double steepest[2] = {0, 0};
#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < (height + kRowsPerBand - 1) / kRowsPerBand; ++band) {
            const int lastRow = std::min(height - 1, (band + 1) * kRowsPerBand);
            evaluateShown(double(band * kRowsPerBand), codes.data(), below);
            for (int row = band * kRowsPerBand; row <= lastRow; ++row) {
                const auto [first, second] = hull.rowSpan(double(row));
                const auto [firstAbove, secondAbove] = hull.rowSpan(double(row - 1));
                for (std::size_t i = 0; i < std::size_t(width); ++i) {
                    const double x = double(i);
                    if (x < first || x > second)
                        continue;
                    for (int c = 0; c < 2; ++c) {
                        if (i > 0 && x - 1 >= first)
                            steepest[c] = std::max(steepest[c], std::abs(below[c][i] - below[c][i - 1]));
                        if (row > band * kRowsPerBand && x >= firstAbove && x <= secondAbove)
                            steepest[c] = std::max(steepest[c], std::abs(below[c][i] - above[c][i]));
                    }
                }
                if (row < lastRow) {
                    std::swap(above, below);
                    evaluateShown(double(row + 1), codes.data(), below);
                }
            }
        }
        steepestX = std::max(steepestX, steepest[0]);
        steepestY = std::max(steepestY, steepest[1]);
    }
    return {steepestX, steepestY};
}

// A tiled map is made periodic by construction: pixel (c, r) blends the surface at (c + i w, r + j h) over
// the nearby tiles with weights that sum to 1 and move smoothly from one copy to the next within a quarter of
// the map around each edge. Without it, the surface near the left edge and near the right edge are different
// pieces of one fit over the copies, which split ties between cocircular copies differently, and the seam
// would show it.
double tileWeight(double position, int length)
{
    const double quarter = length / 4.0;
    const auto smoothStep = [](double t) { return t * t * (3.0 - 2.0 * t); };
    if (position < quarter)
        return smoothStep(std::max(0.0, (position + quarter) / (2 * quarter)));
    if (position > length - quarter)
        return smoothStep(std::max(0.0, (length + quarter - position) / (2 * quarter)));
    return 1.0;
}

// Along one axis of a tiled map: every pixel's own position first, then the copies' positions that carry
// weight, with for each pixel the index of its copy's position (or -1) and both weights.
struct TileAxis
{
    std::vector<double> positions;
    std::vector<int> copyOf;
    std::vector<double> ownWeight, copyWeight;

    TileAxis(int length, bool tiled) : copyOf(std::size_t(length), -1)
    {
        positions.resize(std::size_t(length));
        std::iota(positions.begin(), positions.end(), 0.0);
        ownWeight.assign(std::size_t(length), 1.0);
        copyWeight.assign(std::size_t(length), 0.0);
        if (!tiled)
            return;
        for (int i = 0; i < length; ++i) {
            const double copy = i < length / 2 ? double(i) + length : double(i) - length;
            const double weight = tileWeight(copy, length);
            ownWeight[std::size_t(i)] = tileWeight(double(i), length);
            if (weight > 0.0) {
                copyOf[std::size_t(i)] = int(positions.size());
                copyWeight[std::size_t(i)] = weight;
                positions.push_back(copy);
            }
        }
    }
};

Result<QImage> fitAndEncode(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                           FlowmapDepth depth, OutsideRule outside, bool tile)
{
    const QString title = QStringLiteral("AKIMA");
    if (samples.size() < kCubicMinimumSamples)
        return Failure{
            title, QStringLiteral("AKIMA Cubic Interpolation requires at least 10 points")};

    const int count = int(samples.size());
    std::vector<double> dataX(count), dataY(count), valuesX(count), valuesY(count);
    for (int k = 0; k < count; ++k) {
        dataX[k] = samples[k].position.x();
        dataY[k] = samples[k].position.y();
        valuesX[k] = double(samples[k].direction.x());
        valuesY[k] = double(samples[k].direction.y());
    }

    const int width = std::max(size.width(), 0);
    const int height = std::max(size.height(), 0);
    // The row bands are the units of progress and the points where a cancel is noticed; one more unit
    // stands for the fit.
    const int bandCount = width > 0 ? (height + kRowsPerBand - 1) / kRowsPerBand : 0;
    setTotal(progress, bandCount + 1);

    // One triangulation, neighbour search and location of the grid serve both components.
    const akima::AkimaSurface surface =
        akima::AkimaSurface::fit(dataX.data(), dataY.data(), {valuesX.data(), valuesY.data()}, count);
    advance(progress, 1);
    if (isCancelled(progress))
        return Cancelled();
    if (!surface.isValid())
        return Failure{
            title, QStringLiteral("AKIMA Cubic Interpolation requires the midpoints of the arrows to have at "
                                  "least 10 different positions, not all on one line")};
    if (width == 0 || height == 0)
        return Result<QImage>(QImage());

    QImage image = newFlowmapImage(QSize(width, height), flowmapImageFormat(depth));
    if (image.isNull())
        return outOfMemory(size);
    // Pixel (c, r) takes the value at the scene point (c, r).
    const TileAxis columns(width, tile);
    const TileAxis rows(height, tile);
    const akima::GridRowLocator locator = surface.columnLocator(columns.positions);

    std::optional<Continuation> continuation;
    if (outside != OutsideRule::Classic) {
        QVector<QPointF> positions;
        for (const FlowSample &sample : samples)
            positions.append(sample.position);
        ConvexHull hull(positions);
        // About the distance between neighbouring arrows.
        const double fade = std::sqrt(hull.area() / count);
        const std::array<double, 2> steepest =
            steepestInsideSteps(surface, locator, columns.positions.size(), width, height, hull);
        continuation.emplace(surface, std::move(hull), fade, steepest);
    }

    // Each thread evaluates a row and, for a tiled map, its copy's row into scratch of its own, then encodes
    // the blend into the image.
    const std::size_t threads = std::size_t(std::max(omp_get_max_threads(), 1));
    const std::size_t rowLength = columns.positions.size();
    std::vector<std::int32_t> locations(threads * rowLength);
    std::vector<double> rowValues(threads * 4 * rowLength);
    const FlowmapPixelRun pixels(image, depth);

    // The surface along the row at y, continued beyond the hull as the rule says.
    const auto evaluate = [&](double y, std::int32_t *codes, double *const *outs) {
        surface.evaluateRow(locator, y, codes, outs);
        if (!continuation)
            return;
        const auto [first, second] = continuation->hull().rowSpan(y);
        for (std::size_t i = 0; i < rowLength; ++i) {
            const double x = columns.positions[i];
            if (x >= first && x <= second)
                continue;
            const FlowPixel beyond =
                outside == OutsideRule::Still ? FlowPixel{0.0, 0.0} : continuation->at(QPointF(x, y));
            outs[0][i] = beyond.x;
            outs[1][i] = beyond.y;
        }
    };

#pragma omp parallel for schedule(dynamic, 1)
    for (int band = 0; band < bandCount; ++band) {
        if (isCancelled(progress))
            continue;
        const std::size_t thread = std::size_t(omp_get_thread_num());
        std::int32_t *const codes = &locations[thread * rowLength];
        double *const own[2] = {&rowValues[thread * 4 * rowLength], &rowValues[(thread * 4 + 1) * rowLength]};
        double *const copy[2] = {own[1] + rowLength, own[1] + 2 * rowLength};
        const int lastRow = std::min(height, (band + 1) * kRowsPerBand);
        for (int row = band * kRowsPerBand; row < lastRow; ++row) {
            evaluate(double(row), codes, own);
            const int copyRow = rows.copyOf[std::size_t(row)];
            if (copyRow >= 0)
                evaluate(rows.positions[std::size_t(copyRow)], codes, copy);
            const FlowmapPixelRun line = pixels + std::ptrdiff_t(row) * width;
            for (std::size_t i = 0; i < std::size_t(width); ++i) {
                double x = own[0][i];
                double y = own[1][i];
                if (tile) {
                    const double rowWeights[2] = {rows.ownWeight[std::size_t(row)],
                                                  rows.copyWeight[std::size_t(row)]};
                    const int copyColumn = columns.copyOf[i];
                    double sumX = 0, sumY = 0, sumWeights = 0;
                    for (int r = 0; r < (copyRow >= 0 ? 2 : 1); ++r) {
                        double *const *values = r == 0 ? own : copy;
                        const double columnWeights[2] = {columns.ownWeight[i], columns.copyWeight[i]};
                        for (int c = 0; c < (copyColumn >= 0 ? 2 : 1); ++c) {
                            const std::size_t at = c == 0 ? i : std::size_t(copyColumn);
                            const double weight = rowWeights[r] * columnWeights[c];
                            sumX += weight * values[0][at];
                            sumY += weight * values[1][at];
                            sumWeights += weight;
                        }
                    }
                    x = sumX / sumWeights;
                    y = sumY / sumWeights;
                }
                line.store(std::ptrdiff_t(i), outside == OutsideRule::Classic
                                                  ? FlowPixel{clampCubicComponent(x), clampCubicComponent(y)}
                                                  : shortenedToUnit(x, y));
            }
        }
        advance(progress, 1);
    }
    if (isCancelled(progress))
        return Cancelled();
    return Result<QImage>(image);
}

} // namespace

Result<QImage> cubicFlowmap(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                            FlowmapDepth depth, OutsideRule outside, bool tile)
{
    try {
        return fitAndEncode(tile ? repeatedInTiles(samples, size) : samples, size, progress, depth, outside,
                            tile);
    } catch (const std::bad_alloc &) {
        return outOfMemory(size);
    }
}

} // namespace tarn
