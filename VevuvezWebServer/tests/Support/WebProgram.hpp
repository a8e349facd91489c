#pragma once

// The real VevuvezWeb program, started by the tests: one-shot commands with their output and exit
// status, the password typed on a pseudo-terminal, and a serving process on a loopback address of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/tests/Support/TestSupport.hpp"

extern char** environ;

namespace vvtest {

inline const std::string webProgram = VV_WEB_PROGRAM;

// The variables the program reads, cleared for every run unless the run sets them.
inline const char* const programVariables[] = {"VEVUVEZ_DB",   "VEVUVEZ_DB_KEY",   "VEVUVEZ_CONFIG", "VEVUVEZ_HOST",
                                               "VEVUVEZ_PORT", "VEVUVEZ_PASSWORD", "XDG_DATA_HOME"};

struct ProgramRun {
    std::vector<std::string> arguments;  // after the program's own path
    std::map<std::string, std::string> environment;
    std::filesystem::path folder;  // the working folder; empty: this process's
    std::string input;             // standard input, closed after it
    std::string program;           // another copy of the program; empty: the built one
};

struct ProgramOutcome {
    int status = -1;  // the exit status; -1 when it ended by a signal
    std::string output;
    std::string errors;  // standard error, where libraries and the server's log write
};

namespace detail {

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> envp;

    explicit Launch(const ProgramRun& run) {
        argv.push_back(run.program.empty() ? webProgram : run.program);
        argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            std::string name = entry.substr(0, entry.find('='));
            bool cleared = run.environment.contains(name);
            for (const char* v : programVariables) cleared = cleared || name == v;
            if (!cleared) envp.push_back(entry);
        }
        for (const auto& [name, value] : run.environment) envp.push_back(name + "=" + value);
    }
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    }
    // In the child: only async-signal-safe calls.
    [[noreturn]] void exec(const std::filesystem::path& folder) {
        auto a = pointers(argv);
        auto e = pointers(envp);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
};

inline int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads what is there within the time; false at the end of the stream or when the time is up.
inline bool readSome(int fd, std::string& into, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
}

}  // namespace detail

// Runs one command to its end.
inline ProgramOutcome runWeb(const ProgramRun& run) {
    detail::Launch launch(run);
    auto result = vevuvez::testing::runProgram(launch.argv, run.input, launch.envp, run.folder);
    return {result.status, result.out, result.err};
}

// Runs one command on a pseudo-terminal and types `typed` once "Password: " is shown. `echoOff`
// tells whether the terminal showed typed characters at that moment.
struct TerminalOutcome : ProgramOutcome {
    bool prompted = false;
    bool echoOff = false;
};

inline TerminalOutcome runWebInTerminal(const ProgramRun& run, const std::string& typed) {
    detail::Launch launch(run);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) launch.exec(run.folder);
    TerminalOutcome outcome;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outcome.output.find("Password: ") == std::string::npos && std::chrono::steady_clock::now() < until) {
        if (!detail::readSome(master, outcome.output, std::chrono::milliseconds(200)) &&
            ::waitpid(pid, nullptr, WNOHANG) != 0) {
            break;
        }
    }
    if (outcome.output.find("Password: ") != std::string::npos) {
        outcome.prompted = true;
        // The prompt is printed before echo goes off: wait for the terminal to change.
        termios t{};
        for (int i = 0; i < 100; ++i) {
            if (::tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO)) {
                outcome.echoOff = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string line = typed + "\r";
        (void)!::write(master, line.data(), line.size());
    }
    while (detail::readSome(master, outcome.output, std::chrono::seconds(30))) {
    }
    ::close(master);
    outcome.status = detail::exitStatus(pid);
    return outcome;
}

// This test program's own loopback address, 127.a.b.c from its pid (the loopback device answers
// on all of 127.0.0.0/8). Test programs run side by side; none of the others serves here, so a
// port let go by a server stopped for a restart can't be taken by one of theirs, and a client
// of a stopped server never reaches another program's server.
inline const std::string& ownLoopbackAddress() {
    static const std::string address = [] {
        const auto pid = unsigned(::getpid());
        return "127." + std::to_string(1 + ((pid >> 16) & 0x7f)) + "." + std::to_string((pid >> 8) & 0xff) + "." +
               std::to_string(pid & 0xff);
    }();
    return address;
}

// An address where nothing listens, as a stopped server's: a privileged port of the own address.
inline std::string nobodyListensAddress() { return ownLoopbackAddress() + ":1"; }

// A serving VevuvezWeb on the own loopback address, on the first port of a fixed range that it
// could bind; stopped by SIGTERM with the object.
class ServingWeb {
public:
    // Below the ports the system hands out, so neither a port picked by the system for a server of
    // another program nor a connection's own end is ever one of these.
    static constexpr int firstPort = 29310;
    static constexpr int portCount = 80;

    // `run.environment` gets VEVUVEZ_HOST (the own address, or with `everyAddress` "0.0.0.0",
    // which takes it too) and VEVUVEZ_PORT.
    explicit ServingWeb(ProgramRun run, bool everyAddress = false) {
        // Each server of this program a port of its own, so a late client of an earlier test
        // finds nothing rather than the next test's server.
        static int next = 0;
        for (int attempt = 0; attempt < portCount; ++attempt) {
            port_ = firstPort + (next++ % portCount);
            run.environment["VEVUVEZ_HOST"] = everyAddress ? "0.0.0.0" : host();
            run.environment["VEVUVEZ_PORT"] = std::to_string(port_);
            if (start(run)) {
                run_ = run;
                return;
            }
            if (output_.find("already in use") == std::string::npos) break;
        }
        throw std::runtime_error("VevuvezWeb didn't start:\n" + output_);
    }
    ~ServingWeb() {
        if (pid_ > 0) stop(SIGTERM);
    }
    ServingWeb(const ServingWeb&) = delete;

    const std::string& host() const { return ownLoopbackAddress(); }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // host:port, as typed in the desktop's connect form.
    std::string address() const { return host() + ":" + std::to_string(port_); }
    std::string url() const { return "http://" + address(); }
    const std::string& output() const { return output_; }
    // How many starts found the port taken by another.
    int refusedStarts() const { return refused_; }

    // After stop(): the program again, on the same port, as a server that was restarted.
    // The port may not be free yet (a test program beside this one, or the stopped server's
    // socket not yet let go): a clean restart keeps it, so a start that finds it taken is tried
    // again for a while.
    void startAgain() {
        if (pid_ > 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!start(run_)) {
            if (output_.find("already in use") == std::string::npos || std::chrono::steady_clock::now() > until)
                throw std::runtime_error("VevuvezWeb didn't start again:\n" + output_);
            ++refused_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Sends the signal and waits for the end; the exit status.
    int stop(int signal) {
        ::kill(pid_, signal);
        while (detail::readSome(out_, output_, std::chrono::seconds(30))) {
        }
        ::close(out_);
        int status = detail::exitStatus(pid_);
        pid_ = -1;
        return status;
    }

private:
    bool accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port_));
        ::inet_pton(AF_INET, host().c_str(), &addr.sin_addr);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    bool start(const ProgramRun& run) {
        detail::Launch launch(run);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        output_.clear();
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]), ::close(out[1]);
            launch.exec(run.folder);
        }
        ::close(out[1]);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            detail::readSome(out[0], output_, std::chrono::milliseconds(50));
            if (output_.find("Vevuvez is running at") != std::string::npos && accepts()) {
                pid_ = pid;
                out_ = out[0];
                return true;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                while (detail::readSome(out[0], output_, std::chrono::milliseconds(200))) {
                }
                ::close(out[0]);
                return false;
            }
        }
        ::kill(pid, SIGKILL);
        detail::exitStatus(pid);
        ::close(out[0]);
        throw std::runtime_error("VevuvezWeb didn't listen in time:\n" + output_);
    }

    ProgramRun run_;
    std::atomic<int> refused_ = 0;
    int port_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

}  // namespace vvtest
