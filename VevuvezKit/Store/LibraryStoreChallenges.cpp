/*
 * Keeps the library's challenge account and the set of joined challenges as JSON in the assets,
 * and works out reading totals from returned loans. Reads and writes share the same two asset
 * keys. Joining or leaving reads the stored set, changes it and writes it back in one transaction,
 * while the totals are computed afresh from the loans, books and students tables.
 */
#include <algorithm>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/Calls/Challenges.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Both keys name data already stored in libraries; changing one would leave the existing value
// unread.
constexpr const char* accountKey = "challengeAccount";
constexpr const char* joinedKey = "challengeJoined";

// Parsing runs with exceptions off, so broken JSON yields a discarded value that fails the array
// test. One element that can't be read as an integer empties the whole result rather than giving a
// partial set.
std::set<int64_t> joinedFrom(const std::optional<Bytes>& data) {
    std::set<int64_t> joined;
    if (!data) return joined;
    Json list = Json::parse(data->begin(), data->end(), nullptr, false);
    if (!list.is_array()) return joined;
    try {
        for (const Json& id : list) joined.insert(json::toInt64(id, ""));
    } catch (const DecodingError&) {
        return {};
    }
    return joined;
}

Bytes encoded(const Json& value) {
    std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace

std::optional<ChallengeAccount> LibraryStore::challengeAccount() {
    if (remote_) return remoteCall(calls::challengeAccount);
    auto data = asset(accountKey);
    if (!data) return std::nullopt;
    Json stored = Json::parse(data->begin(), data->end(), nullptr, false);
    // Stored data that fromJson rejects with a DecodingError counts as no account; other
    // exceptions still reach the caller.
    try {
        return ChallengeAccount::fromJson(stored);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void LibraryStore::saveChallengeAccount(const std::optional<ChallengeAccount>& account) {
    if (remote_) return remoteCall(calls::saveChallengeAccount, account);
    setAsset(accountKey, account ? std::optional(encoded(account->toJson())) : std::nullopt);
}

std::set<int64_t> LibraryStore::joinedChallenges() {
    // The remote call returns the ids as a list, which is turned back into a set here.
    if (remote_) {
        std::vector<int64_t> ids = remoteCall(calls::joinedChallenges);
        return {ids.begin(), ids.end()};
    }
    return joinedFrom(asset(joinedKey));
}

void LibraryStore::setChallengeJoined(int64_t id, bool joined) {
    if (remote_) return remoteCall(calls::setChallengeJoined, id, joined);
    transaction([&] {
        std::optional<Bytes> stored;
        // The row is read inside the transaction that writes it, so that a change made between the
        // two steps isn't overwritten with an older set.
        if (auto rows = db_.query("SELECT data FROM assets WHERE key = ?", {joinedKey}); !rows.empty())
            stored = rows.front().data("data");
        std::set<int64_t> ids = joinedFrom(stored);
        // Joining twice leaves the set as it was, but leaving a challenge that isn't in it throws
        // before anything is written.
        if (joined)
            ids.insert(id);
        else if (ids.erase(id) == 0)
            throw RowNotFound("id", tr("The library hasn't joined that challenge."));
        db_.query("INSERT INTO assets(key, data) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET data = excluded.data",
                  {joinedKey, encoded(Json(std::vector<int64_t>(ids.begin(), ids.end())))});
    });
}

// Counts one book per student and title. A student who returns two copies of a title with 100 and
// 120 pages in the period adds 1 book and 120 pages; two students returning that title add 2
// books. The range includes from and excludes to, so a return on the boundary of two adjoining
// periods falls in just one of them.
ChallengeTotals LibraryStore::challengeTotals(Date from, Date to) {
    if (remote_) return remoteCall(calls::challengeTotals, from, to);
    ChallengeTotals totals;
    for (const auto& row :
         db_.query("SELECT books.title_key, MAX(books.page_count) AS pages FROM loans JOIN books ON books.id = "
                   "loans.book_id\n"
                   "JOIN students ON students.id = loans.student_id\n"
                   "WHERE loans.returned_at IS NOT NULL AND loans.returned_at >= ? AND loans.returned_at < ? AND "
                   "students.left_at IS NULL\n"
                   "GROUP BY loans.student_id, books.title_key",
                   {from.databaseValue(), to.databaseValue()})) {
        ++totals.books;
        totals.pages += row.int_("pages");
    }
    // The student count ignores the period and leaves out those with left_at set, matching the
    // filter on the loans above.
    auto students = db_.query("SELECT COUNT(*) AS n FROM students WHERE left_at IS NULL");
    totals.students = students.empty() ? 0 : students.front().int_("n");
    return totals;
}

}  // namespace vevuvez
