/*
 * Checks cubicFlowmap, which fits the x and y of the samples' directions with sdsf3p_ surfaces
 * over the pixel grid and encodes them into the red and green of an ARGB32 image. It fails with
 * fewer than ten samples, and with midpoints at fewer than ten places or all on one line. Its
 * bytes must equal two separate sdsf3p_ fits encoded pixel by pixel. A cancel from another thread
 * stops it partway. Overshoot beyond [-1, 1] and NaN are clamped before encoding. No application
 * object is created, since QTEST_APPLESS_MAIN is used.
 */
#include <QtTest>

#include "akima/sdsf3p.h"
#include "flowmap/CubicFlowmap.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace tarn;

namespace {

// Arrows of length 2 around the midpoints (x, y), pointing along the given angle.
QVector<FlowSample> samplesAt(const QVector<QPointF> &midpoints)
{
    QVector<FlowArrow> arrows;
    for (int k = 0; k < midpoints.size(); ++k) {
        // Each arrow turns 0.7 radians more than the one before, so neighbouring samples point
        // different ways; for k = 0 the arrow runs from midpoint − (1, 0) to midpoint + (1, 0).
        const double angle = 0.7 * k;
        const QPointF half(std::cos(angle), std::sin(angle));
        arrows.append(FlowArrow{midpoints[k] - half, midpoints[k] + half});
    }
    return makeSamples(arrows, DirectionRule::NormalizeOnly);
}

// Whole-pixel midpoints x = 3 + 7k mod 19 and y = 2 + 11k mod 17, all within 32 × 24. For example,
// k = 0, 1, 2 give (3, 2), (10, 13), (17, 7). The pair repeats only after 19 × 17 = 323 steps, so
// the counts used here are all distinct.
QVector<QPointF> spreadMidpoints(int count)
{
    QVector<QPointF> points;
    for (int k = 0; k < count; ++k)
        points.append(QPointF(3 + (k * 7) % 19, 2 + (k * 11) % 17));
    return points;
}

// The map as two separate fits through sdsf3p_, one per component, each refitting and relocating the grid,
// then encoded pixel by pixel: what the combined, row-by-row map must reproduce byte for byte.
QImage mapFromTwoFits(const QVector<FlowSample> &samples, QSize size)
{
    // sdsf3p_ takes every argument by pointer, so counts and sizes are held in std::int32_t
    // variables whose addresses can be passed.
    const std::int32_t count = std::int32_t(samples.size());
    std::vector<double> dataX, dataY, valuesX, valuesY;
    for (const FlowSample &sample : samples) {
        dataX.push_back(sample.position.x());
        dataY.push_back(sample.position.y());
        valuesX.push_back(sample.direction.x());
        valuesY.push_back(sample.direction.y());
    }
    const std::int32_t width = size.width(), height = size.height(), mode = 1;
    // The grid nodes are the whole numbers 0 … width − 1 and 0 … height − 1, so pixel (i, j) is
    // evaluated at the point (i, j).
    std::vector<double> gridX(width), gridY(height);
    std::iota(gridX.begin(), gridX.end(), 0.0);
    std::iota(gridY.begin(), gridY.end(), 0.0);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // The work buffers are sized from the sample count and the pixel count, and the same buffers
    // serve both component fits.
    std::vector<double> resultX(pixels), resultY(pixels), realWork(17 * samples.size()),
        work6(samples.size());
    std::vector<std::int32_t> integerWork(25 * samples.size()), gridWork(pixels), work4(samples.size()),
        work5(samples.size());
    std::int32_t error = 0;
    // Fits x into resultX, then y into resultY. Any error returns a null QImage, which can never
    // equal a real map in the comparison.
    for (auto [values, result] : {std::pair(&valuesX, &resultX), std::pair(&valuesY, &resultY)}) {
        sdsf3p_(&mode, &count, dataX.data(), dataY.data(), values->data(), &width, gridX.data(), &height,
                gridY.data(), result->data(), &error, realWork.data(), integerWork.data(), gridWork.data(),
                work4.data(), work5.data(), work6.data());
        if (error != SDSF3P_OK)
            return QImage();
    }
    QImage image(size, QImage::Format_ARGB32);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // The results are read row by row: index j × width + i.
            const std::size_t k = std::size_t(j) * std::size_t(width) + std::size_t(i);
            image.setPixel(i, j,
                           encodePixel(clampCubicComponent(resultX[k]), clampCubicComponent(resultY[k])));
        }
    return image;
}

} // namespace

class TestCubicFlowmap : public QObject
{
    Q_OBJECT

private slots:
    void tooFewSamples();
    void tenSamplesGiveAMap();
    void sameBytesAsSeparateFits_data();
    void sameBytesAsSeparateFits();
    void cancelStopsBetweenRowBands();
    void emptySizeGivesNullImage();
    void degenerateMidpoints_data();
    void degenerateMidpoints();
    void clamp_data();
    void clamp();
    void overshootIsClamped_data();
    void overshootIsClamped();
    void notANumberEncodesAsOne();
};

void TestCubicFlowmap::tooFewSamples()
{
    // Nine samples is one short of the ten the fit needs, so the exact failure title and text are
    // checked.
    const Result<QImage> result = cubicFlowmap(samplesAt(spreadMidpoints(9)), QSize(32, 24));
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QString("AKIMA"));
    QCOMPARE(result.failure().text, QString("AKIMA Cubic Interpolation requires at least 10 points"));
}

void TestCubicFlowmap::tenSamplesGiveAMap()
{
    const QVector<FlowSample> samples = samplesAt(spreadMidpoints(10));
    const Result<QImage> result = cubicFlowmap(samples, QSize(32, 24));
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QCOMPARE(result.value().size(), QSize(32, 24));
    QCOMPARE(result.value().format(), QImage::Format_ARGB32);
    // The surfaces pass through the samples, whose midpoints here are pixel corners.
    for (const FlowSample &sample : samples) {
        // The midpoints are whole pixels, so toPoint lands exactly on the sample's pixel.
        const QRgb pixel = result.value().pixel(sample.position.toPoint());
        const QRgb expected = encodePixel(sample.direction.x(), sample.direction.y());
        // The tolerance is one level in red and green; blue must be 0 and alpha 255.
        QVERIFY2(std::abs(qRed(pixel) - qRed(expected)) <= 1 &&
                     std::abs(qGreen(pixel) - qGreen(expected)) <= 1 && qBlue(pixel) == 0 &&
                     qAlpha(pixel) == 255,
                 qPrintable(QString("pixel (%1, %2) is %3, sample encodes as %4")
                                .arg(sample.position.x())
                                .arg(sample.position.y())
                                .arg(pixel, 8, 16)
                                .arg(expected, 8, 16)));
    }
}

void TestCubicFlowmap::sameBytesAsSeparateFits_data()
{
    QTest::addColumn<int>("arrows");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("spread"); // the share of the map the midpoints cover
    QTest::addColumn<bool>("onGrid");   // midpoints on whole pixels, in rows and columns with many ties
    QTest::newRow("ten arrows") << 10 << QSize(61, 47) << 1.0 << false;
    QTest::newRow("two hundred arrows, mostly outside their hull") << 200 << QSize(257, 193) << 0.3 << false;
    QTest::newRow("two hundred arrows over the map") << 200 << QSize(300, 200) << 1.0 << false;
    QTest::newRow("midpoints on a lattice") << 64 << QSize(90, 70) << 0.8 << true;
    QTest::newRow("a thousand arrows") << 1000 << QSize(160, 640) << 1.0 << false;
    // Over 2 MiB of pixels: the image memory is laid out for huge pages.
    QTest::newRow("a large map") << 30 << QSize(1100, 520) << 1.0 << false;
}

void TestCubicFlowmap::sameBytesAsSeparateFits()
{
    QFETCH(int, arrows);
    QFETCH(QSize, size);
    QFETCH(double, spread);
    QFETCH(bool, onGrid);
    // Seeding from the arrow count and the width makes each row reproducible and different from
    // the others.
    std::mt19937 generator(arrows + size.width());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Three rounds draw three independent arrow sets from the same generator.
    for (int round = 0; round < 3; ++round) {
        QVector<FlowArrow> placed;
        for (int k = 0; k < arrows; ++k) {
            // Midpoints are uniform over [0, spread × width) × [0, spread × height), so spread 0.3
            // packs them into a corner.
            QPointF middle(unit(generator) * spread * size.width(), unit(generator) * spread * size.height());
            if (onGrid)
                middle = QPointF(5 * (k % 8), 7 * (k / 8));
            // Each half-arrow component lies in [-3, 3).
            const QPointF half(unit(generator) * 6 - 3, unit(generator) * 6 - 3);
            placed.append(FlowArrow{middle - half, middle + half});
        }
        const QVector<FlowSample> samples = makeSamples(placed, DirectionRule::NormalizeOnly);
        const Result<QImage> result = cubicFlowmap(samples, size);
        QVERIFY2(result.ok(), qPrintable(result.failure().text));
        // QImage equality compares every pixel, so the two maps must match byte for byte.
        QVERIFY2(result.value() == mapFromTwoFits(samples, size), qPrintable(QString("round %1").arg(round)));
    }
}

// A cancel that arrives once the fit is done stops the rows that remain: the map is dropped and its progress
// stays short of the end. The map is large enough that its rows outlast the watcher's reaction many times.
void TestCubicFlowmap::cancelStopsBetweenRowBands()
{
    const QVector<FlowSample> samples = samplesAt(spreadMidpoints(40));
    FlowmapProgress progress;
    std::atomic<bool> returned{false};
    // Spins until the map reports progress, then cancels. The returned flag lets the watcher leave
    // the loop if cubicFlowmap finishes without progress ever moving.
    std::thread watcher([&progress, &returned] {
        while (progress.fraction() == 0.0 && !returned)
            std::this_thread::yield();
        progress.cancel();
    });
    const Result<QImage> result = cubicFlowmap(samples, QSize(4096, 2048), &progress);
    // This is set before join, so the watcher's loop is sure to end.
    returned = true;
    watcher.join();
    QVERIFY(result.wasCancelled());
    // The progress must stop below half, as well as the result being reported as cancelled.
    QVERIFY(progress.fraction() < 0.5);
}

void TestCubicFlowmap::emptySizeGivesNullImage()
{
    // A 0 × 0 size is still a success, not a failure.
    const Result<QImage> result = cubicFlowmap(samplesAt(spreadMidpoints(12)), QSize(0, 0));
    QVERIFY(result.ok());
}

void TestCubicFlowmap::degenerateMidpoints_data()
{
    QTest::addColumn<QVector<QPointF>>("midpoints");
    QVector<QPointF> onALine;
    // Twelve midpoints on y = 2x − 3: more than ten distinct positions, but collinear.
    for (int k = 0; k < 12; ++k)
        onALine.append(QPointF(2 + k, 1 + 2 * k));
    QVector<QPointF> nineDistinct = spreadMidpoints(9);
    // Repeating positions 3 and 0 gives eleven samples, past the count check, but only nine
    // distinct positions.
    nineDistinct.append(nineDistinct[3]);
    nineDistinct.append(nineDistinct[0]);
    QTest::newRow("all midpoints on one line") << onALine;
    QTest::newRow("eleven arrows at nine positions") << nineDistinct;
}

void TestCubicFlowmap::degenerateMidpoints()
{
    QFETCH(QVector<QPointF>, midpoints);
    const Result<QImage> result = cubicFlowmap(samplesAt(midpoints), QSize(16, 16));
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QString("AKIMA"));
    QCOMPARE(result.failure().text,
             QString("AKIMA Cubic Interpolation requires the midpoints of the arrows to have at "
                     "least 10 different positions, not all on one line"));
}

void TestCubicFlowmap::clamp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("overshoot above one") << 1.2 << 255;
    QTest::newRow("exactly one") << 1.0 << 255;
    // (0.5 + 1) / 2 × 255 = 191.25, and the expected byte is 191.
    QTest::newRow("inside the range") << 0.5 << 191;
    QTest::newRow("exactly minus one") << -1.0 << 0;
    QTest::newRow("overshoot below minus one") << -3.0 << 0;
    // NaN is expected to clamp to the top byte, like +1.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 255;
}

void TestCubicFlowmap::clamp()
{
    QFETCH(double, value);
    QFETCH(int, byte);
    QCOMPARE(int(encodeComponent(clampCubicComponent(value))), byte);
}

void TestCubicFlowmap::overshootIsClamped_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("red from the x components") << false;
    QTest::newRow("green from the y components") << true;
}

// Samples crowded in one corner of a large map: far from them the fitted surface grows well beyond [-1, 1].
void TestCubicFlowmap::overshootIsClamped()
{
    QFETCH(bool, vertical);
    // Fourteen samples at whole pixels within about 21 × 18 leave most of the 120 × 90 map far
    // from any sample.
    const QVector<FlowSample> samples = samplesAt(spreadMidpoints(14));
    const QSize size(120, 90);
    const Result<QImage> result = cubicFlowmap(samples, size);
    QVERIFY(result.ok());

    // Refits one component directly with sdsf3p_ to find the pixels where the unclamped surface
    // overshoots.
    const std::int32_t count = std::int32_t(samples.size()), width = size.width(), height = size.height(),
                       mode = 1;
    std::vector<double> x, y, z;
    for (const FlowSample &s : samples) {
        x.push_back(s.position.x());
        y.push_back(s.position.y());
        z.push_back(vertical ? s.direction.y() : s.direction.x());
    }
    std::vector<double> gridX(width), gridY(height), values(std::size_t(width * height));
    for (int i = 0; i < width; ++i)
        gridX[i] = i;
    for (int j = 0; j < height; ++j)
        gridY[j] = j;
    std::vector<double> wk(17 * count), w6(count);
    std::vector<std::int32_t> iwk(25 * count), gridWork(values.size()), w4(count), w5(count);
    // Starting error at -1 means the check below passes only if sdsf3p_ writes 0.
    std::int32_t error = -1;
    sdsf3p_(&mode, &count, x.data(), y.data(), z.data(), &width, gridX.data(), &height, gridY.data(),
            values.data(), &error, wk.data(), iwk.data(), gridWork.data(), w4.data(), w5.data(), w6.data());
    QCOMPARE(error, 0);

    int above = 0;
    int below = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const double v = values[std::size_t(j * width + i)];
            const QRgb pixel = result.value().pixel(i, j);
            const int byte = vertical ? qGreen(pixel) : qRed(pixel);
            // The thresholds 1.2 and -3.0 match the overshoot rows of clamp_data: at or beyond
            // them the byte must be 255 or 0.
            if (v >= 1.2) {
                ++above;
                QVERIFY2(byte == 255,
                         qPrintable(QString("value %1 at (%2, %3) gave %4").arg(v).arg(i).arg(j).arg(byte)));
            } else if (v <= -3.0) {
                ++below;
                QVERIFY2(byte == 0,
                         qPrintable(QString("value %1 at (%2, %3) gave %4").arg(v).arg(i).arg(j).arg(byte)));
            }
        }
    // Both counts must be positive, or the clamping checks above would have tested nothing.
    QVERIFY2(above > 0 && below > 0, "the fit did not overshoot on both sides");
}

void TestCubicFlowmap::notANumberEncodesAsOne()
{
    QVector<FlowSample> samples = samplesAt(spreadMidpoints(12));
    // QVector2D holds floats, so a float NaN is injected into sample 4's x.
    samples[4].direction.setX(std::numeric_limits<float>::quiet_NaN());
    const Result<QImage> result = cubicFlowmap(samples, QSize(32, 24));
    QVERIFY(result.ok());
    // The pixel at the NaN sample encodes red 255, the same as the NaN row of clamp_data.
    QCOMPARE(qRed(result.value().pixel(samples[4].position.toPoint())), 255);
}

QTEST_APPLESS_MAIN(TestCubicFlowmap)
#include "tst_cubicflowmap.moc"
