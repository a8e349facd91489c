#include "VevuvezKit/Core/DataFolder.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/Files/UserFolders.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// A process under the test host (a server a test starts, say) that kept nothing there leaves no
// folder behind when it ends.
void leaveNoEmptyFolderAtExit(const fs::path& folder) {
    static std::mutex lock;
    static std::optional<fs::path> registered;
    static pid_t owner = 0;
    std::lock_guard guard(lock);
    if (owner == ::getpid()) return;
    // A forked child has its own folder, and the exit handler it inherited serves it.
    const bool handlerMissing = owner == 0;
    owner = ::getpid();
    registered = folder;
    if (!handlerMissing) return;
    std::atexit([] {
        std::error_code ignored;
        fs::remove(*registered, ignored);  // only an empty folder goes
    });
}

}  // namespace

fs::path supportFolder() {
    fs::path folder;
    if (auto db = environment("VEVUVEZ_DB"); db && !db->empty()) {
        folder = fs::path(*db).parent_path();
        if (folder.empty()) folder = ".";
    } else if (runsUnderTestHost()) {
        std::error_code error;
        fs::path temporary = fs::temp_directory_path(error);
        folder = (error ? fs::path("/tmp") : temporary) / ("Vevuvez-Tests-" + std::to_string(::getpid()));
        leaveNoEmptyFolderAtExit(folder);
    } else {
        // Without any home folder the data stays beside the program's working folder rather than
        // in a folder every user can write to.
        folder = platform::userDataHome().value_or(fs::path(".")) / "Ostrin" / "Vevuvez For Vavoduv";
    }
    platform::makePrivateFolders(folder);
    return folder;
}

std::string defaultLibraryURL() {
    if (auto db = environment("VEVUVEZ_DB"); db && !db->empty()) return *db;
    return (supportFolder() / "Library.sqlite").string();
}

bool runsUnderTestHost() {
    for (const char* name : {"CTEST_INTERACTIVE_DEBUG_MODE", "VEVUVEZ_TEST_HOST", "GTEST_SHARD_INDEX"}) {
        if (std::getenv(name)) return true;
    }
    return false;
}

}  // namespace vevuvez
