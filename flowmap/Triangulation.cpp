#include "flowmap/Triangulation.h"

#include <QLocale>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <optional>

#include <csignal>
#include <sys/prctl.h>

namespace tarn {

namespace {

const char *const failureTitle = "qdelaunay failed";

// Qhull reads a dimension line (the rest of it is a comment), a count line and one line per point. Each
// coordinate is written in the fewest digits that read back as the same double, so qdelaunay triangulates
// exactly the points the rasteriser draws: with fewer digits, midpoints a hundredth of a pixel apart at five-
// digit coordinates would merge and nearly flat triangles could turn over.
QByteArray headerText(qsizetype pointCount)
{
    return QStringLiteral("2 rbox %1 D2\r\n%1\r\n").arg(qint64(pointCount)).toLatin1();
}

QByteArray pointText(const QPointF &point)
{
    return (QString::number(point.x(), 'g', QLocale::FloatingPointShortest) + QLatin1Char(' ') +
            QString::number(point.y(), 'g', QLocale::FloatingPointShortest) + QStringLiteral("\r\n"))
        .toLatin1();
}

// qdelaunay prints its facet count, then one line per facet: the vertex count (always 3 with "Qt") and the
// vertex indices, separated by single spaces. Whatever follows the last line feed is not a facet, nor is
// anything from a NUL byte on. Anything else that is not made of such numbers is not qdelaunay's facet list:
// nothing is read from it (none). A facet without three indices into the point list, which qdelaunay itself
// never prints, is dropped so that no renderer indexes past its arrows.
std::optional<TriangleList> parseFacets(QByteArray output, int pointCount)
{
    TriangleList triangles;
    const qsizetype end = output.indexOf('\0');
    if (end >= 0)
        output.truncate(end);
    const QStringList lines = QString::fromLatin1(output).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));

    bool isNumber = false;
    if (lines.size() < 2 || lines.constFirst().trimmed().toInt(&isNumber) < 0 || !isNumber)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(' '));
        if (fields.size() < 4)
            return std::nullopt;
        QVector<int> triangle;
        for (int field = 0; field < 4; ++field) {
            const int value = fields.at(field).toInt(&isNumber);
            if (!isNumber)
                return std::nullopt;
            if (field > 0)
                triangle.append(value);
        }
        if (isTriangleOver(triangle, pointCount))
            triangles.append(triangle);
    }
    return triangles;
}

// Qhull refuses input without a triangle: too few points, all of them at one place, on one line (a flat
// initial simplex, QH6154) or at one x or y as written (QH6013). That refusal is an empty triangulation, not
// a failure.
bool cannotHoldTriangles(const QVector<QPointF> &points, const QByteArray &errorOutput)
{
    if (points.size() < 3 || errorOutput.contains("QH6154") || errorOutput.contains("QH6013"))
        return true;
    return std::all_of(points.cbegin(), points.cend(),
                       [&points](const QPointF &point) { return point == points.constFirst(); });
}

Failure failure(const QString &text)
{
    return {QString::fromLatin1(failureTitle), text};
}

// Qhull's first message line, which names the fault, or nothing.
QString firstMessageLine(const QByteArray &errorOutput)
{
    const QString text = QString::fromLocal8Bit(errorOutput).trimmed();
    return text.isEmpty() ? QString() : QStringLiteral(":\n") + text.section(QLatin1Char('\n'), 0, 0);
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

Result<TriangleList> triangulate(const QVector<QPointF> &points, int waitMs)
{
    // "Qz" adds a point at infinity, without which Qhull refuses cocircular input: four arrows at the corners
    // of a rectangle, or exactly three arrows, would give no triangles at all. The output is unchanged.
    QProcess process;
    // The child ends with the thread that started it, so a baker or editor killed mid-run leaves no
    // qdelaunay behind (that thread waits for the child within this call, so it outlives any normal run).
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral("qdelaunay"),
                  {QStringLiteral("Fv"), QStringLiteral("Qt"), QStringLiteral("Qz")}, QIODevice::ReadWrite);
    if (!process.waitForStarted(waitMs))
        return failure(QStringLiteral("Failed to start qdelaunay"));

    // All points in one write, which the waits below carry through the pipe. A failed or short write shows in
    // qdelaunay's exit status or output.
    QByteArray input = headerText(points.size());
    for (const QPointF &point : points)
        input += pointText(point);
    process.write(input);
    process.closeWriteChannel();

    if (!process.waitForFinished(waitMs)) {
        // End the child here rather than leave it to the destructor, which would warn about it.
        process.kill();
        process.waitForFinished(-1);
        return failure(QStringLiteral("Timeout reached waiting for finish."));
    }
    const QByteArray errorOutput = process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit)
        return failure(QStringLiteral("qdelaunay crashed%1").arg(firstMessageLine(errorOutput)));
    if (process.exitCode() != 0) {
        if (cannotHoldTriangles(points, errorOutput))
            return TriangleList();
        return failure(QStringLiteral("qdelaunay ended with exit status %1%2")
                           .arg(process.exitCode())
                           .arg(firstMessageLine(errorOutput)));
    }
    std::optional<TriangleList> triangles = parseFacets(process.readAllStandardOutput(), int(points.size()));
    if (!triangles)
        return failure(QStringLiteral("qdelaunay printed something other than its list of triangles"));
    return std::move(*triangles);
}

} // namespace tarn
