/*
 * Converts stocktakes, their results and the answers to single scans to JSON and back, and works
 * out the share of books found. A result contains its stocktake and three lists of items, and
 * leaves their conversion to those types, so a key changed there changes in the result too. Values
 * that may be absent are added after the object is built and are read back as optionals.
 */
#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json Stocktake::toJson() const {
    Json j = {
        {"id", id}, {"name", name}, {"scope", scope}, {"startedAt", json::fromDate(startedAt)}, {"scanned", scanned}};
    // An open stocktake has no finish date, and isOpen depends on that absence surviving the round
    // trip.
    json::putOptional(j, "finishedAt", finishedAt);
    return j;
}

Stocktake Stocktake::fromJson(const Json& j) {
    using namespace json;
    return Stocktake{
        .id = read<int64_t>(j, "id"),
        .name = read<std::string>(j, "name"),
        .scope = read<std::string>(j, "scope"),
        .startedAt = read<Date>(j, "startedAt"),
        .finishedAt = readOptional<Date>(j, "finishedAt"),
        .scanned = read<int64_t>(j, "scanned"),
    };
}

Json StocktakeItem::toJson() const {
    return {{"id", id}, {"title", title}, {"authors", authors}, {"barcode", barcode}, {"detail", detail}};
}

StocktakeItem StocktakeItem::fromJson(const Json& j) {
    using namespace json;
    return StocktakeItem{
        .id = read<int64_t>(j, "id"),
        .title = read<std::string>(j, "title"),
        .authors = read<std::string>(j, "authors"),
        .barcode = read<std::string>(j, "barcode"),
        .detail = read<std::string>(j, "detail"),
    };
}

// Adding half the divisor before the whole-number division does the rounding. With 8 books due on
// the shelf and 1 seen, (200 + 8) / 16 gives 13 for an exact 12.5; with 6 seen, 1208 / 16 gives
// 75.
int64_t StocktakeResult::percentFound() const {
    // onLoan counts only books that were not scanned. A book scanned while on loan therefore stays
    // in this figure, and is added to the seen ones below to match.
    int64_t shelf = expected - onLoan;
    // This also keeps the division below from having a zero or negative divisor, which happens
    // when every expected book is out on loan or none is expected.
    if (shelf < 1) return 100;
    int64_t seen = found + int64_t(shelvedButOnLoan.size());
    // The counts are read from JSON without a range check here, so a negative sum is held at 0;
    // the rounding below suits only sums from 0 up.
    if (seen < 0) return 0;
    // Exact halves away from zero, in whole numbers.
    return (200 * seen + shelf) / (2 * shelf);
}

namespace {

Json items(const std::vector<StocktakeItem>& list) {
    // An empty list is written as [], so the key still holds an array for readRecords.
    Json out = Json::array();
    for (const auto& item : list) out.push_back(item.toJson());
    return out;
}

}  // namespace

Json StocktakeResult::toJson() const {
    return {{"stocktake", stocktake.toJson()},
            {"expected", expected},
            {"found", found},
            {"onLoan", onLoan},
            {"missing", items(missing)},
            {"shelvedButOnLoan", items(shelvedButOnLoan)},
            {"outsideScope", items(outsideScope)}};
}

StocktakeResult StocktakeResult::fromJson(const Json& j) {
    using namespace json;
    // The initialisers must follow the order in which the header declares the members, so
    // reordering them there means reordering them here.
    return StocktakeResult{
        .stocktake = readRecord<Stocktake>(j, "stocktake"),
        .expected = read<int64_t>(j, "expected"),
        .found = read<int64_t>(j, "found"),
        .onLoan = read<int64_t>(j, "onLoan"),
        .missing = readRecords<StocktakeItem>(j, "missing"),
        .shelvedButOnLoan = readRecords<StocktakeItem>(j, "shelvedButOnLoan"),
        .outsideScope = readRecords<StocktakeItem>(j, "outsideScope"),
    };
}

Json StocktakeScan::toJson() const {
    Json j = {{"outcome", json::fromRawEnum(outcome)},
              {"code", code},
              {"title", title},
              {"borrower", borrower},
              {"scanned", scanned}};
    // A scan whose code matches no book has no bookID, which differs from an id of 0.
    json::putOptional(j, "bookID", bookID);
    return j;
}

StocktakeScan StocktakeScan::fromJson(const Json& j) {
    using namespace json;
    return StocktakeScan{
        .outcome = readRawEnum<Outcome>(j, "outcome"),
        .code = read<std::string>(j, "code"),
        .bookID = readOptional<int64_t>(j, "bookID"),
        .title = read<std::string>(j, "title"),
        .borrower = read<std::string>(j, "borrower"),
        .scanned = read<int64_t>(j, "scanned"),
    };
}

Json ShelvedReturns::toJson() const { return {{"returned", returned}, {"loanChanged", loanChanged}}; }

ShelvedReturns ShelvedReturns::fromJson(const Json& j) {
    using namespace json;
    return ShelvedReturns{.returned = read<int64_t>(j, "returned"), .loanChanged = read<int64_t>(j, "loanChanged")};
}

}  // namespace vevuvez
