// Class sets: one borrower, many books lent or taken back in one go.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextLines.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

constexpr int64_t classSetMatchesShown = 6;

}  // namespace

void AppModel::updateClassSetMatches() {
    const std::string typed = text::trimmed(classSetQuery.peek());
    // Counted in characters, so one accented letter is still too short to search.
    if (text::graphemeCount(typed) < 2 || !store) {
        classSetMatches.set({});
        return;
    }
    classSetMatches = readOrEmpty([&] { return store->searchStudents(typed, classSetMatchesShown, false); });
}

void AppModel::chooseClassSetStudent(const Student& student) {
    classSetStudent = student;
    classSetQuery = std::string();
    classSetMatches.set({});
    classSetProblems.set({});
    classSetMessage = std::string();
    reloadClassSetLoans();
}

void AppModel::findClassSetStudent() {
    const std::string typed = text::trimmed(classSetQuery.peek());
    if (typed.empty()) return;
    if (store) {
        std::optional<Student> scanned;
        try {
            scanned = store->studentScanned(typed);
        } catch (const std::exception&) {
            // The matches below still give the librarian a choice.
        }
        if (scanned) {
            chooseClassSetStudent(*scanned);
            return;
        }
    }
    const std::vector<Student> matches = classSetMatches.peek();
    if (matches.empty())
        classSetMessage = tr("No student matches “%@”.", {typed});
    else if (matches.size() == 1)
        chooseClassSetStudent(matches.front());
}

void AppModel::clearClassSetStudent() {
    classSetStudent = std::nullopt;
    classSetLoans.set({});
    classSetCodes = std::string();
}

void AppModel::runClassSet(bool lending) {
    if (!store || !classSetStudent.peek()) return;
    const Student borrower = *classSetStudent.peek();
    std::vector<std::string> lines = text::nonEmptyLines(classSetCodes.peek());
    // A line of spaces is as blank as an empty one.
    std::erase_if(lines, [](const std::string& line) { return text::trimmed(line).empty(); });
    if (lines.empty()) return;
    BulkResult result;
    try {
        result = lending ? store->checkOutMany(lines, borrower.id, false, now()) : store->checkInMany(lines, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const auto done = int64_t(result.titles.size());
    store->logActivity(lending ? "Lent a class set" : "Returned a class set",
                       borrower.fullName() + ": " + std::to_string(done), currentStaff.peek(), now());
    classSetProblems = result.failures;

    // The failed lines stay exactly as typed, for another try; the others go.
    std::string kept;
    for (const std::string& line : lines) {
        const std::string code = text::trimmed(line);
        bool failed = std::any_of(result.failures.begin(), result.failures.end(),
                                  [&](const BulkResult::Failure& f) { return f.code == code; });
        if (!failed) continue;
        if (!kept.empty()) kept += '\n';
        kept += line;
    }
    classSetCodes = kept;

    classSetMessage = lending ? VevuvezLocalisation::plural(done, "%@ book lent.", "%@ books lent.")
                              : VevuvezLocalisation::plural(done, "%@ book returned.", "%@ books returned.");
    if (settings.peek().soundsEnabled) ui::beep(result.failures.empty() ? ui::Beep::information : ui::Beep::error);
    reloadCirculation();
    reloadClassSetLoans();
}

}  // namespace vevuvez::desktop
