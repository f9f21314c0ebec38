#include "flowmap/SibsonFlowmap.h"

#include "flowmap/DelaunayTriangulation.h"
#include "flowmap/FlowmapPixels.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include <omp.h>

// How the map is computed (SibsonFlowmap.md beside this file says more):
// - The samples become sites: positions made safe for exact arithmetic, duplicates dropped, and on the
//   torus wrapped into the map and copied into the eight tiles around it.
// - The sites' Delaunay triangulation gives each site its Voronoi neighbours, and with them its cell, clipped
//   to the domain (the map's rectangle, or on the torus the rectangle of every pixel's period).
// - Pixel q takes from the cell of site s the part nearer to q than to s: one half-plane clip of a convex
//   polygon. The sites that can lose anything to q are those with a cell vertex v nearer to q than v is to s,
//   so each row goes cell by cell over the stretch of pixels within those discs, the taken vertices (one run
//   of the polygon) carried from pixel to pixel and the areas of four pixels computed at once: a pixel costs
//   its few natural neighbours, whatever the number of arrows.
namespace tarn {

namespace {

// Sites farther than this from the map's centre are moved along their line from the centre to this distance,
// and coordinates nearer to 0 than the next constant are 0: every coordinate then suits the exact predicates.
constexpr double farthestSite = 0x1p40;
constexpr double smallestCoordinate = 0x1p-30;
// The rows one thread takes at a time; the sites that reach them are gathered once for all.
constexpr int rowsPerChunk = 16;
// The discs that say where a site can lose area are widened by this share of their radius and a thousandth
// of a pixel: more than the rounding of the cells and of the half-plane test can move their edge.
constexpr double reachSlack = 0x1p-20;
constexpr double reachMargin = 0x1p-10;

struct Site
{
    exact::Point position;
    int sample;
};

struct Rectangle
{
    double left;
    double top;
    double right;
    double bottom;

    bool contains(const Rectangle &other) const
    {
        return other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
    }
};

struct Vertex
{
    double x;
    double y;
};

// One site's cell, clipped to the domain: a convex polygon whose vertices are kept relative to its first
// one (the anchor), so that areas are summed from small numbers however far away the site is.
struct Cell
{
    double siteX;
    double siteY;
    double anchorX;
    double anchorY;
    double area2; // twice the area
    Rectangle bounds;
    double reachTop; // the rows where the site can lose area to a pixel
    double reachBottom;
    double directionX;
    double directionY;
    int first; // into the vertices
    int count;
    int sample;
};

Result<QImage> outOfMemory(QSize size)
{
    return Failure{
        QStringLiteral("Smooth Natural Neighbor Interpolation"),
        QStringLiteral("There is not enough memory to compute a smooth natural-neighbor flow map of "
                       "%1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height())};
}

// The coordinate wrapped into [-0.5, length - 0.5), the map's extent along that axis.
double wrapped(double coordinate, int length)
{
    double inside = std::fmod(coordinate + 0.5, double(length));
    if (inside < 0.0)
        inside += length;
    if (inside >= length)
        inside = 0.0;
    return inside - 0.5;
}

double withoutTinyMagnitude(double coordinate)
{
    return std::fabs(coordinate) < smallestCoordinate ? 0.0 : coordinate;
}

// The samples that take part, as sites: finite ones, each position once (the first sample there keeps it).
std::vector<Site> sitesOf(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
{
    const double centreX = (size.width() - 1) * 0.5;
    const double centreY = (size.height() - 1) * 0.5;
    std::vector<Site> sites;
    sites.reserve(std::size_t(samples.size()));
    for (int k = 0; k < samples.size(); ++k) {
        const FlowSample &sample = samples[k];
        double x = sample.position.x();
        double y = sample.position.y();
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sample.direction.x()) ||
            !std::isfinite(sample.direction.y()))
            continue;
        if (surface == SibsonSurface::Torus) {
            x = wrapped(x, size.width());
            y = wrapped(y, size.height());
        } else {
            const double distance = std::hypot(x - centreX, y - centreY);
            if (distance > farthestSite) {
                const double scale = farthestSite / distance;
                x = centreX + (x - centreX) * scale;
                y = centreY + (y - centreY) * scale;
            }
        }
        sites.push_back(Site{{withoutTinyMagnitude(x), withoutTinyMagnitude(y)}, k});
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) {
        return a.position.x < b.position.x || (a.position.x == b.position.x && a.position.y < b.position.y);
    });
    sites.erase(std::unique(sites.begin(), sites.end(),
                            [](const Site &a, const Site &b) {
                                return a.position.x == b.position.x && a.position.y == b.position.y;
                            }),
                sites.end());
    std::sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) { return a.sample < b.sample; });
    if (surface == SibsonSurface::Plane)
        return sites;
    std::vector<Site> copies;
    copies.reserve(9 * sites.size());
    for (const Site &site : sites)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                copies.push_back(Site{
                    {site.position.x + double(i) * size.width(), site.position.y + double(j) * size.height()},
                    site.sample});
    return copies;
}

// The part of a polygon where side() <= 0 (Sutherland and Hodgman), written to out, at most capacity
// vertices (a convex polygon gains at most one).
template <typename Side> int clipPolygon(const Vertex *in, int count, Side side, Vertex *out, int capacity)
{
    int written = 0;
    const auto output = [&](Vertex v) {
        if (written < capacity)
            out[written++] = v;
    };
    for (int i = 0; i < count; ++i) {
        const Vertex a = in[i];
        const Vertex b = in[i + 1 == count ? 0 : i + 1];
        const double sideA = side(a);
        const double sideB = side(b);
        if (sideA <= 0.0) {
            if (sideB <= 0.0) {
                output(b);
            } else {
                const double t = sideA / (sideA - sideB);
                output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        } else if (sideB <= 0.0) {
            const double t = sideA / (sideA - sideB);
            output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            output(b);
        }
    }
    return written;
}

double twiceArea(const Vertex *polygon, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Vertex a = polygon[i];
        const Vertex b = polygon[i + 1 == count ? 0 : i + 1];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum;
}

// Twice the area of the polygon's part where side[i] <= 0 at its vertices: the clip's shoelace summed as its
// vertices come, without storing them.
double twiceClippedArea(const Vertex *polygon, const double *side, int count)
{
    double sum = 0.0;
    Vertex first{0.0, 0.0};
    Vertex last{0.0, 0.0};
    bool started = false;
    const auto output = [&](Vertex v) {
        if (started)
            sum += last.x * v.y - last.y * v.x;
        else
            first = v;
        started = true;
        last = v;
    };
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const Vertex a = polygon[i];
        const Vertex b = polygon[j];
        if (side[i] <= 0.0) {
            if (side[j] <= 0.0) {
                output(b);
            } else {
                const double t = side[i] / (side[i] - side[j]);
                output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        } else if (side[j] <= 0.0) {
            const double t = side[i] / (side[i] - side[j]);
            output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            output(b);
        }
    }
    return sum + (last.x * first.y - last.y * first.x);
}

// The arithmetic of one pixel, written once for a double and for several pixels' doubles at a time (vectors
// are passed by reference, so that their registers do not enter any calling convention): the same operations
// in the same order on every lane, so that a pixel's bits do not depend on which way it was computed.
#define TARN_SIBSON_INLINE inline __attribute__((always_inline))

// dx = site - column, and the part of the offset of the vertices' sides that depends on the column.
template <typename Number>
TARN_SIBSON_INLINE void sideOffset(double siteX, double anchorX, double rowTerm, const Number &column,
                                   Number &dx, Number &offset)
{
    dx = siteX - column;
    offset = (anchorX - column) * dx - 0.5 * (dx * dx) + rowTerm;
}

template <typename Number>
TARN_SIBSON_INLINE void sideOf(Vertex v, const Number &dx, double dy, const Number &offset, Number &side)
{
    side = v.x * dx + v.y * dy + offset;
}

// Twice the taken area where the taken vertices run from first to last, from the ends' sides of the
// bisector: where along its edges the cut enters and leaves, put into the run's polynomial.
template <typename Run, typename Number>
TARN_SIBSON_INLINE void runArea2(const Run &run, const Number &sideBefore, const Number &sideFirst,
                                 const Number &sideLast, const Number &sideAfter, Number &area2)
{
    // Both shares from one division: entry = before / (before - first), exit = last / (last - after).
    const Number entryDrop = sideBefore - sideFirst;
    const Number exitDrop = sideLast - sideAfter;
    const Number reciprocal = 1.0 / (entryDrop * exitDrop);
    const Number entry = sideBefore * exitDrop * reciprocal;
    const Number exit = sideLast * entryDrop * reciprocal;
    area2 = run.constant + entry * (run.perEntry + run.perBoth * exit) + run.perExit * exit;
}

// Twice the areas pixels x to x + 3 of a row take from a cell, for as many of them from the first as the run
// holds for: their count is returned. The other pixels' areas, and any area that is not positive, are
// written as 0, so that adding all four adds what those pixels take and nothing more.
template <typename Doubles, typename Masks, typename Run>
TARN_SIBSON_INLINE int fourRunAreas(const Run &run, double siteX, double anchorX, double dy, double rowTerm,
                                    double x, double *areas)
{
    constexpr int lanes = int(sizeof(Doubles) / sizeof(double));
    const Doubles zero = {};
    unsigned settledLanes = 0;
    for (int part = 0; part < 4; part += lanes) {
        Doubles column;
        for (int lane = 0; lane < lanes; ++lane)
            column[lane] = x + double(part + lane);
        Doubles dx;
        Doubles offset;
        sideOffset(siteX, anchorX, rowTerm, column, dx, offset);
        Doubles sideBefore;
        Doubles sideFirst;
        Doubles sideLast;
        Doubles sideAfter;
        sideOf(run.before, dx, dy, offset, sideBefore);
        sideOf(run.first, dx, dy, offset, sideFirst);
        sideOf(run.last, dx, dy, offset, sideLast);
        sideOf(run.after, dx, dy, offset, sideAfter);
        const Masks settled =
            (sideBefore > zero) & (sideFirst <= zero) & (sideLast <= zero) & (sideAfter > zero);
        for (int lane = 0; lane < lanes; ++lane)
            settledLanes |= unsigned(settled[lane] & 1) << (part + lane);
        Doubles area2;
        runArea2(run, sideBefore, sideFirst, sideLast, sideAfter, area2);
        const Doubles positive = Doubles(Masks(area2) & (area2 > zero));
        for (int lane = 0; lane < lanes; ++lane)
            areas[part + lane] = positive[lane];
    }
    const int count = __builtin_ctz(~settledLanes);
    for (int lane = count; lane < 4; ++lane)
        areas[lane] = 0.0;
    return count;
}

using TwoDoubles = double __attribute__((vector_size(2 * sizeof(double))));
using TwoMasks = long long __attribute__((vector_size(2 * sizeof(long long))));
using FourDoubles = double __attribute__((vector_size(4 * sizeof(double))));
using FourMasks = long long __attribute__((vector_size(4 * sizeof(long long))));

// Everything the rows share: the sites' cells and where each can lose area.
class SibsonField
{
public:
    // Each thread's working memory, sized before any parallel region.
    struct Scratch
    {
        std::vector<int> chunkCells; // the cells that reach the chunk's rows
        int chunkCount = 0;
        std::vector<double> sides; // a cell's vertices' sides of the current bisector
        // Per vertex of a cell, the pixels of the row within its widened disc; and the columns where those
        // start (paired with the vertex) and end (paired with the vertex's one's complement), in order.
        std::vector<int> vertexFirst;
        std::vector<int> vertexLast;
        std::vector<std::pair<int, int>> changes;
        std::vector<Vertex> clipA;
        std::vector<Vertex> clipB;
        // The row's sums per pixel, the weights and the weighted directions (0 between rows), and the pixels
        // that lie on a site.
        std::vector<double> weight;
        std::vector<double> sumX;
        std::vector<double> sumY;
        std::vector<std::pair<int, const Cell *>> onSite;
        int onSiteCount = 0;
    };

    // Of a convex polygon the taken vertices are one run: first to last, entered on the edge from the vertex
    // before first and left on the edge to the vertex after last. Along a row it changes only where a
    // vertex's disc starts or ends, and at each pixel its four ends confirm it.
    //
    // With the cut entering at e along the edge from before to first and leaving at t along the edge from
    // last to after, the taken polygon is the entry point, first to last, and the exit point: twice its area
    // is the fan over the run from the anchor and three triangles, which together make
    // constant + perEntry e + perExit t + perBoth e t.
    struct Run
    {
        bool valid = false;
        int firstIndex = 0;
        int lastIndex = 0;
        Vertex before{};
        Vertex first{};
        Vertex last{};
        Vertex after{};
        double constant = 0.0;
        double perEntry = 0.0;
        double perExit = 0.0;
        double perBoth = 0.0;
    };

    // Stops early, with part of the cells, once the progress object, if given, asks.
    SibsonField(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface,
                const FlowmapProgress *progress);

    bool isEmpty() const { return m_cells.empty(); }
    Scratch newScratch() const;

    // The cells whose reach meets rows first to last.
    void gatherChunk(int first, int last, Scratch &scratch) const;

    // Row y, from the cells gathered for its chunk, cell by cell along its stretch: the sink hears
    // add(x, cell, twice the area pixel x takes from it) where that is positive, addRun() for the pixels
    // along which the run holds (returning the first it did not do), and exact(x, cell) where pixel x lies on
    // the cell's site.
    // The cells come in the chunk's order, so that every pixel's sum is formed in the same order whichever
    // thread sweeps the row.
    template <typename Sink> void sweepRow(int y, Scratch &scratch, Sink &sink) const;

private:
    void buildCells(const std::vector<Site> &sites, const Rectangle &domain,
                    const QVector<FlowSample> &samples, const FlowmapProgress *progress);
    bool stretchOnRow(const Cell &cell, double y, int &first, int &last, Scratch &scratch) const;
    double takenArea2(const Cell &cell, double x, double y, double dx, double dy, double offset,
                      bool withinPeriod, Run &run, Scratch &scratch) const;
    double takenArea2WithinPeriod(const Cell &cell, double dx, double dy, double offset,
                                  const Rectangle &period, Scratch &scratch) const;
    void setRun(const Cell &cell, int first, int last, Run &run) const;
    bool moveRun(const Cell &cell, double dx, double dy, double offset, const double *endSides, Run &run,
                 double &area2) const;

    QSize m_size;
    SibsonSurface m_surface;
    std::vector<Cell> m_cells;
    std::vector<Vertex> m_vertices;
    std::vector<double> m_reaches; // per vertex, the widened distance to its site
    std::vector<double> m_prefix;  // per vertex, twice the area of the cell's fan from the anchor up to it
    int m_largestCell = 0;         // the most vertices of any cell
};

SibsonField::SibsonField(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface,
                         const FlowmapProgress *progress)
    : m_size(size), m_surface(surface)
{
    const std::vector<Site> sites = sitesOf(samples, size, surface);
    if (sites.empty())
        return;
    // The plane map's cells are clipped to the map's rectangle; the torus map's to the rectangle that holds
    // every pixel's period around it.
    const double marginX = surface == SibsonSurface::Torus ? size.width() * 0.5 : 0.0;
    const double marginY = surface == SibsonSurface::Torus ? size.height() * 0.5 : 0.0;
    const Rectangle domain{-0.5 - marginX, -0.5 - marginY, size.width() - 0.5 + marginX,
                           size.height() - 0.5 + marginY};
    buildCells(sites, domain, samples, progress);
}

// The triangulation's corners lie so far out that within the domain every point is nearer to some site than
// to any corner: their cells never reach it, and clipping by their bisectors changes nothing there.
void SibsonField::buildCells(const std::vector<Site> &sites, const Rectangle &domain,
                             const QVector<FlowSample> &samples, const FlowmapProgress *progress)
{
    constexpr int cellsBetweenChecks = 1024;
    const double centreX = (m_size.width() - 1) * 0.5;
    const double centreY = (m_size.height() - 1) * 0.5;
    double extent = std::max(domain.right - domain.left, domain.bottom - domain.top);
    for (const Site &site : sites)
        extent =
            std::max({extent, std::fabs(site.position.x - centreX), std::fabs(site.position.y - centreY)});
    // A power of two, so that the corners are exact.
    const double corner = 8.0 * std::ldexp(1.0, std::ilogb(extent + 1.0) + 1);
    std::vector<exact::Point> points{{centreX - corner, centreY - corner},
                                     {centreX + corner, centreY - corner},
                                     {centreX, centreY + corner}};
    points.reserve(sites.size() + 3);
    for (const Site &site : sites)
        points.push_back(site.position);
    const delaunay::Triangulation triangulation(std::move(points), progress);

    std::vector<int> neighbours;
    std::vector<Vertex> polygon;
    std::vector<Vertex> clipped;
    m_cells.reserve(sites.size());
    m_vertices.reserve(8 * sites.size());
    m_reaches.reserve(8 * sites.size());
    m_prefix.reserve(8 * sites.size());
    for (int s = 0; s < int(sites.size()); ++s) {
        if (s % cellsBetweenChecks == 0 && isCancelled(progress))
            return;
        const exact::Point site = sites[std::size_t(s)].position;
        triangulation.neighboursOf(s + 3, neighbours);
        // Counter-clockwise with y up, as the triangulation's triangles: the areas come out positive.
        polygon = {{domain.left, domain.top},
                   {domain.right, domain.top},
                   {domain.right, domain.bottom},
                   {domain.left, domain.bottom}};
        for (int neighbour : neighbours) {
            const exact::Point other = triangulation.points()[std::size_t(neighbour)];
            // The half-plane nearer to the site than to the neighbour.
            const double normalX = other.x - site.x;
            const double normalY = other.y - site.y;
            const double middleX = site.x * 0.5 + other.x * 0.5;
            const double middleY = site.y * 0.5 + other.y * 0.5;
            clipped.resize(polygon.size() + 1);
            const int count = clipPolygon(
                polygon.data(), int(polygon.size()),
                [&](Vertex v) { return (v.x - middleX) * normalX + (v.y - middleY) * normalY; },
                clipped.data(), int(clipped.size()));
            clipped.resize(std::size_t(count));
            std::swap(polygon, clipped);
            if (polygon.empty())
                break;
        }
        // Bisectors through a corner (cocircular sites) leave the corner twice.
        polygon.erase(std::unique(polygon.begin(), polygon.end(),
                                  [](Vertex a, Vertex b) { return a.x == b.x && a.y == b.y; }),
                      polygon.end());
        while (polygon.size() > 1 && polygon.back().x == polygon.front().x &&
               polygon.back().y == polygon.front().y)
            polygon.pop_back();
        if (polygon.size() < 3)
            continue;
        const Vertex anchor = polygon.front();
        Cell cell{};
        cell.siteX = site.x;
        cell.siteY = site.y;
        cell.anchorX = anchor.x;
        cell.anchorY = anchor.y;
        cell.bounds = Rectangle{anchor.x, anchor.y, anchor.x, anchor.y};
        cell.reachTop = std::numeric_limits<double>::infinity();
        cell.reachBottom = -std::numeric_limits<double>::infinity();
        cell.first = int(m_vertices.size());
        cell.count = int(polygon.size());
        cell.sample = sites[std::size_t(s)].sample;
        cell.directionX = samples[cell.sample].direction.x();
        cell.directionY = samples[cell.sample].direction.y();
        for (const Vertex &v : polygon) {
            cell.bounds = Rectangle{std::min(cell.bounds.left, v.x), std::min(cell.bounds.top, v.y),
                                    std::max(cell.bounds.right, v.x), std::max(cell.bounds.bottom, v.y)};
            const double reach = std::hypot(v.x - site.x, v.y - site.y) * (1.0 + reachSlack) + reachMargin;
            cell.reachTop = std::min(cell.reachTop, v.y - reach);
            cell.reachBottom = std::max(cell.reachBottom, v.y + reach);
            m_vertices.push_back(Vertex{v.x - anchor.x, v.y - anchor.y});
            m_reaches.push_back(reach);
        }
        cell.area2 = 0.0;
        for (int i = 0; i < cell.count; ++i) {
            m_prefix.push_back(cell.area2);
            const Vertex a = m_vertices[std::size_t(cell.first + i)];
            const Vertex b = m_vertices[std::size_t(cell.first + (i + 1) % cell.count)];
            cell.area2 += a.x * b.y - a.y * b.x;
        }
        if (!(cell.area2 > 0.0)) {
            m_vertices.resize(std::size_t(cell.first));
            m_reaches.resize(std::size_t(cell.first));
            m_prefix.resize(std::size_t(cell.first));
            continue;
        }
        m_largestCell = std::max(m_largestCell, cell.count);
        m_cells.push_back(cell);
    }
}

SibsonField::Scratch SibsonField::newScratch() const
{
    const std::size_t columns = std::size_t(m_size.width());
    // Room for a cell clipped by its bisector and by the four sides of a period.
    const std::size_t clipRoom = std::size_t(m_largestCell) + 8;
    Scratch scratch;
    scratch.chunkCells.resize(m_cells.size());
    scratch.sides.resize(clipRoom);
    scratch.vertexFirst.resize(clipRoom);
    scratch.vertexLast.resize(clipRoom);
    scratch.changes.resize(2 * clipRoom);
    scratch.clipA.resize(clipRoom);
    scratch.clipB.resize(clipRoom);
    scratch.weight.assign(columns, 0.0);
    scratch.sumX.assign(columns, 0.0);
    scratch.sumY.assign(columns, 0.0);
    scratch.onSite.resize(m_cells.size());
    return scratch;
}

void SibsonField::gatherChunk(int first, int last, Scratch &scratch) const
{
    int count = 0;
    for (int c = 0; c < int(m_cells.size()); ++c) {
        const Cell &cell = m_cells[std::size_t(c)];
        if (cell.reachTop <= last && cell.reachBottom >= first)
            scratch.chunkCells[std::size_t(count++)] = c;
    }
    scratch.chunkCount = count;
}

// The columns of row y within the widened discs around the cell's vertices that reach its site, each disc's
// and all of them: outside them every vertex is nearer to the site than to the pixel, so the pixel takes
// nothing from the cell.
bool SibsonField::stretchOnRow(const Cell &cell, double y, int &first, int &last, Scratch &scratch) const
{
    const double lastColumn = m_size.width() - 1;
    first = m_size.width();
    last = -1;
    for (int i = 0; i < cell.count; ++i) {
        const Vertex v = m_vertices[std::size_t(cell.first + i)];
        const double reach = m_reaches[std::size_t(cell.first + i)];
        const double dy = y - (cell.anchorY + v.y);
        int &from = scratch.vertexFirst[std::size_t(i)];
        int &to = scratch.vertexLast[std::size_t(i)];
        from = 0;
        to = -1;
        if (std::fabs(dy) > reach)
            continue;
        const double half = std::sqrt(reach * reach - dy * dy);
        const double x = cell.anchorX + v.x;
        if (x + half < 0.0 || x - half > lastColumn)
            continue;
        from = int(std::ceil(std::max(x - half, 0.0)));
        to = int(std::floor(std::min(x + half, lastColumn)));
        first = std::min(first, from);
        last = std::max(last, to);
    }
    return first <= last;
}

// The run of the taken vertices given as bits, some but not all of a cell's count (at most 64) vertices:
// false where they are not one run.
bool singleRun(std::uint64_t taken, int count, int &first, int &last)
{
    const std::uint64_t all = count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
    if (taken == 0 || taken == all)
        return false;
    const std::uint64_t nextTaken = (taken >> 1) | ((taken & 1) << (count - 1));
    const std::uint64_t previousTaken = ((taken << 1) & all) | (taken >> (count - 1));
    const std::uint64_t exits = taken & ~nextTaken;
    if ((exits & (exits - 1)) != 0)
        return false;
    first = __builtin_ctzll(taken & ~previousTaken);
    last = __builtin_ctzll(exits);
    return true;
}

// Twice the area pixel (x, y) takes from the cell, with every vertex's side of the bisector; where the taken
// vertices make one run, the run is kept for the next pixel.
double SibsonField::takenArea2(const Cell &cell, double x, double y, double dx, double dy, double offset,
                               bool withinPeriod, Run &run, Scratch &scratch) const
{
    run.valid = false;
    const Vertex *vertices = &m_vertices[std::size_t(cell.first)];
    const int count = cell.count;
    double *sides = scratch.sides.data();
    // The taken vertices as bits, while the cell has few enough.
    std::uint64_t taken = 0;
    int takenCount = 0;
    for (int i = 0; i < count; ++i) {
        sideOf(vertices[i], dx, dy, offset, sides[i]);
        const bool isTaken = sides[i] <= 0.0;
        taken |= std::uint64_t(isTaken) << (i & 63);
        takenCount += isTaken;
    }
    if (takenCount == 0)
        return 0.0;
    if (!withinPeriod) {
        const double halfWidth = m_size.width() * 0.5;
        const double halfHeight = m_size.height() * 0.5;
        return takenArea2WithinPeriod(cell, dx, dy, offset,
                                      Rectangle{x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight},
                                      scratch);
    }
    if (takenCount == count)
        return cell.area2;
    if (count > 64)
        return twiceClippedArea(vertices, sides, count);
    int first;
    int last;
    // Where rounding breaks the run in two, the clip walks the polygon instead.
    if (!singleRun(taken, count, first, last))
        return twiceClippedArea(vertices, sides, count);
    setRun(cell, first, last, run);
    double area2;
    runArea2(run, sides[first == 0 ? count - 1 : first - 1], sides[first], sides[last],
             sides[last + 1 == count ? 0 : last + 1], area2);
    return area2;
}

void SibsonField::setRun(const Cell &cell, int first, int last, Run &run) const
{
    const Vertex *vertices = &m_vertices[std::size_t(cell.first)];
    const double *prefix = &m_prefix[std::size_t(cell.first)];
    const int count = cell.count;
    const Vertex b = vertices[first == 0 ? count - 1 : first - 1];
    const Vertex f = vertices[first];
    const Vertex l = vertices[last];
    const Vertex a = vertices[last + 1 == count ? 0 : last + 1];
    const auto cross = [](Vertex u, Vertex v) { return u.x * v.y - u.y * v.x; };
    const Vertex entryEdge{f.x - b.x, f.y - b.y};
    const Vertex exitEdge{a.x - l.x, a.y - l.y};
    const double fan =
        first <= last ? prefix[last] - prefix[first] : cell.area2 - prefix[first] + prefix[last];
    run.valid = true;
    run.firstIndex = first;
    run.lastIndex = last;
    run.before = b;
    run.first = f;
    run.last = l;
    run.after = a;
    run.constant = cross(b, f) + fan + cross(l, b);
    run.perEntry = cross(l, entryEdge) - cross(b, f);
    run.perExit = cross(l, a) + cross(exitEdge, b);
    run.perBoth = cross(exitEdge, entryEdge);
}

// The run a step or two from where it was at the previous pixel: its ends walked to where the sides change
// sign. False where it vanished, took the whole cell or moved further: the test of every vertex decides
// there.
bool SibsonField::moveRun(const Cell &cell, double dx, double dy, double offset, const double *endSides,
                          Run &run, double &area2) const
{
    constexpr int longestWalk = 3;
    const Vertex *vertices = &m_vertices[std::size_t(cell.first)];
    const int count = cell.count;
    const auto next = [count](int i) { return i + 1 == count ? 0 : i + 1; };
    const auto previous = [count](int i) { return i == 0 ? count - 1 : i - 1; };
    // The sides found so far, starting with the old run's four ends, so that none is computed twice.
    constexpr int remembered = 16;
    int knownVertex[remembered] = {previous(run.firstIndex), run.firstIndex, run.lastIndex,
                                   next(run.lastIndex)};
    double knownSide[remembered] = {endSides[0], endSides[1], endSides[2], endSides[3]};
    int knownCount = 4;
    const auto side = [&](int i) {
        for (int k = 0; k < knownCount; ++k)
            if (knownVertex[k] == i)
                return knownSide[k];
        double value;
        sideOf(vertices[i], dx, dy, offset, value);
        knownVertex[knownCount] = i;
        knownSide[knownCount] = value;
        knownCount = std::min(knownCount + 1, remembered - 1);
        return value;
    };
    int first = run.firstIndex;
    int last = run.lastIndex;
    for (int step = 0;; ++step) {
        if (step == longestWalk)
            return false;
        if (side(first) > 0.0) {
            if (first == last)
                return false;
            first = next(first);
        } else if (side(previous(first)) <= 0.0) {
            first = previous(first);
            if (first == last)
                return false;
        } else {
            break;
        }
    }
    for (int step = 0;; ++step) {
        if (step == longestWalk)
            return false;
        if (side(last) > 0.0) {
            if (last == first)
                return false;
            last = previous(last);
        } else if (side(next(last)) <= 0.0) {
            last = next(last);
            if (last == first)
                return false;
        } else {
            break;
        }
    }
    setRun(cell, first, last, run);
    runArea2(run, side(previous(first)), side(first), side(last), side(next(last)), area2);
    return true;
}

// The torus's slow path: the taken part clipped further to the period around the pixel.
double SibsonField::takenArea2WithinPeriod(const Cell &cell, double dx, double dy, double offset,
                                           const Rectangle &period, Scratch &scratch) const
{
    const Vertex *vertices = &m_vertices[std::size_t(cell.first)];
    const int room = int(scratch.clipA.size());
    Vertex *polygon = scratch.clipA.data();
    Vertex *spare = scratch.clipB.data();
    int count = clipPolygon(
        vertices, cell.count, [&](Vertex v) { return v.x * dx + v.y * dy + offset; }, polygon, room);
    const double left = period.left - cell.anchorX;
    const double right = period.right - cell.anchorX;
    const double top = period.top - cell.anchorY;
    const double bottom = period.bottom - cell.anchorY;
    const auto clipBy = [&](auto side) {
        count = clipPolygon(polygon, count, side, spare, room);
        std::swap(polygon, spare);
    };
    clipBy([left](Vertex v) { return left - v.x; });
    clipBy([right](Vertex v) { return v.x - right; });
    clipBy([top](Vertex v) { return top - v.y; });
    clipBy([bottom](Vertex v) { return v.y - bottom; });
    return count < 3 ? 0.0 : std::max(0.0, twiceArea(polygon, count));
}

// Pixels first to last of a row, four at a time while the run holds for all four: each group's areas go to
// addGroup(x, areas), and the first pixel not done is returned (one where the run does not hold, or one of
// the last three).
template <typename FourAreas, typename AddGroup>
TARN_SIBSON_INLINE int runGroups(int first, int last, FourAreas fourAreas, AddGroup addGroup)
{
    int x = first;
    while (x + 3 <= last) {
        double areas[4];
        const int settled = fourAreas(x, areas);
        addGroup(x, areas);
        x += settled;
        if (settled < 4)
            break;
    }
    return x;
}

// A row's sums of weights and weighted directions.
struct RowSums
{
    double *weight;
    double *sumX;
    double *sumY;
};

// runGroups() adding each group to the row's sums, with four lanes (AVX) or two (SSE2).
template <typename Doubles, typename Masks>
TARN_SIBSON_INLINE int addRunToSums(const SibsonField::Run &run, const Cell &cell, double dy, double rowTerm,
                                    int first, int last, RowSums sums)
{
    return runGroups(
        first, last,
        [&](int x, double *areas) {
            return fourRunAreas<Doubles, Masks>(run, cell.siteX, cell.anchorX, dy, rowTerm, double(x), areas);
        },
        [&](int x, const double *areas) {
            for (int lane = 0; lane < 4; ++lane) {
                sums.weight[x + lane] += areas[lane];
                sums.sumX[x + lane] += areas[lane] * cell.directionX;
                sums.sumY[x + lane] += areas[lane] * cell.directionY;
            }
        });
}

// Four lanes at once where the processor has AVX, chosen at run time; otherwise two at a time in SSE2.
bool avxAvailable()
{
    static const bool available = __builtin_cpu_supports("avx");
    return available;
}

__attribute__((target("avx"))) int fourRunAreasAvx(const SibsonField::Run &run, double siteX, double anchorX,
                                                   double dy, double rowTerm, double x, double *areas)
{
    return fourRunAreas<FourDoubles, FourMasks>(run, siteX, anchorX, dy, rowTerm, x, areas);
}

int fourRunAreas(const SibsonField::Run &run, double siteX, double anchorX, double dy, double rowTerm,
                 double x, double *areas)
{
    if (avxAvailable())
        return fourRunAreasAvx(run, siteX, anchorX, dy, rowTerm, x, areas);
    return fourRunAreas<TwoDoubles, TwoMasks>(run, siteX, anchorX, dy, rowTerm, x, areas);
}

__attribute__((target("avx"))) int addRunToSumsAvx(const SibsonField::Run &run, const Cell &cell, double dy,
                                                   double rowTerm, int first, int last, RowSums sums)
{
    return addRunToSums<FourDoubles, FourMasks>(run, cell, dy, rowTerm, first, last, sums);
}

int addRunToSums(const SibsonField::Run &run, const Cell &cell, double dy, double rowTerm, int first,
                 int last, RowSums sums)
{
    if (avxAvailable())
        return addRunToSumsAvx(run, cell, dy, rowTerm, first, last, sums);
    return addRunToSums<TwoDoubles, TwoMasks>(run, cell, dy, rowTerm, first, last, sums);
}

template <typename Sink> void SibsonField::sweepRow(int y, Scratch &scratch, Sink &sink) const
{
    const double row = y;
    const double lastColumn = m_size.width() - 1;
    for (int k = 0; k < scratch.chunkCount; ++k) {
        const Cell &cell = m_cells[std::size_t(scratch.chunkCells[std::size_t(k)])];
        if (cell.siteY == row && cell.siteX >= 0.0 && cell.siteX <= lastColumn &&
            cell.siteX == std::floor(cell.siteX))
            sink.exact(int(cell.siteX), cell);
        int first;
        int last;
        if (!stretchOnRow(cell, row, first, last, scratch))
            continue;
        // The vertices' side of the bisector of pixel q and site, from the anchor: (v - q) . d - |d|^2 / 2
        // with d = site - q, at most 0 where v is at least as near to q as to the site. The row's part of the
        // offset is the same along the stretch.
        const double dy = cell.siteY - row;
        const double rowTerm = (cell.anchorY - row) * dy - 0.5 * (dy * dy);
        // On the torus the pixel's own copies bound its cell to the period around it; where that holds the
        // whole cell, it clips nothing.
        int withinFirst = first;
        int withinLast = last;
        if (m_surface == SibsonSurface::Torus) {
            const double halfWidth = m_size.width() * 0.5;
            const double halfHeight = m_size.height() * 0.5;
            const bool rowWithin =
                cell.bounds.top >= row - halfHeight && cell.bounds.bottom <= row + halfHeight;
            withinFirst =
                rowWithin ? int(std::max(double(first), std::ceil(cell.bounds.right - halfWidth))) : last + 1;
            withinLast = int(std::min(double(last), std::floor(cell.bounds.left + halfWidth)));
        }
        Run run;
        const auto sweep = [&](int from, int to) {
            for (int x = from; x <= to;) {
                // Four pixels at a time while the run holds.
                if (run.valid && x >= withinFirst && x + 3 <= std::min(to, withinLast)) {
                    // The pixel where the run no longer holds, or one of the last few, is done below.
                    x = sink.addRun(run, cell, dy, rowTerm, x, std::min(to, withinLast));
                    if (x > to)
                        break;
                }
                const double column = x;
                double dx;
                double offset;
                sideOffset(cell.siteX, cell.anchorX, rowTerm, column, dx, offset);
                const bool withinPeriod = x >= withinFirst && x <= withinLast;
                double area2 = 0.0;
                bool settled = false;
                if (run.valid && withinPeriod) {
                    double ends[4];
                    sideOf(run.before, dx, dy, offset, ends[0]);
                    sideOf(run.first, dx, dy, offset, ends[1]);
                    sideOf(run.last, dx, dy, offset, ends[2]);
                    sideOf(run.after, dx, dy, offset, ends[3]);
                    settled = ends[0] > 0.0 && ends[1] <= 0.0 && ends[2] <= 0.0 && ends[3] > 0.0;
                    if (settled)
                        runArea2(run, ends[0], ends[1], ends[2], ends[3], area2);
                    else
                        settled = moveRun(cell, dx, dy, offset, ends, run, area2);
                }
                if (!settled)
                    area2 = takenArea2(cell, column, row, dx, dy, offset, withinPeriod, run, scratch);
                if (area2 > 0.0)
                    sink.add(x, cell, area2);
                ++x;
            }
        };
        if (cell.count > 64) {
            sweep(first, last);
            continue;
        }
        // A vertex is taken exactly where the pixel lies in its disc, so along the row the taken vertices
        // change only where a disc starts or ends: between two such columns they are the same, the run is
        // known beforehand, and where none is taken the cell loses nothing.
        std::pair<int, int> *changes = scratch.changes.data();
        int changeCount = 0;
        std::uint64_t taken = 0;
        for (int i = 0; i < cell.count; ++i) {
            const int from = scratch.vertexFirst[std::size_t(i)];
            const int to = scratch.vertexLast[std::size_t(i)];
            if (from > to)
                continue;
            if (from <= first)
                taken |= std::uint64_t(1) << i;
            else
                changes[changeCount++] = {from, i};
            if (to < last)
                changes[changeCount++] = {to + 1, ~i};
        }
        std::sort(changes, changes + changeCount);
        int change = 0;
        for (int x = first; x <= last;) {
            for (; change < changeCount && changes[change].first <= x; ++change) {
                const int vertex = changes[change].second;
                if (vertex >= 0)
                    taken |= std::uint64_t(1) << vertex;
                else
                    taken &= ~(std::uint64_t(1) << ~vertex);
            }
            const int end = change < changeCount ? changes[change].first - 1 : last;
            if (taken != 0) {
                int runFirst;
                int runLast;
                if (!singleRun(taken, cell.count, runFirst, runLast))
                    run.valid = false;
                else if (!run.valid || run.firstIndex != runFirst || run.lastIndex != runLast)
                    setRun(cell, runFirst, runLast, run);
                sweep(x, end);
            }
            x = end + 1;
        }
    }
}

// The pixels of one row: the weighted average of the directions, or the direction of the site the pixel
// lies on.
class PixelSink
{
public:
    explicit PixelSink(SibsonField::Scratch &scratch)
        : m_weight(scratch.weight.data()), m_sumX(scratch.sumX.data()), m_sumY(scratch.sumY.data()),
          m_onSite(scratch.onSite.data()), m_onSiteCount(scratch.onSiteCount), m_width(scratch.weight.size())
    {
        m_onSiteCount = 0;
    }

    void exact(int x, const Cell &cell) { m_onSite[m_onSiteCount++] = {x, &cell}; }
    void add(int x, const Cell &cell, double area2)
    {
        m_weight[x] += area2;
        m_sumX[x] += area2 * cell.directionX;
        m_sumY[x] += area2 * cell.directionY;
    }
    int addRun(const SibsonField::Run &run, const Cell &cell, double dy, double rowTerm, int first, int last)
    {
        return addRunToSums(run, cell, dy, rowTerm, first, last, RowSums{m_weight, m_sumX, m_sumY});
    }

    // Stores the row and leaves the sums 0 for the next.
    void store(FlowmapPixelRun row) const
    {
        for (std::size_t x = 0; x < m_width; ++x) {
            const double weight = m_weight[x];
            if (weight > 0.0 && std::isfinite(weight))
                row.store(std::ptrdiff_t(x), FlowPixel{m_sumX[x] / weight, m_sumY[x] / weight});
            else
                row.store(std::ptrdiff_t(x), kBlackFlowPixel);
            m_weight[x] = 0.0;
            m_sumX[x] = 0.0;
            m_sumY[x] = 0.0;
        }
        for (int k = 0; k < m_onSiteCount; ++k) {
            const auto &[x, site] = m_onSite[k];
            row.store(x, FlowPixel{site->directionX, site->directionY});
        }
    }

private:
    double *m_weight;
    double *m_sumX;
    double *m_sumY;
    std::pair<int, const Cell *> *m_onSite;
    int &m_onSiteCount;
    std::size_t m_width;
};

// The areas themselves, per pixel and sample.
class WeightSink
{
public:
    WeightSink(double *row, std::size_t sampleCount) : m_row(row), m_sampleCount(sampleCount) {}

    void exact(int x, const Cell &cell) { m_onSite.push_back({x, cell.sample}); }
    void add(int x, const Cell &cell, double area2) { pixel(x)[cell.sample] += area2 * 0.5; }
    int addRun(const SibsonField::Run &run, const Cell &cell, double dy, double rowTerm, int first, int last)
    {
        return runGroups(
            first, last,
            [&](int x, double *areas) {
                return fourRunAreas(run, cell.siteX, cell.anchorX, dy, rowTerm, double(x), areas);
            },
            [&](int x, const double *areas) {
                for (int lane = 0; lane < 4; ++lane)
                    add(x + lane, cell, areas[lane]);
            });
    }

    // A pixel on a site has that site's weight alone.
    void finish()
    {
        for (const auto &[x, sample] : m_onSite) {
            std::fill_n(pixel(x), m_sampleCount, 0.0);
            pixel(x)[sample] = 1.0;
        }
    }

private:
    double *pixel(int x) { return m_row + std::size_t(x) * m_sampleCount; }

    double *m_row;
    std::size_t m_sampleCount;
    std::vector<std::pair<int, int>> m_onSite;
};

} // namespace

Result<QImage> sibsonFlowmap(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                             FlowmapDepth depth, SibsonSurface surface)
{
    if (size.isEmpty())
        return Result<QImage>(QImage());
    QImage image = newFlowmapImage(size, flowmapImageFormat(depth));
    if (image.isNull())
        return outOfMemory(size);
    try {
        const SibsonField field(samples, size, surface, progress);
        if (isCancelled(progress))
            return Cancelled();
        if (field.isEmpty()) {
            image.fill(Qt::black);
            return Result<QImage>(image);
        }
        const int width = size.width();
        const int height = size.height();
        setTotal(progress, height);
        std::vector<SibsonField::Scratch> scratch;
        scratch.reserve(std::size_t(omp_get_max_threads()));
        for (int thread = 0; thread < omp_get_max_threads(); ++thread)
            scratch.push_back(field.newScratch());
        const FlowmapPixelRun pixels(image, depth);
        const int chunks = (height + rowsPerChunk - 1) / rowsPerChunk;
        // Rows cost about the same; each row's pixels are the same whichever thread sweeps it.
#pragma omp parallel for schedule(dynamic, 1)
        for (int chunk = 0; chunk < chunks; ++chunk) {
            if (isCancelled(progress))
                continue;
            SibsonField::Scratch &own = scratch[std::size_t(omp_get_thread_num())];
            const int first = chunk * rowsPerChunk;
            const int last = std::min(height, first + rowsPerChunk) - 1;
            field.gatherChunk(first, last, own);
            for (int y = first; y <= last && !isCancelled(progress); ++y) {
                PixelSink sink(own);
                field.sweepRow(y, own, sink);
                sink.store(pixels + std::ptrdiff_t(y) * width);
                advance(progress, 1);
            }
        }
        if (isCancelled(progress))
            return Cancelled();
    } catch (const std::bad_alloc &) {
        return outOfMemory(size);
    }
    return Result<QImage>(image);
}

std::vector<double> sibsonWeights(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
{
    if (size.isEmpty())
        return {};
    const std::size_t sampleCount = std::size_t(samples.size());
    std::vector<double> weights(std::size_t(size.width()) * std::size_t(size.height()) * sampleCount, 0.0);
    const SibsonField field(samples, size, surface, nullptr);
    if (field.isEmpty())
        return weights;
    SibsonField::Scratch scratch = field.newScratch();
    for (int first = 0; first < size.height(); first += rowsPerChunk) {
        const int last = std::min(size.height(), first + rowsPerChunk) - 1;
        field.gatherChunk(first, last, scratch);
        for (int y = first; y <= last; ++y) {
            WeightSink sink(&weights[std::size_t(y) * std::size_t(size.width()) * sampleCount], sampleCount);
            field.sweepRow(y, scratch, sink);
            sink.finish();
        }
    }
    return weights;
}

} // namespace tarn
