#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace tarn {

// Why something gave no result, in the words a user reads: a title (a message box's caption) and the text.
// Nothing below the window shows it: the window puts it in a warning box, tarn-bake prints it.
struct Failure
{
    QString title;
    QString text;
};

// Stopped on request: nothing to show and nothing to report.
struct Cancelled
{
};

// What every operation that can fail gives back: its value, or the failure that stopped it, or word that it
// was cancelled. Exceptions stay inside the piece that throws them; what crosses a boundary is a Result.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state(std::in_place_index<1>, std::move(failure)) {}
    Result(Cancelled) : state(std::in_place_index<2>) {}

    bool ok() const { return state.index() == 0; }
    bool wasCancelled() const { return state.index() == 2; }

    // Only when ok().
    const T &value() const & { return std::get<0>(state); }
    T &value() & { return std::get<0>(state); }
    T &&value() && { return std::get<0>(std::move(state)); }

    // The failure; empty when there is a value or the work was cancelled.
    Failure failure() const { return state.index() == 1 ? std::get<1>(state) : Failure(); }

    // The same failure or cancellation, for a caller whose own result holds another type.
    template <typename Other>
    Result<Other> passOn() const
    {
        if (wasCancelled())
            return Cancelled();
        return failure();
    }

private:
    std::variant<T, Failure, Cancelled> state;
};

// Success with no value: writing a file, say.
struct Done
{
};

} // namespace tarn
