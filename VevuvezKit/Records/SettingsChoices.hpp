#pragma once

// The choice lists that library settings hold, each stored and sent as its raw text; the areas
// that act on them (mail, printing, the reading programme, the school-system clients) take them
// from here.

#include <array>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// How the connection to the mail server is secured.
enum class MailSecurity { startTLS, ssl, none };

template <>
struct RawValues<MailSecurity> {
    static constexpr std::array<std::string_view, 3> texts{"STARTTLS (usually port 587)", "SSL/TLS (usually port 465)",
                                                           "None (local server only)"};
};

// A narrow slip for a receipt printer, or a full page.
enum class ReceiptSize { slip, page };

template <>
struct RawValues<ReceiptSize> {
    static constexpr std::array<std::string_view, 2> texts{"Receipt printer", "A4 / Letter"};
};

// The reading programme's choices; each case is stored and sent as its English text.
enum class BookOfTheWeekMode { off, chosen, popular };
enum class LeaderboardMode { off, form, school };
enum class LeaderboardMeasure { books, pages };
enum class LeaderboardPeriod { week, month, year, allTime };

template <>
struct RawValues<BookOfTheWeekMode> {
    static constexpr std::array<std::string_view, 3> texts{"Off", "Chosen by staff", "Most borrowed this week"};
};
template <>
struct RawValues<LeaderboardMode> {
    static constexpr std::array<std::string_view, 3> texts{"Off", "Within each class", "Whole school"};
};
template <>
struct RawValues<LeaderboardMeasure> {
    static constexpr std::array<std::string_view, 2> texts{"Books read", "Pages read"};
};
template <>
struct RawValues<LeaderboardPeriod> {
    static constexpr std::array<std::string_view, 4> texts{"This week", "This month", "This school year", "All time"};
};

// The school-system choices; each case is stored and sent as its name. The clients declare their
// IDField as these (WondeClient::IDField = WondeIDField, …).
enum class WondeRegion { uk, unitedStates, australiaNewZealand, southAfrica };
// Which identifier of each service becomes a student's admission number.
enum class WondeIDField { admissionNumber, misID, upn };
enum class CleverIDField { studentNumber, sisID, stateID };
enum class OneRosterIDField { identifier, sourcedID, username };
// The source named by the studentSyncSource setting; its empty text (and any other) is no source.
enum class StudentSourceKind { wonde, clever, oneroster };

template <>
struct RawValues<WondeRegion> {
    static constexpr std::array<std::string_view, 4> texts{"uk", "unitedStates", "australiaNewZealand", "southAfrica"};
};
template <>
struct RawValues<WondeIDField> {
    static constexpr std::array<std::string_view, 3> texts{"admissionNumber", "misID", "upn"};
};
template <>
struct RawValues<CleverIDField> {
    static constexpr std::array<std::string_view, 3> texts{"studentNumber", "sisID", "stateID"};
};
template <>
struct RawValues<OneRosterIDField> {
    static constexpr std::array<std::string_view, 3> texts{"identifier", "sourcedID", "username"};
};
template <>
struct RawValues<StudentSourceKind> {
    static constexpr std::array<std::string_view, 3> texts{"wonde", "clever", "oneroster"};
};

}  // namespace vevuvez
