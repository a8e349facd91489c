/*
 * Holds exactly one of three states in a variant, so a borrower and a reservation can't both be
 * set. Build one through the static makers, then ask with the pointer getters, which give null for
 * any other state.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// The state of one copy. JSON: an object with one member named after the case.
struct Availability {
    struct Available {
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct OnLoan {
        int64_t borrowerID = 0;
        Date dueAt;
        friend bool operator==(const OnLoan&, const OnLoan&) = default;
    };
    struct HeldFor {
        int64_t studentID = 0;  // whose ready reservation keeps the copy
        friend bool operator==(const HeldFor&, const HeldFor&) = default;
    };

    // Available comes first, so a default-made Availability is an available copy.
    std::variant<Available, OnLoan, HeldFor> value;

    static Availability available() { return {Available{}}; }
    static Availability onLoan(int64_t borrowerID, Date dueAt) { return {OnLoan{borrowerID, dueAt}}; }
    static Availability heldFor(int64_t studentID) { return {HeldFor{studentID}}; }

    bool isAvailable() const { return std::holds_alternative<Available>(value); }
    // The pointer looks into this object: it is good only until value changes or the object goes
    // away.
    const OnLoan* onLoanValue() const { return std::get_if<OnLoan>(&value); }
    const HeldFor* heldForValue() const { return std::get_if<HeldFor>(&value); }

    Json toJson() const;
    static Availability fromJson(const Json& json);
    friend bool operator==(const Availability&, const Availability&) = default;
};

}  // namespace vevuvez
