#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"

namespace vevuvez {

struct LibrarySettings;

// The curl program the mailer runs, by its fixed path, and curl's overall time limit in seconds.
struct CurlProgram {
    std::filesystem::path path = "/usr/bin/curl";
    int maxTimeSeconds = 45;
};

// The library's outgoing mail: hands one message to the school's SMTP server through the
// system's curl program, and keeps the SMTP password of this computer under the user's data
// protection in "Mail/smtp-password" of the data folder.
class Mailer {
public:
    Mailer() = delete;

    // A refused send. The texts are the mailer's own and are never translated.
    class Failure : public Error {
    public:
        explicit Failure(std::string message) : message_(std::move(message)) {}
        const std::string& message() const { return message_; }
        std::string description() const override { return message_; }
        std::string caseName() const override { return "failure"; }

    private:
        std::string message_;
    };

    using Program = CurlProgram;

    // A mail server and a valid From address are set.
    static bool isReady(const LibrarySettings& settings);

    static std::filesystem::path passwordFileURL();
    // "" when no password is saved, the file can't be read or it doesn't unprotect (staff then
    // enter it again). Never fails.
    static std::string savedPassword() noexcept;
    // An empty password removes the file. Whether the file now holds it (or is gone); nothing is
    // written in the clear when the password can't be protected.
    static bool savePassword(const std::string& password) noexcept;
    // Throws InvalidArgument("password", …) for a password longer than any text of a line
    // (textBounds::line): what every road checks before it saves one.
    static void checkPassword(const std::string& password);

    // Blocks until curl has ended (at most the time limit). Throws Failure, or FileError when the
    // message file can't be written.
    static void send(const MailMessage& message, const LibrarySettings& settings, const std::string& password,
                     const Program& program = {});

    // curl's arguments for one send of the message file `file`.
    static std::vector<std::string> curlArguments(const MailMessage& message, const LibrarySettings& settings,
                                                  const std::filesystem::path& file, int maxTimeSeconds = 45);
    // The failure text of a curl that ended with `status` and wrote `errorOutput`.
    static std::string failureText(int status, std::string_view errorOutput);
};

// A value for a curl config line: backslashes doubled, double quotes escaped, line breaks dropped,
// the whole in double quotes.
std::string curlConfigQuoted(std::string_view text);

}  // namespace vevuvez
