#pragma once

// Small pieces the model's operations share.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

// What a worker reads through: a connection of its own on a local library's file, so that it
// never shares one with the user-interface thread (a restore refuses a connection with a read
// under way); a library on a server or kept in memory is read as it is. None when no reader of
// its own could be opened: the worker then reads nothing rather than share the connection.
std::shared_ptr<LibraryStore> workerStore(const std::shared_ptr<LibraryStore>& store);

// A read whose failure only leaves its part out: an empty value in place of the error.
template <class Read>
auto readOrEmpty(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

// What `step` threw, kept to be said once what came before it is shown.
template <class Step>
std::exception_ptr thrownBy(Step step) {
    try {
        step();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A server that can't be reached (nothing answered, or no reply came), as opposed to one that
// answered with a refusal.
bool isUnreachableServer(const std::exception& error);
// A server that has forgotten this sign-in (restarted, or the session ended).
bool isSignedOutOfServer(const std::exception& error);

// The day number of a date typed in one of the region's forms, none when it names none.
std::optional<int64_t> typedDay(const std::string& typed);

}  // namespace vevuvez::desktop
