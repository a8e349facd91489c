#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

enum class FineState { owed, paid, waived };

template <>
struct RawValues<FineState> {
    static constexpr std::array<std::string_view, 3> texts{"owed", "paid", "waived"};
};

// The late fine of one loan, in minor units of the currency; at most one per loan.
struct Fine {
    int64_t id = 0;
    int64_t loanID = 0;
    int64_t studentID = 0;
    int64_t amount = 0;
    int64_t daysLate = 0;
    Date createdAt;
    FineState state = FineState::owed;
    std::optional<Date> settledAt;

    Json toJson() const;
    static Fine fromJson(const Json& json);
    friend bool operator==(const Fine&, const Fine&) = default;
};

// A fine with what lists show of its book and student.
struct FineDetail {
    Fine fine;
    std::string bookTitle;
    std::string studentName;  // first and last name with a space
    std::string admissionNumber;

    Json toJson() const;
    static FineDetail fromJson(const Json& json);
    friend bool operator==(const FineDetail& a, const FineDetail& b);
};

// What a late return costs: the days late (holiday days left out) and the amount charged.
struct LateFine {
    int64_t daysLate = 0;
    int64_t amount = 0;
    friend bool operator==(const LateFine&, const LateFine&) = default;
};

}  // namespace vevuvez
