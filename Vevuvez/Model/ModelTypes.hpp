#pragma once

// The small value types the desktop model holds: the sidebar sections, the desk's modes and
// questions, and the records it keeps for the shell and for screens that fill them in later.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Vevuvez/Import/ImportState.hpp"
#include "Vevuvez/Onboarding/OnboardingState.hpp"
#include "Vevuvez/Reading/RatePrompt.hpp"
#include "VevuvezKit/Catalogue/BulkEdit.hpp"
#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez::desktop {

// The twelve sidebar screens, in sidebar order.
enum class Section {
    desk,
    books,
    students,
    loans,
    reservations,
    fines,
    reports,
    reminders,
    labels,
    classSets,
    stocktake,
    requests
};

inline constexpr Section allSections[] = {
    Section::desk,         Section::books,     Section::students,  Section::loans,
    Section::reservations, Section::fines,     Section::reports,   Section::reminders,
    Section::labels,       Section::classSets, Section::stocktake, Section::requests,
};

// The English title: translated for display, and the tail of the section's guide-target id.
std::string rawText(Section section);
// The title in the interface language.
std::string title(Section section);

enum class DeskMode { checkOut, checkIn };
std::string rawText(DeskMode mode);  // "Check Out", "Check In"

enum class DeskField { student, book };

// One entry of the desk's type-ahead list.
struct Suggestion {
    std::string id;
    std::string title;
    std::string subtitle;
    std::optional<int64_t> studentID;
    std::optional<int64_t> bookID;
    bool hasCover = false;
    bool operator==(const Suggestion&) const = default;
};

// An offer to reserve a book that is out.
struct PendingReserve {
    Book book;
    Student student;
    std::string heldBy;
};

// A loan that a member of staff must confirm.
struct PendingOverride {
    struct LoanLimit {
        int64_t limit;
    };
    struct ReservedFor {
        std::string holder;
    };
    struct Fines {
        std::string amount;  // already formatted as money
    };
    struct ReadingLevel {
        std::string sentence;  // shown as it comes
    };
    using Reason = std::variant<LoanLimit, ReservedFor, Fines, ReadingLevel>;

    Book book;
    Student student;
    Reason reason;

    // The question put to staff, in the interface language.
    std::string prompt() const;
};

enum class SoundEffect { checkedOut, checkedIn, reserved, error };

// Light, dark or following the system; kept under the preference "LVAppearance".
enum class AppAppearance { system, light, dark };
std::string rawText(AppAppearance appearance);  // "System", "Light", "Dark"
// The appearance a preference text names; `system` for anything else.
AppAppearance appearanceNamed(const std::string& text);

// A request for the shell to open a secondary window; the serial makes a repeat a change.
struct WindowRequest {
    std::string id;
    int64_t serial = 0;
    bool operator==(const WindowRequest&) const = default;
};

// One entry of the main window's back history.
struct PageState {
    Section section = Section::desk;
    std::optional<int64_t> bookID;
    std::optional<int64_t> studentID;
    bool operator==(const PageState&) const = default;
};

// The question before leaving a record with unsaved edits.
struct PendingLeave {
    std::string title;
    bool isBook = false;
    std::function<void()> proceed;
};

// The settings window's fifteen panes, in its sidebar's order.
enum class SettingsTab {
    general,
    loans,
    fields,
    students,
    reading,
    schoolSystem,
    importData,
    yearEnd,
    staff,
    email,
    receipts,
    sounds,
    backups,
    dataProtection,
    updates,
};

enum class LabelKind { books, cards };
enum class BookLabelScope { all, recent, search };

// One line of the fast-scan log.
struct FastScanEntry {
    std::string id;
    std::string text;
    bool isError = false;
    // How the text was made, so a new language makes it again; none for a text given as it is.
    std::shared_ptr<const std::function<std::string()>> make{};
    bool operator==(const FastScanEntry& other) const {
        return id == other.id && text == other.text && isError == other.isError;
    }
};

// Panel states the screens of the catalogue and people, the first-run wizard and the import page
// fill in; the model only holds them (the duplicate question it also raises).
struct BulkEditState {
    BulkTarget target = BulkTarget::books;
    std::vector<int64_t> ids;  // fixed when the panel opened
    std::vector<BulkField> fields;
    BulkField field;
    std::string value;  // empty clears
    std::optional<BulkEditPreview> preview;
    std::string error;
};
// The possible-duplicates panel: the groups found and the outcome of the last action.
struct DuplicatesState {
    BulkTarget target = BulkTarget::books;
    std::vector<DuplicateGroup> groups;
    std::string message;
};
// The question before saving a record that looks like one already in the library.
struct DuplicateWarning {
    BulkTarget target = BulkTarget::books;
    std::string text;
};
// The texts in order, each after the first preceded by ", ".
std::string joinedWithCommas(const std::vector<std::string>& texts);
// A failure's text as the user reads it: the library's own description, else what() says.
std::string describe(const std::exception& error);
// The whole file; none with `why` set to the message shown when it can't be read.
std::optional<Bytes> readFile(const std::filesystem::path& file, std::string& why);
// A PNG, JPEG or WebP file of at most `largest` bytes; none with `why` set to the read failure,
// `wrongKind` or `tooBig`.
std::optional<Bytes> readPicture(const std::filesystem::path& file, size_t largest, const std::string& wrongKind,
                                 const std::string& tooBig, std::string& why);

}  // namespace vevuvez::desktop
