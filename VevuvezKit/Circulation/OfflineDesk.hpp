#pragma once

// The desk's work while the server can't be reached: this computer's copy of a server's library
// and the loans and returns queued against it, kept in two files of the data folder and sent when
// the server answers again. The replay step (`replayLend`, `replayReturn`) is also the one the
// web server's offline desk applies its browsers' queues with.
//
// The files, each written whole to a temporary file beside it and renamed into place; times are
// seconds since 1970 UTC with a fraction:
//   "offline-copy.json":  {"made": 1767225600.5, "limit": 3,
//                          "students": [{"id": "A1", "name": "Ann Lee", "group": "7B", "left": false, "out": 1}],
//                          "books": [{"barcode": "B1", "isbn": "978…", "title": "…", "heldBy": "A1"}]}
//                         `group` is the form, else the year group; `heldBy` the borrower's admission
//                         number, "" when the copy is on the shelf.
//   "offline-queue.json": [{"id": "UUID", "kind": "lend" | "giveBack", "student": "A1", "book": "B1",
//                           "at": 1767225600.5, "force": false, "error": "…"}]
//                         `student` is "" for a return; `book` the copy's barcode; `error`, the
//                         server's refusal, is left out while the operation waits.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VevuvezKit/Circulation/ActionTime.hpp"
#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

class LibraryStore;

// ─── Replay ── one offline action against the library, on either road.

struct ReplayedLend {
    Book book;
    Student student;
    Loan loan;
    // The library already held this lend (a queue sent again after the server lost its answer).
    bool alreadyApplied = false;
    // Applied before and taken back since (undone at the desk): nothing was changed, and `loan` is
    // empty; `book` and `student` are what the codes name now, else only the codes.
    bool undone = false;
};

struct ReplayedReturn {
    LoanDetail loan;  // the closed loan
    bool alreadyApplied = false;
    bool undone = false;  // as ReplayedLend's: `loan` holds only the copy's title, else its code
};

// What the library knows an offline action by when it is sent again: the id its sender gave,
// else its own `at` (as sent, not as recorded) with its kind, copy and pupil. An empty id is no
// id; one longer than offlineActionIDLength bytes or holding a control character is refused
// (InvalidArgument "id"), on every road.
std::string offlineActionKey(OfflineAction::Kind kind, const std::optional<std::string>& id, const std::string& student,
                             const std::string& book, Date at);
// How long a kept action is known for: the offline bound from the time the library recorded it,
// never the sender's (a time far ahead is recorded at the library's own).
Date offlineActionKeptUntil(Date recorded);
// Lets go of the actions kept past offlineActionKeptUntil: called once for each batch.
void forgetOldOfflineActions(LibraryStore& store, Date now);

// Lends the copy the code names (barcode, else an ISBN's copy on the shelf) to the pupil with that
// admission number, dated callersActionTime(at, now). `force` lifts the loan limit and the fines
// check, never a copy held for another pupil or the reading level. For an entry of a queue that
// may be sent again, `resendKey` (offlineActionKey) is kept with the loan and what the action was
// (its kind, copy and pupil) in the library, in the caller's transaction: an entry whose key the
// library holds is answered as already applied, with the loan it made, whatever has happened to
// the copy since (undone too); one whose key is kept for another action is refused
// (InvalidArgument "id"). Without a kept key, a loan of that copy to that pupil from the action's
// own moment (a time not ahead of `now`) is the lend already applied (a batch sent before the keys
// were kept, or after they expired). Throws the store's refusals (studentNotFound, bookNotFound, …) and failures.
ReplayedLend replayLend(LibraryStore& store, const std::string& admissionNumber, const std::string& code, Date at,
                        bool force, Date now, const std::optional<std::string>& resendKey = std::nullopt);
// Returns the copy the code names (an ISBN's copy on loan preferred), fines charged, dated
// callersActionTime(at, now); a resend as replayLend's. A return dated before the copy's current
// loan began is the return of the copy's earlier loan out at that time, already applied, when
// there is one; otherwise it closes the current loan only when dated at most
// callersClockAllowanceSeconds before it began (a slow clock), and else is refused
// (InvalidArgument "at"). Throws as replayLend.
ReplayedReturn replayReturn(LibraryStore& store, const std::string& code, Date at, Date now,
                            const std::optional<std::string>& resendKey = std::nullopt);

// ─── The desktop's offline desk ──

class OfflineDesk {
public:
    struct StudentEntry {
        std::string id;  // admission number
        std::string name;
        std::string group;
        bool left = false;
        int64_t out = 0;
        friend bool operator==(const StudentEntry&, const StudentEntry&) = default;
    };
    struct BookEntry {
        std::string barcode;
        std::string isbn;
        std::string title;
        std::string heldBy;  // the borrower's admission number; "" on the shelf
        friend bool operator==(const BookEntry&, const BookEntry&) = default;
    };
    struct Snapshot {
        Date made;
        int64_t limit = 0;                   // 0: no limit
        std::vector<StudentEntry> students;  // leavers too, in the student search's order
        std::vector<BookEntry> books;        // every copy, in the book search's order
        friend bool operator==(const Snapshot&, const Snapshot&) = default;

        // Three reads of the whole library (open loans, students, copies), never one per row.
        static Snapshot read(LibraryStore& store, Date made);
        Json toJson() const;
        // What toJson().dump(-1, ' ', false, Json::error_handler_t::replace) gives, written
        // straight into one string: the copy is rewritten after every sending.
        std::string jsonText() const;
        static Snapshot fromJson(const Json& json);
    };

    struct Op {
        enum class Kind { lend, giveBack };
        std::string id = newID();
        Kind kind = Kind::lend;
        std::string student;  // admission number; "" for a return
        std::string book;     // the copy's barcode
        Date at;
        bool force = false;                // lend anyway
        std::optional<std::string> error;  // the server's refusal
        friend bool operator==(const Op&, const Op&) = default;

        static std::string newID();
        Json toJson() const;
        static Op fromJson(const Json& json);
    };

    struct Outcome {
        enum class Kind { done, problem, needsOverride };
        Kind kind;
        std::string message;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct SyncResult {
        int64_t sent = 0;
        std::vector<std::string> refused;
        // What ended the replay before every waiting operation had its answer (the server gone,
        // the sign-in no longer accepted); none when nothing did.
        std::exception_ptr stoppedBy;
    };
    static constexpr const char* copyFileName = "offline-copy.json";
    static constexpr const char* queueFileName = "offline-queue.json";

    // Loads the copy and the queue from the folder when they can be read.
    explicit OfflineDesk(std::filesystem::path folder);
    OfflineDesk(const OfflineDesk&) = delete;
    OfflineDesk& operator=(const OfflineDesk&) = delete;

    bool hasCopy() const;
    // As the desk's copy shows them: the base copy with every queued operation applied.
    std::optional<Snapshot> copy() const;
    // The pupil whose admission number is the trimmed text (leavers too), else the only non-leaver
    // whose name holds it, letter case aside; none for an empty text or several names.
    std::optional<StudentEntry> findStudents(const std::string& text) const;
    // The copy whose barcode, else non-empty ISBN, is the trimmed code, letter case aside.
    std::optional<BookEntry> findBook(const std::string& code) const;
    // The copies the desk's copy shows out to the pupil with this admission number, in its order;
    // and its loan limit (0 without a copy). Neither copies the whole copy.
    std::vector<BookEntry> booksHeldBy(const std::string& admissionNumber) const;
    int64_t loanLimit() const;

    // Queue a loan or a return against the copy. The queue file is written before `done`; when it
    // can't be, FileError is thrown and nothing is queued.
    Outcome lend(const std::string& admissionNumber, const std::string& code, Date at, bool force);
    Outcome giveBack(const std::string& code, Date at);

    // A fresh copy from the store; on a failure (thrown) the previous copy stays. What was noted
    // since `at` is applied to it again, as the store may have been read before it.
    void takeCopy(LibraryStore& store, Date at);
    // A lend or return the library has just made (not one of the queue's), so the copy knows it
    // before it can next be used; without a copy, nothing. Throws FileError when the copy file
    // can't be written (the copy in memory has it all the same).
    void note(Op::Kind kind, const std::string& admissionNumber, const std::string& barcode);
    // The same for many books lent to one pupil or returned in one go (a class set), each a
    // barcode or an ISBN as scanned, found in the copy as the library found it; one write.
    void note(Op::Kind kind, const std::string& admissionNumber, const std::vector<std::string>& codes);
    // Deletes both files and forgets the copy and the queue.
    void discard();

    // Replays the waiting operations in queue order, in batches of offlineActionsPerBatch, each
    // one call of the store (LibraryStore::replayOffline, which logs each for `by`). Those that
    // went through leave the queue, a refusal is kept on its operation; any other failure (the
    // server gone, say) ends the replay there, kept in `stoppedBy`, and leaves its batch and the
    // rest waiting. Operations queued or dismissed meanwhile are kept as they are. Throws FileError
    // when the queue file can't be written.
    SyncResult sync(LibraryStore& store, Date now = Date::now(), const std::optional<StaffMember>& by = std::nullopt);

    int64_t waitingCount() const;
    // The id of the operation queued last (empty when none is), and whether one still waits to be
    // sent (neither sent nor refused).
    std::string lastQueuedID() const;
    bool isWaiting(const std::string& id) const;
    std::vector<Op> refusedOps() const;
    std::vector<Op> queue() const;
    void dismiss(const std::string& id);

private:
    // The base copy's rows by folded code, the first of each; the view has the same rows in the
    // same places, as operations change only who holds a copy and how many a pupil has.
    struct CodeIndex {
        std::unordered_map<std::string, size_t> books, students;
    };

    void writeQueue() const;                     // under lock_
    void rebuildView();                          // under lock_
    const Snapshot* shown() const;               // under lock_: view_, else base_; none without a copy
    void applyToView(const Op& op);              // under lock_: view_ made from base_ first
    const CodeIndex& codeIndex();                // under lock_, with a copy
    void applyTo(Snapshot& copy, const Op& op);  // under lock_: one operation, as the desk will show it
    void setBase(std::optional<Snapshot> base);  // under lock_

    std::filesystem::path folder_;
    mutable std::mutex lock_;
    std::mutex syncing_;  // one replay at a time, taken before lock_
    std::optional<Snapshot> base_;
    std::optional<Snapshot> view_;    // base_ with every operation of queue_ applied in order; none while none waits
    std::optional<CodeIndex> index_;  // of base_, made when first needed
    std::vector<Op> queue_;
    std::vector<Op> noted_;  // since the copy was taken, each `at` the moment it was noted
};

}  // namespace vevuvez
