#include <QtTest>

#include "NaturalNeighbourTestCases.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourCountGatherer.h"

#include <QtEndian>

#include <omp.h>

using namespace tarn;

namespace {

using Generator = Result<QImage> (*)(const QVector<FlowSample> &, QSize);

struct Implementation
{
    const char *name;
    Generator generate;
};

const Implementation implementations[] = {
    {"reference", naturalNeighbourFlowmapReference},
    {"fast", naturalNeighbourFlowmap},
};

QVector<FlowSample> samplesOf(const QVector<QLineF> &arrows)
{
    QVector<FlowArrow> flowArrows;
    for (const QLineF &arrow : arrows)
        flowArrows.append(FlowArrow{arrow.p1(), arrow.p2()});
    return makeSamples(flowArrows, DirectionRule::ZeroBelowUnitLength);
}

// The expected image: one colour per pixel in row-major order, or a single colour for every pixel.
QImage expectedImage(QSize size, const QVector<QRgb> &colours)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, colours.size() == 1 ? colours[0] : colours[y * size.width() + x]);
    return image;
}

QRgb rg(int red, int green)
{
    return qRgba(red, green, 0, 255);
}

} // namespace

class TestNaturalNeighbour : public QObject
{
    Q_OBJECT

private slots:
    void knownMaps_data();
    void knownMaps();
    void emptySizeGivesNullImage_data();
    void emptySizeGivesNullImage();
    void sameBytesWithOneAndTwoThreads();
    void fastAgreesWithTheReference_data();
    void fastAgreesWithTheReference();
    void arrowBeyondTheDistanceCap_data();
    void arrowBeyondTheDistanceCap();
    void arrowsBeyondTheDistanceCapFinish();
    void blockReachKernels_data();
    void blockReachKernels();
};

void TestNaturalNeighbour::knownMaps_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<QLineF>>("arrows");
    QTest::addColumn<QVector<QRgb>>("expected");

    // Pixel 2 is equidistant and goes to the earlier arrow; pixel 3 counts its own cell four times, pixel 2
    // three times and nothing of pixel 4, so it averages (3/9, 6/9).
    QTest::newRow("two arrows on a five by one image")
        << QSize(5, 1) << QVector<QLineF>{QLineF(-1, 0, 1, 0), QLineF(4, -1, 4, 1)}
        << QVector<QRgb>{rg(255, 127), rg(255, 127), rg(242, 140), rg(169, 212), rg(148, 233)};
    QTest::newRow("the same arrows on a one by five image")
        << QSize(1, 5) << QVector<QLineF>{QLineF(0, -1, 0, 1), QLineF(-1, 4, 1, 4)}
        << QVector<QRgb>{rg(127, 255), rg(127, 255), rg(140, 242), rg(212, 169), rg(233, 148)};
    QTest::newRow("short arrow pulls toward 127")
        << QSize(5, 1) << QVector<QLineF>{QLineF(-1, 0, 1, 0), QLineF(4, -0.25, 4, 0.25)}
        << QVector<QRgb>{rg(255, 127), rg(255, 127), rg(242, 127), rg(169, 127), rg(148, 127)};
    QTest::newRow("zero-length arrow pulls toward 127")
        << QSize(5, 1) << QVector<QLineF>{QLineF(-1, 0, 1, 0), QLineF(4, 0, 4, 0)}
        << QVector<QRgb>{rg(255, 127), rg(255, 127), rg(242, 127), rg(169, 127), rg(148, 127)};
    QTest::newRow("single arrow with direction (2, 2)")
        << QSize(7, 5) << QVector<QLineF>{QLineF(3, 3, 5, 5)} << QVector<QRgb>{rg(217, 217)};
    QTest::newRow("single arrow pointing right")
        << QSize(6, 4) << QVector<QLineF>{QLineF(1, 1, 4, 1)} << QVector<QRgb>{rg(255, 127)};
    QTest::newRow("single arrow pointing down the screen")
        << QSize(4, 6) << QVector<QLineF>{QLineF(2, 1, 2, 3)} << QVector<QRgb>{rg(127, 255)};
    QTest::newRow("single arrow on one pixel")
        << QSize(1, 1) << QVector<QLineF>{QLineF(0, 0, -3, 0)} << QVector<QRgb>{rg(0, 127)};
    QTest::newRow("single arrow on a one pixel high image")
        << QSize(9, 1) << QVector<QLineF>{QLineF(20, 5, 20, -5)} << QVector<QRgb>{rg(127, 0)};
    QTest::newRow("single arrow on a one pixel wide image")
        << QSize(1, 9) << QVector<QLineF>{QLineF(-4, -4, -8, -8)} << QVector<QRgb>{rg(37, 37)};
    QTest::newRow("later of two arrows at the same midpoint has no influence")
        << QSize(5, 5) << QVector<QLineF>{QLineF(1, 2, 3, 2), QLineF(2, 1, 2, 3)}
        << QVector<QRgb>{rg(255, 127)};
    QTest::newRow("no arrows give opaque black")
        << QSize(4, 3) << QVector<QLineF>() << QVector<QRgb>{rg(0, 0)};
}

void TestNaturalNeighbour::knownMaps()
{
    QFETCH(QSize, size);
    QFETCH(QVector<QLineF>, arrows);
    QFETCH(QVector<QRgb>, expected);
    const QImage expectedMap = expectedImage(size, expected);
    for (const Implementation &implementation : implementations) {
        const Result<QImage> result = implementation.generate(samplesOf(arrows), size);
        QVERIFY2(result.ok(), implementation.name);
        const QString difference = testing::firstDifference(result.value(), expectedMap);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString::fromLatin1(implementation.name) + ": " + difference));
    }
}

void TestNaturalNeighbour::emptySizeGivesNullImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("no background") << QSize(0, 0);
    QTest::newRow("zero width") << QSize(0, 7);
    QTest::newRow("zero height") << QSize(7, 0);
}

void TestNaturalNeighbour::emptySizeGivesNullImage()
{
    QFETCH(QSize, size);
    const QVector<FlowSample> samples = samplesOf({QLineF(0, 0, 5, 5)});
    for (const Implementation &implementation : implementations) {
        const Result<QImage> result = implementation.generate(samples, size);
        QVERIFY2(result.ok(), implementation.name);
        QVERIFY2(result.value().isNull(), implementation.name);
    }
}

void TestNaturalNeighbour::sameBytesWithOneAndTwoThreads()
{
    const QVector<FlowSample> samples =
        samplesOf({QLineF(3, 4, 9, 4), QLineF(30.5, 7, 30.5, 20), QLineF(12.25, 33.75, 4, 29),
                   QLineF(37, 38, 37.3, 38.2), QLineF(20, 20, 28, 12)});
    const QSize size(41, 39);
    const testing::ThreadCountGuard threads;
    for (const Implementation &implementation : implementations) {
        omp_set_num_threads(1);
        const Result<QImage> single = implementation.generate(samples, size);
        omp_set_num_threads(2);
        const Result<QImage> twoThreads = implementation.generate(samples, size);
        const QString difference = testing::firstDifference(twoThreads.value(), single.value());
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString::fromLatin1(implementation.name) + " with two threads: " + difference));
    }
}

// Every pixel of the fast map against the literal scan where the fast one takes shortcuts: rows and columns
// longer than 256 cells, where the ring scan skips whole 256-cell blocks, and a ring whose only claiming cell
// ends such a block; arrows some 70 million pixels away, with squared distances beyond 2^52, where roots are
// taken in integers, and tens of millions of rings kept alive by the edge rescans alone.
void TestNaturalNeighbour::fastAgreesWithTheReference_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<QLineF>>("arrows");
    const QVector<QLineF> alongRows{QLineF(10, 5, 14, 8), QLineF(70, 20, 66, 12), QLineF(130, 3, 140, 9),
                                    QLineF(200, 18, 195, 22), QLineF(255, 10, 259, 4)};
    QVector<QLineF> alongColumns;
    for (const QLineF &arrow : alongRows)
        alongColumns.append(QLineF(arrow.y1(), arrow.x1(), arrow.y2(), arrow.x2()));
    QTest::newRow("261 x 25, five arrows") << QSize(261, 25) << alongRows;
    QTest::newRow("25 x 261, five arrows") << QSize(25, 261) << alongColumns;
    QTest::newRow("300 x 8, arrows at the left end")
        << QSize(300, 8) << QVector<QLineF>{QLineF(2, 1, 6, 3), QLineF(9, 6, 5, 7), QLineF(14, 2, 15, 7)};
    // Ring 6 of pixel (258, 15) counts only (255, 9), the last cell of a 256-cell block of its row: a scan
    // that missed it would stop there.
    QTest::newRow("297 x 18, a ring's only claiming cell ends a 256-cell block")
        << QSize(297, 18)
        << QVector<QLineF>{
               QLineF(247.64164081893898, 11.722375491444168, 249.97920851072951, 13.532458779433878),
               QLineF(260.95117798658896, 12.950000872180498, 260.01897778886178, 13.480038158448066),
               QLineF(201.9143723856757, 13.054754831423407, 204.04744581896287, 12.761193667421162),
               QLineF(224.83784335962613, 11.392041502578552, 223.8515914862019, 12.129373512381845),
               QLineF(267.98272859209624, 4.8319321727348088, 269.53903105498557, 5.5138544151852829)};
    QTest::newRow("2 x 1, arrows 70 million pixels away")
        << QSize(2, 1) << QVector<QLineF>{QLineF(-7e7, 0.5, -7e7, 1.5), QLineF(7e7 + 1, 0, 7e7 + 3, 0)};
}

void TestNaturalNeighbour::fastAgreesWithTheReference()
{
    QFETCH(QSize, size);
    QFETCH(QVector<QLineF>, arrows);
    const QVector<FlowSample> samples = samplesOf(arrows);
    const Result<QImage> reference = naturalNeighbourFlowmapReference(samples, size);
    const Result<QImage> fast = naturalNeighbourFlowmap(samples, size);
    QVERIFY(reference.ok() && fast.ok());
    const QString difference = testing::firstDifference(fast.value(), reference.value());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A single sample gives every pixel its direction wherever it lies, so an arrow whose squared distances are
// capped (or infinite in single precision) must give the same map as the same sample inside the image. Ring
// numbers past 2^31 once wrapped in 32 bits and read outside the edge tables.
void TestNaturalNeighbour::arrowBeyondTheDistanceCap_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QLineF>("arrow");
    // The eight-byte big-endian doubles of a 32-byte arrow record that crashed the map.
    const QByteArray record =
        QByteArray::fromHex("1c7ea2d538b02ca0617a49d0dfdb2f963be76f1ecce6a683bfa21c91fdb2e3b8");
    double ends[4];
    for (int k = 0; k < 4; ++k)
        ends[k] = qFromBigEndian<double>(record.constData() + 8 * k);
    QTest::newRow("record 1c7ea2d5... on 16 x 16")
        << QSize(16, 16) << QLineF(ends[0], ends[1], ends[2], ends[3]);
    QTest::newRow("arrow at x = 3e9 on 64 x 48") << QSize(64, 48) << QLineF(3e9, 20, 3e9 + 5, 24);
    QTest::newRow("arrow at y = -2e9 on 300 x 20") << QSize(300, 20) << QLineF(7, -2e9, 9, -2e9 - 3);
    QTest::newRow("arrow at (1e30, 1e30) on 5 x 260")
        << QSize(5, 260) << QLineF(1e30, 1e30, 1e30 + 4e14, 1e30);
}

void TestNaturalNeighbour::arrowBeyondTheDistanceCap()
{
    QFETCH(QSize, size);
    QFETCH(QLineF, arrow);
    // The direction is set apart from the arrow: only the position is under test here.
    QVector<FlowSample> samples = samplesOf({arrow});
    samples[0].direction = QVector2D(0.6f, -0.8f);
    QVector<FlowSample> inside = samples;
    inside[0].position = QPointF(size.width() / 2, size.height() / 2);
    const Result<QImage> expected = naturalNeighbourFlowmapReference(inside, size);
    const Result<QImage> fast = naturalNeighbourFlowmap(samples, size);
    QVERIFY(expected.ok() && fast.ok());
    const QString difference = testing::firstDifference(fast.value(), expected.value());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Arrows a billion pixels and more away once took one step per ring in a search over each row. Beyond the cap
// the ring scan cannot be run to compare with; the map must come out, the same on any number of threads.
void TestNaturalNeighbour::arrowsBeyondTheDistanceCapFinish()
{
    const QVector<FlowSample> samples =
        samplesOf({QLineF(2e9, 0, 2e9 + 3, 0), QLineF(2.1e9, 15, 2.1e9, 18), QLineF(1e9, 8, 1e9 - 4, 8)});
    const QSize size(16, 16);
    const testing::ThreadCountGuard threads;
    omp_set_num_threads(1);
    const Result<QImage> single = naturalNeighbourFlowmap(samples, size);
    omp_set_num_threads(2);
    const Result<QImage> twoThreads = naturalNeighbourFlowmap(samples, size);
    QVERIFY(single.ok() && twoThreads.ok());
    const QString difference = testing::firstDifference(twoThreads.value(), single.value());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Each kernel that finds how far a block's cells reach gives floor(sqrt(floor(D) - v^2)) for exactly the
// cells with D >= v^2, and the reach of the largest distance: at and beside the squares where the rounded
// root may be one too large, with fractional distances, and with distances near 2^52, where the doubles stop
// being exact. The wide kernel takes whole blocks below 2^52 only; on a processor without it only the
// portable kernel is checked.
void TestNaturalNeighbour::blockReachKernels_data()
{
    QTest::addColumn<QVector<double>>("distances");
    QTest::addColumn<qint64>("v2");
    auto aroundSquares = [](double first, double step, double v2, QVector<double> offsets) {
        QVector<double> distances;
        for (int c = 0; distances.size() < naturalneighbour::blockSize; ++c) {
            const double root = first + step * c;
            distances.append(root * root + v2 + offsets[c % offsets.size()]);
        }
        return distances;
    };
    QTest::newRow("squares and their neighbours, v = 0")
        << aroundSquares(0, 1, 0, {-1, 0, 0.5, 1}) << qint64(0);
    QTest::newRow("squares and their neighbours, v = 3")
        << aroundSquares(5, 7, 9, {-1, -0.25, 0, 0.75}) << qint64(9);
    QTest::newRow("cells below the threshold among claiming ones")
        << QVector<double>{399.5, 400, 400.25, 0,      1e4, 399, 401, 425,
                           424.9, 3,   800,    799.99, 400, 120, 5e5, 401}
        << qint64(400);
    QTest::newRow("roots near 2^26, distances just below 2^52")
        << aroundSquares(67108863, -1, 1e6, {-1, 0, 0.5}) << qint64(1000000);
    QTest::newRow("a large v, only some cells claim")
        << aroundSquares(0, 3000, 1e12, {-1, 0, -0.5, 2}) << qint64(1000000000000);
}

void TestNaturalNeighbour::blockReachKernels()
{
    QFETCH(QVector<double>, distances);
    QFETCH(qint64, v2);
    using namespace naturalneighbour;
    const double blockMax = *std::max_element(distances.cbegin(), distances.cend());
    auto check = [&](const char *kernel, BlockReaches block, const std::int32_t *reaches) {
        QCOMPARE(block.maxReach, floorSqrt(std::int64_t(blockMax) - v2));
        for (int c = 0; c < blockSize; ++c) {
            const bool claims = distances[c] >= double(v2);
            QVERIFY2(bool(block.claiming >> c & 1u) == claims, kernel);
            if (claims)
                QVERIFY2(reaches[c] == floorSqrt(std::int64_t(distances[c]) - v2),
                         qPrintable(QStringLiteral("%1, cell %2").arg(QLatin1String(kernel)).arg(c)));
        }
    };
    std::int32_t reaches[blockSize];
    check("portable", blockReachesSse2(distances.constData(), blockSize, blockMax, v2, reaches), reaches);
#ifdef TARN_NATURAL_NEIGHBOUR_AVX2
    if (avx2Available())
        check("avx2", blockReachesAvx2(distances.constData(), v2, reaches), reaches);
#endif
}

QTEST_APPLESS_MAIN(TestNaturalNeighbour)
#include "tst_naturalneighbour.moc"
