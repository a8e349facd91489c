#pragma once

// What every school-system source looks like to the sync: the interface the three clients
// implement, the records they hand over, the choice of source and the one stored credential of
// each.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

struct SyncedStudent {
    std::string externalID;
    std::string admissionNumber;
    std::string firstName;
    std::string lastName;
    std::string yearGroup;
    std::string form;
    std::string email;
    bool isLeaver = false;

    friend bool operator==(const SyncedStudent&, const SyncedStudent&) = default;
};

struct StudentChanges {
    std::vector<SyncedStudent> changed;
    std::vector<std::string> removed;  // external ids deleted at the source

    friend bool operator==(const StudentChanges&, const StudentChanges&) = default;
};

// The clients block until the service has answered; callers keep them off the interface thread
// and outside the store lock. Failures are the client's error (SourceError or WondeError).
class StudentSource {
public:
    virtual ~StudentSource() = default;
    virtual std::string sourceID() const = 0;
    virtual std::vector<SyncedStudent> students() const = 0;
    virtual StudentChanges changes(Date since) const = 0;
    // The one small request behind "Test Connection"; the reply's content is not used.
    virtual void testConnection() const = 0;
};

// The kind of a studentSyncSource value; none for the empty text and anything else.
std::optional<StudentSourceKind> studentSourceKind(const std::string& rawValue);
// Translated where the words are ours; the service names stand in every language. None is the
// "Nothing (add students here)" choice.
std::string displayName(std::optional<StudentSourceKind> kind);
std::string credentialLabel(std::optional<StudentSourceKind> kind);

// One credential per kind in "Sync/<file>" of the data folder, protected for the current user.
namespace SyncSecrets {
std::filesystem::path fileURL(StudentSourceKind kind);
// Trimmed; "" for no kind, a missing or unreadable file, and a file that isn't protected data.
std::string read(std::optional<StudentSourceKind> kind) noexcept;
// Trimmed first; empty removes the file. Whether the file now holds it (or is gone); a credential
// that can't be stored reads back as before.
bool save(const std::string& credential, std::optional<StudentSourceKind> kind) noexcept;
}  // namespace SyncSecrets

}  // namespace vevuvez
