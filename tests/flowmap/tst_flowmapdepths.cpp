#include <QtTest>

#include "flowmap/FlowmapMethods.h"
#include "flowmap/OffscreenRasteriser.h"
#include "support/DeepMaps.h"

#include <cmath>

using namespace tarn;

Q_DECLARE_METATYPE(tarn::FlowmapMethod)
Q_DECLARE_METATYPE(tarn::FlowmapDepth)

namespace {

const QSize mapSize(40, 30);

// How far a float map's value may lie from (v + 1) / 2: half a unit in the last place at most.
double floatTolerance(FlowmapDepth depth)
{
    return depth == FlowmapDepth::Half ? std::ldexp(1.0, -11) : std::ldexp(1.0, -24);
}

} // namespace

// Maps at every depth, as the methods make them: the same directions as the 8-bit map, stored at the depth.
class TestFlowmapDepths : public QObject
{
    Q_OBJECT

private slots:
    void deepMapsHoldTheEightBitLevels_data();
    void deepMapsHoldTheEightBitLevels();
    void linearMapsInterpolateAtTheDepth_data();
    void linearMapsInterpolateAtTheDepth();

private:
    tarn::OffscreenRasteriser rasteriser;
};

void TestFlowmapDepths::deepMapsHoldTheEightBitLevels_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::addColumn<QImage::Format>("format");
    for (const auto &[name, method] :
         {std::pair{"natural neighbour", FlowmapMethod::Natural}, std::pair{"cubic", FlowmapMethod::Cubic},
          std::pair{"smooth natural neighbour", FlowmapMethod::Sibson}}) {
        QTest::addRow("%s, 16 bits", name) << method << FlowmapDepth::Bits16 << QImage::Format_RGBA64;
        QTest::addRow("%s, half", name) << method << FlowmapDepth::Half << QImage::Format_RGBA16FPx4;
        QTest::addRow("%s, float", name) << method << FlowmapDepth::Float << QImage::Format_RGBA32FPx4;
    }
}

// The 8-bit level is floor(u * 255) and the 16-bit one floor(u * 65535) of the same u = (v + 1) / 2, so the
// 16-bit level divided by 257 is the 8-bit level exactly, and a float u lies within [level, level + 1) / 255.
void TestFlowmapDepths::deepMapsHoldTheEightBitLevels()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(FlowmapDepth, depth);
    QFETCH(QImage::Format, format);
    const Result<QImage> reference = computeFlowmap(method, assortedArrows(12), mapSize);
    FlowmapOptions options;
    options.depth = depth;
    const Result<QImage> deep =
        computeFlowmap(method, assortedArrows(12), mapSize, nullptr, nullptr, options);
    QVERIFY(reference.ok() && deep.ok());
    QCOMPARE(deep.value().format(), format);
    QCOMPARE(deep.value().size(), mapSize);
    const double opaque = depth == FlowmapDepth::Bits16 ? 65535 : 1;
    for (int y = 0; y < mapSize.height(); ++y) {
        for (int x = 0; x < mapSize.width(); ++x) {
            const auto levels = mapChannels(reference.value(), x, y);
            const auto stored = mapChannels(deep.value(), x, y);
            QCOMPARE(stored[2], 0.0);
            QCOMPARE(stored[3], opaque);
            for (int c = 0; c < 2; ++c) {
                if (depth == FlowmapDepth::Bits16) {
                    QCOMPARE(int(stored[c]) / 257, int(levels[c]));
                    continue;
                }
                const double slack = 255 * floatTolerance(depth);
                QVERIFY2(stored[c] * 255 >= levels[c] - slack && stored[c] * 255 < levels[c] + 1 + slack,
                         qPrintable(QStringLiteral("(%1, %2): %3 against level %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(stored[c])
                                        .arg(levels[c])));
            }
        }
    }
}

void TestFlowmapDepths::linearMapsInterpolateAtTheDepth_data()
{
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("16 bits") << FlowmapDepth::Bits16 << QImage::Format_RGBA64;
    QTest::newRow("half") << FlowmapDepth::Half << QImage::Format_RGBA16FPx4;
    QTest::newRow("float") << FlowmapDepth::Float << QImage::Format_RGBA32FPx4;
}

// A uniform field: every pixel OpenGL covers holds the one direction at the depth, and the covered pixels are
// those of the 8-bit map; the rest are opaque black.
void TestFlowmapDepths::linearMapsInterpolateAtTheDepth()
{
    QFETCH(FlowmapDepth, depth);
    QFETCH(QImage::Format, format);
    QVector<FlowArrow> arrows = assortedArrows(12);
    const QPointF direction(0.6, -0.8);
    for (FlowArrow &arrow : arrows) {
        const QPointF midpoint = arrow.midpoint();
        arrow = FlowArrow{midpoint - direction, midpoint + direction};
    }
    const double u[2] = {0.8, 0.1};
    const Result<QImage> reference = computeFlowmap(FlowmapMethod::Linear, arrows, mapSize, &rasteriser);
    FlowmapOptions options;
    options.depth = depth;
    const Result<QImage> deep =
        computeFlowmap(FlowmapMethod::Linear, arrows, mapSize, &rasteriser, nullptr, options);
    QVERIFY2(reference.ok() && deep.ok(), qPrintable(deep.failure().text));
    QCOMPARE(deep.value().format(), format);
    const double opaque = depth == FlowmapDepth::Bits16 ? 65535 : 1;
    int covered = 0;
    for (int y = 0; y < mapSize.height(); ++y) {
        for (int x = 0; x < mapSize.width(); ++x) {
            const auto stored = mapChannels(deep.value(), x, y);
            QCOMPARE(stored[2], 0.0);
            QCOMPARE(stored[3], opaque);
            if (reference.value().pixel(x, y) == qRgba(0, 0, 0, 255)) {
                QCOMPARE(stored[0], 0.0);
                QCOMPARE(stored[1], 0.0);
                continue;
            }
            ++covered;
            for (int c = 0; c < 2; ++c) {
                if (depth == FlowmapDepth::Bits16)
                    QCOMPARE(stored[c], std::floor(u[c] * 65535));
                else // OpenGL interpolates in single precision: a few units in the last place
                    QVERIFY2(std::abs(stored[c] - u[c]) <= 16 * floatTolerance(depth),
                             qPrintable(QString::number(stored[c], 'g', 10)));
            }
        }
    }
    QVERIFY(covered > 100);
}

QTEST_MAIN(TestFlowmapDepths)
#include "tst_flowmapdepths.moc"
