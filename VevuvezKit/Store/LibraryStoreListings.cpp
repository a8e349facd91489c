#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/CirculationState.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr size_t titleKeysPerStatement = 400;

}  // namespace

std::vector<BookListing> LibraryStore::listings(const std::string& search, bool onShelfOnly, bool groupCopies,
                                                std::optional<int64_t> limit) {
    if (remote_) return remoteCall(calls::listings, search, onShelfOnly, groupCopies, limit);
    if (limit && *limit < 0) limit = 0;

    CirculationState state = CirculationState::read(db_);

    std::vector<BookListing> out;
    if (!groupCopies) {
        auto books = searchBooks(search, onShelfOnly ? std::nullopt : limit);
        out.reserve(books.size());
        for (auto& book : books) {
            int64_t id = book.id;
            bool available = state.isAvailable(id);
            out.push_back({.book = std::move(book),
                           .availability = state.availability(id),
                           .reservationCount = CirculationState::count(state.queuedByCopy, id),
                           .copies = 1,
                           .copiesAvailable = available ? 1 : 0});
        }
    } else {
        std::vector<Book> books;
        std::unordered_map<std::string, std::vector<int64_t>> copiesByTitle;
        if (onShelfOnly || !limit) {
            books = searchBooks(search, std::nullopt);
            // In the title-key index's order: each title's copies still come in id order.
            db_.forEachRow(
                "SELECT id, title_key FROM books ORDER BY title_key, id", {},
                [&](const SQLiteDatabase::RowView& row) { copiesByTitle[row.text(1)].push_back(row.int_(0)); });
        } else {
            books = internals().searchTitles(search, *limit);
            std::vector<std::string> keys;
            std::unordered_set<std::string> seen;
            for (const auto& book : books) {
                std::string key = book.titleKey();
                if (seen.insert(key).second) keys.push_back(std::move(key));
            }
            for (size_t start = 0; start < keys.size(); start += titleKeysPerStatement) {
                size_t end = std::min(keys.size(), start + titleKeysPerStatement);
                std::string sql = "SELECT id, title_key FROM books WHERE title_key IN (";
                std::vector<SQLiteValue> parameters;
                for (size_t i = start; i < end; ++i) {
                    sql += i == start ? "?" : ",?";
                    parameters.emplace_back(keys[i]);
                }
                sql += ") ORDER BY id";
                for (const auto& row : db_.query(sql, parameters))
                    copiesByTitle[row.string("title_key")].push_back(row.int_("id"));
            }
        }

        // The whole list holds most shelf copies already; only others are read again.
        std::unordered_map<int64_t, size_t> fetched;
        if (onShelfOnly || !limit) {
            fetched.reserve(books.size());
            for (size_t i = 0; i < books.size(); ++i) fetched.emplace(books[i].id, i);
        }
        std::unordered_set<std::string> shown;
        out.reserve(books.size());
        for (auto& book : books) {
            std::string key = book.titleKey();
            if (!shown.insert(key).second) continue;
            auto listed = copiesByTitle.find(key);
            std::vector<int64_t> own{book.id};
            const std::vector<int64_t>& copies = listed == copiesByTitle.end() ? own : listed->second;

            std::vector<int64_t> available;
            const CirculationState::Out* dueFirst = nullptr;
            for (int64_t copy : copies) {
                if (state.isAvailable(copy)) available.push_back(copy);
                auto out = state.onLoan.find(copy);
                if (out != state.onLoan.end() && (!dueFirst || out->second.dueAt < dueFirst->dueAt))
                    dueFirst = &out->second;
            }

            BookListing listing;
            if (!available.empty() && available.front() != book.id) {
                auto inList = fetched.find(available.front());
                auto shelfCopy = inList != fetched.end() ? std::optional<Book>(books[inList->second])
                                                         : internals().bookForListing(available.front());
                listing.book = shelfCopy ? std::move(*shelfCopy) : std::move(book);
            } else {
                listing.book = std::move(book);
            }
            if (!available.empty())
                listing.availability = Availability::available();
            else if (dueFirst)
                listing.availability = Availability::onLoan(dueFirst->borrowerID, dueFirst->dueAt);
            else
                listing.availability = state.availability(listing.book.id);
            listing.reservationCount = CirculationState::count(state.queuedByTitle, key);
            listing.copies = int64_t(copies.size());
            listing.copiesAvailable = int64_t(available.size());
            out.push_back(std::move(listing));
        }
    }

    if (onShelfOnly) std::erase_if(out, [](const BookListing& listing) { return !listing.availability.isAvailable(); });
    if (limit && out.size() > size_t(*limit)) out.resize(size_t(*limit));
    return out;
}

}  // namespace vevuvez
