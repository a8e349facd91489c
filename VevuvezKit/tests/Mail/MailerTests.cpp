/*
 * Checks how the mailer turns settings and a message into a curl run, and how it reports what curl
 * says. Argument lists, config quoting and failure texts are compared directly, without sending.
 * The sending tests go through real curl to a local SMTP server, then read the stored envelope and
 * message back with Python's parser; a script or an absent program replaces curl where its input
 * or a refusal matters. Their fixture must have its certificate and environment in place before a
 * send, and its temporary folder shows whether anything stayed behind. The last test covers the
 * password file.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MailTestSupport.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/TestEmail.hpp"
#include "platform/DataProtection/DataProtection.hpp"

extern char** environ;

using namespace vevuvez;
using namespace vevuvez::testing;
namespace fs = std::filesystem;

namespace {

// Chosen to be awkward to carry: the subject isn't ASCII, the body has bare line feeds, and the
// image bytes include a zero and 0xFF, which text handling would cut short or alter. The cid in
// the HTML matches the inline image.
MailMessage reminder() {
    return MailMessage{.fromName = "Hillside Library",
                       .fromAddress = "library@hillside.example",
                       .to = "sam.parent@home.example",
                       .subject = "Überfällige Bücher",
                       .body = "Dear Sam,\nThese books are overdue.\n",
                       .html = "<p>Dear Sam,</p><img src=\"cid:logo\">",
                       .inlineImages = {{.cid = "logo", .mime = "image/png", .data = {0x89, 'P', 'N', 'G', 0, 0xFF}}},
                       .headers = {{"List-Unsubscribe", "<https://hillside.example/family/t/summaries>"}}};
}

// A send that unexpectedly succeeds gives "sent", which then fails the caller's comparison.
// Exceptions of other types aren't caught here, so they fail the test by themselves.
std::string failureOf(const std::function<void()>& send) {
    try {
        send();
        return "sent";
    } catch (const Mailer::Failure& failure) {
        return failure.message();
    }
}

// Sends run with a temporary folder of their own, so that anything a send leaves behind shows.
class MailerSend : public ::testing::Test {
protected:
    // The certificate is self-signed, so the same cert.pem serves as the server's certificate and
    // as the CA that curl checks it against. The IP entry in subjectAltName is needed because the
    // tests connect by address, not by host name. EXPECT is used since GoogleTest's ASSERT macros
    // can't return from a constructor.
    MailerSend() {
        ProgramResult made =
            runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", certs.file("key.pem"), "-out", certs.file("cert.pem"), "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        EXPECT_EQ(made.status, 0) << made.err;
    }
    // What sends left behind (the tests' own folders in it aside).
    size_t leftovers() const {
        size_t count = 0;
        // The comparison adds 1 for a name with the mailer's prefix and 0 for others.
        for (const auto& entry : fs::directory_iterator(temporary.path))
            count += entry.path().filename().string().starts_with("vevuvez-mail-");
        return count;
    }

    // These must stay above the two variables below, whose initialisers read the folders' paths:
    // members are built in the order they are declared.
    TempFolder certs, temporary;
    ScopedEnv tmpdir{"TMPDIR", temporary.path.c_str()};
    // The curl tool takes its CA certificates from this variable instead of the system's, so TLS
    // to the test server can be verified.
    ScopedEnv ca{"CURL_CA_BUNDLE", certs.file("cert.pem").c_str()};
};

}  // namespace

// The host counts as missing when only white space is in it. The From address is taken as it
// stands: a leading space or a domain without a dot makes it invalid.
TEST(Mailer, ReadinessNeedsAServerAndAValidFromAddress) {
    struct Case {
        std::string host, from;
        bool ready;
    } cases[] = {
        {"mail.hillside.example", "library@hillside.example", true},
        {" \t ", "library@hillside.example", false},
        {"", "library@hillside.example", false},
        {"mail.hillside.example", " library@hillside.example", false},
        {"mail.hillside.example", "library@hillside", false},
    };
    for (const Case& c : cases) {
        LibrarySettings settings;
        settings.smtpHost = c.host;
        settings.fromAddress = c.from;
        EXPECT_EQ(Mailer::isReady(settings), c.ready) << c.host << " / " << c.from;
    }
}

TEST(Mailer, CurlsArgumentsFollowTheSecurityAndTheLogin) {
    MailMessage message = reminder();
    LibrarySettings settings = mailSettings(587, MailSecurity::startTLS, " librarian ");
    // The path of an SMTP URL is the name curl greets the server with, so it is cut down to host
    // name characters: the underscore and exclamation mark go, while the "ä", hyphen, digit and
    // dots stay. The --mail-from address is left whole.
    settings.fromAddress = "office@hill_side!.exämple-1.org";
    EXPECT_EQ(Mailer::curlArguments(message, settings, "/tmp/x/m.eml"),
              (std::vector<std::string>{"--silent", "--show-error", "--max-time", "45", "--url",
                                        "smtp://127.0.0.1:587/hillside.exämple-1.org", "--mail-from",
                                        "office@hill_side!.exämple-1.org", "--mail-rcpt", "sam.parent@home.example",
                                        "--upload-file", "/tmp/x/m.eml", "--ssl-reqd", "--config", "-"}));

    // A user name of white space means no login. The smtps scheme already demands TLS, so
    // --ssl-reqd isn't needed. Of the 15 arguments above, the last three go, which leaves 12, with
    // the URL still at index 5.
    settings = mailSettings(465, MailSecurity::ssl, " \t");
    auto ssl = Mailer::curlArguments(message, settings, "m.eml");
    EXPECT_EQ(ssl[5], "smtps://127.0.0.1:465/hillside.example");
    EXPECT_EQ(ssl.size(), 12u);  // no --ssl-reqd, no --config

    settings = mailSettings(25, MailSecurity::none);
    // No usable domain can be taken from this address, so the greeting name falls back to
    // localhost.
    settings.fromAddress = "@@";
    auto none = Mailer::curlArguments(message, settings, "m.eml");
    EXPECT_EQ(none[5], "smtp://127.0.0.1:25/localhost");
    EXPECT_EQ(none.size(), 12u);
}

// In a quoted curl config value, quotes and backslashes need a backslash before them. Line breaks
// are dropped, since a config option ends with its line. In the third case two characters, a
// backslash and a quote, become four between the outer quotes.
TEST(Mailer, ConfigValuesAndFailureTexts) {
    EXPECT_EQ(curlConfigQuoted("plain"), "\"plain\"");
    EXPECT_EQ(curlConfigQuoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(curlConfigQuoted("\\\""), "\"\\\\\\\"\"");
    EXPECT_EQ(curlConfigQuoted("one\r\ntwo\n"), "\"onetwo\"");

    // One "curl: " prefix and the surrounding blank space are removed, and a second prefix stays.
    // The exit code appears in a text of its own only when curl said nothing but white space. A
    // byte that isn't valid UTF-8 becomes the replacement character U+FFFD.
    struct Case {
        int status;
        std::string said, text;
    } cases[] = {
        {67, "curl: (67) Login denied\n", "(67) Login denied"},
        {7, "\n \n curl: (7) Failed to connect\n\n", "(7) Failed to connect"},
        {28, "", "The mail server refused the message (code 28)."},
        {55, " \r\n\t", "The mail server refused the message (code 55)."},
        {1, "curl: curl: twice", "curl: twice"},
        {1, "bad \xff byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mailer::failureText(c.status, c.said), c.text) << c.said;
}

TEST_F(MailerSend, APlainSendDeliversTheMessageAsBuilt) {
    SMTPPeer peer("plain", certs.path);
    ASSERT_GT(peer.port, 0) << peer.log();
    // The settings name no user, so the password given here must not lead to a login, as the
    // envelope confirms below.
    Mailer::send(reminder(), mailSettings(peer.port, MailSecurity::none), "unused");

    ASSERT_EQ(peer.delivered(), 1) << peer.log();
    Json envelope = peer.envelope(1);
    EXPECT_EQ(envelope["from"], "library@hillside.example");
    EXPECT_EQ(envelope["to"], Json::array({"sam.parent@home.example"}));
    EXPECT_EQ(envelope["helo"], "hillside.example");
    EXPECT_EQ(envelope["tls"], false);
    EXPECT_EQ(envelope["authenticated"], false);

    Json parsed = parsedMessageFile(peer.messageFile(1));
    EXPECT_EQ(parsed["subject"], "Überfällige Bücher");
    EXPECT_EQ(parsed["fromName"], "Hillside Library");
    EXPECT_EQ(rawHeader(parsed, "List-Unsubscribe"), "<https://hillside.example/family/t/summaries>");
    Json tree = parsed["tree"];
    // The plain text comes first, and the second part holds the HTML and its image. Line feeds in
    // the body arrive as CRLF, the line end mail uses.
    EXPECT_EQ(decoded(tree["parts"][0]), "Dear Sam,\r\nThese books are overdue.\r\n");
    EXPECT_EQ(decoded(tree["parts"][1]["parts"][0]), "<p>Dear Sam,</p><img src=\"cid:logo\">");
    EXPECT_EQ(tree["parts"][1]["parts"][1]["data"], base64Encode(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 0xFF}));
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(MailerSend, ACyrillicSendersNameArrivesWithoutQuoteMarks) {
    SMTPPeer peer("plain", certs.path);
    ASSERT_GT(peer.port, 0) << peer.log();
    MailMessage message = reminder();
    message.fromName = "Библиотека школы №5";
    Mailer::send(message, mailSettings(peer.port, MailSecurity::none), "unused");

    ASSERT_EQ(peer.delivered(), 1) << peer.log();
    Json parsed = parsedMessageFile(peer.messageFile(1));
    EXPECT_EQ(parsed["fromName"], "Библиотека школы №5");
    EXPECT_EQ(parsed["fromAddress"], "library@hillside.example");
    // An encoded word may not stand inside a quoted string, so it must appear bare in the raw
    // header. The parsed name alone wouldn't show how it was written.
    EXPECT_EQ(rawHeader(parsed, "From"),
              "=?UTF-8?B?" + base64Encode(std::string("Библиотека школы №5")) + "?= <library@hillside.example>");
}

TEST_F(MailerSend, STARTTLSAndSMTPSLogInWithAPasswordOfQuotesAndBackslashes) {
    // The final backslash is the hard case: unescaped, it would escape the closing quote of the
    // config value.
    const std::string password = "p\"a\\ss w\\\"rd\\";
    struct Case {
        const char* mode;
        MailSecurity security;
    } cases[] = {{"starttls", MailSecurity::startTLS}, {"smtps", MailSecurity::ssl}};
    for (const Case& c : cases) {
        // A new server for each mode starts with an empty output folder, so the delivery is number
        // 1 both times. The server knows the user name without the spaces that the settings put
        // round it.
        SMTPPeer peer(c.mode, certs.path, "librarian@hillside.example", password);
        ASSERT_GT(peer.port, 0) << peer.log();
        Mailer::send(reminder(), mailSettings(peer.port, c.security, "  librarian@hillside.example "), password);
        ASSERT_EQ(peer.delivered(), 1) << c.mode << peer.log();
        EXPECT_EQ(peer.envelope(1)["tls"], true) << c.mode;
        EXPECT_EQ(peer.envelope(1)["authenticated"], true) << c.mode;
        EXPECT_EQ(parsedMessageFile(peer.messageFile(1))["subject"], "Überfällige Bücher");
        EXPECT_EQ(leftovers(), 0u) << c.mode;
    }
}

TEST_F(MailerSend, FailuresGiveCurlsExitCodeAndText) {
    SMTPPeer starttls("starttls", certs.path, "librarian", "right");
    SMTPPeer smtps("smtps", certs.path);
    SilentServer silent;
    ASSERT_GT(starttls.port, 0) << starttls.log();
    ASSERT_GT(smtps.port, 0) << smtps.log();

    // The numbers are curl's exit codes: 67 for a denied login, 60 for a certificate it can't
    // verify, 7 for a failed connection and 28 for a timeout.
    std::string wrong = failureOf(
        [&] { Mailer::send(reminder(), mailSettings(starttls.port, MailSecurity::startTLS, "librarian"), "wrong"); });
    EXPECT_TRUE(wrong.starts_with("(67) ")) << wrong;

    std::string noCA;
    {
        // The braces keep this change to one send. The self-signed certificate has no other CA to
        // vouch for it, so the handshake must fail before any mail is passed on.
        ScopedEnv withoutCA("CURL_CA_BUNDLE", nullptr);
        noCA = failureOf([&] { Mailer::send(reminder(), mailSettings(smtps.port, MailSecurity::ssl), ""); });
    }
    EXPECT_TRUE(noCA.starts_with("(60) SSL certificate problem")) << noCA;

    std::string closed =
        failureOf([&] { Mailer::send(reminder(), mailSettings(closedPort(), MailSecurity::none), ""); });
    EXPECT_TRUE(closed.starts_with("(7) ")) << closed;

    // The system completes the connection from the listen backlog though nobody accepts it, so
    // curl connects and then waits for a greeting. Two seconds replace the usual 45 to keep the
    // test short.
    std::string silence = failureOf(
        [&] { Mailer::send(reminder(), mailSettings(silent.port, MailSecurity::none), "", {.maxTimeSeconds = 2}); });
    EXPECT_TRUE(silence.starts_with("(28) ")) << silence;
    EXPECT_NE(silence.find("timed out"), std::string::npos) << silence;

    EXPECT_EQ(starttls.delivered() + smtps.delivered(), 0);
    // The message's temporary files must go even when a send ends by throwing.
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(MailerSend, RefusalsBeforeCurlRuns) {
    LibrarySettings blank = mailSettings(25, MailSecurity::none);
    blank.smtpHost = " \t";
    EXPECT_EQ(failureOf([&] { Mailer::send(reminder(), blank, ""); }),
              "Set the mail server and a From address in Settings › Email first.");

    MailMessage bad = reminder();
    bad.to = "sam@home";
    EXPECT_EQ(failureOf([&] { Mailer::send(bad, mailSettings(25, MailSecurity::none), ""); }),
              "“sam@home” isn't a valid email address.");

    // With security None a login is only sent to a server on this computer.
    const Mailer::Program missing{.path = "/no/such/curl"};
    // The program path doesn't exist, so "Couldn't run curl" proves that the login check let the
    // send through. Loopback addresses pass, with IPv6 accepted bare or in brackets, but one on
    // the local network doesn't. A blank user name means there is no password to protect, so the
    // remote host is allowed.
    struct Case {
        std::string host, user, failure;
    } cases[] = {
        {"mail.hillside.example", "librarian",
         "Security “None” is only for a mail server on this computer: choose STARTTLS or SSL/TLS, or the password "
         "would cross the network unencrypted."},
        {"192.168.1.20", "librarian",
         "Security “None” is only for a mail server on this computer: choose STARTTLS or "
         "SSL/TLS, or the password would cross the network unencrypted."},
        {"mail.hillside.example", " ", "Couldn't run curl to send the email."},
        {"localhost", "librarian", "Couldn't run curl to send the email."},
        {"127.0.0.2", "librarian", "Couldn't run curl to send the email."},
        {"::1", "librarian", "Couldn't run curl to send the email."},
        {"[::1]", "librarian", "Couldn't run curl to send the email."},
    };
    for (const Case& c : cases) {
        LibrarySettings settings = mailSettings(25, MailSecurity::none, c.user);
        settings.smtpHost = c.host;
        EXPECT_EQ(failureOf([&] { Mailer::send(reminder(), settings, "secret", missing); }), c.failure) << c.host;
    }
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(MailerSend, TheLoginGoesThroughStandardInputAndTheMessageFileIsPrivate) {
    // Stands in for curl to see what it is given; ends with 28 and says nothing.
    TempFolder seen;
    // The script works in its own folder, so its records land beside it. Shell arguments count
    // from 1, so ${12} is the message file, at index 11 of the argument list. It has to copy that
    // file and note the modes while it runs, as both the file and its folder are gone after the
    // send.
    std::string script = seen.file("curl");
    writeFile(script,
              "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")\"\n"
              "printf '%s\\n' \"$@\" > arguments\n"
              "cat > input\n"
              "cp \"${12}\" message.eml\n"
              "stat -c %a \"${12}\" \"$(dirname \"${12}\")\" > modes\n"
              "exit 28\n");
    fs::permissions(script, fs::perms::owner_all);

    LibrarySettings settings = mailSettings(587, MailSecurity::startTLS, "librarian");
    EXPECT_EQ(failureOf([&] { Mailer::send(reminder(), settings, "p\"a\\ss\nw", {.path = script}); }),
              "The mail server refused the message (code 28).");
    // The line feed in the password is dropped and the quote and backslash are escaped, so the
    // whole login stays on one config line.
    EXPECT_EQ(readFile(seen.path / "input"), "user = \"librarian:p\\\"a\\\\ssw\"\n");
    EXPECT_EQ(readFile(seen.path / "modes"), "600\n700\n");
    std::string arguments = readFile(seen.path / "arguments");
    EXPECT_TRUE(arguments.ends_with(".eml\n--ssl-reqd\n--config\n-\n")) << arguments;
    // Other users of the computer can often read a process's arguments, so the password must not
    // appear there.
    EXPECT_EQ(arguments.find("p\"a"), std::string::npos);
    EXPECT_EQ(parsedMessageFile(seen.file("message.eml"))["subject"], "Überfällige Bücher");
    EXPECT_EQ(leftovers(), 0u);

    // Without a login nothing at all is written to curl.
    settings.smtpUser = "\t";
    (void)failureOf([&] { Mailer::send(reminder(), settings, "secret", {.path = script}); });
    // The script's cat ends only when its input does, so curl's standard input must reach its end
    // even when there is nothing to send.
    EXPECT_EQ(readFile(seen.path / "input"), "");
    EXPECT_TRUE(readFile(seen.path / "arguments").ends_with(".eml\n--ssl-reqd\n"));
}

TEST_F(MailerSend, TheTestEmailGoesToTheFromAddress) {
    SMTPPeer peer("plain", certs.path);
    ASSERT_GT(peer.port, 0) << peer.log();
    LibrarySettings settings = mailSettings(peer.port, MailSecurity::none);
    // Success is a result with no error set. The test email is plain text alone, so the root of
    // the parsed tree is itself the leaf decoded below.
    EXPECT_EQ(sendTestEmail(settings, ""), (MailTestResult{.to = "library@hillside.example"}));
    ASSERT_EQ(peer.delivered(), 1) << peer.log();
    EXPECT_EQ(peer.envelope(1)["to"], Json::array({"library@hillside.example"}));
    Json parsed = parsedMessageFile(peer.messageFile(1));
    EXPECT_EQ(parsed["subject"], "Vevuvez test email");
    EXPECT_EQ(parsed["to"], "library@hillside.example");
    EXPECT_EQ(decoded(parsed["tree"]),
              "This is a test from Vevuvez For Vavoduv. If you can read it, reminders can be sent.");

    // Problems come back in the result instead of as an exception, whether found beforehand or
    // reported by curl.
    settings.fromAddress = "library@hillside";
    EXPECT_EQ(sendTestEmail(settings, ""),
              (MailTestResult{.to = "library@hillside", .error = "Fill in the mail server and From address first."}));
    settings = mailSettings(closedPort(), MailSecurity::none);
    auto refused = sendTestEmail(settings, "");
    // ASSERT stops the test here, since the next line reads the optional's value.
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->starts_with("(7) ")) << *refused.error;
    EXPECT_EQ(peer.delivered(), 1);
    EXPECT_EQ(leftovers(), 0u);
}

TEST(MailerPassword, AFileThatDoesntUnprotectCountsAsNoPassword) {
    fs::path file = Mailer::passwordFileURL();
    Mailer::savePassword("first");
    // A second save must replace the first, and the single folder entry checked below shows that
    // no extra file stays beside it.
    Mailer::savePassword("second \"one\"");
    EXPECT_EQ(Mailer::savedPassword(), "second \"one\"");
    // The mask leaves the nine read, write and execute bits, so set-id and sticky bits don't
    // affect the comparison.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    writeFile(file, "plain text password");  // as an older or foreign file might hold it
    EXPECT_EQ(Mailer::savedPassword(), "");
    Mailer::savePassword("third");
    std::string damaged = readFile(file);
    // Flipping one bit of the last byte is enough to make the file unreadable as a password. The
    // result is an empty string, not damaged text or an exception.
    damaged.back() ^= 1;
    writeFile(file, damaged);
    EXPECT_EQ(Mailer::savedPassword(), "");
    // Saving an empty password removes the file, and a missing file reads as no password.
    Mailer::savePassword("");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Mailer::savedPassword(), "");
}
