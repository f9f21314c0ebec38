#include <QtTest>

#include "io/ImageLoading.h"

using namespace tarn;

// Background images as the editor and tarn-bake read them: damage is refused with the decoder's reason,
// never shown in part.
class TestImageLoading : public QObject
{
    Q_OBJECT

private slots:
    void damagedImagesAreRefused_data();
    void damagedImagesAreRefused();
    void wholeImagesAreRead_data();
    void wholeImagesAreRead();
    void mapSizes_data();
    void mapSizes();
};

void TestImageLoading::damagedImagesAreRefused_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reason");
    QTest::newRow("PNG cut in half") << "truncated.png"
                                     << "Unable to read image data";
    QTest::newRow("PNG with a bad CRC") << "bad_crc.png"
                                        << "Unable to read image data";
    QTest::newRow("JPEG cut in half") << "truncated.jpg"
                                      << "the image is damaged: Corrupt JPEG data";
    QTest::newRow("PNG declaring 100000 x 100000 pixels")
        << "huge_declared.png"
        << "Unable to read image data (QImageIOHandler: Rejecting image as it exceeds the current allocation "
           "limit of 2048 megabytes)";
    QTest::newRow("not an image") << "not_an_image.png"
                                  << "Unsupported image format";
}

void TestImageLoading::damagedImagesAreRefused()
{
    QFETCH(QString, fixture);
    QFETCH(QString, reason);
    QString error;
    const QImage image = readBackgroundImage(QStringLiteral(TARN_TEST_DATA_DIR "/") + fixture, error);
    QVERIFY(image.isNull());
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

void TestImageLoading::wholeImagesAreRead_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("PNG") << "png";
    QTest::newRow("JPEG") << "jpg";
}

void TestImageLoading::wholeImagesAreRead()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whole.") + format);
    QImage original(64, 48, QImage::Format_RGB32);
    original.fill(QColor(40, 90, 160));
    QVERIFY(original.save(path));
    QString error;
    const QImage image = readBackgroundImage(path, error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(64, 48));
}

void TestImageLoading::mapSizes_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("one pixel") << qint64(1) << qint64(1) << true;
    QTest::newRow("2 GiB exactly") << qint64(32768) << qint64(16384) << true;
    QTest::newRow("one row more than 2 GiB") << qint64(32768) << qint64(16385) << false;
    QTest::newRow("999999 x 999999") << qint64(999999) << qint64(999999) << false;
    QTest::newRow("empty") << qint64(0) << qint64(10) << false;
}

void TestImageLoading::mapSizes()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(bool, allowed);
    QCOMPARE(imageSizeAllowed(width, height), allowed);
}

QTEST_GUILESS_MAIN(TestImageLoading)
#include "tst_imageloading.moc"
