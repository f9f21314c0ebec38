#include <QtTest>

#include <QDoubleSpinBox>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "app/LiveFlowmap.h"
#include "editing/CanvasView.h"
#include "editing/FlowView.h"

#include "support/WindowDriver.h"

using namespace tarntest;

// The window on a screen of two device pixels per pixel (QT_SCALE_FACTOR=2, set for this program by its
// CMake test): every mode draws the background where the arrows are, and the background at 100 % is crisp,
// one image pixel over 2 x 2 device pixels.
class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flowViewMatchesTheBackgroundMode_data();
    void flowViewMatchesTheBackgroundMode();
    void magnifiedPixelsAreCrisp_data();
    void magnifiedPixelsAreCrisp();
    void thumbnailIsSharp();
    void glyphLinesKeepTheirWidth();

private:
    // The canvas as the screen shows it, in device pixels.
    static QImage canvasOnScreen(const WindowDriver &driver)
    {
        QWidget *viewport = driver.view()->viewport();
        const qreal ratio = driver.window.devicePixelRatio();
        const QImage window = driver.window.screen()->grabWindow(driver.window.winId()).toImage();
        const QRect logical(viewport->mapTo(&driver.window, QPoint(0, 0)), viewport->size());
        return window.copy(
            QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect());
    }
    // How many pixels differ by more than a few levels in any channel.
    static int differingPixels(const QImage &a, const QImage &b)
    {
        int differing = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q))}) > 6)
                    ++differing;
            }
        return differing;
    }
    static void setBackground(WindowDriver &driver, const QImage &background)
    {
        tarn::DocumentContent content = driver.document()->snapshot();
        content.background = background;
        driver.document()->replace(content, QStringLiteral("Load image"), false);
        QCoreApplication::processEvents();
    }
};

void TestHighDpi::initTestCase()
{
    WindowDriver driver;
    QCOMPARE(driver.window.devicePixelRatio(), 2.0);
}

void TestHighDpi::flowViewMatchesTheBackgroundMode_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QPointF>("centre");
    QTest::newRow("100 %") << 1.0 << QPointF(150, 100);
    QTest::newRow("250 %, scrolled") << 2.5 << QPointF(200, 130);
    QTest::newRow("60 %") << 0.6 << QPointF(150, 100);
}

// A smooth gradient, so that the shader's bilinear sampling and the picture's nearest pixel agree within a
// level or two, and arrows over it: paused, with no strength, the flow view shows what the background mode
// shows, the arrows in the same place over the same part of the texture.
void TestHighDpi::flowViewMatchesTheBackgroundMode()
{
    QFETCH(qreal, zoom);
    QFETCH(QPointF, centre);
    WindowDriver driver;
    QImage background(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, 96));
    setBackground(driver, background);
    driver.drag(QPointF(40, 40), QPointF(90, 60));
    driver.drag(QPointF(200, 150), QPointF(170, 120));
    driver.drag(QPointF(250, 40), QPointF(260, 90));
    auto *canvas = qobject_cast<CanvasView *>(driver.view());
    canvas->setZoom(zoom, QPoint(0, 0));
    canvas->centerOn(centre);
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("flowStrength"))->setValue(0);
    driver.action("actionPauseFlow")->setChecked(true);
    QTest::qWait(100);
    const QImage still = canvasOnScreen(driver);
    QVERIFY(!still.isNull());

    driver.action("actionShowFlowView")->trigger();
    auto *maps = driver.window.findChild<tarn::LiveFlowmap *>();
    QTRY_VERIFY(maps->isIdle());
    QTest::qWait(100);
    const QImage flowing = canvasOnScreen(driver);
    const int differing = differingPixels(still, flowing);
    QVERIFY2(
        differing < still.width() * still.height() / 100,
        qPrintable(
            QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(still.width() * still.height())));
}

void TestHighDpi::magnifiedPixelsAreCrisp_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("background, 100 %") << QStringLiteral("actionShowBackground") << 1.0;
    QTest::newRow("flow view, 100 %") << QStringLiteral("actionShowFlowView") << 1.0;
    QTest::newRow("flow view, 300 %") << QStringLiteral("actionShowFlowView") << 3.0;
}

// A checkerboard of single pixels: every device pixel over the picture has the colour of the image pixel
// under its centre, with nothing smoothed between them.
void TestHighDpi::magnifiedPixelsAreCrisp()
{
    QFETCH(QString, mode);
    QFETCH(qreal, zoom);
    WindowDriver driver;
    QImage background(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 60));
    setBackground(driver, background);
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("flowStrength"))->setValue(0);
    driver.action("actionPauseFlow")->setChecked(true);
    driver.action(qPrintable(mode))->trigger();
    QTRY_VERIFY(driver.window.findChild<tarn::LiveFlowmap *>()->isIdle());
    auto *canvas = qobject_cast<CanvasView *>(driver.view());
    canvas->setZoom(zoom, QRectF(canvas->viewport()->rect()).center());
    QTest::qWait(100);

    const QImage screen = canvasOnScreen(driver);
    const QTransform deviceToScene = QTransform::fromScale(0.5, 0.5) * canvas->viewportTransform().inverted();
    int checked = 0;
    int wrong = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QPointF scene = deviceToScene.map(QPointF(x + 0.5, y + 0.5));
            const QPoint pixel(int(std::floor(scene.x())), int(std::floor(scene.y())));
            if (!background.rect().contains(pixel))
                continue;
            ++checked;
            if (screen.pixel(x, y) != background.pixel(pixel))
                ++wrong;
        }
    QVERIFY(checked >= int(background.width() * background.height() * 4 * std::min(zoom, 2.0)));
    QCOMPARE(wrong, 0);
}

// The preview button's thumbnail has a pixel for each device pixel: two across for each pixel of its size.
void TestHighDpi::thumbnailIsSharp()
{
    WindowDriver driver;
    setBackground(driver, QImage(QSize(400, 300), QImage::Format_RGB32));
    driver.drawSpreadArrows(4);
    QPushButton *preview = driver.button("previewBtn");
    const QPixmap thumbnail = preview->icon().pixmap(preview->iconSize(), 2.0);
    QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
    QCOMPARE(thumbnail.size(), preview->iconSize() * 2);
}

// Glyphs drawn white over a black picture, all pointing right: the ink of each vertical run of lit device
// pixels is the width of the line it crosses, two device pixels for one screen pixel at ratio 2 (the
// median, as most runs cross a glyph's shaft).
void TestHighDpi::glyphLinesKeepTheirWidth()
{
    WindowDriver driver;
    QImage background(300, 200, QImage::Format_RGB32);
    background.fill(Qt::black);
    setBackground(driver, background);
    driver.drag(QPointF(20, 180), QPointF(60, 180));
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("flowStrength"))->setValue(0);
    driver.action("actionPauseFlow")->setChecked(true);
    driver.action("actionShowFlowView")->trigger();
    driver.action("actionFlowGlyphs")->setChecked(true);
    QTRY_VERIFY(driver.window.findChild<tarn::LiveFlowmap *>()->isIdle());
    QTest::qWait(100);
    const QImage screen = canvasOnScreen(driver);
    std::vector<double> runInks;
    for (int x = 0; x < screen.width(); ++x) {
        double ink = 0;
        for (int y = 0; y < screen.height(); ++y) {
            const int red = qRed(screen.pixel(x, y));
            if (red > 24) {
                ink += red / 255.0;
            } else if (ink > 0) {
                runInks.push_back(ink);
                ink = 0;
            }
        }
    }
    QVERIFY(runInks.size() > 100);
    std::nth_element(runInks.begin(), runInks.begin() + std::ptrdiff_t(runInks.size() / 2), runInks.end());
    const double medianInk = runInks[runInks.size() / 2];
    QVERIFY2(medianInk > 1.6 && medianInk < 2.6, qPrintable(QString::number(medianInk)));
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
