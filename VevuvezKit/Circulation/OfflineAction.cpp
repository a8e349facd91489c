/*
 * Turns an offline desk's queued action, and the library's answer to it, into JSON and back. Each
 * pair of methods must agree on its keys, as one end writes what the other reads. Optional members
 * are left out when unset, and a missing "force" or "alreadyApplied" reads as false.
 */
#include "VevuvezKit/Circulation/OfflineAction.hpp"

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json OfflineAction::toJson() const {
    Json j = {{"kind", kind == Kind::lend ? "lend" : "giveBack"},
              {"student", student},
              {"book", book},
              {"at", json::fromDate(at)},
              {"force", force}};
    if (id) j["id"] = *id;
    return j;
}

OfflineAction OfflineAction::fromJson(const Json& j) {
    json::requireObject(j);
    OfflineAction action;
    std::string kind = json::read<std::string>(j, "kind");
    // Checked before the mapping below, which takes whatever is not "lend" for a return: "loan"
    // would otherwise close a loan instead of being refused.
    if (kind != "lend" && kind != "giveBack")
        throw DecodingError("kind", "not one of the expected values: \"" + kind + "\"");
    action.kind = kind == "lend" ? Kind::lend : Kind::giveBack;
    action.student = json::read<std::string>(j, "student");
    action.book = json::read<std::string>(j, "book");
    action.at = json::read<Date>(j, "at");
    action.force = json::readOptional<bool>(j, "force").value_or(false);
    action.id = json::readOptional<std::string>(j, "id");
    return action;
}

Json OfflineActionAnswer::toJson() const {
    Json j = {{"title", title}, {"studentName", studentName}, {"alreadyApplied", alreadyApplied}};
    // Left out when the action was applied, so the key's presence alone tells a refusal.
    if (refusal) j["refusal"] = *refusal;
    return j;
}

OfflineActionAnswer OfflineActionAnswer::fromJson(const Json& j) {
    json::requireObject(j);
    return {.refusal = json::readOptional<std::string>(j, "refusal"),
            .title = json::read<std::string>(j, "title"),
            .studentName = json::read<std::string>(j, "studentName"),
            .alreadyApplied = json::readOptional<bool>(j, "alreadyApplied").value_or(false)};
}

}  // namespace vevuvez
