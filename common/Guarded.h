// Runs an operation and reports any exception under the operation's place, so
// that no exception crosses the event loop. The operation then gives its
// default result. Each program supplies its own reporting function.
#pragma once

#include <QString>
#include <exception>
#include <type_traits>

namespace kestovan {

template <typename Report, typename Operation>
auto guardedWith(Report&& report, const char* place, Operation&& operation)
    -> std::invoke_result_t<Operation>
{
    using Result = std::invoke_result_t<Operation>;
    try {
        return operation();
    } catch (...) {
        report(std::current_exception(), QString::fromLatin1(place));
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
}

} // namespace kestovan
