/*
 * Drives the main window through WindowDriver, with mouse drags, actions and openFiles, and checks
 * the document, the undo stack and what the scene shows. Arrows are compared as the bytes
 * writeFlowField produces, so any change in a coordinate shows. Message boxes and file dialogs are
 * answered ahead of time with answerNextMessageBox, whenModal and answerNextFileDialog, because
 * they are modal and block. Each test uses files in a temporary folder that is reset before it
 * runs.
 */
#include <QtTest>

#include <QBuffer>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUndoStack>

#include "io/FlowFieldFile.h"
#include "support/ModalDialogs.h"
#include "support/TemporaryFolder.h"
#include "support/WindowDriver.h"

using namespace tarntest;

// The window around its document: gestures and file commands as undo steps, the question about unsaved
// arrows, the title, and files opened from outside the File menu. The document alone is tst_flowdocument's.
class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(folder.reset()); }
    void gesturesAndFileCommandsAreUndoSteps_data();
    void gesturesAndFileCommandsAreUndoSteps();
    void unsavedChangesAreAskedAbout_data();
    void unsavedChangesAreAskedAbout();
    void undoDuringADragLosesNothing();
    void quitAsksToo();
    void titleNamesTheDocumentAndMarksChanges();
    void filesOpenFromTheCommandLineAndDrops();
    void saveSuggestsTheCompanionInTheImagesFolder();

private:
    QString path(const QString &name) const { return folder.filePath(name); }
    // Arrows whose coordinates are not whole pixels, so any rounding on the way shows.
    static QVector<tarn::FlowArrow> fineArrows()
    {
        return {{{100.123456789, 100.987654321}, {200.5, 150.25}},
                {{50.1, 250.3}, {90.7, 210.9}},
                {{300.0000001, 60.2}, {330.4, 40.6}}};
    }
    // Serialises the arrows into memory in the .ff format, giving an exact comparison of arrow
    // lists, down to the digits the format keeps.
    static QByteArray bytes(const QVector<tarn::FlowArrow> &arrows)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tarn::writeFlowField(buffer, arrows);
        return buffer.data();
    }
    // What the document holds and what the scene shows, as .ff bytes; both must agree.
    static QByteArray shownBytes(const WindowDriver &driver)
    {
        QVector<tarn::FlowArrow> shown;
        // Scene elements are collected in the order driver.elements() gives them, so the scene
        // must list the arrows in the document's order to match.
        for (const Tarn_FlowElement *element : driver.elements())
            shown.append(element->arrow());
        const QByteArray held = bytes(driver.document()->arrows());
        if (held != bytes(shown))
            qWarning("the scene does not show the document's arrows");
        // On disagreement the helper returns "mismatch" instead of either list, so any comparison
        // against expected bytes fails, and the warning tells why.
        return bytes(shown) == held ? held : QByteArray("mismatch");
    }
    // A failed QVERIFY2 here returns from this helper only; the calling test keeps running but is
    // recorded as failed.
    void writeArrows(const QString &file, const QVector<tarn::FlowArrow> &arrows)
    {
        const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(file, arrows);
        QVERIFY2(saved.ok(), qPrintable(saved.failure().text));
    }
    void writeImage(const QString &file, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(file));
    }
    // A window showing the fine arrows, loaded from a file, on a 400 x 300 background.
    void openFineArrows(WindowDriver &driver)
    {
        writeImage(path("base.png"), QSize(400, 300));
        writeArrows(path("base.ff"), fineArrows());
        // Only the image is opened. The check below expects the three arrows of base.ff to be
        // loaded with it.
        driver.window.openFiles({path("base.png")});
        QCOMPARE(driver.document()->arrows().size(), 3);
    }

    TemporaryFolder folder;
};

void TestDocument::gesturesAndFileCommandsAreUndoSteps_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("mouse gestures") << QStringList{"draw", "end", "middle", "delete"};
    QTest::newRow("file commands") << QStringList{"load flow field", "load image", "New"};
}

// Each gesture on the canvas and each file command is one step of the document's undo history, which the
// Undo and Redo commands walk through, and the scene shows the document's arrows and picture at every step.
// (That the steps give back the exact arrows is tst_flowdocument's.)
void TestDocument::gesturesAndFileCommandsAreUndoSteps()
{
    QFETCH(QStringList, steps);
    WindowDriver driver;
    openFineArrows(driver);
    writeArrows(path("other.ff"), {{{1.5, 2.25}, {3.125, 4.0625}}});
    writeImage(path("pond.png"), QSize(200, 100));
    writeArrows(path("pond.ff"), {{{7.5, 8.25}, {9.125, 10.0625}}});
    QUndoStack *stack = driver.document()->undoStack();
    // Opening the files may already have pushed steps, so the steps are counted from here.
    const int firstStep = stack->count();
    // What the scene shows after each step: the arrows as .ff bytes, and the picture's size.
    const auto shown = [&driver] {
        return std::make_pair(shownBytes(driver), driver.pixmapItem()->pixmap().size());
    };
    QList<std::pair<QByteArray, QSize>> states{shown()};
    QCOMPARE(states.first(), std::make_pair(bytes(fineArrows()), QSize(400, 300)));

    for (const QString &step : steps) {
        // The second arrow is read again each round, since earlier steps move or delete it.
        // QVector::value gives a default arrow if there is no second one.
        const tarn::FlowArrow second = driver.document()->arrows().value(1);
        if (step == "draw") {
            // A drag that starts on empty canvas at (250, 250) is expected to add a new arrow.
            driver.drag(QPointF(250, 250), QPointF(280, 270));
        } else if (step == "end") {
            driver.drag(second.end, second.end + QPointF(25, -17));
        } else if (step == "middle") {
            driver.drag(second.midpoint(), second.midpoint() + QPointF(-13, 8));
        } else if (step == "delete") {
            // A right click on the second arrow's start is expected to delete that arrow.
            driver.press(Qt::RightButton, second.start);
            driver.release(Qt::RightButton, second.start);
        } else if (step == "load flow field") {
            driver.window.openFiles({path("other.ff")});
        } else if (step == "load image") {
            driver.window.openFiles({path("pond.png")});
        } else {
            driver.action("action_New")->trigger();
        }
        // Every step must change the arrows or the picture; otherwise its undo round trip would
        // prove nothing.
        QVERIFY2(shown() != states.last(), qPrintable(step + " changed nothing"));
        states << shown();
        // Each step adds exactly one undo command. After the first step, states holds two entries,
        // so the count must be firstStep + 1.
        QCOMPARE(stack->count(), firstStep + states.size() - 1);
    }

    // The history is walked down and up twice, so an undo after a full redo is checked as well.
    for (int back = 0; back < 2; ++back) {
        // With four steps there are five states, so undo visits indices 3, 2, 1 and 0 in turn, and
        // redo then visits 1 to 4.
        for (int at = int(states.size()) - 2; at >= 0; --at) {
            driver.action("actionUndo")->trigger();
            QCOMPARE(shown(), states.at(at));
        }
        for (int at = 1; at < states.size(); ++at) {
            driver.action("actionRedo")->trigger();
            QCOMPARE(shown(), states.at(at));
        }
    }
}

// Four commands times three answers make twelve rows. The button is stored as an int and cast back
// when the test runs.
void TestDocument::unsavedChangesAreAskedAbout_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    const QList<std::pair<QString, QMessageBox::StandardButton>> answers{
        {"Save", QMessageBox::Save}, {"Discard", QMessageBox::Discard}, {"Cancel", QMessageBox::Cancel}};
    for (const QString command : {"New", "load flow field", "load image", "close"})
        for (const auto &[name, button] : answers)
            QTest::newRow(qPrintable(command + ", " + name)) << command << int(button);
}

void TestDocument::unsavedChangesAreAskedAbout()
{
    QFETCH(QString, command);
    QFETCH(int, answer);
    WindowDriver driver;
    openFineArrows(driver);
    // A file just opened counts as unmodified; one drag must mark the window as modified.
    QVERIFY(!driver.window.isWindowModified());
    driver.drag(QPointF(250, 250), QPointF(280, 270));
    QVERIFY(driver.window.isWindowModified());
    const QByteArray edited = bytes(driver.document()->arrows());
    writeImage(path("next.png"), QSize(64, 48));
    writeArrows(path("next.ff"), {{{1, 2}, {3, 4}}});

    // Save writes the flow field the arrows came from, without asking where.
    const auto prompt = answerNextMessageBox(QMessageBox::StandardButton(answer));
    if (command == "New")
        driver.action("action_New")->trigger();
    else if (command == "load flow field")
        driver.window.openFiles({path("next.ff")});
    else if (command == "load image")
        driver.window.openFiles({path("next.png")});
    else
        driver.window.close();
    QVERIFY(prompt->shown);
    QCOMPARE(prompt->buttonCount, 3);

    // Save and Discard both let the command go ahead; only Cancel keeps the edited arrows in
    // place.
    const bool replaced = answer != QMessageBox::Cancel;
    if (command == "close")
        QCOMPARE(driver.window.isVisible(), !replaced);
    else
        QCOMPARE(bytes(driver.document()->arrows()) != edited, replaced);
    QFile saved(path("base.ff"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // base.ff on disk holds the edited arrows only after Save; otherwise it still holds the three
    // fine arrows.
    QCOMPARE(saved.readAll(), answer == QMessageBox::Save ? edited : bytes(fineArrows()));
    // Only a loss the user agreed to takes the undo history with it.
    if (command != "close")
        QCOMPARE(driver.document()->undoStack()->canUndo(), answer != QMessageBox::Discard);
}

// Ctrl+Z pressed while a handle is still held takes the arrow away; the release then has nothing to move.
void TestDocument::undoDuringADragLosesNothing()
{
    WindowDriver driver;
    driver.setBackground(QSize(300, 200));
    driver.drag(QPointF(20, 20), QPointF(60, 40));
    driver.drag(QPointF(100, 100), QPointF(150, 120));
    // The press lands on the end of the second arrow, at (150, 120), grabbing its handle.
    driver.press(Qt::LeftButton, QPointF(150, 120));
    driver.move(QPointF(170, 130));
    // The undo removes the arrow whose handle is still held; the moves and the release that follow
    // must not bring it back or move the first arrow.
    driver.action("actionUndo")->trigger();
    driver.move(QPointF(180, 140));
    driver.release(Qt::LeftButton, QPointF(180, 140));
    QCOMPARE(driver.document()->arrows().size(), 1);
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->endPos(), QPointF(60, 40));
    // Redo brings the second arrow back at its drawn position, showing that no part of the
    // interrupted drag was applied.
    driver.action("actionRedo")->trigger();
    QCOMPARE(bytes(driver.document()->arrows()), bytes({{{20, 20}, {60, 40}}, {{100, 100}, {150, 120}}}));

    // A handle pressed and released in place makes no step.
    const int steps = driver.document()->undoStack()->count();
    driver.press(Qt::LeftButton, QPointF(150, 120));
    driver.release(Qt::LeftButton, QPointF(150, 120));
    QCOMPARE(driver.document()->undoStack()->count(), steps);
}

void TestDocument::quitAsksToo()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 100));
    // One drawn arrow makes the document unsaved, so Quit must ask first; Cancel must keep both
    // the window and the arrow.
    driver.drag(QPointF(20, 20), QPointF(60, 40));
    const auto prompt = answerNextMessageBox(QMessageBox::Cancel);
    driver.action("action_Quit")->trigger();
    QVERIFY(prompt->shown);
    QVERIFY(driver.window.isVisible());
    QCOMPARE(driver.elements().size(), 1);
}

void TestDocument::titleNamesTheDocumentAndMarksChanges()
{
    WindowDriver driver;
    openFineArrows(driver);
    // "[*]" is the placeholder that QWidget shows or hides according to windowModified, so the
    // stored title itself does not change on edits.
    QCOMPARE(driver.window.windowTitle(),
             QStringLiteral("base.ff[*] - Tarn flow map editor - by the Tarn developers"));
    QVERIFY(!driver.window.isWindowModified());
    driver.drag(QPointF(250, 250), QPointF(280, 270));
    QVERIFY(driver.window.isWindowModified());
    driver.action("actionUndo")->trigger();
    QVERIFY2(!driver.window.isWindowModified(), "undo back to the saved arrows");

    // Moving the pointer must put its position into a status bar label, next to the arrow count.
    driver.move(QPointF(123, 56));
    const QStringList status = [&] {
        QStringList texts;
        // All the labels in the status bar are gathered, so the check does not depend on which
        // label shows which text.
        for (const QLabel *label : driver.window.statusBar()->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }();
    QVERIFY2(status.contains(QStringLiteral("123, 56")), qPrintable(status.join(" | ")));
    QVERIFY2(status.contains(QStringLiteral("3 arrows")), qPrintable(status.join(" | ")));
}

void TestDocument::filesOpenFromTheCommandLineAndDrops()
{
    writeImage(path("river.png"), QSize(320, 240));
    writeArrows(path("lake.ff"), {{{5, 6}, {7, 8}}});
    WindowDriver driver;
    // Two files are passed at once: the picture must come from river.png and the arrows from
    // lake.ff.
    driver.window.openFiles({path("river.png"), path("lake.ff")});
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(320, 240));
    QCOMPARE(bytes(driver.document()->arrows()), bytes({{{5, 6}, {7, 8}}}));

    // New clears the window first, so that the drop has something to change.
    driver.action("action_New")->trigger();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("river.png"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&driver.window, &enter);
    // The drag must be accepted on entry, or a real drop would never be delivered.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&driver.window, &drop);
    // QTRY_COMPARE keeps processing events until the size matches or its timeout passes, in case
    // the drop is handled later.
    QTRY_COMPARE(driver.pixmapItem()->pixmap().size(), QSize(320, 240));
}

void TestDocument::saveSuggestsTheCompanionInTheImagesFolder()
{
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("maps")));
    // The image sits in a subfolder and has two dots in its name; the suggested name must keep the
    // folder and drop everything after the first dot.
    const QString image = path("maps/river.old.png");
    writeImage(image, QSize(64, 64));
    WindowDriver driver;
    driver.window.openFiles({image});
    QStringList suggested;
    whenModal<QFileDialog>([&suggested](QFileDialog *dialog) {
        suggested = dialog->selectedFiles();
        // The dialog is rejected after its suggestion is read, so nothing is saved by this first
        // trigger.
        dialog->reject();
    });
    driver.action("action_Save_flow_field")->trigger();
    QCOMPARE(suggested, QStringList{path("maps/river.ff")});

    // A name typed without a suffix is saved as a flow field file, and the status bar says so.
    answerNextFileDialog(path("maps/plain"));
    driver.action("action_Save_flow_field")->trigger();
    QVERIFY(QFileInfo::exists(path("maps/plain.ff")));
    QVERIFY2(driver.window.statusBar()->currentMessage().contains(path("maps/plain.ff")),
             qPrintable(driver.window.statusBar()->currentMessage()));
}

QTEST_MAIN(TestDocument)
#include "tst_document.moc"
