#pragma once

// The records of the reminder road: one e-mail ready to send, the log that keeps it from going
// twice, the teachers' class contacts and the family-link queue.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Mail/ReminderKind.hpp"

namespace vevuvez {

// One e-mail to one address, with the things it reports; each item becomes one log row.
struct PendingReminder {
    struct Item {
        int64_t refID = 0;  // a loan, a reservation or a pupil, by kind
        std::string title;

        Json toJson() const;
        static Item fromJson(const Json& json);
        friend bool operator==(const Item&, const Item&) = default;
    };

    ReminderKind kind = ReminderKind::overdue;
    int64_t studentID = 0;  // negative for a teachers' digest
    std::string studentName;
    std::string to;  // may be empty
    std::string subject;
    std::string body;
    std::vector<Item> items;
    std::optional<std::string> html;
    std::optional<std::string> unsubscribeURL;

    // The kind's raw value, "-" and the pupil: "overdue-42", "teacherDigest--2".
    std::string id() const;

    // "html" and "unsubscribeURL" left out when absent; "id" never written.
    Json toJson() const;
    static PendingReminder fromJson(const Json& json);
    friend bool operator==(const PendingReminder&, const PendingReminder&) = default;
};

// What ties a reported thing to its log rows: the kind's raw value, "-" and the thing's id.
std::string reminderLogKey(std::string_view kind, int64_t refID);
inline std::string reminderLogKey(ReminderKind kind, int64_t refID) { return reminderLogKey(rawValue(kind), refID); }

// The latest success and the latest failure of each log key.
struct ReminderLogSummary {
    static constexpr double retryAfter = 21'600;  // a failure holds its key back this long

    std::map<std::string, Date> sent;
    std::map<std::string, Date> failed;

    std::optional<Date> lastSent(const std::string& key) const;
    // A failure less than `retry` seconds before `now`.
    bool heldBack(const std::string& key, Date now, double retry = retryAfter) const;
};

// One row of the log as the screens list it.
struct ReminderLogEntry {
    int64_t id = 0;
    ReminderKind kind = ReminderKind::overdue;
    std::string studentName;  // empty when the pupil is gone, and for digests
    std::string bookTitle;
    Date sentAt;
    std::optional<std::string> error;  // none when it went out

    Json toJson() const;
    static ReminderLogEntry fromJson(const Json& json);
    friend bool operator==(const ReminderLogEntry&, const ReminderLogEntry&) = default;
};

// The teacher who hears about a class's overdue books; a class is a form or a year group.
struct ClassContact {
    std::string group;
    std::string name;  // may be empty
    std::string email;

    // The group in lower case.
    std::string id() const;

    Json toJson() const;
    static ClassContact fromJson(const Json& json);
    friend bool operator==(const ClassContact&, const ClassContact&) = default;
};

// One family-link invitation waiting for the reminder run.
struct QueuedLink {
    int64_t student = 0;
    std::string url;

    Json toJson() const;
    static QueuedLink fromJson(const Json& json);
    friend bool operator==(const QueuedLink&, const QueuedLink&) = default;
};

struct FamilyMailResult {
    int64_t queued = 0;
    int64_t noAddress = 0;  // pupils without a usable parent address

    Json toJson() const;
    static FamilyMailResult fromJson(const Json& json);
    friend bool operator==(const FamilyMailResult&, const FamilyMailResult&) = default;
};

}  // namespace vevuvez
