#pragma once

#include <QString>

#include <exception>
#include <new>

#include "flowmap/Result.h"

namespace tarn {

// Runs a worker thread's work and gives back its result, or whatever it threw as a failure under the given
// title. Nothing may leave a worker as an exception: its future would throw it again on the GUI thread, out
// of the slot that takes the result, and end the program.
template <typename T, typename Work>
Result<T> resultCatchingFailures(const QString &title, Work &&work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return Failure{title, QStringLiteral("There is not enough memory to make the flow map.")};
    } catch (const std::exception &error) {
        return Failure{title, QStringLiteral("The flow map could not be made: %1")
                                  .arg(QString::fromLocal8Bit(error.what()))};
    } catch (...) {
        return Failure{title, QStringLiteral("The flow map could not be made: an unknown error occurred.")};
    }
}

} // namespace tarn
