#include <QtTest>

#include "NaturalNeighbourTestCases.h"
#include "flowmap/NaturalNeighbour.h"

#include <omp.h>

#include <random>

// The fast natural-neighbour map against the literal ring scan, byte for byte, over random arrow sets from a
// fixed seed. TARN_NN_DIFFERENTIAL_CASES sets the number of cases (6000 by default, shared out over the
// kinds of size), TARN_NN_DIFFERENTIAL_SEED the seed.

using namespace tarn;

namespace {

struct RandomCase
{
    QSize size;
    QVector<FlowArrow> arrows;
};

enum class SizeKind
{
    OnePixelWide,
    OnePixelHigh,
    Tiny,
    General
};

class CaseGenerator
{
public:
    CaseGenerator(quint64 seed, SizeKind sizeKind) : m_random(seed), m_sizeKind(sizeKind) {}

    RandomCase next()
    {
        RandomCase randomCase;
        randomCase.size = nextSize();
        const int arrowCount = nextArrowCount();
        for (int k = 0; k < arrowCount; ++k)
            randomCase.arrows.append(nextArrow(randomCase.size, randomCase.arrows));
        return randomCase;
    }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    double real(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    }

    QSize nextSize()
    {
        switch (m_sizeKind) {
        case SizeKind::OnePixelWide:
            return QSize(1, uniform(1, 128));
        case SizeKind::OnePixelHigh:
            return QSize(uniform(1, 128), 1);
        case SizeKind::Tiny:
            return QSize(uniform(1, 8), uniform(1, 8));
        case SizeKind::General:
            break;
        }
        {
            // Mostly moderate sizes: the literal scan grows with the fourth power of the size for few arrows.
            const int largest = uniform(0, 4) == 0 ? 128 : 48;
            return QSize(uniform(2, largest), uniform(2, largest));
        }
    }

    int nextArrowCount()
    {
        switch (uniform(0, 3)) {
        case 0:
            return uniform(0, 3);
        case 1:
            return uniform(4, 12);
        default:
            return uniform(0, 40);
        }
    }

    double coordinate(int extent)
    {
        switch (uniform(0, 5)) {
        case 0:
            return uniform(0, extent - 1);
        case 1:
            return uniform(0, 2 * extent) * 0.5 - 0.5;
        case 2:
            // Outside the image.
            return uniform(0, 1) == 0 ? real(-extent - 20.0, 0.0) : real(extent, 2.0 * extent + 20.0);
        default:
            return real(-0.5, extent - 0.5);
        }
    }

    QPointF direction()
    {
        switch (uniform(0, 6)) {
        case 0:
            return QPointF(0, 0);
        case 1: {
            // Shorter than one pixel.
            const double angle = real(0.0, 6.283185307179586);
            const double length = real(0.01, 0.999);
            return QPointF(length * std::cos(angle), length * std::sin(angle));
        }
        case 2:
            return QPointF(uniform(-1, 1), uniform(-1, 1));
        case 3:
            return QPointF(uniform(-20, 20), uniform(-20, 20));
        default:
            return QPointF(real(-30.0, 30.0), real(-30.0, 30.0));
        }
    }

    FlowArrow nextArrow(QSize size, const QVector<FlowArrow> &earlier)
    {
        const int kind = uniform(0, 9);
        if (!earlier.isEmpty() && kind == 0)
            return earlier[uniform(0, int(earlier.size()) - 1)]; // a duplicate
        QPointF midpoint(coordinate(size.width()), coordinate(size.height()));
        QPointF along = direction();
        if (!earlier.isEmpty() && kind == 1) {
            // Another arrow about the same midpoint: whole-pixel directions keep the midpoint exact.
            midpoint = earlier[uniform(0, int(earlier.size()) - 1)].midpoint();
            along = QPointF(uniform(-6, 6), uniform(-6, 6));
        }
        return FlowArrow{midpoint - along * 0.5, midpoint + along * 0.5};
    }

    std::mt19937_64 m_random;
    SizeKind m_sizeKind;
};

QString describe(const RandomCase &randomCase)
{
    QString text = QStringLiteral("%1 x %2 with %3 arrows:")
                       .arg(randomCase.size.width())
                       .arg(randomCase.size.height())
                       .arg(randomCase.arrows.size());
    for (const FlowArrow &arrow : randomCase.arrows)
        text += QStringLiteral(" (%1, %2)->(%3, %4)")
                    .arg(arrow.start.x(), 0, 'g', 17)
                    .arg(arrow.start.y(), 0, 'g', 17)
                    .arg(arrow.end.x(), 0, 'g', 17)
                    .arg(arrow.end.y(), 0, 'g', 17);
    return text;
}

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class TestNaturalNeighbourDifferential : public QObject
{
    Q_OBJECT

private slots:
    void fastMatchesReference_data();
    void fastMatchesReference();
};

void TestNaturalNeighbourDifferential::fastMatchesReference_data()
{
    // The cases are shared out over the kinds of size; each kind has its own stream from the seed.
    const int caseCount = environmentNumber("TARN_NN_DIFFERENTIAL_CASES", 6000);
    QTest::addColumn<int>("sizeKind");
    QTest::addColumn<int>("cases");
    QTest::newRow("one pixel wide, up to 128 high") << int(SizeKind::OnePixelWide) << caseCount / 6;
    QTest::newRow("one pixel high, up to 128 wide") << int(SizeKind::OnePixelHigh) << caseCount / 6;
    QTest::newRow("tiny, up to 8 x 8") << int(SizeKind::Tiny) << caseCount / 6;
    QTest::newRow("general, up to 128 x 128") << int(SizeKind::General) << caseCount - 3 * (caseCount / 6);
}

void TestNaturalNeighbourDifferential::fastMatchesReference()
{
    QFETCH(int, sizeKind);
    QFETCH(int, cases);
    const int seed = environmentNumber("TARN_NN_DIFFERENTIAL_SEED", 20261215);
    const int threadsBefore = omp_get_max_threads();
    CaseGenerator generator(quint64(seed) * 4 + quint64(sizeKind), SizeKind(sizeKind));
    for (int index = 0; index < cases; ++index) {
        const RandomCase randomCase = generator.next();
        const QVector<FlowSample> samples =
            makeSamples(randomCase.arrows, DirectionRule::ZeroBelowUnitLength);
        // Small maps run on one thread: on a busy machine waiting for a team costs more than it saves. Every
        // fourth case the fast map runs on two threads, since its bytes must not depend on the team size.
        const bool large = qint64(randomCase.size.width()) * randomCase.size.height() >= 4096;
        omp_set_num_threads(large ? threadsBefore : 1);
        const FlowmapResult reference = naturalNeighbourFlowmapReference(samples, randomCase.size);
        omp_set_num_threads(index % 4 == 3 ? 2 : 1);
        const FlowmapResult fast = naturalNeighbourFlowmap(samples, randomCase.size);
        omp_set_num_threads(threadsBefore);
        QVERIFY(reference.ok() && fast.ok());
        const QString difference = testing::firstDifference(fast.image, reference.image);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("case %1 (seed %2), %3: %4")
                                                      .arg(index)
                                                      .arg(seed)
                                                      .arg(describe(randomCase), difference)));
    }
}

QTEST_APPLESS_MAIN(TestNaturalNeighbourDifferential)
#include "tst_naturalneighbourdifferential.moc"
