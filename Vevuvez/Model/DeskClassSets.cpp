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
    readAtDesk([this, typed](LibraryStore& on) -> DeskApply {
        return [this, typed,
                matches = readOrEmpty([&] { return on.searchStudents(typed, classSetMatchesShown, false); })] {
            // Overtaken by what was typed since.
            if (text::trimmed(classSetQuery.peek()) == typed) classSetMatches = matches;
        };
    });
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
    auto choose = [this, typed](const std::optional<Student>& scanned) {
        if (scanned) {
            chooseClassSetStudent(*scanned);
            return;
        }
        const std::vector<Student> matches = classSetMatches.peek();
        if (matches.empty())
            classSetMessage = tr("No student matches “%@”.", {typed});
        else if (matches.size() == 1)
            chooseClassSetStudent(matches.front());
    };
    if (!store) return choose(std::nullopt);
    readAtDesk([typed, choose](LibraryStore& on) -> DeskApply {
        std::optional<Student> scanned;
        try {
            scanned = on.studentScanned(typed);
        } catch (const std::exception&) {
            // The matches still give the librarian a choice.
        }
        return [choose, scanned] { choose(scanned); };
    });
}

void AppModel::clearClassSetStudent() {
    classSetStudent = std::nullopt;
    classSetLoans.set({});
    classSetCodes = std::string();
}

void AppModel::runClassSet(bool lending) {
    // One set out at a time for a library: a second press while the server works sends nothing twice.
    if (!store || !classSetStudent.peek() || classSetOut_ == store->identity()) return;
    const Student borrower = *classSetStudent.peek();
    const std::string sent = classSetCodes.peek();
    std::vector<std::string> lines = text::nonEmptyLines(sent);
    // A line of spaces is as blank as an empty one.
    std::erase_if(lines, [](const std::string& line) { return text::trimmed(line).empty(); });
    if (lines.empty()) return;
    classSetOut_ = store->identity();
    storeWork(
        [this, lending, borrower, lines, sent, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            BulkResult result = lending ? on.checkOutMany(lines, borrower.id, false, at) : on.checkInMany(lines, at);
            const auto done = int64_t(result.titles.size());
            on.logActivity(lending ? "Lent a class set" : "Returned a class set",
                           borrower.fullName() + ": " + std::to_string(done), staff, at);
            return [this, lending, borrower, lines, sent, result = std::move(result), done] {
                classSetOut_ = std::nullopt;
                // What the server lent or took back is in the offline copy before it can be used.
                std::vector<std::string> codes;
                for (const std::string& line : lines) {
                    const std::string code = text::trimmed(line);
                    if (std::none_of(result.failures.begin(), result.failures.end(),
                                     [&](const BulkResult::Failure& f) { return f.code == code; }))
                        codes.push_back(code);
                }
                noteInCopy(lending ? OfflineDesk::Op::Kind::lend : OfflineDesk::Op::Kind::giveBack,
                           borrower.admissionNumber, codes);
                showClassSetRun(lending, lines, sent, result, done);
            };
        },
        [this](const std::exception& error) {
            classSetOut_ = std::nullopt;
            showError(error);
        });
}

void AppModel::showClassSetRun(bool lending, const std::vector<std::string>& lines, const std::string& sent,
                               const BulkResult& result, int64_t done) {
    classSetProblems = result.failures;
    // The failed lines stay exactly as typed, for another try; the others go, and what was typed
    // while the set was out stays after them.
    std::string kept;
    auto keep = [&kept](const std::string& line) {
        if (!kept.empty()) kept += '\n';
        kept += line;
    };
    for (const std::string& line : lines) {
        const std::string code = text::trimmed(line);
        if (std::any_of(result.failures.begin(), result.failures.end(),
                        [&](const BulkResult::Failure& f) { return f.code == code; }))
            keep(line);
    }
    const std::string now = classSetCodes.peek();
    if (now.starts_with(sent))
        for (const std::string& line : text::nonEmptyLines(now.substr(sent.size()))) keep(line);
    else if (now != sent)
        kept = now;  // changed by hand meanwhile: left as it is
    classSetCodes = kept;

    classSetMessage = lending ? VevuvezLocalisation::plural(done, "%@ book lent.", "%@ books lent.")
                              : VevuvezLocalisation::plural(done, "%@ book returned.", "%@ books returned.");
    if (settings.peek().soundsEnabled) ui::beep(result.failures.empty() ? ui::Beep::information : ui::Beep::error);
    reloadCirculation();
    reloadClassSetLoans();
}

}  // namespace vevuvez::desktop
