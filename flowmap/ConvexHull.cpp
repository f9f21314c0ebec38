/*
 * Computes the convex hull of a point set and answers the geometric queries the flow maps make
 * against it: its area, the span of a row inside it, and the nearest boundary point. The
 * constructor drops non-finite points and duplicates and builds the corner list once. Each query
 * walks edge k to k + 1 with wraparound over that list. Orientation goes through exact predicates,
 * so collinear points are dropped reliably.
 */
#include "flowmap/ConvexHull.h"

#include "flowmap/ExactPredicates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn {

namespace {

int turn(const QPointF &a, const QPointF &b, const QPointF &c)
{
    // Zero when the three points are collinear; the chains keep a point only when this is
    // positive.
    return exact::orientation({a.x(), a.y()}, {b.x(), b.y()}, {c.x(), c.y()});
}

} // namespace

// Andrew's monotone chain: the lower chain then the upper one, each dropping the corners that do not turn.
ConvexHull::ConvexHull(const QVector<QPointF> &points)
{
    QVector<QPointF> sorted;
    for (const QPointF &p : points)
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            sorted.append(p);
    // Orders by x, then y; std::unique needs equal points side by side, which this order gives.
    std::sort(sorted.begin(), sorted.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // With fewer than three distinct points, those points, sorted, are the corners as they are.
    if (sorted.size() < 3) {
        m_corners = sorted;
        return;
    }
    // Room for both chains, since each chain pushes a point at most once.
    QVector<QPointF> chain(2 * sorted.size());
    qsizetype count = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // A non-positive turn pops the last corner, so collinear points on an edge go along with
        // inward ones.
        while (count >= 2 && turn(chain[count - 2], chain[count - 1], sorted[i]) <= 0)
            --count;
        chain[count++] = sorted[i];
    }
    // lower = count + 1 keeps the upper chain from popping the lower chain's last point, the
    // rightmost one, which both chains share.
    for (qsizetype i = sorted.size() - 2, lower = count + 1; i >= 0; --i) {
        while (count >= lower && turn(chain[count - 2], chain[count - 1], sorted[i]) <= 0)
            --count;
        chain[count++] = sorted[i];
    }
    chain.resize(count - 1); // the last is the first again
    m_corners = chain;
}

double ConvexHull::area() const
{
    double twice = 0;
    for (qsizetype k = 0; k < m_corners.size(); ++k) {
        const QPointF &a = m_corners[k];
        const QPointF &b = m_corners[(k + 1) % m_corners.size()];
        // Shoelace formula; the absolute value makes the result independent of the winding.
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

std::pair<double, double> ConvexHull::rowSpan(double y) const
{
    double first = std::numeric_limits<double>::infinity();
    double second = -first;
    for (qsizetype k = 0; k < m_corners.size(); ++k) {
        const QPointF &a = m_corners[k];
        const QPointF &b = m_corners[(k + 1) % m_corners.size()];
        // Edges the row misses are skipped; if none is met, first stays +inf and second -inf,
        // giving first > second.
        if (y < std::min(a.y(), b.y()) || y > std::max(a.y(), b.y()))
            continue;
        // A horizontal edge lying on the row adds both of its ends, without dividing by zero.
        if (a.y() == b.y()) {
            first = std::min({first, a.x(), b.x()});
            second = std::max({second, a.x(), b.x()});
            continue;
        }
        // Example: the edge from (0, 0) to (4, 8) at y = 2 gives x = 0 + 2 / 8 * 4 = 1.
        const double x = a.x() + (y - a.y()) / (b.y() - a.y()) * (b.x() - a.x());
        first = std::min(first, x);
        second = std::max(second, x);
    }
    return {first, second};
}

ConvexHull::Nearest ConvexHull::nearest(QPointF p) const
{
    // Compared by squared distance: this runs for every pixel beyond the hull.
    Nearest best;
    double bestSquared = std::numeric_limits<double>::infinity();
    for (qsizetype k = 0; k < m_corners.size(); ++k) {
        const QPointF &a = m_corners[k];
        const QPointF &b = m_corners[(k + 1) % m_corners.size()];
        const QPointF edge = b - a;
        const double length = QPointF::dotProduct(edge, edge);
        const double along =
            length > 0 ? std::clamp(QPointF::dotProduct(p - a, edge) / length, 0.0, 1.0) : 0.0;
        const QPointF point = a + along * edge;
        const double squared = QPointF::dotProduct(p - point, p - point);
        // Strict comparison, so a tie goes to the earlier edge. With no corners the loop never
        // runs and the distance comes out infinite.
        if (squared < bestSquared) {
            bestSquared = squared;
            best = Nearest{int(k), along, point, 0.0};
        }
    }
    best.distance = std::sqrt(bestSquared);
    return best;
}

} // namespace tarn
