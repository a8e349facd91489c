#pragma once

// What the printing tests share: environment variables set for one test, a recording `xdg-open`
// first on PATH, and the user-interface loop run until something has happened.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/ui/Application.hpp"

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

}  // namespace vvprinting
