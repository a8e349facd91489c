/*
 * Turns the library settings and a credential into one ready client behind the StudentSource
 * interface, or null when the set-up won't do. Wonde and OneRoster leave the checks to their
 * client's own factory, while Clever's credential is checked here. testStudentSource builds a
 * source the same way and drops it after one call.
 */
#include "VevuvezKit/Roster/SourceFactory.hpp"

#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"

namespace vevuvez {

std::unique_ptr<StudentSource> makeStudentSource(const LibrarySettings& settings,
                                                 const std::optional<std::string>& secret,
                                                 const roster::Transport& transport) {
    auto kind = studentSourceKind(settings.studentSyncSource);
    if (!kind) return nullptr;
    // A secret that is given wins even when empty: "" doesn't fall back to the stored credential,
    // so Clever then gives null.
    std::string credential = secret ? *secret : SyncSecrets::read(kind);
    switch (*kind) {
        case StudentSourceKind::wonde:
            if (auto client = WondeClient::fromSettings(settings, credential, transport))
                return std::make_unique<WondeClient>(std::move(*client));
            return nullptr;
        case StudentSourceKind::clever:
            if (credential.empty()) return nullptr;
            return std::make_unique<CleverClient>(
                credential, CleverClient::Options{settings.cleverIDField, settings.wondeIncludeEmails}, transport);
        case StudentSourceKind::oneroster:
            // The options are filled by position, so their order must match the struct's fields;
            // the two bools swapped would still compile. The emails setting named for Wonde serves
            // Clever and OneRoster too.
            if (auto client = OneRosterClient::make(
                    settings.oneRosterBaseURL, settings.oneRosterTokenURL, settings.oneRosterClientID, credential,
                    {settings.oneRosterIDField, settings.wondeIncludeEmails, settings.oneRosterHomerooms}, transport))
                return std::make_unique<OneRosterClient>(std::move(*client));
            return nullptr;
    }
    return nullptr;
}

void testStudentSource(const LibrarySettings& settings, const std::optional<std::string>& secret,
                       const roster::Transport& transport) {
    if (auto source = makeStudentSource(settings, secret, transport)) source->testConnection();
}

}  // namespace vevuvez
