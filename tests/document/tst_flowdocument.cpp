#include <QtTest>

#include <QBuffer>
#include <QUndoStack>

#include "document/FlowDocument.h"
#include "io/FlowFieldFile.h"
#include "support/TemporaryFolder.h"

using namespace tarntest;

// The document on its own, without a window: every kind of change is one undo step that undo and redo take
// back and forth exactly, as its signals tell whoever shows it; and after any walk through edits, saves,
// loads, undo and redo it counts as modified exactly when its arrows differ from the flow field file they
// were last saved to or loaded from, and it says so through modifiedChanged.
class TestFlowDocument : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void undoAndRedoRestoreExactArrows_data();
    void undoAndRedoRestoreExactArrows();
    void moveToTheSamePlaceIsNoStep();
    void modifiedMeansTheArrowsDifferFromTheFile_data();
    void modifiedMeansTheArrowsDifferFromTheFile();
    void backgroundAloneIsNoChange();

private:
    QString path(const QString &name) const { return folder.filePath(name); }
    static QByteArray bytes(const QVector<tarn::FlowArrow> &arrows)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tarn::writeFlowField(buffer, arrows);
        return buffer.data();
    }
    static void writeArrows(const QString &file, const QVector<tarn::FlowArrow> &arrows)
    {
        const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(file, arrows);
        QVERIFY2(saved.ok(), qPrintable(saved.failure().text));
    }
    static QVector<tarn::FlowArrow> readArrows(const QString &file)
    {
        const tarn::Result<tarn::FlowFieldContent> content = tarn::loadFlowFieldFile(file);
        if (!content.ok()) {
            qWarning("%s", qPrintable(content.failure().text));
            return {};
        }
        return content.value().arrows;
    }
    // Arrows whose coordinates are not whole pixels, so any rounding on the way shows.
    static QVector<tarn::FlowArrow> fineArrows()
    {
        return {{{100.123456789, 100.987654321}, {200.5, 150.25}},
                {{50.1, 250.3}, {90.7, 210.9}},
                {{300.0000001, 60.2}, {330.4, 40.6}}};
    }
    // As the window loads a flow field: the arrows and the path change, the background stays.
    static tarn::DocumentContent withArrowsFrom(const tarn::FlowDocument &document, const QString &file)
    {
        tarn::DocumentContent content = document.snapshot();
        content.arrows = readArrows(file);
        content.flowFieldPath = file;
        return content;
    }
    // As the window loads an image without a companion flow field.
    static tarn::DocumentContent withNewBackground(const tarn::FlowDocument &document)
    {
        tarn::DocumentContent content = document.snapshot();
        content.background = QImage(40, 30, QImage::Format_RGB32);
        content.background.fill(Qt::darkCyan);
        content.imagePath = QStringLiteral("background.png");
        return content;
    }

    TemporaryFolder folder;
};

void TestFlowDocument::init()
{
    QVERIFY(folder.reset());
    writeArrows(path("first.ff"), {{{10.25, 20.5}, {30.125, 40.0625}}, {{50.1, 60.2}, {70.3, 80.4}}});
    writeArrows(path("second.ff"), {{{1.5, 2.5}, {3.5, 4.5}}});
}

void TestFlowDocument::undoAndRedoRestoreExactArrows_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("drawing an arrow") << "draw";
    QTest::newRow("moving an end") << "end";
    QTest::newRow("moving a whole arrow") << "whole";
    QTest::newRow("deleting an arrow from the middle of the order") << "delete";
    QTest::newRow("adding several arrows at once") << "add several";
    QTest::newRow("deleting the first and last arrows at once") << "delete several";
    QTest::newRow("changing two arrows at once") << "change several";
    QTest::newRow("loading a flow field") << "load flow field";
    QTest::newRow("loading an image with its companion") << "load image";
    QTest::newRow("New") << "new";
}

// Each change is one step; undo gives back the same doubles in the same order and the background, redo the
// change, and a view that follows the signals shows the document's arrows all along.
void TestFlowDocument::undoAndRedoRestoreExactArrows()
{
    QFETCH(QString, change);
    tarn::FlowDocument document;
    QVector<tarn::FlowArrow> shown; // as a view following the signals shows them
    connect(&document, &tarn::FlowDocument::arrowInserted, this,
            [&](int index) { shown.insert(index, document.arrows().at(index)); });
    connect(&document, &tarn::FlowDocument::arrowRemoved, this, [&](int index) { shown.remove(index); });
    connect(&document, &tarn::FlowDocument::arrowChanged, this,
            [&](int index) { shown[index] = document.arrows().at(index); });
    connect(&document, &tarn::FlowDocument::arrowsInserted, this, [&](const QVector<int> &indices) {
        for (int index : indices)
            shown.insert(index, document.arrows().at(index));
    });
    connect(&document, &tarn::FlowDocument::contentReplaced, this, [&] { shown = document.arrows(); });
    const auto held = [&] {
        if (bytes(shown) != bytes(document.arrows()))
            return QByteArray("the signals show other arrows than the document holds");
        return bytes(document.arrows());
    };

    tarn::DocumentContent start;
    start.arrows = fineArrows();
    start.background = QImage(400, 300, QImage::Format_RGB32);
    start.background.fill(Qt::darkGreen);
    start.imagePath = path("base.png");
    start.flowFieldPath = path("base.ff");
    document.replace(start, QStringLiteral("Load image"), true);
    const QByteArray before = held();
    QCOMPARE(before, bytes(fineArrows()));
    const int steps = document.undoStack()->count();

    const tarn::FlowArrow second = fineArrows().at(1);
    tarn::DocumentContent replacement = document.snapshot();
    replacement.arrows = {{{1.5, 2.25}, {3.125, 4.0625}}};
    replacement.flowFieldPath = path("other.ff");
    if (change == "draw") {
        document.addArrow({{250, 250}, {280, 270}});
    } else if (change == "end") {
        document.moveArrow(1, second, {second.start, second.end + QPointF(25, -17)});
    } else if (change == "whole") {
        document.moveArrow(1, second, {second.start + QPointF(-13, 8), second.end + QPointF(-13, 8)});
    } else if (change == "delete") {
        document.removeArrow(1);
    } else if (change == "add several") {
        document.addArrows({{{1.5, 2.25}, {3.125, 4.0625}}, {{5, 6}, {7, 8}}}, QStringLiteral("Paste"));
    } else if (change == "delete several") {
        document.removeArrows({2, 0}, QStringLiteral("Delete"));
    } else if (change == "change several") {
        const QVector<tarn::FlowArrow> arrows = fineArrows();
        document.changeArrows(
            {2, 0}, {arrows.at(2), arrows.at(0)},
            {{arrows.at(2).end, arrows.at(2).start}, {arrows.at(0).end, arrows.at(0).start}},
            QStringLiteral("Reverse"));
    } else if (change == "load flow field") {
        document.replace(replacement, QStringLiteral("Load flow field"), true);
    } else if (change == "load image") {
        replacement.background = QImage(200, 100, QImage::Format_RGB32);
        replacement.background.fill(Qt::darkCyan);
        replacement.imagePath = path("other.png");
        document.replace(replacement, QStringLiteral("Load image"), true);
    } else {
        document.replace(tarn::DocumentContent(), QStringLiteral("New"), true);
    }
    const QByteArray after = held();
    QVERIFY(after != before);
    QCOMPARE(document.undoStack()->count(), steps + 1);

    document.undoStack()->undo();
    QCOMPARE(held(), before);
    QCOMPARE(document.background().size(), QSize(400, 300));
    document.undoStack()->redo();
    QCOMPARE(held(), after);
    document.undoStack()->undo();
    QCOMPARE(held(), before);
}

// A handle pressed and released in place reports a move to where the arrow is: no step, no change.
void TestFlowDocument::moveToTheSamePlaceIsNoStep()
{
    tarn::FlowDocument document;
    document.addArrow(fineArrows().at(0));
    QSignalSpy edits(&document, &tarn::FlowDocument::arrowsEdited);
    document.moveArrow(0, fineArrows().at(0), fineArrows().at(0));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(edits.count(), 0);
}

// Each row is a walk of steps, checked after every one. The clean mark counts steps rather than comparing
// arrows, so no walk returns to the file's arrows by new edits (every drawn or moved arrow is a new one).
void TestFlowDocument::modifiedMeansTheArrowsDifferFromTheFile_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("save, then undo past the load and redo back")
        << QStringList{"load first", "draw", "save", "undo", "undo", "redo", "redo"};
    QTest::newRow("save after an undo, then redo")
        << QStringList{"load first", "draw", "draw", "undo", "save", "redo", "undo", "undo", "redo", "redo"};
    QTest::newRow("save after undo and redo")
        << QStringList{"load first", "draw", "undo", "redo", "save", "undo", "redo"};
    QTest::newRow("a new background between the load and the edits")
        << QStringList{"load first", "image", "draw", "undo", "undo", "redo", "redo", "undo"};
    QTest::newRow("a new background between the edits and the save")
        << QStringList{"load first", "draw", "image", "save", "undo", "undo", "redo", "redo"};
    QTest::newRow("a new background on edited arrows")
        << QStringList{"load first", "draw", "image", "undo", "undo", "redo", "redo"};
    QTest::newRow("another file loaded over saved edits")
        << QStringList{"load first", "draw", "save", "load second", "undo", "redo", "undo", "undo"};
    QTest::newRow("moving and deleting")
        << QStringList{"load first", "delete", "save", "move", "undo", "undo", "redo", "redo"};
    QTest::newRow("New after a save, undone")
        << QStringList{"load first", "move", "save", "new", "draw", "undo", "undo", "redo"};
    QTest::newRow("edits discarded for another file")
        << QStringList{"load first", "draw", "discard for second", "draw", "undo", "save", "redo"};
    QTest::newRow("a new document saved")
        << QStringList{"draw", "save", "image", "draw", "undo", "undo", "undo"};
}

void TestFlowDocument::modifiedMeansTheArrowsDifferFromTheFile()
{
    QFETCH(QStringList, steps);
    tarn::FlowDocument document;
    QSignalSpy announcements(&document, &tarn::FlowDocument::modifiedChanged);
    bool announced = false;
    QString lastFile; // the file last saved or loaded; none for a new document
    int newArrows = 0;
    const auto newArrow = [&newArrows] {
        ++newArrows;
        return tarn::FlowArrow{{100.0 + newArrows, 200.5}, {150.25, 210.0 + newArrows}};
    };

    QStringList done;
    for (const QString &step : steps) {
        if (step == "load first" || step == "load second") {
            lastFile = path(step.section(' ', 1) + ".ff");
            document.replace(withArrowsFrom(document, lastFile), QStringLiteral("Load flow field"), true);
        } else if (step == "discard for second") {
            lastFile = path("second.ff");
            document.replaceForgettingHistory(withArrowsFrom(document, lastFile));
            QVERIFY(!document.undoStack()->canUndo());
        } else if (step == "new") {
            lastFile.clear();
            document.replace(tarn::DocumentContent(), QStringLiteral("New"), true);
        } else if (step == "image") {
            document.replace(withNewBackground(document), QStringLiteral("Load image"), false);
        } else if (step == "draw") {
            document.addArrow(newArrow());
        } else if (step == "move") {
            document.moveArrow(0, document.arrows().at(0), newArrow());
        } else if (step == "delete") {
            document.removeArrow(0);
        } else if (step == "save") {
            lastFile = document.flowFieldPath().isEmpty() ? path("saved.ff") : document.flowFieldPath();
            writeArrows(lastFile, document.arrows());
            document.markSaved(lastFile);
            QCOMPARE(document.flowFieldPath(), lastFile);
        } else if (step == "undo") {
            QVERIFY(document.undoStack()->canUndo());
            document.undoStack()->undo();
        } else if (step == "redo") {
            QVERIFY(document.undoStack()->canRedo());
            document.undoStack()->redo();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        done << step;

        const QVector<tarn::FlowArrow> inFile =
            lastFile.isEmpty() ? QVector<tarn::FlowArrow>() : readArrows(lastFile);
        const bool differs = bytes(document.arrows()) != bytes(inFile);
        QVERIFY2(document.isModified() == differs,
                 qPrintable(QStringLiteral("after %1: %2, but the arrows %3 the file")
                                .arg(done.join(", "), document.isModified() ? "modified" : "unmodified",
                                     differs ? "differ from" : "equal")));
        if (!announcements.isEmpty())
            announced = announcements.last().at(0).toBool();
        announcements.clear();
        QVERIFY2(announced == document.isModified(),
                 qPrintable("modifiedChanged lags after " + done.join(", ")));
    }
}

// Loading an image without a companion is an undo step of its own, yet neither it nor its undo or redo
// makes the arrows count as changed, or announces anything about it.
void TestFlowDocument::backgroundAloneIsNoChange()
{
    tarn::FlowDocument document;
    document.replace(withArrowsFrom(document, path("first.ff")), QStringLiteral("Load flow field"), true);
    QVERIFY(!document.isModified());
    QSignalSpy announcements(&document, &tarn::FlowDocument::modifiedChanged);

    document.replace(withNewBackground(document), QStringLiteral("Load image"), false);
    QCOMPARE(document.undoStack()->count(), 2);
    QVERIFY(!document.isModified());
    document.undoStack()->undo();
    QVERIFY(document.background().isNull());
    QVERIFY(!document.isModified());
    document.undoStack()->redo();
    QVERIFY(!document.isModified());
    QCOMPARE(announcements.count(), 0);

    // A replacement that brings other arrows without counting them as saved is a change.
    tarn::DocumentContent others = withNewBackground(document);
    others.arrows = {{{5, 5}, {9, 9}}};
    document.replace(others, QStringLiteral("Load image"), false);
    QVERIFY(document.isModified());
    QCOMPARE(announcements.count(), 1);
}

QTEST_GUILESS_MAIN(TestFlowDocument)
#include "tst_flowdocument.moc"
