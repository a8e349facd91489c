#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

namespace {

// The real program on Qt's offscreen platform over a data folder of its own ends with 0 when the
// session asks it to.
TEST(Program, RunsUntilAskedToEndAndAnswersZero) {
    vvtest::TempFolder folder;
    for (int signal : {SIGTERM, SIGINT}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", (folder.path / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (folder.path / "data").c_str(), 1);
            setenv("VEVUVEZ_DB", (folder.path / "data" / "Library.sqlite").c_str(), 1);
            execl(VV_DESKTOP_PROGRAM, VV_DESKTOP_PROGRAM, nullptr);
            _exit(127);
        }
        // Long enough for the window to be up; the signal is honoured whenever it comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the program ended by itself";
        kill(child, signal);
        for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (kill(child, 0) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "still running 10 s after signal " << signal;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
    }
}

// The program over the data folder `data`, its library "Library.sqlite" there.
pid_t startDesktop(const std::filesystem::path& folder) {
    pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("VEVUVEZ_DB", (folder / "data" / "Library.sqlite").c_str(), 1);
        execl(VV_DESKTOP_PROGRAM, VV_DESKTOP_PROGRAM, nullptr);
        _exit(127);
    }
    return child;
}

int stopDesktop(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

unsigned modeOf(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Whatever the desktop writes with the library's data is this account's alone, as the server's
// is: a fresh library and its journal files, and, once it starts again, what an older run left
// readable by others.
TEST(Program, TheLibraryItsJournalAndBackupsAreTheAccountsAlone) {
    vvtest::TempFolder folder;
    const std::filesystem::path library = folder.path / "data" / "Library.sqlite";
    const std::vector<std::filesystem::path> files = {library, library.string() + "-wal", library.string() + "-shm",
                                                      library.string() + ".key"};
    auto allThere = [&] {
        return std::all_of(files.begin(), files.end(), [](const auto& f) { return std::filesystem::exists(f); });
    };
    pid_t fresh = startDesktop(folder.path);
    ASSERT_GT(fresh, 0);
    bool made = waitFor(allThere, 60);
    std::map<std::string, unsigned> modes;
    for (const auto& file : files) modes[file.filename().string()] = modeOf(file);
    stopDesktop(fresh);
    ASSERT_TRUE(made) << "the library's files were never all there";
    for (const auto& [name, mode] : modes) EXPECT_EQ(mode, 0600u) << name << " of a fresh library";

    // As an earlier, careless run left them.
    const std::filesystem::path backup = folder.path / "data" / "Backups" / "Library-2026-01-05-083000.sqlite";
    std::filesystem::create_directories(backup.parent_path());
    std::filesystem::copy_file(library, backup);
    for (const auto& file : {library, std::filesystem::path(library.string() + ".key"), backup}) {
        if (std::filesystem::exists(file)) std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    pid_t again = startDesktop(folder.path);
    ASSERT_GT(again, 0);
    bool privatised = waitFor([&] { return allThere() && modeOf(library) == 0600u && modeOf(backup) == 0600u; }, 60);
    modes.clear();
    for (const auto& file : files) modes[file.filename().string()] = modeOf(file);
    const unsigned backupMode = modeOf(backup);
    stopDesktop(again);
    EXPECT_TRUE(privatised);
    for (const auto& [name, mode] : modes) EXPECT_EQ(mode, 0600u) << name << " left by an earlier run";
    EXPECT_EQ(backupMode, 0600u) << "a backup left by an earlier run";
}

// A copy of the program in a folder without its resources stops at once, saying where it looked.
TEST(Program, WithoutItsResourceFolderExitsWithOne) {
    vvtest::TempFolder folder;
    std::filesystem::path copy = folder.path / "Vevuvez";
    std::filesystem::copy_file(VV_DESKTOP_PROGRAM, copy);
    std::string command = "QT_QPA_PLATFORM=offscreen timeout 60 '" + copy.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output,
              "could not load resource bundle: from " + (folder.path / "Vevuvez_Vevuvez.resources").string() + "\n");
}

}  // namespace
