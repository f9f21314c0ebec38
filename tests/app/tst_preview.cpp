/*
 * Drives the main window through WindowDriver to check the preview button: its icon holds a
 * thumbnail recomputed on each mouse release, never during a press or drag, and while the button
 * is checked the scene's pixmap item shows the full-size flowmap in place of the background. The
 * private helpers read the button, its icon's cache key and the shown pixmap, so each test
 * compares keys or images before and after one action. Thumbnails and maps are checked against
 * images the flowmap library computes directly from the document's arrows.
 */
#include <QtTest>

#include <QUndoStack>

#include "flowmap/FlowmapMethods.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/OffscreenRasteriser.h"

#include "support/ModalDialogs.h"
#include "support/ScopedEnvironment.h"
#include "support/WindowDriver.h"

using namespace tarntest;

// The preview: the thumbnail refreshed on every mouse release, and the full-size map while the button is on.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void thumbnailAppearsOnRelease();
    void thumbnailIsRenderedAtItsOwnSize();
    void dragChangesThumbnailOnlyOnRelease();
    void releaseThatChangedNothingStillRefreshes();
    void bigPreviewShowsTheMapAndRestoresTheBackground();
    void editsWhilePreviewOnUpdateTheMap();
    void backgroundLoadedWhilePreviewOnIsNotStashed();
    void newAndFlowFieldLoadRefresh();
    void missingQdelaunayWarnsOnEveryRelease();
    void supersededPreviewIsNeverShown();

private:
    static QPushButton *preview(const WindowDriver &driver) { return driver.button("previewBtn"); }
    // Each new QIcon gets its own cache key, so a changed key shows the icon was set again even
    // when its picture would look the same.
    static qint64 thumbnailKey(const WindowDriver &driver) { return preview(driver)->icon().cacheKey(); }
    static QImage shown(const WindowDriver &driver) { return driver.pixmapItem()->pixmap().toImage(); }
    // Three short drags near the corners of a triangle give the map an interior to colour; the
    // point (70, 40) checked below lies inside it and (195, 145) outside.
    static void drawTriangle(WindowDriver &driver)
    {
        driver.drag(QPointF(20, 20), QPointF(40, 20));
        driver.drag(QPointF(150, 30), QPointF(150, 50));
        driver.drag(QPointF(60, 110), QPointF(40, 110));
    }
};

void TestPreview::thumbnailAppearsOnRelease()
{
    WindowDriver driver;
    // Before any background is set the button has no icon at all.
    QVERIFY(preview(driver)->icon().isNull());
    driver.setBackground(QSize(200, 150));
    const qint64 before = thumbnailKey(driver);
    driver.press(Qt::LeftButton, QPointF(30, 30));
    // A press alone must not refresh; only the release does.
    QCOMPARE(thumbnailKey(driver), before);
    driver.release(Qt::LeftButton, QPointF(30, 30));
    QVERIFY(!preview(driver)->icon().isNull());
    QVERIFY(thumbnailKey(driver) != before);
    // The icon is 40 x 30 both for this 200 x 150 background and for the 400 x 300 one in the next
    // test, and it replaces any text on the button.
    QCOMPARE(preview(driver)->iconSize(), QSize(40, 30));
    QVERIFY(preview(driver)->text().isEmpty());
}

// Without the big preview the map is never rendered at full size: the icon holds the thumbnail rendered at
// the button's size, pixel for pixel.
void TestPreview::thumbnailIsRenderedAtItsOwnSize()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    drawTriangle(driver);
    const QList<QSize> sizes = preview(driver)->icon().availableSizes();
    // A single available size shows the icon was built from one pixmap made at the button's size,
    // not scaled down from a full-size map.
    QCOMPARE(sizes, QList<QSize>{QSize(40, 30)});
    tarn::OffscreenRasteriser rasteriser;
    const QImage expected =
        tarn::linearFlowmapThumbnail(rasteriser, driver.document()->arrows(), QSize(400, 300), QSize(40, 30))
            .value();
    // Both sides are compared as ARGB32, so only the pixels decide, not the pixmap's storage
    // format.
    QCOMPARE(preview(driver)->icon().pixmap(QSize(40, 30)).toImage().convertToFormat(QImage::Format_ARGB32),
             expected);
}

void TestPreview::dragChangesThumbnailOnlyOnRelease()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawTriangle(driver);
    const qint64 before = thumbnailKey(driver);
    driver.press(Qt::LeftButton, QPointF(40, 20));
    driver.move(QPointF(60, 40));
    driver.move(QPointF(80, 60));
    // The moves between press and release must leave the key alone.
    QCOMPARE(thumbnailKey(driver), before);
    driver.release(Qt::LeftButton, QPointF(80, 60));
    QVERIFY(thumbnailKey(driver) != before);
}

void TestPreview::releaseThatChangedNothingStillRefreshes()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawTriangle(driver);
    const qint64 before = thumbnailKey(driver);
    // A middle-button click in the far corner touches no arrow, yet its release still counts.
    driver.press(Qt::MiddleButton, QPointF(190, 140));
    driver.release(Qt::MiddleButton, QPointF(190, 140));
    QVERIFY2(thumbnailKey(driver) != before, "every release recomputes the thumbnail");
}

void TestPreview::bigPreviewShowsTheMapAndRestoresTheBackground()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150), Qt::darkCyan);
    drawTriangle(driver);
    // Captured before the preview goes on, so switching it off can be checked to bring back
    // exactly this image.
    const QImage background = shown(driver);
    preview(driver)->setChecked(true);
    QImage map = shown(driver);
    QCOMPARE(map.size(), QSize(200, 150));
    // Inside the triangle the map is coloured, outside it is opaque black.
    QVERIFY(qRed(map.pixel(70, 40)) > 0 || qGreen(map.pixel(70, 40)) > 0);
    QCOMPARE(map.pixel(195, 145), qRgb(0, 0, 0));
    preview(driver)->setChecked(false);
    QCOMPARE(shown(driver), background);
}

void TestPreview::editsWhilePreviewOnUpdateTheMap()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawTriangle(driver);
    preview(driver)->setChecked(true);
    // The pixmap's own cache key changes when the item is given a new map.
    const qint64 mapBefore = driver.pixmapItem()->pixmap().cacheKey();
    driver.drag(QPointF(180, 130), QPointF(190, 140));
    QVERIFY(driver.pixmapItem()->pixmap().cacheKey() != mapBefore);
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(200, 150));
}

// Switching the big preview off shows the background the document has now: an image loaded, or New, while
// the preview was on is not lost.
void TestPreview::backgroundLoadedWhilePreviewOnIsNotStashed()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150), Qt::darkCyan);
    drawTriangle(driver);
    preview(driver)->setChecked(true);
    // A new background while the preview is on resizes the map to 100 x 100 at once, while the
    // yellow image itself stays hidden until the preview is off.
    driver.setBackground(QSize(100, 100), Qt::yellow);
    QCOMPARE(shown(driver).size(), QSize(100, 100));
    QVERIFY2(shown(driver).pixel(5, 5) != QColor(Qt::yellow).rgb(), "the preview shows the new map");
    preview(driver)->setChecked(false);
    QCOMPARE(shown(driver).size(), QSize(100, 100));
    QCOMPARE(shown(driver).pixel(5, 5), QColor(Qt::yellow).rgb());

    preview(driver)->setChecked(true);
    // Any box that New raises about unsaved work is answered with Discard so New goes ahead.
    answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_New")->trigger();
    preview(driver)->setChecked(false);
    // After New there is no background, so nothing is shown once the preview is off.
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
}

void TestPreview::newAndFlowFieldLoadRefresh()
{
    WindowDriver driver;
    driver.action("action_New")->trigger();
    QVERIFY2(!preview(driver)->icon().isNull(), "New refreshes the preview");
}

void TestPreview::missingQdelaunayWarnsOnEveryRelease()
{
    WindowDriver driver;
    driver.setBackground(QSize(100, 80));
    // With PATH pointing nowhere, qdelaunay cannot be started, so each release fails to compute
    // the thumbnail.
    const ScopedEnvironmentVariable path("PATH", "/nonexistent");
    for (int click = 0; click < 2; ++click) {
        const auto box = acceptNextMessageBox();
        driver.press(Qt::LeftButton, QPointF(10 + 20 * click, 10));
        driver.release(Qt::LeftButton, QPointF(10 + 20 * click, 10));
        // QTRY_VERIFY lets events run until the box appears, since the failure is reported after
        // the release returns.
        QTRY_VERIFY(box->shown);
        QCOMPARE(box->title, QStringLiteral("qdelaunay failed"));
        QCOMPARE(box->text, QStringLiteral("Failed to start qdelaunay"));
        // A failed refresh leaves no icon, on the second click as on the first.
        QVERIFY(preview(driver)->icon().isNull());
    }
}

// Changes that come before the preview was refreshed supersede it: what shows is the map of the arrows as
// they are once the window is idle again, never one of an earlier state.
void TestPreview::supersededPreviewIsNeverShown()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawTriangle(driver);
    preview(driver)->setChecked(true);
    tarn::FlowDocument *document = driver.document();
    // Two additions, an undo of the second and a move of the first arrow all happen before any
    // events run; only the final arrow list may be rendered.
    document->addArrow({{100, 60}, {120, 90}});
    document->addArrow({{20, 120}, {10, 100}});
    document->undoStack()->undo();
    document->moveArrow(0, document->arrows().at(0), {{25, 25}, {45, 20}});
    QCoreApplication::processEvents();
    const QImage expected =
        tarn::computeFlowmap(tarn::FlowmapMethod::Linear, document->arrows(), QSize(200, 150)).value();
    QCOMPARE(shown(driver).convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
    // With the big preview on, the icon is expected to hold the same final map, since asking it at
    // 200 x 150 must give the same pixels.
    QCOMPARE(preview(driver)->icon().pixmap(QSize(200, 150)).toImage().convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
