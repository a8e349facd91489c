#pragma once

// SEAMS. What the web core needs of the library store (issues 5 to 8) and of the catalogue's
// generated covers (issue 10), which are being built at the same time. Each entry names the real
// member it stands for; when those land, the real one replaces the entry here and its callers
// stay as they are.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez::web {

namespace seam {

// LibraryStore::supportFolder. Until the store lands there is no data folder, so the settings
// file is not looked for there.
std::optional<std::filesystem::path> supportFolder();

// LibraryStore::defaultLibraryURL: until the store lands, VEVUVEZ_DB or "Library.sqlite".
std::filesystem::path defaultLibraryURL();

// One entry of LibraryStore::undoList() (vevuvez::UndoItem of the undo journal).
struct UndoItem {
    int64_t id = 0;
    std::string title;
    Date date;
};

// The store's answers that the web core asks for, each under AppState::storeLock. AppState takes
// them in place of the LibraryStore until it lands; each member names the call it stands for.
struct StoreQueries {
    // The request wrapper's: LibraryStore::loginsEnabled and LibraryStore::onboardingState.
    std::function<bool()> loginsEnabled;
    std::function<bool()> onboardingState;

    // The page frame's.
    std::function<LibrarySettings()> settings;              // LibraryStore::settings
    std::function<size_t()> currentLoanCount;               // currentLoans(studentID: none).size()
    std::function<size_t()> activeReservationCount;         // reservations(), the waiting and ready ones
    std::function<size_t()> outstandingFineCount;           // outstandingFines(studentID: none).size()
    std::function<size_t()> openRequestCount;               // bookRequests(state: open).size()
    std::function<std::vector<UndoItem>()> undoList;        // LibraryStore::undoList()

    // The asset routes'.
    std::function<std::optional<Bytes>(int64_t)> bookCover;  // LibraryStore::bookCover(_:)
    std::function<std::optional<Bytes>()> schoolLogo;        // LibraryStore::schoolLogo
};

// vevuvez::CoverDesign of the catalogue. Until it lands, the layout follows the sizes the page
// frame relies on (coverWidth, gutter, textWidth, authorHeight) and the rest is provisional: one
// neutral background for every book, font sizes as fixed shares of the cover's width.
struct CoverDesign {
    struct Layout {
        double coverWidth = 0;
        double gutter = 0;
        double textWidth = 0;
        double titleSize = 0;
        double authorSize = 0;
        double authorHeight = 0;
    };

    CoverDesign(std::string title, std::string author);
    std::string cssBackground() const;
    Layout layout(double width, double height) const;

    std::string title;
    std::string author;
};

}  // namespace seam

using StaffMember = vevuvez::StaffMember;
using StaffRole = vevuvez::StaffRole;

}  // namespace vevuvez::web
