#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

Json APICoding<OfflineDesk::Snapshot>::encode(const OfflineDesk::Snapshot& copy) {
    Json students = Json::array(), books = Json::array();
    students.get_ref<Json::array_t&>().reserve(copy.students.size());
    books.get_ref<Json::array_t&>().reserve(copy.books.size());
    for (const auto& s : copy.students) students.push_back(Json::array({s.id, s.name, s.group, s.left, s.out}));
    for (const auto& b : copy.books) books.push_back(Json::array({b.barcode, b.isbn, b.title, b.heldBy}));
    return {{"made", json::fromDate(copy.made)},
            {"limit", copy.limit},
            {"students", std::move(students)},
            {"books", std::move(books)}};
}

OfflineDesk::Snapshot APICoding<OfflineDesk::Snapshot>::decode(const Json& j) {
    json::requireObject(j);
    OfflineDesk::Snapshot copy;
    copy.made = json::read<Date>(j, "made");
    copy.limit = json::read<int64_t>(j, "limit");
    auto rows = [&](const char* key, size_t width, const auto& each) {
        const Json& list = json::member(j, key);
        if (!list.is_array()) throw DecodingError(key, "expected an array", DecodingError::Kind::typeMismatch);
        for (const Json& row : list) {
            if (!row.is_array() || row.size() != width)
                throw DecodingError(key, "expected rows of " + std::to_string(width) + " values",
                                    DecodingError::Kind::typeMismatch);
            each(row);
        }
    };
    copy.students.reserve(json::member(j, "students").size());
    rows("students", 5, [&](const Json& r) {
        copy.students.push_back({json::toString(r[0], "students"), json::toString(r[1], "students"),
                                 json::toString(r[2], "students"), json::toBool(r[3], "students"),
                                 json::toInt64(r[4], "students")});
    });
    copy.books.reserve(json::member(j, "books").size());
    rows("books", 4, [&](const Json& r) {
        copy.books.push_back({json::toString(r[0], "books"), json::toString(r[1], "books"),
                              json::toString(r[2], "books"), json::toString(r[3], "books")});
    });
    return copy;
}

std::vector<OfflineActionAnswer> LibraryStore::replayOffline(const std::vector<OfflineAction>& actions,
                                                             const std::optional<StaffMember>& by, Date now) {
    if (actions.size() > offlineActionsPerBatch)
        throw InvalidArgument("actions",
                              "A batch holds at most " + std::to_string(offlineActionsPerBatch) + " offline actions.");
    if (remote_) return remoteCall(calls::replayOffline, actions, now);
    std::vector<OfflineActionAnswer> answers;
    // A batch taken back whole takes its actions' undo entries with it.
    std::vector<UndoJournal::Entry> journalBefore = internals().undoJournal.entries;
    const int64_t firstEntry = internals().undoJournal.nextID;
    // What the batch holds for its actions is let go on the way out, however it ends.
    struct HeldForBatch {
        Working& working;
        ~HeldForBatch() {
            working.batchSettings.reset();
            working.batchCalendar.reset();
            working.batchTrimsActivity = false;
            working.batchEntryPushedOut = false;
        }
    };
    // The undo entries of all but a journal's worth of last actions are pushed out by those
    // behind them when these record one each, as applied lends and returns do: they are first
    // sent keeping only their places. Should one of those places still stand at the end (later
    // actions refused or already applied), the batch is taken back and sent again keeping every
    // entry whole, as if it had come a moment later. (Taken back whole rather than kept under a
    // savepoint of its own: inside one, every page its actions write is journaled until it ends.)
    struct SendAgainWhole {};
    auto send = [&](bool placesOnly) {
        HeldForBatch hold{*working_};
        working_->batchSettings = settings();
        working_->batchCalendar = Calendar::current();
        working_->batchTrimsActivity = true;
        answers.clear();
        answers.reserve(actions.size());
        bool logged = false;
        int64_t placesEnd = firstEntry;
        for (size_t i = 0; i < actions.size(); ++i) {
            const OfflineAction& action = actions[i];
            working_->batchEntryPushedOut = placesOnly && actions.size() - i > UndoJournal::capacity;
            OfflineActionAnswer answer;
            try {
                changeAsOne([&] {
                    if (action.kind == OfflineAction::Kind::lend) {
                        auto lent = replayLend(*this, action.student, action.book, action.at, action.force, now, true);
                        answer = {.title = lent.book.title,
                                  .studentName = lent.student.fullName(),
                                  .alreadyApplied = lent.alreadyApplied};
                        if (!lent.alreadyApplied)
                            logActivity("Lent a book (offline)", answer.title + " · to " + answer.studentName, by, now);
                        logged = logged || !lent.alreadyApplied;
                    } else {
                        auto returned = replayReturn(*this, action.book, action.at, now, true);
                        answer = {.title = returned.loan.bookTitle,
                                  .studentName = returned.loan.studentName,
                                  .alreadyApplied = returned.alreadyApplied};
                        if (!returned.alreadyApplied)
                            logActivity("Returned a book (offline)", answer.title + " · from " + answer.studentName, by,
                                        now);
                        logged = logged || !returned.alreadyApplied;
                    }
                });
            } catch (const LibraryError& refusal) {
                answer = {.refusal = refusal.description()};
            } catch (const InvalidArgument& refusal) {
                answer = {.refusal = refusal.description()};
            }
            if (working_->batchEntryPushedOut) placesEnd = internals().undoJournal.nextID;
            answers.push_back(std::move(answer));
        }
        working_->batchEntryPushedOut = false;
        for (const UndoJournal::Entry& entry : internals().undoJournal.entries)
            if (entry.id >= firstEntry && entry.id < placesEnd) throw SendAgainWhole{};
        if (logged && by) {
            try {
                internals().trimActivity();
            } catch (...) {
                // As a note's own trim: the actions have happened all the same.
            }
        }
    };
    try {
        try {
            changeAsOne([&] { send(true); });
        } catch (const SendAgainWhole&) {
            internals().undoJournal.entries = journalBefore;
            internals().undoJournal.nextID = firstEntry;
            // What the reading programme took in of the loans taken back.
            working_->reading = {};
            changeAsOne([&] { send(false); });
        }
    } catch (...) {
        internals().undoJournal.entries = std::move(journalBefore);
        throw;
    }
    return answers;
}

OfflineDesk::Snapshot LibraryStore::offlineCopy(Date made) {
    if (remote_) return remoteCall(calls::offlineCopy);
    return OfflineDesk::Snapshot::read(*this, made);
}

}  // namespace vevuvez
