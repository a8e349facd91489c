/*
 * Carries the offline desk's data both ways: a snapshot of students and copies goes out, and the
 * actions taken offline come back to be replayed. The snapshot is written as text straight from
 * database rows, under the API's names or the web's. A remote store reads the API form with
 * CopyReader and, when that stops, decodes it through APICoding. API rows are arrays without field
 * names, so encode, decode, CopyReader and writeOfflineCopy must agree on the order and number of
 * values. A replayed batch is one change with a smaller one for each action, and its settings,
 * calendar and flags are shared through working_.
 */
#include <unordered_map>

#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/JsonWriter.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/RemoteReply.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/WebOfflineCopy.hpp"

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
    // The width must match exactly: a row with a value too many or too few fails the whole decode
    // instead of being skipped, so a column added on one side is refused by the other until both
    // know it.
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
    // The size is asked for before rows() has checked that this is an array. A value of another
    // type only gives a wrong reservation, as size() is defined for every Json value, and rows()
    // then throws.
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

// Gives one answer for each action, in the order sent. A LibraryError or InvalidArgument becomes
// the refusal in that action's answer and the batch goes on; any other exception leaves through
// the outer changeAsOne and ends the batch without answers.
std::vector<OfflineActionAnswer> LibraryStore::replayOffline(const std::vector<OfflineAction>& actions,
                                                             const std::optional<StaffMember>& by, Date now) {
    // Checked ahead of the remote branch, so a batch that is too large is refused without a call
    // being made.
    if (actions.size() > offlineActionsPerBatch)
        throw InvalidArgument("actions",
                              "A batch holds at most " + std::to_string(offlineActionsPerBatch) + " offline actions.");
    // Only the actions and the time are sent: `by` is not part of the remote call.
    if (remote_) return remoteCall(calls::replayOffline, actions, now);
    std::vector<OfflineActionAnswer> answers;
    // The actions' undo entries wait for the batch's commit (SQLiteDatabase::afterCommit), so a
    // batch taken back whole takes them with it.
    const size_t firstEntry = db_.waitingForCommit();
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
        // Made before the fields are set, so that a throw from settings() or any later step still
        // clears them. A batch sent again therefore starts with its settings and calendar asked
        // for afresh.
        HeldForBatch hold{*working_};
        working_->batchSettings = settings();
        working_->batchCalendar = Calendar::current();
        working_->batchTrimsActivity = true;
        // The answers live outside the change and are not taken back with it, so a second send has
        // to drop those of the first.
        answers.clear();
        answers.reserve(actions.size());
        bool logged = false;
        size_t placesEnd = firstEntry;
        forgetOldOfflineActions(*this, now);
        for (size_t i = 0; i < actions.size(); ++i) {
            const OfflineAction& action = actions[i];
            // Were the capacity 20, a batch of 50 would keep only places for i = 0 to 29 (50 - 29
            // = 21 is over 20) and whole entries for the last 20, from i = 30. A batch no larger
            // than the capacity keeps every entry whole.
            working_->batchEntryPushedOut = placesOnly && actions.size() - i > UndoJournal::capacity;
            OfflineActionAnswer answer;
            try {
                // An id too long or holding control characters is refused by its key.
                const std::string key =
                    offlineActionKey(action.kind, action.id, action.student, action.book, action.at);
                // Refusals are caught outside this inner change, so the exception passes through
                // it before the batch goes on to the next action.
                changeAsOne([&] {
                    if (action.kind == OfflineAction::Kind::lend) {
                        auto lent = replayLend(*this, action.student, action.book, action.at, action.force, now, key);
                        answer = {.title = lent.book.title,
                                  .studentName = lent.student.fullName(),
                                  .alreadyApplied = lent.alreadyApplied};
                        // An action that had been applied before is still answered with its title
                        // and name, but adds no second line to the activity log.
                        if (!lent.alreadyApplied)
                            logActivity("Lent a book (offline)", answer.title + " · to " + answer.studentName, by, now);
                        logged = logged || !lent.alreadyApplied;
                    } else {
                        auto returned = replayReturn(*this, action.book, action.at, now, key);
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
                // The whole answer is replaced, so a title or name filled in before the throw does
                // not stand beside the refusal.
                answer = {.refusal = refusal.description()};
            } catch (const InvalidArgument& refusal) {
                answer = {.refusal = refusal.description()};
            }
            // Ends up just past the last place kept. With a capacity of 20, 50 actions and nothing
            // waiting beforehand, it is 30 when the first 30 recorded one entry each. Twenty
            // entries behind it are enough to push that place out; with 19 the batch is sent
            // again.
            if (working_->batchEntryPushedOut) placesEnd = db_.waitingForCommit();
            answers.push_back(std::move(answer));
        }
        working_->batchEntryPushedOut = false;
        // The last place stands when fewer than a journal's worth of entries follow it.
        if (placesEnd > firstEntry && db_.waitingForCommit() - placesEnd < UndoJournal::capacity)
            throw SendAgainWhole{};
        if (logged && by) {
            try {
                // One trim serves the whole batch, and a batch of nothing but refusals and repeats
                // skips it.
                internals().trimActivity();
            } catch (...) {
                // As a note's own trim: the actions have happened all the same.
            }
        }
    };
    try {
        changeAsOne([&] { send(true); });
    } catch (const SendAgainWhole&) {
        // What the reading programme took in of the loans taken back.
        working_->reading = {};
        // This pass cannot throw SendAgainWhole: no action keeps a mere place, so placesEnd stays
        // at firstEntry.
        changeAsOne([&] { send(false); });
    }
    return answers;
}

namespace {

// Reads the copy's reply straight into its rows: a school's copy is megabytes, and the tree of a
// whole parse cost more than the rows. A reply of any other shape (an error, a field this doesn't
// know, a value of another type) stops it, and is read the general way.
class CopyReader final : public nlohmann::json_sax<Json> {
public:
    // Half filled when the reading stops early, so it may be used only once complete() holds.
    OfflineDesk::Snapshot copy;

    // Reaching the end is not enough: an outer object without a result, or a result lacking a
    // field, also closes in good order. All four fields together make 1 + 2 + 4 + 8 = 15.
    bool complete() const { return where_ == Where::done && seen_ == 0b1111; }

    // A callback that returns false ends sax_parse, which then returns false itself.
    bool null() override { return false; }
    bool boolean(bool v) override {
        if (where_ != Where::studentRow || column_ != 3) return false;
        copy.students.back().left = v;
        ++column_;
        return true;
    }
    bool number_integer(number_integer_t v) override { return integer(v); }
    // The parser reports whole numbers without a minus sign here and those with one to
    // number_integer. A value above INT64_MAX is turned down before the cast, as it would not fit.
    bool number_unsigned(number_unsigned_t v) override { return v <= uint64_t(INT64_MAX) && integer(int64_t(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        if (where_ != Where::result || key_ != Key::made) return false;
        return made(v);
    }
    // column_ moves on only when a value of the type that column expects arrives, so no place in a
    // row can be skipped or swapped. The row ["7","Ann","5B",false,2] takes it from 0 to 5 through
    // string, boolean and integer in turn.
    bool string(string_t& v) override {
        if (where_ == Where::studentRow && column_ < 3) {
            auto& s = copy.students.back();
            (column_ == 0 ? s.id : column_ == 1 ? s.name : s.group) = std::move(v);
        } else if (where_ == Where::bookRow && column_ < 4) {
            auto& b = copy.books.back();
            (column_ == 0 ? b.barcode : column_ == 1 ? b.isbn : column_ == 2 ? b.title : b.heldBy) = std::move(v);
        } else {
            return false;
        }
        ++column_;
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (where_ == Where::outside) {
            where_ = Where::top;
        } else if (where_ == Where::top && key_ == Key::result) {
            where_ = Where::result;
            key_ = Key::none;
        } else {
            return false;
        }
        return true;
    }
    bool key(string_t& k) override {
        if (where_ == Where::top) {
            if (k != "result" || resultRead_) return false;
            key_ = Key::result;
            return true;
        }
        if (where_ != Where::result) return false;
        if (k == "made")
            key_ = Key::made;
        else if (k == "limit")
            key_ = Key::limit;
        else if (k == "students")
            key_ = Key::students;
        else if (k == "books")
            key_ = Key::books;
        else
            return false;
        // A field given twice stops the reader; a second list of students would otherwise be added
        // to the first.
        return !(seen_ & bit(key_));
    }
    bool end_object() override {
        if (where_ == Where::result) {
            where_ = Where::top;
            resultRead_ = true;
        } else if (where_ == Where::top) {
            where_ = Where::done;
        } else {
            return false;
        }
        return true;
    }
    bool start_array(std::size_t size) override {
        // The parser passes size_t(-1) when the length is unknown, as it is for JSON text;
        // reserving that many would throw.
        const bool sized = size != std::size_t(-1);
        if (where_ == Where::result && key_ == Key::students) {
            where_ = Where::students;
            if (sized) copy.students.reserve(size);
        } else if (where_ == Where::result && key_ == Key::books) {
            where_ = Where::books;
            if (sized) copy.books.reserve(size);
        } else if (where_ == Where::students) {
            copy.students.emplace_back();
            where_ = Where::studentRow;
            column_ = 0;
        } else if (where_ == Where::books) {
            copy.books.emplace_back();
            where_ = Where::bookRow;
            column_ = 0;
        } else {
            return false;
        }
        return true;
    }
    bool end_array() override {
        if (where_ == Where::studentRow) {
            where_ = Where::students;
            // A row that is too short is caught here. One that is too long has stopped already at
            // its extra value, since no callback accepts a value for column 5.
            return column_ == 5;
        }
        if (where_ == Where::bookRow) {
            where_ = Where::books;
            return column_ == 4;
        }
        if (where_ != Where::students && where_ != Where::books) return false;
        // key_ still names this list, as nothing read within the rows changes it. The field counts
        // as seen only once its list has closed.
        seen_ |= bit(key_);
        where_ = Where::result;
        key_ = Key::none;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Where { outside, top, result, students, studentRow, books, bookRow, done };
    // The fields from made to books must stay last and together, because bit() counts from made:
    // made is 1, limit 2, students 4 and books 8. Another field would need complete() changed as
    // well.
    enum class Key { none, result, made, limit, students, books };
    // The four fields of the copy, each a bit of seen_.
    static unsigned bit(Key k) { return k >= Key::made ? 1u << (int(k) - int(Key::made)) : 0; }
    bool integer(int64_t v) {
        if (where_ == Where::studentRow && column_ == 4) {
            copy.students.back().out = v;
            ++column_;
            return true;
        }
        // A time that falls on a whole second may be written without a fraction and then arrives
        // as an integer, so made is accepted here as well as in number_float.
        if (where_ == Where::result && key_ == Key::made) return made(double(v));
        if (where_ != Where::result || key_ != Key::limit) return false;
        copy.limit = v;
        seen_ |= bit(key_);
        key_ = Key::none;
        return true;
    }
    bool made(double since2001) {
        copy.made = Date::fromSince2001(since2001);
        seen_ |= bit(Key::made);
        key_ = Key::none;
        return true;
    }

    Where where_ = Where::outside;
    Key key_ = Key::none;
    unsigned seen_ = 0;
    size_t column_ = 0;
    bool resultRead_ = false;
};

}  // namespace

OfflineDesk::Snapshot LibraryStore::offlineCopy(Date made) {
    if (!remote_) return OfflineDesk::Snapshot::read(*this, made);
    std::string reply = remote_->call(calls::offlineCopy.name, calls::offlineCopy.encode().dump());
    CopyReader reader;
    // Both tests are needed, since well-formed JSON may still lack a field. When either fails,
    // whatever the reader gathered is dropped and the same reply is read again from its start. The
    // std::move is needed because a member of a local is not moved from on return by itself.
    if (Json::sax_parse(reply, &reader) && reader.complete()) return std::move(reader.copy);
    Json result = remoteResultOf(reply);
    // Only the decoding is covered: what remoteResultOf throws reaches the caller unchanged, while
    // a result that is not a snapshot becomes a RemoteFailure.
    try {
        return apiDecode<OfflineDesk::Snapshot>(result);
    } catch (const DecodingError&) {
        throw RemoteFailure::unexpectedReply();
    } catch (const Json::exception&) {
        throw RemoteFailure::unexpectedReply();
    }
}

namespace {

// The copy's text under the API's names (rows as arrays) or the web's (see WebOfflineCopy.hpp).
std::string writeOfflineCopy(LibraryStore::Internals in, Date made, bool web) {
    SQLiteDatabase& db_ = in.db_;
    // Both text functions come through here, so both throw on a remote store; only offlineCopy has
    // a remote way.
    if (in.remote_) throw InvalidArgument("offlineCopy", "The offline copy is written by the library's own computer.");
    // As Snapshot::read: the open loans in currentLoans' order (a copy's last one names its
    // borrower), the pupils in the student search's order, the copies in the book search's.
    std::unordered_map<int64_t, std::string> borrowerOfBook;
    std::unordered_map<int64_t, int64_t> loansOfStudent;
    // The joins leave out an open loan whose book or student row is gone, so it neither names a
    // borrower nor adds to a student's count.
    db_.forEachRow(
        "SELECT loans.book_id, loans.student_id, students.admission_number FROM loans\n"
        "JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id\n"
        "WHERE loans.returned_at IS NULL ORDER BY loans.due_at, loans.id",
        {}, [&](const SQLiteDatabase::RowView& row) {
            borrowerOfBook[row.int_(0)] = row.textView(2);
            ++loansOfStudent[row.int_(1)];
        });
    const int64_t limit = in.store.settings().maxLoansPerStudent;
    std::string text;
    JsonWriter out(text);
    // Readers find the four fields by name, so their order here is free; only the order within an
    // API row matters. The text is the bare object, whereas CopyReader takes a copy only inside a
    // `result`.
    out.raw("{\"books\":[");
    bool first = true;
    db_.forEachRow("SELECT id, barcode, isbn, title FROM books ORDER BY title COLLATE NOCASE, id", {},
                   [&](const SQLiteDatabase::RowView& row) {
                       auto borrower = borrowerOfBook.find(row.int_(0));
                       // Empty when the copy has no open loan. The view points into
                       // borrowerOfBook, which must not change during this walk.
                       const std::string_view heldBy =
                           borrower == borrowerOfBook.end() ? std::string_view() : std::string_view(borrower->second);
                       // For the web, c is the barcode, o the borrower's admission number, s the
                       // ISBN and t the title. In the student rows below, o is instead the number
                       // of open loans.
                       if (web) {
                           out.raw(first ? "{\"c\":" : ",{\"c\":").string(row.textView(1)).raw(",\"o\":");
                           out.string(heldBy).raw(",\"s\":").string(row.textView(2)).raw(",\"t\":");
                           out.string(row.textView(3)).raw("}");
                       } else {
                           out.raw(first ? "[" : ",[").string(row.textView(1)).raw(",").string(row.textView(2));
                           out.raw(",").string(row.textView(3)).raw(",").string(heldBy).raw("]");
                       }
                       first = false;
                   });
    out.raw("],\"limit\":").value(limit).raw(",\"made\":");
    // The two forms count time from different starts: the API's must be since 2001, because
    // CopyReader hands the number to Date::fromSince2001.
    if (web)
        out.value(made.secondsSince1970);
    else
        out.value(made.since2001());
    out.raw(",\"students\":[");
    // Set again for the second list: left false by the books, it would put a comma before the
    // first student and break the JSON.
    first = true;
    std::string name;
    db_.forEachRow(
        "SELECT id, admission_number, first_name, last_name, form, year_group, left_at IS NOT NULL FROM students\n"
        "ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id",
        {}, [&](const SQLiteDatabase::RowView& row) {
            std::string_view firstName = row.textView(2), lastName = row.textView(3), form = row.textView(4);
            // The space goes in only between two names that are both there: "Ann" and "Lee" give
            // "Ann Lee", while either one alone stands without a stray space.
            name.assign(firstName.empty() ? lastName : firstName);
            if (!firstName.empty() && !lastName.empty()) name.append(" ").append(lastName);
            const std::string_view group = form.empty() ? row.textView(5) : form;
            const bool left = row.int_(6) != 0;
            auto loans = loansOfStudent.find(row.int_(0));
            // Students without an open loan have no entry in the map and count 0. The underscore
            // keeps this number apart from `out`, the writer used just below.
            const int64_t out_ = loans == loansOfStudent.end() ? int64_t(0) : loans->second;
            if (web) {
                out.raw(first ? "{\"f\":" : ",{\"f\":").string(group).raw(",\"i\":").string(row.textView(1));
                out.raw(left ? ",\"l\":true,\"n\":" : ",\"l\":false,\"n\":").string(name).raw(",\"o\":");
                out.value(out_).raw("}");
            } else {
                // The admission number goes first, as the snapshot's student id; the database's
                // own row id is used only to look up the loans and is not written.
                out.raw(first ? "[" : ",[").string(row.textView(1)).raw(",").string(name).raw(",");
                out.string(group).raw(left ? ",true," : ",false,").value(out_).raw("]");
            }
            first = false;
        });
    out.raw("]}");
    return text;
}

}  // namespace

std::string LibraryStore::offlineCopyText(Date made) { return writeOfflineCopy(internals(), made, false); }

std::string webOfflineCopyText(LibraryStore& store, Date made) {
    return writeOfflineCopy(LibraryStore::Internals(store), made, true);
}

}  // namespace vevuvez
