#include "editing/StrokeArrows.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace tarn {

namespace {

// Points at equal steps of arc length along the polyline, its first and last point included.
QVector<QPointF> resample(const QVector<QPointF> &path, double step)
{
    QVector<QPointF> points{path.first()};
    double carried = 0; // length walked since the last point put out
    for (qsizetype i = 1; i < path.size(); ++i) {
        const QLineF segment(path.at(i - 1), path.at(i));
        const double length = segment.length();
        if (length <= 0)
            continue;
        double at = step - carried;
        for (; at <= length; at += step)
            points.append(segment.pointAt(at / length));
        carried = length - (at - step);
    }
    if (points.last() != path.last())
        points.append(path.last());
    return points;
}

// A moving average whose window shrinks near the ends, so the ends stay where they were drawn.
QVector<QPointF> smooth(const QVector<QPointF> &points, int radius)
{
    QVector<QPointF> smoothed(points.size());
    const qsizetype last = points.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const qsizetype reach = std::min<qsizetype>({radius, i, last - i});
        QPointF sum;
        for (qsizetype j = i - reach; j <= i + reach; ++j)
            sum += points.at(j);
        smoothed[i] = sum / double(2 * reach + 1);
    }
    return smoothed;
}

class ArcLength
{
public:
    explicit ArcLength(const QVector<QPointF> &polyline) : points(polyline), lengths{0.0}
    {
        for (qsizetype i = 1; i < points.size(); ++i)
            lengths.append(lengths.last() + QLineF(points.at(i - 1), points.at(i)).length());
    }
    double total() const { return lengths.last(); }
    QPointF pointAt(double at) const
    {
        const auto after = std::upper_bound(lengths.cbegin(), lengths.cend(), at);
        if (after == lengths.cend())
            return points.last();
        const qsizetype i = std::max<qsizetype>(1, after - lengths.cbegin());
        const double span = lengths.at(i) - lengths.at(i - 1);
        return span > 0 ? QLineF(points.at(i - 1), points.at(i)).pointAt((at - lengths.at(i - 1)) / span)
                        : points.at(i);
    }

private:
    QVector<QPointF> points;
    QVector<double> lengths;
};

} // namespace

QVector<FlowArrow> strokeArrows(const QVector<QPointF> &path, double spacing, double lengthFraction)
{
    if (path.size() < 2 || !(spacing > 0))
        return {};
    // Steps of an eighth of the spacing, averaged over half a spacing: jitter smaller than an arrow goes,
    // bends as long as an arrow stay.
    constexpr int stepsPerSpacing = 8;
    const double step = spacing / stepsPerSpacing;
    const ArcLength smoothed(smooth(smooth(resample(path, step), stepsPerSpacing / 4), stepsPerSpacing / 4));
    const double length = smoothed.total();
    if (!(length > 0))
        return {};
    const auto parts = std::max<qsizetype>(1, qsizetype(std::llround(length / spacing)));
    const double part = length / double(parts);
    const double arrowLength = std::min(part, lengthFraction * spacing);
    QVector<FlowArrow> arrows;
    arrows.reserve(parts);
    for (qsizetype k = 0; k < parts; ++k) {
        const double centre = (double(k) + 0.5) * part;
        arrows.append(
            {smoothed.pointAt(centre - arrowLength / 2), smoothed.pointAt(centre + arrowLength / 2)});
    }
    return arrows;
}

double defaultStrokeSpacing(QSize background)
{
    constexpr double fallback = 32;
    const int longest = std::max(background.width(), background.height());
    return longest > 0 ? std::max(8.0, std::round(longest / 16.0)) : fallback;
}

} // namespace tarn
