#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/CirculationState.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr size_t titleKeysPerStatement = 400;

// The title keys met so far, each numbered in the order met: open addressing over one text that
// holds every key, so that a key costs no allocation of its own.
class TitleKeys {
public:
    // The number of `key`, and whether it is new (numbered size() - 1).
    std::pair<size_t, bool> add(std::string_view key) {
        if ((spans_.size() + 1) * 2 > slots_.size()) grow();
        uint64_t hash = std::hash<std::string_view>{}(key);
        size_t at = slotOf(key, hash);
        if (slots_[at].title != empty) return {slots_[at].title, false};
        slots_[at] = {hash, uint32_t(spans_.size())};
        spans_.emplace_back(text_.size(), key.size());
        text_.append(key);
        return {spans_.size() - 1, true};
    }
    std::optional<size_t> find(std::string_view key) const {
        if (slots_.empty()) return std::nullopt;
        size_t at = slotOf(key, std::hash<std::string_view>{}(key));
        if (slots_[at].title == empty) return std::nullopt;
        return slots_[at].title;
    }
    size_t size() const { return spans_.size(); }
    std::string_view key(size_t title) const {
        return std::string_view(text_).substr(spans_[title].first, spans_[title].second);
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    struct Slot {
        uint64_t hash = 0;
        uint32_t title = empty;
    };

    size_t slotOf(std::string_view key, uint64_t hash) const {
        size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.title == empty || (slot.hash == hash && this->key(slot.title) == key)) return at;
        }
    }
    void grow() {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(1024, slots_.size() * 2)));
        size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.title == empty) continue;
            size_t at = slot.hash & mask;
            while (slots_[at].title != empty) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::string text_;
    std::vector<std::pair<size_t, size_t>> spans_;  // of each key in text_
};

// One title of a grouped listing, gathered row by row.
struct Title {
    // Its first row in the listing's order stands in the title's listing; shelfRow, in the rows
    // kept beside, is its listed copy with the smallest id on the shelf when that is another.
    std::optional<size_t> shelfRow;
    std::optional<int64_t> shelfRowID;  // that copy's id, or the first row's when it is that copy
    int64_t copies = 0, available = 0, reservations = 0;
    std::optional<int64_t> shelfCopy;  // of all its copies, the smallest id on the shelf
    const CirculationState::Out* dueFirst = nullptr;
    int64_t dueFirstCopy = 0;

    // Copies may come in any order: ties go to the smaller id.
    void add(int64_t copy, const CirculationState& state) {
        ++copies;
        if (auto out = state.onLoan.find(copy); out != state.onLoan.end()) {
            const Date& due = out->second.dueAt;
            if (!dueFirst || due < dueFirst->dueAt || (due == dueFirst->dueAt && copy < dueFirstCopy)) {
                dueFirst = &out->second;
                dueFirstCopy = copy;
            }
        } else if (!state.heldFor.contains(copy)) {
            ++available;
            if (!shelfCopy || copy < *shelfCopy) shelfCopy = copy;
        }
    }
};

// The listing one per title: `titleLimit` titles of the search at most, else every match.
void groupedListings(LibraryStore::Internals store, const std::string& search, std::optional<int64_t> titleLimit,
                     const CirculationState& state, std::vector<BookListing>& out) {
    // out[i] is titles[i], its book the title's first row until the shelf copy is known.
    std::vector<Title> titles;
    std::vector<Book> shelfRows;
    TitleKeys titleOf;
    // An empty search with no limit lists every copy of every title itself.
    bool everyCopyListed = !titleLimit && text::trimmed(search).empty();

    store.forEachListedBook(search, titleLimit, bool(titleLimit), [&](Book& book, std::string_view key) {
        int64_t id = book.id;
        auto [index, isNew] = titleOf.add(key);
        if (isNew) {
            titles.emplace_back();
            if (state.isAvailable(id)) titles.back().shelfRowID = id;
            out.emplace_back().book = std::move(book);
        } else if (Title& title = titles[index];
                   (!title.shelfRowID || id < *title.shelfRowID) && state.isAvailable(id)) {
            title.shelfRowID = id;
            if (title.shelfRow) {
                // The replaced row's texts are reused for the next one.
                std::swap(shelfRows[*title.shelfRow], book);
            } else {
                title.shelfRow = shelfRows.size();
                shelfRows.push_back(std::move(book));
            }
        }
        if (everyCopyListed) titles[index].add(id, state);
        return true;
    });

    if (!everyCopyListed) {
        for (size_t start = 0; start < titleOf.size(); start += titleKeysPerStatement) {
            size_t end = std::min(titleOf.size(), start + titleKeysPerStatement);
            std::string sql = "SELECT id, title_key FROM books WHERE title_key IN (";
            std::vector<SQLiteValue> parameters;
            for (size_t i = start; i < end; ++i) {
                sql += i == start ? "?" : ",?";
                parameters.emplace_back(std::string(titleOf.key(i)));
            }
            sql += ")";
            store.db_.forEachRow(sql, parameters, [&](const SQLiteDatabase::RowView& row) {
                if (auto found = titleOf.find(row.textView(1))) titles[*found].add(row.int_(0), state);
            });
        }
    }
    for (const auto& [key, count] : state.queuedByTitle)
        if (auto found = titleOf.find(key)) titles[*found].reservations = count;

    for (size_t i = 0; i < titles.size(); ++i) {
        Title& title = titles[i];
        BookListing& listing = out[i];
        if (title.copies == 0) title.add(listing.book.id, state);  // removed meanwhile: the row still counts
        if (title.shelfCopy && *title.shelfCopy != listing.book.id) {
            if (title.shelfRow && shelfRows[*title.shelfRow].id == *title.shelfCopy)
                listing.book = std::move(shelfRows[*title.shelfRow]);
            else if (auto shelf = store.bookForListing(*title.shelfCopy))
                listing.book = std::move(*shelf);
        }
        if (title.shelfCopy)
            listing.availability = Availability::available();
        else if (title.dueFirst)
            listing.availability = Availability::onLoan(title.dueFirst->borrowerID, title.dueFirst->dueAt);
        else
            listing.availability = state.availability(listing.book.id);
        listing.reservationCount = title.reservations;
        listing.copies = title.copies;
        listing.copiesAvailable = title.available;
    }
}

}  // namespace

std::vector<BookListing> LibraryStore::listings(const std::string& search, bool onShelfOnly, bool groupCopies,
                                                std::optional<int64_t> limit) {
    if (remote_) return remoteCall(calls::listings, search, onShelfOnly, groupCopies, limit);
    if (limit && *limit < 0) limit = 0;

    CirculationState state = CirculationState::read(db_);

    std::vector<BookListing> out;
    if (!groupCopies) {
        internals().forEachListedBook(
            search, onShelfOnly ? std::nullopt : limit, false, [&](Book& book, std::string_view) {
                int64_t id = book.id;
                bool available = state.isAvailable(id);
                out.push_back({.book = std::move(book),
                               .availability = state.availability(id),
                               .reservationCount = CirculationState::count(state.queuedByCopy, id),
                               .copies = 1,
                               .copiesAvailable = available ? 1 : 0});
                return true;
            });
    } else {
        groupedListings(internals(), search, onShelfOnly || !limit ? std::nullopt : limit, state, out);
    }

    if (onShelfOnly) std::erase_if(out, [](const BookListing& listing) { return !listing.availability.isAvailable(); });
    if (limit && out.size() > size_t(*limit)) out.resize(size_t(*limit));
    return out;
}

}  // namespace vevuvez
