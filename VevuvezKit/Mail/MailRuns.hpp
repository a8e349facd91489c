#pragma once

// What a library server answers for the mail it sends on a remote desktop's behalf.

#include <cstdint>
#include <optional>
#include <string>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// One run of the due reminders.
struct ReminderRunResult {
    int64_t sent = 0;
    int64_t failed = 0;
    std::string lastError;  // the last sending error, or why nothing could be sent
    bool nothingDue = false;

    Json toJson() const;
    // Every key required.
    static ReminderRunResult fromJson(const Json& json);
    friend bool operator==(const ReminderRunResult&, const ReminderRunResult&) = default;
};

// The test message sent to the library's own From address.
struct MailTestResult {
    std::string to;
    std::optional<std::string> error;  // none when it was sent

    Json toJson() const;
    // "to" required; "error" may be missing.
    static MailTestResult fromJson(const Json& json);
    friend bool operator==(const MailTestResult&, const MailTestResult&) = default;
};

// One mailing of reading summaries to families.
struct ReadingSummaryRun {
    int64_t sent = 0;
    int64_t failed = 0;
    std::string lastError;
    int64_t noAddress = 0;  // pupils without a parent's address

    Json toJson() const;
    // Every key required.
    static ReadingSummaryRun fromJson(const Json& json);
    friend bool operator==(const ReadingSummaryRun&, const ReadingSummaryRun&) = default;
};

}  // namespace vevuvez
