#pragma once

// What a roster sync would do to the library's students (the plan), its refusals and its
// outcome. Plans are kept between showing and applying; they never travel as JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {

struct StudentSyncPlan {
    enum class Field { admissionNumber, firstName, lastName, yearGroup, form, email };
    struct FieldChange {
        Field field;
        std::string old;
        std::string to;  // the value the student will have
        friend bool operator==(const FieldChange&, const FieldChange&) = default;
    };
    struct Update {
        int64_t studentID = 0;
        std::string name;
        std::string externalID;
        std::vector<FieldChange> changes;
        bool isLink = false;
        bool restores = false;
        friend bool operator==(const Update&, const Update&) = default;
    };
    struct Leave {
        int64_t studentID = 0;
        std::string name;
        int64_t booksOut = 0;
        friend bool operator==(const Leave&, const Leave&) = default;
    };
    struct Skipped {
        std::string name;
        std::string externalID;
        std::string reason;
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    std::string source;
    bool isFullList = false;
    bool returnBooksOfLeavers = false;
    std::vector<SyncedStudent> creates;
    std::vector<Update> updates;
    std::vector<Leave> leaves;
    std::vector<Leave> deferred;
    std::vector<Skipped> skipped;
    int64_t unchanged = 0;
    int64_t currentSynced = 0;

    // Five or more leavers, and more than a fifth of the synced students: a person confirms first.
    static bool leaversNeedConfirmation(size_t leavers, int64_t currentSynced);
    bool needsConfirmation() const { return leaversNeedConfirmation(leaves.size(), currentSynced); }
    bool isEmpty() const { return creates.empty() && updates.empty() && leaves.empty(); }

    static std::string name(Field field);
    static std::optional<Field> field(std::string_view name);
    static std::string label(Field field);

    friend bool operator==(const StudentSyncPlan&, const StudentSyncPlan&) = default;
};

class StudentSyncError : public Error {
public:
    enum class Case { needsConfirmation, remoteLibrary };
    static StudentSyncError needsConfirmation(int64_t leavers) {
        return StudentSyncError(Case::needsConfirmation, leavers);
    }
    static StudentSyncError remoteLibrary() { return StudentSyncError(Case::remoteLibrary, 0); }
    Case errorCase() const { return case_; }
    int64_t leavers() const { return leavers_; }
    std::string description() const override;
    std::string caseName() const override;

private:
    StudentSyncError(Case c, int64_t leavers) : case_(c), leavers_(leavers) {}
    Case case_;
    int64_t leavers_;
};

struct StudentSyncResult {
    int64_t created = 0;
    int64_t updated = 0;
    int64_t linked = 0;
    int64_t restored = 0;
    int64_t markedLeft = 0;
    std::vector<std::string> failures;

    // What changed, one translated part per kind of change ("3 added"); empty when nothing did.
    std::vector<std::string> summaryParts() const;
    // The status line's paragraph, translated.
    std::string summary(const StudentSyncPlan& plan) const;
    friend bool operator==(const StudentSyncResult&, const StudentSyncResult&) = default;
};

}  // namespace vevuvez
