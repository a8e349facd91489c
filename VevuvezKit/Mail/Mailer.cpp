#include "VevuvezKit/Mail/Mailer.hpp"

#include <cctype>
#include <fstream>
#include <iterator>

#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "platform/DataProtection/DataProtection.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/Files/UserFolders.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

bool Mailer::looksLikeAddress(std::string_view text) {
    auto plain = [](std::string_view part) {
        if (part.empty()) return false;
        for (unsigned char c : part) {
            if (std::isspace(c) || c == '@' || c == '<' || c == '>' || c == '"' || c == ',' || c == ';') return false;
        }
        return true;
    };
    size_t at = text.find('@');
    if (at == std::string_view::npos || !plain(text.substr(0, at))) return false;
    std::string_view domain = text.substr(at + 1);
    size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos) return false;
    return plain(domain.substr(0, dot)) && plain(domain.substr(dot + 1));
}

bool Mailer::isConfigured(const LibrarySettings& settings) {
    return !text::trimmed(settings.smtpHost).empty() && looksLikeAddress(settings.fromAddress);
}

fs::path Mailer::passwordFileURL() { return supportFolder() / "Mail" / "smtp-password"; }

std::string Mailer::savedPassword() noexcept {
    try {
        std::ifstream in(passwordFileURL(), std::ios::binary);
        if (!in) return "";
        Bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return "";
        auto plain = platform::DataProtection::currentUser().unprotectOrPlain(content);
        if (!plain) return "";
        return std::string(plain->begin(), plain->end());
    } catch (...) {
        return "";
    }
}

void Mailer::savePassword(const std::string& password) noexcept {
    try {
        fs::path file = passwordFileURL();
        if (password.empty()) {
            std::error_code ignored;
            fs::remove(file, ignored);
            return;
        }
        platform::makePrivateFolders(file.parent_path());
        auto sealed = platform::DataProtection::currentUser().protect(
            platform::DataProtection::ByteView(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
        if (!sealed) return;
        // Written with mode 0600.
        (void)platform::writeFileAtomically(file, *sealed);
    } catch (...) {
        // The settings page reports the password as not saved.
    }
}

}  // namespace vevuvez
