#pragma once

#include <array>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// The kinds of reminder e-mail; the raw values are what the reminders log and the JSON keep.
enum class ReminderKind {
    dueSoon,
    overdue,
    reservationReady,
    teacherDigest,
    parentOverdue,
    familyLink,
    readingSummary
};

template <>
struct RawValues<ReminderKind> {
    static constexpr std::array<std::string_view, 7> texts{
        "dueSoon", "overdue", "reservationReady", "teacherDigest", "parentOverdue", "familyLink", "readingSummary"};
};

// The translated title the reminders screens label a reminder with.
std::string title(ReminderKind kind);

}  // namespace vevuvez
