// The undo and feedback pages of the real VevuvezWeb on a loopback port over an encrypted library
// file, through curl with a cookie jar, signed in.

#include <gtest/gtest.h>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::vector<std::string> undoIDs(const std::string& page) {
    std::vector<std::string> ids;
    std::regex id("name=\"id\" value=\"(\\d+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), id), end; it != end; ++it) ids.push_back((*it)[1]);
    return ids;
}

}  // namespace

TEST(UndoProgram, OwnRecentChangesAreUndoneAndReportsSent) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    const std::string title = "\"><img src=x onerror=alert(1)>";
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("lib", "Lib Rarian", "battery staple", StaffRole::librarian);
        store.updateSettings([](LibrarySettings& s) { s.schoolName = "Hill School"; });
        for (auto [number, first] : {std::pair{"A1", "Ada"}, std::pair{"B2", "Ben"}}) {
            Student s;
            s.admissionNumber = number;
            s.firstName = first;
            s.lastName = "Pupil";
            store.saveStudent(s);
        }
        for (auto [barcode, name] : {std::pair{"B1", title}, std::pair{"B2", std::string("Theirs")}}) {
            Book b;
            b.barcode = barcode;
            b.title = name;
            store.saveBook(b);
        }
    }
    LoopbackServer stub([](const ReceivedRequest&) { return Reply::status(204, ""); });

    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"VEVUVEZ_FEEDBACK_URL", stub.url("/contact/feedback.php")},
                                              {"VEVUVEZ_FEEDBACK_KEY", "k"},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    auto signIn = [&](CurlBrowser& b, const std::string& name, const std::string& password) {
        b.get("/login");
        ASSERT_EQ(b.post("/login", {{"username", name}, {"password", password}}).location, "/");
        b.get("/");
    };
    CurlBrowser head(web.url(), folder.path / "head.txt");
    CurlBrowser lib(web.url(), folder.path / "lib.txt");
    signIn(head, "head", "correct horse");
    signIn(lib, "lib", "battery staple");

    EXPECT_TRUE(has(head.get("/undo").body, "Nothing to undo."));
    EXPECT_EQ(head.post("/desk/checkout", {{"s", "A1"}, {"book", "B1"}}).status, 303);
    EXPECT_EQ(lib.post("/desk/checkout", {{"s", "B2"}, {"book", "B2"}}).status, 303);
    lib.get("/");
    std::string theirs = undoIDs(lib.get("/undo").body).at(0);

    std::string page = head.get("/undo").body;
    EXPECT_FALSE(has(page, title));
    EXPECT_TRUE(has(page, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_FALSE(has(page, "Theirs"));
    auto ids = undoIDs(page);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], theirs);

    auto undone = head.post("/undo", {{"id", ids[0]}});
    EXPECT_EQ(undone.status, 303);
    EXPECT_EQ(undone.location, "/undo");
    page = head.get("/undo").body;
    EXPECT_TRUE(has(shown(page).flash, "Undone: ")) << shown(page).flash;
    EXPECT_TRUE(has(page, "Nothing to undo."));
    head.post("/undo", {{"id", ids[0]}});
    EXPECT_TRUE(has(shown(head.get("/undo").body).flash, "That can&#39;t be undone any more"));
    head.post("/undo", {{"id", theirs}});
    EXPECT_TRUE(has(shown(head.get("/undo").body).flash, "That can&#39;t be undone any more"));
    for (const std::string& bad : std::vector<std::string>{"abc", ""}) {
        auto answer = head.post("/undo", {{"id", bad}});
        EXPECT_EQ(answer.location, "/undo");
        EXPECT_EQ(shown(head.get("/undo").body).flash, "") << bad;
    }

    auto sent = head.post("/feedback/send", {{"kind", "Question"},
                                             {"email", "ann@school.org"},
                                             {"subject", "Where?"},
                                             {"details", "Where are the labels?"}});
    EXPECT_EQ(sent.location, "/");
    EXPECT_TRUE(has(shown(head.get("/").body).flash, "Thank you. Your report has been sent"));
    auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    Json report = Json::parse(requests[0].body);
    EXPECT_EQ(report.at("type"), "Question");
    EXPECT_EQ(report.at("school"), "Hill School");
    EXPECT_EQ(report.at("version"), "Web");
    EXPECT_EQ(report.size(), 10u);

    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();
    LibraryStore store(file.string(), key.bytes);
    auto loans = store.currentLoans();
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(loans[0].bookTitle, "Theirs");
    bool logged = false;
    for (const auto& entry : store.recentActivity(-1))
        if (entry.action == "Undid a change" && has(entry.detail, title) && entry.who == "Head Librarian")
            logged = true;
    EXPECT_TRUE(logged);
}
