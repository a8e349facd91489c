// Opening addresses and files with the desktop's default program.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.hpp"

extern char** environ;

namespace ui {

namespace {
bool hasScheme(const std::string& s, const char* scheme) { return s.rfind(scheme, 0) == 0; }
}  // namespace

bool openWithDefaultProgram(const std::string& target) {
    std::string arg;
    if (hasScheme(target, "http://") || hasScheme(target, "https://") || hasScheme(target, "mailto:")) {
        arg = target;
    } else {
        // Anything else must be an existing file or folder, passed as an absolute path so it is
        // never read as an option or as an address of another kind.
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(target, ec);
        if (ec || target.empty() || !std::filesystem::exists(p, ec)) return false;
        arg = p.lexically_normal().string();
    }
    std::vector<std::string> args = {"xdg-open", arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reap the launcher when it exits; the program it starts lives on by itself.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace ui
