#pragma once

#include "flowmap/FlowSample.h"

#include <QImage>
#include <QString>

#include <omp.h>

// Helpers the natural-neighbour tests share: image comparison that names the first differing pixel, and the
// OpenMP team size put back however a test ends.
namespace tarn::testing {

class ThreadCountGuard
{
public:
    ThreadCountGuard() : m_before(omp_get_max_threads()) {}
    ~ThreadCountGuard() { omp_set_num_threads(m_before); }
    ThreadCountGuard(const ThreadCountGuard &) = delete;
    ThreadCountGuard &operator=(const ThreadCountGuard &) = delete;

    int before() const { return m_before; }

private:
    int m_before;
};

// Empty when both images have the same size, format and bytes; otherwise what differs first.
inline QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    if (actual.format() != expected.format())
        return QStringLiteral("format %1, expected %2").arg(int(actual.format())).arg(int(expected.format()));
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (a != b)
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 8, 16, QLatin1Char('0'))
                    .arg(b, 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

} // namespace tarn::testing
