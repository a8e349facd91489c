#pragma once

// Helpers shared by the core library's tests: temporary folders and running real programs
// (the sqlcipher shell, openssl) with an argument vector, never through a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vevuvez::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Sets (or, with none, unsets) an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> saved;
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

struct ProgramResult {
    int status = -1;  // exit status; -1 when the program could not be run or was killed
    std::string out, err;
};

// Runs `arguments[0]` found on PATH with `input` on its standard input.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input = "");
// The same with exactly these "NAME=value" variables, in `folder` (none: this process's).
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input,
                         const std::vector<std::string>& environment, const std::filesystem::path& folder = {});
bool programExists(const std::string& name);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace vevuvez::testing
