#include <QtTest>

#include "NaturalNeighbourTestCases.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <omp.h>

#include <random>

// The fast natural-neighbour map against the literal ring scan, byte for byte, over random arrow sets from a
// fixed seed, spread or clustered. Maps above 256 pixels a side, where the scan's longer skips start, are
// compared at a few hundred pixels each, scanned one by one, and so are thin maps up to 700 pixels long.
// TARN_NN_DIFFERENTIAL_CASES sets the number of cases (6000 by default, shared out over the kinds of case),
// TARN_NN_DIFFERENTIAL_SEED the seed.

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
    General,
    Clustered, // general sizes, arrows in one part of the image or beside it
    Large,     // above 256 pixels on a side, spread or clustered
    Thin       // 1 to 16 pixels across and up to 700 along, spread or at one end
};

// Where a case's arrows lie.
enum class Layout
{
    Spread,
    Corner,     // all in one quarter-sized corner
    Edge,       // all within two pixels of one edge
    Band,       // all in a band a few pixels thin across the image
    FarOutside, // one arrow a few image sizes away, the others spread
    EndBand     // all within 64 pixels of one end of the longer side
};

class CaseGenerator
{
public:
    CaseGenerator(quint64 seed, SizeKind sizeKind) : m_random(seed), m_sizeKind(sizeKind) {}

    RandomCase next()
    {
        RandomCase randomCase;
        randomCase.size = nextSize();
        m_layout = nextLayout();
        // The far arrow joins at least two others, which keep the ring scans short enough to run.
        const int arrowCount =
            m_layout == Layout::FarOutside ? std::max(nextArrowCount(), 3) : nextArrowCount();
        for (int k = 0; k < arrowCount; ++k)
            randomCase.arrows.append(nextArrow(randomCase.size, randomCase.arrows));
        if (m_layout == Layout::FarOutside)
            randomCase.arrows[uniform(0, int(randomCase.arrows.size()) - 1)] = farArrow(randomCase.size);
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
        case SizeKind::Large:
            return uniform(0, 1) == 0 ? QSize(uniform(257, 600), uniform(2, 300))
                                      : QSize(uniform(2, 300), uniform(257, 600));
        case SizeKind::Thin: {
            const int across = uniform(1, 16);
            const int along = uniform(129, 700);
            return uniform(0, 1) == 0 ? QSize(across, along) : QSize(along, across);
        }
        case SizeKind::General:
        case SizeKind::Clustered:
            break;
        }
        {
            // Mostly moderate sizes: the literal scan grows with the fourth power of the size for few arrows.
            const int largest = uniform(0, 4) == 0 ? 128 : 48;
            return QSize(uniform(2, largest), uniform(2, largest));
        }
    }

    Layout nextLayout()
    {
        switch (m_sizeKind) {
        case SizeKind::Clustered:
            return Layout(uniform(int(Layout::Corner), int(Layout::FarOutside)));
        case SizeKind::Large:
            return Layout(uniform(int(Layout::Spread), int(Layout::FarOutside)));
        case SizeKind::Thin:
            return uniform(0, 1) == 0 ? Layout::Spread : Layout::EndBand;
        default:
            return Layout::Spread;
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

    // A midpoint of the case's layout; the layout's corner, edge or band is drawn with the first arrow.
    QPointF nextMidpoint(QSize size, bool first)
    {
        const double width = size.width();
        const double height = size.height();
        if (first) {
            m_corner = QPointF(uniform(0, 1) * width * 0.75, uniform(0, 1) * height * 0.75);
            m_side = uniform(0, 3);
            m_bandAcross = uniform(0, 1) == 0;
            m_bandAt = real(-0.5, (m_bandAcross ? height : width) - 0.5);
            m_bandThickness = real(0.0, 3.0);
        }
        switch (m_layout) {
        case Layout::Corner:
            return m_corner + QPointF(real(-0.5, width * 0.25), real(-0.5, height * 0.25));
        case Layout::Edge: {
            const double inset = real(-0.5, 2.0);
            const double along = real(-0.5, (m_side < 2 ? width : height) - 0.5);
            switch (m_side) {
            case 0:
                return QPointF(along, inset);
            case 1:
                return QPointF(along, height - 1.0 - inset);
            case 2:
                return QPointF(inset, along);
            default:
                return QPointF(width - 1.0 - inset, along);
            }
        }
        case Layout::Band: {
            const double across = m_bandAt + real(0.0, m_bandThickness);
            return m_bandAcross ? QPointF(real(-0.5, width - 0.5), across)
                                : QPointF(across, real(-0.5, height - 0.5));
        }
        case Layout::EndBand: {
            // The far end's pixels stop hundreds of rings out, kept counting by the long edges' rescans.
            const bool tall = height > width;
            const double length = tall ? height : width;
            const double depth = std::min(64.0, length);
            const double along =
                m_side % 2 == 0 ? real(-0.5, depth - 0.5) : real(length - depth - 0.5, length - 0.5);
            const double across = real(-0.5, (tall ? width : height) - 0.5);
            return tall ? QPointF(across, along) : QPointF(along, across);
        }
        case Layout::Spread:
        case Layout::FarOutside:
            break;
        }
        return QPointF(coordinate(size.width()), coordinate(size.height()));
    }

    // An arrow two to ten image sizes beyond one side.
    FlowArrow farArrow(QSize size)
    {
        const double extent = std::max(size.width(), size.height());
        const double away = real(2.0, 10.0) * extent;
        const QPointF offsets[] = {{-away, 0}, {away, 0}, {0, -away}, {0, away}};
        const QPointF midpoint =
            QPointF(real(0.0, size.width()), real(0.0, size.height())) + offsets[uniform(0, 3)];
        const QPointF along = direction();
        return FlowArrow{midpoint - along * 0.5, midpoint + along * 0.5};
    }

    FlowArrow nextArrow(QSize size, const QVector<FlowArrow> &earlier)
    {
        const int kind = uniform(0, 9);
        if (!earlier.isEmpty() && kind == 0)
            return earlier[uniform(0, int(earlier.size()) - 1)]; // a duplicate
        QPointF midpoint = nextMidpoint(size, earlier.isEmpty());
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
    Layout m_layout = Layout::Spread;
    QPointF m_corner;
    int m_side = 0;
    bool m_bandAcross = true;
    double m_bandAt = 0.0;
    double m_bandThickness = 0.0;
};

// A few hundred pixels of a large map: its corners and edges' middles, then random pixels.
QVector<QPoint> pixelsToCompare(QSize size, quint64 seed)
{
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    QVector<QPoint> pixels = {{0, 0},         {right, 0},          {0, bottom},     {right, bottom},
                              {right / 2, 0}, {right / 2, bottom}, {0, bottom / 2}, {right, bottom / 2}};
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> column(0, right);
    std::uniform_int_distribution<int> row(0, bottom);
    while (pixels.size() < 200)
        pixels.append(QPoint(column(random), row(random)));
    return pixels;
}

// The first of the pixels at which the image differs from the ring scan of that pixel alone.
QString firstDifferenceAt(const QImage &image, const QVector<FlowSample> &samples, QSize size,
                          const QVector<QPoint> &pixels)
{
    const naturalneighbour::NearestSamples nearest = naturalneighbour::findNearestSamples(samples, size);
    std::vector<std::int64_t> counts(std::size_t(samples.size()));
    for (const QPoint &pixel : pixels) {
        std::fill(counts.begin(), counts.end(), 0);
        naturalneighbour::countRingVisits(nearest, size, pixel.x(), pixel.y(), counts.data());
        const FlowPixel average = naturalneighbour::pixelFromCounts(counts.data(), 1, samples);
        const QRgb expected = encodePixel(average.x, average.y);
        const QRgb actual = image.pixel(pixel);
        if (actual != expected)
            return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                .arg(pixel.x())
                .arg(pixel.y())
                .arg(actual, 8, 16, QLatin1Char('0'))
                .arg(expected, 8, 16, QLatin1Char('0'));
    }
    return QString();
}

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
    QTest::newRow("general, up to 128 x 128") << int(SizeKind::General) << caseCount / 3;
    QTest::newRow("clustered, up to 128 x 128")
        << int(SizeKind::Clustered)
        << caseCount - 3 * (caseCount / 6) - caseCount / 3 - caseCount / 200 - caseCount / 300;
    QTest::newRow("above 256 on a side, sampled pixels") << int(SizeKind::Large) << caseCount / 200;
    QTest::newRow("thin, up to 16 x 700, sampled pixels") << int(SizeKind::Thin) << caseCount / 300;
}

void TestNaturalNeighbourDifferential::fastMatchesReference()
{
    QFETCH(int, sizeKind);
    QFETCH(int, cases);
    const int seed = environmentNumber("TARN_NN_DIFFERENTIAL_SEED", 20261215);
    const testing::ThreadCountGuard threads;
    CaseGenerator generator(quint64(seed) * 4 + quint64(sizeKind), SizeKind(sizeKind));
    for (int index = 0; index < cases; ++index) {
        const RandomCase randomCase = generator.next();
        const QVector<FlowSample> samples =
            makeSamples(randomCase.arrows, DirectionRule::ZeroBelowUnitLength);
        if (SizeKind(sizeKind) == SizeKind::Large || SizeKind(sizeKind) == SizeKind::Thin) {
            omp_set_num_threads(index % 4 == 3 ? 2 : threads.before());
            const Result<QImage> fast = naturalNeighbourFlowmap(samples, randomCase.size);
            QVERIFY(fast.ok());
            const QString difference = firstDifferenceAt(fast.value(), samples, randomCase.size,
                                                         pixelsToCompare(randomCase.size, quint64(index)));
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("case %1 (seed %2), %3: %4")
                                                          .arg(index)
                                                          .arg(seed)
                                                          .arg(describe(randomCase), difference)));
            continue;
        }
        // Small maps run on one thread: on a busy machine waiting for a team costs more than it saves. Every
        // fourth case the fast map runs on two threads, since its bytes must not depend on the team size.
        const bool large = qint64(randomCase.size.width()) * randomCase.size.height() >= 4096;
        omp_set_num_threads(large ? threads.before() : 1);
        const Result<QImage> reference = naturalNeighbourFlowmapReference(samples, randomCase.size);
        omp_set_num_threads(index % 4 == 3 ? 2 : 1);
        const Result<QImage> fast = naturalNeighbourFlowmap(samples, randomCase.size);
        QVERIFY(reference.ok() && fast.ok());
        const QString difference = testing::firstDifference(fast.value(), reference.value());
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("case %1 (seed %2), %3: %4")
                                                      .arg(index)
                                                      .arg(seed)
                                                      .arg(describe(randomCase), difference)));
    }
}

QTEST_APPLESS_MAIN(TestNaturalNeighbourDifferential)
#include "tst_naturalneighbourdifferential.moc"
