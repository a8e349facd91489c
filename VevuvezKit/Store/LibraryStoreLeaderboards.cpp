/*
 * Ranks current pupils by what they have given back since a period's start. boardBooks() and
 * boardPupils() build two lookup tables, readersSince joins returned loans to them into one
 * unranked board per start and subject, and keptReadersSince stores that board in readingState(),
 * beside the tables. foldReturn adds a single return to the stored boards, so it has to count
 * exactly as readersSince does. leaderboard() and leaderboardSections() take a copy, narrow it by
 * form where asked, then sort, cut and rank it. With remote_ set, the public calls are passed on
 * instead.
 */
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/Calls/ReadingFeed.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// The most rows a section shows; leaderboard() takes its limit from the caller instead.
constexpr int64_t sectionRows = 10;

// Names in the reader's language, letter case aside; byte order when no collator can be made.
class NameOrder {
public:
    // A failed creation leaves collator_ null, which operator() takes as the sign to compare
    // case-folded text. SECONDARY strength lets accents count but not case: in the root order
    // “anna” and “Anna” tie, while “Rene” and “René” don't.
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale's order puts every capital first, letter case or not: the root order stands in.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).find("POSIX") != std::string_view::npos) locale = icu::Locale::getRoot();
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) collator_.reset();
        if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
    }
    // A strict less-than, as std::stable_sort requires. Equal names give false both ways, so
    // ranked leaves such pupils in the order they came in, which is by id.
    bool operator()(const std::string& a, const std::string& b) const {
        if (!collator_) return text::caseFolded(a) < text::caseFolded(b);
        UErrorCode status = U_ZERO_ERROR;
        return collator_->compareUTF8(a, b, status) == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// SQLite's lower(): ASCII letters only.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Named through what Internals hands out: the store's working parts are its own.
using BoardReaders =
    std::decay_t<decltype(std::declval<LibraryStore::Internals&>().readingState().boardReaders)>::mapped_type;
using PupilTitle = std::pair<uint64_t, int64_t>;  // packed key, pages

// By key, a byte at a time from the lowest, passing over the bytes no key has set; equal keys
// keep their order.
void sortByKey(std::vector<PupilTitle>& keys) {
    // A byte that is zero in all the keys can't change the order, so its pass is skipped. With at
    // most 256 pupils and 256 titles only the lowest byte and the fifth can be set, which makes
    // two passes at most instead of eight.
    uint64_t used = 0;
    for (const auto& [key, pages] : keys) used |= key;
    std::vector<PupilTitle> other(keys.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((used >> shift) & 0xFF) == 0) continue;
        std::array<size_t, 257> at{};
        // Counts go in one place up, so that the running sum turns at[d] into the first free slot
        // for digit d. Digits 3, 1, 3 give slot 0 to the 1 and slots 1 and 2 to the 3s.
        for (const auto& [key, pages] : keys) ++at[((key >> shift) & 0xFF) + 1];
        for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
        // Walking forward and filling a digit's slots upwards keeps equal digits in order. Without
        // that, a later pass would undo the order won from the lower bytes.
        for (const auto& entry : keys) other[at[(entry.first >> shift) & 0xFF]++] = entry;
        keys.swap(other);
    }
}

// Adds one title given back to the pupil's entry, keeping the entries in id order.
template <class Pupil>
void addToEntry(std::vector<LeaderboardEntry>& entries, const Pupil& pupil, int64_t books, int64_t pages) {
    // A binary search, so the entries must already be in id order. A pupil without an entry is
    // inserted at the place found, which keeps that order.
    auto at = std::lower_bound(entries.begin(), entries.end(), pupil.id,
                               [](const LeaderboardEntry& e, int64_t id) { return e.studentID < id; });
    if (at == entries.end() || at->studentID != pupil.id)
        at = entries.insert(at, LeaderboardEntry{.studentID = pupil.id, .name = pupil.name, .form = pupil.form});
    // books is 0 when a title already counted comes back as a longer copy: then just the extra
    // pages are added.
    at->books += books;
    at->pages += pages;
}

// Every current pupil's titles given back since the start, one pass over the returns' index:
// one entry per pupil, unranked, in order of id. Each title counts once, with the largest page
// count among the copies the pupil gave back.
BoardReaders readersSince(LibraryStore::Internals& store, int64_t start, const std::string& subject) {
    const auto& books = store.boardBooks();
    const auto& pupils = store.boardPupils();
    std::string needle = asciiLowercased(subject);
    std::vector<PupilTitle> given;
    store.db_.forEachRow("SELECT student_id, book_id FROM loans WHERE returned_at IS NOT NULL AND returned_at >= ?",
                         {start}, [&](const SQLiteDatabase::RowView& row) {
                             auto pupil = pupils.index.find(row.int_(0));
                             // The pupils' table holds nobody who has left, so their loans drop
                             // out here.
                             if (pupil == pupils.index.end()) return;
                             auto book = books.find(row.int_(1));
                             if (book == books.end()) return;
                             // The subject may stand anywhere in the book's subjects: “history”
                             // finds “Local History”, as both sides are lowercased alike. An empty
                             // subject lets all books through.
                             if (!needle.empty() && book->second.subjects.find(needle) == std::string::npos) return;
                             // The pupil's row goes in the high 32 bits and the title's number in
                             // the low 32: row 2 with title 5 becomes 0x0000000200000005. Sorting
                             // by key then groups a pupil's titles, with the pupils in id order
                             // because the rows were read by id.
                             given.emplace_back((uint64_t(pupil->second) << 32) | uint32_t(book->second.title),
                                                book->second.pages);
                         });
    // given has one item per loan. Once sorted, repeats of a title stand side by side, so the loop
    // below need only compare with the last title it kept. Copies of 120 and 150 pages count as
    // one book of 150.
    sortByKey(given);
    BoardReaders board;
    for (const auto& [key, pages] : given) {
        if (!board.titles.empty() && board.titles.back().first == key) {
            board.titles.back().second = std::max(board.titles.back().second, pages);
            continue;
        }
        board.titles.emplace_back(key, pages);
    }
    // The totals are made from titles, which stays in the board beside them: foldReturn looks
    // there for what a pupil has already been counted for.
    for (const auto& [key, pages] : board.titles) {
        const auto& pupil = pupils.rows[size_t(key >> 32)];
        if (board.entries.empty() || board.entries.back().studentID != pupil.id)
            board.entries.push_back(LeaderboardEntry{.studentID = pupil.id, .name = pupil.name, .form = pupil.form});
        board.entries.back().books += 1;
        board.entries.back().pages += pages;
    }
    return board;
}

// readersSince as kept while the library stays as it was, and through this store's own lends,
// returns and ratings: a board asked for again, as every pupil's page of the leaderboard asks,
// reads no return again.
std::vector<LeaderboardEntry> keptReadersSince(LibraryStore::Internals& store, int64_t start,
                                               const std::string& subject) {
    auto& kept = store.readingState().boardReaders;
    std::pair<int64_t, std::string> key{start, subject};
    // Handed back as a copy, so callers may filter, sort and cut it without touching the kept
    // board.
    if (auto found = kept.find(key); found != kept.end()) return found->second.entries;
    auto board = readersSince(store, start, subject);
    // Periods that roll with the clock start anew on every call: only the latest few are kept.
    auto& again = store.readingState().boardReaders;
    if (again.size() >= 16) again.clear();
    return again.emplace(std::move(key), std::move(board)).first->second.entries;
}

// By the measure, larger first, then by name; the first `limit` (at least 1), with competition ranks.
std::vector<LeaderboardEntry> ranked(std::vector<LeaderboardEntry> entries, LeaderboardMeasure by, int64_t limit,
                                     const NameOrder& names) {
    std::stable_sort(entries.begin(), entries.end(), [&](const LeaderboardEntry& a, const LeaderboardEntry& b) {
        if (a.value(by) != b.value(by)) return a.value(by) > b.value(by);
        return names(a.name, b.name);
    });
    // A limit of 0 or below still leaves one row. Cutting before ranking changes no rank, since a
    // rank depends only on the rows above it.
    entries.resize(std::min(entries.size(), size_t(std::max<int64_t>(limit, 1))));
    // Equal values share a rank and the next one skips on: 9, 7, 7, 4 are ranked 1, 2, 2, 4.
    for (size_t p = 0; p < entries.size(); ++p)
        entries[p].rank =
            p > 0 && entries[p].value(by) == entries[p - 1].value(by) ? entries[p - 1].rank : int64_t(p + 1);
    return entries;
}

// Keeps the incoming order. It runs before ranked, so the limit and the ranks are counted within
// the form.
std::vector<LeaderboardEntry> inForm(const std::vector<LeaderboardEntry>& entries, const std::string& form) {
    std::vector<LeaderboardEntry> kept;
    for (const auto& entry : entries)
        if (text::equalsIgnoringCase(entry.form, form)) kept.push_back(entry);
    return kept;
}

}  // namespace

// Applies one return to the kept boards it belongs to, with the same tests for pupil, book, start
// and subject as readersSince. It works from the kept tables and reads nothing from the database.
// Where those can't settle the result it clears the boards, and the next request reads them anew.
void LibraryStore::Internals::foldReturn(Working::Reading& kept, const Loan& returned) {
    if (kept.boardReaders.empty()) return;
    // The keys in the boards are made of positions in these two tables, so the boards can't be
    // carried on without them. A loan with no return time can't be placed in a period either.
    if (!kept.boardBooks || !kept.boardPupils || !returned.returnedAt) {
        kept.boardReaders.clear();
        return;
    }
    auto pupil = kept.boardPupils->index.find(returned.studentID);
    auto book = kept.boardBooks->find(returned.bookID);
    if (pupil == kept.boardPupils->index.end()) return;  // a pupil who left is on no board
    if (book == kept.boardBooks->end()) {
        kept.boardReaders.clear();  // a copy the tables don't know: read again
        return;
    }
    const int64_t at = returned.returnedAt->databaseValue();
    const uint64_t key = (uint64_t(pupil->second) << 32) | uint32_t(book->second.title);
    const int64_t pages = book->second.pages;
    const auto& reader = kept.boardPupils->rows[size_t(pupil->second)];
    for (auto& [board, readers] : kept.boardReaders) {
        const auto& [start, subject] = board;
        // The same bound as the query's: a return at the very start of the period counts.
        if (at < start) continue;
        const std::string needle = asciiLowercased(subject);
        if (!needle.empty() && book->second.subjects.find(needle) == std::string::npos) continue;
        // titles is sorted by key, as readersSince leaves it and as the insert below, at the place
        // found, keeps it.
        auto found = std::lower_bound(readers.titles.begin(), readers.titles.end(), key,
                                      [](const auto& entry, uint64_t k) { return entry.first < k; });
        if (found != readers.titles.end() && found->first == key) {
            // Another copy of a counted title matters only when it is longer: 120 pages kept and
            // 150 given back add 0 books and 30 pages.
            if (pages <= found->second) continue;
            addToEntry(readers.entries, reader, 0, pages - found->second);
            found->second = pages;
        } else {
            // A title new to this pupil goes into both lists; left out of titles, its next copy
            // would be counted as another book.
            readers.titles.insert(found, {key, pages});
            addToEntry(readers.entries, reader, 1, pages);
        }
    }
}

// Built on first use. The reference points into the kept reading state, so it is good only while
// the table stays there.
const std::unordered_map<int64_t, LibraryStore::Working::BoardBook>& LibraryStore::Internals::boardBooks() {
    auto& kept = readingState();
    if (!kept.boardBooks) {
        std::unordered_map<std::string, int32_t> titles;
        std::unordered_map<int64_t, Working::BoardBook> books;
        db_.forEachRow(
            "SELECT id, title_key, page_count, subjects FROM books", {}, [&](const SQLiteDatabase::RowView& row) {
                // Copies with one title_key share a number, given out from 0 as keys are first
                // seen: A, B, A get 0, 1, 0. The map of keys is dropped afterwards, so a number
                // means nothing outside this one build of the table.
                int32_t title = titles.try_emplace(row.text(1), int32_t(titles.size())).first->second;
                books.emplace(
                    row.int_(0),
                    Working::BoardBook{.title = title, .pages = row.int_(2), .subjects = asciiLowercased(row.text(3))});
            });
        kept.boardBooks = std::move(books);
    }
    return *kept.boardBooks;
}

const LibraryStore::Working::BoardPupils& LibraryStore::Internals::boardPupils() {
    auto& kept = readingState();
    if (!kept.boardPupils) {
        Working::BoardPupils pupils;
        for (const auto& row :
             db_.query("SELECT id, first_name, last_name, form FROM students WHERE left_at IS NULL ORDER BY id")) {
            // The index takes the place the row is about to get, so it comes before push_back.
            // Rows must stay in id order: the packed keys sort by this place, while addToEntry
            // searches by id.
            pupils.index.emplace(row.int_("id"), int32_t(pupils.rows.size()));
            pupils.rows.push_back(
                {.id = row.int_("id"),
                 .name = LeaderboardEntry::displayName(row.string("first_name"), row.string("last_name")),
                 .form = row.string("form")});
        }
        kept.boardPupils = std::move(pupils);
    }
    return *kept.boardPupils;
}

std::vector<LeaderboardEntry> LibraryStore::leaderboard(std::optional<LeaderboardPeriod> period,
                                                        std::optional<LeaderboardMeasure> measure,
                                                        const std::optional<std::string>& form,
                                                        const std::optional<std::string>& subject, int64_t limit,
                                                        Date now) {
    if (remote_) return remoteCall(calls::leaderboard, period, measure, form, subject, limit);
    LibrarySettings s = settings();
    LeaderboardPeriod over = period.value_or(s.leaderboardPeriod);
    LeaderboardMeasure by = measure.value_or(s.leaderboardMeasure);
    int64_t start = periodStart(over, Calendar::current(), now).databaseValue();
    auto in = internals();
    // The form is no part of the kept board's key, so one board serves the full list and any form.
    // Trimming makes a blank subject the same as none.
    auto entries = keptReadersSince(in, start, text::trimmed(subject.value_or("")));
    return ranked(form ? inForm(entries, *form) : std::move(entries), by, limit, NameOrder());
}

std::vector<std::string> LibraryStore::leaderboardForms() {
    if (remote_) return remoteCall(calls::leaderboardForms);
    std::vector<std::string> forms;
    // A form whose pupils have all left isn't listed, nor is an empty one, so pupils without a
    // form appear in no section split by class.
    for (const auto& row : db_.query(
             "SELECT DISTINCT form FROM students WHERE left_at IS NULL AND form != '' ORDER BY form COLLATE NOCASE"))
        forms.push_back(row.string("form"));
    return forms;
}

std::vector<LeaderboardSection> LibraryStore::leaderboardSections(Date now) {
    if (remote_) return remoteCall(calls::leaderboardSections);
    LibrarySettings s = settings();
    std::vector<LeaderboardSection> sections;
    auto in = internals();
    // One collator serves all the sections, instead of one made for each ranking.
    NameOrder names;
    // Each board reads its period's returns once; a board by class splits that one result.
    auto board = [&](const std::string& heading, LeaderboardPeriod period, LeaderboardMeasure measure,
                     const std::optional<std::string>& subject, bool byClass) {
        int64_t start = periodStart(period, Calendar::current(), now).databaseValue();
        auto entries = keptReadersSince(in, start, text::trimmed(subject.value_or("")));
        if (byClass) {
            for (const auto& form : leaderboardForms()) {
                // Ranked within the form: the first in a class has rank 1 wherever they stand
                // overall. A form with nothing given back gets no section.
                auto rows = ranked(inForm(entries, form), measure, sectionRows, names);
                if (!rows.empty()) sections.push_back({heading, form, measure, std::move(rows)});
            }
        } else {
            auto rows = ranked(std::move(entries), measure, sectionRows, names);
            if (!rows.empty()) sections.push_back({heading, std::nullopt, measure, std::move(rows)});
        }
    };
    // The main board comes first, then the custom ones in the order customLeaderboards gives.
    // LeaderboardMode::off drops the main one alone.
    if (s.leaderboard != LeaderboardMode::off)
        board(title(s.leaderboardMeasure) + headingSeparator + title(s.leaderboardPeriod), s.leaderboardPeriod,
              s.leaderboardMeasure, std::nullopt, s.leaderboard == LeaderboardMode::form);
    for (const auto& custom : customLeaderboards(s))
        board(custom.title(), custom.period, custom.measure, custom.subject, custom.byClass);
    return sections;
}

}  // namespace vevuvez
