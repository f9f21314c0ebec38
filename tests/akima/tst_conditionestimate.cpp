/*
 * Checks conditionEstimate on small square systems. Each data row gives a matrix and the expected
 * estimate. The test copies the rows into a SmallSystem and compares within a relative tolerance
 * of 1e-12; for a singular matrix it only checks that the result is infinite.
 */
#include <QtTest>

#include "akima/Derivatives.h"

#include <cmath>

using namespace tarn::akima;

Q_DECLARE_METATYPE(QList<QList<double>>)

class TestConditionEstimate : public QObject
{
    Q_OBJECT

private slots:
    void estimate_data();
    void estimate();
};

void TestConditionEstimate::estimate_data()
{
    QTest::addColumn<QList<QList<double>>>("matrix");
    QTest::addColumn<double>("expected");
    QTest::newRow("identity") << QList<QList<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} << 3.0;
    // The working array ends as the identity; the inverse is diag(0.5, 2).
    QTest::newRow("diagonal") << QList<QList<double>>{{2, 0}, {0, 0.5}} << std::sqrt(2 * 4.25);
    // The larger entry of the first row moves the columns: the final working array is ((1, 1/3), (4, 1)),
    // the inverse ((-2, 1.5), (1, -0.5)).
    QTest::newRow("column pivoting") << QList<QList<double>>{{1, 3}, {2, 4}} << std::sqrt(14.0 / 3 * 7.25);
    QTest::newRow("singular") << QList<QList<double>>{{1, 2}, {2, 4}} << double(INFINITY);
}

void TestConditionEstimate::estimate()
{
    QFETCH(QList<QList<double>>, matrix);
    QFETCH(double, expected);
    // Only the leading size-by-size block of matrix is filled from the row data.
    SmallSystem system;
    system.size = int(matrix.size());
    for (int r = 0; r < system.size; ++r)
        for (int c = 0; c < system.size; ++c)
            system.matrix[r][c] = matrix[r][c];
    const double actual = conditionEstimate(system);
    // Infinity cannot pass a relative tolerance, because infinity minus infinity is NaN, so the
    // singular row gets its own check. That check accepts an infinity of either sign.
    if (std::isinf(expected))
        QVERIFY2(std::isinf(actual), qPrintable(QString("estimate %1 for a singular matrix").arg(actual)));
    else
        QVERIFY2(std::fabs(actual - expected) <= 1e-12 * expected,
                 qPrintable(
                     QString("estimate %1, expected %2").arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

QTEST_APPLESS_MAIN(TestConditionEstimate)
#include "tst_conditionestimate.moc"
