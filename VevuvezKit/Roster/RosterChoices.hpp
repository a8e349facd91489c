#pragma once

// The school-system choice lists held by library settings; each case is stored and sent as its
// name. The clients declare their IDField as these (WondeClient::IDField = WondeIDField, …).

#include <array>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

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
