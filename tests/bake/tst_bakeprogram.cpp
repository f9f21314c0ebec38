/*
 * Runs the built tarn-bake executable as a child process and judges it only from outside: its exit
 * status, what it prints on standard output and error, and which files exist afterwards with what
 * bytes. Most tests go through bake, which starts the program in the per-test folder and waits up
 * to two minutes. Tests that need to feed standard input, set a file-size limit, run a copied
 * program or wrap it in a shell start their own QProcess instead. Before each run a test writes
 * its inputs and often an earlier map. It then compares listings, bytes or lstat descriptions with
 * the state before the run. Tests whose surroundings cannot be built here skip rather than fail.
 */
#include <QtTest>

#include "bake/BakeFixtures.h"
#include "support/TemporaryFolder.h"

#include "bake/BakeCommand.h"
#include "flowmap/FlowmapMethods.h"

#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__ and Clang only through __has_feature.
// The nested #if keeps __has_feature(...) away from compilers that lack it, where it would not
// parse. Either way the one macro that hostileCasesFailCleanly reads is set.
#define TARN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_ADDRESS_SANITIZER 1
#endif
#endif

using namespace tarntest;

// tarn-bake as a pipeline sees it: the real program, its exit status, its messages, its output file. What the
// command does with its arguments is tst_bake's, in process; here is what only the program shows: the exit
// statuses, standard output and error, the application it makes for the linear method and the display that
// needs, arrows on standard input, a full disk and a memory limit.
class TestBakeProgram : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function, once per data row, so each row starts in a
    // freshly reset folder. The empty-folder and file-list comparisons below rely on that, and a
    // false result from reset fails the row before it runs.
    void init() { QVERIFY(folder.reset()); }
    void exitStatusesAndMessages_data();
    void exitStatusesAndMessages();
    void bakesTheLibrarysPixels_data();
    void bakesTheLibrarysPixels();
    void hostileCasesFailCleanly_data();
    void hostileCasesFailCleanly();
    void outputsThatAreNotPlainMapsAreRefused_data();
    void outputsThatAreNotPlainMapsAreRefused();
    void outputThroughASymlinkReplacesItsTarget();
    void arrowsFromAPipeGiveTheSameMap();
    void fullDiskKeepsTheOldFile();
    void fileSizeLimitKeepsTheOldFile();
    void unloadableImageModuleIsExplained_data();
    void unloadableImageModuleIsExplained();
    void qdelaunayEndsWithTheBaker();

private:
    struct Run
    {
        // The exit code when the program exited normally, and -1 when it was killed by a signal or
        // did not finish, so no expected status can match a crash.
        int status;
        QString out;
        QString err;
    };
    // Runs tarn-bake in the test's folder, so that relative paths name files there.
    Run bake(const QStringList &arguments,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
             int addressSpaceMiB = 0)
    {
        // Two minutes, because the out-of-memory rows ask for 20000 x 20000 maps before failing.
        constexpr int waitMs = 120000;
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        if (addressSpaceMiB > 0)
            process.setChildProcessModifier([addressSpaceMiB] {
                const rlim_t bytes = rlim_t(addressSpaceMiB) * 1024 * 1024;
                const rlimit limit{bytes, bytes};
                setrlimit(RLIMIT_AS, &limit);
            });
        process.start(QStringLiteral(TARN_BAKE_PATH), arguments);
        if (!process.waitForFinished(waitMs)) {
            // The timed-out child is killed and then reaped, and the message goes into err so that
            // the status assertion prints the reason beside -1.
            process.kill();
            process.waitForFinished();
            return Run{-1, QString(), QStringLiteral("tarn-bake did not finish in %1 ms").arg(waitMs)};
        }
        // exitCode means nothing after a crash, so a crash is mapped to -1 instead.
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return Run{status, QString::fromLocal8Bit(process.readAllStandardOutput()),
                   QString::fromLocal8Bit(process.readAllStandardError())};
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // Returns what the shared writer returns, which callers use as the arrows file's path or read
    // back as its bytes.
    QString writeArrows(const QString &name, int count)
    {
        return tarntest::writeArrows(path(name), spreadArrows(count));
    }

    // The working directory of every run; relative paths in arguments and scripts resolve inside
    // it.
    TemporaryFolder folder;
};

void TestBakeProgram::exitStatusesAndMessages_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");     // the start of standard output
    QTest::addColumn<QStringList>("err"); // each must appear on standard error
    const QStringList usage{"Usage: tarn-bake"};
    // Standard output must begin with exactly the usage text the command library builds, so the
    // help output and bakeUsage cannot drift apart.
    QTest::newRow("help") << QStringList{"--help"} << 0 << tarn::bakeUsage() << QStringList();
    // TARN_VERSION is a string macro, pasted onto the literal at compile time.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "tarn-bake " TARN_VERSION "\n"
                             << QStringList();
    // Usage errors exit with 2, and the usage line must follow the parser's message on standard
    // error.
    QTest::newRow("unknown option, from the parser")
        << QStringList{"--frobnicate"} << 2 << QString() << QStringList{"Unknown option"} + usage;
    // x.ff does not exist, so expecting 2 here rather than 1 shows that the depth check rejects
    // the arguments before any arrows are read.
    QTest::newRow("16 bits in a JPEG, from the command's checks")
        << QStringList{"-s", "4x4", "-a", "x.ff", "--depth", "16", "-o", "o.jpg"} << 2 << QString()
        << QStringList{"tarn-bake: --depth 16: "} + usage;
    // A sound command line that fails while working exits with 1, not the 2 of usage errors.
    QTest::newRow("unreadable arrows")
        << QStringList{"-s", "8x8", "-a", "missing.ff", "-o", "out.png"} << 1 << QString()
        << QStringList{"tarn-bake: cannot read the arrows missing.ff"};
}

// None of these runs leaves a file behind.
void TestBakeProgram::exitStatusesAndMessages()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QStringList, err);
    const Run run = bake(arguments);
    QVERIFY2(run.status == status,
             qPrintable(QStringLiteral("exit status %1: %2").arg(run.status).arg(run.err)));
    // Rows with an empty out put no demand on standard output, because every string starts with
    // the empty string.
    QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
    for (const QString &message : err)
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // init emptied the folder and these rows write no inputs, so any entry at all was made by the
    // run.
    QVERIFY2(QDir(folder.path()).isEmpty(), "the run left a file behind");
}

void TestBakeProgram::bakesTheLibrarysPixels_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("natural") << "natural";
    // The row name records that this method makes a GUI application, so this row also needs a
    // display.
    QTest::newRow("linear, which makes a GUI application") << "linear";
    QTest::newRow("cubic") << "cubic";
    QTest::newRow("sibson") << "sibson";
}

void TestBakeProgram::bakesTheLibrarysPixels()
{
    QFETCH(QString, method);
    const QString arrows = writeArrows(QStringLiteral("twelve.ff"), 12);
    const Run run =
        bake({"--method", method, "--size", "150x110", "--arrows", arrows, "--output", path("map.png")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // The same twelve arrows and size, computed in this process through the library, give the
    // pixels the program must reproduce.
    const tarn::Result<QImage> expected =
        tarn::computeFlowmap(tarn::methodNamed(method)->method, spreadArrows(12), QSize(150, 110));
    QVERIFY2(expected.ok(), qPrintable(expected.failure().text));
    // Both sides are converted to ARGB32 so that only pixels are compared, not the format a PNG
    // happens to load as; PNG is lossless, so equality is exact.
    const QImage baked = QImage(path("map.png")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(baked, expected.value().convertToFormat(QImage::Format_ARGB32));
}

namespace {

// A 12000 x 12000 TGA of one colour in 4.5 MB of run-length packets, whose pixels take more than a gigabyte
// once decoded.
bool writeHugeTga(const QString &name)
{
    constexpr int side = 12000;
    // An 18-byte TGA header. The width and height are 16-bit little-endian fields at offsets 12
    // and 14, which 12000 fits.
    QByteArray bytes(18, '\0');
    bytes[2] = 10; // run-length true colour
    qToLittleEndian<quint16>(side, bytes.data() + 12);
    qToLittleEndian<quint16>(side, bytes.data() + 14);
    bytes[16] = 24;   // bits a pixel
    bytes[17] = 0x20; // rows from the top
    const QByteArray packet("\xff\xa0\x5a\x28", 4); // 128 pixels of one colour
    // 12000 x 12000 is 144,000,000 pixels, which divides by 128 into exactly 1,125,000 packets. At
    // 4 bytes each that makes the 4.5 MB above.
    bytes += packet.repeated(side * side / 128);
    QFile file(name);
    // False if the file cannot be opened or the write comes up short, so the caller's QVERIFY
    // stops the row.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Failures that come from the program's surroundings, each with exit status 1 and a message, leaving no stray
// file and the old output file as it was.
void TestBakeProgram::hostileCasesFailCleanly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE to set, NAME alone to remove
    QTest::addColumn<int>("addressSpaceMiB");     // a limit for tarn-bake's memory, 0 for none
    QTest::addColumn<QStringList>("messages");    // each must appear on standard error

    // The cubic method at 20000 x 20000 is 400,000,000 pixels, under a 1024 MiB address-space
    // limit.
    QTest::newRow("cubic out of memory")
        << QStringList{"-m", "cubic", "-s", "20000x20000", "-a", "twelve.ff", "-o", "old.png"}
        << QStringList() << 1024
        << QStringList{"There is not enough memory to compute a cubic flow map of 20000 x 20000 pixels."};

    // OpenImageIO reports the pixels it cannot allocate in a message of its own.
    QTest::newRow("TGA background out of memory")
        << QStringList{"-i", "huge.tga", "-a", "twelve.ff", "-o", "old.png"} << QStringList() << 1024
        << QStringList{"tarn-bake: cannot read the image huge.tga: ",
                       "there is not enough memory to read the image"};

    const QStringList linear{"-m", "linear", "-s", "40x30", "-a", "twelve.ff", "-o", "old.png"};
    // Removing all three variables leaves Qt no platform to choose, so the linear method cannot
    // make its application.
    QTest::newRow("linear without a display")
        << linear << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} << 0
        << QStringList{"tarn-bake: ", "needs a display"};
    // A display is named but, as the row says, no server answers there, which must give the same
    // message as no display at all.
    QTest::newRow("DISPLAY naming no server")
        << linear << QStringList{"DISPLAY=:4242", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} << 0
        << QStringList{"tarn-bake: ", "needs a display"};
    // QT_QPA_PLATFORM forces Wayland, whose socket name leads to no server.
    QTest::newRow("WAYLAND_DISPLAY naming no server")
        << linear << QStringList{"DISPLAY", "WAYLAND_DISPLAY=tarn-no-such-display", "QT_QPA_PLATFORM=wayland"}
        << 0 << QStringList{"tarn-bake: ", "needs a display"};
}

void TestBakeProgram::hostileCasesFailCleanly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, addressSpaceMiB);
    QFETCH(QStringList, messages);
#ifdef TARN_ADDRESS_SANITIZER
    // Only rows with a memory limit are skipped; the display rows still run under the sanitizer.
    if (addressSpaceMiB > 0)
        QSKIP("AddressSanitizer reserves more address space than any limit that would leave it working");
#endif

    // Every row reads twelve.ff, so a row that fails for another reason cannot fail for missing
    // arrows instead.
    writeArrows(QStringLiteral("twelve.ff"), 12);
    // The 4.5 MB TGA is written only for the row that names it.
    if (arguments.contains(QStringLiteral("huge.tga")))
        QVERIFY(writeHugeTga(path("huge.tga")));
    // The earlier map that each failure must leave byte for byte as it was.
    QVERIFY(writeEarlierMap(path("old.png")));
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : environment) {
        // The setting is split at its first '=', and everything after that is the value. For
        // example "DISPLAY=:4242" sets DISPLAY to ":4242", and any later '=' stays in the value.
        if (setting.contains(QLatin1Char('=')))
            processEnvironment.insert(setting.section(QLatin1Char('='), 0, 0),
                                      setting.section(QLatin1Char('='), 1));
        else
            processEnvironment.remove(setting);
    }
    // Listed after all inputs exist, so any extra entry afterwards, such as a leftover temporary
    // file, comes from the run.
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);

    const Run run = bake(arguments, processEnvironment, addressSpaceMiB);
    QVERIFY2(run.status == 1, qPrintable(QStringLiteral("exit status %1: %2").arg(run.status).arg(run.err)));
    for (const QString &message : messages)
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    QCOMPARE(fileBytes(path("old.png")), earlierMap);
}

namespace {

// What a file is, by its own name (not following a symlink): kind, identity, size and where a link points.
QString describeFile(const QString &name)
{
    struct stat status = {};
    // lstat rather than stat, so a symlink is described itself, and replacing the link or the file
    // it names changes the description. Device and inode change whenever a file is replaced, even
    // by identical bytes.
    if (::lstat(QFile::encodeName(name).constData(), &status) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("mode %1 device %2 inode %3 special %4 size %5 -> %6")
        .arg(status.st_mode)
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_rdev)
        .arg(status.st_size)
        .arg(QFileInfo(name).symLinkTarget());
}

} // namespace

// Outputs that are no regular file, or that are an input under any name, are refused before any work with
// exit status 1, and every file stays as it was: /dev/null behind a link most of all (run as root, replacing
// it would replace the system's device).
void TestBakeProgram::outputsThatAreNotPlainMapsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The output name is left off here so that each row appends its own.
    const QStringList fromArrows{"-s", "40x30", "-a", "twelve.ff", "-o"};
    QTest::newRow("symlink to /dev/null")
        << fromArrows + QStringList{"null.png"}
        << "cannot write null.png: it is a device, not a regular file";
    QTest::newRow("FIFO") << fromArrows + QStringList{"fifo.png"}
                          << "cannot write fifo.png: it is a FIFO, not a regular file";
    QTest::newRow("folder") << fromArrows + QStringList{"folder.png"}
                            << "cannot write folder.png: it is a folder, not a regular file";
    QTest::newRow("the image") << QStringList{"-i", "scene.png", "-o", "scene.png"}
                               << "cannot write scene.png: it is the same file as the input scene.png";
    QTest::newRow("a symlink to the image")
        << QStringList{"-i", "scene.png", "-o", "link.png"}
        << "cannot write link.png: it is the same file as the input scene.png";
    QTest::newRow("the arrows") << QStringList{"-s", "40x30", "-a", "arrows.png", "-o", "arrows.png"}
                                << "cannot write arrows.png: it is the same file as the input arrows.png";
    // A hard link shares the arrows file's inode under another name, so only comparing file
    // identity, not names, can recognise it.
    QTest::newRow("a hard link to the arrows")
        << QStringList{"-s", "40x30", "-a", "arrows.png", "-o", "hard.png"}
        << "cannot write hard.png: it is the same file as the input arrows.png";
}

void TestBakeProgram::outputsThatAreNotPlainMapsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // Every row gets the same set of entries, so rows that do not name a file still prove the run
    // left it alone.
    writeArrows(QStringLiteral("twelve.ff"), 12);
    writeArrows(QStringLiteral("scene.ff"), 12);
    writeArrows(QStringLiteral("arrows.png"), 12);
    QImage scene(150, 110, QImage::Format_RGB32);
    scene.fill(Qt::darkCyan);
    QVERIFY(scene.save(path("scene.png")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), path("null.png")));
    // A relative target resolves beside the link, so link.png names scene.png in the same folder.
    QVERIFY(QFile::link(QStringLiteral("scene.png"), path("link.png")));
    // The POSIX link returns 0 once hard.png and arrows.png are two names for one inode.
    QCOMPARE(::link(QFile::encodeName(path("arrows.png")).constData(),
                    QFile::encodeName(path("hard.png")).constData()),
             0);
    // Opening a FIFO for writing blocks until a reader appears, so refusing it before opening is
    // what keeps this row from running into bake's timeout.
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.png")).constData(), 0600), 0);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));

    // QDir::System is needed to list the FIFO and the symlink to a device; without it, before and
    // after could agree while missing both.
    const QDir::Filters everything = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    const QStringList names = QDir(folder.path()).entryList(everything);
    const auto describeAll = [&] {
        // /dev/null itself is described too, so replacing the device through null.png would show
        // here even though the link's own entry might not change.
        QStringList described{describeFile(QStringLiteral("/dev/null"))};
        for (const QString &name : names)
            described << name + QStringLiteral(": ") + describeFile(path(name));
        return described;
    };
    const QStringList before = describeAll();
    const QByteArray sceneBytes = fileBytes(path("scene.png"));
    const QByteArray arrowsBytes = fileBytes(path("arrows.png"));

    const Run run = bake(arguments);
    QVERIFY2(run.status == 1, qPrintable(QStringLiteral("exit status %1: %2").arg(run.status).arg(run.err)));
    // The refusal must be the first thing on standard error, before any other message.
    QVERIFY2(run.err.startsWith(QStringLiteral("tarn-bake: ") + message), qPrintable(run.err));
    QCOMPARE(describeAll(), before);
    QCOMPARE(QDir(folder.path()).entryList(everything), names);
    QCOMPARE(fileBytes(path("scene.png")), sceneBytes);
    QCOMPARE(fileBytes(path("arrows.png")), arrowsBytes);
}

// A symlink to a regular file stays a link, and the map lands in the file it names.
void TestBakeProgram::outputThroughASymlinkReplacesItsTarget()
{
    writeArrows(QStringLiteral("twelve.ff"), 12);
    QVERIFY(writeEarlierMap(path("old.png")));
    QVERIFY(QFile::link(QStringLiteral("old.png"), path("link.png")));
    const Run run = bake({"-s", "40x30", "-a", "twelve.ff", "-o", "link.png"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // symLinkTarget gives an absolute path, so it is compared with path() rather than with the
    // relative name stored in the link.
    QCOMPARE(QFileInfo(path("link.png")).symLinkTarget(), path("old.png"));
    // The earlier map is not 40 x 30, so this size shows that the new map went into the link's
    // target.
    QCOMPARE(QImage(path("old.png")).size(), QSize(40, 30));
}

void TestBakeProgram::arrowsFromAPipeGiveTheSameMap()
{
    // The bytes on disk are the reference that is fed through the pipe, and an empty file would
    // make the comparison meaningless.
    const QByteArray bytes = fileBytes(writeArrows(QStringLiteral("twelve.ff"), 12));
    QVERIFY(!bytes.isEmpty());
    const Run fromFile = bake({"-s", "60x40", "-a", "twelve.ff", "-o", "file.png"});
    QVERIFY2(fromFile.status == 0, qPrintable(fromFile.err));

    // Pieces that end inside records, with pauses, as a slow writer would send them.
    QProcess process;
    process.setWorkingDirectory(folder.path());
    // /dev/stdin makes the program read its arrows from the pipe that this process writes.
    process.start(QStringLiteral(TARN_BAKE_PATH), {"-s", "60x40", "-a", "/dev/stdin", "-o", "pipe.png"});
    QVERIFY(process.waitForStarted());
    // The last piece can be shorter than 37 bytes, because mid stops at the end of the data.
    for (qsizetype at = 0; at < bytes.size(); at += 37) {
        process.write(bytes.mid(at, 37));
        // Each piece is flushed to the pipe before the pause, so the program sees separate reads,
        // not one buffered block.
        QVERIFY(process.waitForBytesWritten());
        QTest::qWait(5);
    }
    // Closing the channel gives the program end of input; without it the program would keep
    // waiting for more arrows.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished());
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Bytes are compared, not pixels, so a pipe that changed even the encoded file would fail
    // here.
    QVERIFY2(fileBytes(path("file.png")) == fileBytes(path("pipe.png")),
             "the arrows from the pipe made another map");
}

// A small tmpfs in a mount namespace of its own, filled up but for the old output file.
void TestBakeProgram::fullDiskKeepsTheOldFile()
{
    writeArrows(QStringLiteral("twelve.ff"), 12);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("disk")));
    // Inside the script, $0 is the tarn-bake path passed after the script. A failed mount exits
    // with 99, and cat fills the tmpfs until it runs out of space. The script then prints the
    // status, the listing and the surviving map, in that order.
    const QString script = QStringLiteral("mount -t tmpfs -o size=64k tmpfs disk || exit 99\n"
                                          "printf 'the map of an earlier bake' > disk/map.png\n"
                                          "cat /dev/zero > disk/filler 2> /dev/null\n"
                                          "\"$0\" -s 300x200 -a twelve.ff -o disk/map.png\n"
                                          "echo \"status $?\"\n"
                                          "ls disk\n"
                                          "cat disk/map.png\n");
    QProcess process;
    process.setWorkingDirectory(folder.path());
    // A user namespace with a mapped root allows the mount without real root, and the mount
    // namespace makes the tmpfs vanish with the shell.
    process.start(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "sh", "-c", script,
                                              QStringLiteral(TARN_BAKE_PATH)});
    QVERIFY(process.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Only a failure to build the namespace or the mount skips: a crash of the shell, exit 99, or
    // output without a status line because unshare never ran the script.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 99 || !out.contains("status"))
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (unshare --user --mount): %1")
                             .arg(err.trimmed())));
    QVERIFY2(out.startsWith(QLatin1String("status 1\n")), qPrintable(out + err));
    QVERIFY2(err.contains(QLatin1String("tarn-bake: cannot write disk/map.png: No space left on device")),
             qPrintable(err));
    // After the "status 1" line there must be exactly the listing "filler" and "map.png", then the
    // earlier text. printf wrote it without a newline, so nothing follows, and no temporary file
    // appears in the listing.
    QCOMPARE(out.section(QLatin1Char('\n'), 1),
             QStringLiteral("filler\nmap.png\nthe map of an earlier bake"));
}

// Past a file-size limit (ulimit -f) the write fails with the system's reason instead of the signal that
// would end the program without a word.
void TestBakeProgram::fileSizeLimitKeepsTheOldFile()
{
    writeArrows(QStringLiteral("twelve.ff"), 12);
    QVERIFY(writeEarlierMap(path("old.png")));
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setChildProcessModifier([] {
        // 4096 bytes for every file the child writes. Writing past that raises SIGXFSZ, whose
        // default action would kill the program, which the NormalExit check below would catch.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QStringLiteral(TARN_BAKE_PATH),
                  {"-m", "cubic", "-s", "600x400", "-a", "twelve.ff", "-o", "old.png"});
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QLatin1String("tarn-bake: cannot write old.png: File too large")), qPrintable(err));
    QCOMPARE(fileBytes(path("old.png")), earlierMap);
    // Only the two inputs remain, so no partly written temporary file was left beside old.png.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"old.png", "twelve.ff"}));
}

void TestBakeProgram::unloadableImageModuleIsExplained_data()
{
    QTest::addColumn<QStringList>("arguments");
    // An empty message marks the row that must succeed.
    QTest::addColumn<QString>("message"); // empty: the bake succeeds
    // Literal concatenation joins the data folder macro and the slash at compile time.
    const QString data = QStringLiteral(TARN_TEST_DATA_DIR "/");
    QTest::newRow("TGA map") << QStringList{"-s", "8x8", "-a", "twelve.ff", "-o", "map.tga"}
                             << "tarn-bake: cannot write map.tga: writing TGA files needs Tarn's OpenImageIO "
                                "module, which could not be loaded: ";
    QTest::newRow("PSD background")
        << QStringList{"-i", data + "background.psd", "-a", "twelve.ff", "-o", "map.png"}
        << QStringLiteral("tarn-bake: cannot read the image %1background.psd: reading PSD images needs "
                          "Tarn's OpenImageIO module, which could not be loaded: ")
               .arg(data);
    QTest::newRow("PNG map, which needs no module")
        << QStringList{"-s", "8x8", "-a", "twelve.ff", "-o", "map.png"} << QString();
}

// A copy of tarn-bake with a module beside it that is no library: the formats that need the module fail with
// the format and the loader's reason, the others work.
void TestBakeProgram::unloadableImageModuleIsExplained()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    writeArrows(QStringLiteral("twelve.ff"), 12);
    QTemporaryDir programs;
    const QString program = programs.filePath(QStringLiteral("tarn-bake"));
    // The copy is run instead of the built program, so the module placed beside it is the one it
    // finds.
    QVERIFY(QFile::copy(QStringLiteral(TARN_BAKE_PATH), program));
    QFile module(programs.filePath(QStringLiteral(TARN_IMAGE_MODULE_NAME)));
    // Text that no loader accepts, so loading fails with the loader's own reason, which must
    // appear in the message together with the module's path.
    QVERIFY(module.open(QIODevice::WriteOnly) && module.write("not a library\n") > 0);
    module.close();

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (message.isEmpty()) {
        QVERIFY2(process.exitCode() == 0, qPrintable(err));
        QCOMPARE(QImage(path("map.png")).size(), QSize(8, 8));
        return;
    }
    QCOMPARE(process.exitCode(), 1);
    // module.fileName() is the full path inside the temporary folder, so this checks that the
    // message names the exact file that failed to load.
    QVERIFY2(err.startsWith(message) && err.contains(module.fileName()), qPrintable(err));
    // No partial map is left behind, whether the failure came on writing or on reading.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("twelve.ff")});
}

// A baker killed while qdelaunay runs takes qdelaunay with it, instead of leaving it to init.
void TestBakeProgram::qdelaunayEndsWithTheBaker()
{
    writeArrows(QStringLiteral("twelve.ff"), 12);
    QTemporaryDir standIns;
    QFile standIn(standIns.filePath(QStringLiteral("qdelaunay")));
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    // The script records its process id and then execs sleep, which keeps that id. The recorded id
    // is therefore the process that must die, and it never exits on its own within the test.
    standIn.write(QByteArray("#!/bin/sh\necho $$ > \"") + QFile::encodeName(path("qdelaunay.pid")) +
                  "\"\nexec sleep 600\n");
    standIn.close();
    QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       standIns.path() + QLatin1Char(':') + environment.value("PATH"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(TARN_BAKE_PATH),
                  {"-m", "linear", "-s", "40x30", "-a", "twelve.ff", "-o", "map.png"});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!fileBytes(path("qdelaunay.pid")).trimmed().isEmpty(), 60000);
    bool isNumber = false;
    const pid_t child = fileBytes(path("qdelaunay.pid")).trimmed().toInt(&isNumber);
    QVERIFY(isNumber && child > 0);
    // kill sends SIGKILL, which the baker cannot catch, so it gets no chance to stop its child at
    // that moment.
    process.kill();
    QVERIFY(process.waitForFinished());
    // Signal 0 only checks whether the process exists; ESRCH means it is gone. A process adopted
    // by init would keep sleeping, so the check would time out after ten seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(::kill(child, 0) == -1 && errno == ESRCH, "qdelaunay outlived the baker",
                              10000);
    // The baker died before writing, so no map exists.
    QVERIFY(!QFileInfo::exists(path("map.png")));
}

// QTEST_MAIN builds the application object and runs the private slots in declaration order, with
// init before each.
QTEST_MAIN(TestBakeProgram)
#include "tst_bakeprogram.moc"
