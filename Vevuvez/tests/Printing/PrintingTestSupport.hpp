#pragma once

// What the printing tests share: environment variables set for one test, a recording `xdg-open`
// first on PATH, the user-interface loop run until something has happened, a print dialog answered
// by the test, and a CUPS server of the test's own with a cups-pdf queue.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/Process/Process.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/PrintDialog.hpp"

extern char** environ;

namespace vvprinting {

// Sets a variable for the test's lifetime and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the loop until `done` answers true or the time is up; answers `done` at the end.
inline bool runUntil(const std::function<bool()>& done, double seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// An `xdg-open` that writes each argument on a line of its own into "opened.txt" beside it.
struct RecordingOpener {
    vvtest::TempFolder folder;
    std::filesystem::path bin = folder.path / "bin";
    std::filesystem::path record = folder.path / "opened.txt";
    ScopedVariable path;

    explicit RecordingOpener(const std::string& rest = "/usr/bin:/bin") : path("PATH", makeBin() + ":" + rest) {}

    std::string makeBin() {
        std::filesystem::create_directories(bin);
        auto script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n: > '" << record.string() << ".part'\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string()
                              << ".part'; done\nmv '" << record.string() << ".part' '" << record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        return bin.string();
    }

    // The arguments of the one run, once it has happened.
    std::optional<std::vector<std::string>> arguments(double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(record)) return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

struct Completions {
    std::vector<bool> calls;
    vevuvez::desktop::PagePrinter::Completion callback() {
        return [this](bool ok) { calls.push_back(ok); };
    }
    // Waits for the first call, then a little longer so that a second one would show.
    bool waitOnce() {
        bool came = runUntil([&] { return !calls.empty(); }, 60);
        runUntil([] { return false; }, 0.3);
        return came;
    }
};

// Answers the print dialog in the test's place and counts the times it was shown.
struct ScriptedDialog {
    std::function<std::optional<ui::PrintChoice>()> answer;
    std::vector<ui::PrintDialogOptions> shown;
    ScriptedDialog() {
        ui::setPrintDialogResponder([this](const ui::PrintDialogOptions& options) {
            shown.push_back(options);
            return answer ? answer() : std::nullopt;
        });
    }
    ~ScriptedDialog() { ui::setPrintDialogResponder(nullptr); }
};

struct PDFInfo {
    int pages = 0;
    double widthPt = 0, heightPt = 0;
};

inline PDFInfo pdfInfo(const std::filesystem::path& file) {
    auto info =
        platform::runProcess({.program = "/usr/bin/pdfinfo", .arguments = {file.string()}, .captureOutput = true});
    PDFInfo out;
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)"), size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    if (std::regex_search(info.output, m, pages)) out.pages = std::stoi(m[1]);
    if (std::regex_search(info.output, m, size)) out.widthPt = std::stod(m[1]), out.heightPt = std::stod(m[2]);
    return out;
}

// Every Code 128 barcode zbarimg finds on the PDF's pages, drawn at 300 dots an inch into `scratch`.
inline std::set<std::string> printedBarcodes(const std::filesystem::path& pdf, const std::filesystem::path& scratch) {
    const std::filesystem::path folder = scratch / "pages";
    std::filesystem::create_directories(folder);
    auto drawn =
        platform::runProcess({.program = "/usr/bin/pdftoppm",
                              .arguments = {"-r", "300", "-gray", "-png", pdf.string(), (folder / "page").string()}});
    std::set<std::string> found;
    if (drawn.exitStatus != 0) return {"(pdftoppm failed: " + drawn.errorOutput + ")"};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto read =
            platform::runProcess({.program = "/usr/bin/zbarimg",
                                  .arguments = {"-q", "--raw", "-Sdisable", "-Scode128.enable", entry.path().string()},
                                  .captureOutput = true});
        std::istringstream lines(read.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) found.insert(line);
    }
    std::filesystem::remove_all(folder);
    return found;
}

inline void closeAllPrintWindows() {
    using vevuvez::desktop::PagePrinter;
    while (!PagePrinter::openWindows().empty()) PagePrinter::forget(PagePrinter::openWindows().front().get());
}

// A CUPS server of the test's own on a socket in its folder, with one cups-pdf queue writing into
// the folder's "PDF" and nowhere else: cups-pdf reads the configuration named by its device URI,
// which only this server's queue uses.
class PrivateCUPS {
public:
    // The filters run as lp, so the server's folder is one lp can reach: under the system's
    // temporary folder unless that is private to this user, then under /tmp.
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (reachableParent() / "vvcups-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } folder;
    std::string queue = "vvpdf" + std::to_string(::getpid());
    std::filesystem::path socket = folder.path / "cups.sock";
    std::filesystem::path output = folder.path / "PDF";
    std::optional<ScopedVariable> server;
    pid_t pid = -1;

    bool start() {
        const auto& d = folder.path;
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "PDF", "pdf-spool"})
            std::filesystem::create_directories(d / sub);
        ::chmod(d.c_str(), 0755);
        ::chmod((d / "tmp").c_str(), 01777);  // the filters run as lp
        std::ofstream(instanceConfig()) << "Out " << output.string() << "\nAnonDirName " << output.string()
                                        << "\nSpool " << (d / "pdf-spool").string() << "\nLog " << (d / "log").string()
                                        << "\nGrp root\n";
        std::ofstream(d / "cupsd.conf") << "Listen " << socket.string()
                                        << "\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
        std::ofstream(d / "cups-files.conf")
            << "ServerRoot " << d.string() << "\nRequestRoot " << (d / "spool").string() << "\nCacheDir "
            << (d / "cache").string() << "\nStateDir " << (d / "state").string() << "\nTempDir " << (d / "tmp").string()
            << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nErrorLog " << (d / "log/error_log").string()
            << "\nAccessLog " << (d / "log/access_log").string() << "\nPageLog " << (d / "log/page_log").string()
            << "\nSandboxing Relaxed\n";
        if (::posix_spawn_file_actions_t actions; ::posix_spawn_file_actions_init(&actions) == 0) {
            ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            std::string program = "/usr/sbin/cupsd", c = (d / "cupsd.conf").string(),
                        s = (d / "cups-files.conf").string();
            std::vector<char*> argv = {program.data(), const_cast<char*>("-f"), const_cast<char*>("-c"),
                                       c.data(),       const_cast<char*>("-s"), s.data(),
                                       nullptr};
            int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
            ::posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) return false;
        }
        server.emplace("CUPS_SERVER", socket.string());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A server still reading its configuration (many start at once under ctest -j) refuses
        // the queue for a moment; its answer is kept for the failure message.
        for (;;) {
            auto added = platform::runProcess({.program = "/usr/sbin/lpadmin",
                                               .arguments = {"-p", queue, "-E", "-v", "cups-pdf:/" + instance, "-P",
                                                             "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}});
            if (added.exitStatus == 0) return true;
            lastRefusal = added.errorOutput;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    std::string lastRefusal;

    ~PrivateCUPS() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove(instanceConfig(), ignored);
    }

    // The PDFs cups-pdf made for jobs whose title starts with this text, once the queue is idle.
    std::vector<std::filesystem::path> outputs(const std::string& titlePrefix, size_t count, double seconds = 60) {
        std::vector<std::filesystem::path> found;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            found.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(output, error))
                if (entry.path().filename().string().rfind(titlePrefix, 0) == 0) found.push_back(entry.path());
            // The queue is idle once the file is whole.
            if (found.size() >= count && jobsPending() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    int jobsPending() {
        auto listed =
            platform::runProcess({.program = "/usr/bin/lpstat", .arguments = {"-o", queue}, .captureOutput = true});
        return int(std::count(listed.output.begin(), listed.output.end(), '\n'));
    }

    int jobsEver() {
        auto listed = platform::runProcess(
            {.program = "/usr/bin/lpstat", .arguments = {"-W", "all", "-o", queue}, .captureOutput = true});
        return int(std::count(listed.output.begin(), listed.output.end(), '\n'));
    }

    std::string log() { return lastRefusal + readFile(folder.path / "log/error_log"); }

private:
    // cups-pdf takes its configuration only from its own folder; the name is this object's alone.
    std::string instance = [] {
        static int made = 0;
        return "vvtest-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    }();
    std::filesystem::path instanceConfig() const { return "/etc/cups/cups-pdf-" + instance + ".conf"; }

    static std::filesystem::path reachableParent() {
        std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (auto p = temp;; p = p.parent_path()) {
            struct stat info {};
            if (::stat(p.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return "/tmp";
            if (p == p.parent_path()) break;
        }
        return temp;
    }
};

}  // namespace vvprinting
