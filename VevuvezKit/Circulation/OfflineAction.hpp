#pragma once

// A batch of an offline desk's queued loans and returns as it crosses to the library, and the
// library's answer for each. JSON: an action is {"kind": "lend" | "giveBack", "student": "A1",
// "book": "B1", "at": seconds since 2001, "force": false, "id": "…"} (`student` "" for a return,
// `id` optional); an answer
// {"refusal": "…" (left out when applied), "title", "studentName", "alreadyApplied"}.

#include <cstddef>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

struct OfflineAction {
    enum class Kind { lend, giveBack };
    Kind kind = Kind::lend;
    std::string student;  // admission number; "" for a return
    std::string book;     // the scanned code
    Date at;
    bool force = false;  // lend anyway: past the loan limit and the fines check
    // What the sending desk calls it, the same each time it is sent: what a resend is known by
    // (without one, its own `at` with its kind, copy and pupil).
    std::optional<std::string> id;

    Json toJson() const;
    static OfflineAction fromJson(const Json& json);
    friend bool operator==(const OfflineAction&, const OfflineAction&) = default;
};

struct OfflineActionAnswer {
    std::optional<std::string> refusal;  // none: applied
    std::string title;
    std::string studentName;
    // The library already held it (a queue sent again after its answer was lost): not applied twice.
    bool alreadyApplied = false;

    Json toJson() const;
    static OfflineActionAnswer fromJson(const Json& json);
    friend bool operator==(const OfflineActionAnswer&, const OfflineActionAnswer&) = default;
};

// The longest id an action may carry.
inline constexpr size_t offlineActionIDLength = 64;

// The most actions one batch may carry: a queue longer than this goes in several.
inline constexpr size_t offlineActionsPerBatch = 500;

}  // namespace vevuvez
