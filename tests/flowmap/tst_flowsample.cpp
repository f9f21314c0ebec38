/*
 * Checks the flow-map sample helpers against independent references. The 8-bit `encodeComponent`
 * must match `extendedPrecisionByte`, which truncates in long double, and both 8- and 16-bit
 * encoders must match `exactLevel`, which floors in 128-bit integers. They are checked first
 * around every level's threshold, then on millions of random values, then on out-of-range and
 * non-finite inputs. The remaining slots check `makeSample` under both direction rules,
 * `exactNormalized` and `exactLength`, and that arrows whose arithmetic overflows give the same
 * sample as the arrow scaled down by a power of two.
 */
#include <QtTest>

#include "flowmap/ExactVector.h"
#include "flowmap/FlowSample.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace tarn;

namespace {

// The encoding as it was first written, in 80-bit extended precision: the bytes every export keeps.
unsigned char extendedPrecisionByte(double v)
{
    // For v = -0.5 this is 0.5 * 0.5 * 255 = 63.75. The int cast truncates toward zero to 63, and
    // the unsigned char keeps only the low 8 bits, so 1.5 gives 318, which wraps to 62.
    const long double scaled = (static_cast<long double>(v) + 1.0L) * 0.5L * 255.0L;
    return static_cast<unsigned char>(static_cast<int>(scaled));
}

__extension__ typedef __int128 Int128; // wide enough for every double in [-1, 1] that matters, times 2^16

// floor((v + 1) / 2 * (2^bits - 1)) for v in [-1, 1], in exact integer arithmetic.
std::uint32_t exactLevel(double v, int bits)
{
    // The highest level: 255 for 8 bits, 65535 for 16.
    const Int128 top = (Int128(1) << bits) - 1;
    // Closer to 0 than this, v moves (v + 1) / 2 * top less than half a level from the middle.
    if (std::fabs(v) < std::ldexp(1.0, -bits - 1))
        return std::uint32_t(top / 2);
    int exponent = 0;
    const double fraction = std::frexp(v, &exponent);
    // frexp gives v = fraction * 2^exponent with |fraction| in [0.5, 1), so scaling by 2^53 makes
    // an exact integer. The early return keeps exponent at least -bits - 1, which bounds shift and
    // keeps the product in 128 bits.
    const auto mantissa = Int128(std::ldexp(fraction, 53)); // v = mantissa / 2^shift
    const int shift = 53 - exponent;
    // This gives (v + 1) / 2 * top = (mantissa + 2^shift) * top / 2^(shift + 1), and the right
    // shift floors it. For v = 0.5 at 8 bits: mantissa 2^52, shift 53, so 3 * 2^52 * 255 >> 54 =
    // 191. For v = -1 the sum is 0.
    const Int128 numerator = (mantissa + (Int128(1) << shift)) * top;
    return std::uint32_t(numerator >> (shift + 1));
}

// The doubles around the exact threshold of every level: the nearest one and a few steps either way.
template <typename Check> void aroundEveryThreshold(int bits, Check check)
{
    const std::int64_t top = (std::int64_t(1) << bits) - 1;
    for (std::int64_t level = 0; level <= top; ++level) {
        // This is the v where (v + 1) / 2 * top equals level exactly, the point where the encoding
        // steps up to that level.
        double v = double(2 * level - top) / double(top);
        for (int step = 0; step < 3; ++step)
            v = std::nextafter(v, -INFINITY);
        // Seven doubles per level: three below the nearest one, the nearest, and three above. The
        // clamp keeps the neighbours of -1 and 1 inside the unit range.
        for (int step = 0; step < 7; ++step, v = std::nextafter(v, INFINITY))
            check(std::clamp(v, -1.0, 1.0));
    }
}

} // namespace

class TestFlowSample : public QObject
{
    Q_OBJECT

private slots:
    void encodeComponent_data();
    void encodeComponent();
    void encodingAroundThresholds();
    void encodingOfRandomValues();
    void encodingOutsideTheUnitRange_data();
    void encodingOutsideTheUnitRange();
    void directionRules_data();
    void directionRules();
    void normalizeKeepsNearUnitAndNull();
    void overflowingArrowsCountAsTheSameArrowMadeShorter_data();
    void overflowingArrowsCountAsTheSameArrowMadeShorter();
};

void TestFlowSample::encodeComponent_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("minus one") << -1.0 << 0;
    QTest::newRow("minus a half") << -0.5 << 63;
    // The double nearest -0.2 lies just below it, so (v + 1) / 2 * 255 falls just short of 102 and
    // truncates to 101. The three-fifths row works the same way: just short of 204 gives 203.
    QTest::newRow("nearest double to minus a fifth") << -1.0 / 5.0 << 101;
    QTest::newRow("zero") << 0.0 << 127;
    QTest::newRow("nearest double to a third") << 1.0 / 3.0 << 169;
    QTest::newRow("a half") << 0.5 << 191;
    QTest::newRow("nearest double to three fifths") << 3.0 / 5.0 << 203;
    QTest::newRow("one") << 1.0 << 255;
}

void TestFlowSample::encodeComponent()
{
    QFETCH(double, value);
    QFETCH(int, byte);
    QCOMPARE(int(tarn::encodeComponent(value)), byte);
}

void TestFlowSample::encodingAroundThresholds()
{
    int mismatches8 = 0;
    aroundEveryThreshold(8, [&](double v) {
        const int expected = extendedPrecisionByte(v);
        // At 8 bits the two references must also agree with each other, not only with the encoder.
        if (int(tarn::encodeComponent(v)) != expected || int(exactLevel(v, 8)) != expected)
            ++mismatches8;
    });
    QCOMPARE(mismatches8, 0);

    int mismatches16 = 0;
    aroundEveryThreshold(16, [&](double v) {
        if (tarn::encodeComponent16(v) != exactLevel(v, 16))
            ++mismatches16;
    });
    QCOMPARE(mismatches16, 0);
    // The ends and the middle, which the threshold sweep reaches only through clamped neighbours.
    QCOMPARE(int(tarn::encodeComponent16(-1.0)), 0);
    QCOMPARE(int(tarn::encodeComponent16(0.0)), 32767);
    QCOMPARE(int(tarn::encodeComponent16(1.0)), 65535);
}

void TestFlowSample::encodingOfRandomValues()
{
    // Uniform values, and values packed near 0 where v + 1 loses the most bits.
    std::mt19937_64 generator(14);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> exponent(-60.0, 0.0);
    int mismatches = 0;
    for (int k = 0; k < 3'000'000; ++k) {
        // Every third value is ±2^e with e in [-60, 0], so it sits close to zero.
        const double v =
            k % 3 == 0 ? std::copysign(std::exp2(exponent(generator)), unit(generator)) : unit(generator);
        if (int(tarn::encodeComponent(v)) != int(extendedPrecisionByte(v)) ||
            tarn::encodeComponent16(v) != exactLevel(v, 16))
            ++mismatches;
    }
    QCOMPARE(mismatches, 0);

    // Outside [-1, 1] the integer part wraps around the byte, as it always did.
    std::uniform_real_distribution<double> wide(-1.6e7, 1.6e7);
    for (int k = 0; k < 1'000'000; ++k) {
        const double v = k % 2 ? wide(generator) : 4.0 * unit(generator);
        if (int(tarn::encodeComponent(v)) != int(extendedPrecisionByte(v)))
            ++mismatches;
    }
    QCOMPARE(mismatches, 0);
}

void TestFlowSample::encodingOutsideTheUnitRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("level16");
    QTest::newRow("just above one") << std::nextafter(1.0, 2.0) << 255 << 65535;
    QTest::newRow("just below minus one") << std::nextafter(-1.0, -2.0) << 0 << 0;
    QTest::newRow("one and a half wraps") << 1.5 << 318 % 256 << 81918 % 65536;
    // (−0.5) / 2 * 255 = -63.75 truncates to -63, which wraps to 193. At 16 bits, -16383.75
    // truncates to -16383.
    QTest::newRow("minus one and a half truncates toward zero") << -1.5 << 256 - 63 << 65536 - 16383;
    // A scaled value beyond int, an infinity and NaN are all expected to give level 0 from both
    // encoders.
    QTest::newRow("past a 32-bit integer") << 1e10 << 0 << 0;
    QTest::newRow("infinity") << double(INFINITY) << 0 << 0;
    QTest::newRow("minus infinity") << -double(INFINITY) << 0 << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0 << 0;
}

void TestFlowSample::encodingOutsideTheUnitRange()
{
    QFETCH(double, value);
    QFETCH(int, byte);
    QFETCH(int, level16);
    QCOMPARE(int(tarn::encodeComponent(value)), byte);
    QCOMPARE(int(tarn::encodeComponent16(value)), level16);
}

void TestFlowSample::directionRules_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("natural");
    QTest::addColumn<QPointF>("normalizeOnly");
    QTest::newRow("pointing right") << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 0) << QPointF(1, 0);
    // The y direction is kept as given, so down the screen stays +1.
    QTest::newRow("pointing down the screen")
        << QPointF(5, 5) << QPointF(5, 9) << QPointF(0, 1) << QPointF(0, 1);
    QTest::newRow("zero length") << QPointF(3, 3) << QPointF(3, 3) << QPointF(0, 0) << QPointF(0, 0);
    // ZeroBelowUnitLength zeroes any arrow shorter than one pixel but keeps exactly one pixel.
    // NormalizeOnly turns any nonzero length into a unit vector. A zero-length arrow gives zero
    // under both rules.
    QTest::newRow("half a pixel") << QPointF(0, 0) << QPointF(0.5, 0) << QPointF(0, 0) << QPointF(1, 0);
    QTest::newRow("exactly one pixel") << QPointF(0, 0) << QPointF(0, -1) << QPointF(0, -1) << QPointF(0, -1);
}

void TestFlowSample::directionRules()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QPointF, natural);
    QFETCH(QPointF, normalizeOnly);
    const FlowArrow arrow{start, end};
    const FlowSample a = makeSample(arrow, DirectionRule::ZeroBelowUnitLength);
    const FlowSample b = makeSample(arrow, DirectionRule::NormalizeOnly);
    // The sample sits at the arrow's midpoint.
    QCOMPARE(a.position, (start + end) * 0.5);
    QCOMPARE(a.direction.toPointF(), natural);
    QCOMPARE(b.direction.toPointF(), normalizeOnly);
}

void TestFlowSample::normalizeKeepsNearUnitAndNull()
{
    // A vector 1e-6 off unit length is outside the 1e-12 fuzz and gets divided by its length; Qt 6's own
    // 1e-5 fuzz would leave it as it is.
    const QVector2D nearlyUnit(1.0f + 1e-6f, 0.0f);
    QCOMPARE(exactNormalized(nearlyUnit).x(), 1.0f);
    QCOMPARE(exactNormalized(QVector2D(0, 0)), QVector2D(0, 0));
    const QVector2D diagonal = exactNormalized(QVector2D(2, 2));
    // The expected value is computed in double and then rounded to float.
    QCOMPARE(diagonal.x(), float(2.0 / std::sqrt(8.0)));
    QCOMPARE(exactLength(QVector2D(3, 4)), 5.0);
}

void TestFlowSample::overflowingArrowsCountAsTheSameArrowMadeShorter_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<int>("shrink"); // the power of two that makes the arrow an ordinary one
    QTest::newRow("direction overflows in double")
        << QPointF(1e308, 1e308) << QPointF(-1e308, -1e308) << -1000;
    QTest::newRow("direction overflows in float") << QPointF(0, 0) << QPointF(1e39, -3e38) << -100;
    QTest::newRow("midpoint overflows in double") << QPointF(1e308, 0) << QPointF(1.7e308, 5) << -10;
    QTest::newRow("one component overflows, the other tiny")
        << QPointF(-1.5e308, 0.25) << QPointF(1.5e308, 0.5) << -1000;
}

void TestFlowSample::overflowingArrowsCountAsTheSameArrowMadeShorter()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(int, shrink);
    // Scaling by a power of two changes only the exponent. For these rows it stays within the
    // normal range, so the scaled arrow has exactly the same shape.
    const auto scaled = [shrink](QPointF p) {
        return QPointF(std::ldexp(p.x(), shrink), std::ldexp(p.y(), shrink));
    };
    for (const DirectionRule rule : {DirectionRule::ZeroBelowUnitLength, DirectionRule::NormalizeOnly}) {
        const FlowSample sample = makeSample({start, end}, rule);
        const FlowSample shorter = makeSample({scaled(start), scaled(end)}, rule);
        QVERIFY2(std::isfinite(sample.direction.x()) && std::isfinite(sample.direction.y()) &&
                     std::isfinite(sample.position.x()) && std::isfinite(sample.position.y()),
                 "an arrow of finite points gave a sample that is not finite");
        QCOMPARE(sample.direction, shorter.direction);
        // Scaling the sample's position down must land exactly on the short arrow's midpoint, so
        // the midpoint must be computed without overflowing.
        QCOMPARE(scaled(sample.position), shorter.position);
        // Even under ZeroBelowUnitLength, an overflowing arrow keeps a unit direction instead of
        // being zeroed.
        QVERIFY(exactLength(sample.direction) > 0.99);
    }
}

QTEST_APPLESS_MAIN(TestFlowSample)
#include "tst_flowsample.moc"
