/*
 * Sends one message by running curl as a child process. send first refuses incomplete settings, an
 * invalid recipient and a login that would cross the network unencrypted; then it writes the MIME
 * text to a temporary file and starts curl with that file and the credentials on its standard
 * input. Success is judged by curl's exit status alone, and any other end becomes a Failure with a
 * readable text. The saved password has its own file, apart from the settings, and send uses the
 * one its caller passes instead of reading it.
 */
#include "VevuvezKit/Mail/Mailer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Security/SecretFile.hpp"
#include "platform/Process/Process.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

namespace {

// The name curl greets the server with: the From address's domain, only letters, digits, full
// stops and hyphens.
std::string greetingDomain(std::string_view fromAddress) {
    std::string piece = addressDomain(fromAddress);
    std::string out;
    int32_t i = 0, length = int32_t(piece.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(piece.data(), i, length, c);
        // Characters are judged as code points but copied as their original bytes, so a letter of
        // several bytes stays whole. An ill-formed byte comes out negative and is dropped. For
        // example, "my_school.example" becomes "myschool.example".
        if (c == '.' || c == '-' || (c >= 0 && (u_isalpha(c) || u_isdigit(c))))
            out.append(piece, size_t(start), size_t(i - start));
    }
    return out.empty() ? "localhost" : out;
}

// Judges the text of the host alone, with no name lookup: another name that happens to lead to
// this computer counts as remote.
bool isLoopbackHost(const std::string& host) {
    if (text::lowercased(host) == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // A URL writes an IPv6 address in brackets, which inet_pton doesn't accept: "[::1]" is tried
    // as "::1".
    std::string bare =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

// A folder of mode 0700 with a random name in the temporary folder and one message file in it,
// both gone when the send ends, whatever its outcome.
class MessageFile {
public:
    explicit MessageFile(const std::string& content) {
        std::error_code code;
        fs::path temporary = fs::temp_directory_path(code);
        if (code) throw FileError(temporary, code);
        std::string folder = (temporary / "vevuvez-mail-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so folder holds the real name
        // afterwards. folder_ is set only once the folder exists, which keeps remove from touching
        // anything else.
        if (!::mkdtemp(folder.data())) throw FileError(folder, std::error_code(errno, std::generic_category()));
        folder_ = folder;
        std::string file = (folder_ / "vevuvez-mail-XXXXXX.eml").string();
        // The 4 is the length of ".eml", the ending that mkstemps must leave alone after the X
        // characters; the two change together.
        int fd = ::mkstemps(file.data(), 4);
        if (fd < 0) fail(folder_ / "vevuvez-mail.eml", errno);
        path_ = file;
        size_t done = 0;
        // write may take only part of the data or be interrupted by a signal, so the loop carries
        // on from what has been written.
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Kept before close, which may set errno to something else.
                int error = errno;
                ::close(fd);
                fail(path_, error);
            }
            done += size_t(n);
        }
        // Some write errors are reported only on closing, and a message cut short must not be
        // sent.
        if (::close(fd) != 0) fail(path_, errno);
    }
    ~MessageFile() { remove(); }
    MessageFile(const MessageFile&) = delete;
    MessageFile& operator=(const MessageFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    // The destructor doesn't run for an object whose constructor throws, so the folder has to be
    // removed here. what may refer to path_, which remove leaves as it is.
    [[noreturn]] void fail(const fs::path& what, int error) {
        remove();
        throw FileError(what, std::error_code(error, std::generic_category()));
    }
    void remove() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
        folder_.clear();
    }
    fs::path folder_, path_;
};

}  // namespace

// A line break would end the config line and let the rest of the value be read as a further curl
// option, which is why line breaks are left out and not escaped. A value of a"b becomes "a\"b".
std::string curlConfigQuoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c != '\n' && c != '\r')
            out += c;
    }
    return out + "\"";
}

bool Mailer::isReady(const LibrarySettings& settings) {
    return !text::trimmedSpacesAndTabs(settings.smtpHost).empty() && isValidEmailAddress(settings.fromAddress);
}

fs::path Mailer::passwordFileURL() { return supportFolder() / "Mail" / "smtp-password"; }

// A file that doesn't unprotect is never sent as a password, in the clear or garbled.
std::string Mailer::savedPassword() noexcept { return readSecretFile(passwordFileURL()).value_or(""); }

void Mailer::checkPassword(const std::string& password) {
    textBounds::check(password, textBounds::line, "Password", "password");
}

bool Mailer::savePassword(const std::string& password) noexcept { return writeSecretFile(passwordFileURL(), password); }

std::vector<std::string> Mailer::curlArguments(const MailMessage& message, const LibrarySettings& settings,
                                               const fs::path& file, int maxTimeSeconds) {
    std::string scheme = settings.smtpSecurity == MailSecurity::ssl ? "smtps" : "smtp";
    // curl takes the path of an SMTP URL as the name it greets the server with, so
    // greetingDomain's result goes behind the slash.
    std::string url = scheme + "://" + text::trimmedSpacesAndTabs(settings.smtpHost) + ":" +
                      std::to_string(settings.smtpPort) + "/" + greetingDomain(settings.fromAddress);
    std::vector<std::string> arguments = {"--silent",      "--show-error",
                                          "--max-time",    std::to_string(maxTimeSeconds),
                                          "--url",         url,
                                          "--mail-from",   settings.fromAddress,
                                          "--mail-rcpt",   message.to,
                                          "--upload-file", file.string()};
    // Makes curl give up when the connection can't be raised to TLS, instead of going on
    // unencrypted.
    if (settings.smtpSecurity == MailSecurity::startTLS) arguments.push_back("--ssl-reqd");
    // "--config -" makes curl read further options from its standard input. send fills that input
    // under the same condition, a user name that isn't blank, and the two tests must stay alike or
    // the login is never read.
    if (!text::trimmedSpacesAndTabs(settings.smtpUser).empty()) {
        arguments.push_back("--config");
        arguments.push_back("-");
    }
    return arguments;
}

std::string Mailer::failureText(int status, std::string_view errorOutput) {
    std::string said = text::trimmed(text::validUTF8(errorOutput));
    // Drops curl's own prefix of six characters: "curl: (67) Login denied" is shown as "(67) Login
    // denied".
    if (said.starts_with("curl: ")) said.erase(0, 6);
    if (said.empty()) return "The mail server refused the message (code " + std::to_string(status) + ").";
    return said;
}

void Mailer::send(const MailMessage& message, const LibrarySettings& settings, const std::string& password,
                  const Program& program) {
    if (!isReady(settings)) throw Failure("Set the mail server and a From address in Settings › Email first.");
    if (!isValidEmailAddress(message.to)) throw Failure("“" + message.to + "” isn't a valid email address.");
    std::string user = text::trimmedSpacesAndTabs(settings.smtpUser);
    // Without a user name no password is sent, so an unencrypted server elsewhere is still
    // accepted then.
    if (settings.smtpSecurity == MailSecurity::none && !user.empty() &&
        !isLoopbackHost(text::trimmedSpacesAndTabs(settings.smtpHost))) {
        throw Failure(
            "Security “None” is only for a mail server on this computer: choose STARTTLS or SSL/TLS, or "
            "the password would cross the network unencrypted.");
    }

    // Has to outlive runProcess, since curl reads the file while it runs. Being a local object, it
    // is also removed when one of the throws below is taken.
    MessageFile file(message.mimeText());
    platform::ProcessRequest request{
        .program = program.path,
        .arguments = curlArguments(message, settings, file.path(), program.maxTimeSeconds),
        // The credentials go through the standard input, never onto the command line.
        .input = user.empty() ? "" : "user = " + curlConfigQuoted(user + ":" + password) + "\n",
        .captureOutput = false,
        // curl keeps its own time limit; this only catches a curl that hangs past it.
        .timeLimit = std::chrono::seconds(program.maxTimeSeconds + 15),
    };
    platform::ProcessResult run = platform::runProcess(request);
    if (!run.started) throw Failure("Couldn't run curl to send the email.");
    if (run.exitStatus == 0) return;
    // 28 is curl's own exit code for a timeout, so a curl stopped from outside is reported like
    // one that reached its own limit.
    throw Failure(failureText(run.timedOut ? 28 : run.exitStatus, run.errorOutput));
}

}  // namespace vevuvez
