#include <QtTest>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "editing/FlowViewRenderer.h"

using namespace tarn;

namespace {

constexpr int side = 64;
constexpr int stripeAt = 20;

enum class Stripe
{
    Vertical,   // a column: shows movement along x
    Horizontal, // a row: shows movement along y
};

// A white line one pixel wide on black.
QImage stripeBackground(Stripe stripe)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int k = 0; k < side; ++k) {
        if (stripe == Stripe::Vertical)
            image.setPixel(stripeAt, k, qRgb(255, 255, 255));
        else
            image.setPixel(k, stripeAt, qRgb(255, 255, 255));
    }
    return image;
}

// A map of one colour, smaller than the background: it is stretched over it.
QImage uniformMap(int red, int green)
{
    QImage map(4, 4, QImage::Format_ARGB32);
    map.fill(qRgba(red, green, 0, 255));
    return map;
}

// Where the stripe lies now and how bright: the brightness of each line across it, in the middle of the
// picture, from 0 to 1.
QVector<double> profileAcross(const QImage &image, Stripe stripe)
{
    QVector<double> profile(side);
    for (int k = 0; k < side; ++k) {
        const QRgb pixel = stripe == Stripe::Vertical ? image.pixel(k, side / 2) : image.pixel(side / 2, k);
        profile[k] = qRed(pixel) / 255.0;
    }
    return profile;
}

// One copy of the stripe expected at a line, with a brightness.
struct Copy
{
    int line;
    double brightness;
};

} // namespace

Q_DECLARE_METATYPE(Stripe)
Q_DECLARE_METATYPE(QVector<Copy>)

// The flow view's shader, rendered off-screen and read back: where the background's stripe ends up for a
// known map, phase and strength. The renderings use the canvas's own renderer in a context of their own.
class TestFlowViewRenderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stripeMoves_data();
    void stripeMoves();
    void withoutMapTheBackgroundStays();

private:
    QImage render(const QImage &background, const QImage &map, const FlowFrame &frame);

    QOpenGLContext context;
    QOffscreenSurface surface;
};

void TestFlowViewRenderer::initTestCase()
{
    QVERIFY2(FlowViewRenderer::unavailableReason().isEmpty(),
             qPrintable(FlowViewRenderer::unavailableReason()));
    QVERIFY(context.create());
    surface.setFormat(context.format());
    surface.create();
    QVERIFY(context.makeCurrent(&surface));
}

void TestFlowViewRenderer::cleanupTestCase()
{
    context.doneCurrent();
}

QImage TestFlowViewRenderer::render(const QImage &background, const QImage &map, const FlowFrame &frame)
{
    FlowViewRenderer renderer;
    if (!renderer.initialize()) {
        qWarning("%s", qPrintable(renderer.error()));
        return QImage();
    }
    QOpenGLFramebufferObject target(background.size());
    target.bind();
    context.functions()->glViewport(0, 0, background.width(), background.height());
    renderer.setBackground(background);
    renderer.setFlowmap(map);
    // Scene y down, as the canvas shows it: row 0 of the read-back image is the background's top row.
    QMatrix4x4 sceneToClip;
    sceneToClip.ortho(0, float(background.width()), float(background.height()), 0, -1, 1);
    renderer.paint(sceneToClip, background.size(), frame);
    const QImage pixels = target.toImage();
    target.release();
    renderer.release();
    return pixels;
}

void TestFlowViewRenderer::stripeMoves_data()
{
    QTest::addColumn<Stripe>("stripe");
    QTest::addColumn<QImage>("map");
    QTest::addColumn<double>("cycle");
    QTest::addColumn<double>("strength");
    QTest::addColumn<bool>("yUp");
    QTest::addColumn<QVector<Copy>>("expected");

    // Full red is v = (1, ~0): rightward. A strength of 1/4 travels 16 pixels per cycle; at phase 1/2 the
    // first sample has moved 8, and at phase 0 the cross-fade shows only the second, which is at 1/2 too.
    const QImage right = uniformMap(255, 127);
    QTest::newRow("rightward map, phase 1/2: all first sample, 8 pixels on")
        << Stripe::Vertical << right << 0.5 << 0.25 << false << QVector<Copy>{{stripeAt + 8, 1.0}};
    QTest::newRow("rightward map, phase 0 (first phase restarts): all second sample, 8 pixels on")
        << Stripe::Vertical << right << 0.0 << 0.25 << false << QVector<Copy>{{stripeAt + 8, 1.0}};
    QTest::newRow("rightward map, a whole cycle on: as at phase 0")
        << Stripe::Vertical << right << 3.0 << 0.25 << false << QVector<Copy>{{stripeAt + 8, 1.0}};
    QTest::newRow("rightward map, phase 1/4: both samples at half weight, 4 and 12 pixels on")
        << Stripe::Vertical << right << 0.25 << 0.25 << false
        << QVector<Copy>{{stripeAt + 4, 0.5}, {stripeAt + 12, 0.5}};
    QTest::newRow("rightward map, phase 1/8: first at 1/4 weight 2 on, second at 3/4 weight 10 on")
        << Stripe::Vertical << right << 0.125 << 0.25 << false
        << QVector<Copy>{{stripeAt + 2, 0.25}, {stripeAt + 10, 0.75}};
    QTest::newRow("leftward map, phase 1/2, strength 1/8: 4 pixels back")
        << Stripe::Vertical << uniformMap(0, 127) << 0.5 << 0.125 << false
        << QVector<Copy>{{stripeAt - 4, 1.0}};
    QTest::newRow("leftward map past the left border: the background repeats")
        << Stripe::Vertical << uniformMap(0, 127) << 0.5 << 1.0 << false
        << QVector<Copy>{{stripeAt - 32, 1.0}};
    // The encoded zero direction, 127, decodes to -1/255: far under a pixel here.
    QTest::newRow("zero map: the background stays")
        << Stripe::Vertical << uniformMap(127, 127) << 0.5 << 0.25 << false << QVector<Copy>{{stripeAt, 1.0}};
    QTest::newRow("zero strength: the background stays")
        << Stripe::Vertical << right << 0.5 << 0.0 << false << QVector<Copy>{{stripeAt, 1.0}};

    // Full green: v.y = 1, which is down the image in the usual convention and up it in the other one.
    const QImage green = uniformMap(127, 255);
    QTest::newRow("green map, y down: the stripe moves down")
        << Stripe::Horizontal << green << 0.5 << 0.25 << false << QVector<Copy>{{stripeAt + 8, 1.0}};
    QTest::newRow("green map, y up: the stripe moves up")
        << Stripe::Horizontal << green << 0.5 << 0.25 << true << QVector<Copy>{{stripeAt - 8, 1.0}};
    QTest::newRow("no green, y down: the stripe moves up")
        << Stripe::Horizontal << uniformMap(127, 0) << 0.5 << 0.25 << false
        << QVector<Copy>{{stripeAt - 8, 1.0}};
}

// Each copy of the stripe is found within one pixel of its line, with its weight's share of the light, and
// there is no light anywhere else.
void TestFlowViewRenderer::stripeMoves()
{
    QFETCH(Stripe, stripe);
    QFETCH(QImage, map);
    QFETCH(double, cycle);
    QFETCH(double, strength);
    QFETCH(bool, yUp);
    QFETCH(QVector<Copy>, expected);

    const QImage rendered = render(stripeBackground(stripe), map, FlowFrame{cycle, strength, yUp});
    QVERIFY(!rendered.isNull());
    const QVector<double> profile = profileAcross(rendered, stripe);
    QString described;
    for (int k = 0; k < side; ++k) {
        if (profile[k] > 0)
            described += QStringLiteral(" %1:%2").arg(k).arg(profile[k], 0, 'f', 2);
    }
    double expectedTotal = 0;
    for (const Copy &copy : expected) {
        const int line = (copy.line + side) % side;
        const double near = profile[(line + side - 1) % side] + profile[line] + profile[(line + 1) % side];
        QVERIFY2(std::abs(near - copy.brightness) < 0.04,
                 qPrintable(QStringLiteral("expected %1 of the light at line %2; lit:%3")
                                .arg(copy.brightness)
                                .arg(line)
                                .arg(described)));
        expectedTotal += copy.brightness;
    }
    const double total = std::accumulate(profile.cbegin(), profile.cend(), 0.0);
    QVERIFY2(std::abs(total - expectedTotal) < 0.04, qPrintable(QStringLiteral("lit:%1").arg(described)));
}

// Before the first map arrives the view shows the background as it is, pixel for pixel.
void TestFlowViewRenderer::withoutMapTheBackgroundStays()
{
    QImage background(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            background.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    const QImage rendered = render(background, QImage(), FlowFrame{0.3, 0.5, false});
    QCOMPARE(rendered.convertToFormat(QImage::Format_RGB32), background);
}

QTEST_MAIN(TestFlowViewRenderer)
#include "tst_flowviewrenderer.moc"
