#include <QtTest>

#include "io/ImageLibrary.h"
#include "io/ImageLoading.h"

#include <OpenImageIO/imageio.h>

#include <memory>
#include <vector>

using namespace tarn;

namespace {

// A 6 x 4 image of one colour in the format named by the suffix, written by OpenImageIO with the given
// channel values and type.
bool writeUniform(const QString &path, const std::vector<float> &colour, OIIO::TypeDesc type)
{
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path.toStdString());
    if (!output)
        return false;
    const int channels = int(colour.size());
    OIIO::ImageSpec layout(6, 4, channels, type);
    layout.attribute("oiio:UnassociatedAlpha", 1); // the colour as given, whatever the alpha
    std::vector<float> pixels;
    for (int k = 0; k < 6 * 4; ++k)
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    return output->open(path.toStdString(), layout) &&
           output->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && output->close();
}

} // namespace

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
    void gameTexturesAreRead_data();
    void gameTexturesAreRead();
    void damagedGameTexturesAreRefused_data();
    void damagedGameTexturesAreRefused();
    void damagedHeadersAreRefused_data();
    void damagedHeadersAreRefused();
    void briefReasons_data();
    void briefReasons();
    void manyStripsCutShortGiveAShortReason();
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
    const Result<QImage> image = readBackgroundImage(QStringLiteral(TARN_TEST_DATA_DIR "/") + fixture);
    QVERIFY(!image.ok());
    QVERIFY2(image.failure().text.startsWith(reason), qPrintable(image.failure().text));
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
    const Result<QImage> image = readBackgroundImage(path);
    QVERIFY2(image.ok(), qPrintable(image.failure().text));
    QCOMPARE(image.value().size(), QSize(64, 48));
}

void TestImageLoading::gameTexturesAreRead_data()
{
    QTest::addColumn<QString>("fileName"); // in the test data, or written here when a colour is given
    QTest::addColumn<std::vector<float>>("written");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QRgb>("shown");
    const std::vector<float> colour = {40 / 255.0f, 90 / 255.0f, 160 / 255.0f};
    QTest::newRow("TGA") << "texture.tga" << colour << "uint8" << qRgb(40, 90, 160);
    QTest::newRow("TGA with alpha") << "texture.tga"
                                    << std::vector<float>{40 / 255.0f, 90 / 255.0f, 160 / 255.0f, 0.5f}
                                    << "uint8" << qRgba(40, 90, 160, 128);
    QTest::newRow("TIFF, 16 bits") << "texture.tif" << colour << "uint16" << qRgb(40, 90, 160);
    QTest::newRow("TIFF, grey") << "texture.tif" << std::vector<float>{90 / 255.0f} << "uint8"
                                << qRgb(90, 90, 90);
    QTest::newRow("OpenEXR, linear light shown in sRGB")
        << "texture.exr" << std::vector<float>{0.5f, 0.0f, 1.0f} << "half" << qRgb(188, 0, 255);
    QTest::newRow("PSD, the flattened image")
        << "background.psd" << std::vector<float>{} << "" << qRgb(40, 90, 160);
    QTest::newRow("DDS, uncompressed") << "background.dds" << std::vector<float>{} << "" << qRgb(40, 90, 160);
}

void TestImageLoading::gameTexturesAreRead()
{
    QFETCH(QString, fileName);
    QFETCH(std::vector<float>, written);
    QFETCH(QString, type);
    QFETCH(QRgb, shown);
    QTemporaryDir dir;
    QString path = QStringLiteral(TARN_TEST_DATA_DIR "/") + fileName;
    if (!written.empty()) {
        path = dir.filePath(fileName);
        QVERIFY(writeUniform(path, written, OIIO::TypeDesc(type.toStdString())));
    }
    const Result<QImage> image = readBackgroundImage(path);
    QVERIFY2(image.ok(), qPrintable(image.failure().text));
    QCOMPARE(image.value().size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x)
            QCOMPARE(QString::number(image.value().pixel(x, y), 16), QString::number(shown, 16));
    }
}

void TestImageLoading::damagedGameTexturesAreRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("keptBytes"); // 0: half the file
    QTest::newRow("TGA cut short") << "texture.tga"
                                   << "uint8" << qint64(24); // its pixels end early
    QTest::newRow("TIFF cut short") << "texture.tif"
                                    << "uint16" << qint64(0);
    QTest::newRow("OpenEXR cut short") << "texture.exr"
                                       << "half" << qint64(0);
}

// The file ends early: the library's reason is given and no image is shown.
void TestImageLoading::damagedGameTexturesAreRefused()
{
    QFETCH(QString, fileName);
    QFETCH(QString, type);
    QFETCH(qint64, keptBytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QVERIFY(writeUniform(path, {0.2f, 0.4f, 0.6f}, OIIO::TypeDesc(type.toStdString())));
    QFile file(path);
    QVERIFY(file.resize(keptBytes > 0 ? keptBytes : file.size() / 2));
    const Result<QImage> image = readBackgroundImage(path);
    QVERIFY(!image.ok());
    QVERIFY(!image.failure().text.isEmpty());
}

namespace {

// A field of a header, at its offset in the file.
struct HeaderField
{
    qint64 offset;
    int bytes;
    bool bigEndian;
    quint32 value;
};

} // namespace

Q_DECLARE_METATYPE(QVector<HeaderField>)

void TestImageLoading::damagedHeadersAreRefused_data()
{
    QTest::addColumn<QString>("fileName"); // in the test data, or a TGA written here
    QTest::addColumn<QVector<HeaderField>>("fields");
    QTest::addColumn<QString>("reason");
    QTest::newRow("DDS claiming 2000000 x 48")
        << "background.dds" << QVector<HeaderField>{{12, 4, false, 48}, {16, 4, false, 2000000}}
        << "header claims 2000000 x 48 pixels";
    // 6 wide, with its bit 23 flipped.
    QTest::newRow("DDS with a bit flipped in its width")
        << "background.dds" << QVector<HeaderField>{{16, 4, false, 6 | (1u << 23)}}
        << "header claims 8388614 x 4 pixels";
    QTest::newRow("PSD claiming 20000 x 20000")
        << "background.psd" << QVector<HeaderField>{{14, 4, true, 20000}, {18, 4, true, 20000}}
        << "header claims 20000 x 20000 pixels";
    QTest::newRow("TGA claiming 20000 x 20000")
        << "texture.tga" << QVector<HeaderField>{{12, 2, false, 20000}, {14, 2, false, 20000}}
        << "header claims 20000 x 20000 pixels";
    // Its pixels have alpha, in no bits: a reader that looks for the mask's lowest bit would never stop.
    QTest::newRow("DDS with an empty alpha mask")
        << "background.dds" << QVector<HeaderField>{{104, 4, false, 0}}
        << "header gives the alpha channel no bits";
    // A cube map of 6 x 4 pixels claiming 2^31 - 1 mipmap levels: a reader that steps over every level of
    // the faces before the one it reads would take minutes.
    QTest::newRow("DDS cube map with 2147483647 mipmap levels")
        << "background.dds"
        << QVector<HeaderField>{{8, 4, false, 0x2100f}, {28, 4, false, 0x7fffffff}, {108, 4, false, 0x401008},
                                {112, 4, false, 0xfe00}}
        << "header claims 2147483647 mipmap levels, more than a 6 x 4 image can have";
    // A file found by the fuzzer: 16252934 x 4 pixels in a chunk of 256 rows, which the reader would decode
    // whole, in 33 GB.
    QTest::newRow("OpenEXR of 16252934 x 4 pixels, 256 rows a chunk")
        << "wide_rows.exr" << QVector<HeaderField>{} << "16252934 x 4 pixels exceed the limit";
    // A reader that allocates a section's length before reading it would take 4 GiB.
    QTest::newRow("PSD with colour mode data of 4 GiB")
        << "background.psd" << QVector<HeaderField>{{26, 4, true, 0xffffffff}}
        << "its colour mode data section runs past the end of the file";
    // A reader that reads a channel for each of RGB's components would read a third that is not there.
    QTest::newRow("PSD in RGB colour with 2 channels")
        << "background.psd" << QVector<HeaderField>{{12, 2, true, 2}}
        << "its header names 2 channels, fewer than the 3 of RGB colour";
}

// A small file whose header claims far more pixels than it holds is refused from its size, with the reason,
// before the pixels are allocated (they would take hundreds of megabytes); a DDS channel without bits or a
// DDS with more mipmap levels than its size allows is refused before its reader would hang, and a PSD with
// fewer channels than its colour has is refused before its reader would read past them.
void TestImageLoading::damagedHeadersAreRefused()
{
    QFETCH(QString, fileName);
    QFETCH(QVector<HeaderField>, fields);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    if (fileName.endsWith(QLatin1String(".tga")))
        QVERIFY(writeUniform(path, {0.2f, 0.4f, 0.6f}, OIIO::TypeDesc::UINT8));
    else
        QVERIFY(QFile::copy(QStringLiteral(TARN_TEST_DATA_DIR "/") + fileName, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    for (const HeaderField &field : fields) {
        QVERIFY(file.seek(field.offset));
        QByteArray bytes;
        for (int k = 0; k < field.bytes; ++k) {
            const int shift = 8 * (field.bigEndian ? field.bytes - 1 - k : k);
            bytes.append(char((field.value >> shift) & 0xff));
        }
        QCOMPARE(file.write(bytes), qint64(field.bytes));
    }
    file.close();
    const Result<QImage> image = readBackgroundImage(path);
    QVERIFY(!image.ok());
    QVERIFY2(image.failure().text.contains(reason), qPrintable(image.failure().text));
}

void TestImageLoading::briefReasons_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("brief");
    QStringList strips;
    for (int strip = 0; strip < 4000; ++strip)
        strips << QStringLiteral("Read error on strip %1; got 0 bytes, expected 18").arg(strip);
    QTest::newRow("one line a strip") << strips.join(QLatin1Char('\n'))
                                      << "Read error on strip 0; got 0 bytes, expected 18\n"
                                         "Read error on strip 1; got 0 bytes, expected 18\n"
                                         "(and 3,998 more lines like these)";
    QTest::newRow("one line, trimmed") << "  Unexpected end of file\n" << "Unexpected end of file";
    QTest::newRow("empty") << "" << "silent";
    QTest::newRow("blank lines") << "\n  \n\t\n" << "silent";
    QTest::newRow("one long line") << QString(1000, QLatin1Char('x'))
                                   << QString(300, QLatin1Char('x')) + "...";
}

void TestImageLoading::briefReasons()
{
    QFETCH(QString, reason);
    QFETCH(QString, brief);
    QCOMPARE(briefReason(reason, QStringLiteral("silent")), brief);
}

// A TIFF of one row a strip, cut short: the library's complaint about each missing strip is cut to a line or
// two that a message box can show.
void TestImageLoading::manyStripsCutShortGiveAShortReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strips.tif"));
    {
        std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path.toStdString());
        QVERIFY(output);
        OIIO::ImageSpec layout(6, 4000, 3, OIIO::TypeDesc::UINT8);
        layout.attribute("tiff:RowsPerStrip", 1);
        layout.attribute("compression", "none");
        const std::vector<unsigned char> pixels(std::size_t(6 * 4000 * 3), 90);
        QVERIFY(output->open(path.toStdString(), layout) &&
                output->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && output->close());
    }
    QFile file(path);
    QVERIFY(file.resize(file.size() / 2));
    const Result<QImage> image = readBackgroundImage(path);
    QVERIFY(!image.ok());
    QVERIFY2(image.failure().text.count(QLatin1Char('\n')) <= 2 && image.failure().text.size() < 700,
             qPrintable(image.failure().text));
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
