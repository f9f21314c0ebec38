#include <QtTest>

#include <QBuffer>
#include <QUndoStack>

#include "document/FlowDocument.h"
#include "io/FlowFieldFile.h"
#include "support/TemporaryFolder.h"

using namespace tarntest;

// The document on its own, without a window: after any walk through edits, saves, loads, undo and redo it
// counts as modified exactly when its arrows differ from the flow field file they were last saved to or
// loaded from, and it says so through modifiedChanged.
class TestFlowDocument : public QObject
{
    Q_OBJECT

private slots:
    void init();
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
