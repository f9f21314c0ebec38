/*
 * Tests the window's file commands by driving a real main window through WindowDriver: saving and
 * loading flow fields, loading background images together with their companion flow fields, New,
 * scaling arrows to a new background, Save and Save As, and the recent-files menu. Each test
 * writes its inputs into a temporary folder with writeArrows and writeImage. It queues the answer
 * to the next modal dialog before triggering an action, because the action blocks inside that
 * dialog until it is answered. The resulting arrows are then checked through points(), which
 * yields each element's start and end in order.
 */
#include <QtTest>

#include "support/TemporaryFolder.h"

#include <QFileSystemModel>
#include <QSettings>
#include <QUndoStack>

#include "app/FileCommands.h"
#include "io/FlowFieldFile.h"
#include "support/ModalDialogs.h"
#include "support/WindowDriver.h"

using namespace tarntest;

// Each private slot is one test; the ones ending in _data feed rows to the test of the same name.
class TestFileCommands : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function and before every data row, so no file from one
    // test or row is seen by the next.
    void init() { QVERIFY(folder.reset()); }
    void saveAndLoadRoundTrip();
    void emptySetSavesAnEmptyFile();
    void cancelledDialogsChangeNothing();
    void imageDialogOffersPngAndJpeg();
    void imageLoadsCompanionFlowField_data();
    void imageLoadsCompanionFlowField();
    void imageWithoutCompanionKeepsArrows();
    void unopenableFlowFieldKeepsArrows();
    void damagedFlowFieldLoadsWholeRecords();
    void flowFieldBeyondTheEditorsLimitKeepsArrows();
    void failedSaveIsReported();
    void unreadableImageKeepsBackgroundAndArrows();
    void largeImageLoads();
    void newClearsBackgroundAndArrows();
    void backgroundOfAnotherSizeAsksToScaleTheArrows_data();
    void backgroundOfAnotherSizeAsksToScaleTheArrows();
    void companionFlowFieldReplacesArrowsWithoutAsking();
    void bytesOfAnotherKindAreNotTakenForArrows_data();
    void bytesOfAnotherKindAreNotTakenForArrows();
    void arrowsOutsideTheImageAreCounted();
    void saveWritesTheDocumentsFileAndSaveAsAsks();
    void recentFilesOpenAgainInTheNextSession();

private:
    // Resolves a bare file name inside the temporary folder.
    QString path(const QString &name) const { return folder.filePath(name); }
    // Writes the arrows through the library's own saver, so the tests read files in the real
    // format. On failure QVERIFY2 records the library's message, but it only returns from this
    // helper, so the calling test runs on.
    static void writeArrows(const QString &file, const QVector<tarn::FlowArrow> &arrows)
    {
        const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(file, arrows);
        QVERIFY2(saved.ok(), qPrintable(saved.failure().text));
    }
    // Writes a solid-colour image; QImage::save picks the format from the extension, so the same
    // helper makes .png and .jpg files.
    static void writeImage(const QString &file, QSize size, QColor colour = Qt::darkGreen)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(file));
    }
    // Two points per arrow, start then end, in element order, so an expected vector such as {{1,
    // 2}, {3, 4}} means one arrow from (1, 2) to (3, 4).
    static QVector<QPointF> points(const WindowDriver &driver)
    {
        QVector<QPointF> result;
        for (const Tarn_FlowElement *element : driver.elements())
            result << element->startPos() << element->endPos();
        return result;
    }

    // Emptied again by init before every test and row.
    tarntest::TemporaryFolder folder;
};

void TestFileCommands::saveAndLoadRoundTrip()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(10, 20), QPointF(30, 40));
    driver.drag(QPointF(100, 100), QPointF(150, 120));
    driver.drag(QPointF(300, 250), QPointF(250, 200));
    const QVector<QPointF> drawn = points(driver);

    // The answer is queued first because trigger does not return until the dialog closes; seen
    // receives the dialog's title and filter for the check below.
    const auto seen = answerNextFileDialog(path("three.ff"));
    driver.action("action_Save_flow_field")->trigger();
    QCOMPARE(*seen, (QStringList{"Save flow field", "Flow field (*.ff)"}));
    QFile file(path("three.ff"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Three arrows in 96 bytes: each arrow is a fixed 32-byte record.
    QCOMPARE(bytes.size(), 96);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("40 24 00 00 00 00 00 00"));

    // Clearing the arrows first means the comparison below can only pass if the load brought them
    // back.
    driver.action("action_New")->trigger();
    const auto seenLoad = answerNextFileDialog(path("three.ff"));
    driver.action("action_Load_flow_field")->trigger();
    QCOMPARE(*seenLoad, (QStringList{"Load flow field", "Flow field (*.ff)"}));
    QCOMPARE(points(driver), drawn);
}

void TestFileCommands::emptySetSavesAnEmptyFile()
{
    WindowDriver driver;
    // An empty arrow set writes a file of zero bytes rather than failing or writing nothing.
    answerNextFileDialog(path("empty.ff"));
    driver.action("action_Save_flow_field")->trigger();
    QCOMPARE(QFileInfo(path("empty.ff")).size(), 0);

    // The new arrow is unsaved, so loading first asks about it; Discard lets the empty file
    // replace it, leaving no arrows.
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(path("empty.ff"));
    const auto prompt = answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_Load_flow_field")->trigger();
    QVERIFY(prompt->shown);
    QVERIFY(driver.elements().isEmpty());
}

void TestFileCommands::cancelledDialogsChangeNothing()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 100));
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    // Each of the three dialogs is answered with no file name, as a cancel, and must leave the
    // arrow and the 200 x 100 background as they were.
    for (const char *action : {"action_Save_flow_field", "action_Load_flow_field", "action_Load_image"}) {
        answerNextFileDialog(QString());
        driver.action(action)->trigger();
        QCOMPARE(driver.elements().size(), 1);
        QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(200, 100));
    }
    // The cancelled save created no file in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

void TestFileCommands::imageDialogOffersPngAndJpeg()
{
    // Eight empty files, six of them with image extensions in upper or lower case; opening them
    // for writing is enough to create them.
    for (const char *name : {"a.png", "b.jpg", "c.jpeg", "D.PNG", "e.txt", "f.ff", "g.tga", "H.EXR"})
        QFile(path(name)).open(QIODevice::WriteOnly);
    WindowDriver driver;
    QStringList offered;
    QStringList filters;
    // The dialog is examined while it is modal: it is pointed at the test folder, its filters are
    // copied and its internal file model is asked which files it lists before it is rejected.
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->setDirectory(folder.path());
        filters = dialog->nameFilters();
        auto *model = dialog->findChild<QFileSystemModel *>();
        const QModelIndex listed = model->index(folder.path());
        // The first filter offers every image, in either case, and hides the rest: two of the eight files.
        QTRY_COMPARE(model->rowCount(listed), 6);
        for (int row = 0; row < model->rowCount(listed); ++row)
            offered << model->fileName(model->index(row, 0, listed));
        dialog->reject();
    });
    driver.action("action_Load_image")->trigger();
    QCOMPARE(filters, (QStringList{"All supported images (*.png *.jpg *.jpeg *.tga *.tif *.tiff *.exr *.psd "
                                   "*.dds)",
                                   "Images (*.png; *.jpg)", "TGA (*.tga)", "TIFF (*.tif *.tiff)",
                                   "OpenEXR (*.exr)", "Photoshop (*.psd)", "DDS (*.dds)"}));
    // The default sort is case-sensitive, so the upper-case names come first in the expected list.
    offered.sort();
    QCOMPARE(offered, (QStringList{"D.PNG", "H.EXR", "a.png", "b.jpg", "c.jpeg", "g.tga"}));
}

// The companion's name is the image's name up to its first dot, so river.old.png still finds
// river.ff.
void TestFileCommands::imageLoadsCompanionFlowField_data()
{
    QTest::addColumn<QString>("imageName");
    QTest::newRow("river.png finds river.ff") << "river.png";
    QTest::newRow("river.old.png finds river.ff") << "river.old.png";
    QTest::newRow("river.jpg finds river.ff") << "river.jpg";
}

void TestFileCommands::imageLoadsCompanionFlowField()
{
    QFETCH(QString, imageName);
    writeImage(path(imageName), QSize(320, 240));
    writeArrows(path("river.ff"), {{{1, 2}, {3, 4}}, {{50, 60}, {70, 80}}});
    WindowDriver driver;
    // This unsaved arrow is why a prompt appears; Discard lets the companion's two arrows replace
    // it.
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(path(imageName));
    const auto prompt = answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_Load_image")->trigger();
    QVERIFY(prompt->shown);
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(320, 240));
    QCOMPARE(points(driver), (QVector<QPointF>{{1, 2}, {3, 4}, {50, 60}, {70, 80}}));
}

void TestFileCommands::imageWithoutCompanionKeepsArrows()
{
    // No lake.ff exists, so the image is replaced and the drawn arrow stays.
    writeImage(path("lake.png"), QSize(64, 32));
    WindowDriver driver;
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(path("lake.png"));
    driver.action("action_Load_image")->trigger();
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(64, 32));
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::unopenableFlowFieldKeepsArrows()
{
    WindowDriver driver;
    driver.setBackground(QSize(100, 100));
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    const QString missing = path("typo.ff");
    // The dialog only accepts existing files, so the file goes away after it was chosen.
    writeArrows(missing, {});
    // The name is typed and then the file removed before the dialog is accepted, so the load
    // itself meets a missing file.
    whenModal<QFileDialog>([missing](QFileDialog *dialog) {
        typeFileName(dialog, missing);
        QFile::remove(missing);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // skips the dialog's checks
    });
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QVERIFY(box->shown);
    QVERIFY2(box->text.contains(missing), qPrintable(box->text));
    // A single button: the box only reports the failure and offers no choice.
    QCOMPARE(box->buttonCount, 1);
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::damagedFlowFieldLoadsWholeRecords()
{
    WindowDriver driver;
    // The fixture holds three records, one of which cannot be read; the two whole ones load and
    // the box counts the bad one.
    const QString fixture = QStringLiteral(TARN_TEST_DATA_DIR "/nan_record.ff");
    answerNextFileDialog(fixture);
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(QLatin1String("1 of its 3 records could not be read")),
             qPrintable(box->text));
    QCOMPARE(points(driver), (QVector<QPointF>{{1, 2}, {3, 4}, {9, 10}, {11, 12}}));
}

// A flow field of a million arrows would take gigabytes of canvas items: one arrow over the limit is refused
// with the reason, before anything is asked or replaced.
void TestFileCommands::flowFieldBeyondTheEditorsLimitKeepsArrows()
{
    const QString file = path("too-many.ff");
    // One arrow more than FileCommands::maxArrowsShown, all the same, is enough to be refused.
    writeArrows(file, QVector<tarn::FlowArrow>(FileCommands::maxArrowsShown + 1, {{1, 1}, {2, 2}}));
    WindowDriver driver;
    driver.setBackground(QSize(100, 100));
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(file);
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(file) && box->text.contains(QLatin1String("more than the")),
             qPrintable(box->text));
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::failedSaveIsReported()
{
    WindowDriver driver;
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    // The folder does not exist, so writing fails even though the dialog was accepted.
    const QString target = path("missing-folder/arrows.ff");
    whenModal<QFileDialog>([target](QFileDialog *dialog) {
        typeFileName(dialog, target);
        // Accepting directly skips the dialog's own check that the folder exists.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // skips the dialog's checks
    });
    const auto box = acceptNextMessageBox();
    driver.action("action_Save_flow_field")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(target), qPrintable(box->text));
    // No partial file is left behind.
    QVERIFY(!QFileInfo::exists(target));
}

void TestFileCommands::unreadableImageKeepsBackgroundAndArrows()
{
    // The fixture is copied under a .png name, and a companion broken.ff is written beside it.
    QFile::copy(QStringLiteral(TARN_TEST_DATA_DIR "/not_an_image.png"), path("broken.png"));
    writeArrows(path("broken.ff"), {{{1, 1}, {2, 2}}});
    WindowDriver driver;
    driver.setBackground(QSize(120, 90));
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(path("broken.png"));
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_image")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(path("broken.png")), qPrintable(box->text));
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(120, 90));
    // The failed image leaves both the old background and the drawn arrow, so the companion is not
    // loaded either.
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::largeImageLoads()
{
    // 8192 x 8192 pixels still load as one background.
    writeImage(path("huge.png"), QSize(8192, 8192));
    WindowDriver driver;
    answerNextFileDialog(path("huge.png"));
    driver.action("action_Load_image")->trigger();
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(8192, 8192));
}

void TestFileCommands::newClearsBackgroundAndArrows()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(100, 100), QPointF(200, 150));
    driver.drag(QPointF(10, 10), QPointF(50, 50));
    const auto prompt = answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_New")->trigger();
    QVERIFY(prompt->shown);
    QVERIFY(driver.elements().isEmpty());
    // New also empties the background to a null pixmap.
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
    // The picture, the layer that paints the arrows and the selection's frame, hidden.
    QCOMPARE(driver.scene()->items().size(), 3);
}

// Starting from a 400 x 200 background, the arrows (40, 20) to (100, 60) and (390, 190) to (200,
// 100) are scaled per axis. At 100 x 100, x is multiplied by 0.25 and y by 0.5, so 390, 190
// becomes 97.5, 95.
void TestFileCommands::backgroundOfAnotherSizeAsksToScaleTheArrows_data()
{
    QTest::addColumn<QSize>("newSize");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("defaultAnswer");
    // The default answer is Yes when the new size keeps the old shape and No when it changes it.
    QTest::addColumn<QVector<QPointF>>("expected"); // empty: nothing loaded
    const QVector<QPointF> kept{{40, 20}, {100, 60}, {390, 190}, {200, 100}};
    // Halving both axes: (40, 20) becomes (20, 10).
    QTest::newRow("half size, scaled") << QSize(200, 100) << int(QMessageBox::Yes) << int(QMessageBox::Yes)
                                       << QVector<QPointF>{{20, 10}, {50, 30}, {195, 95}, {100, 50}};
    QTest::newRow("twice the size, scaled")
        << QSize(800, 400) << int(QMessageBox::Yes) << int(QMessageBox::Yes)
        << QVector<QPointF>{{80, 40}, {200, 120}, {780, 380}, {400, 200}};
    QTest::newRow("half size, kept") << QSize(200, 100) << int(QMessageBox::No) << int(QMessageBox::Yes)
                                     << kept;
    QTest::newRow("another shape, scaled") << QSize(100, 100) << int(QMessageBox::Yes) << int(QMessageBox::No)
                                           << QVector<QPointF>{{10, 10}, {25, 30}, {97.5, 95}, {50, 50}};
    QTest::newRow("another shape, kept")
        << QSize(100, 100) << int(QMessageBox::No) << int(QMessageBox::No) << kept;
    // Cancel loads nothing: the background, arrows and undo stack stay as they were.
    QTest::newRow("cancelled") << QSize(200, 100) << int(QMessageBox::Cancel) << int(QMessageBox::Yes)
                               << QVector<QPointF>();
}

// A 4K final texture loaded over its 2K proxy: the arrows may follow the picture, as one undo step that
// brings back the old background and the arrows' exact coordinates together.
void TestFileCommands::backgroundOfAnotherSizeAsksToScaleTheArrows()
{
    QFETCH(QSize, newSize);
    QFETCH(int, answer);
    QFETCH(int, defaultAnswer);
    QFETCH(QVector<QPointF>, expected);
    writeImage(path("final.png"), newSize);
    WindowDriver driver;
    driver.setBackground(QSize(400, 200));
    driver.drag(QPointF(40, 20), QPointF(100, 60));
    driver.drag(QPointF(390, 190), QPointF(200, 100));
    const QVector<QPointF> before = points(driver);
    // Counting undo steps shows that a load with scaling adds exactly one.
    const int stepsBefore = driver.document()->undoStack()->count();

    answerNextFileDialog(path("final.png"));
    QString question;
    int shownDefault = 0;
    // Records the question and its default button, then clicks the row's answer.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        shownDefault = int(box->standardButton(box->defaultButton()));
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    driver.action("action_Load_image")->trigger();
    QVERIFY2(question.contains(QLatin1String("Scale the arrows")), qPrintable(question));
    QCOMPARE(shownDefault, defaultAnswer);
    if (expected.isEmpty()) {
        QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(400, 200));
        QCOMPARE(points(driver), before);
        QCOMPARE(driver.document()->undoStack()->count(), stepsBefore);
        return;
    }
    QCOMPARE(driver.pixmapItem()->pixmap().size(), newSize);
    QCOMPARE(points(driver), expected);
    QCOMPARE(driver.document()->undoStack()->count(), stepsBefore + 1);
    // A single undo brings back the 400 x 200 background and the unscaled coordinates together;
    // redo scales them again.
    driver.action("actionUndo")->trigger();
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(400, 200));
    QCOMPARE(points(driver), before);
    driver.action("actionRedo")->trigger();
    QCOMPARE(points(driver), expected);
}

// The image's own flow field replaces the arrows as always: they were drawn on this image.
void TestFileCommands::companionFlowFieldReplacesArrowsWithoutAsking()
{
    writeImage(path("river.png"), QSize(800, 400));
    writeArrows(path("river.ff"), {{{700, 300}, {750, 350}}});
    WindowDriver driver;
    driver.setBackground(QSize(400, 200));
    driver.drag(QPointF(40, 20), QPointF(100, 60));
    answerNextFileDialog(path("river.png"));
    // The 800 x 400 image over the 400 x 200 background would normally ask about scaling; with a
    // companion, the only prompt is the one about the unsaved arrow.
    const auto prompt = answerNextMessageBox(QMessageBox::Discard); // about the unsaved arrow, not scaling
    driver.action("action_Load_image")->trigger();
    QVERIFY(prompt->shown);
    QVERIFY2(prompt->text.contains(QLatin1String("save")), qPrintable(prompt->text));
    QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(800, 400));
    QCOMPARE(points(driver), (QVector<QPointF>{{700, 300}, {750, 350}}));
    // No scaling question was left open.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFileCommands::bytesOfAnotherKindAreNotTakenForArrows_data()
{
    QTest::addColumn<bool>("loadAnyway");
    QTest::newRow("cancelled") << false;
    QTest::newRow("loaded anyway") << true;
}

// Fifty bytes of text read as one whole record, whose coordinates lie some 10^281 pixels away, and a cut-off
// one: the window says what the file is instead of loading an invisible arrow.
void TestFileCommands::bytesOfAnotherKindAreNotTakenForArrows()
{
    QFETCH(bool, loadAnyway);
    QFile text(path("notes.ff"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // With 32-byte records, 50 bytes are one whole record plus 18 cut-off bytes: the two records
    // the message counts.
    text.write(QByteArray(50, 'z'));
    text.close();
    WindowDriver driver;
    driver.setBackground(QSize(100, 100));
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    answerNextFileDialog(path("notes.ff"));
    QString said;
    int shownDefault = 0;
    QString unsaved, outside; // the boxes that follow, one after the other
    // Each handler registers the next one before clicking, so the three boxes are answered in
    // order: the warning about the file, the prompt about unsaved arrows, and the notice of arrows
    // outside the image.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        said = box->text() + QLatin1Char('\n') + box->informativeText();
        shownDefault = int(box->standardButton(box->defaultButton()));
        box->button(loadAnyway ? QMessageBox::Yes : QMessageBox::Cancel)->click();
        if (loadAnyway)
            whenModal<QMessageBox>([&](QMessageBox *next) {
                unsaved = next->text();
                next->button(QMessageBox::Discard)->click();
                whenModal<QMessageBox>([&](QMessageBox *last) {
                    outside = last->text();
                    last->accept();
                });
            });
    });
    driver.action("action_Load_flow_field")->trigger();
    QVERIFY2(said.startsWith(path("notes.ff") + QLatin1String(" does not look like a flow field.")),
             qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("50 bytes long: of its 2 records, 1 could not be read and 1 lie")),
             qPrintable(said));
    // Cancel is the default, so pressing Enter keeps the current arrows.
    QCOMPARE(shownDefault, int(QMessageBox::Cancel));
    if (!loadAnyway) {
        QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
        return;
    }
    QVERIFY2(unsaved.contains(QLatin1String("save them")), qPrintable(unsaved));
    QVERIFY2(outside.startsWith(QLatin1String("1 of the 1 arrows")), qPrintable(outside));
    // Loading anyway keeps the one whole record as an arrow; the cut-off bytes give none.
    QCOMPARE(driver.elements().size(), 1);
}

// Arrows made for a larger image: the window says how many lie outside, and Fit to Window shows them.
void TestFileCommands::arrowsOutsideTheImageAreCounted()
{
    // Against a 100 x 100 image, the first arrow lies inside, the second ends at x = 2500 and the
    // third starts at x = -400, so two of the three are counted as outside.
    const QVector<tarn::FlowArrow> arrows{
        {{10, 10}, {90, 90}}, {{50, 50}, {2500, 50}}, {{-400, 20}, {-10, 1800}}};
    writeArrows(path("wide.ff"), arrows);
    WindowDriver driver;
    driver.setBackground(QSize(100, 100));
    answerNextFileDialog(path("wide.ff"));
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QVERIFY(box->shown);
    QCOMPARE(box->text, QStringLiteral("2 of the 3 arrows in %1 lie partly or wholly outside the 100 x 100 "
                                       "image; Fit to Window shows them all.")
                            .arg(path("wide.ff")));
    QCOMPARE(driver.elements().size(), 3);
    // After Fit to Window, all six endpoints must map into the viewport's rectangle.
    driver.action("actionFitToWindow")->trigger();
    const QRect room = driver.view()->viewport()->rect();
    for (const tarn::FlowArrow &arrow : arrows)
        for (const QPointF &point : {arrow.start, arrow.end})
            QVERIFY2(room.contains(driver.toView(point)),
                     qPrintable(QStringLiteral("%1, %2").arg(point.x()).arg(point.y())));
}

// Ctrl+S writes the flow field the arrows came from without a question; Ctrl+Shift+S asks for another,
// which then becomes the document's.
void TestFileCommands::saveWritesTheDocumentsFileAndSaveAsAsks()
{
    writeArrows(path("first.ff"), {{{1, 2}, {3, 4}}});
    WindowDriver driver;
    // Opening the file makes first.ff the document's path, which Ctrl+S then writes to without a
    // dialog.
    driver.window.openFiles({path("first.ff")});
    driver.drag(QPointF(50, 50), QPointF(80, 60));
    driver.window.activateWindow(); // shortcuts reach only the active window
    QVERIFY(QTest::qWaitForWindowActive(&driver.window));
    // The file now holds the loaded arrow plus the dragged one, and the window is no longer marked
    // modified.
    QTest::keyClick(&driver.window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!driver.window.isWindowModified());
    QCOMPARE(tarn::loadFlowFieldFile(path("first.ff")).value().arrows.size(), 2);

    driver.drag(QPointF(150, 50), QPointF(180, 60));
    const auto seen = answerNextFileDialog(path("second.ff"));
    // Save As writes all three arrows to the new file, leaves first.ff with its two, and moves the
    // document and the title to second.ff.
    QTest::keyClick(&driver.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(seen->value(0), QStringLiteral("Save flow field"));
    QCOMPARE(tarn::loadFlowFieldFile(path("second.ff")).value().arrows.size(), 3);
    QCOMPARE(tarn::loadFlowFieldFile(path("first.ff")).value().arrows.size(), 2);
    QCOMPARE(driver.document()->flowFieldPath(), path("second.ff"));
    QVERIFY(driver.window.windowTitle().startsWith(QLatin1String("second.ff")));
}

void TestFileCommands::recentFilesOpenAgainInTheNextSession()
{
    // The recent list is kept in QSettings across windows, so it is cleared before and after to
    // keep other runs out.
    QSettings().clear();
    writeImage(path("pond.png"), QSize(64, 48));
    writeArrows(path("pond.ff"), {{{5, 6}, {7, 8}}});
    writeArrows(path("a&b.ff"), {{{1, 2}, {3, 4}}, {{10, 20}, {30, 40}}});
    // Reads the recent menu's entries, writing separators as "---".
    const auto recentTexts = [](const WindowDriver &driver) {
        QStringList texts;
        for (QAction *action : driver.window.findChild<QMenu *>(QStringLiteral("menuOpen_Recent"))->actions())
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    };
    {
        // The first window lives only in this block, so the second window below has to read the
        // list back from the settings.
        WindowDriver first;
        QCOMPARE(recentTexts(first), QStringList{"&Clear Menu"});
        // The file opened last comes first, and the & in a&b.ff is doubled so that it shows
        // instead of becoming a shortcut.
        first.window.openFiles({path("a&b.ff"), path("pond.png")});
        QCOMPARE(recentTexts(first),
                 (QStringList{QStringLiteral("&1 pond.png  (%1)").arg(folder.path()),
                              QStringLiteral("&2 a&&b.ff  (%1)").arg(folder.path()), "---", "&Clear Menu"}));
    }
    WindowDriver second;
    // Both files, the separator and Clear Menu survived into the new session.
    QCOMPARE(recentTexts(second).size(), 4);
    // The image brings its companion with it, as the File menu would.
    second.window.findChild<QMenu *>(QStringLiteral("menuOpen_Recent"))->actions().at(0)->trigger();
    QCOMPARE(second.pixmapItem()->pixmap().size(), QSize(64, 48));
    QCOMPARE(points(second), (QVector<QPointF>{{5, 6}, {7, 8}}));
    // Nothing is unsaved, so nothing is asked.
    second.window.findChild<QMenu *>(QStringLiteral("menuOpen_Recent"))->actions().at(1)->trigger();
    QCOMPARE(second.elements().size(), 2);
    // A file that has gone says so, once: its entry leaves the menu.
    QVERIFY(QFile::remove(path("a&b.ff")));
    const auto gone = acceptNextMessageBox();
    second.window.findChild<QMenu *>(QStringLiteral("menuOpen_Recent"))->actions().at(0)->trigger();
    QVERIFY2(gone->shown && gone->text.contains(QLatin1String("a&b.ff")), qPrintable(gone->text));
    QCOMPARE(recentTexts(second),
             (QStringList{QStringLiteral("&1 pond.png  (%1)").arg(folder.path()), "---", "&Clear Menu"}));
    // The last entry is Clear Menu, which empties the list down to itself.
    second.window.findChild<QMenu *>(QStringLiteral("menuOpen_Recent"))->actions().last()->trigger();
    QCOMPARE(recentTexts(second), QStringList{"&Clear Menu"});
    QSettings().clear();
}

// QTEST_MAIN builds the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
