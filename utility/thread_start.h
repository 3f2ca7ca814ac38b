#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace UtilsLib {

// Starts a thread that runs `body` and puts it into `thread`, which must not hold a running
// thread. True when it runs; false, with `thread` left as it was, when none could be made: the
// system refused one (std::system_error) or there was no memory for its state
// (std::bad_alloc). Every thread of the programs starts here, so that no start throws.
template <typename F>
[[nodiscard]] bool StartThread(std::thread& thread, F&& body) {
    try {
        thread = std::thread(std::forward<F>(body));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace UtilsLib
