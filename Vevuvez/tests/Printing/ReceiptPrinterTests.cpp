// The receipt hand-over with a recording `xdg-open` first on PATH and the user's runtime folder in
// a temporary one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"

namespace ReceiptPrinter = vevuvez::desktop::ReceiptPrinter;
using vvprinting::readFile;
using vvprinting::RecordingOpener;
using vvprinting::ScopedVariable;

namespace {

// Runs the receipt hand-over against a runtime folder and an opener that belong to the test, then
// looks at what is left on disk and what the opener was started with. Members are built in the
// order they are declared, and that order matters: the runtime path, the variable and the receipts
// folder all derive from the opener's temporary folder. The receipts folder is not made here, so
// it exists only once an open or a test has put something at its place.
struct Receipts : ::testing::Test {
    RecordingOpener opener;
    // A space in the path, as a user name with one gives.
    std::filesystem::path runtime = opener.folder.path / "run time";
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.string()};
    std::filesystem::path folder = runtime / "VevuvezReceipts";

    void SetUp() override { std::filesystem::create_directories(runtime); }

    // Sorted because a directory is listed in no particular order. The iterator throws if the
    // folder isn't there, so call it only after a page was written.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

mode_t modeOf(const std::filesystem::path& path) {
    // lstat looks at a link itself, not at what it points to. Zeroed first, so a path that can't
    // be read gives mode 0 and fails the comparison with 0600 or 0700.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
    // The nanoseconds are split into whole seconds and the rest: 1'500'000'000 becomes {1,
    // 500'000'000}. Access and modification time get the same value.
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2] = {{since / 1'000'000'000, since % 1'000'000'000},
                         {since / 1'000'000'000, since % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST_F(Receipts, ThePageIsWrittenPrivatelyAsGivenAndOpenedAsOneArgument) {
    const std::string html = "<!doctype html><p>Zoë · ★ £3.50</p></body></html>";
    auto page = ReceiptPrinter::open(html);

    EXPECT_EQ(page.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(page.filename().string(), std::regex("receipt-[0-9A-F]{8}\\.html")))
        << page.filename();
    EXPECT_EQ(readFile(page), html);  // no byte-order mark, nothing added
    EXPECT_EQ(modeOf(page), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    auto arguments = opener.arguments();
    ASSERT_TRUE(arguments) << "xdg-open never ran";
    // The runtime path has a space in it, so a list of exactly one argument shows the path was not
    // split on the way.
    EXPECT_EQ(*arguments, std::vector<std::string>{page.string()});

    // A second page within the hour leaves both.
    auto second = ReceiptPrinter::open(html);
    EXPECT_NE(second, page);
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(Receipts, PagesMoreThanAnHourOldGoBeforeTheNextIsWritten) {
    ReceiptPrinter::open("<p>first</p>");
    // One reading of the clock serves both the planted ages and the open below, so the limit is
    // tested to the second however slow the run is: 3600 s stays, 3601 s goes.
    const auto now = std::chrono::system_clock::now();
    std::filesystem::create_directories(folder);
    struct Planted {
        std::string name;
        int ageSeconds;
        bool stays;
    };
    const std::vector<Planted> planted = {
        {"receipt-0000AAAA.html", 3601, false},
        {"notes.txt", 3601, false},  // any name goes once it is old enough
        {"receipt-0000BBBB.html", 3599, true},
        {"receipt-0000CCCC.html", 3600, true},
    };
    for (const auto& p : planted) {
        std::ofstream(folder / p.name) << "old";
        setModified(folder / p.name, now - std::chrono::seconds(p.ageSeconds));
    }
    auto page = ReceiptPrinter::open("<p>next</p>", now);
    for (const auto& p : planted)
        EXPECT_EQ(std::filesystem::exists(folder / p.name), p.stays) << p.name << " at " << p.ageSeconds << " s";
    EXPECT_TRUE(std::filesystem::exists(page));
}

TEST_F(Receipts, AFolderThatIsNotTheUsersOwnIsRefusedAndNothingIsWrittenThroughIt) {
    vvtest::TempFolder elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path, folder);
    try {
        ReceiptPrinter::open("<p>secret</p>");
        FAIL() << "a link at the folder's place was followed";
    } catch (const ReceiptPrinter::Failure& failure) {
        EXPECT_EQ(failure.kind(), ReceiptPrinter::Failure::Case::cannotOpen);
        EXPECT_EQ(failure.description(), "Couldn't open the receipt to print it.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path));
    EXPECT_FALSE(opener.arguments(0.2));

    if (::geteuid() != 0) GTEST_SKIP() << "handing the folder to another owner needs root";
    // This removes the link, not the folder it points to, so a real folder can take its place.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(ReceiptPrinter::open("<p>secret</p>"), ReceiptPrinter::Failure);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Receipts, AnOpenerThatCanNotBeStartedIsCannotOpen) {
    // PATH now names a single folder in which the test puts nothing, so no opener is found there.
    ScopedVariable noOpener("PATH", (opener.folder.path / "empty").string());
    EXPECT_THROW(ReceiptPrinter::open("<p>x</p>"), ReceiptPrinter::Failure);
}

// The user's number in the name keeps accounts that share the temporary folder apart.
TEST(ReceiptsFolder, WithoutARuntimeFolderItIsTheUsersOwnInTheTemporaryFolder) {
    ScopedVariable none("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(ReceiptPrinter::receiptsFolder(),
              std::filesystem::temp_directory_path() / ("VevuvezReceipts-" + std::to_string(::geteuid())));
}
