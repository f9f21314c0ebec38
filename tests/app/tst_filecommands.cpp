#include <QtTest>

#include "support/TemporaryFolder.h"

#include <QFileSystemModel>

#include "io/FlowFieldFile.h"
#include "support/ModalDialogs.h"
#include "support/WindowDriver.h"

using namespace tarntest;

class TestFileCommands : public QObject
{
    Q_OBJECT

private slots:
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
    void failedSaveIsReported();
    void unreadableImageKeepsBackgroundAndArrows();
    void largeImageLoads();
    void newClearsBackgroundAndArrows();

private:
    QString path(const QString &name) const { return folder.filePath(name); }
    static void writeArrows(const QString &file, const QVector<tarn::FlowArrow> &arrows)
    {
        const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(file, arrows);
        QVERIFY2(saved.ok(), qPrintable(saved.failure().text));
    }
    static void writeImage(const QString &file, QSize size, QColor colour = Qt::darkGreen)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(file));
    }
    static QVector<QPointF> points(const WindowDriver &driver)
    {
        QVector<QPointF> result;
        for (const Tarn_FlowElement *element : driver.elements())
            result << element->startPos() << element->endPos();
        return result;
    }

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

    const auto seen = answerNextFileDialog(path("three.ff"));
    driver.action("action_Save_flow_field")->trigger();
    QCOMPARE(*seen, (QStringList{"Save flow field", "Flow field (*.ff)"}));
    QFile file(path("three.ff"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 96);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("40 24 00 00 00 00 00 00"));

    driver.action("action_New")->trigger();
    const auto seenLoad = answerNextFileDialog(path("three.ff"));
    driver.action("action_Load_flow_field")->trigger();
    QCOMPARE(*seenLoad, (QStringList{"Load flow field", "Flow field (*.ff)"}));
    QCOMPARE(points(driver), drawn);
}

void TestFileCommands::emptySetSavesAnEmptyFile()
{
    WindowDriver driver;
    answerNextFileDialog(path("empty.ff"));
    driver.action("action_Save_flow_field")->trigger();
    QCOMPARE(QFileInfo(path("empty.ff")).size(), 0);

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
    for (const char *action : {"action_Save_flow_field", "action_Load_flow_field", "action_Load_image"}) {
        answerNextFileDialog(QString());
        driver.action(action)->trigger();
        QCOMPARE(driver.elements().size(), 1);
        QCOMPARE(driver.pixmapItem()->pixmap().size(), QSize(200, 100));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

void TestFileCommands::imageDialogOffersPngAndJpeg()
{
    for (const char *name : {"a.png", "b.jpg", "c.jpeg", "D.PNG", "e.txt", "f.ff"})
        QFile(path(name)).open(QIODevice::WriteOnly);
    WindowDriver driver;
    QStringList offered;
    QStringList filters;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->setDirectory(folder.path());
        filters = dialog->nameFilters();
        auto *model = dialog->findChild<QFileSystemModel *>();
        const QModelIndex listed = model->index(folder.path());
        // The dialog hides what its filter does not match: two of the six files.
        QTRY_COMPARE(model->rowCount(listed), 4);
        for (int row = 0; row < model->rowCount(listed); ++row)
            offered << model->fileName(model->index(row, 0, listed));
        dialog->reject();
    });
    driver.action("action_Load_image")->trigger();
    QCOMPARE(filters, (QStringList{"Images (*.png; *.jpg)", "TGA (*.tga)", "TIFF (*.tif *.tiff)",
                                   "OpenEXR (*.exr)", "Photoshop (*.psd)", "DDS (*.dds)"}));
    offered.sort();
    QCOMPARE(offered, (QStringList{"D.PNG", "a.png", "b.jpg", "c.jpeg"}));
}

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
    whenModal<QFileDialog>([missing](QFileDialog *dialog) {
        typeFileName(dialog, missing);
        QFile::remove(missing);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // skips the dialog's checks
    });
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QVERIFY(box->shown);
    QVERIFY2(box->text.contains(missing), qPrintable(box->text));
    QCOMPARE(box->buttonCount, 1);
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::damagedFlowFieldLoadsWholeRecords()
{
    WindowDriver driver;
    const QString fixture = QStringLiteral(TARN_TEST_DATA_DIR "/nan_record.ff");
    answerNextFileDialog(fixture);
    const auto box = acceptNextMessageBox();
    driver.action("action_Load_flow_field")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(QLatin1String("1 of its records")), qPrintable(box->text));
    QCOMPARE(points(driver), (QVector<QPointF>{{1, 2}, {3, 4}, {9, 10}, {11, 12}}));
}

void TestFileCommands::failedSaveIsReported()
{
    WindowDriver driver;
    driver.drag(QPointF(10, 10), QPointF(20, 20));
    const QString target = path("missing-folder/arrows.ff");
    whenModal<QFileDialog>([target](QFileDialog *dialog) {
        typeFileName(dialog, target);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // skips the dialog's checks
    });
    const auto box = acceptNextMessageBox();
    driver.action("action_Save_flow_field")->trigger();
    QTRY_VERIFY(box->shown);
    QVERIFY2(box->text.contains(target), qPrintable(box->text));
    QVERIFY(!QFileInfo::exists(target));
}

void TestFileCommands::unreadableImageKeepsBackgroundAndArrows()
{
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
    QCOMPARE(points(driver), (QVector<QPointF>{{10, 10}, {20, 20}}));
}

void TestFileCommands::largeImageLoads()
{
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
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
    QCOMPARE(driver.scene()->items().size(), 2); // the picture and the selection's frame, hidden
}

QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
