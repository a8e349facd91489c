#include "VevuvezKit/Circulation/OfflineDesk.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez {

Date offlineActionTime(Date at, Date now) {
    if (!std::isfinite(at.secondsSince1970) ||
        at.secondsSince1970 < now.secondsSince1970 - offlineActionsOldestDays * 86'400)
        throw InvalidArgument(
            "at", tr("This was recorded at a time no offline desk could have taken it, so it was not sent."));
    return at.secondsSince1970 < now.secondsSince1970 ? at : now;
}

namespace {

bool sameCopy(const LoanDetail& loan, const std::string& code, LibraryStore& store) {
    if (text::lowercased(loan.bookBarcode) == text::lowercased(text::trimmed(code))) return true;
    auto book = store.book(loan.loan.bookID);
    return book && !book->isbn.empty() && book->isbn == text::trimmed(code);
}

}  // namespace

ReplayedLend replayLend(LibraryStore& store, const std::string& admissionNumber, const std::string& code, Date at,
                        bool force, Date now, bool mayBeResent) {
    Date when = offlineActionTime(at, now);
    auto student = LibraryStore::Internals(store).studentScannedForDesk(admissionNumber);
    if (!student) throw LibraryError::studentNotFound();
    std::vector<LoanDetail> sameSecond;
    if (mayBeResent)
        sameSecond = store.isRemote() ? store.currentLoans(student->id)
                                      : LibraryStore::Internals(store).openLoansBegunAt(student->id, when);
    for (const LoanDetail& open : sameSecond) {
        if (open.loan.loanedAt.databaseValue() != when.databaseValue() || !sameCopy(open, code, store)) continue;
        if (auto book = store.book(open.loan.bookID)) return {std::move(*book), std::move(*student), open.loan, true};
    }
    auto book = LibraryStore::Internals(store).bookScannedForDesk(code, LibraryStore::ScanPreference::available, true);
    if (!book) throw LibraryError::bookNotFound();
    LibraryStore::LendingOverrides overrides{.overrideLimit = force, .overrideFines = force};
    // Locally the copy and pupil just read are not read again.
    Loan loan = store.isRemote() ? store.checkOut(book->id, student->id, overrides, when)
                                 : LibraryStore::Internals(store).lend(book->id, student->id, overrides, when,
                                                                       {.book = &*book, .student = &*student});
    return {std::move(*book), std::move(*student), std::move(loan)};
}

ReplayedReturn replayReturn(LibraryStore& store, const std::string& code, Date at, Date now, bool mayBeResent) {
    Date when = offlineActionTime(at, now);
    auto book = LibraryStore::Internals(store).bookScannedForDesk(code, LibraryStore::ScanPreference::onLoan, false);
    if (!book) throw LibraryError::bookNotFound();
    if (mayBeResent && !store.isRemote()) {
        // One indexed look-up rather than the copy's whole history.
        if (auto past = LibraryStore::Internals(store).loanReturnedAt(book->id, when)) return {std::move(*past), true};
    }
    for (LoanDetail& past : mayBeResent&& store.isRemote() ? store.history(book->id) : std::vector<LoanDetail>{}) {
        // A return is never dated before its loan (the store moves it up to the loan's time).
        Date recorded = std::max(when, past.loan.loanedAt);
        if (past.loan.returnedAt && past.loan.returnedAt->databaseValue() == recorded.databaseValue())
            return {std::move(past), true};
    }
    if (store.isRemote()) return {store.checkIn(book->id, true, when)};
    return {LibraryStore::Internals(store).giveBack(book->id, true, when, {.book = &*book})};
}

// ─── Records and their files ─────────────────────────────────────────────────────────────────

namespace {

using Kind = OfflineDesk::Op::Kind;

Json at1970(Date d) { return d.secondsSince1970; }
Date read1970(const Json& obj, std::string_view key) { return Date(json::read<double>(obj, key)); }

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

void writeFile(const std::filesystem::path& path, const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (auto error = platform::writeFileAtomically(path, bytes)) throw FileError(path, error);
}

bool sameText(const std::string& a, const std::string& b) { return text::equalsIgnoringCase(a, b); }

// Applies one queued operation to the copy, as the desk will show it until the server has it.
void applyTo(OfflineDesk::Snapshot& copy, const OfflineDesk::Op& op) {
    auto book =
        std::find_if(copy.books.begin(), copy.books.end(), [&](const auto& b) { return sameText(b.barcode, op.book); });
    if (book == copy.books.end()) return;
    auto studentWithID = [&](const std::string& id) {
        return std::find_if(copy.students.begin(), copy.students.end(),
                            [&](const auto& s) { return !id.empty() && sameText(s.id, id); });
    };
    if (op.kind == Kind::lend) {
        auto student = studentWithID(op.student);
        if (student == copy.students.end()) return;
        book->heldBy = student->id;
        ++student->out;
    } else {
        auto holder = studentWithID(book->heldBy);
        if (holder != copy.students.end() && holder->out > 0) --holder->out;
        book->heldBy.clear();
    }
}

// The copy's books and pupils by folded code, for applying many operations: one walk of the copy
// rather than one per operation.
class CopyIndex {
public:
    explicit CopyIndex(OfflineDesk::Snapshot& copy) : copy_(copy) {
        for (size_t i = 0; i < copy.books.size(); ++i) books_.emplace(text::caseFolded(copy.books[i].barcode), i);
        for (size_t i = 0; i < copy.students.size(); ++i)
            if (!copy.students[i].id.empty()) students_.emplace(text::caseFolded(copy.students[i].id), i);
    }
    // As applyTo.
    void apply(const OfflineDesk::Op& op) {
        auto book = books_.find(text::caseFolded(op.book));
        if (book == books_.end()) return;
        OfflineDesk::BookEntry& entry = copy_.books[book->second];
        if (op.kind == Kind::lend) {
            auto student = studentWithID(op.student);
            if (!student) return;
            entry.heldBy = student->id;
            ++student->out;
        } else {
            auto holder = studentWithID(entry.heldBy);
            if (holder && holder->out > 0) --holder->out;
            entry.heldBy.clear();
        }
    }

private:
    OfflineDesk::StudentEntry* studentWithID(const std::string& id) {
        if (id.empty()) return nullptr;
        auto found = students_.find(text::caseFolded(id));
        return found == students_.end() ? nullptr : &copy_.students[found->second];
    }
    OfflineDesk::Snapshot& copy_;
    std::unordered_map<std::string, size_t> books_, students_;  // the first of each code, as a walk finds it
};

}  // namespace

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
        copy.students.push_back({s.admissionNumber, s.fullName(), s.form.empty() ? s.yearGroup : s.form, s.hasLeft(),
                                 out == loansOfStudent.end() ? 0 : out->second});
    }
    for (const auto& b : store.searchBooks("", std::nullopt)) {
        auto borrower = borrowerOfBook.find(b.id);
        copy.books.push_back({b.barcode, b.isbn, b.title, borrower == borrowerOfBook.end() ? "" : borrower->second});
    }
    copy.limit = store.settings().maxLoansPerStudent;
    return copy;
}

Json OfflineDesk::Snapshot::toJson() const {
    // Built in place and moved in: a copy is rewritten after every sending, and an initialiser
    // list copies each of its thousands of rows once more.
    Json students = Json::array(), books = Json::array();
    students.get_ref<Json::array_t&>().reserve(this->students.size());
    books.get_ref<Json::array_t&>().reserve(this->books.size());
    for (const auto& s : this->students) {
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

OfflineDesk::Snapshot OfflineDesk::Snapshot::fromJson(const Json& j) {
    json::requireObject(j);
    Snapshot copy;
    copy.made = read1970(j, "made");
    copy.limit = json::read<int64_t>(j, "limit");
    copy.students = json::readArray(j, "students", [](const Json& s, std::string_view path) {
        return json::within(path, [&] {
            json::requireObject(s);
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
    if (error) j["error"] = *error;
    return j;
}

OfflineDesk::Op OfflineDesk::Op::fromJson(const Json& j) {
    json::requireObject(j);
    Op op;
    op.id = json::read<std::string>(j, "id");
    std::string kind = json::read<std::string>(j, "kind");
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
    if (auto copy = readFile(folder_ / copyFileName)) {
        try {
            base_ = Snapshot::fromJson(*copy);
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
    rebuildView();
}

void OfflineDesk::rebuildView() {
    view_ = base_;
    if (!view_ || queue_.empty()) return;
    CopyIndex index(*view_);
    for (const auto& op : queue_) index.apply(op);
}

void OfflineDesk::writeQueue() const {
    Json list = Json::array();
    for (const auto& op : queue_) list.push_back(op.toJson());
    writeFile(folder_ / queueFileName, list);
}

bool OfflineDesk::hasCopy() const {
    std::lock_guard guard(lock_);
    return base_.has_value();
}

std::optional<OfflineDesk::Snapshot> OfflineDesk::copy() const {
    std::lock_guard guard(lock_);
    return view_;
}

namespace {

std::optional<OfflineDesk::StudentEntry> studentIn(const OfflineDesk::Snapshot& copy, const std::string& typed) {
    std::string wanted = text::trimmed(typed);
    if (wanted.empty()) return std::nullopt;
    for (const auto& s : copy.students) {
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

std::string nameOf(const OfflineDesk::Snapshot& copy, const std::string& admissionNumber) {
    for (const auto& s : copy.students) {
        if (sameText(s.id, admissionNumber)) return s.name;
    }
    return admissionNumber;
}

const char* noCopy = "This device doesn't have a copy of the library yet.";

}  // namespace

std::optional<OfflineDesk::StudentEntry> OfflineDesk::findStudents(const std::string& text) const {
    std::lock_guard guard(lock_);
    if (!view_) return std::nullopt;
    return studentIn(*view_, text);
}

std::optional<OfflineDesk::BookEntry> OfflineDesk::findBook(const std::string& code) const {
    std::lock_guard guard(lock_);
    if (!view_) return std::nullopt;
    return bookIn(*view_, code, Prefer::any);
}

OfflineDesk::Outcome OfflineDesk::lend(const std::string& admissionNumber, const std::string& code, Date at,
                                       bool force) {
    using enum Outcome::Kind;
    std::lock_guard guard(lock_);
    if (!view_) return {problem, tr(noCopy)};
    std::optional<StudentEntry> student;
    std::string wanted = text::trimmed(admissionNumber);
    for (const auto& s : view_->students) {
        if (!wanted.empty() && sameText(s.id, wanted)) student = s;
    }
    if (!student) return {problem, LibraryError::studentNotFound().description()};
    auto book = bookIn(*view_, code, Prefer::onShelf);
    if (!book) return {problem, LibraryError::bookNotFound().description()};
    if (student->left) return {problem, LibraryError::studentHasLeft(student->name).description()};
    if (!book->heldBy.empty())
        return {problem, LibraryError::bookOnLoan(book->title, nameOf(*view_, book->heldBy)).description()};
    if (!force && view_->limit > 0 && student->out >= view_->limit)
        return {needsOverride, LibraryError::loanLimitReached(student->name, view_->limit).description()};

    Op op;
    op.kind = Op::Kind::lend;
    op.student = student->id;
    op.book = book->barcode;
    op.at = at;
    op.force = force;
    queue_.push_back(op);
    try {
        writeQueue();
    } catch (...) {
        queue_.pop_back();
        throw;
    }
    applyTo(*view_, op);
    return {done, tr("%@ out to %@. It will be sent when the server is back.", {book->title, student->name})};
}

OfflineDesk::Outcome OfflineDesk::giveBack(const std::string& code, Date at) {
    using enum Outcome::Kind;
    std::lock_guard guard(lock_);
    if (!view_) return {problem, tr(noCopy)};
    auto book = bookIn(*view_, code, Prefer::out);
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
    applyTo(*view_, op);
    return {done, tr("%@ returned. It will be sent when the server is back.", {book->title})};
}

void OfflineDesk::takeCopy(LibraryStore& store, Date at) {
    Snapshot fresh = store.offlineCopy(at);  // outside the lock: the desk goes on meanwhile
    fresh.made = at;
    std::lock_guard guard(lock_);
    writeFile(folder_ / copyFileName, fresh.toJson());
    base_ = std::move(fresh);
    rebuildView();
}

void OfflineDesk::discard() {
    std::lock_guard guard(lock_);
    std::error_code ignored;
    std::filesystem::remove(folder_ / copyFileName, ignored);
    std::filesystem::remove(folder_ / queueFileName, ignored);
    base_.reset();
    view_.reset();
    queue_.clear();
}

OfflineDesk::SyncResult OfflineDesk::sync(LibraryStore& store, Date now, const std::optional<StaffMember>& by) {
    std::lock_guard oneAtATime(syncing_);
    std::vector<Op> waiting;
    {
        std::lock_guard guard(lock_);
        for (const auto& op : queue_) {
            if (!op.error) waiting.push_back(op);
        }
    }
    // The store is called outside the lock, so the desk's look-ups never wait for the server.
    std::map<std::string, std::optional<std::string>> outcome;  // id → refusal; none: sent
    SyncResult result;
    for (size_t from = 0; from < waiting.size(); from += offlineActionsPerBatch) {
        const size_t to = std::min(waiting.size(), from + offlineActionsPerBatch);
        std::vector<OfflineAction> batch;
        batch.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const Op& op = waiting[i];
            batch.push_back(
                {.kind = op.kind == Op::Kind::lend ? OfflineAction::Kind::lend : OfflineAction::Kind::giveBack,
                 .student = op.student,
                 .book = op.book,
                 .at = op.at,
                 .force = op.force});
        }
        std::vector<OfflineActionAnswer> answers;
        try {
            answers = store.replayOffline(batch, by, now);
        } catch (const std::exception&) {
            result.stoppedBy = std::current_exception();
            break;  // the rest waits for the next try
        }
        // An answer missing from a short reply leaves its operation waiting.
        for (size_t i = from; i < to && i - from < answers.size(); ++i)
            outcome[waiting[i].id] = answers[i - from].refusal;
    }

    std::lock_guard guard(lock_);
    std::vector<Op> kept;
    std::optional<CopyIndex> index;
    for (auto& op : queue_) {
        auto done = outcome.find(op.id);
        if (done == outcome.end() || op.error) {
            kept.push_back(std::move(op));
        } else if (done->second) {
            op.error = done->second;
            result.refused.push_back(*done->second);
            kept.push_back(std::move(op));
        } else {
            // The copy keeps what the server now has, until a fresh copy is taken.
            if (base_ && !index) index.emplace(*base_);
            if (index) index->apply(op);
            ++result.sent;
        }
    }
    queue_ = std::move(kept);
    rebuildView();
    if (outcome.empty()) return result;
    writeQueue();
    if (result.sent > 0 && base_) writeFile(folder_ / copyFileName, base_->toJson());
    return result;
}

int64_t OfflineDesk::waitingCount() const {
    std::lock_guard guard(lock_);
    return int64_t(std::count_if(queue_.begin(), queue_.end(), [](const Op& op) { return !op.error; }));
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

void OfflineDesk::dismiss(const std::string& id) {
    std::lock_guard guard(lock_);
    std::vector<Op> before = queue_;
    std::erase_if(queue_, [&](const Op& op) { return op.id == id; });
    try {
        writeQueue();
    } catch (...) {
        queue_ = std::move(before);
        throw;
    }
    rebuildView();
}

}  // namespace vevuvez
