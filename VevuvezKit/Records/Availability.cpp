/*
 * Writes an Availability as an object with one member named after its case, and reads that form
 * back. The case names picked here are the stored format, so toJson and fromJson must change
 * together.
 */
#include "VevuvezKit/Records/Availability.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <array>
#include <string_view>

namespace vevuvez {

namespace {
constexpr std::array<std::string_view, 3> kCases{"available", "onLoan", "heldFor"};
}

Json Availability::toJson() const {
    if (const auto* loan = onLoanValue())
        return {{"onLoan", {{"borrowerID", loan->borrowerID}, {"dueAt", json::fromDate(loan->dueAt)}}}};
    if (const auto* held = heldForValue()) return {{"heldFor", {{"studentID", held->studentID}}}};
    // A copy on the shelf has nothing to carry but still writes an empty object, because fromJson
    // requires an object under the case name.
    return {{"available", Json::object()}};
}

Availability Availability::fromJson(const Json& j) {
    using namespace json;
    std::string_view name = singleCase(j, kCases);
    return within(name, [&] {
        const Json& payload = requireObject(j.at(std::string(name)));
        if (name == "onLoan") return onLoan(read<int64_t>(payload, "borrowerID"), read<Date>(payload, "dueAt"));
        if (name == "heldFor") return heldFor(read<int64_t>(payload, "studentID"));
        // "available" is the one name left of the three that singleCase was given.
        return available();
    });
}

}  // namespace vevuvez
