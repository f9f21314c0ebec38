#include <QtTest>

#include "io/FlowFieldFile.h"

using namespace tarn;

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
};

void TestFlowFieldFile::writesBigEndianRecordsInOrder()
{
    const QVector<FlowArrow> arrows{{{10, 20}, {30, 40}}, {{1, 2}, {3, 4}}, {{-5, 0.5}, {6, 7}}};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeFlowField(buffer, arrows));
    const QByteArray bytes = buffer.data();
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
    const FlowFieldReadResult result = readFlowField(buffer);
    QCOMPARE(result.skippedRecords, 0);
    QCOMPARE(result.arrows.size(), arrows.size());
    for (int i = 0; i < arrows.size(); ++i) {
        QVERIFY2(memcmp(&result.arrows[i], &arrows[i], sizeof(FlowArrow)) == 0,
                 qPrintable(QStringLiteral("arrow %1 changed on the way through the file").arg(i)));
    }
}

void TestFlowFieldFile::emptyArrowSetIsAnEmptyFile()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QVERIFY(writeFlowField(buffer, {}));
    QCOMPARE(buffer.size(), 0);
    buffer.seek(0);
    const FlowFieldReadResult result = readFlowField(buffer);
    QVERIFY(result.arrows.isEmpty());
    QCOMPARE(result.skippedRecords, 0);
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
    FlowFieldReadResult result;
    QString error;
    QVERIFY2(loadFlowFieldFile(QStringLiteral(TARN_TEST_DATA_DIR "/") + fixture, result, error),
             qPrintable(error));
    QCOMPARE(result.skippedRecords, skipped);
    QCOMPARE(result.arrows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(result.arrows[i].start, expected[i].start);
        QCOMPARE(result.arrows[i].end, expected[i].end);
    }
}

void TestFlowFieldFile::companionPath_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("companion");
    QTest::newRow("plain name") << "/maps/river.png"
                                << "/maps/river.ff";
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
    QString error;
    QVERIFY(!saveFlowFieldFile(dir.filePath(QStringLiteral("missing/arrows.ff")), {}, error));
    QVERIFY2(!error.isEmpty(), "a failed save must say why");
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestFlowFieldFile::unreadableFileIsReported()
{
    FlowFieldReadResult result;
    QString error;
    QVERIFY(!loadFlowFieldFile(QStringLiteral("/nonexistent/arrows.ff"), result, error));
    QVERIFY(!error.isEmpty());
}

QTEST_APPLESS_MAIN(TestFlowFieldFile)
#include "tst_flowfieldfile.moc"
