#pragma once

// A library for the reminder road's tests: pupils with their addresses and classes, loans and
// reservations written row by row, log rows written as a sender would leave them, and a fixed now.

#include <functional>

#include "QueryFixture.hpp"

namespace vevuvez::testing {

struct MailLibrary : QueryLibrary {
    static constexpr int64_t hour = 3600;
    const Date at = Date::fromDatabase(now);

    struct Pupil {
        std::string first, last;
        std::string email, parentEmail;
        std::string form, yearGroup;
        std::optional<int64_t> leftAt;
    };
    int64_t addPupil(const Pupil& p) {
        static int admission = 0;
        db->query(
            "INSERT INTO students(admission_number, first_name, last_name, email, parent_email, form, year_group, "
            "added_at, left_at) VALUES(?,?,?,?,?,?,?,?,?)",
            {"M" + std::to_string(++admission), p.first, p.last, p.email, p.parentEmail, p.form, p.yearGroup, now,
             p.leftAt});
        return db->lastInsertRowID();
    }

    void setUp(const std::function<void(LibrarySettings&)>& change) { store->updateSettings(change); }

    // One log row, as recordReminder writes it.
    void logged(ReminderKind kind, int64_t refID, int64_t sentAt, std::optional<std::string> error = std::nullopt,
                int64_t studentID = 0) {
        db->query("INSERT INTO reminders(kind, ref_id, student_id, title, sent_at, error) VALUES(?,?,?,?,?,?)",
                  {rawValue(kind), refID, studentID, "", sentAt, error ? SQLiteValue(*error) : SQLiteValue()});
    }

    std::vector<PendingReminder> due(int64_t atSeconds = now) {
        return store->pendingReminders(Date::fromDatabase(atSeconds));
    }
    std::vector<std::string> dueIDs(int64_t atSeconds = now) {
        std::vector<std::string> ids;
        for (const auto& r : due(atSeconds)) ids.push_back(r.id());
        return ids;
    }
};

}  // namespace vevuvez::testing
