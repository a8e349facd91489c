/*
 * Works out what the home page shows and stores what staff put there: the featured title, reading
 * lists, news, and shelves ranked by loans, ratings, genre or length. homeFeed draws these
 * together, ranking title keys first and turning them into listings through titleListings
 * afterwards. Costly reads are held in the reading state behind internals(), and references or
 * views into it may lapse when it is next asked for, so the order of those calls matters. With
 * remote_ set, the methods that test it hand the question on instead of reading the database.
 */
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Core/DateBounds.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Store/Calls/ReadingFeed.hpp"
#include "VevuvezKit/Store/Internal/CirculationState.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// The argument is the name of the caller's parameter at fault: "id" when saving a list, "listID"
// when adding to one.
RowNotFound readingListNotFound(const char* argument) {
    return RowNotFound(argument, tr("That reading list isn't in the library."));
}

// Bounds the placeholders in one IN list: 900 unread keys go out as statements of 400, 400 and
// 100.
constexpr size_t titleKeysPerStatement = 400;
constexpr int64_t newShelfSeconds = 2'592'000;      // 30 days
constexpr int64_t popularShelfSeconds = 7'776'000;  // 90 days
// With fewer titles than this borrowed in the 90 days, the popular shelf ranks by all loans
// instead.
constexpr size_t popularTitlesNeeded = 3;
// An automatic shelf with fewer listings than this is left off the feed, while the other shelves
// need just one.
constexpr size_t automaticListingsNeeded = 2;
// Below this count a list is not offered as an option unless it is already switched on.
constexpr int64_t optionTitlesNeeded = 3;
constexpr size_t keptShelfTitles = 2'000;

// Counts larger first, equal counts by key in byte order; the first `limit` keys. Only those are
// put in order: a shelf shows a few of thousands of titles.
template <class Key>
std::vector<std::string> mostFirst(std::vector<std::pair<Key, int64_t>> counted, int64_t limit) {
    // A negative limit becomes 0 and gives no keys. With counts a:3, b:3, c:5 and a limit of 2,
    // the result is c, then a.
    size_t kept = std::min(counted.size(), size_t(std::max<int64_t>(limit, 0)));
    std::partial_sort(
        counted.begin(), counted.begin() + ptrdiff_t(kept), counted.end(),
        [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    std::vector<std::string> keys;
    keys.reserve(kept);
    // Key may be a string, which is moved, or a view, which is copied. Either way the result owns
    // its text and outlives the counts it was ranked from.
    for (size_t i = 0; i < kept; ++i) keys.emplace_back(std::move(counted[i].first));
    return keys;
}

// The ids of the autoReadingLists setting: cut at ",", empty pieces dropped, none trimmed.
std::vector<std::string> switchedOnLists(const LibrarySettings& settings) {
    std::vector<std::string> ids;
    std::string_view rest = settings.autoReadingLists;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        if (!piece.empty()) ids.emplace_back(piece);
        // Has to come before the step below: npos + 1 wraps to 0, which would remove nothing and
        // loop for ever on the last piece. "loved,,short" gives "loved" and "short".
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return ids;
}

// Loans of each title since a moment: how many and the latest, counted by copy from the loans'
// time index and gathered under the copies' title keys; loans of copies no longer catalogued
// count nothing.
using Reading = std::remove_reference_t<decltype(std::declval<LibraryStore::Internals&>().readingState())>;
using TitleCount = Reading::TitleCount;
using TitleCounts = std::unordered_map<std::string_view, TitleCount>;

// Every loan: the all-time counts keep their own result.
TitleCounts allLoansByTitle(LibraryStore::Internals& store) {
    std::unordered_map<int64_t, TitleCount> byCopy;
    // The bound is the lowest 64-bit value, so no integer loan time is shut out by it.
    store.db_.forEachRow("SELECT book_id, loaned_at FROM loans WHERE loaned_at >= ?",
                         {std::numeric_limits<int64_t>::min()}, [&](const SQLiteDatabase::RowView& row) {
                             TitleCount& counted = byCopy[row.int_(0)];
                             ++counted.n;
                             counted.latest = std::max(counted.latest, row.int_(1));
                         });
    const auto& titleKeys = store.titleKeysByCopy();
    // The keys are views of text held with the copies' title keys, so a result meant to be kept
    // needs its keys copied first, as plainCounts does.
    TitleCounts byTitle;
    for (const auto& [copy, count] : byCopy) {
        auto key = titleKeys.find(copy);
        if (key == titleKeys.end()) continue;
        TitleCount& title = byTitle[key->second];
        title.n += count.n;
        title.latest = std::max(title.latest, count.latest);
    }
    return byTitle;
}

// The recent ones, kept and valid until the reading state is next asked for: the feed's shelves
// and the book of the week each count a later start without reading them again.
const TitleCounts& loansByTitleSince(LibraryStore::Internals& store, int64_t from) {
    {
        auto& kept = store.readingState();
        // Loans kept from an earlier start already hold those needed for a later one. Kept from
        // 100, they serve a request for 130; a request for 60 reads the table again.
        if (!kept.recentLoans || kept.recentLoans->from > from) {
            std::remove_reference_t<decltype(kept.recentLoans)> read(std::in_place);  // kept only once whole
            read->from = from;
            store.db_.forEachRow(
                "SELECT loaned_at, book_id FROM loans WHERE loaned_at >= ? ORDER BY loaned_at", {from},
                [&](const SQLiteDatabase::RowView& row) { read->loans.emplace_back(row.int_(0), row.int_(1)); });
            kept.recentLoans = std::move(read);
            // A window stores an index into the loan list and counts taken from it, so neither
            // means anything once that list is replaced.
            kept.titleWindows.clear();
        }
    }
    // Taken once the loans are kept: asking for the recent loans may drop what was kept before.
    const auto& titleKeys = store.titleKeysByCopy();
    auto& kept = store.readingState();
    const auto& loans = kept.recentLoans->loans;
    auto& windows = kept.titleWindows;
    Reading::TitleWindow* window = nullptr;
    // Of the windows that start at or before the wanted moment, the latest start leaves the fewest
    // loans to take off. One that starts after it lacks loans and can't be used.
    for (auto& w : windows)
        if (w.from <= from && (!window || w.from > window->from)) window = &w;
    if (!window) {
        // Four windows at most are held. New ones go to the back, so the front is the one made
        // longest ago.
        if (windows.size() >= 4) windows.erase(windows.begin());
        // Pairing the start with the lowest copy id sorts before any real loan at that same
        // second, so loans made exactly at `from` are counted, as the query's >= does.
        auto first = std::lower_bound(loans.begin(), loans.end(), std::pair(from, std::numeric_limits<int64_t>::min()));
        Reading::TitleWindow made{.from = from, .first = size_t(first - loans.begin())};
        for (auto at = first; at != loans.end(); ++at) {
            auto key = titleKeys.find(at->second);
            if (key == titleKeys.end()) continue;
            TitleCount& counted = made.counts[key->second];
            ++counted.n;
            counted.latest = std::max(counted.latest, at->first);
        }
        windows.push_back(std::move(made));
        return windows.back().counts;
    }
    // Moved on: the loans before the new start taken off. What stays is later than any of them,
    // so each title's latest still stands.
    for (; window->first < loans.size() && loans[window->first].first < from; ++window->first) {
        // Must skip the same copies as the first count did; taking off a loan that was not counted
        // would make the title's number too low.
        auto key = titleKeys.find(loans[window->first].second);
        if (key == titleKeys.end()) continue;
        auto counted = window->counts.find(key->second);
        // A title that reaches 0 is erased rather than left there, since homeFeed takes the size
        // of this map as the number of titles borrowed in the window.
        if (counted != window->counts.end() && --counted->second.n == 0) window->counts.erase(counted);
    }
    // The window now answers for the later start. With loans at 10, 20 and 30, moving it from 10
    // to 25 takes off two and leaves `first` at 2; a later request for 10 needs another window.
    window->from = from;
    return window->counts;
}

// Gives each key its own string, so the result no longer depends on the text the views point to,
// and puts the titles in key order.
std::map<std::string, int64_t> plainCounts(const std::unordered_map<std::string_view, TitleCount>& counted) {
    std::map<std::string, int64_t> counts;
    for (const auto& [key, count] : counted) counts.emplace(key, count.n);
    return counts;
}

}  // namespace

// ─── Book of the week ────────────────────────────────────────────────────────────────────────

std::optional<BookOfTheWeek> LibraryStore::bookOfTheWeek(Date now) {
    if (remote_) return remoteCall(calls::bookOfTheWeek);
    LibrarySettings s = settings();
    // A span counted back from this moment, not a calendar week, so the result can shift from one
    // call to the next.
    int64_t weekStart = now.adding(-double(BookOfTheWeek::weekSeconds)).databaseValue();
    switch (s.bookOfTheWeek) {
        case BookOfTheWeekMode::off:
            return std::nullopt;
        case BookOfTheWeekMode::chosen: {
            // The chosen mode can stand without a title, after chooseBookOfTheWeek was called with
            // no book. Nothing is featured then; it does not fall back to the popular title.
            if (s.bookOfTheWeekKey.empty()) return std::nullopt;
            auto rows = db_.query(
                "SELECT COUNT(*) AS n FROM loans JOIN books ON books.id = loans.book_id WHERE books.title_key = ? AND "
                "loans.loaned_at >= ?",
                {s.bookOfTheWeekKey, weekStart});
            // A chosen title is featured even with 0 loans this week, as long as a copy is in the
            // catalogue.
            return featuredTitle(s.bookOfTheWeekKey, rows.empty() ? 0 : rows.front().int_("n"), true);
        }
        case BookOfTheWeekMode::popular: {
            // The most borrowed; then the most lately borrowed; then the first key in byte order.
            auto in = internals();
            std::optional<std::pair<std::string_view, TitleCount>> best;
            // The map has no fixed order, so the full tie-break is what makes the winner the same
            // from call to call. With a at 4 loans, latest 50, and b at 4 loans, latest 70, b
            // wins.
            for (const auto& [key, count] : loansByTitleSince(in, weekStart)) {
                if (!best || count.n > best->second.n ||
                    (count.n == best->second.n && (count.latest > best->second.latest ||
                                                   (count.latest == best->second.latest && key < best->first))))
                    best.emplace(key, count);
            }
            // Reached with no winner when no catalogued title was borrowed in the week.
            if (!best) return std::nullopt;
            return featuredTitle(std::string(best->first), best->second.n, false);
        }
    }
    return std::nullopt;
}

// Picks the copy that stands for a title: the first one without an active loan, otherwise the
// first copy, marked unavailable. A title with no copies left gives nothing, so a stored choice
// can outlast its books without an error here. Holds are not looked at.
std::optional<BookOfTheWeek> LibraryStore::featuredTitle(const std::string& titleKey, int64_t borrowedThisWeek,
                                                         bool chosenByStaff) {
    // The title's copies in the catalogue's order, from the title-key column every save keeps.
    static const std::string sql =
        "SELECT " + Internals::bookListColumns() + "\nFROM books WHERE title_key = ? ORDER BY title COLLATE NOCASE, id";
    std::vector<Book> copies;
    for (const auto& row : db_.query(sql, {titleKey})) copies.push_back(Internals::bookFromRow(row));
    if (copies.empty()) return std::nullopt;
    // Not const, because the copy found is moved into the result; the loop ends with that return,
    // so the emptied element is not read again.
    for (auto& copy : copies)
        if (!activeLoan(copy.id))
            return BookOfTheWeek{.book = std::move(copy),
                                 .borrowedThisWeek = borrowedThisWeek,
                                 .chosenByStaff = chosenByStaff,
                                 .available = true};
    return BookOfTheWeek{.book = std::move(copies.front()),
                         .borrowedThisWeek = borrowedThisWeek,
                         .chosenByStaff = chosenByStaff,
                         .available = false};
}

// Choosing a book also switches the mode to chosen. Passing none clears the title but leaves the
// mode as it was, so a library in popular mode stays there and one in chosen mode features
// nothing.
void LibraryStore::chooseBookOfTheWeek(std::optional<int64_t> bookID) {
    if (remote_) return remoteCall(calls::chooseBookOfTheWeek, bookID);
    LibrarySettings s = settings();
    if (bookID) {
        auto chosen = book(*bookID);
        if (!chosen) throw LibraryError::bookNotFound();
        // The title key is stored, not the copy's id, so the choice still holds when that copy is
        // removed and another remains.
        s.bookOfTheWeekKey = chosen->titleKey();
        s.bookOfTheWeek = BookOfTheWeekMode::chosen;
    } else {
        s.bookOfTheWeekKey.clear();
    }
    saveSettings(s);
}

std::optional<Book> LibraryStore::chosenBookOfTheWeek() {
    if (remote_) return remoteCall(calls::chosenBookOfTheWeek);
    // The mode is not checked: a title chosen earlier is still returned while the mode is off or
    // popular, if its key is still set.
    std::string key = settings().bookOfTheWeekKey;
    if (key.empty()) return std::nullopt;
    static const std::string sql = "SELECT " + Internals::bookListColumns() +
                                   "\nFROM books WHERE title_key = ? ORDER BY title COLLATE NOCASE, id LIMIT 1";
    // Same order as featuredTitle, but without regard to loans, so the two may return different
    // copies of the title.
    auto rows = db_.query(sql, {key});
    if (rows.empty()) return std::nullopt;
    return Internals::bookFromRow(rows.front());
}

// ─── Reading lists and news ──────────────────────────────────────────────────────────────────

std::vector<ReadingList> LibraryStore::readingLists() {
    if (remote_) return remoteCall(calls::readingLists);
    std::vector<ReadingList> lists;
    for (const auto& row :
         db_.query("SELECT id, name, details, audience FROM reading_lists ORDER BY name COLLATE NOCASE, id"))
        lists.push_back({.id = row.int_("id"),
                         .name = row.string("name"),
                         .details = row.string("details"),
                         .audience = row.string("audience")});
    for (auto& list : lists) {
        // Runs once per list. Title and authors come from the copy with the lowest id, and an
        // entry whose title has no copies left still keeps its key and place in the list.
        for (const auto& row :
             db_.query("SELECT reading_list_books.title_key AS key, (SELECT title FROM books WHERE title_key = "
                       "reading_list_books.title_key ORDER BY id LIMIT 1) AS title,\n"
                       "       (SELECT authors FROM books WHERE title_key = reading_list_books.title_key ORDER BY id "
                       "LIMIT 1) "
                       "AS authors\n"
                       "FROM reading_list_books WHERE list_id = ? ORDER BY position",
                       {list.id}))
            list.entries.push_back(
                {.key = row.string("key"), .title = row.string("title"), .authors = row.string("authors")});
    }
    return lists;
}

// Creates a list when the id is 0 and otherwise replaces the stored one, entries included:
// whatever is absent from the passed list is gone afterwards. The name and audience come back as
// they were stored, with the new id filled in for a created list.
ReadingList LibraryStore::saveReadingList(const ReadingList& list, Date now) {
    if (remote_) return remoteCall(calls::saveReadingList, list);
    ReadingList saved = list;
    saved.name = text::trimmed(list.name);
    if (saved.name.empty()) throw LibraryError::missingField(tr("Name"));
    std::string audience;
    // Rebuilt from the parsed groups, so the stored text has one form: groups "3A" and "3B" become
    // "3A, 3B". This precedes the bounds checks, which therefore measure the text that is saved.
    for (const auto& group : list.audienceGroups()) audience += (audience.empty() ? "" : ", ") + group;
    saved.audience = audience;
    textBounds::check(saved.name, textBounds::name, "Name", "name");
    textBounds::check(saved.details, textBounds::line, "Description", "details");
    textBounds::check(saved.audience, textBounds::line, "Show to", "audience");
    for (const auto& entry : saved.entries) textBounds::check(entry.key, textBounds::titleKey, "Title", "entries");
    // The list row and its entries are written together, so a failure halfway does not leave the
    // list stripped of its titles.
    transaction([&] {
        if (saved.id != 0) {
            db_.query("UPDATE reading_lists SET name = ?, details = ?, audience = ? WHERE id = ?",
                      {saved.name, saved.details, saved.audience, saved.id});
            // SQLite counts the rows an UPDATE matched even when the values are the same, so 0
            // means there is no such id and not that nothing differed. Thrown before the entries
            // are touched.
            if (db_.changes() == 0) throw readingListNotFound("id");
        } else {
            db_.query("INSERT INTO reading_lists(name, details, audience, created_at) VALUES(?,?,?,?)",
                      {saved.name, saved.details, saved.audience, now.databaseValue()});
            // Needed before the entries go in, as they refer to the list by this id.
            saved.id = db_.lastInsertRowID();
        }
        db_.query("DELETE FROM reading_list_books WHERE list_id = ?", {saved.id});
        std::set<std::string> written;
        for (const auto& entry : saved.entries) {
            // A repeated key keeps its first place, and positions follow the number written so
            // far: a, b, a, c are stored as a 1, b 2, c 3, with no gap.
            if (!written.insert(entry.key).second) continue;
            db_.query("INSERT INTO reading_list_books(list_id, title_key, position) VALUES(?,?,?)",
                      {saved.id, entry.key, int64_t(written.size())});
        }
    });
    return saved;
}

void LibraryStore::addToReadingList(int64_t listID, int64_t bookID) {
    if (remote_) return remoteCall(calls::addToReadingList, listID, bookID);
    auto added = book(bookID);
    if (!added) throw LibraryError::bookNotFound();
    // The next position is read and taken in one transaction, so two writers never share it.
    transaction([&] {
        if (db_.query("SELECT 1 FROM reading_lists WHERE id = ?", {listID}).empty())
            throw readingListNotFound("listID");
        // COALESCE covers a list without entries, where MAX is NULL: its first title gets position
        // 1. A list whose highest position is 7 gets 8, even if there are gaps below.
        int64_t position =
            db_.query("SELECT COALESCE(MAX(position), 0) + 1 AS n FROM reading_list_books WHERE list_id = ?",
                      {listID})[0]
                .int_("n");
        // OR IGNORE passes over a row that breaks a uniqueness rule instead of failing, leaving
        // the row already there and its position alone.
        db_.query("INSERT OR IGNORE INTO reading_list_books(list_id, title_key, position) VALUES(?,?,?)",
                  {listID, added->titleKey(), position});
    });
}

void LibraryStore::deleteReadingList(int64_t id) {
    if (remote_) return remoteCall(calls::deleteReadingList, id);
    // Entries go before the list they belong to, and both in one transaction, so no entries are
    // left pointing at a deleted list. An id that matches nothing is not an error.
    transaction([&] {
        db_.query("DELETE FROM reading_list_books WHERE list_id = ?", {id});
        db_.query("DELETE FROM reading_lists WHERE id = ?", {id});
    });
}

std::vector<NewsItem> LibraryStore::news(bool includeExpired, Date now) {
    if (remote_) return remoteCall(calls::news, includeExpired);
    std::vector<NewsItem> items;
    for (const auto& row : db_.query("SELECT * FROM library_news ORDER BY posted_at DESC, id DESC")) {
        NewsItem item{.id = row.int_("id"),
                      .title = row.string("title"),
                      .body = row.string("body"),
                      .postedAt = row.date("posted_at"),
                      .expiresAt = row.optionalDate("expires_at")};
        // Expiry is judged here against `now`, after the rows are read. The order stays newest
        // first, with the higher id first among items posted at the same time.
        if (includeExpired || item.isCurrent(now)) items.push_back(std::move(item));
    }
    return items;
}

// An id of 0 adds the item, any other updates it. The title is trimmed before it is checked, so
// one made of spaces counts as missing.
NewsItem LibraryStore::saveNews(const NewsItem& item) {
    if (remote_) return remoteCall(calls::saveNews, item);
    NewsItem saved = item;
    saved.title = text::trimmed(item.title);
    if (saved.title.empty()) throw LibraryError::missingField(tr("Title"));
    textBounds::check(saved.title, textBounds::title, "Title", "title");
    textBounds::check(saved.body, textBounds::notes, "Details", "body");
    dateBounds::checkDate(saved.postedAt, "Posted", "postedAt");
    if (saved.expiresAt) dateBounds::checkDate(*saved.expiresAt, "Until", "expiresAt");
    // An item without an end date is stored with NULL, which also lets an update remove a date set
    // earlier.
    SQLiteValue expires = saved.expiresAt ? SQLiteValue(saved.expiresAt->databaseValue()) : SQLiteValue();
    transaction([&] {
        if (saved.id != 0) {
            // posted_at is left out on purpose of the update, so editing an item does not move it
            // up the list; a different time in the passed item is replaced below by the stored
            // one.
            db_.query("UPDATE library_news SET title = ?, body = ?, expires_at = ? WHERE id = ?",
                      {saved.title, saved.body, expires, saved.id});
            if (db_.changes() == 0) throw RowNotFound("id", tr("That news item isn't in the library."));
            // Returned as stored: the posted time stays the one first saved.
            auto stored = db_.query("SELECT posted_at FROM library_news WHERE id = ?", {saved.id});
            if (!stored.empty()) saved.postedAt = stored.front().date("posted_at");
        } else {
            db_.query("INSERT INTO library_news(title, body, posted_at, expires_at) VALUES(?,?,?,?)",
                      {saved.title, saved.body, saved.postedAt.databaseValue(), expires});
            saved.id = db_.lastInsertRowID();
        }
    });
    return saved;
}

void LibraryStore::deleteNews(int64_t id) {
    if (remote_) return remoteCall(calls::deleteNews, id);
    db_.query("DELETE FROM library_news WHERE id = ?", {id});
}

// ─── Listings of titles and the automatic shelves ────────────────────────────────────────────

std::vector<BookListing> LibraryStore::listingsForTitles(const std::vector<std::string>& keys) {
    if (remote_) return remoteCall(calls::listingsForTitles, keys);
    if (keys.empty()) return {};
    // Reads the loans and holds for these titles alone; homeFeed passes in a state covering the
    // library, as it lists many shelves.
    return Internals::titleListings(db_, CirculationState::readForTitles(db_, keys), keys);
}

// Turns title keys into listings in the order of the keys. Keys without copies are dropped, so the
// result can be shorter than the input and does not line up with it by index. With keptCopies
// given, copies already there are used as they are and newly read ones are added for the next
// caller; without it they last for this call.
std::vector<BookListing> LibraryStore::Internals::titleListings(
    SQLiteDatabase& db_, const CirculationState& state, const std::vector<std::string>& keys,
    std::unordered_map<std::string, std::vector<Book>>* keptCopies) {
    if (keys.empty()) return {};
    std::unordered_map<std::string, std::vector<Book>> read;
    std::unordered_map<std::string, std::vector<Book>>& copiesByTitle = keptCopies ? *keptCopies : read;
    // Points into `keys`, which stays put for the whole call, so the text is not copied before it
    // is bound.
    std::vector<const std::string*> unread;
    for (const auto& key : keys)
        if (!copiesByTitle.contains(key)) unread.push_back(&key);
    for (size_t start = 0; start < unread.size(); start += titleKeysPerStatement) {
        size_t end = std::min(unread.size(), start + titleKeysPerStatement);
        std::string sql = "SELECT " + bookListColumns() + " FROM books WHERE title_key IN (";
        std::vector<SQLiteValue> parameters;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "?" : ",?";
            parameters.emplace_back(*unread[i]);
            copiesByTitle.try_emplace(*unread[i]);  // known to have none unless a copy is read
        }
        sql += ") ORDER BY id";
        // By position: every shelf of the feed reads its copies here.
        db_.forEachRow(sql, parameters, [&](const SQLiteDatabase::RowView& row) {
            Book copy;
            // The value returned is the position of the cover column, so the order of
            // bookListColumns and the order this reads in have to agree.
            int hasCover = recordColumns::readInOrder(copy, row, "cover");
            copy.hasCover = row.int_(hasCover) != 0;
            // Rows arrive by id, which is why front() below is the title's copy with the lowest
            // id.
            copiesByTitle[copy.titleKey()].push_back(std::move(copy));
        });
    }

    std::vector<BookListing> out;
    for (const auto& key : keys) {
        auto group = copiesByTitle.find(key);
        if (group == copiesByTitle.end() || group->second.empty()) continue;
        const std::vector<Book>& copies = group->second;
        const Book* shelved = nullptr;
        const Book* dueFirst = nullptr;
        int64_t available = 0;
        for (const auto& copy : copies) {
            // The first available copy in id order becomes the one shown, while the count goes on
            // over the rest.
            if (state.isAvailable(copy.id)) {
                ++available;
                if (!shelved) shelved = &copy;
            }
            // Looks for the copy due back soonest. The strict comparison keeps the lower id on a
            // tie: due dates 20, 15 and 15 pick the second copy. This `out` is the loan entry and
            // hides the result list of the same name inside the loop.
            auto out = state.onLoan.find(copy.id);
            if (out != state.onLoan.end() && (!dueFirst || out->second.dueAt < state.onLoan.at(dueFirst->id).dueAt))
                dueFirst = &copy;
        }
        BookListing listing{.reservationCount = CirculationState::count(state.queuedByTitle, key),
                            .copies = int64_t(copies.size()),
                            .copiesAvailable = available};
        if (shelved) {
            listing.book = *shelved;
            listing.availability = Availability::available();
        } else {
            // With nothing available the first copy stands for the title, while the availability
            // below tells of the loan that ends first. Those may be two different copies.
            listing.book = copies.front();
            // No copy available and none on loan either leaves the title as held.
            if (dueFirst) {
                const auto& out = state.onLoan.at(dueFirst->id);
                listing.availability = Availability::onLoan(out.borrowerID, out.dueAt);
            } else {
                // Pupils see that a copy is kept, not for whom.
                listing.availability = Availability::heldFor(0);
            }
        }
        out.push_back(std::move(listing));
    }
    return out;
}

namespace {

// Every loan counts: kept until the library changes, valid until the reading state is next asked for.
const std::map<std::string, int64_t>& allTimeCounts(LibraryStore::Internals& in) {
    auto& kept = in.readingState();
    // Stored as plain strings, since views into the copies' title keys may not last as long as the
    // kept counts.
    if (!kept.allTimeCounts) kept.allTimeCounts = plainCounts(allLoansByTitle(in));
    return *kept.allTimeCounts;
}

}  // namespace

std::map<std::string, int64_t> LibraryStore::loanCountsByTitle(std::optional<Date> since) {
    auto in = internals();
    // Loans made exactly at `since` are included. The result is a copy, so the caller may hold on
    // to it, unlike the references used inside this file.
    if (since) return plainCounts(loansByTitleSince(in, since->databaseValue()));
    return allTimeCounts(in);
}

namespace {

// Every title's genres by its copy with the lowest id, read once while the books stay as they are.
const std::vector<std::pair<std::string, uint16_t>>& titleGenres(LibraryStore::Internals& in) {
    auto& kept = in.readingState();
    if (!kept.titleGenres) {
        std::vector<std::pair<std::string, uint16_t>> titles;
        std::unordered_set<std::string> seen;
        in.db_.forEachRow("SELECT title_key, title, subjects, dewey FROM books ORDER BY id", {},
                          [&](const SQLiteDatabase::RowView& row) {
                              std::string key = row.text(0);
                              // Rows come by id, so the first one seen for a title decides its
                              // genres and later copies are passed over, even if their subjects
                              // differ.
                              if (seen.contains(key)) return;
                              // Filled with just the columns that were selected; subjects is
                              // column 2 and dewey column 3, the reverse of the order they are set
                              // in here.
                              Book first{.title = row.text(1), .dewey = row.text(3), .subjects = row.text(2)};
                              uint16_t mask = 0;
                              // One bit per genre, by the enumerator's number: genres 0 and 3 give
                              // 1 + 8 = 9. Sixteen bits mean those numbers have to stay below 16.
                              for (ReadingGenre genre : genres(first)) mask |= uint16_t(1u << size_t(genre));
                              // Copied into the set before the next line moves the key away.
                              seen.insert(key);
                              titles.emplace_back(std::move(key), mask);
                          });
        kept.titleGenres = std::move(titles);
    }
    return *kept.titleGenres;
}

}  // namespace

// Ranks the titles of one automatic list. "loved" goes by the number of loved ratings, "short" by
// page count, and "genre-" followed by a genre's raw value by all-time loans. An id of any other
// form gives no titles, and that empty answer is not kept.
std::vector<std::string> LibraryStore::autoListTitleKeys(std::string_view id, int64_t limit) {
    auto in = internals();
    const std::pair<std::string, int64_t> asked{std::string(id), limit};
    // The limit is part of the kept key, because a list cut at 10 can't answer a request for 20.
    // Returned as a copy, so a later reset of the state does not affect it.
    if (auto& kept = in.readingState().autoLists; kept.contains(asked)) return kept.at(asked);
    // Kept only under the stamp it was worked out at, as the all-time ranking is.
    const auto stamp = in.readingStamp();
    std::vector<std::string> keys;
    constexpr std::string_view genrePrefix = "genre-";
    if (id == "loved") {
        std::vector<std::pair<std::string, int64_t>> loved;
        for (const auto& [key, tally] : ratingTallies())
            if (tally.loved >= 1) loved.emplace_back(key, tally.loved);
        keys = mostFirst(std::move(loved), limit);
    } else if (id == "short") {
        // Grouped by title, so one with copies of 90 and 110 pages appears once and ranks by 90.
        // Copies with a page count of 0 are left out.
        for (const auto& row : db_.query("SELECT title_key FROM books WHERE page_count BETWEEN 1 AND 120 GROUP BY "
                                         "title_key ORDER BY MIN(page_count), title_key LIMIT ?",
                                         {limit}))
            keys.push_back(row.string("title_key"));
    } else if (id.starts_with(genrePrefix)) {
        auto genre = fromRawValue<ReadingGenre>(id.substr(genrePrefix.size()));
        if (!genre) return {};
        const uint16_t bit = uint16_t(1u << size_t(*genre));
        std::vector<std::pair<std::string, int64_t>> candidates;
        // Titles start at 0 and are overwritten when loans are found, so books of the genre that
        // were never borrowed still appear, after the borrowed ones. Keys are copied because the
        // next call may drop the list they come from.
        for (const auto& [key, mask] : titleGenres(in))
            if (mask & bit) candidates.emplace_back(key, 0);
        // The counts after the titles: each may read the library again if it changed meanwhile.
        const auto& counts = allTimeCounts(in);
        for (auto& [key, n] : candidates) {
            auto found = counts.find(key);
            if (found != counts.end()) n = found->second;
        }
        keys = mostFirst(std::move(candidates), limit);
    } else {
        return {};
    }
    // If the library changed during the work the stamps differ, and the result is returned without
    // being kept, so an answer from before the change is not served later.
    if (auto& now = in.readingState(); now.stamp == stamp) now.autoLists[asked] = keys;
    return keys;
}

namespace {

// How many titles the automatic list `id` would hold, up to `most`: what
// autoListTitleKeys(id, most).size() gives, without ranking the titles by their loans. Every title's
// genres are judged once, by its copy with the lowest id.
int64_t autoListCount(LibraryStore::Internals& in, const std::string& id, int64_t most) {
    SQLiteDatabase& db = in.db_;
    // DISTINCT counts a title once however many pupils loved it. The LIMIT inside the subquery
    // lets the database stop at `most` titles; outside it would limit the single result row and
    // cut nothing.
    if (id == "loved")
        return db
            .query("SELECT COUNT(*) AS n FROM (SELECT DISTINCT title_key FROM book_ratings WHERE rating = ? LIMIT ?)",
                   {rawValue(BookRating::loved), most})
            .front()
            .int_("n");
    if (id == "short")
        return db
            .query(
                "SELECT COUNT(*) AS n FROM (SELECT title_key FROM books WHERE page_count BETWEEN 1 AND 120 GROUP BY "
                "title_key LIMIT ?)",
                {most})
            .front()
            .int_("n");
    constexpr std::string_view genrePrefix = "genre-";
    if (!id.starts_with(genrePrefix)) return 0;
    auto genre = fromRawValue<ReadingGenre>(std::string_view(id).substr(genrePrefix.size()));
    if (!genre) return 0;
    const uint16_t bit = uint16_t(1u << size_t(*genre));
    int64_t n = 0;
    // Counts the marked titles without looking up their loans, since the order does not affect how
    // many there are.
    for (const auto& [key, mask] : titleGenres(in))
        if (mask & bit) ++n;
    return std::min(n, most);
}

// Every automatic list's count by its id, the genres judged in one pass.
std::map<std::string, int64_t> autoListCounts(LibraryStore::Internals& in, int64_t most) {
    std::map<std::string, int64_t> counts;
    for (const char* id : {"loved", "short"}) counts[id] = autoListCount(in, id, most);
    // Indexed by the genre's number, which relies on the enumerators running from 0 without gaps.
    std::vector<int64_t> byGenre(allCases<ReadingGenre>().size());
    for (const auto& [key, mask] : titleGenres(in))
        for (size_t genre = 0; genre < byGenre.size(); ++genre)
            if (mask & (1u << genre)) ++byGenre[genre];
    // Genres without a title are entered too, with 0. A genre with 45 titles and a `most` of 30 is
    // entered as 30.
    for (ReadingGenre genre : allCases<ReadingGenre>())
        counts["genre-" + std::string(rawValue(genre))] = std::min(byGenre[size_t(genre)], most);
    return counts;
}

}  // namespace

namespace {

std::optional<AutoListOption> offeredOption(const std::string& id, int64_t count, bool enabled) {
    auto labels = AutoListOption::labels(id);
    // An id without labels is not offered at all. Two titles are too few for a list that is off,
    // but one already on stays visible, so it can still be found among the options.
    if (!labels || (count < optionTitlesNeeded && !enabled)) return std::nullopt;
    return AutoListOption{
        .id = id, .title = labels->title, .details = labels->details, .count = count, .enabled = enabled};
}

}  // namespace

std::vector<AutoListOption> LibraryStore::autoListOptions() {
    if (remote_) return remoteCall(calls::autoListOptions);
    auto switchedOn = switchedOnLists(settings());
    auto in = internals();
    // Counted together before the loop, so the titles are gone through once for the genres rather
    // than once per option.
    auto counts = autoListCounts(in, AutoListOption::countedUpTo);
    std::vector<AutoListOption> options;
    for (const auto& id : AutoListOption::candidates()) {
        bool enabled = std::find(switchedOn.begin(), switchedOn.end(), id) != switchedOn.end();
        // An id that has no count reads as 0 here, and so appears just when it is switched on.
        if (auto option = offeredOption(id, counts[id], enabled)) options.push_back(std::move(*option));
    }
    return options;
}

std::optional<AutoListOption> LibraryStore::autoListOption(std::string_view id) {
    if (remote_) {
        // Asks for the full set of options and picks one out, where the local path below counts
        // the wanted list alone.
        for (auto& option : autoListOptions())
            if (option.id == id) return std::move(option);
        return std::nullopt;
    }
    auto switchedOn = switchedOnLists(settings());
    const bool enabled = std::find(switchedOn.begin(), switchedOn.end(), id) != switchedOn.end();
    auto in = internals();
    const std::string wanted(id);
    return offeredOption(wanted, autoListCount(in, wanted, AutoListOption::countedUpTo), enabled);
}

// ─── The home feed ───────────────────────────────────────────────────────────────────────────

HomeFeed LibraryStore::homeFeed(std::optional<int64_t> studentID, Date now, int64_t limit) {
    if (remote_) return remoteCall(calls::homeFeed, studentID);
    HomeFeed feed;
    feed.featured = bookOfTheWeek(now);
    feed.news = news(false, now);
    // Cut from the end, so the newest items are the ones that stay.
    if (feed.news.size() > HomeFeed::newsShown) feed.news.resize(HomeFeed::newsShown);

    // Every shelf is worked out from one reading of what is out and kept.
    auto in = internals();
    CirculationState state = CirculationState::read(db_, in.titleKeysByCopy());
    // Adds a shelf if enough listings remain. The check follows the lookup, because titles without
    // copies drop out there: five keys with one catalogued title make one listing, too few for an
    // automatic shelf but enough for a reading list. The order of the calls below is the order of
    // the shelves.
    auto add = [&](std::string id, HomeShelf::Kind kind, std::string title, std::string subtitle,
                   const std::vector<std::string>& keys, size_t needed) {
        // Asked for afresh on each call, since ranking the next shelf goes through the reading
        // state and may have replaced what was kept.
        auto& kept = in.readingState().shelfCopies;
        // The titles once listed by every page since the library last changed are few; a bound for the rest.
        if (kept.size() > keptShelfTitles) kept.clear();
        auto listings = Internals::titleListings(db_, state, keys, &kept);
        if (listings.size() < needed) return;
        feed.shelves.push_back({.id = std::move(id),
                                .kind = kind,
                                .title = std::move(title),
                                .subtitle = std::move(subtitle),
                                .listings = std::move(listings)});
    };

    // No id and an id that matches no pupil end the same way: no recommendations, and the feed
    // says a card is needed.
    std::optional<Student> pupil = studentID ? student(*studentID) : std::nullopt;
    if (pupil) {
        std::string name = pupil->firstName.empty() ? pupil->fullName() : pupil->firstName;
        add("recommended", HomeShelf::Kind::recommended, tr("Recommended for %@", {name}),
            tr("Based on the books you have read"), suggestedTitleKeys(pupil->id, limit, now), 1);
    } else {
        feed.recommendationsNeedCard = true;
    }

    // The month's copies grouped here: grouping in SQL walks every book in title order to spare a sort.
    std::unordered_map<std::string, int64_t> newest;
    db_.forEachRow("SELECT title_key, added_at FROM books WHERE added_at >= ?",
                   {now.adding(-double(newShelfSeconds)).databaseValue()}, [&](const SQLiteDatabase::RowView& row) {
                       // A title counts as new by its latest copy: copies added at 100 and 140 put
                       // it at 140, whichever row comes first.
                       auto [at, fresh] = newest.try_emplace(row.text(0), row.int_(1));
                       if (!fresh) at->second = std::max(at->second, row.int_(1));
                   });
    std::vector<std::pair<int64_t, std::string>> byAdded;
    for (auto& [key, at] : newest) byAdded.emplace_back(at, key);
    // Equal times are settled by key, since the map they come from has no order of its own and the
    // shelf would otherwise vary.
    std::sort(byAdded.begin(), byAdded.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> added;
    for (auto& [at, key] : byAdded) {
        // A negative limit means no cut here. The check comes before the push, so a limit of 0
        // gives an empty shelf, which is then left out.
        if (limit >= 0 && int64_t(added.size()) >= limit) break;
        added.push_back(std::move(key));
    }
    add("new", HomeShelf::Kind::new_, tr("New books"), tr("Added in the last month"), added, 1);

    // Ranked where the counts are, the kept all-time ones never copied.
    std::vector<std::pair<std::string_view, int64_t>> counted;
    std::string popularSubtitle = tr("Borrowed most in the last 3 months");
    // Refers to the kept window itself, so it has to be read to the end before the reading state
    // is asked for again; the branch below that asks again no longer uses it.
    const auto& recent = loansByTitleSince(in, now.adding(-double(popularShelfSeconds)).databaseValue());
    std::vector<std::string> popular;
    if (recent.size() >= popularTitlesNeeded) {
        for (const auto& [key, count] : recent) counted.emplace_back(key, count.n);
        // The views in `counted` become strings here, before add goes back to the reading state.
        popular = mostFirst(std::move(counted), limit);
    } else {
        // Ranked once while the library stays as it is; kept only under the stamp it was read at.
        const auto stamp = in.readingStamp();
        // Kept by limit, as a ranking cut at one length does not serve another.
        if (auto& kept = in.readingState().mostLentEver; kept.contains(limit)) {
            popular = kept.at(limit);
        } else {
            for (const auto& [key, n] : allTimeCounts(in)) counted.emplace_back(key, n);
            popular = mostFirst(std::move(counted), limit);
            // This `now` is the reading state, not the time passed in; a ranking made across a
            // change of the library is used once and not kept.
            if (auto& now = in.readingState(); now.stamp == stamp) now.mostLentEver[limit] = popular;
        }
        // Set along with the other ranking, so the subtitle says which period the shelf stands
        // for.
        popularSubtitle = tr("Borrowed most of all");
    }
    add("popular", HomeShelf::Kind::popular, tr("Most popular"), popularSubtitle, popular, 1);

    for (const auto& list : readingLists()) {
        // Without a pupil the list is asked with null, and decides for itself whether visitors see
        // it.
        if (!list.isVisible(pupil ? &*pupil : nullptr)) continue;
        std::vector<std::string> keys;
        for (const auto& entry : list.entries) keys.push_back(entry.key);
        // A list whose titles have all left the catalogue makes no shelf, though the list itself
        // is still stored.
        add("list-" + std::to_string(list.id), HomeShelf::Kind::list, list.name, list.details, keys, 1);
    }

    // Shelves follow the order of the ids in the setting. Ids without labels are passed over, so
    // an outdated entry does no harm to the rest.
    for (const auto& id : switchedOnLists(settings())) {
        auto labels = AutoListOption::labels(id);
        if (!labels) continue;
        // The keys are worked out before add starts, so the ranking's own use of the reading state
        // is over when add takes its reference to the kept copies.
        add("auto-" + id, HomeShelf::Kind::automatic, labels->title, labels->details, autoListTitleKeys(id, limit),
            automaticListingsNeeded);
    }
    return feed;
}

}  // namespace vevuvez
