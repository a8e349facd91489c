/*
 * Picks books from the shelf for one pupil and says why. The constructor turns the loans, ratings
 * and listings into numbered tables in Shared, apply() brings those tables up to date, and build()
 * only reads them. For a pupil, build() first derives tastes, a level, co-readers and target ages,
 * then scores the candidates on the shelf that the pupil hasn't borrowed, and takes the best ones
 * in rounds that hold back authors already picked. The picks are scored a second time to write
 * their texts.
 */
#include "VevuvezKit/Reading/SuggestionEngine.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/ReadingFit.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"

namespace vevuvez {

namespace {

// Sizes the table of genre tastes in build(), which is indexed by size_t(genre).
constexpr size_t genreCount = std::size(RawValues<ReadingGenre>::texts);

// Rating value (every pupil's ratings), own-rating factor and loved bonus (this pupil's own).
double ratingValue(BookRating r) {
    switch (r) {
        case BookRating::notForMe:
            return -2.0;
        case BookRating::okay:
            return 1.0;
        case BookRating::loved:
            return 2.0;
    }
    return 0;
}
// A loan without a rating counts as mild liking, the same as "okay". "Not for me" makes the weight
// negative, so the book pulls its authors and genres down instead of up.
double ownFactor(std::optional<BookRating> r) {
    if (!r) return 1.0;
    return *r == BookRating::notForMe ? -1.5 : *r == BookRating::okay ? 1.0 : 2.0;
}
double lovedBonus(std::optional<BookRating> r) { return r == BookRating::loved ? 1.5 : 1.0; }

// Lower-cased, split at commas, semicolons and ampersands, trimmed; no empty names.
std::vector<std::string> splitAuthors(const std::string& authors) {
    std::vector<std::string> names;
    std::string lower = text::lowercased(authors);
    size_t start = 0;
    // Runs once more when start equals the size, where substr gives an empty piece that is
    // dropped; end + 1 then ends the loop. "A & B;" gives "a" and "b".
    while (start <= lower.size()) {
        size_t end = lower.find_first_of(",;&", start);
        if (end == std::string::npos) end = lower.size();
        std::string name = text::trimmedSpacesAndTabs(std::string_view(lower).substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// Each word's first letter upper case, the rest lower case.
std::string capitalisedWords(const std::string& name) {
    std::string out;
    size_t at = 0;
    while (at < name.size()) {
        size_t space = name.find(' ', at);
        if (space == std::string::npos) space = name.size();
        std::string_view word = std::string_view(name).substr(at, space - at);
        if (!word.empty()) {
            // U8_NEXT moves i past one whole code point, so a first letter of several bytes is
            // upper-cased in one piece. The word isn't empty here, so i ends up at least 1.
            int32_t i = 0;
            UChar32 c;
            U8_NEXT(word.data(), i, int32_t(word.size()), c);
            (void)c;
            out += text::uppercased(word.substr(0, size_t(i)));
            out += text::lowercased(word.substr(size_t(i)));
        }
        // Spaces are put back one for one, doubled ones included, and none is added at the end.
        if (space < name.size()) out += ' ';
        at = space + 1;
    }
    return out;
}

// 4 is shown as "4" and 4.37 as "4.4". The 1e15 bound is tested before the cast, so huge or
// infinite values never reach the conversion to an integer, which couldn't hold them.
std::string formatLevel(double v) {
    if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(int64_t(v));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// Gives "+6.0  " or "-1.5  ", the sign always written, as the lead of a detail line.
std::string signedTenths(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.1f  ", v);
    return buffer;
}

// Numbers can be compared just within one scheme, the letters that parseLevel splits off.
struct Level {
    std::string scheme;
    double number = 0;
};

}  // namespace

// Everything is tied together by position: readers, ratingsOf, tallies and candidateOf run
// alongside keys, seenBy and ownRatings alongside pupilIDs, and authorNames follows authorIndex.
// Numbers are never taken back or reused, so an entry stays valid for the life of the tables.
// Since they hold numbers and not pointers, a plain copy of the struct works by itself.
struct SuggestionEngine::Shared {
    // Titles, authors and pupils are numbered once here, so that each pupil's profile is kept in
    // plain arrays rather than maps keyed by text.
    struct BookInfo {
        int32_t title;
        std::string name;
        std::vector<int32_t> authors;
        std::vector<ReadingGenre> genres;
        std::string level;
    };
    // Several copies can share a title, so both are kept: the title tells what was read, and the
    // copy gives the name, authors, genres and level to judge it by.
    struct Seen {
        int32_t title;
        int32_t book;  // of the latest loan
        int64_t at;
    };
    struct Rated {
        BookRating rating;
        int64_t at;
    };
    struct TitleRating {
        int32_t pupil;
        BookRating rating;
        int64_t at;
        int64_t row;
    };
    struct Candidate {
        Book book;
        int32_t title;
        std::vector<int32_t> authors;
        std::vector<ReadingGenre> genres;
        std::optional<ReadingFit::Level> level;
        int32_t scheme;     // of the level's letters; -1 when the level holds no number
        int32_t levelText;  // of the level trimmed of spaces and tabs, lower case
        int32_t position;   // in the listing's order
        bool onShelf;
    };

    bool limitByReadingLevel = false;
    RegionStyle region = RegionStyle::uk;

    std::unordered_map<std::string, int32_t> titleIndex;
    std::vector<std::string> keys;
    std::unordered_map<std::string, int32_t> authorIndex;
    std::vector<std::string> authorNames;  // lower case
    std::vector<BookInfo> books;
    std::unordered_map<int64_t, int32_t> bookIndex;  // by copy id
    std::unordered_map<int64_t, int32_t> pupilIndex;
    std::vector<int64_t> pupilIDs;                               // by number
    std::vector<std::vector<Seen>> seenBy;                       // per pupil: one entry per title
    std::vector<std::vector<int32_t>> readers;                   // per title: every borrower once, by ascending id
    std::vector<std::unordered_map<int32_t, Rated>> ownRatings;  // per pupil
    // Per title, every pupil's ratings in the order of their rows: weighed by recency when a pupil
    // is asked about.
    std::vector<std::vector<TitleRating>> ratingsOf;
    std::vector<std::optional<RatingTally>> tallies;
    std::vector<Candidate> candidates;
    std::vector<int32_t> candidateOf;  // per title; -1 for none
    std::unordered_map<std::string, int32_t> schemeIndex, levelTextIndex;

    // The size is read before the insertion, so a new text gets the next free number, and a known
    // one keeps its own.
    static int32_t numbered(std::unordered_map<std::string, int32_t>& index, const std::string& text) {
        return index.try_emplace(text, int32_t(index.size())).first->second;
    }
    // Not found is -2 rather than -1, because -1 is what a candidate carries as its scheme when
    // its level has no number. With the same value for both, a pupil without an estimate would
    // seem to match such books.
    static int32_t lookUp(const std::unordered_map<std::string, int32_t>& index, const std::string& text) {
        auto at = index.find(text);
        return at == index.end() ? -2 : at->second;
    }

    // May lengthen keys alone, so sizeTitleTables() has to run before a new number is used on the
    // other title tables.
    int32_t title(const std::string& key) {
        auto [found, added] = titleIndex.try_emplace(key, int32_t(keys.size()));
        if (added) keys.push_back(key);
        return found->second;
    }
    // Every table kept per title as long as the titles numbered.
    void sizeTitleTables() {
        // Keys never shrink, so the resizing just appends: no readers, no ratings, no tally, no
        // candidate.
        readers.resize(keys.size());
        ratingsOf.resize(keys.size());
        tallies.resize(keys.size());
        candidateOf.resize(keys.size(), -1);
    }
    std::vector<int32_t> authors(const std::string& text) {
        std::vector<int32_t> ids;
        for (auto& name : splitAuthors(text)) {
            auto [found, added] = authorIndex.try_emplace(name, int32_t(authorNames.size()));
            if (added) authorNames.push_back(std::move(name));
            ids.push_back(found->second);
        }
        return ids;
    }
    // A pupil met after the engine was built is numbered after every other.
    int32_t pupil(int64_t id) {
        // The three vectors must grow together, as a pupil's number is the index into all of them.
        auto [found, added] = pupilIndex.try_emplace(id, int32_t(pupilIDs.size()));
        if (added) {
            pupilIDs.push_back(id);
            seenBy.emplace_back();
            ownRatings.emplace_back();
        }
        return found->second;
    }
    // Replaces what comes from the book and leaves title, position and onShelf to the caller. The
    // book is moved in last, since the lines before still read from it.
    void fill(Candidate& c, Book book) {
        auto level = ReadingFit::parseLevel(book.readingLevel);
        c.authors = authors(book.authors);
        c.genres = genres(book);
        c.level = level;
        c.scheme = level ? numbered(schemeIndex, level->letters) : -1;
        c.levelText = numbered(levelTextIndex, text::lowercased(text::trimmedSpacesAndTabs(book.readingLevel)));
        c.book = std::move(book);
    }

    // Each pupil's titles in the order first met, each keeping its latest loan (the first read on
    // a tie); each title's borrowers.
    void lend(const SuggestionSources::LoanRow& loan) {
        auto book = bookIndex.find(loan.bookID);
        // A loan of a copy the engine doesn't know is passed over.
        if (book == bookIndex.end()) return;
        int32_t t = books[size_t(book->second)].title;
        // Has to come before the references below are taken: a new pupil makes seenBy grow, which
        // can move its elements.
        int32_t p = pupil(loan.studentID);
        auto& seen = seenBy[size_t(p)];
        auto at = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.title == t; });
        if (at == seen.end()) {
            seen.push_back({t, book->second, loan.loanedAt});
            // Reached at the pupil's first loan of the title, so nobody is listed twice. The place
            // is found by id and not by number, because a pupil added later has a high number
            // whatever the id.
            auto& list = readers[size_t(t)];
            list.insert(std::upper_bound(list.begin(), list.end(), loan.studentID,
                                         [&](int64_t id, int32_t reader) { return id < pupilIDs[size_t(reader)]; }),
                        p);
        } else if (at->at < loan.loanedAt) {
            *at = {t, book->second, loan.loanedAt};
        }
    }
    // A pupil has at most one rating per title. The old one is taken out first; then the new one
    // goes in at its row's place, or, when bookRating gives nothing for the value, the rating is
    // simply withdrawn.
    void rate(const SuggestionSources::RatingRow& row) {
        int32_t p = pupil(row.studentID);
        int32_t t = title(row.titleKey);
        sizeTitleTables();
        auto& list = ratingsOf[size_t(t)];
        std::erase_if(list, [&](const TitleRating& r) { return r.pupil == p; });
        auto rating = bookRating(row.rating);
        if (!rating) {
            ownRatings[size_t(p)].erase(t);
        } else {
            ownRatings[size_t(p)][t] = {*rating, row.ratedAt};
            list.insert(std::upper_bound(list.begin(), list.end(), row.id,
                                         [](int64_t id, const TitleRating& r) { return id < r.row; }),
                        {p, *rating, row.ratedAt, row.id});
        }
        // Counted afresh from the list instead of adjusted, so it can't drift from it. With no
        // ratings left there is no tally at all, rather than one of zeros.
        RatingTally tally;
        for (const auto& r : list)
            ++(r.rating == BookRating::loved  ? tally.loved
               : r.rating == BookRating::okay ? tally.okay
                                              : tally.notForMe);
        tallies[size_t(t)] = list.empty() ? std::nullopt : std::optional(tally);
    }
    // Puts a title back on the shelf with fresh details, or takes it off when no book is given. A
    // title taken off stays among the candidates and keeps its position for its return.
    bool shelve(const std::string& key, const std::optional<Book>& book) {
        int32_t t = lookUp(titleIndex, key);
        int32_t c = t < 0 ? -1 : candidateOf[size_t(t)];
        // Taking off a title that was never listed needs no work and succeeds. Putting one on
        // fails, as there is no candidate to fill.
        if (c < 0) return !book;
        Candidate& candidate = candidates[size_t(c)];
        candidate.onShelf = bool(book);
        if (book) fill(candidate, *book);
        return true;
    }

    SuggestionInsight build(const Student& pupil, int64_t limit, Date now) const;
};

SuggestionEngine::SuggestionEngine(SuggestionSources sources) {
    auto s = std::make_unique<Shared>();
    s->limitByReadingLevel = sources.limitByReadingLevel;
    s->region = sources.region;

    for (auto& row : sources.books) {
        // genres() reads no more than these three fields. They are copied here because the row's
        // title is moved away just below.
        Book asGenres;
        asGenres.title = row.title;
        asGenres.subjects = row.subjects;
        asGenres.dewey = row.dewey;
        s->bookIndex[row.id] = int32_t(s->books.size());
        s->books.push_back({.title = s->title(row.titleKey),
                            .name = std::move(row.title),
                            .authors = s->authors(row.authors),
                            .genres = genres(asGenres),
                            .level = std::move(row.readingLevel)});
    }

    // Pupils numbered in ascending order of id, so that each title's borrowers are in that order
    // as they are met.
    std::vector<int64_t> ids;
    // Gathers pupils from both loans and ratings, so the at() lookups further down find everyone,
    // including those who rated without borrowing.
    for (const auto& loan : sources.loans) ids.push_back(loan.studentID);
    for (const auto& rating : sources.ratings) ids.push_back(rating.studentID);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int64_t id : ids) s->pupil(id);
    // Makes room for the books' titles, which the readers are filed under below.
    s->sizeTitleTables();

    // Each pupil's titles in the order first met: a map per pupil while so many are met at once.
    std::vector<std::unordered_map<int32_t, size_t>> seenAt(ids.size());
    for (const auto& loan : sources.loans) {
        auto book = s->bookIndex.find(loan.bookID);
        if (book == s->bookIndex.end()) continue;
        int32_t t = s->books[size_t(book->second)].title;
        int32_t p = s->pupilIndex.at(loan.studentID);
        auto& seen = s->seenBy[size_t(p)];
        // Holds the place of a title in the pupil's list, which saves searching that list for each
        // loan as lend() does.
        auto [at, added] = seenAt[size_t(p)].try_emplace(t, seen.size());
        if (added)
            seen.push_back({t, book->second, loan.loanedAt});
        else if (seen[at->second].at < loan.loanedAt)
            seen[at->second] = {t, book->second, loan.loanedAt};
    }
    // Going by pupil number means going by ascending id, and a pupil has one entry per title, so
    // appending alone keeps each list ordered and free of repeats. lend() and the choice of the
    // first co-reader depend on that order.
    for (size_t p = 0; p < s->seenBy.size(); ++p)
        for (const auto& entry : s->seenBy[p]) s->readers[size_t(entry.title)].push_back(int32_t(p));

    // Appended as they come, so the ratings have to arrive by ascending row id: rate() later finds
    // its place in these lists by a binary search on it.
    for (const auto& row : sources.ratings) {
        auto rating = bookRating(row.rating);
        if (!rating) continue;
        int32_t t = s->title(row.titleKey);
        int32_t p = s->pupilIndex.at(row.studentID);
        s->ownRatings[size_t(p)][t] = {*rating, row.ratedAt};
        // A rating may name a title none of the books has, which adds a key, so the tables are
        // stretched before they are indexed.
        s->sizeTitleTables();
        s->ratingsOf[size_t(t)].push_back({p, *rating, row.ratedAt, row.id});
    }
    for (const auto& [key, tally] : sources.tallies) {
        int32_t t = s->title(key);
        s->sizeTitleTables();
        s->tallies[size_t(t)] = tally;
    }

    // Listings that aren't available are kept too, with onShelf false, so that shelve() can bring
    // them back later.
    for (auto& listing : sources.onShelf) {
        auto& c = s->candidates.emplace_back();
        // The key is taken before fill() moves the book out of the listing.
        c.title = s->title(listing.book.titleKey());
        c.position = int32_t(s->candidates.size() - 1);
        c.onShelf = listing.availability.isAvailable();
        s->fill(c, std::move(listing.book));
        s->sizeTitleTables();
        // If two listings share a title, shelve() will reach the later one.
        s->candidateOf[size_t(c.title)] = c.position;
    }
    shared_ = std::move(s);
}

// Copies the tables in full, so a change applied to one engine doesn't show in the other.
SuggestionEngine::SuggestionEngine(const SuggestionEngine& other) : shared_(std::make_unique<Shared>(*other.shared_)) {}

// Stops at the first shelf entry it can't place. By then the loans, the ratings and the earlier
// shelf entries are already in the tables and stay there.
bool SuggestionEngine::apply(const SuggestionChange& change) {
    Shared& s = *shared_;
    for (const auto& loan : change.loans) s.lend(loan);
    for (const auto& row : change.ratings) s.rate(row);
    for (const auto& [key, book] : change.shelf)
        if (!s.shelve(key, book)) return false;
    return true;
}

// Written out here because Shared is defined in this source file, and deleting it takes the full
// type.
SuggestionEngine::~SuggestionEngine() = default;

SuggestionInsight SuggestionEngine::build(const Student& pupil, int64_t limit, Date now) const {
    return shared_->build(pupil, limit, now);
}

SuggestionInsight SuggestionEngine::Shared::build(const Student& pupil, int64_t limit, Date now) const {
    // Falls from 1.0 for today towards 0.4, which old events never drop below. With a half-life of
    // 90 days, 90 days ago weighs 0.7 and 180 days ago 0.55. Moments later than now count as
    // today.
    auto recency = [&](int64_t t, double halfLife) {
        double days = std::max(0.0, now.secondsSince1970 - double(t)) / 86400.0;
        return 0.4 + 0.6 * std::exp2(-days / halfLife);
    };
    // Stand in for a pupil with no number yet. This method is const and can't add one, and the
    // references below need something that outlives them.
    static const std::vector<Seen> nothingSeen;
    static const std::unordered_map<int32_t, Rated> nothingRated;
    auto indexFound = pupilIndex.find(pupil.id);
    int32_t self = indexFound == pupilIndex.end() ? -1 : indexFound->second;
    const std::vector<Seen>& seen = self < 0 ? nothingSeen : seenBy[size_t(self)];
    const auto& own = self < 0 ? nothingRated : ownRatings[size_t(self)];
    auto ownRating = [&](int32_t t) -> std::optional<BookRating> {
        auto found = own.find(t);
        if (found == own.end()) return std::nullopt;
        return found->second.rating;
    };
    std::vector<char> isSeen(keys.size(), 0);
    for (const auto& s : seen) isSeen[size_t(s.title)] = 1;

    // Tastes: what the pupil liked lately, by author and by genre.
    struct Taste {
        int32_t author;
        double weight;
        const std::string* title;
    };
    std::vector<Taste> authorTastes;
    // Maps an author's number to a place in authorTastes, with -1 for none, so the scoring finds a
    // taste without searching.
    std::vector<int32_t> tasteOf(authorNames.size(), -1);
    std::array<std::optional<double>, genreCount> genreTastes;
    for (const auto& s : seen) {
        const BookInfo& book = books[size_t(s.book)];
        // A rating refreshes a loan: a book borrowed a year ago but rated today weighs as today's.
        int64_t latest = s.at;
        if (auto rated = own.find(s.title); rated != own.end()) latest = std::max(latest, rated->second.at);
        // A loved book borrowed 90 days ago and rated then gives 2.0 * 0.7 = 1.4; one rated "not
        // for me" today gives -1.5.
        double w = ownFactor(ownRating(s.title)) * recency(latest, 90);
        for (int32_t author : book.authors) {
            int32_t& slot = tasteOf[size_t(author)];
            if (slot < 0) {
                slot = int32_t(authorTastes.size());
                authorTastes.push_back({author, w, &book.name});
            } else {
                Taste& taste = authorTastes[size_t(slot)];
                // The book named for an author changes when its weight alone exceeds the sum so
                // far, so the comparison has to come before the addition. After weights 0.7 and
                // 2.0 the second is named, with a sum of 2.7, and a third of 1.0 leaves the name
                // as it is.
                if (w > taste.weight) taste.title = &book.name;
                taste.weight += w;
            }
        }
        for (ReadingGenre g : book.genres) genreTastes[size_t(g)] = genreTastes[size_t(g)].value_or(0) + w;
    }

    // Level: the pupil's own, nudged up by what they enjoyed lately, else worked out from it.
    std::vector<const Seen*> recent;
    // An unrated book passes too, since an empty optional differs from any rating.
    for (const auto& s : seen)
        if (ownRating(s.title) != BookRating::notForMe && !books[size_t(s.book)].level.empty()) recent.push_back(&s);
    std::stable_sort(recent.begin(), recent.end(), [](const Seen* a, const Seen* b) { return a->at > b->at; });
    // The cut comes before the levels are parsed, so a text without a number, such as "Blue",
    // takes up one of the six places.
    if (recent.size() > 6) recent.resize(6);
    struct Tally {
        std::string scheme;
        double sum = 0, weight = 0;
        // The weight can't be 0 here: a tally gets its first entry as soon as it is made, and no
        // entry weighs less than 0.4.
        double mean() const { return sum / weight; }
    };
    std::vector<Tally> levelTally;
    for (const Seen* s : recent) {
        auto parts = ReadingFit::parseLevel(books[size_t(s->book)].level);
        if (!parts || parts->number <= 0) continue;
        double f = lovedBonus(ownRating(s->title)) * recency(s->at, 60);
        auto it = std::find_if(levelTally.begin(), levelTally.end(),
                               [&](const Tally& t) { return t.scheme == parts->letters; });
        if (it == levelTally.end()) it = levelTally.insert(levelTally.end(), Tally{parts->letters});
        // A weighted average per scheme. Level 4 loved today weighs 1.5 and level 5 unrated from
        // 60 days ago weighs 0.7, so the mean is (6 + 3.5) / 2.2, about 4.3.
        it->sum += f * parts->number;
        it->weight += f;
    }
    std::optional<Level> estimate;
    bool nudged = false;
    auto ownLevel = ReadingFit::parseLevel(pupil.readingLevel);
    bool ownLevelSet = ownLevel && ownLevel->number > 0;
    if (ownLevelSet) {
        estimate = Level{ownLevel->letters, ownLevel->number};
        auto it = std::find_if(levelTally.begin(), levelTally.end(),
                               [&](const Tally& t) { return t.scheme == ownLevel->letters; });
        // The level set for the pupil is only ever moved up, halfway, and takes solid evidence: a
        // book weighs at most 1.5, so a weight of 3 needs at least two. With level 4 set and a
        // mean of 5, the mean exceeds 4.4 and the estimate becomes 4.5.
        if (it != levelTally.end() && it->weight >= 3.0 && it->mean() > ownLevel->number * 1.1) {
            estimate->number = (ownLevel->number + it->mean()) * 0.5;
            nudged = true;
        }
    } else if (!levelTally.empty()) {
        const Tally* heaviest = &levelTally.front();
        // On equal weight the scheme met first wins, which is that of the more recent loan.
        for (const auto& t : levelTally)
            if (t.weight > heaviest->weight) heaviest = &t;
        // A single loved book borrowed today just reaches 1.5; a single unrated one, at 1.0 or
        // less, is not enough to guess from.
        if (heaviest->weight >= 1.5) estimate = Level{heaviest->scheme, heaviest->mean()};
    }
    // Compared in lower case, shown as the school wrote it ("Blue").
    std::string levelShown = text::trimmedSpacesAndTabs(pupil.readingLevel);
    // Without a set level or an estimate, the text of the latest book that has a level is used.
    // This is how levels made of words alone come into play.
    if (levelShown.empty() && !estimate && !recent.empty())
        levelShown = text::trimmedSpacesAndTabs(books[size_t(recent.front()->book)].level);
    const std::string levelText = text::lowercased(levelShown);
    // Both are -2 when there is nothing to compare. Candidates hold -1 or more, so then none of
    // them matches.
    int32_t estimatedScheme = estimate ? lookUp(schemeIndex, estimate->scheme) : -2;
    int32_t sameLevelText = levelText.empty() ? -2 : lookUp(levelTextIndex, levelText);

    // Co-readers: who borrowed the pupil's titles, and the first of those titles each shares.
    std::vector<double> coReader(seenBy.size(), 0);
    std::vector<const std::string*> firstShared(seenBy.size(), nullptr);
    for (const auto& s : seen) {
        double bonus = lovedBonus(ownRating(s.title));
        for (int32_t p : readers[size_t(s.title)]) {
            if (p == self) continue;
            if (!firstShared[size_t(p)]) firstShared[size_t(p)] = &books[size_t(s.book)].name;
            // A pupil who shares two titles, one of them loved by the pupil asked about, weighs
            // 2.5. The name kept above is that of the first shared title in the order of the
            // pupil's loans.
            coReader[size_t(p)] += bonus;
        }
    }
    // Target ages.
    std::optional<AgeRange> ages;
    // A reading age of 9 aims at 8 to 10. A value below 1 counts as not set, and the year group is
    // tried, which may give no range either.
    if (pupil.readingAge >= 1)
        ages = AgeRange{std::max<int64_t>(0, pupil.readingAge - 1), pupil.readingAge + 1};
    else
        ages = StudentAge::range(pupil.yearGroup, region);

    SuggestionInsight insight;
    // Profile lines.
    if (ownLevelSet && nudged)
        insight.profile.push_back(tr("Reading level: %@ as set, nudged up to about %@ by books they enjoyed lately.",
                                     {pupil.readingLevel, formatLevel(estimate->number)}));
    else if (ownLevelSet)
        insight.profile.push_back(tr("Reading level: %@, as set.", {pupil.readingLevel}));
    else if (estimate)
        insight.profile.push_back(
            tr("Reading level: about %@, worked out from the books they have read lately. Set "
               "one on their record to override it.",
               {formatLevel(estimate->number)}));
    else if (!levelText.empty())
        insight.profile.push_back(tr("Reading level: %@, as set or from the last book they read.", {levelShown}));
    else
        insight.profile.push_back(
            tr("No reading level is set, and none of the books they have read has one, so level isn't used."));
    if (!ages) {
        insight.profile.push_back(tr("No reading age, and the year group doesn't give an age, so age isn't used."));
    } else {
        std::string label = ages->from == ages->to ? std::to_string(ages->from)
                                                   : std::to_string(ages->from) + "\u2013" + std::to_string(ages->to);
        if (pupil.readingAge >= 1)
            insight.profile.push_back(
                tr("Aiming at ages %@, from a reading age of %@.", {label, std::to_string(pupil.readingAge)}));
        else
            insight.profile.push_back(tr("Aiming at ages %@, from the year group (%@).", {label, pupil.yearGroup}));
    }
    {
        // Pointers into authorTastes hold here because that vector no longer grows. The sorts are
        // stable, so equal weights keep the order in which the authors were met and, for genres,
        // the declared order.
        std::vector<const Taste*> liked;
        for (const auto& t : authorTastes)
            if (t.weight > 0) liked.push_back(&t);
        std::stable_sort(liked.begin(), liked.end(),
                         [](const Taste* a, const Taste* b) { return a->weight > b->weight; });
        std::vector<std::pair<ReadingGenre, double>> likedGenres;
        for (size_t g = 0; g < genreCount; ++g)
            if (genreTastes[g] && *genreTastes[g] > 0) likedGenres.emplace_back(ReadingGenre(g), *genreTastes[g]);
        std::stable_sort(likedGenres.begin(), likedGenres.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string> parts;
        for (size_t i = 0; i < liked.size() && i < 3; ++i)
            parts.push_back(capitalisedWords(authorNames[size_t(liked[i]->author)]));
        for (size_t i = 0; i < likedGenres.size() && i < 3; ++i)
            parts.push_back(inSentence(vevuvez::title(likedGenres[i].first)));
        if (!parts.empty()) {
            std::string joined;
            for (const auto& part : parts) joined += (joined.empty() ? "" : tr("list|, ")) + part;
            insight.profile.push_back(tr("Liked lately: %@.", {joined}));
        }
    }
    {
        std::string line =
            VevuvezLocalisation::plural(int64_t(seen.size()), "%@ book read so far", "%@ books read so far");
        // Counts the pupil's ratings as such, which can include titles they never borrowed.
        if (!own.empty()) line += ", " + VevuvezLocalisation::plural(int64_t(own.size()), "one|%@ rated", "%@ rated");
        insight.profile.push_back(line);
    }

    // Scoring. The texts are written only for the picks: `lines` is null while every title is
    // scored, and set when a pick is scored again to say why.
    struct Lines {
        std::vector<std::pair<std::string, double>> reasons, details;
        std::optional<std::string> levelReason;
    };
    // One function serves both ranking and explaining, so the texts can't disagree with the
    // numbers. The texts are passed as callables and run just when lines is set, which spares
    // translating for candidates that aren't picked. Reasons speak to the pupil as "you"; details
    // speak about the pupil as "they".
    auto score = [&](const Candidate& c, Lines* lines) -> std::optional<double> {
        double total = 0;
        auto reason = [&](auto&& text, double v) {
            if (lines) lines->reasons.emplace_back(text(), v);
        };
        auto detail = [&](auto&& text, double v) {
            if (lines) lines->details.emplace_back(text(), v);
        };
        for (int32_t author : c.authors) {
            int32_t slot = tasteOf[size_t(author)];
            if (slot < 0) continue;
            const Taste& taste = authorTastes[size_t(slot)];
            // A disliked author adds nothing but takes nothing away either, unlike a disliked
            // genre below.
            if (taste.weight <= 0) continue;
            // A weight of 2 gives 10 points, and from 3 upwards it stays at 15, the largest single
            // term in the score.
            double term = taste.weight > 3 ? 15 : 5 * taste.weight;
            total += term;
            reason([&] { return tr("Because you read %@", {*taste.title}); }, term);
            detail([&] { return tr("Same author as “%@”, which they read", {*taste.title}); }, term);
        }
        // What co-readers borrowed: summed from the title's own readers, which for a title on the
        // shelf are few, rather than from every title of every co-reader.
        double sum = 0;
        int32_t firstReader = -1;
        for (int32_t p : readers[size_t(c.title)])
            if (double w = coReader[size_t(p)]; w > 0) {
                sum += w;
                // The readers are in ascending order of id, so the title named in the reason comes
                // from the co-reader with the lowest id and doesn't change from run to run.
                if (firstReader < 0) firstReader = p;
            }
        if (sum > 0) {
            // One co-reader with one shared title gives 3; the term stops growing at a sum of 4.
            double term = std::min(2 + sum, 6.0);
            const std::string* linkTitle = firstShared[size_t(firstReader)];
            if (linkTitle && !linkTitle->empty()) {
                reason([&] { return tr("Readers of %@ also borrowed this", {*linkTitle}); }, term);
                detail([&] { return tr("Children who read “%@” also borrowed this", {*linkTitle}); }, term);
            } else {
                reason([&] { return tr("Other readers like you borrowed this"); }, term);
                detail([&] { return tr("Children who read the same books borrowed this"); }, term);
            }
            total += term;
        }
        for (ReadingGenre g : c.genres) {
            const auto& taste = genreTastes[size_t(g)];
            if (!taste) continue;
            double G = *taste;
            auto name = [&] { return inSentence(vevuvez::title(g)); };
            if (G > 0) {
                // Liking is capped at 4 per genre, while the dislike below goes in at full size.
                double term = std::min(G, 4.0);
                total += term;
                reason([&] { return tr("More %@", {name()}); }, term);
                detail([&] { return tr("They have been enjoying %@", {name()}); }, term);
            } else if (G < 0) {
                total += G;
                detail([&] { return tr("They didn't take to %@", {name()}); }, G);
            }
        }
        double ratedSum = 0, ratedWeight = 0;
        for (const auto& r : ratingsOf[size_t(c.title)]) {
            double f = recency(r.at, 180);
            ratedSum += ratingValue(r.rating) * f;
            ratedWeight += f;
        }
        // One or two stray ratings shouldn't sway the score: two made today just reach 2.0, while
        // two from 180 days ago come to 1.4 and are ignored. With two "loved" today and one "not
        // for me" 180 days ago, the mean is (4 - 1.4) / 2.7, about 0.96.
        if (ratedWeight >= 2.0) {
            double mean = ratedSum / ratedWeight;
            total += mean;
            detail(
                [&] { return mean >= 0 ? tr("Other children rated it well") : tr("Other children rated it poorly"); },
                mean);
            // The extra 1 just moves this text up among the reasons; the total has already had the
            // mean.
            if (const auto& tally = tallies[size_t(c.title)]; tally && tally->loved >= 2)
                reason([&] { return tally->lovedText().value_or(""); }, mean + 1);
        }
        const std::string& bookLevel = c.book.readingLevel;
        if (!bookLevel.empty()) {
            if (estimate && estimate->number > 0 && c.scheme == estimatedScheme) {
                // c.level holds a value here: a matching scheme is 0 or more, and fill() gives
                // such a number just when the level was parsed. For an estimate of 4, a book at
                // 3.4 is comfortable (0.85), 4.5 is right (1.125), 5 is a stretch (1.25), and 5.5
                // (1.375) is dropped.
                double ratio = c.level->number / estimate->number;
                double term;
                const char* said;
                const char* why = nullptr;
                if (ratio < 0.75) {
                    term = -1.5, said = "Well below their level (%@)";
                } else if (ratio < 0.9) {
                    term = 2, said = "A comfortable read at their level (%@)";
                } else if (ratio <= 1.15) {
                    term = 6, said = "Right at their level (%@)", why = "Right level for you";
                } else if (ratio <= 1.3) {
                    term = 3, said = "A little above their level (%@)", why = "A little harder, to stretch you";
                } else {
                    // Too hard outweighs everything else, so the book is left out whatever it has
                    // scored so far.
                    return std::nullopt;
                }
                total += term;
                detail([&] { return tr(said, {bookLevel}); }, term);
                if (why && lines) lines->levelReason = tr(why);
            } else if (c.levelText == sameLevelText) {
                total += 4;
                detail([&] { return tr("The same level as they usually read (%@)", {bookLevel}); }, 4);
                if (lines) lines->levelReason = tr("Right level for you");
            }
        }
        if (ages && (c.book.ageFrom > 0 || c.book.ageTo > 0)) {
            // A bound that isn't set is left open, as 0 below and 99 above. The ranges need just
            // overlap: a pupil at 8 to 10 suits a book for 9 to 12, but not one from 12 up.
            int64_t from = c.book.ageFrom > 0 ? c.book.ageFrom : 0;
            int64_t to = c.book.ageTo > 0 ? c.book.ageTo : 99;
            if (ages->to >= from && ages->from <= to) {
                total += 2;
                // Ranked at 1.0 although it adds 2 to the total, so that more personal reasons
                // tend to come first.
                reason([&] { return tr("Right for your age"); }, 1.0);
                detail([&] { return tr("Suits their age"); }, 2.0);
            } else {
                total += -4;
                detail([&] { return tr("Outside the age they are aiming at"); }, -4.0);
            }
        }
        return total;
    };

    // Each kept title's first author rides with its score: the rounds below pass over every kept
    // title, and the candidates themselves are far apart in memory.
    struct Scored {
        const Candidate* candidate;
        double score;
        int32_t author;  // the first; -1 for none
    };
    std::vector<Scored> kept;
    kept.reserve(candidates.size());
    for (const auto& c : candidates) {
        // The cheap tests come first, before a book is scored in full.
        if (!c.onShelf || isSeen[size_t(c.title)]) continue;
        if (limitByReadingLevel && ReadingFit::note(c.book, pupil, region)) continue;
        auto total = score(c, nullptr);
        if (total && *total > 0) kept.push_back({&c, *total, c.authors.empty() ? -1 : c.authors.front()});
    }

    // By title in code point order, then in the listing's order.
    auto comesFirst = [](const Candidate& a, const Candidate& b) {
        // The position settles equal titles, so two different candidates never tie and the picks
        // come out the same each time.
        int order = a.book.title.compare(b.book.title);
        return order < 0 || (order == 0 && a.position < b.position);
    };
    // Picks, in the order of score and then title: each round takes the highest score after
    // damping each author's titles by a quarter per pick of theirs; a tie goes to the title that
    // comes first in that order, so nothing needs sorting whole.
    std::vector<std::pair<int32_t, int>> picksByAuthor;  // as few as the picks
    // A limit of 0 or less gives no picks, and the profile lines are still returned.
    while (int64_t(insight.picks.size()) < limit && !kept.empty()) {
        size_t best = 0;
        double bestValue = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            // Damping changes just the comparison, never the stored score. With scores 10 and 9
            // for one author and 7 for another, 10 goes first; then 9 * 0.75 = 6.75 loses to 7,
            // and the 9 comes third.
            double adjusted = kept[i].score;
            if (const int32_t author = kept[i].author; author >= 0)
                for (const auto& [picked, n] : picksByAuthor)
                    if (picked == author) adjusted *= std::pow(0.75, n);
            bool better = i == 0 || adjusted > bestValue;
            if (!better && adjusted == bestValue) {
                const Scored& a = kept[i];
                const Scored& b = kept[best];
                // When damped values are equal, the higher undamped score wins before the title is
                // looked at.
                better = a.score > b.score || (a.score == b.score && comesFirst(*a.candidate, *b.candidate));
            }
            if (better) best = i, bestValue = adjusted;
        }
        // Copied out, because its place is then filled by the last entry. That shuffles the list,
        // which does no harm, as ties are settled by score and title and not by place.
        const Scored pick = kept[best];
        kept[best] = kept.back();
        kept.pop_back();
        if (pick.author >= 0) {
            auto found = std::find_if(picksByAuthor.begin(), picksByAuthor.end(),
                                      [&](const auto& p) { return p.first == pick.author; });
            if (found == picksByAuthor.end())
                picksByAuthor.emplace_back(pick.author, 1);
            else
                ++found->second;
        }

        Lines lines;
        // Gives the same total as before, since scoring doesn't depend on earlier picks, so the
        // result is dropped and just the texts are used.
        score(*pick.candidate, &lines);
        std::stable_sort(lines.reasons.begin(), lines.reasons.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string reason;
        // Without any reason the level text stands alone, or a general phrase if there is none
        // either. Otherwise the strongest reason leads, and the level text follows it after a dot.
        if (lines.reasons.empty())
            reason = lines.levelReason.value_or(tr("A good book to try"));
        else if (reason = lines.reasons.front().first; lines.levelReason && reason != *lines.levelReason)
            reason += " · " + *lines.levelReason;
        // Sorted by size regardless of sign, so a penalty of -4 is listed above a gain of 2.
        std::stable_sort(lines.details.begin(), lines.details.end(),
                         [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
        // The score is the undamped one, so along the picks it may rise again where an author was
        // held back.
        BookSuggestion suggestion{.book = pick.candidate->book, .reason = std::move(reason), .score = pick.score};
        for (const auto& [text, value] : lines.details) suggestion.details.push_back(signedTenths(value) + text);
        insight.picks.push_back(std::move(suggestion));
    }
    return insight;
}

}  // namespace vevuvez
