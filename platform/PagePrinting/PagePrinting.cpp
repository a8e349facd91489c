/*
 * Turns an HTML page into a PDF by driving a headless Chromium over a pair of pipes. printPage
 * writes the page into a temporary folder, starts the browser, and has DevTools open a tab, load
 * the page and print it. Events that arrive while a command waits for its answer are noted in the
 * same DevTools object, which is how the load signal and the page's errors are gathered. One
 * deadline covers the whole conversation. The browser is shut down and reaped whether or not
 * printing worked.
 */
#include "platform/PagePrinting/PagePrinting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Process/Process.hpp"
#include "platform/Process/Spawn.hpp"

namespace platform {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Owns one file descriptor. It can't be copied, and close() resets the number to -1, so closing
// early in printPage and again in the destructor never closes a number that has since been reused.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Both ends above the numbers the child is given, so that handing one to fd 3 or 4 can't land
// on itself and keep its close-on-exec flag.
bool highPipe(Descriptor& read, Descriptor& write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // Each duplicate gets the lowest free number from 10 up. If just one of them succeeds, the
    // caller's Descriptor still closes it.
    read.fd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    write.fd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    ::close(fds[1]);
    return read.fd >= 0 && write.fd >= 0;
}

// A private temporary folder for the page and the browser's profile, deleted with its contents at
// the end of its scope. An empty path means it couldn't be made. printPage waits for the browser
// to end before this happens, so the profile isn't removed under a running browser.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vevuvez-print-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Gives nullopt for a character outside the alphabet, line breaks included, and for a single
// leftover character. Decoding ends at the first '='.
std::optional<std::string> base64Decoded(const std::string& text) {
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            // Four characters of 6 bits make three bytes: "TWFu" is 19, 22, 5, 46 and becomes
            // "Man".
            out += char(bits >> 16);
            out += char(bits >> 8);
            out += char(bits);
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (count == 1) return std::nullopt;
    // Two characters hold 12 bits, of which the low 4 are padding: "TQ==" gives "M".
    if (count == 2) out += char(bits >> 4);
    // Three characters hold 18 bits, of which the low 2 are padding: "TWE=" gives "Ma".
    if (count == 3) {
        out += char(bits >> 10);
        out += char(bits >> 2);
    }
    return out;
}

// Text for a JavaScript value in an error message. Strings come without quotes and other plain
// values as JSON; an object sent without a value falls back to its description, then to its type.
std::string remoteObjectText(const Json& object) {
    if (object.contains("value"))
        return object["value"].is_string() ? object["value"].get<std::string>() : object["value"].dump();
    if (object.contains("description")) return object["description"].get<std::string>();
    return object.value("type", "");
}

// One conversation with the browser over its pipe: messages are JSON texts ended by a NUL.
class DevTools {
public:
    // The descriptors are borrowed: printPage closes them after the conversation. The deadline is
    // a fixed moment shared by all commands, not an allowance for each.
    DevTools(int toBrowser, int fromBrowser, Clock::time_point deadline)
        : to_(toBrowser), from_(fromBrowser), deadline_(deadline) {}

    std::vector<std::string> pageErrors;
    bool loaded = false;
    std::string failure;

    // Sends a command and waits for its answer, handling the events that come first. None (with
    // `failure` set) when the browser answers with an error, closes or runs out of time.
    std::optional<Json> command(const std::string& method, Json params = Json::object(),
                                const std::string& session = "") {
        Json message{{"id", ++lastID_}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) message["sessionId"] = session;
        std::string text = message.dump() + '\0';
        if (!writeAll(text)) return fail("the browser stopped listening");
        const int64_t id = lastID_;
        for (;;) {
            auto reply = next();
            if (!reply) return std::nullopt;
            // Events carry no id and so read as 0, which never matches because ids start at 1.
            // next() has already noted them, so nothing is lost by skipping them here.
            if (reply->value("id", int64_t(0)) != id) continue;
            if (reply->contains("error"))
                return fail(method + ": " + (*reply)["error"].value("message", std::string("refused")));
            return reply->value("result", Json::object());
        }
    }

    // Handles events until the page's load event has come.
    bool waitForLoad() {
        // Returns at once if the load event was already noted while an earlier command waited for
        // its answer.
        while (!loaded)
            if (!next()) return false;
        return true;
    }

private:
    int to_, from_;
    Clock::time_point deadline_;
    int64_t lastID_ = 0;
    // Bytes received but not yet taken as messages. One read may bring several messages or a part
    // of one, so the rest stays here for the next call.
    std::string buffer_;

    // Keeps the first reason, which is nearest the cause, and returns nullopt so that callers can
    // fail in one statement.
    std::nullopt_t fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return std::nullopt;
    }

    bool writeAll(const std::string& text) {
        size_t written = 0;
        while (written < text.size()) {
            ssize_t n = ::write(to_, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            written += size_t(n);
        }
        return true;
    }

    // The next message, events noted on the way.
    std::optional<Json> next() {
        for (;;) {
            // Messages already received are handed out before the clock is looked at, so they are
            // still delivered after the deadline.
            if (auto end = buffer_.find('\0'); end != std::string::npos) {
                // Parsing without exceptions: a text that isn't valid JSON is dropped and the next
                // one is tried.
                Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                if (message.is_discarded()) continue;
                note(message);
                return message;
            }
            // Worked out again on each pass, so a steady stream of events can't stretch the time
            // limit.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) return fail("the browser took too long");
            pollfd watch{from_, POLLIN, 0};
            int ready = ::poll(&watch, 1, int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return fail("the browser took too long");
            char chunk[65536];
            ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes means the browser's end of the pipe is closed, usually because it has
            // exited.
            if (n <= 0) return fail("the browser closed");
            buffer_.append(chunk, size_t(n));
        }
    }

    // Picks out the load event and three sources of page errors: console errors and failed
    // asserts, uncaught exceptions, and error entries in the browser's log. Answers to commands
    // have no method and are ignored.
    void note(const Json& message) {
        const std::string method = message.value("method", "");
        if (method.empty()) return;
        const Json& params = message.contains("params") ? message["params"] : Json::object();
        if (method == "Page.loadEventFired") {
            loaded = true;
        } else if (method == "Runtime.consoleAPICalled" &&
                   (params.value("type", "") == "error" || params.value("type", "") == "assert")) {
            // The arguments are joined by spaces, so console.error("a", 1) is recorded as "a 1".
            std::string text;
            for (const auto& arg : params.value("args", Json::array()))
                text += (text.empty() ? "" : " ") + remoteObjectText(arg);
            pageErrors.push_back(text);
        } else if (method == "Runtime.exceptionThrown") {
            const Json& details = params.value("exceptionDetails", Json::object());
            std::string text = details.value("text", "");
            if (details.contains("exception")) text += " " + remoteObjectText(details["exception"]);
            pageErrors.push_back(text);
        } else if (method == "Log.entryAdded") {
            const Json& entry = params.value("entry", Json::object());
            if (entry.value("level", "") != "error") return;
            std::string text = entry.value("text", "");
            if (auto url = entry.value("url", ""); !url.empty()) text += " (" + url + ")";
            pageErrors.push_back(text);
        }
    }
};

// Checks every 10 ms whether the child has ended, and kills it once the deadline has passed. The
// wait after the kill is needed to reap it, or it would stay behind as a zombie.
void stop(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// A set VEVUVEZ_CHROMIUM is final: if it isn't an absolute path to an executable file the result
// is none, with no fallback to the installed browsers.
std::optional<std::filesystem::path> pageBrowser() {
    if (const char* chosen = std::getenv("VEVUVEZ_CHROMIUM"); chosen && *chosen) {
        std::filesystem::path path(chosen);
        std::error_code error;
        if (path.is_absolute() && std::filesystem::is_regular_file(path, error) && ::access(chosen, X_OK) == 0)
            return path;
        return std::nullopt;
    }
    for (const char* name : {"chromium", "chromium-browser"})
        if (auto found = findProgram(name)) return found;
    return std::nullopt;
}

PagePrintResult printPage(const PagePrintRequest& request) {
    PagePrintResult result;
    auto browser = pageBrowser();
    if (!browser) {
        result.failure = "Chromium isn't installed";
        return result;
    }
    Folder folder;
    if (folder.path.empty()) {
        result.failure = "no private folder for the page";
        return result;
    }
    auto page = folder.path / "page.html";
    {
        // The enclosing block ends the stream, which flushes and closes the file before the
        // browser opens it.
        std::ofstream out(page, std::ios::binary);
        out << request.html;
        if (!out) {
            result.failure = "the page couldn't be written";
            return result;
        }
    }

    // Set once, for the whole process. Without it, writing to a browser that has exited would end
    // this process; with it, the write fails and DevTools reports it.
    static const bool ignoringPipeSignal = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoringPipeSignal;
    Descriptor commandsRead, commandsWrite, repliesRead, repliesWrite;
    if (!highPipe(commandsRead, commandsWrite) || !highPipe(repliesRead, repliesWrite)) {
        result.failure = "no pipe to the browser";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The browser reads commands on fd 3 and answers on fd 4.
    posix_spawn_file_actions_adddup2(&actions, commandsRead.fd, 3);
    posix_spawn_file_actions_adddup2(&actions, repliesWrite.fd, 4);
    // This has to come after the two dup2 actions, whose sources are numbered 10 or higher and
    // would otherwise be closed before they were copied. It also keeps this process's other
    // descriptors out of the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    std::vector<std::string> arguments{"--headless",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-extensions",
                                       "--mute-audio",
                                       "--remote-debugging-pipe",
                                       "--user-data-dir=" + (folder.path / "profile").string()};
    // Chromium's sandbox refuses to start as root; nobody else needs it off.
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    arguments.push_back("about:blank");
    pid_t pid = -1;
    int spawned = spawnProgram(*browser, arguments, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. While this process held the replies' write end open, a read
    // would never see the end of the pipe after the browser exits.
    commandsRead.close();
    repliesWrite.close();
    if (spawned != 0) {
        result.failure = "the browser couldn't be started";
        return result;
    }

    const auto deadline = Clock::now() + request.timeLimit;
    DevTools tools(commandsWrite.fd, repliesRead.fd, deadline);
    // Wrapped in a lambda so that a failed step can return early and still reach the shutdown
    // below.
    [&] {
        auto target = tools.command("Target.createTarget", {{"url", "about:blank"}});
        if (!target) return;
        auto attached =
            tools.command("Target.attachToTarget", {{"targetId", target->value("targetId", "")}, {"flatten", true}});
        if (!attached) return;
        // With `flatten`, commands for the tab travel over the same pipe and are told apart by
        // this session id.
        const std::string session = attached->value("sessionId", "");
        for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"})
            if (!tools.command(domain, Json::object(), session)) return;
        // The load of about:blank may have been noted by now. Clearing the flag before navigating,
        // and not after, keeps that one from counting without losing the page's own.
        tools.loaded = false;
        if (!tools.command("Page.navigate", {{"url", "file://" + page.string()}}, session)) return;
        if (!tools.waitForLoad()) return;
        // The browser takes paper sizes and margins in inches: 210 mm becomes about 8.27.
        constexpr double inch = 25.4;
        auto printed = tools.command("Page.printToPDF",
                                     {{"paperWidth", request.paper.widthMM / inch},
                                      {"paperHeight", request.paper.heightMM / inch},
                                      {"marginTop", request.margins.topMM / inch},
                                      {"marginRight", request.margins.rightMM / inch},
                                      {"marginBottom", request.margins.bottomMM / inch},
                                      {"marginLeft", request.margins.leftMM / inch},
                                      {"printBackground", true},
                                      {"preferCSSPageSize", request.pageSizeFromPage}},
                                     session);
        if (!printed) return;
        auto pdf = base64Decoded(printed->value("data", ""));
        // An answer without data decodes to an empty string, so it is refused here as well.
        if (!pdf || pdf->empty()) {
            tools.failure = "the browser's PDF couldn't be read";
            return;
        }
        result.pdf = std::move(*pdf);
    }();
    // Copied before Browser.close is sent, so an unanswered close doesn't turn a finished print
    // into a failure.
    result.failure = tools.failure;
    // Its answer may never come: the browser closes the pipe as it goes.
    if (result.failure.empty()) tools.command("Browser.close");
    commandsWrite.close();
    repliesRead.close();
    // With 30 seconds left the browser gets 5 + 1 = 6 seconds to exit. If the deadline passed more
    // than a second ago, it is killed at the first check that finds it still running.
    stop(pid, std::min(deadline, Clock::now() + std::chrono::seconds(5)) + std::chrono::seconds(1));
    // Handed over even when printing failed, since they may explain why.
    result.pageErrors = std::move(tools.pageErrors);
    return result;
}

}  // namespace platform
