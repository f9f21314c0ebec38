#include <QtTest>

#include <QComboBox>
#include <QStatusBar>
#include <QtEndian>

#include "support/TemporaryFolder.h"

#include "editing/CanvasView.h"
#include "flowmap/FlowmapMethods.h"
#include "io/ImageWriting.h"
#include "support/ModalDialogs.h"
#include "support/PngCompression.h"
#include "support/WindowDriver.h"

using namespace tarntest;
using tarn::FlowmapMethod;

// The export commands and "Repeat Last Export", driven through the real window.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // The export options, which remember the depth of the last file type, live in the test's own settings,
    // never the user's, and start as defaults for every test.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QSettings().clear();
        QVERIFY(folder.reset());
    }
    void cleanupTestCase() { QSettings().clear(); }
    void repeatBeforeAnyExportWarns();
    void exportWritesTheMethodsMap_data();
    void exportWritesTheMethodsMap();
    void cancelledExportKeepsTheRecord();
    void nameWithSemicolonAndDigitRepeats();
    void cubicWithNineArrowsWarnsThenRepeatsWithTen();
    void unwritableTargetsAreReported_data();
    void unwritableTargetsAreReported();
    void repeatUsesCurrentArrowsAndBackground();
    void nameWithoutSuffixTakesPng();
    void fileTypeGivesTheSuffixAndTheDepth();
    void fastPngKeepsThePixelsAtZlibLevelOne();
    void cancelledExportWritesNothing_data();
    void cancelledExportWritesNothing();
    void exportWithoutBackgroundAsksForOne_data();
    void exportWithoutBackgroundAsksForOne();
    void windowGoesOnWhileAnExportRuns();
    void exportUsesTheArrowsAsTheyWereWhenItStarted();
    void timeLeftIsGuessedFromTheProgress_data();
    void timeLeftIsGuessedFromTheProgress();
    void closingDuringAnExportAsks_data();
    void closingDuringAnExportAsks();

private:
    QString path(const QString &name) const { return folder.filePath(name); }
    static void drawArrows(WindowDriver &driver, int count) { driver.drawSpreadArrows(count); }
    static QImage expected(const WindowDriver &driver, FlowmapMethod method)
    {
        QVector<tarn::FlowArrow> arrows;
        for (const Tarn_FlowElement *element : driver.elements())
            arrows.append(element->arrow());
        return tarn::computeFlowmap(method, arrows, driver.pixmapItem()->pixmap().size())
            .value().convertToFormat(QImage::Format_ARGB32);
    }
    static QImage written(const QString &file) { return QImage(file).convertToFormat(QImage::Format_ARGB32); }
    static QByteArray bytes(const QString &file)
    {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    // The OpenEXR writer stamps a file with the second it was written in (its capDate attribute): the
    // bytes of two files written a second apart differ only there.
    static QByteArray exrBytesWithoutDate(const QString &file)
    {
        QByteArray exr = bytes(file);
        const QByteArray attribute("capDate\0string\0", 15);
        const qsizetype at = exr.indexOf(attribute);
        if (at < 0 || at + attribute.size() + 4 > exr.size())
            return exr;
        const qsizetype sizeAt = at + attribute.size();
        const qsizetype length = qFromLittleEndian<qint32>(exr.constData() + sizeAt);
        exr.replace(sizeAt + 4, length, QByteArray(length, '0'));
        return exr;
    }
    static QAction *exportAction(const WindowDriver &driver, FlowmapMethod method)
    {
        return driver.action(tarn::methodInfo(method).actionObjectName.toLatin1().constData());
    }
    void exportTo(WindowDriver &driver, FlowmapMethod method, const QString &file)
    {
        answerNextFileDialog(file);
        exportAction(driver, method)->trigger();
        driver.waitForExport();
    }
    static void repeat(WindowDriver &driver)
    {
        QTest::mouseClick(driver.button("expAndSwitchBtn"), Qt::LeftButton);
        driver.waitForExport();
    }
    // Starts an export that lasts seconds, and returns at once.
    void startLongExport(WindowDriver &driver, const QString &file)
    {
        driver.setBackground(QSize(40, 30));
        drawArrows(driver, 12);
        driver.setBackground(QSize(2048, 2048));
        answerNextFileDialog(file);
        exportAction(driver, FlowmapMethod::Natural)->trigger();
    }

    // Waits for the running export's line in the status bar, checks that nothing modal stands in the
    // user's way, and cancels the export with the line's button.
    static bool cancelFromStatusBar(WindowDriver &driver)
    {
        if (!QTest::qWaitFor([&driver] { return driver.cancelExportButton()->isVisible(); }))
            return false;
        const bool nothingModal = !QApplication::activeModalWidget();
        QTest::mouseClick(driver.cancelExportButton(), Qt::LeftButton);
        driver.waitForExport();
        return nothingModal && !driver.exportProgress()->isVisible();
    }

    tarntest::TemporaryFolder folder;
};

void TestExport::repeatBeforeAnyExportWarns()
{
    WindowDriver driver;
    const auto box = acceptNextMessageBox();
    repeat(driver);
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("Repeat Last Export"));
    QCOMPARE(box->text, QStringLiteral("You haven't exported the flowmap yet!"));
    QCOMPARE(box->buttonCount, 1);
}

void TestExport::exportWritesTheMethodsMap_data()
{
    QTest::addColumn<char>("method");
    QTest::addColumn<QString>("file");
    QTest::newRow("natural neighbour, png") << char(FlowmapMethod::Natural) << "natural.png";
    QTest::newRow("linear, png") << char(FlowmapMethod::Linear) << "linear.png";
    QTest::newRow("cubic, png") << char(FlowmapMethod::Cubic) << "cubic.png";
}

void TestExport::exportWritesTheMethodsMap()
{
    QFETCH(char, method);
    QFETCH(QString, file);
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    drawArrows(driver, 12);
    const auto seen = answerNextFileDialog(path(file));
    exportAction(driver, FlowmapMethod(method))->trigger();
    QCOMPARE(*seen,
             (QStringList{"Save flowmap", "PNG 8-bit (*.png)", "PNG 16-bit (*.png)",
                          "JPEG 8-bit (*.jpg *.jpeg)", "TGA 8-bit (*.tga)", "TIFF 8-bit (*.tif *.tiff)",
                          "TIFF 16-bit (*.tif *.tiff)", "OpenEXR half (*.exr)", "OpenEXR float (*.exr)"}));
    driver.waitForExport();
    QCOMPARE(written(path(file)), expected(driver, FlowmapMethod(method)));

    // The repeat rewrites the same file with the same method, without asking.
    QVERIFY(QFile::remove(path(file)));
    repeat(driver);
    QCOMPARE(written(path(file)), expected(driver, FlowmapMethod(method)));
}

void TestExport::cancelledExportKeepsTheRecord()
{
    WindowDriver driver;
    driver.setBackground(QSize(90, 60));
    drawArrows(driver, 4);
    exportTo(driver, FlowmapMethod::Natural, path("first.png"));
    answerNextFileDialog(QString());
    driver.action("action_Export_flow_map_fast")->trigger();
    QVERIFY(QFile::remove(path("first.png")));
    repeat(driver);
    QCOMPARE(written(path("first.png")), expected(driver, FlowmapMethod::Natural));
}

void TestExport::nameWithSemicolonAndDigitRepeats()
{
    WindowDriver driver;
    driver.setBackground(QSize(90, 60));
    drawArrows(driver, 5);
    exportTo(driver, FlowmapMethod::Linear, path("a;b2.png"));
    QVERIFY(QFile::remove(path("a;b2.png")));
    repeat(driver);
    QCOMPARE(written(path("a;b2.png")), expected(driver, FlowmapMethod::Linear));
}

// Cubic's count of arrows is checked before a file is asked for, and the warning carries the method's menu
// name; so does the method's own refusal, which comes once the map is being computed.
void TestExport::cubicWithNineArrowsWarnsThenRepeatsWithTen()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver, 9);
    // A file dialog first would wait for an answer that never comes, and this test would time out.
    const auto box = acceptNextMessageBox();
    exportAction(driver, FlowmapMethod::Cubic)->trigger();
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("Cubic Interpolation"));
    QCOMPARE(box->text, QStringLiteral("Cubic Interpolation needs at least 10 arrows; there are 9.\n"
                                       "Draw 1 more, or choose another method."));
    QVERIFY(!driver.exportRunning());

    driver.drag(QPointF(190, 140), QPointF(180, 130));
    exportTo(driver, FlowmapMethod::Cubic, path("cubic.png"));
    QCOMPARE(written(path("cubic.png")), expected(driver, FlowmapMethod::Cubic));

    // The repeat checks the arrows as they are now, before touching the file.
    QVERIFY(QFile::remove(path("cubic.png")));
    driver.action("actionUndo")->trigger();
    const auto again = acceptNextMessageBox();
    repeat(driver);
    QVERIFY(again->shown);
    QCOMPARE(again->title, QStringLiteral("Cubic Interpolation"));
    QVERIFY(!QFileInfo::exists(path("cubic.png")));

    // Ten arrows whose midpoints lie on one line: the method itself refuses, under the same name.
    answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_New")->trigger();
    driver.setBackground(QSize(200, 150));
    for (int i = 0; i < 10; ++i)
        driver.drag(QPointF(10 + 15 * i, 20), QPointF(14 + 15 * i, 30));
    const auto refusal = acceptNextMessageBox();
    exportTo(driver, FlowmapMethod::Cubic, path("line.png"));
    QTRY_VERIFY(refusal->shown);
    QCOMPARE(refusal->title, QStringLiteral("Cubic Interpolation"));
    QVERIFY(!QFileInfo::exists(path("line.png")));
}

void TestExport::unwritableTargetsAreReported_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("folderInTheWay");
    QTest::newRow("missing folder") << "no/such/folder/map.png" << false;
    QTest::newRow("suffix names no format") << "map.flowmap" << false;
    QTest::newRow("a folder of that name") << "taken.png" << true;
}

void TestExport::unwritableTargetsAreReported()
{
    QFETCH(QString, file);
    QFETCH(bool, folderInTheWay);
    WindowDriver driver;
    driver.setBackground(QSize(40, 30));
    drawArrows(driver, 3);
    const QString target = path(file);
    if (folderInTheWay)
        QVERIFY(QDir(folder.path()).mkdir(file));
    whenModal<QFileDialog>([target](QFileDialog *dialog) {
        typeFileName(dialog, target);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    const auto box = acceptNextMessageBox();
    driver.action("action_Export_flow_map")->trigger();
    QTRY_VERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("Save flowmap"));
    QVERIFY2(box->text.contains(target), qPrintable(box->text));
    if (folderInTheWay)
        QVERIFY(QDir(target).isEmpty());
    else
        QVERIFY(!QFileInfo::exists(target));
    QVERIFY(driver.button("expAndSwitchBtn")->isEnabled());
    QVERIFY(driver.window.statusBar()->currentMessage().isEmpty());

    // The record was still updated: the repeat tries the same file and says so again.
    const auto again = acceptNextMessageBox();
    repeat(driver);
    QTRY_VERIFY(again->shown);
    QVERIFY2(again->text.contains(target), qPrintable(again->text));
}

void TestExport::repeatUsesCurrentArrowsAndBackground()
{
    WindowDriver driver;
    driver.setBackground(QSize(80, 60));
    drawArrows(driver, 6);
    exportTo(driver, FlowmapMethod::Natural, path("edited.png"));
    driver.drag(QPointF(70, 50), QPointF(60, 55));
    driver.setBackground(QSize(120, 100));
    repeat(driver);
    const QImage image = written(path("edited.png"));
    QCOMPARE(image.size(), QSize(120, 100));
    QCOMPARE(image, expected(driver, FlowmapMethod::Natural));
}

// Drafts: the export writes the same pixels, compressed at zlib level 1; Repeat Last Export follows the
// setting as it is when repeating.
void TestExport::fastPngKeepsThePixelsAtZlibLevelOne()
{
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    drawArrows(driver, 12);
    QAction *fastPng = driver.action("actionFastPng");
    QVERIFY(fastPng && !fastPng->isChecked());
    fastPng->setChecked(true);
    exportTo(driver, FlowmapMethod::Natural, path("draft.png"));
    QCOMPARE(written(path("draft.png")), expected(driver, FlowmapMethod::Natural));
    QCOMPARE(pngCompressionLevelField(path("draft.png")), 0);
    fastPng->setChecked(false);
    repeat(driver);
    QCOMPARE(written(path("draft.png")), expected(driver, FlowmapMethod::Natural));
    QCOMPARE(pngCompressionLevelField(path("draft.png")), 2);
}

void TestExport::nameWithoutSuffixTakesPng()
{
    WindowDriver driver;
    driver.setBackground(QSize(40, 30));
    drawArrows(driver, 3);
    exportTo(driver, FlowmapMethod::Linear, path("map"));
    QVERIFY(!QFileInfo::exists(path("map")));
    QCOMPARE(written(path("map.png")), expected(driver, FlowmapMethod::Linear));
    QCOMPARE(driver.window.statusBar()->currentMessage(),
             QStringLiteral("Exported the flow map to %1").arg(path("map.png")));
}

// The dialog suggests the document's name for the map; choosing a type changes the suggested name's suffix
// and sets the depth, which the next export starts from: an EXR at half, then a PNG at 8 bits, with no
// option changed in between.
void TestExport::fileTypeGivesTheSuffixAndTheDepth()
{
    QImage background(40, 30, QImage::Format_RGB32);
    background.fill(Qt::darkBlue);
    QVERIFY(background.save(path("river.png")));
    WindowDriver driver;
    driver.window.openFiles({path("river.png")});
    drawArrows(driver, 4);
    const auto chooseType = [](QFileDialog *dialog, const QString &type) {
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        const int index = types->findText(type);
        types->setCurrentIndex(index);
        emit types->activated(index); // as the user's choice
    };
    const auto fileName = [](QFileDialog *dialog) {
        return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    };
    QStringList suggested;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        suggested << fileName(dialog) << dialog->selectedNameFilter();
        chooseType(dialog, QStringLiteral("OpenEXR half (*.exr)"));
        suggested << fileName(dialog);
        static_cast<QDialog *>(dialog)->accept();
    });
    exportAction(driver, FlowmapMethod::Natural)->trigger();
    driver.waitForExport();
    QCOMPARE(suggested, (QStringList{"river_flowmap.png", "PNG 8-bit (*.png)", "river_flowmap.exr"}));
    tarn::FlowmapOptions half;
    half.depth = tarn::FlowmapDepth::Half;
    const QImage halfMap = tarn::computeFlowmap(FlowmapMethod::Natural, driver.document()->arrows(),
                                                QSize(40, 30), nullptr, nullptr, half)
                               .value();
    QVERIFY(tarn::writeImageFile(halfMap, path("library.exr"), tarn::PngCompression::Standard).ok());
    QCOMPARE(exrBytesWithoutDate(path("river_flowmap.exr")), exrBytesWithoutDate(path("library.exr")));

    // The next export starts from the last file and its type; an 8-bit PNG is one choice away.
    suggested.clear();
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        suggested << fileName(dialog) << dialog->selectedNameFilter();
        chooseType(dialog, QStringLiteral("PNG 8-bit (*.png)"));
        suggested << fileName(dialog);
        static_cast<QDialog *>(dialog)->accept();
    });
    exportAction(driver, FlowmapMethod::Natural)->trigger();
    driver.waitForExport();
    QCOMPARE(suggested, (QStringList{"river_flowmap.exr", "OpenEXR half (*.exr)", "river_flowmap.png"}));
    QCOMPARE(written(path("river_flowmap.png")), expected(driver, FlowmapMethod::Natural));
    QCOMPARE(QImage(path("river_flowmap.png")).format(), QImage::Format_ARGB32); // 8 bits, not 16
}

void TestExport::exportWithoutBackgroundAsksForOne_data()
{
    QTest::addColumn<char>("method");
    QTest::newRow("natural neighbour") << char(FlowmapMethod::Natural);
    QTest::newRow("linear") << char(FlowmapMethod::Linear);
    QTest::newRow("cubic") << char(FlowmapMethod::Cubic);
}

// No background, no map size: the command says so before asking for a file, and writes nothing.
void TestExport::exportWithoutBackgroundAsksForOne()
{
    QFETCH(char, method);
    WindowDriver driver;
    drawArrows(driver, 12);
    const auto box = acceptNextMessageBox();
    exportAction(driver, FlowmapMethod(method))->trigger();
    QVERIFY(box->shown);
    QVERIFY2(box->text.contains(QLatin1String("no background image")), qPrintable(box->text));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

void TestExport::cancelledExportWritesNothing_data()
{
    QTest::addColumn<char>("method");
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<QSize>("size"); // large enough to show the dialog
    QTest::newRow("natural neighbour export") << char(FlowmapMethod::Natural) << false << QSize(2048, 2048);
    QTest::newRow("cubic export") << char(FlowmapMethod::Cubic) << false << QSize(8192, 8192);
    QTest::newRow("repeated natural neighbour export")
        << char(FlowmapMethod::Natural) << true << QSize(2048, 2048);
}

// A long export keeps the window alive: timers fire, its progress shows in the status bar, and the Cancel
// there stops the computation and leaves the existing file as it was.
void TestExport::cancelledExportWritesNothing()
{
    QFETCH(char, method);
    QFETCH(bool, repeated);
    QFETCH(QSize, size);
    WindowDriver driver;
    driver.setBackground(QSize(40, 30));
    drawArrows(driver, 12);
    const QString target = path("kept.png");
    if (repeated)
        exportTo(driver, FlowmapMethod(method), target);
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the previous map");
    existing.close();
    driver.setBackground(size);

    int ticksWhileRunning = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (!driver.button("expAndSwitchBtn")->isEnabled())
            ++ticksWhileRunning;
    });
    ticker.start(10);
    if (repeated) {
        QTest::mouseClick(driver.button("expAndSwitchBtn"), Qt::LeftButton);
    } else {
        answerNextMessageBox(QMessageBox::Yes); // the save dialog asks before replacing the file
        answerNextFileDialog(target);
        exportAction(driver, FlowmapMethod(method))->trigger();
    }
    QVERIFY(cancelFromStatusBar(driver));
    QVERIFY2(ticksWhileRunning > 0, "queued events are handled during the export");
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("the previous map"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"kept.png"});
    QCOMPARE(driver.window.statusBar()->currentMessage(),
             QStringLiteral("Export cancelled: nothing was written"));
}

// The export command returns while its map is still being computed: the window's own event loop goes on,
// the user draws and zooms, the export commands wait, the status bar names the work and follows its
// progress, and its Cancel stops the export with nothing written.
void TestExport::windowGoesOnWhileAnExportRuns()
{
    WindowDriver driver;
    int ticksWhileRunning = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileRunning += driver.exportRunning() ? 1 : 0; });
    ticker.start(10);
    startLongExport(driver, path("long.png"));
    QVERIFY2(driver.exportRunning(), "the command did not wait for the export");
    for (const tarn::FlowmapMethodInfo &info : tarn::flowmapMethods())
        QVERIFY(!exportAction(driver, info.method)->isEnabled());
    QVERIFY(!driver.button("expAndSwitchBtn")->isEnabled());
    const QRegularExpression progressLine(QStringLiteral(
        "^Exporting long\\.png \\(Natural Neighbor Interpolation\\): \\d+ %(, about \\d+ (s|min) left)?$"));
    // The first share is reported once the map's first pass is done: seconds in a sanitizer build.
    QTRY_VERIFY2_WITH_TIMEOUT(progressLine.match(driver.exportProgress()->text()).hasMatch(),
                              qPrintable(driver.exportProgress()->text()), 120000);
    QVERIFY(ticksWhileRunning > 0);

    // The editor stays fully usable.
    const qreal zoom = static_cast<CanvasView *>(driver.view())->zoom();
    driver.action("actionZoomIn")->trigger();
    QVERIFY(static_cast<CanvasView *>(driver.view())->zoom() > zoom);
    const QPointF centre = driver.view()->mapToScene(driver.view()->viewport()->rect().center());
    driver.drag(centre, centre + QPointF(30, 10));
    QCOMPARE(driver.document()->arrows().size(), 13);
    driver.action("actionUndo")->trigger();
    QCOMPARE(driver.document()->arrows().size(), 12);
    QVERIFY(driver.exportRunning());

    QVERIFY(cancelFromStatusBar(driver));
    QCOMPARE(driver.window.statusBar()->currentMessage(),
             QStringLiteral("Export cancelled: nothing was written"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    QVERIFY(driver.button("expAndSwitchBtn")->isEnabled());
    QVERIFY(exportAction(driver, FlowmapMethod::Natural)->isEnabled());
}

// Edits made while an export runs go to the document, not to the map being written.
void TestExport::exportUsesTheArrowsAsTheyWereWhenItStarted()
{
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    drawArrows(driver, 12);
    const QImage before = expected(driver, FlowmapMethod::Natural);
    answerNextFileDialog(path("snapshot.png"));
    exportAction(driver, FlowmapMethod::Natural)->trigger();
    QVERIFY(driver.exportRunning());
    driver.document()->addArrow({{150, 10}, {100, 100}});
    driver.document()->moveArrow(0, driver.document()->arrows().at(0), {{5, 5}, {150, 115}});
    driver.waitForExport();
    QCOMPARE(written(path("snapshot.png")), before);
    QVERIFY(written(path("snapshot.png")) != expected(driver, FlowmapMethod::Natural));
}

void TestExport::timeLeftIsGuessedFromTheProgress_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("left");
    QTest::newRow("too early to tell") << qint64(400) << 0.5 << "";
    QTest::newRow("too little done to tell") << qint64(5000) << 0.005 << "";
    QTest::newRow("seconds, rounded up") << qint64(3000) << 0.25 << "about 9 s left";
    QTest::newRow("never less than a second") << qint64(1000) << 0.9999 << "about 1 s left";
    QTest::newRow("minutes") << qint64(60000) << 0.2 << "about 4 min left";
    QTest::newRow("hours") << qint64(600000) << 0.1 << "about 1 h 30 min left";
    QTest::newRow("done: the file is written") << qint64(5000) << 1.0 << "";
}

void TestExport::timeLeftIsGuessedFromTheProgress()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(double, fraction);
    QFETCH(QString, left);
    QCOMPARE(ExportProgress::timeLeft(elapsedMs, fraction), left);
}

void TestExport::closingDuringAnExportAsks_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop the export and quit") << true;
    QTest::newRow("keep exporting") << false;
}

// Closing the window asks whether to stop the export it would lose. Stopping it closes the window once the
// worker has stopped, asking about the unsaved arrows as always; keeping it leaves everything running.
void TestExport::closingDuringAnExportAsks()
{
    QFETCH(bool, stop);
    WindowDriver driver;
    startLongExport(driver, path("long.png"));
    QVERIFY(driver.exportRunning());
    const auto question = answerNextMessageBox(stop ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(!driver.window.close());
    QVERIFY(question->shown);
    QCOMPARE(question->title, QStringLiteral("Export running"));
    QVERIFY2(question->text.contains(QLatin1String("Exporting long.png")), qPrintable(question->text));
    QVERIFY(driver.window.isVisible());
    if (!stop) {
        QVERIFY(driver.exportRunning());
        QVERIFY(cancelFromStatusBar(driver));
        QVERIFY(driver.window.isVisible());
        return;
    }
    const auto prompt = answerNextMessageBox(QMessageBox::Discard);
    QTRY_VERIFY_WITH_TIMEOUT(!driver.window.isVisible(), 120000);
    QVERIFY(!driver.exportRunning());
    QVERIFY(prompt->shown);
    QCOMPARE(driver.window.statusBar()->currentMessage(),
             QStringLiteral("Export cancelled: nothing was written"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
