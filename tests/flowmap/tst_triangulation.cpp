/*
 * Tests triangulate in two ways. Most tests put a shell-script qdelaunay first on PATH through
 * StandIn. The script records the arguments and input it gets and answers with canned bytes, an
 * exit status, a signal or a hang. This lets the exact text sent, the parsing of facet lines,
 * failure messages, start failures and timeouts be checked. The tests whose names begin with real
 * run the installed program and check only what any correct triangulation must show: triangle
 * count, covered area and which points are corners.
 */
#include <QtTest>

#include "flowmap/Triangulation.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace tarn;

namespace {

// All the bytes of a literal, NULs included, without the terminating one.
template <std::size_t size> QByteArray literalBytes(const char (&text)[size])
{
    // The array size counts the terminating NUL, so it is dropped: literalBytes("a\0b") has size 4
    // and gives the 3 bytes a, NUL, b, where QByteArray(const char *) would stop at the first NUL.
    return QByteArray(text, qsizetype(size - 1));
}

// Formats a triangle list for failure messages, e.g. [(0 1 2) (2 1 3)]; an empty list gives [].
QString describe(const TriangleList &triangles)
{
    QStringList parts;
    for (const QVector<int> &triangle : triangles) {
        QStringList indices;
        for (int index : triangle)
            indices.append(QString::number(index));
        parts.append(QLatin1Char('(') + indices.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// Twice the signed area of a triangle over the given points.
double doubleArea(const QVector<QPointF> &points, const QVector<int> &triangle)
{
    const QPointF a = points.at(triangle.at(0));
    const QPointF b = points.at(triangle.at(1));
    const QPointF c = points.at(triangle.at(2));
    // Cross product of b - a and c - a: zero for collinear or coincident corners, and its sign
    // flips with the winding. Example: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1, an area of
    // 0.5.
    return (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
}

} // namespace

// Puts a program named qdelaunay first on the search path for as long as it lives: a shell script that runs
// the given body in a temporary folder, beside a file "output" holding canned output.
class StandIn
{
public:
    // Records the arguments and everything read, then prints the canned output.
    static constexpr const char *recordAndPrint =
        "printf '%s\\n' \"$@\" > arguments\ncat > input\ncat output\n";

    // The canned output lies in a file, so that any bytes (CR, NUL) reach the reader unchanged.
    explicit StandIn(const QByteArray &scriptBody, const QByteArray &cannedOutput = QByteArray())
        : path("PATH", QFile::encodeName(dir.path()) + ':' + qgetenv("PATH"))
    {
        // The output file is always created, even with no canned bytes, so a script that cats it
        // prints nothing rather than failing.
        writeFile(QStringLiteral("output"), cannedOutput);
        QFile script(dir.filePath(QStringLiteral("qdelaunay")));
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the stand-in qdelaunay");
        // The script first changes to the temporary folder, so the relative names its body uses
        // (arguments, input, output, pid) land there and readFile finds them.
        script.write("#!/bin/sh\ncd '" + QFile::encodeName(dir.path()) + "'\n" + scriptBody);
        script.close();
        // The owner execute bit lets the script be run as a program found through PATH.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A missing file reads as a visible marker rather than as empty bytes, so a failed comparison
    // shows that the script never wrote it.
    QByteArray readFile(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll()
                                              : QByteArray("<missing " + name.toLatin1() + '>');
    }

private:
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        // A short write counts as a failure too, so the canned output is always complete.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the stand-in's canned output");
    }

    // Declared before path, so the folder exists when path's initializer reads dir.path(). Members
    // are destroyed in reverse order, so the PATH change ends before the folder is removed.
    QTemporaryDir dir;
    tarntest::ScopedEnvironmentVariable path;
};

class TestTriangulation : public QObject
{
    Q_OBJECT

private slots:
    void writesPointsAsText_data();
    void writesPointsAsText();
    void passesOptions();
    void readsFacets_data();
    void readsFacets();
    void untrustworthyRunsFail_data();
    void untrustworthyRunsFail();
    void refusalOfInputWithoutTrianglesIsNoFailure_data();
    void refusalOfInputWithoutTrianglesIsNoFailure();
    void missingProgramFailsToStart();
    void childThatNeverFinishesTimesOutAndIsEnded();

    void realRectangleCornersGiveTwoTriangles();
    void realThreePointsGiveOneTriangle();
    void realCloseMidpointsStayApart();
    void realDegenerateInputGivesNoTriangles_data();
    void realDegenerateInputGivesNoTriangles();
};

void TestTriangulation::writesPointsAsText_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<QByteArray>("bytes");
    // The expected text is a header line and the point count, then one "x y" line per point, each
    // ended by CR LF.
    QTest::newRow("three points, one tiny")
        << QVector<QPointF>{{12.5, 7}, {640, 480.25}, {0.00002, 0.5}}
        << QByteArray("2 rbox 3 D2\r\n3\r\n12.5 7\r\n640 480.25\r\n2e-05 0.5\r\n");
    QTest::newRow("no points") << QVector<QPointF>{} << QByteArray("2 rbox 0 D2\r\n0\r\n");
    // 1000000 is expected as 1e+06, while 999999 and 1234567 stay plain.
    QTest::newRow("a million and beyond")
        << QVector<QPointF>{{1000000, 999999}, {1234567, -2500000}}
        << QByteArray("2 rbox 2 D2\r\n2\r\n1e+06 999999\r\n1234567 -2500000\r\n");
    // 0.1 + 0.2 needs 17 significant digits to read back as the same double, so all of them are
    // expected; -0.0001 is expected as -1e-04.
    QTest::newRow("every digit the double holds")
        << QVector<QPointF>{{123.4567, 0.1 + 0.2}, {-0.0001, 99.99999}}
        << QByteArray("2 rbox 2 D2\r\n2\r\n123.4567 0.30000000000000004\r\n-1e-04 99.99999\r\n");
}

void TestTriangulation::writesPointsAsText()
{
    QFETCH(QVector<QPointF>, points);
    QFETCH(QByteArray, bytes);
    // The canned "0\n" is a facet list with no facets, so the run succeeds and only the recorded
    // input matters.
    const StandIn standIn(StandIn::recordAndPrint, "0\n");
    QVERIFY(triangulate(points).ok());
    const QByteArray received = standIn.readFile(QStringLiteral("input"));
    // Percent-encoding makes the CR and LF bytes visible in the message; spaces are left as they
    // are.
    QVERIFY2(received == bytes, qPrintable(QStringLiteral("qdelaunay read %1, expected %2")
                                               .arg(QString::fromLatin1(received.toPercentEncoding(" ")),
                                                    QString::fromLatin1(bytes.toPercentEncoding(" ")))));
}

void TestTriangulation::passesOptions()
{
    const StandIn standIn(StandIn::recordAndPrint, "0\n");
    QVERIFY(triangulate({{0, 0}, {1, 0}, {0, 1}}).ok());
    // printf '%s\n' "$@" writes one argument per line, so exactly the three options Fv, Qt and Qz
    // are expected, in this order.
    QCOMPARE(standIn.readFile(QStringLiteral("arguments")), QByteArray("Fv\nQt\nQz\n"));
}

void TestTriangulation::readsFacets_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<TriangleList>("triangles");
    QTest::newRow("facets in printed order")
        << QByteArray("2\n3 0 1 2\n3 2 1 3\n") << 4 << TriangleList{{0, 1, 2}, {2, 1, 3}};
    QTest::newRow("CR LF line ends") << QByteArray("2\r\n3 0 1 2\r\n3 2 1 3\r\n") << 4
                                     << TriangleList{{0, 1, 2}, {2, 1, 3}};
    // The count line says 1, but both facets are expected: reading goes on to the end of the
    // output instead of stopping after the stated count.
    QTest::newRow("count line not used as a bound")
        << QByteArray("1\n3 0 1 2\n3 2 1 3\n") << 4 << TriangleList{{0, 1, 2}, {2, 1, 3}};
    QTest::newRow("only the count line") << QByteArray("0\n") << 4 << TriangleList{};
    // The second facet has no line feed after it, and only the first facet is expected.
    QTest::newRow("final line without a line feed is not read")
        << QByteArray("2\n3 0 1 2\n3 2 1 3") << 4 << TriangleList{{0, 1, 2}};
    // Written as \000 because an octal escape takes up to three digits: \0 followed by 3 would
    // become a single character.
    QTest::newRow("NUL ends the output")
        << literalBytes("2\n3 0 1 2\n\0003 2 1 3\n") << 4 << TriangleList{{0, 1, 2}};
    // The second line holds a NUL, and only the first facet is expected.
    QTest::newRow("NUL inside a facet line")
        << literalBytes("2\n3 0 1 2\n3 2\0 1 3\n") << 4 << TriangleList{{0, 1, 2}};
    QTest::newRow("fields after the third index are ignored")
        << QByteArray("1\n3 0 1 2 9 x\n") << 4 << TriangleList{{0, 1, 2}};
    // With only 3 points, index 3 lies past the end, so that facet is dropped while the run still
    // counts as a success.
    QTest::newRow("index past the last point is dropped")
        << QByteArray("2\n3 0 1 2\n3 2 1 3\n") << 3 << TriangleList{{0, 1, 2}};
    // The facet holding -1 is dropped, and the later valid facet is kept.
    QTest::newRow("negative index is dropped")
        << QByteArray("2\n3 -1 0 1\n3 1 2 0\n") << 3 << TriangleList{{1, 2, 0}};
}

void TestTriangulation::readsFacets()
{
    QFETCH(QByteArray, output);
    QFETCH(int, pointCount);
    QFETCH(TriangleList, triangles);
    const StandIn standIn(StandIn::recordAndPrint, output);
    const Result<TriangleList> result = triangulate(QVector<QPointF>(pointCount, QPointF(1, 1)));
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY2(
        result.value() == triangles,
        qPrintable(
            QStringLiteral("read %1, expected %2").arg(describe(result.value()), describe(triangles))));
}

// qdelaunay is trusted only when it ends well and prints its facet list: anything else fails, naming it,
// whatever it printed.
void TestTriangulation::untrustworthyRunsFail_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("message");
    // These facets are valid, so in the first two rows the failure comes only from the exit status
    // or the signal.
    const QByteArray facets("2\n3 0 1 2\n3 2 1 3\n");
    QTest::newRow("exit status 1 after printing facets")
        << QByteArray("cat > /dev/null\ncat output\necho 'QH6000 something went wrong' >&2\nexit 1\n")
        << facets << "qdelaunay ended with exit status 1:\nQH6000 something went wrong";
    // kill -SEGV $$ kills the script's own shell after it has printed valid facets.
    QTest::newRow("killed by a signal")
        << QByteArray("cat > /dev/null\ncat output\nkill -SEGV $$\n") << facets << "qdelaunay crashed";
    QTest::newRow("words instead of facets")
        << QByteArray(StandIn::recordAndPrint) << QByteArray("this is not a facet list\n")
        << "qdelaunay printed something other than its list of triangles";
    QTest::newRow("nothing at all") << QByteArray(StandIn::recordAndPrint) << QByteArray()
                                    << "qdelaunay printed something other than its list of triangles";
    // The two spaces between 2 and 1 make an empty field.
    QTest::newRow("an empty field") << QByteArray(StandIn::recordAndPrint) << QByteArray("1\n3 2  1 3\n")
                                    << "qdelaunay printed something other than its list of triangles";
    QTest::newRow("a field that is not a number")
        << QByteArray(StandIn::recordAndPrint) << QByteArray("2\n3 x 1 2\n3 1 2 three\n")
        << "qdelaunay printed something other than its list of triangles";
    // "3 0 1" has only three fields and the blank line has none; either is enough to fail the
    // whole run.
    QTest::newRow("a line with fewer than four fields")
        << QByteArray(StandIn::recordAndPrint) << QByteArray("3\n3 0 1\n\n3 0 1 2\n")
        << "qdelaunay printed something other than its list of triangles";
}

void TestTriangulation::untrustworthyRunsFail()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, output);
    QFETCH(QString, message);
    const StandIn standIn(script, output);
    const Result<TriangleList> result = triangulate({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
    // On an unexpected success, the triangles that were read appear in the message.
    QVERIFY2(!result.ok(), qPrintable(result.ok() ? describe(result.value()) : QString()));
    QCOMPARE(result.failure().title, QStringLiteral("qdelaunay failed"));
    // Only the start is compared, so further detail may follow the expected message.
    QVERIFY2(result.failure().text.startsWith(message), qPrintable(result.failure().text));
}

// Qhull refuses points that hold no triangle with an error: that is an empty triangulation, as before.
void TestTriangulation::refusalOfInputWithoutTrianglesIsNoFailure_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::newRow("two points") << QVector<QPointF>{{5, 5}, {50, 5}};
    QTest::newRow("three at one place") << QVector<QPointF>{{5, 5}, {5, 5}, {5, 5}};
}

void TestTriangulation::refusalOfInputWithoutTrianglesIsNoFailure()
{
    QFETCH(QVector<QPointF>, points);
    // The script exits 1 with an error on stderr, as in the first row of untrustworthyRunsFail.
    // Here, though, the points hold no triangle, and the test expects an empty success.
    const StandIn standIn("cat > /dev/null\necho 'QH6214 qhull input error' >&2\nexit 1\n");
    const Result<TriangleList> result = triangulate(points);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY(result.value().isEmpty());
}

void TestTriangulation::missingProgramFailsToStart()
{
    QTemporaryDir emptyDir;
    // PATH names only an empty folder, and only for this call, so no qdelaunay can be found; the
    // lambda ends the override before the checks run.
    const Result<TriangleList> result = [&emptyDir] {
        const tarntest::ScopedEnvironmentVariable path("PATH", QFile::encodeName(emptyDir.path()));
        return triangulate({{0, 0}, {1, 0}, {0, 1}});
    }();
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QStringLiteral("qdelaunay failed"));
    QCOMPARE(result.failure().text, QStringLiteral("Failed to start qdelaunay"));
}

void TestTriangulation::childThatNeverFinishesTimesOutAndIsEnded()
{
    // exec replaces the shell with sleep under the same process id, so the recorded pid is the
    // very process that must be ended after the timeout.
    const StandIn standIn("echo $$ > pid\nexec sleep 600\n");
    // The limit passed here is far shorter than the 600-second sleep, so the run can only end by
    // timing out.
    const Result<TriangleList> result = triangulate({{0, 0}, {1, 0}, {0, 1}}, 1000);
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QStringLiteral("qdelaunay failed"));
    QCOMPARE(result.failure().text, QStringLiteral("Timeout reached waiting for finish."));

    bool isNumber = false;
    const pid_t pid = standIn.readFile(QStringLiteral("pid")).trimmed().toInt(&isNumber);
    QVERIFY2(isNumber && pid > 0, "the stand-in did not record its process id");
    errno = 0;
    // Signal 0 sends nothing and only checks that the process exists. ESRCH means it is gone; a
    // child that was killed but never waited for would still answer as a zombie, so this also
    // checks that it was reaped.
    QVERIFY2(::kill(pid, 0) == -1 && errno == ESRCH, "the stand-in is still running after the timeout");
}

void TestTriangulation::realRectangleCornersGiveTwoTriangles()
{
    // Four cocircular points: Qhull refuses them unless it adds its point at infinity.
    const QVector<QPointF> corners{{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    // A 100 by 50 rectangle whose four corners lie on one circle.
    const Result<TriangleList> result = triangulate(corners);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY2(result.value().size() == 2, qPrintable(describe(result.value())));
    double area = 0;
    for (const QVector<int> &triangle : result.value()) {
        // Each triangle must have nonzero area, so a degenerate sliver fails.
        QVERIFY2(std::abs(doubleArea(corners, triangle)) > 0, qPrintable(describe(result.value())));
        area += std::abs(doubleArea(corners, triangle)) / 2;
    }
    // Two nonzero triangles over these corners whose areas sum to 100 * 50 = 5000 must tile the
    // rectangle without overlap.
    QVERIFY2(qFuzzyCompare(area, 100.0 * 50.0), qPrintable(describe(result.value())));
}

void TestTriangulation::realThreePointsGiveOneTriangle()
{
    // The same points as the first row of writesPointsAsText, including the tiny x of 0.00002.
    const Result<TriangleList> result = triangulate({{12.5, 7}, {640, 480.25}, {0.00002, 0.5}});
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY2(result.value().size() == 1, qPrintable(describe(result.value())));
    QVector<int> indices = result.value().first();
    // The order of the indices within a facet is not fixed, so they are sorted before the
    // comparison.
    std::sort(indices.begin(), indices.end());
    QCOMPARE(indices, (QVector<int>{0, 1, 2}));
}

// Midpoints a hundredth of a pixel apart at coordinates near 20000: every one is a corner of some triangle,
// none merged with its neighbour, and the triangles tile the points' hull without overlapping.
void TestTriangulation::realCloseMidpointsStayApart()
{
    QVector<QPointF> points;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            points.append({20000 + 0.01 * column + 0.003 * row, 19999.5 + 0.01 * row});
    const Result<TriangleList> result = triangulate(points);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QSet<int> corners;
    double area = 0;
    for (const QVector<int> &triangle : result.value()) {
        corners.unite(QSet<int>(triangle.begin(), triangle.end()));
        area += std::abs(doubleArea(points, triangle)) / 2;
    }
    // Every one of the 12 indices must be a corner of some triangle, so no point was merged away.
    QCOMPARE(corners.size(), points.size());
    // The hull is a parallelogram of 0.03 by 0.02.
    QVERIFY2(std::abs(area - 0.03 * 0.02) < 1e-9, qPrintable(describe(result.value())));
}

void TestTriangulation::realDegenerateInputGivesNoTriangles_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::newRow("no points") << QVector<QPointF>{};
    QTest::newRow("one point") << QVector<QPointF>{{5, 5}};
    QTest::newRow("two points") << QVector<QPointF>{{5, 5}, {50, 5}};
    QTest::newRow("three points on one line") << QVector<QPointF>{{0, 0}, {10, 10}, {20, 20}};
    QTest::newRow("three points at one place") << QVector<QPointF>{{7, 7}, {7, 7}, {7, 7}};
    QTest::newRow("two points at one place and one beside") << QVector<QPointF>{{0, 0}, {0, 0}, {1, 1}};
}

void TestTriangulation::realDegenerateInputGivesNoTriangles()
{
    QFETCH(QVector<QPointF>, points);
    // Runs the installed program; each of these inputs must give an empty success, not a failure.
    const Result<TriangleList> result = triangulate(points);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY2(result.value().isEmpty(), qPrintable(describe(result.value())));
}

// Creates a QCoreApplication without a GUI to run the tests.
QTEST_GUILESS_MAIN(TestTriangulation)
#include "tst_triangulation.moc"
