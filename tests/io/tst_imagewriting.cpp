/*
 * Checks the image writer end to end: mapAt() computes a small flow map at a chosen depth,
 * writeImageFile() saves it, and OpenImageIO's reader, through readStoredImage(), must find the
 * stored type, the size, the EXR channel names and every channel value the QImage held.
 * checkDepthWritable() is tested on its own for which suffix and depth pairs it refuses and the
 * exact words it gives. Further tests require that a refused write leaves an existing file byte
 * for byte and adds no file beside it, that FIFOs, folders and links to devices are refused and
 * left as they were, and that checkOutputFile() refuses an input reached through a symlink but
 * accepts a copy.
 */
#include <QtTest>

#include "flowmap/FlowmapMethods.h"
#include "io/ImageWriting.h"
#include "support/DeepMaps.h"
#include "support/StoredImage.h"

#include <sys/stat.h>

using namespace tarn;

// Registers the enum with QMetaType so that QTest::addColumn<FlowmapDepth> and QFETCH can carry it
// in data rows.
Q_DECLARE_METATYPE(tarn::FlowmapDepth)

namespace {

// A natural-neighbour map of a few arrows at the depth.
QImage mapAt(FlowmapDepth depth)
{
    // Only the depth differs from the default options; 40 x 30 is the smallest map that
    // assortedArrows() spreads its arrows over.
    FlowmapOptions options;
    options.depth = depth;
    // value() takes the map out of the Result, and mapsReadBackAsWritten() then checks that it is
    // not null.
    return computeFlowmap(FlowmapMethod::Natural, assortedArrows(6), QSize(40, 30), nullptr, nullptr, options)
        .value();
}

// Gives an empty array when the file cannot be opened, so a vanished file never compares equal to
// the expected bytes.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Maps written in each format and depth, read back by OpenImageIO's readers.
class TestImageWriting : public QObject
{
    Q_OBJECT

private slots:
    void mapsReadBackAsWritten_data();
    void mapsReadBackAsWritten();
    void depthsTheFormatCannotHold_data();
    void depthsTheFormatCannotHold();
    void failedWritesLeaveTheFileAlone_data();
    void failedWritesLeaveTheFileAlone();
    void specialFilesAreNotReplaced();
    void inputsAreNotReplaced();
};

void TestImageWriting::mapsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::addColumn<QString>("storedType"); // as OpenImageIO names it
    QTest::newRow("PNG, 8 bits") << "png" << FlowmapDepth::Bits8 << "uint8";
    QTest::newRow("PNG, 16 bits") << "png" << FlowmapDepth::Bits16 << "uint16";
    QTest::newRow("TGA, 8 bits") << "tga" << FlowmapDepth::Bits8 << "uint8";
    QTest::newRow("TIFF, 8 bits") << "tif" << FlowmapDepth::Bits8 << "uint8";
    QTest::newRow("TIFF, 16 bits") << "tif" << FlowmapDepth::Bits16 << "uint16";
    QTest::newRow("OpenEXR, half") << "exr" << FlowmapDepth::Half << "half";
    QTest::newRow("OpenEXR, float") << "exr" << FlowmapDepth::Float << "float";
}

// Every channel comes back exactly as the map held it: R and G the directions, B 0, A opaque; EXR files name
// their channels R, G, B, A.
void TestImageWriting::mapsReadBackAsWritten()
{
    QFETCH(QString, suffix);
    QFETCH(FlowmapDepth, depth);
    QFETCH(QString, storedType);
    const QImage map = mapAt(depth);
    QVERIFY(!map.isNull());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.") + suffix);
    const Result<Done> written = writeImageFile(map, path);
    QVERIFY2(written.ok(), qPrintable(written.failure().text));

    const tarntest::StoredImage stored = tarntest::readStoredImage(path);
    QVERIFY2(stored.error.isEmpty(), qPrintable(stored.error));
    QCOMPARE(stored.type, storedType);
    QCOMPARE(stored.size, map.size());
    // Only OpenEXR channel names are pinned; the other formats' names are not compared.
    if (suffix == QLatin1String("exr"))
        QCOMPARE(stored.channelNames, QStringList({"R", "G", "B", "A"}));
    // readStoredImage() divides 8-bit levels by 257 after OpenImageIO reads them as 16 bits, so a
    // stored 255 compares with the map's 255 from allMapChannels().
    QCOMPARE(stored.channels, tarntest::allMapChannels(map));
}

void TestImageWriting::depthsTheFormatCannotHold_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::addColumn<QString>("reason");
    QTest::newRow("16 bits in JPEG") << "map.jpg" << FlowmapDepth::Bits16
                                     << "map.jpg cannot hold a map of 16 bits: JPEG files hold 8 bits.";
    QTest::newRow("half in PNG") << "map.png" << FlowmapDepth::Half
                                 << "map.png cannot hold a map of half float: PNG files hold 8 or 16 bits.";
    QTest::newRow("16 bits in TGA") << "map.tga" << FlowmapDepth::Bits16
                                    << "map.tga cannot hold a map of 16 bits: TGA files hold 8 bits.";
    QTest::newRow("8 bits in OpenEXR")
        << "map.exr" << FlowmapDepth::Bits8
        << "map.exr cannot hold a map of 8 bits: OpenEXR files hold half or float.";
    QTest::newRow("float in a text file") << "map.txt" << FlowmapDepth::Float
                                          << "map.txt is not a file format that maps of float are written "
                                             "in: use .png, .tga or .tif for 8 bits, "
                                             ".png or .tif for 16 bits, .exr for half or float.";
    QTest::newRow("8 bits in a text file")
        << "map.txt" << FlowmapDepth::Bits8
        << "map.txt is not a file format that maps of 8 bits are written in: "
           "use .png, .tga or .tif for 8 bits, .png or .tif for 16 bits, .exr "
           "for half or float.";
    // An empty reason marks a pair that must be accepted: the suffix is matched whatever its case,
    // and .tiff counts as TIFF.
    QTest::newRow("16 bits in PNG, any case") << "map.PNG" << FlowmapDepth::Bits16 << "";
    QTest::newRow("16 bits in TIFF") << "map.tiff" << FlowmapDepth::Bits16 << "";
    QTest::newRow("float in OpenEXR") << "map.exr" << FlowmapDepth::Float << "";
    // BMP at 8 bits is accepted even though the refusal messages never list .bmp.
    QTest::newRow("8 bits in BMP, as before") << "map.bmp" << FlowmapDepth::Bits8 << "";
}

void TestImageWriting::depthsTheFormatCannotHold()
{
    QFETCH(QString, fileName);
    QFETCH(FlowmapDepth, depth);
    QFETCH(QString, reason);
    // The folder need not exist: the accepted rows show that the check goes by the name and depth
    // alone, and each message names only the file, not its folder.
    const Result<Done> writable = checkDepthWritable(QStringLiteral("/some/folder/") + fileName, depth);
    QCOMPARE(writable.ok(), reason.isEmpty());
    // On success the failure text must be empty, so this one comparison covers both outcomes.
    QCOMPARE(writable.failure().text, reason);
}

void TestImageWriting::failedWritesLeaveTheFileAlone_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::newRow("16-bit map to JPEG") << "map.jpg" << FlowmapDepth::Bits16;
    QTest::newRow("8-bit map to OpenEXR") << "map.exr" << FlowmapDepth::Bits8;
    QTest::newRow("half map to PNG") << "map.png" << FlowmapDepth::Half;
}

void TestImageWriting::failedWritesLeaveTheFileAlone()
{
    QFETCH(QString, fileName);
    QFETCH(FlowmapDepth, depth);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the previous map");
    }
    const Result<Done> written = writeImageFile(mapAt(depth), path);
    QVERIFY(!written.ok());
    // The write refuses with exactly the depth check's words, so that check is expected to come
    // before the file is touched.
    QCOMPARE(written.failure().text, checkDepthWritable(path, depth).failure().text);
    QCOMPARE(contentsOf(path), QByteArray("the previous map"));
    // No temporary or partial file may be left beside the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName});
}

// A FIFO, a folder and a link to /dev/null are refused, and each stays what it was.
void TestImageWriting::specialFilesAreNotReplaced()
{
    QTemporaryDir dir;
    // A FIFO with no reader would block a plain open for writing, so the writer has to refuse it
    // from its type.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600), 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath("null.png")));
    // stat() follows the link; the inode and device number are kept to show afterwards that
    // /dev/null itself was not replaced.
    struct stat nullBefore = {};
    QCOMPARE(::stat("/dev/null", &nullBefore), 0);

    // Each refusal text must begin with the reason at the same index as its name.
    const QStringList reasons{"it is a FIFO", "it is a folder", "it is a device"};
    const QStringList names{"fifo.png", "folder.png", "null.png"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Result<Done> written = writeImageFile(mapAt(FlowmapDepth::Bits8), dir.filePath(names[i]));
        QVERIFY2(!written.ok(), qPrintable(names[i]));
        QVERIFY2(written.failure().text.startsWith(reasons[i]), qPrintable(written.failure().text));
    }
    struct stat status = {};
    // lstat() looks at the entry itself, so a FIFO replaced by a link or by a regular file fails
    // here.
    QVERIFY(::lstat(QFile::encodeName(dir.filePath("fifo.png")).constData(), &status) == 0 &&
            S_ISFIFO(status.st_mode));
    QVERIFY(QFileInfo(dir.filePath("folder.png")).isDir());
    QCOMPARE(QFileInfo(dir.filePath("null.png")).symLinkTarget(), QStringLiteral("/dev/null"));
    struct stat nullAfter = {};
    QCOMPARE(::stat("/dev/null", &nullAfter), 0);
    QVERIFY(S_ISCHR(nullAfter.st_mode));
    QCOMPARE(nullAfter.st_ino, nullBefore.st_ino);
    QCOMPARE(nullAfter.st_rdev, nullBefore.st_rdev);
}

// An input under another name (a symlink) is found as the same file; another file with the same bytes is not.
void TestImageWriting::inputsAreNotReplaced()
{
    QTemporaryDir dir;
    QVERIFY(mapAt(FlowmapDepth::Bits8).save(dir.filePath("scene.png")));
    QVERIFY(QFile::copy(dir.filePath("scene.png"), dir.filePath("copy.png")));
    QVERIFY(QFile::link(dir.filePath("scene.png"), dir.filePath("link.png")));
    // The empty second entry checks that an empty input matches no output, since new.png must
    // still pass.
    const QStringList inputs{dir.filePath("scene.png"), QString()};
    QVERIFY(!checkOutputFile(dir.filePath("scene.png"), inputs).ok());
    // The message names the input as it was given, not the link that the output path went through.
    QCOMPARE(checkOutputFile(dir.filePath("link.png"), inputs).failure().text,
             QStringLiteral("it is the same file as the input %1, which the map would replace.")
                 .arg(inputs[0]));
    // A copy holds the same bytes but is a different file, so identity, not content, decides.
    QVERIFY(checkOutputFile(dir.filePath("copy.png"), inputs).ok());
    QVERIFY(checkOutputFile(dir.filePath("new.png"), inputs).ok());
}

// QTEST_MAIN builds the application and runs every private slot; the moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestImageWriting)
#include "tst_imagewriting.moc"
