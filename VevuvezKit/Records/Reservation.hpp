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

enum class ReservationState { waiting, ready, fulfilled, cancelled, expired };

template <>
struct RawValues<ReservationState> {
    static constexpr std::array<std::string_view, 5> texts{"waiting", "ready", "fulfilled", "cancelled", "expired"};
};

// One reservation; reservations queue per title.
struct Reservation {
    int64_t id = 0;
    int64_t bookID = 0;
    int64_t studentID = 0;
    Date reservedAt;
    ReservationState state = ReservationState::waiting;
    std::optional<Date> readyAt;  // none until a copy is held

    bool isActive() const { return state == ReservationState::waiting || state == ReservationState::ready; }
    // When a ready reservation's hold runs out: whole 24-hour days after readyAt, no calendar.
    std::optional<Date> holdEnds(int64_t holdDays) const;

    Json toJson() const;
    static Reservation fromJson(const Json& json);
    friend bool operator==(const Reservation&, const Reservation&) = default;
};

// A reservation with its display fields.
struct ReservationDetail {
    Reservation reservation;
    std::string bookTitle;
    std::string bookBarcode;
    std::string studentName;
    std::string admissionNumber;
    int64_t position = 0;  // place in its title's queue

    int64_t id() const { return reservation.id; }

    Json toJson() const;
    static ReservationDetail fromJson(const Json& json);
    friend bool operator==(const ReservationDetail& a, const ReservationDetail& b);
};

}  // namespace vevuvez
