/*
 * Drives the arrow tools through the real main window with WindowDriver. It picks tools by key,
 * lays arrows with a stroke, selects by click and band, and applies group edits by mouse, key and
 * context menu, checking that each edit is exactly one undo step that undo and redo walk. setUp
 * loads a 400-by-300 background and three arrows at zoom 1, so the pixel positions in the tests
 * are positions on the picture. Arrow lists are compared as serialised bytes when they must match
 * exactly, and with near() after rotation. Settings are cleared around every test, so remembered
 * values such as the stroke spacing start from their defaults.
 */
#include <QtTest>

#include <QBuffer>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QUndoStack>

#include "app/ArrowTools.h"
#include "io/FlowFieldFile.h"
#include "support/WindowDriver.h"

using tarntest::WindowDriver;

// The arrow tools through the real window: the tools by key, a stroke, the selection by click and band, the
// group edits by mouse, key and context menu, each one undo step.
class TestArrowTools : public QObject
{
    Q_OBJECT

private slots:
    // Test mode keeps the settings and paths the window uses apart from the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test starts with no remembered settings, which strokeSpacingIsRemembered relies on for
    // its default of 128.
    void init() { QSettings().clear(); }
    void cleanupTestCase() { QSettings().clear(); }
    void toolsByKey_data();
    void toolsByKey();
    void strokeLaysArrowsAsOneStep();
    void escapeCancelsTheGestureUnderWay_data();
    void escapeCancelsTheGestureUnderWay();
    void clicksSelectAndToggle();
    void groupEditsAreOneStepEach_data();
    void groupEditsAreOneStepEach();
    void contextMenus();
    void hoverLightsUpWhatAPressWouldChange_data();
    void hoverLightsUpWhatAPressWouldChange();
    void selectionShowsInEveryViewMode_data();
    void selectionShowsInEveryViewMode();
    void strokeSpacingIsRemembered();

private:
    // Serialising through writeFlowField compares every field the file format stores, exactly, in
    // one QCOMPARE.
    static QByteArray bytes(const QVector<tarn::FlowArrow> &arrows)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tarn::writeFlowField(buffer, arrows);
        return buffer.data();
    }
    // Within a millionth of a pixel: turning goes through sines and cosines.
    static bool near(const QVector<tarn::FlowArrow> &a, const QVector<tarn::FlowArrow> &b)
    {
        // Arrows are matched by index. Each start and end must be within 1e-6 in summed absolute x
        // and y difference.
        if (a.size() != b.size())
            return false;
        for (qsizetype k = 0; k < a.size(); ++k)
            if ((a[k].start - b[k].start).manhattanLength() > 1e-6 ||
                (a[k].end - b[k].end).manhattanLength() > 1e-6)
                return false;
        return true;
    }
    // Renders arrows as "x,y x,y" pairs joined by "; ", for failure messages only.
    static QString text(const QVector<tarn::FlowArrow> &arrows)
    {
        QStringList parts;
        for (const tarn::FlowArrow &arrow : arrows)
            parts << QStringLiteral("%1,%2 %3,%4")
                         .arg(arrow.start.x())
                         .arg(arrow.start.y())
                         .arg(arrow.end.x())
                         .arg(arrow.end.y());
        return parts.join(QStringLiteral("; "));
    }
    // Two arrows a band from (90, 90) to (150, 150) touches, and one far from it.
    static QVector<tarn::FlowArrow> threeArrows()
    {
        // The first two arrows are horizontal, 40 pixels long, at y = 100 and y = 140. The third
        // lies far to the right, outside the band (90, 90) to (150, 150).
        return {{{100, 100}, {140, 100}}, {{100, 140}, {140, 140}}, {{300, 200}, {340, 220}}};
    }
    static void setUp(WindowDriver &driver)
    {
        driver.setBackground(QSize(400, 300));
        tarn::DocumentContent content = driver.document()->snapshot();
        content.arrows = threeArrows();
        driver.document()->replace(content, QStringLiteral("Load flow field"), true);
        // A zoom of 1 keeps the picture and view positions used by the tests equal.
        QCOMPARE(driver.view()->transform().m11(), 1.0);
    }
    static QVector<int> selection(const WindowDriver &driver)
    {
        // The selection as arrow indices in document order.
        return driver.window.sceneEditor()->selection();
    }
};

void TestArrowTools::toolsByKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hint");
    QTest::newRow("B: stroke") << int(Qt::Key_B) << int(SceneEditor::Tool::Stroke) << "actionStrokeTool"
                               << "Stroke: drag to paint arrows";
    QTest::newRow("V: select") << int(Qt::Key_V) << int(SceneEditor::Tool::Select) << "actionSelectTool"
                               << "Select: click or drag a band";
    QTest::newRow("A: arrow") << int(Qt::Key_A) << int(SceneEditor::Tool::Arrow) << "actionArrowTool"
                              << "Arrow: drag to draw an arrow";
}

void TestArrowTools::toolsByKey()
{
    QFETCH(int, key);
    QFETCH(int, tool);
    QFETCH(QString, action);
    QFETCH(QString, hint);
    WindowDriver driver;
    auto *label = driver.window.findChild<QLabel *>(QStringLiteral("toolHint"));
    QVERIFY(label->text().startsWith(QStringLiteral("Arrow:")));
    // The window starts on the Arrow tool, so A would change nothing. Switching to Select first
    // makes the A row test a real switch.
    if (key == Qt::Key_A)
        driver.key(Qt::Key_V); // away from the Arrow tool first
    driver.key(key);
    QCOMPARE(int(driver.window.sceneEditor()->tool()), tool);
    QVERIFY(driver.action(qPrintable(action))->isChecked());
    QVERIFY2(label->text().startsWith(hint), qPrintable(label->text()));
}

// A wobbly stroke from left to right lays arrows pointing right along it, one per spacing, as one step.
void TestArrowTools::strokeLaysArrowsAsOneStep()
{
    WindowDriver driver;
    setUp(driver);
    // Spacing 50 over a stroke of 200 pixels, from x = 40 to x = 240, should give 4 arrows.
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("strokeSpacing"))->setValue(50);
    const int steps = driver.document()->undoStack()->count();
    driver.key(Qt::Key_B);
    driver.press(Qt::LeftButton, QPointF(40, 250));
    for (int x = 44; x <= 240; x += 4)
        driver.move(QPointF(x, 250 + (x % 8 == 0 ? 2 : -2)));
    driver.release(Qt::LeftButton, QPointF(240, 250));
    QCOMPARE(driver.document()->undoStack()->count(), steps + 1);
    // The new arrows are appended after the three loaded ones, at indices 3 to 6.
    const QVector<tarn::FlowArrow> arrows = driver.document()->arrows().mid(3);
    QCOMPARE(arrows.size(), 4);
    for (const tarn::FlowArrow &arrow : arrows) {
        QVERIFY2(arrow.direction().x() > 30 && qAbs(arrow.direction().y()) < 2, qPrintable(text({arrow})));
        QVERIFY(qAbs(arrow.midpoint().y() - 250) < 2);
    }
    QCOMPARE(driver.elements().size(), 7);
    // A finished stroke leaves its own arrows selected.
    QCOMPARE(selection(driver), (QVector<int>{3, 4, 5, 6}));
    driver.action("actionUndo")->trigger();
    QCOMPARE(bytes(driver.document()->arrows()), bytes(threeArrows()));
    QCOMPARE(driver.elements().size(), 3);
    driver.action("actionRedo")->trigger();
    // Redo must bring back the very same arrows, byte for byte, not a new stroke.
    QCOMPARE(bytes(driver.document()->arrows().mid(3)), bytes(arrows));
}

void TestArrowTools::escapeCancelsTheGestureUnderWay_data()
{
    QTest::addColumn<int>("toolKey");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QVector<int>>("selected");
    QTest::newRow("an arrow being drawn") << int(Qt::Key_A) << QPointF(200, 50) << QVector<int>{};
    // (140, 100) is the end of the first arrow, so the press grabs that end rather than starting a
    // new arrow.
    QTest::newRow("an end being dragged") << int(Qt::Key_A) << QPointF(140, 100) << QVector<int>{};
    QTest::newRow("a stroke") << int(Qt::Key_B) << QPointF(200, 50) << QVector<int>{};
    // (90, 90) is free canvas, so the drag becomes a band.
    QTest::newRow("a band") << int(Qt::Key_V) << QPointF(90, 90) << QVector<int>{};
    // The press selected the arrow; only its move is undone.
    QTest::newRow("a move of the selection") << int(Qt::Key_V) << QPointF(120, 100) << QVector<int>{0};
}

// Escape mid-drag puts everything back; the rest of the drag and its release change nothing.
void TestArrowTools::escapeCancelsTheGestureUnderWay()
{
    QFETCH(int, toolKey);
    QFETCH(QPointF, from);
    QFETCH(QVector<int>, selected);
    WindowDriver driver;
    setUp(driver);
    driver.key(toolKey);
    driver.window.sceneEditor()->clearSelection();
    const int steps = driver.document()->undoStack()->count();
    driver.press(Qt::LeftButton, from);
    driver.move(from + QPointF(20, 15));
    driver.move(from + QPointF(40, 30));
    // Escape arrives after two moves, while the button is still down.
    driver.key(Qt::Key_Escape);
    QCOMPARE(driver.elements().size(), 3);
    QCOMPARE(selection(driver), selected);
    // Later moves and the release must neither resume the gesture nor push an undo step.
    driver.move(from + QPointF(60, 45));
    driver.release(Qt::LeftButton, from + QPointF(60, 45));
    QCOMPARE(driver.document()->undoStack()->count(), steps);
    QVector<tarn::FlowArrow> shown;
    for (const Tarn_FlowElement *element : driver.elements())
        shown.append(element->arrow());
    QCOMPARE(bytes(shown), bytes(threeArrows()));
    // The arrows, the picture, the frame and the layer that paints the arrows.
    QCOMPARE(driver.scene()->items().size(), 3 * 4 + 3);
}

void TestArrowTools::clicksSelectAndToggle()
{
    WindowDriver driver;
    setUp(driver);
    driver.key(Qt::Key_V);
    driver.click(QPointF(120, 103)); // three pixels off the first arrow's line
    QCOMPARE(selection(driver), QVector<int>{0});
    driver.click(QPointF(340, 220)); // the third one's end handle
    QCOMPARE(selection(driver), QVector<int>{2});
    // A plain click replaces the selection, Shift adds to it and Control toggles one arrow off.
    driver.click(QPointF(120, 140), Qt::ShiftModifier);
    QCOMPARE(selection(driver), (QVector<int>{1, 2}));
    driver.click(QPointF(340, 220), Qt::ControlModifier);
    QCOMPARE(selection(driver), QVector<int>{1});
    driver.key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selection(driver), (QVector<int>{0, 1, 2}));
    QVERIFY(driver.elements().at(0)->isSelected());
    driver.key(Qt::Key_Escape);
    QVERIFY(selection(driver).isEmpty());
    // A click on free canvas clears the selection and never creates an arrow with this tool.
    driver.click(QPointF(200, 250)); // on free canvas: nothing selected
    QVERIFY(selection(driver).isEmpty());
    QCOMPARE(driver.document()->arrows().size(), 3);
}

void TestArrowTools::groupEditsAreOneStepEach_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QVector<tarn::FlowArrow>>("after");
    // The third arrow is outside the band and must come through every edit unchanged.
    const tarn::FlowArrow far = threeArrows().at(2);
    QTest::newRow("move by dragging a line")
        << "move" << QVector<tarn::FlowArrow>{{{120, 115}, {160, 115}}, {{120, 155}, {160, 155}}, far};
    // The knob above the frame's centre (120, 120) dragged a quarter turn clockwise.
    QTest::newRow("rotate with the knob")
        << "rotate" << QVector<tarn::FlowArrow>{{{140, 100}, {140, 140}}, {{100, 100}, {100, 140}}, far};
    QTest::newRow("scale with a corner")
        << "scale" << QVector<tarn::FlowArrow>{{{80, 80}, {160, 80}}, {{80, 160}, {160, 160}}, far};
    QTest::newRow("Delete") << "delete" << QVector<tarn::FlowArrow>{far};
    QTest::newRow("Backspace") << "backspace" << QVector<tarn::FlowArrow>{far};
    QTest::newRow("cut") << "cut" << QVector<tarn::FlowArrow>{far};
    QTest::newRow("reverse") << "reverse"
                             << QVector<tarn::FlowArrow>{
                                    {{140, 100}, {100, 100}}, {{140, 140}, {100, 140}}, far};
    QTest::newRow("duplicate") << "duplicate"
                               << (threeArrows() + QVector<tarn::FlowArrow>{{{116, 116}, {156, 116}},
                                                                            {{116, 156}, {156, 156}}});
    QTest::newRow("paste in place, the cursor off the canvas")
        << "paste in place" << (threeArrows() + threeArrows().mid(0, 2));
    // Copied, then pasted with the cursor at (250, 50): centred there.
    QTest::newRow("paste at the cursor")
        << "paste"
        << (threeArrows() + QVector<tarn::FlowArrow>{{{230, 30}, {270, 30}}, {{230, 70}, {270, 70}}});
}

// A band selects the two arrows it touches; each edit of them is one step that undo and redo walk.
void TestArrowTools::groupEditsAreOneStepEach()
{
    QFETCH(QString, edit);
    QFETCH(QVector<tarn::FlowArrow>, after);
    WindowDriver driver;
    setUp(driver);
    driver.key(Qt::Key_V);
    driver.drag(QPointF(90, 90), QPointF(150, 150));
    QCOMPARE(selection(driver), (QVector<int>{0, 1}));
    const int steps = driver.document()->undoStack()->count();

    if (edit == "move") {
        driver.drag(QPointF(110, 100), QPointF(130, 115));
    } else if (edit == "rotate") {
        // The frame lies 10 pixels outside the arrows, the knob 26 above it.
        driver.drag(QPointF(120, 64), QPointF(176, 120));
    } else if (edit == "scale") {
        driver.drag(QPointF(150, 150), QPointF(180, 180));
    } else if (edit == "delete") {
        driver.key(Qt::Key_Delete);
    } else if (edit == "backspace") {
        driver.key(Qt::Key_Backspace);
    } else if (edit == "cut") {
        driver.key(Qt::Key_X, Qt::ControlModifier);
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QCOMPARE(data->data(QLatin1String(ArrowTools::arrowsMimeType)), bytes(threeArrows().mid(0, 2)));
        // The cut arrows go to the clipboard under both the tool's own MIME type and
        // application/octet-stream, with identical bytes.
        QCOMPARE(data->data(QStringLiteral("application/octet-stream")), bytes(threeArrows().mid(0, 2)));
    } else if (edit == "reverse") {
        driver.key(Qt::Key_R);
    } else if (edit == "duplicate") {
        driver.key(Qt::Key_D, Qt::ControlModifier);
    } else if (edit == "paste in place") {
        driver.key(Qt::Key_C, Qt::ControlModifier);
        // Parking the cursor on a button takes it off the canvas, so the paste keeps the copied
        // positions.
        QTest::mouseMove(driver.button("fileBtn"));
        driver.key(Qt::Key_V, Qt::ControlModifier);
    } else if (edit == "paste") {
        driver.key(Qt::Key_C, Qt::ControlModifier);
        driver.move(QPointF(250, 50));
        driver.key(Qt::Key_V, Qt::ControlModifier);
    }
    QVERIFY2(near(driver.document()->arrows(), after), qPrintable(text(driver.document()->arrows())));
    QCOMPARE(driver.document()->undoStack()->count(), steps + 1);
    const QByteArray edited = bytes(driver.document()->arrows());
    driver.action("actionUndo")->trigger();
    // Undo must restore the loaded arrows byte for byte, whatever the edit was.
    QCOMPARE(bytes(driver.document()->arrows()), bytes(threeArrows()));
    driver.action("actionRedo")->trigger();
    QCOMPARE(bytes(driver.document()->arrows()), edited);
    QVector<tarn::FlowArrow> shown;
    for (const Tarn_FlowElement *element : driver.elements())
        shown.append(element->arrow());
    // The scene elements must show exactly what the document holds after redo.
    QCOMPARE(bytes(shown), edited);
}

// A right press on an arrow's line offers the edits of the selection; on the canvas, paste and select all.
void TestArrowTools::contextMenus()
{
    WindowDriver driver;
    setUp(driver);
    driver.key(Qt::Key_V);
    const auto openMenu = [&driver](QPointF at) -> QMenu * {
        driver.press(Qt::RightButton, at);
        QMenu *menu = nullptr;
        // QTRY_VERIFY returns from the enclosing function on failure. The inner void lambda takes
        // that return, so openMenu still returns, with a null menu that the caller's QVERIFY
        // catches.
        [&] { QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))); }();
        return menu;
    };
    const auto texts = [](QMenu *menu) {
        QStringList result;
        for (QAction *action : menu->actions())
            result << action->text().remove(QLatin1Char('&'));
        return result;
    };

    // (320, 210) is the middle of the third arrow's line. The right press selects that arrow
    // before the menu opens.
    QMenu *arrowMenu = openMenu(QPointF(320, 210));
    QVERIFY(arrowMenu);
    QCOMPARE(texts(arrowMenu), (QStringList{"Delete", "Reverse", "Duplicate", "Copy"}));
    QCOMPARE(selection(driver), QVector<int>{2});
    // The first entry, Delete, removes the arrow the menu was opened on.
    arrowMenu->actions().at(0)->trigger();
    arrowMenu->close();
    QCOMPARE(bytes(driver.document()->arrows()), bytes(threeArrows().mid(0, 2)));

    driver.window.sceneEditor()->setSelection({0});
    driver.key(Qt::Key_C, Qt::ControlModifier);
    QMenu *canvasMenu = openMenu(QPointF(300, 60));
    QVERIFY(canvasMenu);
    QCOMPARE(texts(canvasMenu), (QStringList{"Paste", "Select All"}));
    // Arrow 0 is centred at (120, 100). Pasting at (300, 60) shifts it by (180, -40), giving (280,
    // 60) to (320, 60), and the pasted arrow becomes the selection.
    canvasMenu->actions().at(0)->trigger(); // pasted where the menu was asked for
    canvasMenu->close();
    QVERIFY(near(driver.document()->arrows().mid(2), {{{280, 60}, {320, 60}}}));
    QCOMPARE(selection(driver), QVector<int>{2});
    // The previous popup must be gone before the next right press, or openMenu could find the old
    // menu.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    canvasMenu = openMenu(QPointF(300, 250));
    canvasMenu->actions().at(1)->trigger();
    canvasMenu->close();
    QCOMPARE(selection(driver), (QVector<int>{0, 1, 2}));
}

void TestArrowTools::hoverLightsUpWhatAPressWouldChange_data()
{
    QTest::addColumn<int>("toolKey");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("hovered"); // -1: none
    QTest::addColumn<int>("cursor");
    // Hovering marks only the arrow a press would act on, and the cursor shows the kind of action.
    // In the line row the Arrow tool would start a new arrow, so nothing lights up.
    QTest::newRow("arrow tool, end handle, 4 pixels off")
        << int(Qt::Key_A) << QPointF(144, 104) << 0 << int(Qt::PointingHandCursor);
    QTest::newRow("arrow tool, middle handle")
        << int(Qt::Key_A) << QPointF(120, 140) << 1 << int(Qt::SizeAllCursor);
    QTest::newRow("arrow tool, line: a press draws")
        << int(Qt::Key_A) << QPointF(108, 100) << -1 << int(Qt::CrossCursor);
    QTest::newRow("select tool, line")
        << int(Qt::Key_V) << QPointF(108, 103) << 0 << int(Qt::PointingHandCursor);
    QTest::newRow("select tool, free canvas")
        << int(Qt::Key_V) << QPointF(200, 30) << -1 << int(Qt::ArrowCursor);
    QTest::newRow("stroke tool, over a line")
        << int(Qt::Key_B) << QPointF(108, 100) << -1 << int(Qt::CrossCursor);
}

void TestArrowTools::hoverLightsUpWhatAPressWouldChange()
{
    QFETCH(int, toolKey);
    QFETCH(QPointF, at);
    QFETCH(int, hovered);
    QFETCH(int, cursor);
    WindowDriver driver;
    setUp(driver);
    driver.key(toolKey);
    // Starting from a neutral spot makes the move to `at` a real entry into the hover state, not a
    // leftover from an earlier position.
    driver.move(QPointF(250, 280));
    driver.move(at);
    for (int k = 0; k < driver.elements().size(); ++k)
        QCOMPARE(driver.elements().at(k)->lookState().hovered, k == hovered);
    QCOMPARE(int(driver.view()->viewport()->cursor().shape()), cursor);
}

void TestArrowTools::selectionShowsInEveryViewMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("background") << "actionShowBackground";
    QTest::newRow("flow map colours") << "actionShowFlowmapColours";
    QTest::newRow("flow view") << "actionShowFlowView";
}

// The selected arrow's line is cyan on screen, the other's is not, over whatever the mode shows.
void TestArrowTools::selectionShowsInEveryViewMode()
{
    QFETCH(QString, mode);
    WindowDriver driver;
    setUp(driver);
    QAction *action = driver.action(qPrintable(mode));
    // Some environments cannot show the flow view, and then its action is disabled.
    if (!action->isEnabled())
        QSKIP("the flow view cannot draw here");
    action->trigger();
    driver.window.sceneEditor()->setSelection({0});
    // As the screen shows it: the flow view's frames are composed into the window there.
    const auto cyan = [&driver](QPointF at) {
        QWidget *viewport = driver.view()->viewport();
        // A grab of the screen shows what the user sees, including the flow view's frames composed
        // into the window.
        const QImage shown = driver.window.screen()->grabWindow(driver.window.winId()).toImage();
        const QColor pixel = shown.pixelColor(viewport->mapTo(&driver.window, driver.toView(at)));
        // A loose cyan test: strong blue and green with little red, which tolerates blending with
        // the mode's background.
        return pixel.blue() > 200 && pixel.green() > 150 && pixel.red() < 100;
    };
    // QTRY waits for the repaint after the selection change. (110, 100) lies on the selected first
    // arrow and (110, 140) on the unselected second.
    QTRY_VERIFY(cyan(QPointF(110, 100)));
    QVERIFY(!cyan(QPointF(110, 140)));
}

void TestArrowTools::strokeSpacingIsRemembered()
{
    {
        WindowDriver driver;
        auto *spacing = driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("strokeSpacing"));
        driver.setBackground(QSize(2048, 1024));
        // A 2048-by-1024 background gives a default spacing of 128.
        QCOMPARE(spacing->value(), 128.0); // until the user chooses, the background's default
        spacing->setValue(40);
    }
    // The first window is destroyed at the end of the block above. A fresh window with the same
    // background must start from the chosen 40, because init cleared the settings only before this
    // test and not between the two windows.
    WindowDriver driver;
    driver.setBackground(QSize(2048, 1024));
    QCOMPARE(driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("strokeSpacing"))->value(), 40.0);
}

QTEST_MAIN(TestArrowTools)
#include "tst_arrowtools.moc"
