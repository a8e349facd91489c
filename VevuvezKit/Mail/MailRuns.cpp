/*
 * Carries the results of three kinds of mail run to and from JSON. Each toJson and its fromJson
 * have to spell the same keys, because only these literals tie the two sides together.
 */
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json ReminderRunResult::toJson() const {
    return {{"sent", sent}, {"failed", failed}, {"lastError", lastError}, {"nothingDue", nothingDue}};
}

ReminderRunResult ReminderRunResult::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    // Designated initialisers must follow the order in which the struct declares its fields, so
    // moving a field in the struct means moving it here too.
    return {.sent = read<int64_t>(j, "sent"),
            .failed = read<int64_t>(j, "failed"),
            .lastError = read<std::string>(j, "lastError"),
            .nothingDue = read<bool>(j, "nothingDue")};
}

Json MailTestResult::toJson() const {
    Json j{{"to", to}};
    json::putOptional(j, "error", error);
    return j;
}

MailTestResult MailTestResult::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    // Whether error has a value is what tells a failed test from one that was sent, hence the
    // optional read.
    return {.to = read<std::string>(j, "to"), .error = readOptional<std::string>(j, "error")};
}

Json ReadingSummaryRun::toJson() const {
    return {{"sent", sent}, {"failed", failed}, {"lastError", lastError}, {"noAddress", noAddress}};
}

ReadingSummaryRun ReadingSummaryRun::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.sent = read<int64_t>(j, "sent"),
            .failed = read<int64_t>(j, "failed"),
            .lastError = read<std::string>(j, "lastError"),
            .noAddress = read<int64_t>(j, "noAddress")};
}

}  // namespace vevuvez
