#include <QtTest>

#include <QBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QWidgetAction>

#include "editing/CanvasView.h"
#include "support/WindowDriver.h"

using tarntest::WindowDriver;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startState();
    void buttonRowAndView();
    void fileMenuOrder();
    void exportMenuWithDescriptionsUnderTheirActions();
    void fileButtonPopsUpTheFileMenu();
    void scenePointIsImagePixel();
    void zoomCommandsReachTheCanvasAndTheHandles();
    void firstThumbnailDoesNotMoveTheCanvas();
};

namespace {
QStringList texts(const QMenu *menu)
{
    QStringList result;
    for (QAction *action : menu->actions()) {
        if (auto *widgetAction = qobject_cast<QWidgetAction *>(action))
            result << QStringLiteral("[%1]").arg(
                qobject_cast<QLabel *>(widgetAction->defaultWidget())->text());
        else
            result << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return result;
}
} // namespace

void TestMainWindow::startState()
{
    WindowDriver driver;
    QCOMPARE(driver.window.windowTitle(),
             QStringLiteral("Untitled[*] - Tarn flow map editor - by the Tarn developers"));
    QVERIFY(!driver.window.isWindowModified());
    QPushButton *preview = driver.button("previewBtn");
    QVERIFY(preview->isCheckable());
    QVERIFY(!preview->isChecked());
    QVERIFY(preview->text().isEmpty());
    QVERIFY(preview->icon().isNull());
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
    QCOMPARE(driver.pixmapItem()->zValue(), -2.0);
    QCOMPARE(driver.pixmapItem()->pos(), QPointF(0, 0));
    QVERIFY(driver.elements().isEmpty());
    QVERIFY(!driver.window.findChild<QMenuBar *>(QStringLiteral("menuBar"))->isVisible());
}

void TestMainWindow::buttonRowAndView()
{
    WindowDriver driver;
    QCOMPARE(driver.button("fileBtn")->text(), QStringLiteral("&File"));
    QCOMPARE(driver.button("expAndSwitchBtn")->text(), QStringLiteral("&Repeat Last Export"));
    auto *row = driver.window.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    QCOMPARE(row->count(), 4);
    QCOMPARE(row->itemAt(0)->widget(), driver.button("fileBtn"));
    QCOMPARE(row->itemAt(1)->widget(), driver.button("expAndSwitchBtn"));
    QVERIFY(row->itemAt(2)->spacerItem());
    QCOMPARE(row->itemAt(3)->widget(), driver.button("previewBtn"));
    QCOMPARE(row->spacing(), 6);
    auto *column = driver.window.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QCOMPARE(column->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(column->itemAt(1)->widget(), driver.view());
    QCOMPARE(driver.view()->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(driver.view()->renderHints() & QPainter::Antialiasing);
    QCOMPARE(driver.scene()->parent(), driver.view());
}

void TestMainWindow::fileMenuOrder()
{
    WindowDriver driver;
    auto *menu = driver.window.findChild<QMenu *>(QStringLiteral("menu_File"));
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    QCOMPARE(texts(menu), (QStringList{"&New", "&Load image", "Load &flow field", "&Save flow field",
                                       "E&xport flow map", "---", "&Quit"}));
}

void TestMainWindow::exportMenuWithDescriptionsUnderTheirActions()
{
    WindowDriver driver;
    auto *menu = driver.window.findChild<QMenu *>(QStringLiteral("menuE_xport_flow_map"));
    QCOMPARE(texts(menu),
             (QStringList{
                 "Linear Interpolation", "[Very fast, but quality can be an issue.]", "Cubic Interpolation",
                 "[Quite fast and good quality, but might\nhave artifacts near sharp "
                 "transitions.\nRequires at least 10 points.]",
                 "Natural Neighbor Interpolation", "[Recommended for final output.\nBest quality, but slow.]",
                 "Smooth Natural Neighbor Interpolation",
                 "[Like Natural Neighbor, smooth everywhere and\nmany times faster; differs near the edges.]",
                 "---", "Fast PNG Compression (Drafts)", "Export Options..."}));
    for (QAction *action : menu->actions()) {
        if (auto *description = qobject_cast<QWidgetAction *>(action)) {
            QVERIFY(!description->isEnabled());
            QCOMPARE(description->defaultWidget()->styleSheet(),
                     QStringLiteral("padding-left: 30px; font-style: italic;"));
        }
    }
}

void TestMainWindow::fileButtonPopsUpTheFileMenu()
{
    WindowDriver driver;
    auto *menu = driver.window.findChild<QMenu *>(QStringLiteral("menu_File"));
    QCOMPARE(driver.button("fileBtn")->menu(), menu);
    // Mnemonics reach only the active window.
    driver.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&driver.window));
    bool shown = false;
    QTimer::singleShot(0, menu, [menu, &shown] {
        shown = QTest::qWaitFor([menu] { return menu->isVisible(); });
        menu->close();
    });
    QTest::keyClick(&driver.window, Qt::Key_F, Qt::AltModifier);
    QVERIFY2(shown, "Alt+F opened the File menu");
    QVERIFY(!menu->isVisible());
}

void TestMainWindow::scenePointIsImagePixel()
{
    WindowDriver driver;
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(17, 23, qRgb(255, 0, 0));
    driver.pixmapItem()->setPixmap(QPixmap::fromImage(image));
    const QImage shown =
        driver.view()->viewport()->grab(QRect(driver.toView(QPointF(17, 23)), QSize(1, 1))).toImage();
    QCOMPARE(QColor(shown.pixel(0, 0)), QColor(255, 0, 0));
}

// The commands and their shortcuts drive the canvas, a new background larger than the window opens fitted,
// and the handles keep their size on screen at the zoom the canvas reports.
void TestMainWindow::zoomCommandsReachTheCanvasAndTheHandles()
{
    WindowDriver driver;
    driver.setBackground(QSize(3000, 2000));
    auto *view = static_cast<CanvasView *>(driver.view());
    QVERIFY2(view->zoom() < 1.0, "a background larger than the window opens fitted");
    driver.action("actionActualSize")->trigger();
    QCOMPARE(view->zoom(), 1.0);
    driver.action("actionZoomIn")->trigger();
    QCOMPARE(view->zoom(), 1.25);
    QCOMPARE(driver.action("actionZoomIn")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    QCOMPARE(driver.action("actionUndo")->shortcut(), QKeySequence(QKeySequence::Undo));

    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    driver.drag(centre, centre + QPointF(40, 20));
    QCOMPARE(driver.elements().size(), 1);
    Tarn_FlowElementHandle *tip = driver.elements().first()->getEndHandle();
    QCOMPARE(tip->mapRectToScene(tip->rect()).width() * view->zoom(), 12.0);

    driver.action("actionZoomOut")->trigger();
    QCOMPARE(view->zoom(), 1.0);
    driver.action("actionFitToWindow")->trigger();
    QVERIFY(view->zoom() < 1.0);
    QVERIFY(view->mapFromScene(QPointF(3000, 2000)).x() <= view->viewport()->width());
}

// The first thumbnail once made the button row taller and pushed the canvas down under the next stroke.
void TestMainWindow::firstThumbnailDoesNotMoveTheCanvas()
{
    WindowDriver driver;
    QVERIFY(driver.button("previewBtn")->icon().isNull());
    const QPoint before = driver.view()->mapTo(&driver.window, QPoint(0, 0));
    driver.setBackground(QSize(200, 150));
    driver.drag(QPointF(20, 20), QPointF(60, 40));
    QVERIFY(!driver.button("previewBtn")->icon().isNull());
    QCoreApplication::processEvents();
    QCOMPARE(driver.view()->mapTo(&driver.window, QPoint(0, 0)), before);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
