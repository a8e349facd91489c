#pragma once

// SEAMS. What the web core needs of the library store (issue 5) and of staff accounts (issue 12),
// which are being built at the same time. Each entry names the real member it stands for; when
// those land, the real one replaces the entry here and its callers stay as they are.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vevuvez::web {

namespace seam {

// LibraryStore::supportFolder. Until the store lands there is no data folder, so the settings
// file is not looked for there.
std::optional<std::filesystem::path> supportFolder();

// LibraryStore::defaultLibraryURL: until the store lands, VEVUVEZ_DB or "Library.sqlite".
std::filesystem::path defaultLibraryURL();

// The store's two answers that the request wrapper asks for, each under AppState::storeLock:
// LibraryStore::loginsEnabled and LibraryStore::onboardingState. AppState takes them in place of
// the LibraryStore until it lands.
struct StoreQueries {
    std::function<bool()> loginsEnabled;
    std::function<bool()> onboardingState;
};

// The staff record that a signed-in session holds (vevuvez::StaffMember of issue 12); the web
// core reads only its id.
struct StaffMember {
    int64_t id = 0;
    std::string username;
    std::string displayName;
    bool operator==(const StaffMember&) const = default;
};

}  // namespace seam

using StaffMember = seam::StaffMember;

}  // namespace vevuvez::web
