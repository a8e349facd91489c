/*
 * Finds the user's data folder from the environment or the password database, and creates private
 * folder chains.
 */
#include "platform/Files/UserFolders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::optional<std::filesystem::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> userDataHome() {
    // A relative value is passed over and the home folder is used instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    if (auto home = homeFolder()) return *home / ".local" / "share";
    return std::nullopt;
}

bool makePrivateFolders(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        // For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn.
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes when the name is a plain file, so the last check makes sure it is a
    // folder.
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

}  // namespace platform
