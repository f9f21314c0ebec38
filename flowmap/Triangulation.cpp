#include "flowmap/Triangulation.h"

#include <QProcess>
#include <QStringList>

namespace tarn {

namespace {

const char *const failureTitle = "qdelaunay failed";

// Qhull reads a dimension line (the rest of it is a comment), a count line and one line per point. Six
// significant digits in the C locale, as QString::arg formats a double, are all qdelaunay gets.
QByteArray headerText(qsizetype pointCount)
{
    return QStringLiteral("2 rbox %1 D2\r\n%1\r\n").arg(qint64(pointCount)).toLatin1();
}

QByteArray pointText(const QPointF &point)
{
    return QStringLiteral("%1 %2\r\n").arg(point.x(), 0, 'g', -1).arg(point.y(), 0, 'g', -1).toLatin1();
}

// qdelaunay prints its facet count, then one line per facet: the vertex count (always 3 with "Qt") and the
// vertex indices, separated by single spaces. The first line and whatever follows the last line feed are not
// facets. A field that is not a number reads as 0; a line without three indices into the point list, which
// qdelaunay itself never prints, is dropped so that no renderer indexes past its arrows.
TriangleList parseFacets(QByteArray output, int pointCount)
{
    const qsizetype end = output.indexOf('\0');
    if (end >= 0)
        output.truncate(end);
    const QStringList lines = QString::fromLatin1(output).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));

    TriangleList triangles;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(' '));
        if (fields.size() < 4)
            continue;
        const QVector<int> triangle{fields.at(1).toInt(), fields.at(2).toInt(), fields.at(3).toInt()};
        if (isTriangleOver(triangle, pointCount))
            triangles.append(triangle);
    }
    return triangles;
}

} // namespace

bool isTriangleOver(const QVector<int> &triangle, int pointCount)
{
    if (triangle.size() != 3)
        return false;
    for (int index : triangle) {
        if (index < 0 || index >= pointCount)
            return false;
    }
    return true;
}

TriangulationResult triangulate(const QVector<QPointF> &points, int waitMs)
{
    // "Qz" adds a point at infinity, without which Qhull refuses cocircular input: four arrows at the corners
    // of a rectangle, or exactly three arrows, would give no triangles at all. The output is unchanged.
    QProcess process;
    process.start(QStringLiteral("qdelaunay"),
                  {QStringLiteral("Fv"), QStringLiteral("Qt"), QStringLiteral("Qz")}, QIODevice::ReadWrite);
    if (!process.waitForStarted(waitMs))
        return {{}, QString::fromLatin1(failureTitle), QStringLiteral("Failed to start qdelaunay")};

    // All points in one write, which the waits below carry through the pipe. A failed or short write is not
    // a failure: whatever qdelaunay prints is parsed as usual.
    QByteArray input = headerText(points.size());
    for (const QPointF &point : points)
        input += pointText(point);
    process.write(input);
    process.closeWriteChannel();

    if (!process.waitForFinished(waitMs)) {
        // End the child here rather than leave it to the destructor, which would warn about it.
        process.kill();
        process.waitForFinished(-1);
        return {{}, QString::fromLatin1(failureTitle), QStringLiteral("Timeout reached waiting for finish.")};
    }
    return {parseFacets(process.readAllStandardOutput(), int(points.size())), {}, {}};
}

} // namespace tarn
