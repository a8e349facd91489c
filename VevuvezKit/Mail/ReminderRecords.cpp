/*
 * Turns the reminder records into JSON and back, and builds and looks up the keys that tie a
 * reported thing to its log rows. Each writer has a reader with the same key names, so a key
 * renamed on one side must be renamed on the other. Readers insist on an object before they touch
 * a field. The log summary only answers from its two maps; whoever creates it fills them, with
 * keys made by reminderLogKey.
 */
#include "VevuvezKit/Mail/ReminderRecords.hpp"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

Json PendingReminder::Item::toJson() const { return {{"refID", refID}, {"title", title}}; }

PendingReminder::Item PendingReminder::Item::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.refID = read<int64_t>(j, "refID"), .title = read<std::string>(j, "title")};
}

// Built from the pupil, not from an item's refID, so two reminders of one kind for the same pupil
// share an id whatever they list.
std::string PendingReminder::id() const { return reminderLogKey(kind, studentID); }

Json PendingReminder::toJson() const {
    // An explicit array, so a reminder without items writes an empty list; a default Json would be
    // null.
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.toJson());
    Json j{{"kind", json::fromRawEnum(kind)},
           {"studentID", studentID},
           {"studentName", studentName},
           {"to", to},
           {"subject", subject},
           {"body", body},
           {"items", std::move(list)}};
    // Added after the literal, since a key named in the literal would be written even when there
    // is no value.
    json::putOptional(j, "html", html);
    json::putOptional(j, "unsubscribeURL", unsubscribeURL);
    return j;
}

PendingReminder PendingReminder::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.kind = readRawEnum<ReminderKind>(j, "kind"),
            .studentID = read<int64_t>(j, "studentID"),
            .studentName = read<std::string>(j, "studentName"),
            .to = read<std::string>(j, "to"),
            .subject = read<std::string>(j, "subject"),
            .body = read<std::string>(j, "body"),
            .items = readRecords<Item>(j, "items"),
            .html = readOptional<std::string>(j, "html"),
            .unsubscribeURL = readOptional<std::string>(j, "unsubscribeURL")};
}

// The kind keeps ids of different sorts apart: loan 7 and reservation 7 become "overdue-7" and
// "reservationReady-7".
std::string reminderLogKey(std::string_view kind, int64_t refID) {
    return std::string(kind) + "-" + std::to_string(refID);
}

std::optional<Date> ReminderLogSummary::lastSent(const std::string& key) const {
    auto found = sent.find(key);
    if (found == sent.end()) return std::nullopt;
    return found->second;
}

// Strictly less, so with the default of 21,600 a failure 21,599 seconds old still holds its key
// back and one exactly 21,600 seconds old doesn't. Only `failed` is consulted; a success under the
// same key makes no difference here.
bool ReminderLogSummary::heldBack(const std::string& key, Date now, double retry) const {
    auto found = failed.find(key);
    return found != failed.end() && now.secondsSince(found->second) < retry;
}

Json ReminderLogEntry::toJson() const {
    Json j{{"id", id},
           {"kind", json::fromRawEnum(kind)},
           {"studentName", studentName},
           {"bookTitle", bookTitle},
           {"sentAt", json::fromDate(sentAt)}};
    // A row without "error" is one that went out; readers tell success from failure by its
    // absence.
    json::putOptional(j, "error", error);
    return j;
}

ReminderLogEntry ReminderLogEntry::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<int64_t>(j, "id"),
            .kind = readRawEnum<ReminderKind>(j, "kind"),
            .studentName = read<std::string>(j, "studentName"),
            .bookTitle = read<std::string>(j, "bookTitle"),
            .sentAt = read<Date>(j, "sentAt"),
            .error = readOptional<std::string>(j, "error")};
}

// Groups typed as "7B" and "7b" share one id, while the JSON keeps the group as typed and leaves
// the id out.
std::string ClassContact::id() const { return text::lowercased(group); }

Json ClassContact::toJson() const { return {{"group", group}, {"name", name}, {"email", email}}; }

ClassContact ClassContact::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.group = read<std::string>(j, "group"),
            .name = read<std::string>(j, "name"),
            .email = read<std::string>(j, "email")};
}

Json QueuedLink::toJson() const { return {{"student", student}, {"url", url}}; }

QueuedLink QueuedLink::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.student = read<int64_t>(j, "student"), .url = read<std::string>(j, "url")};
}

Json FamilyMailResult::toJson() const { return {{"queued", queued}, {"noAddress", noAddress}}; }

FamilyMailResult FamilyMailResult::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.queued = read<int64_t>(j, "queued"), .noAddress = read<int64_t>(j, "noAddress")};
}

}  // namespace vevuvez
