/*
 * Runs the tarn-bake executable at TARN_BAKE_PATH as a child process and checks what a pipeline
 * would see: its exit status, its standard error text and the image it writes. Each test starts in
 * a freshly reset temporary folder, where arrow files are written through saveFlowFieldFile and
 * where the outputs land. Usage errors must exit with 2 and print the usage. Runtime failures must
 * exit with 1, start with "tarn-bake: " and leave no output file. Successful bakes are compared
 * pixel for pixel with what computeFlowmap gives for the same arrows.
 */
#include <QtTest>

#include "support/TemporaryFolder.h"

#include "app/BakeCommand.h"
#include "flowmap/FlowmapMethods.h"
#include "io/FlowFieldFile.h"

// tarn-bake as a pipeline sees it: the real program, its exit status, its messages and its output file.
class TestBake : public QObject
{
    Q_OBJECT

private slots:
    // Every test function starts from a reset folder; a false return from reset fails the test
    // before any process is started.
    void init() { QVERIFY(folder.reset()); }
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void failures_data();
    void failures();
    void bakesTheLibrarysPixels_data();
    void bakesTheLibrarysPixels();
    void imageGivesSizeAndCompanionArrows();
    void damagedArrowsAreReportedAndUsed();
    void linearWithoutDisplayIsExplained();

private:
    // The outcome of one run: the exit code and the decoded standard error. Standard output is not
    // collected.
    struct Run
    {
        int status;
        QString err;
    };
    Run bake(const QStringList &arguments,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TARN_BAKE_PATH), arguments);
        // Waits at most 120000 ms. A timeout only warns, so the test then goes on to check
        // whatever exit code and error text the process reports.
        if (!process.waitForFinished(120000))
            qWarning("tarn-bake did not finish");
        return Run{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // Writes count arrows at spread-out starts. For example, i = 1 gives x = 7 + 13 * 7 = 98 and y
    // = 5 + 9 * 5 = 50, with its end at (105, 52). Because 5 * i % 13 differs for every i from 0
    // to 12, up to 13 arrows get distinct starts.
    QString writeArrows(const QString &name, int count)
    {
        QVector<tarn::FlowArrow> arrows;
        for (int i = 0; i < count; ++i) {
            const double x = 7 + 13 * ((i * 7) % 11), y = 5 + 9 * ((i * 5) % 13);
            arrows.append({{x, y}, {x + 10 - 3 * (i % 5), y + 4 - 2 * (i % 4)}});
        }
        QString error;
        // A failed save only warns and the path is still returned, so a test that needs the file
        // fails later, at the program's run.
        if (!tarn::saveFlowFieldFile(path(name), arrows, error))
            qWarning("%s", qPrintable(error));
        return path(name);
    }

    tarntest::TemporaryFolder folder;
};

// Each row pairs an argument list with a fragment expected in standard error. "zero size" checks
// that 0x4 gets the same message as a size that is not numeric at all.
void TestBake::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "Unknown option";
    QTest::newRow("unknown method") << QStringList{"-m", "bicubic", "-s", "4x4", "-a", "x.ff", "-o", "o.png"}
                                    << "Unknown method";
    QTest::newRow("malformed size") << QStringList{"-s", "12by4", "-a", "x.ff", "-o", "o.png"}
                                    << "Malformed size";
    QTest::newRow("zero size") << QStringList{"--size", "0x4", "-a", "x.ff", "-o", "o.png"}
                               << "Malformed size";
    QTest::newRow("missing output") << QStringList{"-s", "4x4", "-a", "x.ff"} << "Missing --output";
    QTest::newRow("neither image nor size")
        << QStringList{"-a", "x.ff", "-o", "o.png"} << "either --image or --size";
    QTest::newRow("size without arrows") << QStringList{"-s", "4x4", "-o", "o.png"} << "--arrows";
}

void TestBake::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = bake(arguments);
    // Exit status 2 marks a usage error, as opposed to the status 1 that failures() expects for a
    // run that was understood but failed.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("Usage: tarn-bake")), "a usage error shows the usage");
}

void TestBake::helpAndVersion()
{
    QCOMPARE(bake({"--help"}).status, 0);
    QCOMPARE(bake({"--version"}).status, 0);
}

// The names here are relative on purpose: failures() makes the temporary folder the current
// directory, so missing.ff, nine.ff and out.png all resolve inside it.
void TestBake::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreadable arrows")
        << QStringList{"-s", "8x8", "-a", "missing.ff", "-o", "out.png"} << "cannot read the arrows";
    QTest::newRow("unreadable image")
        << QStringList{"-i", "missing.png", "-o", "out.png"} << "cannot read the image";
    QTest::newRow("fewer than 10 arrows for cubic")
        << QStringList{"-m", "cubic", "-s", "8x8", "-a", "nine.ff", "-o", "out.png"} << "at least 10 points";
    QTest::newRow("output in a missing folder")
        << QStringList{"-s", "8x8", "-a", "nine.ff", "-o", "no/such/folder/out.png"} << "cannot write";
    QTest::newRow("output suffix names no format")
        << QStringList{"-s", "8x8", "-a", "nine.ff", "-o", "out.flowmap"} << "no image format";
}

void TestBake::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // nine.ff has one arrow too few for the cubic row, which expects "at least 10 points".
    writeArrows(QStringLiteral("nine.ff"), 9);
    // QProcess starts the child in the test process's current directory when none is set, so this
    // is what lets the relative names in the rows work.
    QDir::setCurrent(folder.path());
    const Run run = bake(arguments);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith(QLatin1String("tarn-bake: ")) && run.err.contains(message),
             qPrintable(run.err));
    // Both output names used by the rows are checked, so no row may leave a partly written file
    // behind.
    QVERIFY2(!QFileInfo::exists(path("out.png")) && !QFileInfo::exists(path("out.flowmap")),
             "a failed bake leaves no output file");
}

// The method's enum value travels as a char, so the test can rebuild it with FlowmapMethod(digit)
// while the name column goes on the command line.
void TestBake::bakesTheLibrarysPixels_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<char>("digit");
    QTest::newRow("natural") << "natural" << char(tarn::FlowmapMethod::Natural);
    QTest::newRow("linear") << "linear" << char(tarn::FlowmapMethod::Linear);
    QTest::newRow("cubic") << "cubic" << char(tarn::FlowmapMethod::Cubic);
}

void TestBake::bakesTheLibrarysPixels()
{
    QFETCH(QString, method);
    QFETCH(char, digit);
    const QString arrows = writeArrows(QStringLiteral("twelve.ff"), 12);
    const Run run =
        bake({"--method", method, "--size", "150x110", "--arrows", arrows, "--output", path("map.png")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    tarn::FlowFieldReadResult content;
    QString error;
    // The arrows are read back from the file rather than kept in memory, so the expected image is
    // built from exactly what the program reads.
    QVERIFY(tarn::loadFlowFieldFile(arrows, content, error));
    const tarn::FlowmapResult expected =
        tarn::computeFlowmap(tarn::FlowmapMethod(digit), content.arrows, QSize(150, 110));
    QVERIFY2(expected.ok(), qPrintable(expected.errorText));
    // Both images are converted to ARGB32, so the comparison is of pixels and not of the format
    // each image happens to be stored in.
    const QImage baked = QImage(path("map.png")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(baked, expected.image.convertToFormat(QImage::Format_ARGB32));
}

void TestBake::imageGivesSizeAndCompanionArrows()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Only -i and -o are given below: the output must take its 64 x 48 size from the image. The
    // arrows sit in pond.ff next to pond.old.jpg, with no --arrows argument.
    QVERIFY(image.save(path("pond.old.jpg")));
    writeArrows(QStringLiteral("pond.ff"), 3);
    const Run run = bake({"-i", path("pond.old.jpg"), "-o", path("pond-flow.png")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(QImage(path("pond-flow.png")).size(), QSize(64, 48));
}

void TestBake::damagedArrowsAreReportedAndUsed()
{
    // cut_short.ff comes from the test data folder. The run must still succeed while warning about
    // the skipped record.
    const Run run = bake(
        {"-s", "20x20", "-a", QStringLiteral(TARN_TEST_DATA_DIR "/cut_short.ff"), "-o", path("damaged.png")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("1 of its records were skipped")), qPrintable(run.err));
    // The one whole arrow, (10, 20) to (30, 40), points down and right: the whole map is (217, 217).
    QCOMPARE(QImage(path("damaged.png")).pixel(13, 7), qRgb(217, 217, 0));
}

void TestBake::linearWithoutDisplayIsExplained()
{
    // The display variables are taken out of the child's environment only. The linear method must
    // then fail with status 1, explain why and write nothing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    const Run run = bake({"-m", "linear", "-s", "8x8", "-a", writeArrows(QStringLiteral("four.ff"), 4), "-o",
                          path("linear.png")},
                         environment);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QLatin1String("needs a display")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(path("linear.png")));
}

QTEST_MAIN(TestBake)
#include "tst_bake.moc"
