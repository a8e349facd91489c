#include "VevuvezKit/Roster/StudentSync.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace {
struct FieldText {
    const char* name;
    const char* label;
};
constexpr FieldText fieldTexts[] = {{"admissionNumber", "Student ID"},
                                    {"firstName", "First name"},
                                    {"lastName", "Last name"},
                                    {"yearGroup", "Year"},
                                    {"form", "Form"},
                                    {"email", "Email"}};
}  // namespace

bool StudentSyncPlan::leaversNeedConfirmation(size_t leavers, int64_t currentSynced) {
    return leavers >= 5 && double(leavers) > 0.2 * double(currentSynced);
}

std::string StudentSyncPlan::name(Field field) { return fieldTexts[size_t(field)].name; }

std::optional<StudentSyncPlan::Field> StudentSyncPlan::field(std::string_view name) {
    for (size_t i = 0; i < std::size(fieldTexts); ++i)
        if (name == fieldTexts[i].name) return Field(i);
    return std::nullopt;
}

std::string StudentSyncPlan::label(Field field) { return tr(fieldTexts[size_t(field)].label); }

std::string StudentSyncError::description() const {
    if (case_ == Case::remoteLibrary) return tr("Students are synced by the server, not by this app.");
    return VevuvezLocalisation::plural(
        int64_t(leavers_), "The sync would mark %@ student as having left. Check the list, then confirm it.",
        "The sync would mark %@ students as having left. Check the list, then confirm it.");
}

std::string StudentSyncError::caseName() const {
    return case_ == Case::remoteLibrary ? "remoteLibrary" : "needsConfirmation";
}

std::vector<std::string> StudentSyncResult::summaryParts() const {
    std::vector<std::string> parts;
    using VevuvezLocalisation::plural;
    if (created >= 1) parts.push_back(plural(created, "%@ student added", "%@ students added"));
    if (linked >= 1)
        parts.push_back(plural(linked, "one|%@ linked to existing students", "%@ linked to existing students"));
    if (updated >= 1) parts.push_back(plural(updated, "one|%@ updated", "%@ updated"));
    if (restored >= 1) parts.push_back(plural(restored, "one|%@ restored", "%@ restored"));
    if (markedLeft >= 1) parts.push_back(plural(markedLeft, "one|%@ marked as left", "%@ marked as left"));
    return parts;
}

std::string StudentSyncResult::summary(const StudentSyncPlan& plan) const {
    std::vector<std::string> parts = summaryParts();
    std::string text;
    if (parts.empty()) {
        text = tr("Everything was already up to date.");
    } else {
        std::string joined;
        for (const auto& p : parts) joined += (joined.empty() ? "" : ", ") + p;
        text = tr("Synced: %@.", {joined});
    }
    if (!plan.deferred.empty())
        text += VevuvezLocalisation::sentenceGap(text) +
                VevuvezLocalisation::plural(int64_t(plan.deferred.size()), "%@ who has left still has books out.",
                                            "%@ who have left still have books out.");
    if (!failures.empty()) {
        std::string first;
        for (size_t i = 0; i < failures.size() && i < 3; ++i) first += (i ? "; " : "") + failures[i];
        text += VevuvezLocalisation::sentenceGap(text) +
                VevuvezLocalisation::plural(int64_t(failures.size()), "one|%@ could not be changed: %@",
                                            "%@ could not be changed: %@", {first});
    }
    return text;
}

}  // namespace vevuvez
