/*
 * Tests the flow-field format through its public functions. writeFlowField and readFlowField run
 * on QBuffer to check the exact byte layout and bit-exact round trips, and loadFlowFieldFile and
 * saveFlowFieldFile run on fixtures, named pipes, sparse files and /dev/zero. A file is a run of
 * 32-byte records, each holding four big-endian doubles in arrow order. A load keeps whole, finite
 * records and counts the rest as skipped, and it refuses inputs with too many records. A save that
 * fails must leave the earlier file and no other file behind.
 */
#include <QtTest>

#include "io/FlowFieldFile.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tarn;

namespace {

QVector<FlowArrow> sampleArrows(int count)
{
    QVector<FlowArrow> arrows;
    for (int i = 0; i < count; ++i)
        arrows.append({{i * 1.5, -i / 3.0}, {1e9 - i, i * 0.1}});
    return arrows;
}

void compareArrows(const QVector<FlowArrow> &actual, const QVector<FlowArrow> &expected)
{
    // QCOMPARE returns from this helper only; the failure is still recorded, but the calling test
    // goes on.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].start, expected[i].start);
        QCOMPARE(actual[i].end, expected[i].end);
    }
}

// Files written by this process may grow to the given size only, for as long as it lives: a write past it
// fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &original);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error rather than end the
        // process, which is the signal's default.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = original;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise
        // the soft limit back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);
    }
    // Copying is refused, so the limit and the handler are restored only once.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit original{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

class TestFlowFieldFile : public QObject
{
    Q_OBJECT

private slots:
    void writesBigEndianRecordsInOrder();
    void roundTripKeepsExactDoubles();
    void emptyArrowSetIsAnEmptyFile();
    void damagedFilesKeepTheirWholeFiniteRecords_data();
    void damagedFilesKeepTheirWholeFiniteRecords();
    void companionPath_data();
    void companionPath();
    void failedSaveIsReported();
    void unreadableFileIsReported();
    void streamsGiveTheSameArrows_data();
    void streamsGiveTheSameArrows();
    void tooManyRecordsAreRefused_data();
    void tooManyRecordsAreRefused();
    void saveThatCannotBeStoredKeepsTheOldFile();
};

void TestFlowFieldFile::writesBigEndianRecordsInOrder()
{
    const QVector<FlowArrow> arrows{{{10, 20}, {30, 40}}, {{1, 2}, {3, 4}}, {{-5, 0.5}, {6, 7}}};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeFlowField(buffer, arrows));
    const QByteArray bytes = buffer.data();
    // 3 records of 32 bytes each, with no header.
    QCOMPARE(bytes.size(), 96);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("40 24 00 00 00 00 00 00"));
    // Start x, start y, end x, end y: 10, 20, 30, 40.
    QCOMPARE(bytes.mid(8, 8).toHex(), QByteArray("4034000000000000"));
    QCOMPARE(bytes.mid(16, 8).toHex(), QByteArray("403e000000000000"));
    QCOMPARE(bytes.mid(24, 8).toHex(), QByteArray("4044000000000000"));
    QCOMPARE(bytes.mid(32, 8).toHex(), QByteArray("3ff0000000000000")); // second record starts at 32
}

void TestFlowFieldFile::roundTripKeepsExactDoubles()
{
    const QVector<FlowArrow> arrows{{{0.1, 1e-300}, {-1e300, 123456789.123456789}},
                                    {{3.0, 3.0}, {3.0, 3.0}},
                                    {{-7.25, 1.0 / 3.0}, {2e9, -0.0}}};
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QVERIFY(writeFlowField(buffer, arrows));
    buffer.seek(0);
    const Result<FlowFieldContent> result = readFlowField(buffer);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QCOMPARE(result.value().skippedRecords, 0);
    QCOMPARE(result.value().arrows.size(), arrows.size());
    for (int i = 0; i < arrows.size(); ++i) {
        // memcmp compares bit patterns, so -0.0 must stay negative and every last bit must
        // survive; == on doubles would treat -0.0 and 0.0 as equal.
        QVERIFY2(memcmp(&result.value().arrows[i], &arrows[i], sizeof(FlowArrow)) == 0,
                 qPrintable(QStringLiteral("arrow %1 changed on the way through the file").arg(i)));
    }
}

void TestFlowFieldFile::emptyArrowSetIsAnEmptyFile()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QVERIFY(writeFlowField(buffer, {}));
    // An empty set writes zero bytes, and reading zero bytes gives an empty, successful result.
    QCOMPARE(buffer.size(), 0);
    buffer.seek(0);
    const Result<FlowFieldContent> result = readFlowField(buffer);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY(result.value().arrows.isEmpty());
    QCOMPARE(result.value().skippedRecords, 0);
}

void TestFlowFieldFile::damagedFilesKeepTheirWholeFiniteRecords_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QVector<FlowArrow>>("expected");
    QTest::addColumn<int>("skipped");
    QTest::newRow("length not a multiple of 32")
        << "cut_short.ff" << QVector<FlowArrow>{{{10, 20}, {30, 40}}} << 1;
    QTest::newRow("a NaN in the middle record")
        << "nan_record.ff" << QVector<FlowArrow>{{{1, 2}, {3, 4}}, {{9, 10}, {11, 12}}} << 1;
    QTest::newRow("an infinity in the first record")
        << "infinite_record.ff" << QVector<FlowArrow>{{{5, 6}, {7, 8}}} << 1;
}

void TestFlowFieldFile::damagedFilesKeepTheirWholeFiniteRecords()
{
    QFETCH(QString, fixture);
    QFETCH(QVector<FlowArrow>, expected);
    QFETCH(int, skipped);
    const Result<FlowFieldContent> result =
        loadFlowFieldFile(QStringLiteral(TARN_TEST_DATA_DIR "/") + fixture);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QCOMPARE(result.value().skippedRecords, skipped);
    compareArrows(result.value().arrows, expected);
}

void TestFlowFieldFile::companionPath_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("companion");
    QTest::newRow("plain name") << "/maps/river.png"
                                << "/maps/river.ff";
    // The base name ends at the first dot, so .old is lost as well; the upper-case suffix in the
    // next row is replaced the same way.
    QTest::newRow("base name ends at the first dot") << "/maps/river.old.png"
                                                     << "/maps/river.ff";
    QTest::newRow("jpeg") << "/maps/lava.JPG"
                          << "/maps/lava.ff";
}

void TestFlowFieldFile::companionPath()
{
    QFETCH(QString, image);
    QFETCH(QString, companion);
    QCOMPARE(companionFlowFieldPath(image), companion);
}

void TestFlowFieldFile::failedSaveIsReported()
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the save cannot create its file.
    const Result<Done> saved = saveFlowFieldFile(dir.filePath(QStringLiteral("missing/arrows.ff")), {});
    QVERIFY(!saved.ok());
    QVERIFY2(!saved.failure().text.isEmpty(), "a failed save must say why");
    // A failed save must not create the folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestFlowFieldFile::unreadableFileIsReported()
{
    const Result<FlowFieldContent> result = loadFlowFieldFile(QStringLiteral("/nonexistent/arrows.ff"));
    QVERIFY(!result.ok());
    QVERIFY(!result.failure().text.isEmpty());
}

// A pipe hands over its bytes in whatever pieces its writer sends, cut anywhere, records included.
void TestFlowFieldFile::streamsGiveTheSameArrows_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("named pipe, whole file at once") << "cat arrows.ff > pipe";
    // The file is 100 * 32 = 3200 bytes. The first piece ends at byte 45, inside the second
    // record; tail -c +46 starts at byte 46, counted from 1, so the three pieces join with no byte
    // lost or repeated.
    QTest::newRow("named pipe, cut inside records")
        << "(head -c 45 arrows.ff; sleep 0.2; tail -c +46 arrows.ff | head -c 3000; sleep 0.2;"
           " tail -c +3046 arrows.ff) > pipe";
    // 3190 lies inside the last record (bytes 3168 to 3199). The 7 bytes from printf form a
    // partial record, which is expected as one skipped record.
    QTest::newRow("named pipe, cut inside the last record, a cut-off record after it")
        << "(head -c 3190 arrows.ff; sleep 0.2; tail -c +3191 arrows.ff; printf 1234567) > pipe";
}

void TestFlowFieldFile::streamsGiveTheSameArrows()
{
    QFETCH(QString, writer);
    QTemporaryDir dir;
    const QVector<FlowArrow> arrows = sampleArrows(100);
    const Result<Done> saved = saveFlowFieldFile(dir.filePath(QStringLiteral("arrows.ff")), arrows);
    QVERIFY2(saved.ok(), qPrintable(saved.failure().text));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);

    QProcess process;
    process.setWorkingDirectory(dir.path());
    // The writer is started before the load, because opening a FIFO blocks until the other end is
    // opened too, and the load runs in this thread.
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), writer});
    const Result<FlowFieldContent> result = loadFlowFieldFile(dir.filePath(QStringLiteral("pipe")));
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QVERIFY(process.waitForFinished());
    compareArrows(result.value().arrows, arrows);
    // Only the row that appends bytes with printf expects a skipped record.
    QCOMPARE(result.value().skippedRecords, writer.contains(QLatin1String("printf")) ? 1 : 0);
}

void TestFlowFieldFile::tooManyRecordsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    // resize makes the file one record larger than the limit without writing its bytes, so only
    // its size can be refused.
    QTest::newRow("a file one record over the limit, refused before reading") << "sparse";
    // /dev/zero never ends, so the read must stop at the record limit.
    QTest::newRow("a stream that never ends") << "/dev/zero";
}

void TestFlowFieldFile::tooManyRecordsAreRefused()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    if (path == QLatin1String("sparse")) {
        path = dir.filePath(QStringLiteral("huge.ff"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // (maxFlowFieldRecords + 1) * flowFieldRecordSize is exactly one record past the limit.
        QVERIFY(file.resize((maxFlowFieldRecords + 1) * flowFieldRecordSize));
    }
    const Result<FlowFieldContent> result = loadFlowFieldFile(path);
    QVERIFY(!result.ok());
    QVERIFY2(result.failure().text.contains(QLatin1String("more than 10,000,000 arrows")),
             qPrintable(result.failure().text));
}

void TestFlowFieldFile::saveThatCannotBeStoredKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("arrows.ff"));
    const Result<Done> first = saveFlowFieldFile(path, sampleArrows(3));
    QVERIFY2(first.ok(), qPrintable(first.failure().text));
    const Result<Done> saved = [&] {
        // 1000 records need 32000 bytes, past the 4096-byte limit, while the earlier 3 records
        // needed 96. The lambda ends the limit before the reload.
        const FileSizeLimit limit(4096);
        return saveFlowFieldFile(path, sampleArrows(1000));
    }();
    QVERIFY2(!saved.ok(), "a save that did not fit was reported as done");
    QVERIFY2(!saved.failure().text.isEmpty(), "a failed save must say why");
    const Result<FlowFieldContent> result = loadFlowFieldFile(path);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    compareArrows(result.value().arrows, sampleArrows(3));
    // The old file must be the only file left, so no partly written file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("arrows.ff")});
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestFlowFieldFile)
#include "tst_flowfieldfile.moc"
