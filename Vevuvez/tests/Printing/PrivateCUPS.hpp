/*
 * Runs a private cupsd as a child process and lets a test see what was printed through it. start()
 * writes the configuration, spawns the server, points CUPS clients at its socket through
 * CUPS_SERVER and then adds the queue, and the job and output queries rely on that having
 * happened. Finished work is found by polling the PDF folder together with the pending-job count.
 * A scripted responder stands in for the print dialog, and a helper drops print windows left open.
 */
#pragma once

// A CUPS server of the test's own with a cups-pdf queue, and the print dialog answered in the
// test's place: what the tests that print on paper share.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "platform/Process/Process.hpp"
#include "platform/ui/PrintDialog.hpp"

extern char** environ;

namespace vvprinting {

// A CUPS server of the test's own on a socket in its folder, with one cups-pdf queue. cups-pdf
// writes into "PDF" in the requesting user's home folder, under the job's title.
class PrivateCUPS {
public:
    vvtest::TempFolder folder;
    // The process id keeps queue names apart between test processes: process 4321 gets
    // "vvpdf4321".
    std::string queue = "vvpdf" + std::to_string(::getpid());
    std::filesystem::path socket = folder.path / "cups.sock";
    std::optional<ScopedVariable> server;
    // Stays -1 until the spawn succeeds; kill() with -1 would signal every process it may reach,
    // hence the destructor's check.
    pid_t pid = -1;

    bool start() {
        const auto& d = folder.path;
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) std::filesystem::create_directories(d / sub);
        ::chmod(d.c_str(), 0755);
        ::chmod((d / "tmp").c_str(), 01777);  // the filters run as lp
        std::ofstream(d / "cupsd.conf") << "Listen " << socket.string()
                                        << "\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
        // Spool, cache, state and logs all go into the test's folder, while the filters and data
        // files come from the system's installation.
        std::ofstream(d / "cups-files.conf")
            << "ServerRoot " << d.string() << "\nRequestRoot " << (d / "spool").string() << "\nCacheDir "
            << (d / "cache").string() << "\nStateDir " << (d / "state").string() << "\nTempDir " << (d / "tmp").string()
            << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nErrorLog " << (d / "log/error_log").string()
            << "\nAccessLog " << (d / "log/access_log").string() << "\nPageLog " << (d / "log/page_log").string()
            << "\nSandboxing Relaxed\n";
        if (::posix_spawn_file_actions_t actions; ::posix_spawn_file_actions_init(&actions) == 0) {
            ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            // argv holds pointers into these strings, so they must live until posix_spawn has
            // returned.
            std::string program = "/usr/sbin/cupsd", c = (d / "cupsd.conf").string(),
                        s = (d / "cups-files.conf").string();
            // With -f cupsd stays in the foreground, so pid is the server itself and not a parent
            // that exits at once.
            std::vector<char*> argv = {program.data(), const_cast<char*>("-f"), const_cast<char*>("-c"),
                                       c.data(),       const_cast<char*>("-s"), s.data(),
                                       nullptr};
            int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
            ::posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) return false;
        }
        // Must come before lpadmin, which would otherwise talk to the system's own server.
        server.emplace("CUPS_SERVER", socket.string());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Running out of time here isn't reported by itself; the lpadmin call that follows then
        // decides the result.
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto added = platform::runProcess(
            {.program = "/usr/sbin/lpadmin",
             .arguments = {"-p", queue, "-E", "-v", "cups-pdf:/", "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}});
        return added.exitStatus == 0;
    }

    ~PrivateCUPS() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Waiting reaps the child and keeps the folder member alive until the server has gone,
            // as members are destroyed after this body.
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    static std::filesystem::path outputFolder() {
        const passwd* user = ::getpwuid(::geteuid());
        return std::filesystem::path(user ? user->pw_dir : "/root") / "PDF";
    }

    // The PDFs cups-pdf made for jobs whose title starts with this text; removed as they are read.
    std::vector<std::filesystem::path> outputs(const std::string& titlePrefix, size_t count, double seconds = 60) {
        std::vector<std::filesystem::path> found;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each pass lists the folder afresh, so a file seen in two passes is not returned
            // twice.
            found.clear();
            // With an error code a missing folder reads as empty instead of throwing, and the loop
            // tries again.
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(outputFolder(), error))
                if (entry.path().filename().string().rfind(titlePrefix, 0) == 0) found.push_back(entry.path());
            // The queue is idle once the file is whole.
            if (found.size() >= count && jobsPending() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // After a timeout this is whatever the last pass found, possibly fewer than count.
        return found;
    }

    int jobsPending() {
        // lpstat prints a line for each job, so two waiting jobs give 2 and an idle queue gives 0.
        auto listed =
            platform::runProcess({.program = "/usr/bin/lpstat", .arguments = {"-o", queue}, .captureOutput = true});
        return int(std::count(listed.output.begin(), listed.output.end(), '\n'));
    }

    int jobsEver() {
        // "-W all" adds the completed jobs to the waiting ones.
        auto listed = platform::runProcess(
            {.program = "/usr/bin/lpstat", .arguments = {"-W", "all", "-o", queue}, .captureOutput = true});
        return int(std::count(listed.output.begin(), listed.output.end(), '\n'));
    }

    std::string log() { return readFile(folder.path / "log/error_log"); }
};

// Answers the print dialog in the test's place and counts the times it was shown.
struct ScriptedDialog {
    std::function<std::optional<ui::PrintChoice>()> answer;
    std::vector<ui::PrintDialogOptions> shown;
    // The responder captures this object's address, so the object must stay where it was built
    // until its destructor clears the responder.
    ScriptedDialog() {
        ui::setPrintDialogResponder([this](const ui::PrintDialogOptions& options) {
            shown.push_back(options);
            return answer ? answer() : std::nullopt;
        });
    }
    ~ScriptedDialog() { ui::setPrintDialogResponder(nullptr); }
};

inline void closeAllPrintWindows() {
    using vevuvez::desktop::PagePrinter;
    while (!PagePrinter::openWindows().empty()) PagePrinter::forget(PagePrinter::openWindows().front().get());
}

}  // namespace vvprinting
