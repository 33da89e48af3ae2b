#pragma once
// A thread that cannot be started (a process limit, no memory for its stack)
// is said by the part that wanted it, in the one line the exception reporter
// shows; the program then ends through its exit, as after any system error.

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace tzo {

class ThreadStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Constructs the thread object (std::thread, std::jthread) from the
// arguments, or throws ThreadStartError: "{part} cannot start its thread: {cause}".
template <typename Thread, typename... Args>
Thread gf_startThread(std::string_view part, Args&&... args)
{
    try {
        return Thread(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        throw ThreadStartError(fmt::format("{} cannot start its thread: {}", part, e.what()));
    }
}

} // namespace tzo
