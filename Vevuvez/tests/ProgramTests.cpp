#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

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
