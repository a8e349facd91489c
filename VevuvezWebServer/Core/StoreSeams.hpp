#pragma once

// SEAMS. What the web core needs of the library store (issue 5) and of staff accounts (issue 12),
// which are being built at the same time. Each entry names the real member it stands for; when
// those land, the real one replaces the entry here and its callers stay as they are.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "VevuvezKit/Core/Error.hpp"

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

// vevuvez::LibraryError (issue 2): the one failure of a page handler that the request wrapper
// turns into an error flash and a redirect back.
class LibraryError : public vevuvez::Error {
public:
    explicit LibraryError(std::string message) : message_(std::move(message)) {}
    std::string description() const override { return message_; }
    std::string caseName() const override { return "seam"; }

private:
    std::string message_;
};

// LibrarySettings::normalisedColour and LibrarySettings::schoolColourRGB (issue 2): "#" and six
// upper-case hexadecimal digits (trimmed, optional "#") or ""; the colour's red, green and blue
// fractions, or none.
std::string normalisedColour(std::string_view colour);
std::optional<std::tuple<double, double, double>> schoolColourRGB(std::string_view schoolColour);

}  // namespace seam

using StaffMember = seam::StaffMember;
using LibraryError = seam::LibraryError;

}  // namespace vevuvez::web
