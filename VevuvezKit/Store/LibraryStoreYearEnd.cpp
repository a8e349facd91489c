/*
 * Takes a library from one school year to the next: students leave or come back, loans are closed
 * in bulk, and year groups and forms are renamed by a plan. A rollover goes from suggestRollover,
 * which drafts the plan, through previewRollover, which turns it into one change per affected
 * student, to applyRolloverLocally, which makes a backup before it applies that preview. Undoing a
 * rollover restores that backup, found again through two settings, while marking or bringing back
 * a single student goes through the undo journal. When remote_ is set, the leaving, returning and
 * rollover calls are forwarded, and rolloverUndo finds nothing.
 */
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/YearEnd.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace {

// Used for undo titles only, so an unknown student or a failed lookup gives an empty name instead
// of an exception. The change itself then reports a missing student through noSuchStudent.
std::string studentName(LibraryStore& store, int64_t id) {
    try {
        auto s = store.student(id);
        return s ? s->fullName() : "";
    } catch (...) {
        return "";
    }
}

RowNotFound noSuchStudent(std::string argument) {
    return RowNotFound(std::move(argument), tr("That student isn't in the library."));
}

}  // namespace

// Shared by markLeft and the rollover. It opens no transaction of its own, so callers wrap it in
// one to keep the loans, reservations, student row and history line together.
void LibraryStore::Internals::leaveSchool(int64_t studentID, bool returnBooks, Date now, const std::string& summary) {
    auto loans = store.currentLoans(studentID);
    // Checked before anything is written, so a refused leaver keeps loans and reservations as they
    // were.
    if (!loans.empty() && !returnBooks) throw LibraryError::leaverHasLoans("This student");
    // The false means no fines are charged for books handed back by leaving; returnAllBooks passes
    // its chargeFines choice in the same place.
    for (auto& loan : loans) closeLoan(loan.loan, now, false);
    cancelReservations(studentID, now);
    // The row count read next belongs to the latest statement, so no other query may come between
    // this update and the changes() check.
    db_.query("UPDATE students SET left_at = ? WHERE id = ?", {now.databaseValue(), studentID});
    // No line for a student who isn't there.
    if (db_.changes() > 0) writeHistory(HistoryKind::student, studentID, summary, {}, now);
}

void LibraryStore::markLeft(int64_t studentID, bool returnBooks, Date now) {
    if (remote_) return remoteCall(calls::markLeft, studentID, returnBooks);
    std::string name = studentName(*this, studentID);
    internals().journaled([&] { return storedTexts::english("Mark %@ as left", {name}); },
                          [&] { return internals().undoScopes(std::vector<int64_t>{studentID}); },
                          [&] {
                              transaction([&] {
                                  // leaveSchool passes over a missing student without an error, so
                                  // existence is tested here, inside the same transaction as the
                                  // change.
                                  if (db_.query("SELECT 1 FROM students WHERE id = ?", {studentID}).empty())
                                      throw noSuchStudent("studentID");
                                  internals().leaveSchool(studentID, returnBooks, now,
                                                          storedTexts::english("Left the school"));
                              });
                          });
}

void LibraryStore::restoreStudent(int64_t id, Date now) {
    if (remote_) return remoteCall(calls::restoreStudent, id);
    std::string name = studentName(*this, id);
    internals().journaled(
        [&] { return storedTexts::english("Bring back %@", {name}); }, [&] { return UndoScope::forStudent(id); },
        [&] {
            // Clearing left_at is all that brings a student back: loans closed and reservations
            // cancelled on leaving stay that way. No matching row means an unknown id, which
            // throws before a history line is written.
            db_.query("UPDATE students SET left_at = NULL WHERE id = ?", {id});
            if (db_.changes() == 0) throw noSuchStudent("id");
            internals().writeHistory(HistoryKind::student, id, storedTexts::english("Brought back"), {}, now);
        });
}

ReturnAllResult LibraryStore::returnAllBooks(bool chargeFines, bool cancelReservations, Date now) {
    if (remote_) return remoteCall(calls::returnAllBooks, chargeFines, cancelReservations);
    // Undo stays suspended for as long as this object lives, so it needs a name that lasts until
    // the function returns.
    auto suspended = internals().suspendUndo();
    return transaction([&] {
        ReturnAllResult result;
        if (cancelReservations) {
            // Counted before the update, since afterwards the cancelled rows can no longer be told
            // from ones cancelled earlier.
            result.reservationsCancelled = int64_t(reservations().size());
            db_.query("UPDATE reservations SET state = 'cancelled' WHERE state IN ('waiting','ready')", {});
        }
        auto loans = currentLoans();
        result.returned = int64_t(loans.size());
        for (auto& loan : loans) {
            internals().closeLoan(loan.loan, now, chargeFines);
            // Asked after the loan is closed, so the count covers loans that really have a fine,
            // not every late-looking one.
            if (chargeFines && fineForLoan(loan.id())) ++result.finesCharged;
        }
        return result;
    });
}

// Drafts a plan from the current students without changing anything. Year groups are settled
// first, because a form's new name depends on what its year group turns into.
RolloverPlan LibraryStore::suggestRollover() {
    if (remote_) return remoteCall(calls::suggestRollover);
    auto students = searchStudents("", std::nullopt, false);
    std::map<std::string, int64_t> perYear;
    for (const auto& s : students)
        if (!s.yearGroup.empty()) ++perYear[s.yearGroup];
    std::vector<std::string> names;
    for (const auto& [name, count] : perYear) names.push_back(name);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return Rollover::sortsBefore(a, b); });

    std::set<int64_t> numbers;
    std::optional<std::string> firstNumbered;
    for (const auto& name : names)
        if (auto n = Rollover::number(name)) {
            numbers.insert(n->value);
            if (!firstNumbered) firstNumbered = name;
        }
    std::optional<int64_t> leaving;
    // The highest number leaves, but only if there are at least two different ones: with years
    // numbered 7, 8 and 9, leaving is 9. With a single number there is no telling a top year, so
    // nobody is suggested as a leaver.
    if (numbers.size() >= 2) leaving = *numbers.rbegin();

    RolloverPlan plan;
    for (const auto& name : names) {
        auto n = Rollover::number(name);
        bool leaves = leaving && n && n->value == *leaving;
        std::string to = name;
        // A numbered successor is tried first, then a worded one, which may lead into the first
        // numbered year. A name with neither maps to itself and so stays put.
        if (!leaves) {
            if (auto next = Rollover::nextName(name))
                to = *next;
            else if (auto word = Rollover::nextTextName(name, firstNumbered))
                to = *word;
        }
        plan.years.push_back(RolloverRule{name, to, leaves, perYear[name], ""});
    }

    struct FormCount {
        int64_t count = 0;
        std::optional<std::string> renamed;
    };
    // Keyed by year group and form together, so forms of the same name in two year groups get
    // separate counts and separate rules.
    std::map<std::pair<std::string, std::string>, FormCount> forms;
    for (const auto& s : students) {
        if (s.form.empty()) continue;
        FormCount& f = forms[{s.yearGroup, s.form}];
        ++f.count;
        auto rule = std::find_if(plan.years.begin(), plan.years.end(),
                                 [&](const RolloverRule& r) { return r.from == s.yearGroup; });
        // Forms of a leaving year, or of students without a year group, get no new name and are
        // listed below as mapping to themselves.
        if (rule != plan.years.end() && !rule->leaves) {
            std::string next = Rollover::nextForm(s.form, rule->from, rule->to);
            if (next != s.form) f.renamed = next;
        }
    }
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, count] : forms) keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        if (a.first == b.first) return Rollover::sortsBefore(a.second, b.second);
        return Rollover::sortsBefore(a.first, b.first);
    });
    for (const auto& key : keys) {
        const FormCount& f = forms[key];
        plan.forms.push_back(RolloverRule{key.second, f.renamed.value_or(key.second), false, f.count, key.first});
    }
    plan.returnLeaversBooks = true;
    return plan;
}

RolloverPreview LibraryStore::previewRollover(const RolloverPlan& plan) {
    if (remote_) return remoteCall(calls::previewRollover, plan);
    // The maps point into plan, so they are valid only while it is. If two rules share a key,
    // emplace keeps the first.
    std::map<std::string, const RolloverRule*> years, forms;
    for (const auto& r : plan.years) years.emplace(r.from, &r);
    for (const auto& r : plan.forms) forms.emplace(r.id(), &r);
    // Every pupil's open loans and owed fines counted once: a plan is previewed at each keystroke,
    // and a query a leaver reads each leaver's whole loan history. Counted here, not grouped in
    // SQL, where grouping by pupil would walk every loan in the pupils' order.
    std::unordered_map<int64_t, int64_t> booksOut, owed;
    if (std::any_of(plan.years.begin(), plan.years.end(), [](const RolloverRule& r) { return r.leaves; })) {
        // In SQLite, CROSS JOIN fixes the join order, so loans is the outer table and books is
        // looked up by id. The join leaves out loans whose book row is gone.
        for (const auto& row : db_.query("SELECT loans.student_id FROM loans CROSS JOIN books ON books.id = "
                                         "loans.book_id WHERE loans.returned_at IS NULL"))
            ++booksOut[row.int_("student_id")];
        for (const auto& row : db_.query("SELECT student_id, amount FROM fines WHERE state = 'owed'"))
            owed[row.int_("student_id")] += row.int_("amount");
    }
    auto countOf = [](const std::unordered_map<int64_t, int64_t>& counts, int64_t id) {
        auto found = counts.find(id);
        return found == counts.end() ? int64_t(0) : found->second;
    };
    RolloverPreview preview;
    for (const auto& s : searchStudents("", std::nullopt, false)) {
        RolloverChange change{s.id, s.fullName(), s.yearGroup, s.yearGroup, s.form, s.form, false, 0, 0};
        auto year = years.find(s.yearGroup);
        if (year != years.end() && year->second->leaves) {
            // A leaver's change carries the counts and skips the form rules, so year and form stay
            // at their old values.
            change.leaves = true;
            change.booksOut = countOf(booksOut, s.id);
            change.owed = countOf(owed, s.id);
            preview.changes.push_back(std::move(change));
            continue;
        }
        if (year != years.end()) change.newYear = year->second->to;
        // The lookup uses the old year group and old form, since form rules are keyed by where a
        // student is now. Only the key matters here; the other fields are placeholders.
        auto form = forms.find(RolloverRule{s.form, "", false, 0, s.yearGroup}.id());
        if (form != forms.end()) change.newForm = form->second->to;
        // Students whose year and form both stay the same are left out, so applying the preview
        // writes no row or history line for them.
        if (change.newYear != change.oldYear || change.newForm != change.oldForm)
            preview.changes.push_back(std::move(change));
    }
    return preview;
}

// Applies the preview as one transaction. Leavers with books out are closed or held back according
// to plan.returnLeaversBooks; all others get their new year and form plus a history line naming
// just the fields that differ.
RolloverResult LibraryStore::Internals::applyRolloverChanges(const RolloverPreview& preview, const RolloverPlan& plan,
                                                             Date now) {
    return transaction([&] {
        RolloverResult result;
        for (const auto& c : preview.changes) {
            if (c.leaves) {
                // With two books out and returnLeaversBooks off, the student is only named in
                // heldBack and keeps year, form and loans. With it on, booksReturned grows by 2
                // and left by 1.
                if (c.booksOut < 1 || plan.returnLeaversBooks) {
                    result.booksReturned += c.booksOut;
                    leaveSchool(c.studentID, true, now, storedTexts::english("Left the school (year-end rollover)"));
                    ++result.left;
                } else {
                    result.heldBack.push_back(c.name);
                }
                continue;
            }
            db_.query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {c.newYear, c.newForm, c.studentID});
            std::vector<RecordChange> changes;
            if (c.newYear != c.oldYear) changes.push_back({tr("Year group"), c.oldYear, c.newYear});
            if (c.newForm != c.oldForm) changes.push_back({tr("Form / class"), c.oldForm, c.newForm});
            writeHistory(HistoryKind::student, c.studentID, storedTexts::english("Moved up (year-end rollover)"),
                         changes, now);
            ++result.moved;
        }
        return result;
    });
}

}  // namespace vevuvez

namespace vevuvez {

RolloverResult LibraryStore::applyRollover(const RolloverPlan& plan, Date now) {
    if (remote_) return remoteCall(calls::applyRollover, plan);
    auto suspended = internals().suspendUndo();
    return applyRolloverLocally(plan, now);
}

// The order matters: the backup must hold the library as it was before any student moved, and the
// settings must name it before the changes start, so that the way back is known. An exception from
// the backup stops the rollover before a student is touched.
RolloverResult LibraryStore::applyRolloverLocally(const RolloverPlan& plan, Date now) {
    RolloverPreview preview = previewRollover(plan);
    std::filesystem::path backup = internals().rolloverBackup(now);
    setSetting("lastRolloverBackup", backup.string());
    setSetting("lastRolloverAt", std::to_string(now.databaseValue()));
    RolloverResult result = internals().applyRolloverChanges(preview, plan, now);
    result.backup = backup;
    return result;
}

std::optional<RolloverUndo> LibraryStore::rolloverUndo() noexcept {
    try {
        if (remote_) return std::nullopt;
        auto path = setting("lastRolloverBackup");
        // The stored path is checked again on each call, so a backup that was since deleted or
        // moved out of the folder is no longer offered.
        if (!path || path->empty() || !internals().isRolloverBackup(*path)) return std::nullopt;
        // The current time stands in when the stored time is absent or can't be read as a number.
        Date date = Date::now();
        if (auto at = setting("lastRolloverAt"))
            if (auto seconds = text::realNumber(*at)) date = Date(*seconds);
        return RolloverUndo{*path, date};
    } catch (...) {
        return std::nullopt;
    }
}

std::filesystem::path LibraryStore::undoRollover(Date now) {
    auto undo = rolloverUndo();
    if (!undo) throw LibraryError::backupUnreadable(tr("there is no rollover to undo"));
    std::filesystem::path madeFirst = internals().restoreRolloverBackup(undo->backup, now);
    // Emptying the path makes rolloverUndo return nothing, so the same rollover isn't offered
    // twice. It happens only after the restore returns; if that throws, the path is kept.
    setSetting("lastRolloverBackup", "");
    return madeFirst;
}

}  // namespace vevuvez

namespace vevuvez {

// Accepts only an absolute path to a regular file, directly inside the backup folder, whose name
// has the shape of a backup's.
bool LibraryStore::Internals::isRolloverBackup(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code code;
    // symlink_status looks at the entry itself, so a link is refused even if it leads to a regular
    // file.
    if (!path.is_absolute() || !fs::is_regular_file(fs::symlink_status(path, code))) return false;
    fs::path folder = fs::weakly_canonical(store.backupFolder(), code);
    // Both folders are resolved before comparing, so different spellings of one folder match. The
    // second code test catches a failure in resolving the parent.
    if (code || fs::weakly_canonical(path.parent_path(), code) != folder || code) return false;
    std::string name = path.filename().string();
    // "Library-" yyyy-MM-dd-HHmmss ".sqlite"
    static constexpr std::string_view shape = "Library-0000-00-00-000000.sqlite";
    if (name.size() != shape.size()) return false;
    // A 0 in the shape stands for any digit and other characters must match exactly:
    // Library-2025-07-18-153000.sqlite passes, Library-2025-7-18-153000.sqlite is already too
    // short.
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? (name[i] < '0' || name[i] > '9') : name[i] != shape[i]) return false;
    return true;
}

// A backup at a second of its own, so it never replaces another and stays the rollover's way back.
std::filesystem::path LibraryStore::Internals::rolloverBackup(Date now) { return store.safetyBackup(now); }

std::filesystem::path LibraryStore::Internals::restoreRolloverBackup(const std::filesystem::path& backup, Date now) {
    return store.restore(backup, std::nullopt, now);
}

}  // namespace vevuvez
