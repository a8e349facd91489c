#include "VevuvezKit/Roster/StudentSource.hpp"

#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Security/SecretFile.hpp"

namespace vevuvez {

std::optional<StudentSourceKind> studentSourceKind(const std::string& rawValue) {
    return fromRawValue<StudentSourceKind>(rawValue);
}

std::string displayName(std::optional<StudentSourceKind> kind) {
    if (!kind) return tr("Nothing (add students here)");
    switch (*kind) {
        case StudentSourceKind::wonde:
            return "Wonde";
        case StudentSourceKind::clever:
            return "Clever";
        case StudentSourceKind::oneroster:
            return "OneRoster";
    }
    return {};
}

std::string credentialLabel(std::optional<StudentSourceKind> kind) {
    return kind == StudentSourceKind::oneroster ? tr("Client secret") : tr("Access token");
}

namespace SyncSecrets {

std::filesystem::path fileURL(StudentSourceKind kind) {
    const char* name = kind == StudentSourceKind::wonde    ? "wonde-token"
                       : kind == StudentSourceKind::clever ? "clever-token"
                                                           : "oneroster-secret";
    return supportFolder() / "Sync" / name;
}

std::string read(std::optional<StudentSourceKind> kind) noexcept {
    if (!kind) return "";
    try {
        return text::trimmed(readSecretFile(fileURL(*kind)).value_or(""));
    } catch (...) {
        return "";
    }
}

bool save(const std::string& credential, std::optional<StudentSourceKind> kind) noexcept {
    if (!kind) return true;
    try {
        return writeSecretFile(fileURL(*kind), text::trimmed(credential));
    } catch (...) {
        return false;
    }
}

}  // namespace SyncSecrets

}  // namespace vevuvez
