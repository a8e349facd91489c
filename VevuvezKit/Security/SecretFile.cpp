/*
 * Keeps a secret on disk only in the form the platform's data protection gives it for the current
 * user. Writing prepares the folder, seals the text and then replaces the file; reading loads the
 * whole file and unseals it. Both functions catch exceptions, so callers see a failure only as an
 * empty result or false.
 */
#include "VevuvezKit/Security/SecretFile.hpp"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/DataProtection/DataProtection.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/Files/UserFolders.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

std::optional<std::string> readSecretFile(const fs::path& file) noexcept {
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<uint8_t> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        auto plain = platform::DataProtection::currentUser().unprotect(content);
        if (!plain) return std::nullopt;
        return std::string(plain->begin(), plain->end());
    } catch (...) {
        return std::nullopt;
    }
}

bool writeSecretFile(const fs::path& file, const std::string& secret) noexcept {
    try {
        std::error_code code;
        if (secret.empty()) {
            // Removing a file that is already missing sets no error, so clearing a secret twice
            // succeeds both times.
            fs::remove(file, code);
            return !code;
        }
        fs::path folder = file.parent_path();
        if (!platform::makePrivateFolders(folder)) return false;
        // A folder made by someone else keeps its mode otherwise; this one holds only secrets.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, code);
        // If the folder's mode can't be set, the write stops here, before anything is put in it.
        if (code) return false;
        auto sealed = platform::DataProtection::currentUser().protect(
            platform::DataProtection::ByteView(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
        if (!sealed) return false;
        // Made with mode 0600 (O_CREAT|O_EXCL), written, synced and renamed into place.
        return !platform::writeFileAtomically(file, *sealed);
    } catch (...) {
        return false;
    }
}

}  // namespace vevuvez
