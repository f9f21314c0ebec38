/*
 * Tests of the main window's start state, tool bar layout, menus, zoom, remembered geometry and
 * About box. Each test builds its own WindowDriver, which holds the window, and then checks it
 * through the driver's lookups by object name. texts() flattens a menu into strings so a whole
 * menu's order can be compared in one step. The geometry test shares state with later runs through
 * QSettings, so it clears the settings before it starts and again when it ends.
 */
#include <QtTest>

#include <QBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QWidgetAction>

#include "editing/CanvasView.h"
#include "support/ModalDialogs.h"
#include "support/WindowDriver.h"

using tarntest::WindowDriver;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startState();
    void topRowAndView();
    void fileMenuOrder();
    void exportMenuWithDescriptionsUnderTheirActions();
    void fileButtonPopsUpTheFileMenu();
    void scenePointIsImagePixel();
    void zoomCommandsReachTheCanvasAndTheHandles();
    void zoomInKeys_data();
    void zoomInKeys();
    void wheelZoomsAboutTheCursorOverANarrowBackground();
    void firstThumbnailDoesNotMoveTheCanvas();
    void geometryIsRememberedBetweenSessions();
    void aboutNamesTheVersionAndTheLicences();
    void compactLayout_data();
    void compactLayout();
    void toolBarButtonsKeepTheirPlace();
};

namespace {
// Gives one string per action, in menu order: a widget action becomes its label's text in
// brackets, a separator becomes "---", and any other action gives its own text. The default widget
// of each widget action is read as a QLabel.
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
    // windowTitle() returns the raw title with its [*] placeholder; Qt shows a mark there only
    // while the window is modified, and the next check says it is not.
    QCOMPARE(driver.window.windowTitle(),
             QStringLiteral("Untitled[*] - Tarn flow map editor - by the Tarn developers"));
    QVERIFY(!driver.window.isWindowModified());
    QPushButton *preview = driver.button("previewBtn");
    QVERIFY(preview->isCheckable());
    QVERIFY(!preview->isChecked());
    QVERIFY(preview->text().isEmpty());
    QVERIFY(preview->icon().isNull());
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
    // The background item sits at the origin, so scene coordinates are image pixel coordinates;
    // its negative z value places it below items at the default z of 0.
    QCOMPARE(driver.pixmapItem()->zValue(), -2.0);
    QCOMPARE(driver.pixmapItem()->pos(), QPointF(0, 0));
    QVERIFY(driver.elements().isEmpty());
    // The menu bar stays hidden; the File menu is reached through the file button instead.
    QVERIFY(!driver.window.findChild<QMenuBar *>(QStringLiteral("menuBar"))->isVisible());
}

// The file buttons, the edit and zoom commands and the thumbnail share the top row; the canvas fills the
// window's width below the view tool bar.
void TestMainWindow::topRowAndView()
{
    WindowDriver driver;
    QCOMPARE(driver.button("fileBtn")->text(), QStringLiteral("&File"));
    QCOMPARE(driver.button("expAndSwitchBtn")->text(), QStringLiteral("&Repeat Last Export"));
    const auto bar = [&driver](const char *name) {
        return driver.window.findChild<QToolBar *>(QLatin1String(name));
    };
    QCOMPARE(driver.button("fileBtn")->parentWidget(), bar("fileToolBar"));
    QCOMPARE(driver.button("expAndSwitchBtn")->parentWidget(), bar("fileToolBar"));
    QCOMPARE(driver.button("previewBtn")->parentWidget(), bar("previewToolBar"));
    for (const char *name : {"fileToolBar", "editAndViewToolBar", "previewToolBar"}) {
        QCOMPARE(driver.window.toolBarArea(bar(name)), Qt::TopToolBarArea);
        // A y of 0 for each of these three bars means they share the window's first row.
        QCOMPARE(bar(name)->y(), 0);
    }
    QVERIFY(bar("viewToolBar")->y() > 0);
    // The thumbnail sits at the row's right end.
    const QWidget *preview = driver.button("previewBtn");
    // The button's right edge, mapped into window coordinates, must lie within 12 pixels of the
    // window's right edge.
    QVERIFY(driver.window.width() - preview->mapTo(&driver.window, QPoint(preview->width(), 0)).x() < 12);
    auto *column = driver.window.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QCOMPARE(column->contentsMargins(), QMargins(0, 0, 0, 0));
    // With zero margins and the view as the column's first item, the canvas spans the full width.
    QCOMPARE(column->itemAt(0)->widget(), driver.view());
    QCOMPARE(driver.view()->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(driver.view()->renderHints() & QPainter::Antialiasing);
    QCOMPARE(driver.scene()->parent(), driver.view());
}

void TestMainWindow::fileMenuOrder()
{
    WindowDriver driver;
    auto *menu = driver.window.findChild<QMenu *>(QStringLiteral("menu_File"));
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    // Each "---" is a separator, as texts() writes them.
    QCOMPARE(texts(menu), (QStringList{"&New", "&Load image", "Load &flow field", "Open &Recent",
                                       "&Save flow field", "Save flow field &as...", "E&xport flow map",
                                       "---", "A&bout Tarn", "---", "&Quit"}));
}

void TestMainWindow::exportMenuWithDescriptionsUnderTheirActions()
{
    WindowDriver driver;
    auto *menu = driver.window.findChild<QMenu *>(QStringLiteral("menuE_xport_flow_map"));
    // The bracketed entries are label widgets placed directly after the interpolation action they
    // describe.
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
            // A disabled description can't be triggered, so clicking one does nothing.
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
    driver.window.activateWindow();
    // The second activation alone is not trusted; the test waits until the window system reports
    // the window active.
    QVERIFY(QTest::qWaitForWindowActive(&driver.window));
    bool shown = false;
    // A push button's menu runs its own event loop, so keyClick below returns only once the menu
    // closes. The zero timer fires inside that loop, records whether the menu appeared and then
    // closes it. If the menu never shows, qWaitFor gives up after its timeout and shown stays
    // false.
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
    // A single red pixel at (17, 23) on black, so a one-pixel grab shows whether scene and image
    // pixels line up.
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
    // Zoom In multiplies by 1.25, from 1.0 to 1.25.
    QCOMPARE(view->zoom(), 1.25);
    QCOMPARE(driver.action("actionZoomIn")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    QCOMPARE(driver.action("actionUndo")->shortcut(), QKeySequence(QKeySequence::Undo));

    // The viewport's centre in scene coordinates, so the drag starts on the picture.
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    driver.drag(centre, centre + QPointF(40, 20));
    QCOMPARE(driver.elements().size(), 1);
    Tarn_FlowElementHandle *tip = driver.elements().first()->getEndHandle();
    // The handle's scene width times the zoom is its width on screen: 12 pixels means a scene
    // width of 9.6 at zoom 1.25.
    QCOMPARE(tip->mapRectToScene(tip->rect()).width() * view->zoom(), 12.0);

    driver.action("actionZoomOut")->trigger();
    // Zoom Out undoes one Zoom In step exactly: from 1.25 back to 1.0.
    QCOMPARE(view->zoom(), 1.0);
    driver.action("actionFitToWindow")->trigger();
    QVERIFY(view->zoom() < 1.0);
    // After fitting, the background's far corner lies within the viewport's width.
    QVERIFY(view->mapFromScene(QPointF(3000, 2000)).x() <= view->viewport()->width());
}

void TestMainWindow::zoomInKeys_data()
{
    QTest::addColumn<QKeyCombination>("keys");
    QTest::newRow("Ctrl++") << (Qt::CTRL | Qt::Key_Plus);
    // Ctrl+= is the same key as Ctrl++ without Shift on many layouts; each must make one Zoom In
    // step.
    QTest::newRow("Ctrl+=") << (Qt::CTRL | Qt::Key_Equal);
}

void TestMainWindow::zoomInKeys()
{
    QFETCH(QKeyCombination, keys);
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    auto *view = static_cast<CanvasView *>(driver.view());
    // A 200 x 150 background fits the window, so it opens at actual size.
    QCOMPARE(view->zoom(), 1.0);
    driver.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&driver.window));
    // Through the window system, where shortcuts are found.
    QTest::keyClick(driver.window.windowHandle(), keys.key(), keys.keyboardModifiers());
    QCOMPARE(view->zoom(), 1.25);
}

// A background narrower than the window opens centred, and the wheel keeps the pixel under the cursor there
// as the picture grows past the window's width.
void TestMainWindow::wheelZoomsAboutTheCursorOverANarrowBackground()
{
    WindowDriver driver;
    driver.setBackground(QSize(2048, 8192));
    QGraphicsView *view = driver.view();
    const QRectF shown = view->mapFromScene(QRectF(0, 0, 2048, 8192)).boundingRect();
    // A picture four times taller than it is wide, fitted by its height, covers less than half the
    // viewport's width.
    QVERIFY(shown.width() < view->viewport()->width() / 2);
    QVERIFY(qAbs(shown.center().x() - QRectF(view->viewport()->rect()).center().x()) <= 1.0);

    // A scene point near the picture's right side, so that as the picture grows it has to pass the
    // viewport's edge.
    const QPoint cursor = driver.toView(QPointF(1781, 4000));
    const QPointF under = view->mapToScene(cursor);
    for (int notch = 0; notch < 10; ++notch) {
        // An angle delta of (0, 120) is one standard wheel notch away from the user; ten of them
        // must zoom in past the window's width.
        QWheelEvent wheel(cursor, view->viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    QVERIFY(view->mapFromScene(QRectF(0, 0, 2048, 8192)).boundingRect().width() > view->viewport()->width());
    const QPointF after = view->mapToScene(cursor);
    // After ten notches, the scene point under the cursor has moved by less than 16 scene pixels.
    QVERIFY2(QLineF(under, after).length() < 16, qPrintable(QStringLiteral("%1, %2 moved to %3, %4")
                                                                .arg(under.x())
                                                                .arg(under.y())
                                                                .arg(after.x())
                                                                .arg(after.y())));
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
    // Lets any layout change caused by the new icon take effect before the view's position is
    // measured again.
    QCoreApplication::processEvents();
    QCOMPARE(driver.view()->mapTo(&driver.window, QPoint(0, 0)), before);
}

void TestMainWindow::geometryIsRememberedBetweenSessions()
{
    // Removes geometry left by earlier runs, so the first session has nothing to restore.
    QSettings().clear();
    {
        WindowDriver first;
        QVERIFY2(!first.window.restoreRememberedGeometry(), "nothing to restore in the first session");
        first.window.resize(701, 503);
        QTRY_COMPARE(first.window.size(), QSize(701, 503));
        // The window has to be closed for the second session to restore the size; close() returns
        // true once the window accepts closing.
        QVERIFY(first.window.close());
    }
    WindowDriver second;
    QVERIFY(second.window.restoreRememberedGeometry());
    QTRY_COMPARE(second.window.size(), QSize(701, 503));
    // Cleared again so that later runs don't start at this size.
    QSettings().clear();
}

void TestMainWindow::aboutNamesTheVersionAndTheLicences()
{
    WindowDriver driver;
    // The helper records the next message box as shown, title and text, read after the About
    // action.
    const auto box = tarntest::acceptNextMessageBox();
    driver.action("action_About")->trigger();
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("About Tarn"));
    // TARN_VERSION is pasted next to a string literal, so the macro must itself be a string
    // literal.
    for (const QString &said :
         {QStringLiteral("Tarn " TARN_VERSION), QStringLiteral("Qt %1").arg(qVersion()),
          QStringLiteral("LGPL"), QStringLiteral("Qhull"), QStringLiteral("OpenImageIO"),
          QStringLiteral("Apache 2.0"), QStringLiteral("OpenMP")})
        QVERIFY2(box->text.contains(said), qPrintable(said));
}

void TestMainWindow::compactLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1366 x 768") << QSize(1366, 768);
    QTest::newRow("800 x 600") << QSize(800, 600);
}

// The canvas keeps at least 85 % of the window's height on a laptop screen, and the top row and the flow
// view's row fit whole in a window 800 pixels wide: no command is pushed into a tool bar's overflow menu.
void TestMainWindow::compactLayout()
{
    QFETCH(QSize, size);
    WindowDriver driver;
    driver.window.resize(size);
    QTRY_COMPARE(driver.window.size(), size);
    QCoreApplication::processEvents();
    // Only the laptop size checks height: 85 % of 768 is 652.8, so the view needs at least 653
    // pixels.
    if (size.height() == 768)
        QVERIFY2(driver.view()->height() >= 0.85 * size.height(),
                 qPrintable(QString::number(driver.view()->height())));
    for (const char *name : {"fileToolBar", "editAndViewToolBar", "previewToolBar", "viewToolBar"}) {
        auto *bar = driver.window.findChild<QToolBar *>(QLatin1String(name));
        for (QWidget *item : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Qt's overflow button is a private class and is found by its class name; it becomes
            // visible only when some commands don't fit in the bar.
            const bool overflow = QLatin1String(item->metaObject()->className()) == "QToolBarExtension";
            QVERIFY2(overflow ? !item->isVisible() : item->isVisible(), name);
        }
        // Each bar's right edge lies inside the window's width.
        QVERIFY(bar->geometry().right() < size.width());
    }
    // The flow view's map state changes length as the full map is computed: it stands in the status bar.
    QVERIFY(driver.window.statusBar()->isAncestorOf(driver.window.findChild<QLabel *>("flowMapState")));
}

// Undo and Redo name their step in the tool tip, so no button moves when the step's name changes.
void TestMainWindow::toolBarButtonsKeepTheirPlace()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    auto *bar = driver.window.findChild<QToolBar *>(QStringLiteral("editAndViewToolBar"));
    QAction *undo = driver.action("actionUndo");
    QList<QRect> places;
    // Records where each action's widget sits before the Undo text changes.
    for (QAction *action : bar->actions())
        places << bar->widgetForAction(action)->geometry();
    driver.drag(QPointF(20, 20), QPointF(60, 40));
    QCoreApplication::processEvents();
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->text(), QStringLiteral("&Undo"));
    QCOMPARE(undo->toolTip(), QStringLiteral("Undo Draw arrow (%1)")
                                  .arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
    QList<QRect> after;
    for (QAction *action : bar->actions())
        after << bar->widgetForAction(action)->geometry();
    // Identical geometry for every widget: the longer tool tip moved no button.
    QCOMPARE(after, places);
    undo->trigger();
    QVERIFY(driver.elements().isEmpty());
    // After the undo, Redo's tool tip names the step that was undone.
    QVERIFY(driver.action("actionRedo")->toolTip().startsWith(QLatin1String("Redo Draw arrow")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
