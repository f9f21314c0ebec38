#include <QtTest>

#include "akima/sdsf3p.h"
#include "flowmap/CubicFlowmap.h"

#include <cmath>
#include <limits>

using namespace tarn;

namespace {

// Arrows of length 2 around the midpoints (x, y), pointing along the given angle.
QVector<FlowSample> samplesAt(const QVector<QPointF> &midpoints)
{
    QVector<FlowArrow> arrows;
    for (int k = 0; k < midpoints.size(); ++k) {
        const double angle = 0.7 * k;
        const QPointF half(std::cos(angle), std::sin(angle));
        arrows.append(FlowArrow{midpoints[k] - half, midpoints[k] + half});
    }
    return makeSamples(arrows, DirectionRule::NormalizeOnly);
}

QVector<QPointF> spreadMidpoints(int count)
{
    QVector<QPointF> points;
    for (int k = 0; k < count; ++k)
        points.append(QPointF(3 + (k * 7) % 19, 2 + (k * 11) % 17));
    return points;
}

} // namespace

class TestCubicFlowmap : public QObject
{
    Q_OBJECT

private slots:
    void tooFewSamples();
    void tenSamplesGiveAMap();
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
    const FlowmapResult result = cubicFlowmap(samplesAt(spreadMidpoints(9)), QSize(32, 24));
    QVERIFY(!result.ok());
    QVERIFY(result.image.isNull());
    QCOMPARE(result.errorTitle, QString("AKIMA"));
    QCOMPARE(result.errorText, QString("AKIMA Cubic Interpolation requires at least 10 points"));
}

void TestCubicFlowmap::tenSamplesGiveAMap()
{
    const QVector<FlowSample> samples = samplesAt(spreadMidpoints(10));
    const FlowmapResult result = cubicFlowmap(samples, QSize(32, 24));
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.image.size(), QSize(32, 24));
    QCOMPARE(result.image.format(), QImage::Format_ARGB32);
    // The surfaces pass through the samples, whose midpoints here are pixel corners.
    for (const FlowSample &sample : samples) {
        const QRgb pixel = result.image.pixel(sample.position.toPoint());
        const QRgb expected = encodePixel(sample.direction.x(), sample.direction.y());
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

void TestCubicFlowmap::emptySizeGivesNullImage()
{
    const FlowmapResult result = cubicFlowmap(samplesAt(spreadMidpoints(12)), QSize(0, 0));
    QVERIFY(result.ok());
    QVERIFY(result.image.isNull());
}

void TestCubicFlowmap::degenerateMidpoints_data()
{
    QTest::addColumn<QVector<QPointF>>("midpoints");
    QVector<QPointF> onALine;
    for (int k = 0; k < 12; ++k)
        onALine.append(QPointF(2 + k, 1 + 2 * k));
    QVector<QPointF> nineDistinct = spreadMidpoints(9);
    nineDistinct.append(nineDistinct[3]);
    nineDistinct.append(nineDistinct[0]);
    QTest::newRow("all midpoints on one line") << onALine;
    QTest::newRow("eleven arrows at nine positions") << nineDistinct;
}

void TestCubicFlowmap::degenerateMidpoints()
{
    QFETCH(QVector<QPointF>, midpoints);
    const FlowmapResult result = cubicFlowmap(samplesAt(midpoints), QSize(16, 16));
    QVERIFY(!result.ok());
    QVERIFY(result.image.isNull());
    QCOMPARE(result.errorTitle, QString("AKIMA"));
    QCOMPARE(result.errorText,
             QString("AKIMA Cubic Interpolation requires the midpoints of the arrows to have at "
                     "least 10 different positions, not all on one line"));
}

void TestCubicFlowmap::clamp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("overshoot above one") << 1.2 << 255;
    QTest::newRow("exactly one") << 1.0 << 255;
    QTest::newRow("inside the range") << 0.5 << 191;
    QTest::newRow("exactly minus one") << -1.0 << 0;
    QTest::newRow("overshoot below minus one") << -3.0 << 0;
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
    const QVector<FlowSample> samples = samplesAt(spreadMidpoints(14));
    const QSize size(120, 90);
    const FlowmapResult result = cubicFlowmap(samples, size);
    QVERIFY(result.ok());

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
    std::int32_t error = -1;
    sdsf3p_(&mode, &count, x.data(), y.data(), z.data(), &width, gridX.data(), &height, gridY.data(),
            values.data(), &error, wk.data(), iwk.data(), gridWork.data(), w4.data(), w5.data(), w6.data());
    QCOMPARE(error, 0);

    int above = 0;
    int below = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const double v = values[std::size_t(j * width + i)];
            const QRgb pixel = result.image.pixel(i, j);
            const int byte = vertical ? qGreen(pixel) : qRed(pixel);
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
    QVERIFY2(above > 0 && below > 0, "the fit did not overshoot on both sides");
}

void TestCubicFlowmap::notANumberEncodesAsOne()
{
    QVector<FlowSample> samples = samplesAt(spreadMidpoints(12));
    samples[4].direction.setX(std::numeric_limits<float>::quiet_NaN());
    const FlowmapResult result = cubicFlowmap(samples, QSize(32, 24));
    QVERIFY(result.ok());
    QCOMPARE(qRed(result.image.pixel(samples[4].position.toPoint())), 255);
}

QTEST_APPLESS_MAIN(TestCubicFlowmap)
#include "tst_cubicflowmap.moc"
