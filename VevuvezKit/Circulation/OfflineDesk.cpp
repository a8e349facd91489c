/*
 * Lets a desk go on lending while its server is away, and lets the library apply what the desk
 * queued once each. The desk keeps a base copy of the library and a queue of operations, both
 * mirrored in files; what it shows is the base with the queue applied in order. sync sends the
 * queue through the store, then moves accepted operations into the base and keeps refused ones
 * with their reason. On the library's side, replayLend and replayReturn use a key kept with the
 * loan, or the loans themselves, to recognise a resend. The desk's data is guarded by lock_, which
 * is not held while the store is called.
 */
#include "VevuvezKit/Circulation/OfflineDesk.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/JsonWriter.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez {

// The key a resend is recognised by: the action's own id when it has one, else its kind, moment,
// copy and pupil. An empty id counts as none. The prefixes "id " and "at " keep the two forms
// apart, so an id can't be made to equal a key built from a moment.
std::string offlineActionKey(OfflineAction::Kind kind, const std::optional<std::string>& id, const std::string& student,
                             const std::string& book, Date at) {
    if (id && !id->empty()) {
        // A NUL would end the key where SQLite reads it, and another id would share it.
        const bool control = std::any_of(id->begin(), id->end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
        if (id->size() > offlineActionIDLength || control)
            throw InvalidArgument("id", tr("The request couldn't be read."));
        return "id " + *id;
    }
    // Trimmed and case-folded, so " b1 " and "B1" give one key. The JSON array quotes its parts,
    // so book "B1" with pupil "2" can't run together into the same text as book "B" with pupil
    // "12".
    Json sent = Json::array({kind == OfflineAction::Kind::lend ? "lend" : "giveBack", at.secondsSince1970,
                             text::caseFolded(text::trimmed(book)), text::caseFolded(text::trimmed(student))});
    // With the replace handler, text that isn't valid UTF-8 is written with replacement
    // characters; the default handler would throw.
    return "at " + sent.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The allowance is in days and dates count in seconds, hence 86,400 for each day.
Date offlineActionKeptUntil(Date recorded) { return recorded.adding(offlineActionsOldestDays * 86'400); }

// Keys are kept in the library's own store, so a remote store has nothing to clear from here.
void forgetOldOfflineActions(LibraryStore& store, Date now) {
    if (!store.isRemote()) LibraryStore::Internals(store).forgetOfflineActionsBefore(now);
}

namespace {

// What an action was, kept beside its key: an id names one action only.
std::string offlineActionWhat(OfflineAction::Kind kind, const std::string& book, const std::string& student) {
    // The pupil is part of a loan but not of a return, which replayReturn knows by its copy alone.
    // Folded and trimmed as in the key, so a resend that differs only in case or spacing still
    // matches.
    Json what =
        kind == OfflineAction::Kind::lend
            ? Json::array({"lend", text::caseFolded(text::trimmed(book)), text::caseFolded(text::trimmed(student))})
            : Json::array({"giveBack", text::caseFolded(text::trimmed(book))});
    return what.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The action kept under the key, if any; refused when the key was kept for another action. Keys
// kept before what they were was kept with them are taken as they are.
std::optional<LibraryStore::Internals::KeptOfflineAction> keptAction(LibraryStore::Internals& internals,
                                                                     const std::string& key, const std::string& what) {
    // Throws rather than answering when the key belongs to another action: taking it for a resend
    // would report this one as done though nothing was recorded.
    auto kept = internals.offlineActionKept(key);
    if (kept && kept->what && *kept->what != what)
        throw InvalidArgument("id", tr("This action's id was already used for another loan or return, so it was not "
                                       "recorded. Lend or return the book at the desk."));
    return kept;
}

}  // namespace

// Applies a queued loan once. It looks in turn for a loan kept under the resend key, for a key
// whose loan is gone, and for a loan of this pupil and copy at the same moment; only when none is
// found does it lend. The first three answer with alreadyApplied set. Throws when the pupil or
// book can't be found for an action that was not applied before.
ReplayedLend replayLend(LibraryStore& store, const std::string& admissionNumber, const std::string& code, Date at,
                        bool force, Date now, const std::optional<std::string>& resendKey) {
    Date when = callersActionTime(at, now);
    const bool local = !store.isRemote();
    // Keys are looked up and stored only where the library itself is open. With a remote store the
    // action goes straight on to checkOut.
    const bool kept = resendKey && local;
    const std::string what = offlineActionWhat(OfflineAction::Kind::lend, code, admissionNumber);
    std::optional<LibraryStore::Internals::KeptOfflineAction> applied;
    if (kept) {
        LibraryStore::Internals internals(store);
        applied = keptAction(internals, *resendKey, what);
        // Returned since or not, and the copy lent again or not: the loan it made is its answer.
        if (applied) {
            // If the loan, its book or its pupil can no longer be read, control falls through to
            // the undone answer below and not to a new loan.
            if (auto loan = internals.loanWithID(applied->loanID)) {
                auto book = store.book(loan->loan.bookID);
                auto student = store.student(loan->loan.studentID);
                if (book && student) return {std::move(*book), std::move(*student), loan->loan, true};
            }
        }
    }
    // Looked up before the undone case, which wants the pupil's name, but a missing pupil is an
    // error only after it: an action already applied is answered even when its pupil has been
    // deleted.
    auto student = LibraryStore::Internals(store).studentScannedForDesk(admissionNumber);
    if (applied) {
        // Undone (or its pupil deleted) since: applied all the same, and not lent again.
        ReplayedLend undone{.alreadyApplied = true, .undone = true};
        // A missing book or pupil is stood in for by the scanned code or admission number, so the
        // answer still has a title and a name to show.
        auto book = LibraryStore::Internals(store).bookScannedForDesk(code, LibraryStore::ScanPreference::any, false);
        undone.book = book ? std::move(*book) : Book{.barcode = code, .title = code};
        undone.student = student ? std::move(*student) : Student{.admissionNumber = admissionNumber};
        if (!student) undone.student.firstName = admissionNumber;
        return undone;
    }
    if (!student) throw LibraryError::studentNotFound();
    // The moment can name a loan only if it was taken over unchanged from the desk; one that
    // callersActionTime altered would not be found again by the time the desk sent.
    if (local && when.secondsSince1970 == at.secondsSince1970) {
        // The library itself shows a lend already made, kept or not: a batch sent before its keys
        // were kept, or after they expired. (A time ahead was recorded at the library's own, which
        // no other action's moment names.)
        if (auto earlier = LibraryStore::Internals(store).loanLentAt(student->id, code, when)) {
            if (auto book = store.book(earlier->loan.bookID))
                return {std::move(*book), std::move(*student), earlier->loan, true};
        }
    }
    // Prefers a copy on the shelf, as one ISBN may stand for several copies and the desk may have
    // sent the ISBN.
    auto book = LibraryStore::Internals(store).bookScannedForDesk(code, LibraryStore::ScanPreference::available, true);
    if (!book) throw LibraryError::bookNotFound();
    // The desk's single force flag lifts both the loan limit and the fines check.
    LibraryStore::LendingOverrides overrides{.overrideLimit = force, .overrideFines = force};
    // Locally the copy and pupil just read are not read again.
    Loan loan = !local ? store.checkOut(book->id, student->id, overrides, when)
                       : LibraryStore::Internals(store).lend(book->id, student->id, overrides, when,
                                                             {.book = &*book, .student = &*student});
    // Kept only after the loan is made: if lending throws, no key remains and the same action can
    // be tried again in full.
    if (kept) LibraryStore::Internals(store).keepOfflineAction(*resendKey, what, loan.id, offlineActionKeptUntil(when));
    return {std::move(*book), std::move(*student), std::move(loan)};
}

// Applies a queued return once. A kept key answers with the loan it closed; otherwise the return's
// date decides whether it belongs to the copy's current loan or to an earlier one that is already
// closed. Throws when the book is unknown or the date is too far before the current loan.
ReplayedReturn replayReturn(LibraryStore& store, const std::string& code, Date at, Date now,
                            const std::optional<std::string>& resendKey) {
    Date when = callersActionTime(at, now);
    // A remote store gets the return as it is: the key and date checks below need the library's
    // own records.
    if (store.isRemote()) {
        auto book =
            LibraryStore::Internals(store).bookScannedForDesk(code, LibraryStore::ScanPreference::onLoan, false);
        if (!book) throw LibraryError::bookNotFound();
        return {store.checkIn(book->id, true, when)};
    }
    LibraryStore::Internals internals(store);
    // The empty pupil has no effect, as what is kept of a return is its copy only.
    const std::string what = offlineActionWhat(OfflineAction::Kind::giveBack, code, "");
    if (resendKey) {
        if (auto applied = keptAction(internals, *resendKey, what)) {
            // An answer found here closes nothing, even if the copy has been lent again since:
            // that newer loan is not the one this return was for.
            if (auto loan = internals.loanWithID(applied->loanID)) return {std::move(*loan), true};
            // Its loan undone since: applied all the same, and nothing closed.
            ReplayedReturn undone{.alreadyApplied = true, .undone = true};
            auto book = internals.bookScannedForDesk(code, LibraryStore::ScanPreference::any, false);
            undone.loan.bookTitle = book ? book->title : code;
            undone.loan.bookBarcode = book ? book->barcode : code;
            return undone;
        }
    }
    auto book = internals.bookScannedForDesk(code, LibraryStore::ScanPreference::onLoan, false);
    if (!book) throw LibraryError::bookNotFound();
    // A return dated before the copy's current loan began is the earlier loan's, when one was out
    // then (queued before the copy came back and went out again); only a slow clock's, within
    // the allowance, is the current loan's.
    auto current = store.activeLoan(book->id);
    // With a current loan begun at 10:00 and a return dated 09:00, a loan that was out at 09:00 is
    // taken as the one meant, and the current one stays open. Without such a loan, the return is
    // refused if 09:00 lies further back than the clock allowance; within it, the current loan is
    // closed. A copy with no current loan and no earlier match goes on to giveBack.
    if (!current || when.secondsSince1970 < current->loan.loanedAt.secondsSince1970) {
        if (auto earlier = internals.returnedLoanCovering(book->id, when)) return {std::move(*earlier), true};
        if (current && when.secondsSince1970 < current->loan.loanedAt.secondsSince1970 - callersClockAllowanceSeconds)
            throw InvalidArgument(
                "at", tr("This return of %@ is dated before its loan to %@ began, so it was not recorded. If the book "
                         "is here, check it in at the desk.",
                         {book->title, current->studentName}));
    }
    // The copy already read is passed along, so giveBack need not read it again.
    ReplayedReturn returned{internals.giveBack(book->id, true, when, {.book = &*book})};
    if (resendKey) internals.keepOfflineAction(*resendKey, what, returned.loan.loan.id, offlineActionKeptUntil(when));
    return returned;
}

// ─── Records and their files ─────────────────────────────────────────────────────────────────

namespace {

using Kind = OfflineDesk::Op::Kind;

// The desk's own files hold seconds since 1970, unlike the JSON of an OfflineAction, which counts
// from 2001. Use this and read1970 as a pair, or dates shift by 31 years.
Json at1970(Date d) { return d.secondsSince1970; }
Date read1970(const Json& obj, std::string_view key) { return Date(json::read<double>(obj, key)); }

// A file that can't be opened and one that isn't JSON both give none, so the desk starts without
// it instead of failing.
std::optional<Json> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        return parseJson(text.str());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Replaces the file in one step, so an interrupted write leaves the earlier content and not half
// of the new. Throws FileError when it can't.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (auto error = platform::writeFileAtomically(path, bytes)) throw FileError(path, error);
}

bool sameText(const std::string& a, const std::string& b) { return text::equalsIgnoringCase(a, b); }

}  // namespace

// Maps folded barcodes and admission numbers to positions in the base's lists, built on first use.
// base_ must hold a copy. The positions serve view_ too, as it is copied from base_ and operations
// change rows without adding, removing or moving them. When two rows share a code emplace keeps
// the first, the one a search from the front would find.
const OfflineDesk::CodeIndex& OfflineDesk::codeIndex() {
    if (!index_) {
        CodeIndex& index = index_.emplace();
        index.books.reserve(base_->books.size());
        index.students.reserve(base_->students.size());
        for (size_t i = 0; i < base_->books.size(); ++i)
            index.books.emplace(text::caseFolded(base_->books[i].barcode), i);
        // A pupil without an admission number is left out: in heldBy an empty text means the book
        // is on the shelf.
        for (size_t i = 0; i < base_->students.size(); ++i)
            if (!base_->students[i].id.empty()) index.students.emplace(text::caseFolded(base_->students[i].id), i);
    }
    return *index_;
}

// Carries out one operation on a copy, which must have the base's rows in the base's order. An
// unknown book or pupil leaves it unchanged. When A1 with 2 books out holds B1 and B1 is lent to
// A2 with none, A1 goes to 1, A2 to 1, and B1 is held by A2.
void OfflineDesk::applyTo(Snapshot& copy, const Op& op) {
    const CodeIndex& index = codeIndex();
    auto book = index.books.find(text::caseFolded(op.book));
    if (book == index.books.end()) return;
    auto studentWithID = [&](const std::string& id) -> StudentEntry* {
        if (id.empty()) return nullptr;
        auto found = index.students.find(text::caseFolded(id));
        return found == index.students.end() ? nullptr : &copy.students[found->second];
    };
    BookEntry& entry = copy.books[book->second];
    // Applied twice (a copy that already had it), it changes nothing more.
    if (op.kind == Kind::lend) {
        StudentEntry* student = studentWithID(op.student);
        if (!student || entry.heldBy == student->id) return;
        // The former holder gives the book up first, or it would count for two pupils. The test
        // against 0 keeps a count that disagrees with the books from going negative.
        if (StudentEntry* holder = studentWithID(entry.heldBy); holder && holder->out > 0) --holder->out;
        // The pupil's id as the copy spells it, not as the operation does: booksHeldBy and the
        // repeat check above compare exactly.
        entry.heldBy = student->id;
        ++student->out;
    } else {
        if (entry.heldBy.empty()) return;
        StudentEntry* holder = studentWithID(entry.heldBy);
        if (holder && holder->out > 0) --holder->out;
        entry.heldBy.clear();
    }
}

// Builds a desk's copy from the store. The current loans are read first and sorted into two maps,
// so each pupil's count and each book's borrower is one look-up and not one more query per row.
OfflineDesk::Snapshot OfflineDesk::Snapshot::read(LibraryStore& store, Date made) {
    Snapshot copy;
    copy.made = made;
    std::map<int64_t, std::string> borrowerOfBook;
    std::map<int64_t, int64_t> loansOfStudent;
    for (const auto& loan : store.currentLoans(std::nullopt)) {
        borrowerOfBook[loan.loan.bookID] = loan.admissionNumber;
        ++loansOfStudent[loan.loan.studentID];
    }
    for (const auto& s : store.searchStudents("", std::nullopt, true)) {
        auto out = loansOfStudent.find(s.id);
        // The group is the form, or the year group for a pupil without one.
        copy.students.push_back({s.admissionNumber, s.fullName(), s.form.empty() ? s.yearGroup : s.form, s.hasLeft(),
                                 out == loansOfStudent.end() ? 0 : out->second});
    }
    for (const auto& b : store.searchBooks("", std::nullopt)) {
        auto borrower = borrowerOfBook.find(b.id);
        copy.books.push_back({b.barcode, b.isbn, b.title, borrower == borrowerOfBook.end() ? "" : borrower->second});
    }
    // A limit of 0 means none: lend tests it only when it is above 0.
    copy.limit = store.settings().maxLoansPerStudent;
    return copy;
}

Json OfflineDesk::Snapshot::toJson() const {
    // Built in place and moved in: a copy is rewritten after every sending, and an initialiser
    // list copies each of its thousands of rows once more.
    Json students = Json::array(), books = Json::array();
    // Room is made in the array's underlying vector, so thousands of rows are added without moving
    // the earlier ones.
    students.get_ref<Json::array_t&>().reserve(this->students.size());
    books.get_ref<Json::array_t&>().reserve(this->books.size());
    for (const auto& s : this->students) {
        // The reference holds until the next row is added, which may move the rows, so a row is
        // filled completely before the loop goes on.
        Json& row = students.emplace_back(Json::object());
        row["id"] = s.id;
        row["name"] = s.name;
        row["group"] = s.group;
        row["left"] = s.left;
        row["out"] = s.out;
    }
    for (const auto& b : this->books) {
        Json& row = books.emplace_back(Json::object());
        row["barcode"] = b.barcode;
        row["isbn"] = b.isbn;
        row["title"] = b.title;
        row["heldBy"] = b.heldBy;
    }
    Json copy = Json::object();
    copy["made"] = at1970(made);
    copy["limit"] = limit;
    copy["students"] = std::move(students);
    copy["books"] = std::move(books);
    return copy;
}

// The same object as toJson as text, written straight out without building a Json tree first. A
// key added or renamed here must change in toJson and fromJson too.
std::string OfflineDesk::Snapshot::jsonText() const {
    // The keys in the order of toJson's sorted objects.
    size_t size = 64;
    // An estimate: about 50 characters a row for keys and punctuation, plus the texts, then a
    // sixteenth to spare. Too low a guess costs a reallocation and nothing else.
    for (const auto& s : students) size += 50 + s.id.size() + s.name.size() + s.group.size();
    for (const auto& b : books) size += 50 + b.barcode.size() + b.isbn.size() + b.title.size() + b.heldBy.size();
    std::string text;
    text.reserve(size + size / 16);
    JsonWriter out(text);
    out.raw("{\"books\":[");
    for (size_t i = 0; i < books.size(); ++i) {
        const BookEntry& b = books[i];
        // The comma goes before each row but the first, so none is left hanging at the end and an
        // empty list comes out as [].
        out.raw(i == 0 ? "{\"barcode\":" : ",{\"barcode\":").string(b.barcode);
        out.raw(",\"heldBy\":").string(b.heldBy).raw(",\"isbn\":").string(b.isbn);
        out.raw(",\"title\":").string(b.title).raw("}");
    }
    out.raw("],\"limit\":").value(limit).raw(",\"made\":").value(made.secondsSince1970).raw(",\"students\":[");
    for (size_t i = 0; i < students.size(); ++i) {
        const StudentEntry& s = students[i];
        out.raw(i == 0 ? "{\"group\":" : ",{\"group\":").string(s.group).raw(",\"id\":").string(s.id);
        out.raw(",\"left\":").value(s.left).raw(",\"name\":").string(s.name).raw(",\"out\":").value(s.out).raw("}");
    }
    out.raw("]}");
    return text;
}

// Reads what toJson or jsonText wrote. These keys are required, so a copy lacking one is rejected
// as a whole rather than filled in with defaults.
OfflineDesk::Snapshot OfflineDesk::Snapshot::fromJson(const Json& j) {
    json::requireObject(j);
    Snapshot copy;
    copy.made = read1970(j, "made");
    copy.limit = json::read<int64_t>(j, "limit");
    copy.students = json::readArray(j, "students", [](const Json& s, std::string_view path) {
        return json::within(path, [&] {
            json::requireObject(s);
            // Filled by position: the order must follow the members of StudentEntry, as swapping
            // two of its texts would still compile. The same goes for BookEntry below.
            return StudentEntry{json::read<std::string>(s, "id"), json::read<std::string>(s, "name"),
                                json::read<std::string>(s, "group"), json::read<bool>(s, "left"),
                                json::read<int64_t>(s, "out")};
        });
    });
    copy.books = json::readArray(j, "books", [](const Json& b, std::string_view path) {
        return json::within(path, [&] {
            json::requireObject(b);
            return BookEntry{json::read<std::string>(b, "barcode"), json::read<std::string>(b, "isbn"),
                             json::read<std::string>(b, "title"), json::read<std::string>(b, "heldBy")};
        });
    });
    return copy;
}

std::string OfflineDesk::Op::newID() { return UUID::random().uuidString(); }

Json OfflineDesk::Op::toJson() const {
    Json j = {{"id", id},           {"kind", kind == Kind::lend ? "lend" : "giveBack"},
              {"student", student}, {"book", book},
              {"at", at1970(at)},   {"force", force}};
    // The refusal is saved with the operation, so after a restart it is still listed as refused
    // and not sent again.
    if (error) j["error"] = *error;
    return j;
}

OfflineDesk::Op OfflineDesk::Op::fromJson(const Json& j) {
    json::requireObject(j);
    Op op;
    op.id = json::read<std::string>(j, "id");
    std::string kind = json::read<std::string>(j, "kind");
    // Refused here because the mapping below would read an unknown kind as a return.
    if (kind != "lend" && kind != "giveBack")
        throw DecodingError("kind", "not one of the expected values: \"" + kind + "\"");
    op.kind = kind == "lend" ? Kind::lend : Kind::giveBack;
    op.student = json::read<std::string>(j, "student");
    op.book = json::read<std::string>(j, "book");
    op.at = read1970(j, "at");
    op.force = json::readOptional<bool>(j, "force").value_or(false);
    op.error = json::readOptional<std::string>(j, "error");
    return op;
}

// ─── The desk ────────────────────────────────────────────────────────────────────────────────

OfflineDesk::OfflineDesk(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::lock_guard guard(lock_);
    // Without a readable copy the desk starts with none, and lend and giveBack answer with a
    // problem until takeCopy brings one.
    if (auto copy = readFile(folder_ / copyFileName)) {
        try {
            setBase(Snapshot::fromJson(*copy));
        } catch (const DecodingError&) {
        }
    }
    if (auto queue = readFile(folder_ / queueFileName); queue && queue->is_array()) {
        try {
            for (const auto& op : *queue) queue_.push_back(Op::fromJson(op));
        } catch (const DecodingError&) {
            queue_.clear();
        }
    }
    // Last, as the view needs both the base and the queue.
    rebuildView();
}

// Replaces the base and drops the index with it, whose positions belong to the old lists. Changing
// rows in place through applyTo needs no such reset, as codes and order stay the same.
void OfflineDesk::setBase(std::optional<Snapshot> base) {
    base_ = std::move(base);
    index_.reset();
}

// Works the view out again from the base and the whole queue, refused operations included, which
// go on showing until they are dismissed.
void OfflineDesk::rebuildView() {
    // With nothing queued the view is the base: a large library's copy is held once.
    view_.reset();
    if (!base_ || queue_.empty()) return;
    view_ = base_;
    for (const auto& op : queue_) applyTo(*view_, op);
}

// What the desk shows: the view, else the base, else null without a copy. The pointer leads into
// the desk's own data, so it may be used only while lock_ is held.
const OfflineDesk::Snapshot* OfflineDesk::shown() const {
    if (view_) return &*view_;
    return base_ ? &*base_ : nullptr;
}

// Adds one newly queued operation to the view without replaying the others. An empty view means
// the queue was empty before, so the base plus this operation is the whole view. base_ must hold a
// copy, which lend and giveBack have checked.
void OfflineDesk::applyToView(const Op& op) {
    if (!view_) view_ = base_;
    applyTo(*view_, op);
}

// Writes the whole queue, refused operations with it, in the order they were made. Throws when the
// file can't be written, which callers use to undo their change.
void OfflineDesk::writeQueue() const {
    Json list = Json::array();
    for (const auto& op : queue_) list.push_back(op.toJson());
    writeFile(folder_ / queueFileName, list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool OfflineDesk::hasCopy() const {
    std::lock_guard guard(lock_);
    return base_.has_value();
}

// Returns a copy by value, as what shown points to may change once the lock is released.
std::optional<OfflineDesk::Snapshot> OfflineDesk::copy() const {
    std::lock_guard guard(lock_);
    if (const Snapshot* view = shown()) return *view;
    return std::nullopt;
}

namespace {

// Finds a pupil by admission number, else by part of a name if it fits exactly one pupil who
// hasn't left. With "Ann" and "Joanna" in the copy, "ann" fits both and finds none, while "joan"
// finds the second.
std::optional<OfflineDesk::StudentEntry> studentIn(const OfflineDesk::Snapshot& copy, const std::string& typed) {
    std::string wanted = text::trimmed(typed);
    if (wanted.empty()) return std::nullopt;
    for (const auto& s : copy.students) {
        // A pupil who has left is still found by number, so that a book they hold can be traced.
        if (sameText(s.id, wanted)) return s;
    }
    std::string folded = text::caseFolded(wanted);
    std::optional<OfflineDesk::StudentEntry> only;
    for (const auto& s : copy.students) {
        if (s.left || text::caseFolded(s.name).find(folded) == std::string::npos) continue;
        if (only) return std::nullopt;
        only = s;
    }
    return only;
}

enum class Prefer { any, onShelf, out };

// Finds a copy by barcode first, then by ISBN. With B1 out and B2 on the shelf under one ISBN,
// onShelf gives B2 and out gives B1. If no copy suits, the first is returned anyway, so the caller
// can say that the book is on loan rather than unknown.
std::optional<OfflineDesk::BookEntry> bookIn(const OfflineDesk::Snapshot& copy, const std::string& code,
                                             Prefer prefer) {
    std::string wanted = text::trimmed(code);
    if (wanted.empty()) return std::nullopt;
    for (const auto& b : copy.books) {
        if (sameText(b.barcode, wanted)) return b;
    }
    // Of an ISBN's copies, the one that suits the action, as the server will choose.
    std::optional<OfflineDesk::BookEntry> first;
    for (const auto& b : copy.books) {
        if (b.isbn.empty() || !sameText(b.isbn, wanted)) continue;
        bool suits = prefer == Prefer::onShelf ? b.heldBy.empty() : prefer == Prefer::out ? !b.heldBy.empty() : true;
        if (suits) return b;
        if (!first) first = b;
    }
    return first;
}

// Falls back to the admission number, so a message about the borrower is never left without a
// name.
std::string nameOf(const OfflineDesk::Snapshot& copy, const std::string& admissionNumber) {
    for (const auto& s : copy.students) {
        if (sameText(s.id, admissionNumber)) return s.name;
    }
    return admissionNumber;
}

// Untranslated here; lend and giveBack pass it through tr when they use it.
const char* noCopy = "This device doesn't have a copy of the library yet.";

}  // namespace

std::optional<OfflineDesk::StudentEntry> OfflineDesk::findStudents(const std::string& text) const {
    std::lock_guard guard(lock_);
    const Snapshot* view = shown();
    if (!view) return std::nullopt;
    return studentIn(*view, text);
}

std::optional<OfflineDesk::BookEntry> OfflineDesk::findBook(const std::string& code) const {
    std::lock_guard guard(lock_);
    const Snapshot* view = shown();
    if (!view) return std::nullopt;
    return bookIn(*view, code, Prefer::any);
}

// Compares ids exactly, so the number must be spelt as the copy has it, for example from
// findStudents. An empty one gives nothing: it would otherwise match the books on the shelf.
std::vector<OfflineDesk::BookEntry> OfflineDesk::booksHeldBy(const std::string& admissionNumber) const {
    std::lock_guard guard(lock_);
    std::vector<BookEntry> theirs;
    if (const Snapshot* view = shown(); view && !admissionNumber.empty())
        for (const BookEntry& book : view->books)
            if (book.heldBy == admissionNumber) theirs.push_back(book);
    return theirs;
}

// Gives 0 without a copy, the same as for a library without a limit.
int64_t OfflineDesk::loanLimit() const {
    std::lock_guard guard(lock_);
    const Snapshot* view = shown();
    return view ? view->limit : 0;
}

// Checks a loan against what the desk shows, queued operations included, then saves it for
// sending. The pupil must be given by admission number; part of a name is not accepted here.
// Throws if the queue can't be saved, and then nothing has changed.
OfflineDesk::Outcome OfflineDesk::lend(const std::string& admissionNumber, const std::string& code, Date at,
                                       bool force) {
    using enum Outcome::Kind;
    std::lock_guard guard(lock_);
    const Snapshot* view = shown();
    if (!view) return {problem, tr(noCopy)};
    std::optional<StudentEntry> student;
    std::string wanted = text::trimmed(admissionNumber);
    for (const auto& s : view->students) {
        if (!wanted.empty() && sameText(s.id, wanted)) student = s;
    }
    if (!student) return {problem, LibraryError::studentNotFound().description()};
    auto book = bookIn(*view, code, Prefer::onShelf);
    if (!book) return {problem, LibraryError::bookNotFound().description()};
    if (student->left) return {problem, LibraryError::studentHasLeft(student->name).description()};
    if (!book->heldBy.empty())
        return {problem, LibraryError::bookOnLoan(book->title, nameOf(*view, book->heldBy)).description()};
    // The one check that force skips, and so the one answered with needsOverride. With a limit of
    // 3, a pupil with 2 out may borrow and one with 3 may not. A pupil who has left or a book on
    // loan is refused even with force.
    if (!force && view->limit > 0 && student->out >= view->limit)
        return {needsOverride, LibraryError::loanLimitReached(student->name, view->limit).description()};

    Op op;
    op.kind = Op::Kind::lend;
    op.student = student->id;
    // The barcode of the copy chosen, even if an ISBN was typed, so the library is asked for the
    // copy that was handed over.
    op.book = book->barcode;
    op.at = at;
    op.force = force;
    // Queued and saved before the view changes: if saving fails the operation is taken off again,
    // so the queue in memory stays the same as the one on disk and a failed loan isn't shown.
    queue_.push_back(op);
    try {
        writeQueue();
    } catch (...) {
        queue_.pop_back();
        throw;
    }
    applyToView(op);
    return {done, tr("%@ out to %@. It will be sent when the server is back.", {book->title, student->name})};
}

// Queues a return in the way lend queues a loan. No pupil is recorded, as the copy tells whose
// loan it is. For an ISBN with several copies out, the first in the copy's order is taken.
OfflineDesk::Outcome OfflineDesk::giveBack(const std::string& code, Date at) {
    using enum Outcome::Kind;
    std::lock_guard guard(lock_);
    const Snapshot* view = shown();
    if (!view) return {problem, tr(noCopy)};
    auto book = bookIn(*view, code, Prefer::out);
    if (!book) return {problem, LibraryError::bookNotFound().description()};
    if (book->heldBy.empty()) return {problem, LibraryError::bookNotOnLoan(book->title).description()};

    Op op;
    op.kind = Op::Kind::giveBack;
    op.book = book->barcode;
    op.at = at;
    queue_.push_back(op);
    try {
        writeQueue();
    } catch (...) {
        queue_.pop_back();
        throw;
    }
    applyToView(op);
    return {done, tr("%@ returned. It will be sent when the server is back.", {book->title})};
}

// Fetches a fresh base dated `at`. Operations noted at or after that moment may be missing from
// what was read, so they are applied again: with a copy begun at 10:00:00, a loan noted at
// 10:00:03 is put back, while one from 09:59 is dropped as already in it.
void OfflineDesk::takeCopy(LibraryStore& store, Date at) {
    Snapshot fresh = store.offlineCopy(at);  // outside the lock: the desk goes on meanwhile
    fresh.made = at;
    std::lock_guard guard(lock_);
    std::erase_if(noted_, [&](const Op& op) { return op.at.secondsSince1970 < at.secondsSince1970; });
    // Before the loop, as applyTo finds its rows through the index of the current base.
    setBase(std::move(fresh));
    // Harmless for an operation the fresh copy already has, since applyTo then changes nothing.
    // The notes are kept on for a copy that may have been started earlier and arrives later.
    for (const Op& op : noted_) applyTo(*base_, op);
    writeFile(folder_ / copyFileName, base_->jsonText());
    rebuildView();
}

void OfflineDesk::note(Op::Kind kind, const std::string& admissionNumber, const std::string& barcode) {
    note(kind, admissionNumber, std::vector<std::string>{barcode});
}

// Enters loans or returns straight into the base, without queueing them, so they are never sent by
// sync. They are also remembered in noted_ for takeCopy. Without a copy it does nothing.
void OfflineDesk::note(Op::Kind kind, const std::string& admissionNumber, const std::vector<std::string>& codes) {
    std::lock_guard guard(lock_);
    if (!base_ || codes.empty()) return;
    for (const std::string& code : codes) {
        // An ISBN's copy as the library chose it: one on the shelf to lend, one out to return.
        std::optional<BookEntry> book = bookIn(*base_, code, kind == Op::Kind::lend ? Prefer::onShelf : Prefer::out);
        // An unknown code is passed over and the remaining ones are still noted.
        if (!book) continue;
        Op op;
        op.kind = kind;
        op.student = kind == Op::Kind::lend ? admissionNumber : std::string();
        op.book = book->barcode;
        op.at = Date::now();
        noted_.push_back(op);
        // Applied before the next code is looked up: when one ISBN is lent twice to a known pupil
        // with B1 and B2 on the shelf, the first marks B1 as out and the second then finds B2.
        applyTo(*base_, op);
    }
    rebuildView();
    writeFile(folder_ / copyFileName, base_->jsonText());
}

// Forgets the copy, the queue and the notes, including operations that were not yet sent.
void OfflineDesk::discard() {
    std::lock_guard guard(lock_);
    // With an error code remove doesn't throw, so the desk's memory is cleared even when a file is
    // missing or can't be removed.
    std::error_code ignored;
    std::filesystem::remove(folder_ / copyFileName, ignored);
    std::filesystem::remove(folder_ / queueFileName, ignored);
    setBase(std::nullopt);
    view_.reset();
    queue_.clear();
    noted_.clear();
}

// Sends the waiting operations and settles the answers in three steps: collect them under the
// lock, send them in batches without it, then match the answers to the queue under the lock again.
// A failed sending is returned in stoppedBy, not thrown; a file that can't be written does throw.
OfflineDesk::SyncResult OfflineDesk::sync(LibraryStore& store, Date now, const std::optional<StaffMember>& by) {
    // Held for the whole sending, so two calls can't send the same operations side by side. lock_
    // is taken after it, briefly and twice.
    std::lock_guard oneAtATime(syncing_);
    std::vector<Op> waiting;
    {
        std::lock_guard guard(lock_);
        for (const auto& op : queue_) {
            // A refused operation isn't tried again; it stays until it is dismissed.
            if (!op.error) waiting.push_back(op);
        }
    }
    // The store is called outside the lock, so the desk's look-ups never wait for the server.
    std::map<std::string, std::optional<std::string>> outcome;  // id → refusal; none: sent
    SyncResult result;
    // With 1,200 waiting, the batches hold 500, 500 and 200, in the order the operations were
    // made, so a return and the next loan of the same copy arrive in turn.
    for (size_t from = 0; from < waiting.size(); from += offlineActionsPerBatch) {
        const size_t to = std::min(waiting.size(), from + offlineActionsPerBatch);
        std::vector<OfflineAction> batch;
        batch.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const Op& op = waiting[i];
            // The id goes along unchanged at each try, so an operation whose answer was lost can
            // be recognised when it is sent again.
            batch.push_back(
                {.kind = op.kind == Op::Kind::lend ? OfflineAction::Kind::lend : OfflineAction::Kind::giveBack,
                 .student = op.student,
                 .book = op.book,
                 .at = op.at,
                 .force = op.force,
                 .id = op.id});
        }
        std::vector<OfflineActionAnswer> answers;
        try {
            answers = store.replayOffline(batch, by, now);
        } catch (const std::exception&) {
            // Kept rather than passed on, so the answers of earlier batches are still settled
            // below.
            result.stoppedBy = std::current_exception();
            break;  // the rest waits for the next try
        }
        // An answer missing from a short reply leaves its operation waiting.
        for (size_t i = from; i < to && i - from < answers.size(); ++i)
            outcome[waiting[i].id] = answers[i - from].refusal;
    }

    // The queue may have grown or had operations dismissed during the sending, so answers are
    // matched by id and not by position.
    std::lock_guard guard(lock_);
    std::vector<Op> kept;
    // While what was sent is the head of the queue, the view (the base with the whole queue
    // applied in order) is already the new base with what is left applied after it.
    bool sentAfterKept = false;
    for (auto& op : queue_) {
        auto done = outcome.find(op.id);
        // No answer means it was queued meanwhile, its batch failed or the reply was short: it
        // stays as it is for the next call.
        if (done == outcome.end() || op.error) {
            kept.push_back(std::move(op));
        } else if (done->second) {
            op.error = done->second;
            result.refused.push_back(*done->second);
            kept.push_back(std::move(op));
        } else {
            // The copy keeps what the server now has, until a fresh copy is taken.
            if (base_) applyTo(*base_, op);
            // With X kept and Y sent after it, the base now has Y before X, while the view was
            // made with X first. The results can differ when both concern one copy, so the view is
            // worked out again.
            sentAfterKept = sentAfterKept || !kept.empty();
            ++result.sent;
        }
    }
    queue_ = std::move(kept);
    // An empty queue also needs this, so that the separate view is dropped and the base is shown
    // itself.
    if (sentAfterKept || queue_.empty()) rebuildView();
    // Nothing was answered, so neither the queue nor the base has changed and no file needs
    // writing.
    if (outcome.empty()) return result;
    writeQueue();
    if (result.sent > 0 && base_) writeFile(folder_ / copyFileName, base_->jsonText());
    return result;
}

// Refused operations aren't counted, as they are no longer going to be sent.
int64_t OfflineDesk::waitingCount() const {
    std::lock_guard guard(lock_);
    return int64_t(std::count_if(queue_.begin(), queue_.end(), [](const Op& op) { return !op.error; }));
}

// The id of the queue's last operation, which right after a successful lend or giveBack is the one
// just made; "" when the queue is empty.
std::string OfflineDesk::lastQueuedID() const {
    std::lock_guard guard(lock_);
    return queue_.empty() ? std::string() : queue_.back().id;
}

// False for an operation that was refused as well as for one sent or dismissed; refusedOps tells
// the first from the others.
bool OfflineDesk::isWaiting(const std::string& id) const {
    std::lock_guard guard(lock_);
    return std::any_of(queue_.begin(), queue_.end(), [&](const Op& op) { return op.id == id && !op.error; });
}

std::vector<OfflineDesk::Op> OfflineDesk::refusedOps() const {
    std::lock_guard guard(lock_);
    std::vector<Op> refused;
    for (const auto& op : queue_) {
        if (op.error) refused.push_back(op);
    }
    return refused;
}

std::vector<OfflineDesk::Op> OfflineDesk::queue() const {
    std::lock_guard guard(lock_);
    return queue_;
}

// Drops an operation, waiting or refused, for good. An unknown id leaves the queue as it was.
void OfflineDesk::dismiss(const std::string& id) {
    std::lock_guard guard(lock_);
    std::vector<Op> before = queue_;
    std::erase_if(queue_, [&](const Op& op) { return op.id == id; });
    try {
        writeQueue();
    } catch (...) {
        // Puts the operation back when the file can't be written, since it would return from the
        // file at the next start anyway.
        queue_ = std::move(before);
        throw;
    }
    // Worked out from the base again, because a single operation can't be taken back out of the
    // view: a lend overwrites who held the book before.
    rebuildView();
}

}  // namespace vevuvez
