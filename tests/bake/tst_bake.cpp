/*
 * Checks tarn-bake's argument parsing and baking without starting a process: bake() parses a
 * command line and, when it asks for a bake, calls runBake with a stream over a string, so tests
 * read the status and every message. init() empties a temporary folder and makes it current, and
 * cleanup() goes back, so each test function's arrow files, images and outputs live there and
 * relative names resolve in it. Successful bakes are compared pixel for pixel, or channel for
 * channel, with computeFlowmap's result for the matching options; failing ones are checked for
 * status, message and the files left behind.
 */
#include <QtTest>

#include "bake/BakeFixtures.h"
#include "support/PngCompression.h"
#include "support/ScopedEnvironment.h"
#include "support/StoredImage.h"
#include "support/TemporaryFolder.h"

#include "bake/BakeCommand.h"
#include "flowmap/FlowmapMethods.h"
#include "io/FlowFieldFile.h"

#include <cmath>

using namespace tarntest;

// tarn-bake's command in process: what its arguments mean, the maps it writes and what it says when it
// cannot. The test's own folder is the current one, so relative paths name files there. What only the real
// program shows (exit statuses, standard error, the display, standard input, resource limits) is
// tst_bakeprogram's.
class TestBake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void failures_data();
    void failures();
    void mapOptionsBakeTheLibrarysPixels_data();
    void mapOptionsBakeTheLibrarysPixels();
    void depthsWriteTheLibrarysMap_data();
    void depthsWriteTheLibrarysMap();
    void pngFastKeepsThePixelsAtZlibLevelOne();
    void imageGivesSizeAndCompanionArrows();
    void damagedArrowsAreReportedAndUsed();
    void hostileCasesFailCleanly_data();
    void hostileCasesFailCleanly();
    void overflowingArrowCountsAsItsDirection_data();
    void overflowingArrowCountsAsItsDirection();
    void farArrowsGiveAMapOrAMessage_data();
    void farArrowsGiveAMapOrAMessage();

private:
    // Status -1 marks arguments that did not parse as a bake; err then carries the parse error, so
    // a usage mistake in a bake test shows in its failure text.
    struct Run
    {
        int status;
        QString err;
    };
    // Parses the arguments as tarn-bake's command line and bakes, as the program does once it has its
    // application.
    static Run bake(const QStringList &arguments)
    {
        // The program's name is put first because the parser expects the whole argument vector,
        // name included.
        const tarn::BakeArguments parsed = tarn::parseBakeArguments(QStringList{"tarn-bake"} + arguments);
        if (parsed.outcome != tarn::BakeArguments::Outcome::Bake)
            return Run{-1, QStringLiteral("not a bake: ") + parsed.error};
        QString err;
        QTextStream stream(&err);
        const int status = tarn::runBake(parsed.options, stream);
        // Flushing before the string is read makes sure every buffered message has reached err.
        stream.flush();
        return Run{status, err};
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // Relative names go through path(), so the files land in the temporary folder.
    QString writeArrows(const QString &name, int count) { return writeArrows(name, spreadArrows(count)); }
    QString writeArrows(const QString &name, const QVector<tarn::FlowArrow> &arrows)
    {
        // Qualified so the call reaches the fixture's free function rather than these same-named
        // members.
        return tarntest::writeArrows(path(name), arrows);
    }

    TemporaryFolder folder;
    QString startingFolder;
};

void TestBake::init()
{
    // Emptied before every test function, so files from an earlier function or row cannot satisfy
    // a later existence or listing check.
    QVERIFY(folder.reset());
    startingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
}

void TestBake::cleanup()
{
    // Restored so the folder that init() resets is not left as the current one.
    QDir::setCurrent(startingFolder);
}

void TestBake::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "Unknown option";
    QTest::newRow("unknown method") << QStringList{"-m", "bicubic", "-s", "4x4", "-a", "x.ff", "-o", "o.png"}
                                    << "Unknown method";
    QTest::newRow("malformed size") << QStringList{"-s", "12by4", "-a", "x.ff", "-o", "o.png"}
                                    << "Malformed size";
    // A zero width fails as a malformed size, the same message as text that is not WxH.
    QTest::newRow("zero size") << QStringList{"--size", "0x4", "-a", "x.ff", "-o", "o.png"}
                               << "Malformed size";
    QTest::newRow("missing output") << QStringList{"-s", "4x4", "-a", "x.ff"} << "Missing --output";
    QTest::newRow("empty image") << QStringList{"-i", "", "-a", "x.ff", "-o", "o.png"}
                                 << "--image needs a file name, not an empty one.";
    QTest::newRow("empty arrows") << QStringList{"-s", "4x4", "-a", "", "-o", "o.png"}
                                  << "--arrows needs a file name, not an empty one.";
    QTest::newRow("empty output") << QStringList{"-s", "4x4", "-a", "x.ff", "--output="}
                                  << "--output needs a file name, not an empty one.";
    QTest::newRow("neither image nor size")
        << QStringList{"-a", "x.ff", "-o", "o.png"} << "either --image or --size";
    QTest::newRow("size without arrows") << QStringList{"-s", "4x4", "-o", "o.png"} << "--arrows";
    QTest::newRow("fast PNG for a JPEG")
        << QStringList{"--png-fast", "-s", "4x4", "-a", "x.ff", "-o", "o.jpg"}
        << "--png-fast needs a .png output";
    // These arguments satisfy size and arrows, so each row below fails only for the flag it adds.
    const QStringList mapOf4x4{"-s", "4x4", "-a", "x.ff"};
    QTest::newRow("unknown depth") << mapOf4x4 + QStringList{"--depth", "12", "-o", "o.png"}
                                   << "Unknown depth: 12 (8, 16, half or float)";
    QTest::newRow("depth without a value")
        << mapOf4x4 + QStringList{"-o", "o.png", "--depth"} << "Missing value after '--depth'";
    // The messages end at the colon; only the flag and value are checked, not the reason that
    // follows.
    QTest::newRow("16 bits in a JPEG")
        << mapOf4x4 + QStringList{"--depth", "16", "-o", "o.jpg"} << "--depth 16: ";
    QTest::newRow("half floats in a PNG")
        << mapOf4x4 + QStringList{"--depth", "half", "-o", "o.png"} << "--depth half: ";
    QTest::newRow("floats in a TIFF")
        << mapOf4x4 + QStringList{"--depth", "float", "-o", "o.tif"} << "--depth float: ";
    QTest::newRow("both speed rules")
        << mapOf4x4 + QStringList{"--speed-from-length", "--speed-length", "20", "-o", "o.png"}
        << "either --speed-from-length or --speed-length, not both";
    // Words, zero, negatives, infinity, NaN and an empty value after '=' are all rejected; the
    // empty one gets a readable row name.
    for (const char *length : {"fast", "0", "-3", "inf", "nan", ""})
        QTest::addRow("speed length %s", *length ? length : "empty")
            << mapOf4x4 + QStringList{QStringLiteral("--speed-length=%1").arg(length), "-o", "o.png"}
            << QStringLiteral("Malformed speed length: %1 (a positive number of pixels)").arg(length);
    QTest::newRow("unknown outside rule") << mapOf4x4 + QStringList{"--outside", "wrap", "-o", "o.png"}
                                          << "Unknown outside rule: wrap (classic, extend, still)";
    // With --image, -s still needs WxH, so a lone 64 is malformed.
    QTest::newRow("malformed output size with an image")
        << QStringList{"-i", "pond.png", "-s", "64", "-o", "o.png"} << "Malformed size: 64";
}

// The program shows the usage with the error and exits with status 2 (see tst_bakeprogram).
void TestBake::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Parsed directly rather than through bake(), which would only give status -1.
    const tarn::BakeArguments parsed = tarn::parseBakeArguments(QStringList{"tarn-bake"} + arguments);
    QCOMPARE(parsed.outcome, tarn::BakeArguments::Outcome::UsageError);
    QVERIFY2(parsed.error.contains(message), qPrintable(parsed.error));
}

void TestBake::helpAndVersion()
{
    using Outcome = tarn::BakeArguments::Outcome;
    QCOMPARE(tarn::parseBakeArguments({"tarn-bake", "--help"}).outcome, Outcome::ShowHelp);
    QCOMPARE(tarn::parseBakeArguments({"tarn-bake", "--version"}).outcome, Outcome::ShowVersion);
    // The usage text must list each flag, with its placeholder where it takes a value.
    for (const char *flag : {"--y-up", "--size WxH", "--depth DEPTH", "--tile", "--speed-from-length",
                             "--speed-length PIXELS", "--outside classic|extend|still", "--outside RULE"})
        QVERIFY2(tarn::bakeUsage().contains(QLatin1String(flag)), flag);
}

void TestBake::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreadable arrows")
        << QStringList{"-s", "8x8", "-a", "missing.ff", "-o", "out.png"} << "cannot read the arrows";
    QTest::newRow("unreadable image")
        << QStringList{"-i", "missing.png", "-o", "out.png"} << "cannot read the image";
    // nine.ff holds nine arrows, one fewer than cubic needs.
    QTest::newRow("fewer than 10 arrows for cubic")
        << QStringList{"-m", "cubic", "-s", "8x8", "-a", "nine.ff", "-o", "out.png"} << "at least 10 points";
    // With the default method nine arrows are enough, so only the write can fail.
    QTest::newRow("output in a missing folder")
        << QStringList{"-s", "8x8", "-a", "nine.ff", "-o", "no/such/folder/out.png"} << "cannot write";
    // The suffix is judged for a map of 8 bits, the default depth.
    QTest::newRow("output suffix names no format")
        << QStringList{"-s", "8x8", "-a", "nine.ff", "-o", "out.flowmap"}
        << "out.flowmap is not a file format that maps of 8 bits are written in";
}

void TestBake::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Written for every row, so the rows differ only in their arguments.
    writeArrows(QStringLiteral("nine.ff"), 9);
    const Run run = bake(arguments);
    QCOMPARE(run.status, int(tarn::BakeFailed));
    QVERIFY2(run.err.startsWith(QLatin1String("tarn-bake: ")) && run.err.contains(message),
             qPrintable(run.err));
    // Both names a row might have written are checked.
    QVERIFY2(!QFileInfo::exists(path("out.png")) && !QFileInfo::exists(path("out.flowmap")),
             "a failed bake leaves no output file");
}

void TestBake::mapOptionsBakeTheLibrarysPixels_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("onImage"); // the arrows lie on a 75 x 55 image rather than in --size 150x110
    QTest::addColumn<tarn::FlowmapOptions>("options");
    // Builds options from the defaults with one change, so each row's expected options differ from
    // the defaults only where its flags do.
    const auto with = [](auto change) {
        tarn::FlowmapOptions options;
        change(options);
        return options;
    };
    for (const QString method : {"natural", "linear", "cubic", "sibson"}) {
        QTest::addRow("%s, Y up", qPrintable(method))
            << method << QStringList{"--y-up"} << false << with([](auto &o) { o.yUp = true; });
        QTest::addRow("%s, tiled", qPrintable(method))
            << method << QStringList{"--tile"} << false << with([](auto &o) { o.tile = true; });
        QTest::addRow("%s, speed from the longest arrow", qPrintable(method))
            << method << QStringList{"--speed-from-length"} << false
            << with([](auto &o) { o.speed = tarn::SpeedRule::FromLongest; });
        // Row names and flags come from outsideRuleNames() while the expected rule is
        // OutsideRule(rule), so this relies on the names being in the enum's order.
        for (int rule = 0; rule < tarn::outsideRuleNames().size(); ++rule)
            QTest::addRow("%s, outside %s", qPrintable(method), qPrintable(tarn::outsideRuleNames()[rule]))
                << method << QStringList{"--outside", tarn::outsideRuleNames()[rule]} << false
                << with([rule](auto &o) { o.outside = tarn::OutsideRule(rule); });
        // Arrows on a 75 x 55 image baked with -s 150x110 give a map twice the image's size,
        // matched by outputSize.
        QTest::addRow("%s, image at twice its size", qPrintable(method))
            << method << QStringList{} << true << with([](auto &o) { o.outputSize = QSize(150, 110); });
    }
    QTest::newRow("natural, speed length 6.5")
        << "natural" << QStringList{"--speed-length", "6.5"} << false << with([](auto &o) {
               o.speed = tarn::SpeedRule::FromLength;
               o.speedLength = 6.5;
           });
    // --depth 8 must give exactly what default options give.
    QTest::newRow("natural, depth 8")
        << "natural" << QStringList{"--depth", "8"} << false << tarn::FlowmapOptions();
    QTest::newRow("natural, all at once")
        << "natural" << QStringList{"--y-up", "--tile", "--speed-length", "9", "--depth", "8"} << true
        << with([](auto &o) {
               o.yUp = o.tile = true;
               o.speed = tarn::SpeedRule::FromLength;
               o.speedLength = 9;
               o.outputSize = QSize(150, 110);
           });
}

// Each flag gives the map that the library makes with the matching option.
void TestBake::mapOptionsBakeTheLibrarysPixels()
{
    QFETCH(QString, method);
    QFETCH(QStringList, flags);
    QFETCH(bool, onImage);
    QFETCH(tarn::FlowmapOptions, options);
    const QSize background = onImage ? QSize(75, 55) : QSize(150, 110);
    QVector<tarn::FlowArrow> arrows = spreadArrows(12);
    // For image rows the arrows are halved, so they lie on the 75 x 55 image where the others lie
    // on 150 x 110; the image's blue pixels play no part.
    if (onImage) {
        for (tarn::FlowArrow &arrow : arrows)
            arrow = {arrow.start / 2, arrow.end / 2};
        QImage image(background, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path("pond.png")));
    }
    // Image rows pass no -a, so the bake must find pond.ff beside pond.png by itself.
    writeArrows(QStringLiteral("pond.ff"), arrows);
    const QStringList place = onImage ? QStringList{"-i", "pond.png", "-s", "150x110"}
                                      : QStringList{"-s", "150x110", "-a", "pond.ff"};
    const Run run = bake(QStringList{"-m", method} + place + flags + QStringList{"-o", "map.png"});
    QVERIFY2(run.status == tarn::BakeSucceeded, qPrintable(run.err));

    // The library gets the arrows' own space as the background and the scaling only through
    // options, so both routes must agree.
    const tarn::Result<QImage> expected = tarn::computeFlowmap(tarn::methodNamed(method)->method, arrows,
                                                               background, nullptr, nullptr, options);
    QVERIFY2(expected.ok(), qPrintable(expected.failure().text));
    const QImage baked = QImage(path("map.png")).convertToFormat(QImage::Format_ARGB32);
    // Every row's output is 150 x 110, whether from --size or from outputSize.
    QCOMPARE(baked.size(), QSize(150, 110));
    QCOMPARE(baked, expected.value().convertToFormat(QImage::Format_ARGB32));
}

void TestBake::depthsWriteTheLibrarysMap_data()
{
    QTest::addColumn<QString>("depth");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<tarn::FlowmapDepth>("mapDepth");
    QTest::addColumn<QString>("storedType");
    QTest::newRow("16-bit PNG") << "16"
                                << "png" << tarn::FlowmapDepth::Bits16 << "uint16";
    QTest::newRow("16-bit TIFF") << "16"
                                 << "tif" << tarn::FlowmapDepth::Bits16 << "uint16";
    QTest::newRow("half OpenEXR") << "half"
                                  << "exr" << tarn::FlowmapDepth::Half << "half";
    QTest::newRow("float OpenEXR") << "float"
                                   << "exr" << tarn::FlowmapDepth::Float << "float";
}

// --depth writes the library's map at that depth, every channel as the map holds it.
void TestBake::depthsWriteTheLibrarysMap()
{
    QFETCH(QString, depth);
    QFETCH(QString, suffix);
    QFETCH(tarn::FlowmapDepth, mapDepth);
    QFETCH(QString, storedType);
    const QVector<tarn::FlowArrow> arrows = spreadArrows(12);
    const QString output = path(QStringLiteral("map.") + suffix);
    // writeArrows gives back the path, so the file is written and named in one step.
    const Run run = bake({"-s", "150x110", "-a", writeArrows(QStringLiteral("deep.ff"), arrows), "--depth",
                          depth, "-o", output});
    QVERIFY2(run.status == tarn::BakeSucceeded, qPrintable(run.err));
    tarn::FlowmapOptions options;
    options.depth = mapDepth;
    const tarn::Result<QImage> expected = tarn::computeFlowmap(tarn::FlowmapMethod::Natural, arrows,
                                                              QSize(150, 110), nullptr, nullptr, options);
    QVERIFY2(expected.ok(), qPrintable(expected.failure().text));
    const StoredImage stored = readStoredImage(output);
    QVERIFY2(stored.error.isEmpty(), qPrintable(stored.error));
    QCOMPARE(stored.type, storedType);
    // Every channel read from the file must equal the library's map as it holds it, which also
    // checks no precision was lost to the format.
    QCOMPARE(stored.channels, allMapChannels(expected.value()));
}

void TestBake::pngFastKeepsThePixelsAtZlibLevelOne()
{
    const QString arrows = writeArrows(QStringLiteral("twelve.ff"), 12);
    const Run standard = bake({"-s", "150x110", "-a", arrows, "-o", path("standard.png")});
    const Run fast = bake({"-s", "150x110", "-a", arrows, "--png-fast", "-o", path("fast.png")});
    QVERIFY2(standard.status == tarn::BakeSucceeded && fast.status == tarn::BakeSucceeded,
             qPrintable(standard.err + fast.err));
    // The fast PNG must decode to the same pixels as the standard one.
    QCOMPARE(QImage(path("fast.png")), QImage(path("standard.png")));
    // These are zlib's compression level codes: 2 for the default level, 0 for the fastest, which
    // level 1 writes.
    QCOMPARE(pngCompressionLevelField(path("standard.png")), 2);
    QCOMPARE(pngCompressionLevelField(path("fast.png")), 0);
}

void TestBake::imageGivesSizeAndCompanionArrows()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Only pond.ff exists, so the bake finding its arrows shows the companion name keeps just the
    // part before the first dot; the map takes the image's 64 x 48.
    QVERIFY(image.save(path("pond.old.jpg")));
    writeArrows(QStringLiteral("pond.ff"), 3);
    const Run run = bake({"-i", path("pond.old.jpg"), "-o", path("pond-flow.png")});
    QVERIFY2(run.status == tarn::BakeSucceeded, qPrintable(run.err));
    QCOMPARE(QImage(path("pond-flow.png")).size(), QSize(64, 48));
}

void TestBake::damagedArrowsAreReportedAndUsed()
{
    const Run run = bake(
        {"-s", "20x20", "-a", QStringLiteral(TARN_TEST_DATA_DIR "/cut_short.ff"), "-o", path("damaged.png")});
    // A damaged file still bakes, with a note on how many records were skipped.
    QVERIFY2(run.status == tarn::BakeSucceeded, qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("1 of its records were skipped")), qPrintable(run.err));
    // The one whole arrow, (10, 20) to (30, 40), points down and right: the whole map is (217, 217).
    QCOMPARE(QImage(path("damaged.png")).pixel(13, 7), qRgb(217, 217, 0));
}

// Hostile and unlucky inputs, each failing with a message, leaving no stray file and the old output file as
// it was. Those that need the program's own environment or limits are tst_bakeprogram's.
void TestBake::hostileCasesFailCleanly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("fakeQdelaunay"); // a script body put first on PATH, if not empty
    QTest::addColumn<QStringList>("messages");     // each must appear in what the bake says

    const QString data = QStringLiteral(TARN_TEST_DATA_DIR "/");
    // Every row writes to old.png, which holds earlierMap when the bake starts.
    const QStringList arrows{"-a", "twelve.ff", "-o", "old.png"};
    const QStringList cannotReadImage{"cannot read the image", "Unable to read image data"};
    QTest::newRow("PNG cut in half") << QStringList{"-i", data + "truncated.png"} + arrows << QByteArray()
                                     << cannotReadImage;
    QTest::newRow("PNG with a bad CRC") << QStringList{"-i", data + "bad_crc.png"} + arrows << QByteArray()
                                        << cannotReadImage;
    QTest::newRow("JPEG cut in half")
        << QStringList{"-i", data + "truncated.jpg"} + arrows << QByteArray()
        << QStringList{"cannot read the image", "the image is damaged: Corrupt JPEG data"};
    // The image declares a size that would pass the allocation limit, so reading stops before
    // pixels are allocated.
    QTest::newRow("PNG declaring 100000 x 100000 pixels, cubic")
        << QStringList{"-m", "cubic", "-i", data + "huge_declared.png"} + arrows << QByteArray()
        << QStringList{"cannot read the image", "allocation limit"};
    for (const char *method : {"natural", "linear", "cubic"})
        QTest::addRow("size whose map cannot exist, %s", method)
            << QStringList{"-m", method, "-s", "999999x999999"} + arrows << QByteArray()
            << QStringList{"cannot make a map of 999999 x 999999 pixels"};
    // /dev/zero never ends, so only the reader's count limit of ten million arrows stops it.
    QTest::newRow("arrows from a stream that never ends")
        << QStringList{"-s", "8x8", "-a", "/dev/zero", "-o", "old.png"} << QByteArray()
        << QStringList{"cannot read the arrows /dev/zero", "more than 10,000,000 arrows"};

    const QStringList linear{"-m", "linear", "-s", "40x30", "-a", "twelve.ff", "-o", "old.png"};
    // A plausible triangle list, so the rows that use it fail for the exit rather than for what
    // was printed.
    const QByteArray facets("printf '2\\n3 0 1 2\\n3 2 1 3\\n'\n");
    // cat reads all of standard input first, so the bake's write to the script finishes before the
    // script exits.
    QTest::newRow("qdelaunay exits with status 1")
        << linear << QByteArray("cat > /dev/null\n" + facets + "exit 1\n")
        << QStringList{"qdelaunay ended with exit status 1"};
    // kill -KILL $$ sends the signal to the script's own shell, so it ends by a signal, not an
    // exit status.
    QTest::newRow("qdelaunay dies of a signal")
        << linear << QByteArray("cat > /dev/null\n" + facets + "kill -KILL $$\n")
        << QStringList{"qdelaunay crashed"};
    QTest::newRow("qdelaunay prints words")
        << linear << QByteArray("cat > /dev/null\necho all is well\n")
        << QStringList{"qdelaunay printed something other than its list of triangles"};
}

void TestBake::hostileCasesFailCleanly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, fakeQdelaunay);
    QFETCH(QStringList, messages);

    writeArrows(QStringLiteral("twelve.ff"), 12);
    QVERIFY(writeEarlierMap(path("old.png")));
    QTemporaryDir programs;
    std::unique_ptr<ScopedEnvironmentVariable> searchPath;
    if (!fakeQdelaunay.isEmpty()) {
        QFile script(programs.filePath(QStringLiteral("qdelaunay")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + fakeQdelaunay);
        script.close();
        // Read and execute for the owner lets the script run through its #!/bin/sh line.
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Put first on PATH so it is found before any real qdelaunay; the pointer stays empty for
        // rows without a script, leaving PATH as it was.
        searchPath = std::make_unique<ScopedEnvironmentVariable>(
            "PATH", QFile::encodeName(programs.path()) + ':' + qgetenv("PATH"));
    }
    // Listed before the bake, so any file a failed bake leaves, temporary or final, shows as a
    // difference.
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);

    const Run run = bake(arguments);
    QVERIFY2(run.status == tarn::BakeFailed,
             qPrintable(QStringLiteral("status %1: %2").arg(run.status).arg(run.err)));
    for (const QString &message : messages)
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    // The earlier output must survive byte for byte.
    QCOMPARE(fileBytes(path("old.png")), earlierMap);
}

void TestBake::overflowingArrowCountsAsItsDirection_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("natural") << "natural";
    QTest::newRow("linear") << "linear";
    QTest::newRow("cubic") << "cubic";
}

// The arrow from (1e308, 1e308) to (-1e308, -1e308): its direction overflows, yet it counts as the same arrow
// made 2^1000 times shorter.
void TestBake::overflowingArrowCountsAsItsDirection()
{
    QFETCH(QString, method);
    const auto withArrow = [](QPointF start, QPointF end) {
        QVector<tarn::FlowArrow> arrows = spreadArrows(12);
        arrows.append({start, end});
        return arrows;
    };
    // 2^-1000 scales 1e308 to about 9.3e6, so the small arrow's difference of about -1.9e7 is
    // finite while the huge one's -2e308 overflows to minus infinity.
    const double shrink = std::ldexp(1.0, -1000);
    writeArrows(QStringLiteral("huge.ff"), withArrow({1e308, 1e308}, {-1e308, -1e308}));
    writeArrows(QStringLiteral("small.ff"),
                withArrow({1e308 * shrink, 1e308 * shrink}, {-1e308 * shrink, -1e308 * shrink}));
    // Both must bake, and the huge one must not be counted as damaged.
    for (const char *name : {"huge", "small"}) {
        const Run run = bake({"-m", method, "-s", "150x110", "-a", name + QStringLiteral(".ff"), "-o",
                              name + QStringLiteral(".png")});
        QVERIFY2(run.status == tarn::BakeSucceeded && !run.err.contains(QLatin1String("damaged")),
                 qPrintable(run.err));
    }
    // Identical maps show the overflowing arrow was taken at its direction alone.
    QCOMPARE(QImage(path("huge.png")), QImage(path("small.png")));
}

void TestBake::farArrowsGiveAMapOrAMessage_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QSize>("size");
    // Writes the arrows into memory in the flow field format, giving the bytes a row stores.
    const auto records = [](const QVector<tarn::FlowArrow> &arrows) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tarn::writeFlowField(buffer, arrows);
        return buffer.data();
    };
    // Kept as raw record bytes rather than built through writeFlowField.
    const QByteArray crashingRecord =
        QByteArray::fromHex("1c7ea2d538b02ca0617a49d0dfdb2f963be76f1ecce6a683bfa21c91fdb2e3b8");
    // x = 2e9 is just under the largest 32-bit int, 2147483647, while 3e9 below passes it.
    const QByteArray farToTheRight =
        records({{{2e9, 4}, {2e9 + 5, 6}}, {{2e9 + 3, 12}, {2e9 + 4, 9}}, {{2e9 + 9, 8}, {2e9 + 9, 1}}});
    const QByteArray pastInt32 = records({{{3e9, 20}, {3e9 + 4, 22}}});
    for (const char *method : {"natural", "linear", "cubic"}) {
        QTest::addRow("%s, one record of far-apart finite numbers", method)
            << method << crashingRecord << QSize(16, 16);
        QTest::addRow("%s, three arrows 2e9 pixels to the right", method)
            << method << farToTheRight << QSize(16, 16);
        QTest::addRow("%s, one arrow at x = 3e9", method) << method << pastInt32 << QSize(64, 48);
    }
}

// Inputs that crashed or hung a method: each gives a map of the size or a message. A crash now takes the test
// with it, and a hang runs into the test's time limit.
void TestBake::farArrowsGiveAMapOrAMessage()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, records);
    QFETCH(QSize, size);
    {
        // The braces close the file before the bake, so all its bytes are on disk.
        QFile file(path("far.ff"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(records) == records.size());
    }
    const Run run = bake({"-m", method, "-s", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                          "-a", "far.ff", "-o", "far.png"});
    // Either outcome passes, but a failure must come with tarn-bake's message.
    QVERIFY2(run.status == tarn::BakeSucceeded ||
                 (run.status == tarn::BakeFailed && run.err.contains(QLatin1String("tarn-bake: "))),
             qPrintable(QStringLiteral("status %1: %2").arg(run.status).arg(run.err)));
    // A success must have the requested size, and a failure must leave no output file.
    if (run.status == tarn::BakeSucceeded)
        QCOMPARE(QImage(path("far.png")).size(), size);
    else
        QVERIFY(!QFileInfo::exists(path("far.png")));
}

QTEST_MAIN(TestBake)
#include "tst_bake.moc"
