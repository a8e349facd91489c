#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vevuvez {

struct LibrarySettings;

// The library's outgoing mail. For now its password store: the SMTP password of this computer,
// kept under the user's data protection in "Mail/smtp-password" of the data folder.
class Mailer {
public:
    Mailer() = delete;

    // Whether mail can be sent: a mail server and a From address of the form name@domain.tld.
    static bool isConfigured(const LibrarySettings& settings);
    static bool looksLikeAddress(std::string_view text);

    static std::filesystem::path passwordFileURL();
    // "" when no password is saved or the file can't be read; a file that doesn't unprotect is
    // taken as plain text. Never fails.
    static std::string savedPassword() noexcept;
    // An empty password removes the file. Never fails; nothing is written in the clear when the
    // password can't be protected.
    static void savePassword(const std::string& password) noexcept;
};

}  // namespace vevuvez
