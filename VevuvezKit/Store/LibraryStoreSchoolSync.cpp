/*
 * Brings the stored students into line with a list from an outside source, in two stages.
 * studentSyncPlan compares the rows with the store and writes nothing; applyStudentSync then
 * carries out the plan in one transaction. syncStudents runs both and stops between them when the
 * plan needs a confirmation it has not been given. The time of the last run is kept in a setting
 * for each source, and fetchStudentSyncPlan uses it to choose between recent changes and the full
 * list. A library with remote_ set refuses to plan or apply.
 */
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

std::optional<Date> LibraryStore::lastSync(const std::string& source) {
    if (source.empty()) return std::nullopt;
    auto text = setting("sync." + source + ".last");
    if (!text) return std::nullopt;
    double seconds = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    // The whole text has to be a number, so "12x" counts as no earlier sync and leads to a full
    // fetch.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return Date(seconds);
}

namespace {

using Field = StudentSyncPlan::Field;

// The changes a row makes to a student, in field order; the admission number only when given.
std::vector<StudentSyncPlan::FieldChange> fieldChanges(const Student& s, const std::optional<std::string>& admission,
                                                       const std::string& first, const std::string& last,
                                                       const SyncedStudent& row) {
    std::vector<StudentSyncPlan::FieldChange> out;
    auto compare = [&](Field f, const std::string& old, const std::string& to) {
        // The comparison is exact, so a change of letter case alone is still a change.
        if (old != to) out.push_back({f, old, to});
    };
    if (admission) compare(Field::admissionNumber, s.admissionNumber, *admission);
    compare(Field::firstName, s.firstName, first);
    compare(Field::lastName, s.lastName, last);
    compare(Field::yearGroup, s.yearGroup, row.yearGroup);
    compare(Field::form, s.form, row.form);
    compare(Field::email, s.email, row.email);
    return out;
}

}  // namespace

// Matches each row by external ID first and by admission number second, and sorts it into updates,
// creates, leavers, unchanged or skipped. Rows are taken in order, and an earlier row can claim an
// ID that a later one then cannot have.
StudentSyncPlan LibraryStore::studentSyncPlan(const std::string& source, const std::vector<SyncedStudent>& rows,
                                              const std::vector<std::string>& removed, bool isFullList,
                                              bool returnBooksOfLeavers) {
    if (remote_) throw StudentSyncError::remoteLibrary();
    StudentSyncPlan plan;
    plan.source = source;
    plan.isFullList = isFullList;
    plan.returnBooksOfLeavers = returnBooksOfLeavers;

    // The maps below hold pointers into this vector, so it must not be changed while the plan is
    // being built.
    std::vector<Student> all = searchStudents("", std::nullopt, true);
    std::unordered_map<std::string, const Student*> synced, byAdmission;
    std::vector<const Student*> syncedInOrder;
    for (const Student& s : all) {
        // If two students carry the same external ID, the first one found is used, and
        // syncedInOrder lists only that one.
        if (s.externalSource == source && !s.externalID.empty() && synced.emplace(s.externalID, &s).second)
            syncedInOrder.push_back(&s);
        // Holds students from any source or none, keyed in lower case, so "AB1" and "ab1" are the
        // same number.
        byAdmission[text::lowercased(s.admissionNumber)] = &s;
    }
    // seen holds the external IDs met in the list, claimed the admission numbers given out by this
    // plan, and leaving the students already put down as leavers.
    std::unordered_set<std::string> seen, claimed;
    std::unordered_set<int64_t> leaving;

    auto leave = [&](const Student& s) {
        // A student who has already left, or who was reached by another route, is not entered
        // twice.
        if (s.leftAt || !leaving.insert(s.id).second) return;
        int64_t booksOut = 0;
        try {
            booksOut = int64_t(currentLoans(s.id).size());
        } catch (...) {
            // Counted as none: the leaver is then marked with nothing to return.
        }
        // With 2 books out, the student is deferred unless the caller asked for leavers' books to
        // be returned. With none out, they are always among the leaves.
        StudentSyncPlan::Leave entry{s.id, s.fullName(), booksOut};
        (booksOut > 0 && !returnBooksOfLeavers ? plan.deferred : plan.leaves).push_back(std::move(entry));
    };

    for (const SyncedStudent& row : rows) {
        std::string externalID = text::trimmed(row.externalID), admission = text::trimmed(row.admissionNumber);
        std::string first = text::trimmed(row.firstName), last = text::trimmed(row.lastName);
        // Used in the plan's entries and messages, so it falls back to the one name given, then to
        // the external ID.
        std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;
        if (name.empty()) name = externalID;
        auto skip = [&](std::string reason) { plan.skipped.push_back({name, externalID, std::move(reason)}); };

        if (externalID.empty()) {
            skip(tr("It has no ID at the source."));
            continue;
        }
        // Recorded before the other checks, so a row skipped further down still counts as present
        // and its student is not taken for a leaver.
        if (!seen.insert(externalID).second) {
            skip(tr("It appears twice in the list."));
            continue;
        }
        auto match = synced.find(externalID);
        if (match != synced.end()) {
            const Student& s = *match->second;
            if (row.isLeaver) {
                leave(s);
                continue;
            }
            if (first.empty()) {
                skip(tr("It has no first name."));
                continue;
            }
            // A blank admission number from the source keeps the stored one.
            std::string newAdmission = admission.empty() ? s.admissionNumber : admission;
            if (text::lowercased(newAdmission) != text::lowercased(s.admissionNumber)) {
                auto holder = byAdmission.find(text::lowercased(newAdmission));
                if (holder != byAdmission.end() && holder->second->id != s.id) {
                    skip(tr("Its new ID %@ already belongs to another student.", {newAdmission}));
                    continue;
                }
                // Keeps a later row from giving this number to a new student.
                claimed.insert(text::lowercased(newAdmission));
            }
            auto changes = fieldChanges(s, newAdmission, first, last, row);
            // A student who had left and is listed again needs an update even with no field
            // changed, so that they are restored.
            if (!changes.empty() || s.leftAt)
                plan.updates.push_back({s.id, name, externalID, std::move(changes), false, s.leftAt.has_value()});
            else
                ++plan.unchanged;
            continue;
        }
        if (row.isLeaver) continue;  // nobody here to mark
        if (first.empty()) {
            skip(tr("It has no first name."));
            continue;
        }
        if (admission.empty()) {
            skip(tr("It has no student ID."));
            continue;
        }
        std::string key = text::lowercased(admission);
        if (claimed.contains(key)) {
            skip(tr("The ID %@ already belongs to another student.", {admission}));
            continue;
        }
        // A student entered by hand with this number is linked to the source instead of being
        // added a second time. One who already has an external ID is left alone.
        if (auto holder = byAdmission.find(key); holder != byAdmission.end()) {
            const Student& s = *holder->second;
            if (!s.externalID.empty()) {
                skip(tr("The ID %@ already belongs to another student.", {admission}));
                continue;
            }
            claimed.insert(key);
            // No admission number is passed, because it was matched without letter case and the
            // stored spelling is kept.
            plan.updates.push_back(
                {s.id, name, externalID, fieldChanges(s, std::nullopt, first, last, row), true, s.leftAt.has_value()});
            continue;
        }
        claimed.insert(key);
        plan.creates.push_back({externalID, admission, first, last, row.yearGroup, row.form, row.email, false});
    }

    // Absence means leaving only in a full list; a list of changes leaves out everyone who stayed
    // the same.
    if (isFullList)
        for (const Student* s : syncedInOrder)
            if (!seen.contains(s->externalID)) leave(*s);
    for (const auto& id : removed) {
        auto match = synced.find(text::trimmed(id));
        // A student who is both in the rows and among the removed is treated as present.
        if (match != synced.end() && !seen.contains(match->first)) leave(*match->second);
    }
    // Counts the synced students who have not left yet, including those this plan would mark.
    for (const Student* s : syncedInOrder) plan.currentSynced += !s->leftAt;
    auto byName = [](const StudentSyncPlan::Leave& a, const StudentSyncPlan::Leave& b) { return a.name < b.name; };
    std::stable_sort(plan.leaves.begin(), plan.leaves.end(), byName);
    std::stable_sort(plan.deferred.begin(), plan.deferred.end(), byName);
    return plan;
}

StudentSyncPlan LibraryStore::fetchStudentSyncPlan(const StudentSource& source, bool full, bool returnBooksOfLeavers) {
    if (remote_) throw StudentSyncError::remoteLibrary();
    std::string id = source.sourceID();
    // Without a readable time of an earlier sync, even a request for changes alone falls through
    // to the full list.
    if (!full)
        if (auto last = lastSync(id)) {
            // Starts 300 before the last run, so changes made close to it are not missed. Rows
            // fetched again compare as unchanged.
            StudentChanges changes = source.changes(last->adding(-300));
            return studentSyncPlan(id, changes.changed, changes.removed, false, returnBooksOfLeavers);
        }
    return studentSyncPlan(id, source.students(), {}, true, returnBooksOfLeavers);
}

StudentSyncResult LibraryStore::applyStudentSync(const StudentSyncPlan& plan, bool confirmed, Date now) {
    if (remote_) throw StudentSyncError::remoteLibrary();
    // Thrown before the first write, so an unconfirmed plan leaves the store untouched.
    if (plan.needsConfirmation() && !confirmed) throw StudentSyncError::needsConfirmation(int64_t(plan.leaves.size()));

    // This object and the one below last until the method returns, so they cover each write of the
    // sync.
    auto suspended = internals().suspendUndo();
    ActingAs schoolSystem(*this, undoActor_, tr("by the school system"));
    StudentSyncResult result;
    auto linkStatement = [&](const std::string& externalID, int64_t id) {
        db_.query("UPDATE students SET external_source = ?, external_id = ? WHERE id = ?",
                  {plan.source, externalID, id});
    };
    // Each step is a savepoint of the one transaction, so a failure undoes that step alone.
    auto step = [&](auto&& body) { transaction(body); };

    db_.enclosingTransaction([&] {
        for (const SyncedStudent& row : plan.creates) {
            // Caught for each student, so one failure is noted in the result and the rest of the
            // list still runs.
            try {
                Student added;
                step([&] {
                    added = saveStudent(Student{.admissionNumber = row.admissionNumber,
                                                .firstName = row.firstName,
                                                .lastName = row.lastName,
                                                .yearGroup = row.yearGroup,
                                                .form = row.form,
                                                .email = row.email,
                                                .addedAt = now},
                                        now);
                });
                // A saved student stays even when joining them to the source fails.
                step([&] { linkStatement(row.externalID, added.id); });
                ++result.created;
            } catch (const std::exception& e) {
                result.failures.push_back(row.firstName + " " + row.lastName + ": " + e.what());
            }
        }
        for (const auto& update : plan.updates) {
            try {
                // Read again because the plan may be older than the store. The changes go on top
                // of the current record, so edits made to other fields since then survive, and a
                // student deleted meanwhile is passed over.
                auto found = student(update.studentID);
                if (!found) continue;
                Student s = *found;
                if (!update.changes.empty()) {
                    for (const auto& change : update.changes) {
                        switch (change.field) {
                            case Field::admissionNumber:
                                s.admissionNumber = change.to;
                                break;
                            case Field::firstName:
                                s.firstName = change.to;
                                break;
                            case Field::lastName:
                                s.lastName = change.to;
                                break;
                            case Field::yearGroup:
                                s.yearGroup = change.to;
                                break;
                            case Field::form:
                                s.form = change.to;
                                break;
                            case Field::email:
                                s.email = change.to;
                                break;
                        }
                    }
                    // The sync writes the fields it locks for everyone else.
                    step([&] { internals().writeStudent(s, now); });
                }
                // A step of its own: if restoring fails, the fields written above stay saved, but
                // the linking and counting below are not reached.
                if (update.restores) {
                    step([&] { restoreStudent(update.studentID, now); });
                    ++result.restored;
                }
                // A linked student counts as linked even when fields changed as well. Someone
                // restored with changed fields counts as both restored and updated.
                if (update.isLink) {
                    step([&] { linkStatement(update.externalID, update.studentID); });
                    ++result.linked;
                } else if (!update.changes.empty()) {
                    ++result.updated;
                }
            } catch (const std::exception& e) {
                result.failures.push_back(update.name + ": " + e.what());
            }
        }
        // Students in plan.deferred are not touched here; they stay as they are until a later plan
        // lists them as leaves.
        for (const auto& leaver : plan.leaves) {
            try {
                step([&] { markLeft(leaver.studentID, plan.returnBooksOfLeavers, now); });
                ++result.markedLeft;
            } catch (const std::exception& e) {
                result.failures.push_back(leaver.name + ": " + e.what());
            }
        }
        // Written inside the enclosing transaction, so the stored time moves on only together with
        // the changes.
        setSetting("sync." + plan.source + ".last", std::to_string(now.databaseValue()));
    });
    return result;
}

LibraryStore::SyncOutcome LibraryStore::syncStudents(const StudentSource& source, bool full, bool returnBooksOfLeavers,
                                                     bool confirmed, Date now) {
    SyncOutcome outcome{fetchStudentSyncPlan(source, full, returnBooksOfLeavers), std::nullopt};
    // Returns the plan with no result, so the caller can show it and call again with confirmed
    // set. That call fetches from the source anew, so its plan may differ from the one shown.
    if (outcome.plan.needsConfirmation() && !confirmed) return outcome;
    outcome.result = applyStudentSync(outcome.plan, confirmed || outcome.plan.needsConfirmation(), now);
    return outcome;
}

}  // namespace vevuvez
