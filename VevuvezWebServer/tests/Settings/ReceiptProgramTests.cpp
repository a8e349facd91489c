// The receipt routes against the real VevuvezWeb on a loopback port over an encrypted library
// file, sent by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct Answer {
    int status = 0;
    std::string location;
    std::string body;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// A browser of curl's: one cookie jar, the page's form token.
struct Browser {
    Browser(std::string base, std::filesystem::path jar) : base(std::move(base)), jar(std::move(jar)) {}

    Answer send(const std::string& path, const Fields& fields = {}, bool post = false) {
        std::vector<std::string> args = {"--include", "--cookie", jar.string(), "--cookie-jar", jar.string()};
        for (const auto& [name, value] : fields) {
            args.push_back("--data-urlencode");
            args.push_back(name + "=" + value);
        }
        if (post && fields.empty()) args.insert(args.end(), {"--data", ""});
        args.push_back(base + path);
        auto result = curl(args);
        Answer answer;
        std::smatch m;
        const std::string& out = result.output;
        if (std::regex_search(out, m, std::regex("^HTTP/1.1 (\\d+)"))) answer.status = std::stoi(m[1]);
        if (std::regex_search(out, m, std::regex("\r\nLocation: ([^\r]*)\r\n"))) answer.location = m[1];
        auto end = out.find("\r\n\r\n");
        if (end != std::string::npos) answer.body = out.substr(end + 4);
        if (std::regex_search(answer.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) csrf = m[1];
        return answer;
    }
    Answer post(const std::string& path, Fields fields) {
        fields.insert(fields.begin(), {"_csrf", csrf});
        return send(path, fields, true);
    }
    void signIn(const std::string& username) {
        send("/login");
        auto signedIn = post("/login", {{"username", username}, {"password", "correct horse"}});
        ASSERT_EQ(signedIn.location, "/") << signedIn.body;
        send("/");
    }

    std::string base;
    std::filesystem::path jar;
    std::string csrf;
};

}  // namespace

TEST(ReceiptProgram, ReceiptsAndTheirSettingsThroughCurl) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    int64_t pupil = 0, first = 0, second = 0;
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
        store.updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.currencySymbol = "£";
        });
        auto student = [&](const std::string& number, const std::string& firstName) {
            Student s;
            s.admissionNumber = number;
            s.firstName = firstName;
            s.lastName = "Pupil";
            return store.saveStudent(s).id;
        };
        auto book = [&](const std::string& barcode, const std::string& title) {
            Book b;
            b.barcode = barcode;
            b.title = title;
            return store.saveBook(b).id;
        };
        pupil = student("P1", "Pia");
        int64_t other = student("P2", "Olly");
        first = store.checkOut(book("B1", "First Book"), pupil, {}, Date::now()).id;
        second = store.checkOut(book("B2", "Second Book"), pupil, {}, Date::now()).id;
        int64_t wanted = book("B3", "Wanted Book");
        store.checkOut(wanted, other, {}, Date::now());
        store.reserve(wanted, pupil, Date::now());
        auto internals = LibraryStore::Internals(store);
        internals.db_.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(" +
                            std::to_string(wanted) + ", " + std::to_string(pupil) + ", 0, 1, 2)");
        internals.db_.query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES("
            "last_insert_rowid(), " +
            std::to_string(pupil) + ", 250, 1, 2, 'owed')");
    }

    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    Browser head(web.url(), folder.path / "head.txt");
    head.signIn("head");

    std::string id = std::to_string(pupil), a = std::to_string(first), b = std::to_string(second);
    struct Case {
        std::string query;
        int status;
        size_t marked = 0;
        bool prints = false;
    };
    const Case cases[] = {
        {"", 303},
        {"?student=", 303},
        {"?student=abc", 303},
        {"?student=12a", 303},
        {"?student=%2B" + id, 200},
        {"?student=%20" + id + "%20", 200},
        {"?student=" + id + "&new=" + a + ",," + b, 200, 2},
        {"?student=" + id + "&new=" + a + ",x", 200, 1},
        {"?student=" + id + "&new=" + a + ",%20" + b, 200, 1},
        {"?student=" + id + "&print=1", 200, 0, true},
        {"?student=" + id + "&print=true", 200},
    };
    for (const auto& c : cases) {
        auto res = head.send("/receipt" + c.query);
        ASSERT_EQ(res.status, c.status) << c.query;
        if (c.status == 303) {
            EXPECT_EQ(res.location, "/") << c.query;
            continue;
        }
        EXPECT_TRUE(has(res.body, "Pia Pupil")) << c.query;
        EXPECT_TRUE(has(res.body, "Wanted Book")) << c.query;
        EXPECT_TRUE(has(res.body, "£2.50")) << c.query;
        EXPECT_EQ(count(res.body, "<td>★ "), c.marked) << c.query;
        EXPECT_EQ(has(res.body, "<td>★ First Book"), c.marked > 0) << c.query;
        EXPECT_EQ(has(res.body, "window.print()"), c.prints) << c.query;
    }
    auto nobody = head.send("/receipt?student=987654");
    EXPECT_EQ(nobody.status, 303);
    EXPECT_TRUE(has(head.send(nobody.location).body, "flash error")) << nobody.location;

    // A message with Windows line ends, saved, then shown again as stored.
    head.send("/settings/receipts");
    auto saved = head.post("/settings/receipts/save",
                           {{"receiptSize", "A4 / Letter"}, {"receiptFooter", "Line one\r\nLine two\r\n"}});
    EXPECT_EQ(saved.location, "/settings/receipts");
    auto page = head.send("/settings/receipts").body;
    EXPECT_TRUE(has(page, "Saved.")) << page;
    EXPECT_TRUE(has(page, "rows=\"3\">Line one\nLine two</textarea>")) << page;
    EXPECT_TRUE(has(page, "<option value=\"A4 / Letter\" selected>")) << page;
    auto sample = head.send("/receipt/test");
    EXPECT_EQ(sample.status, 200);
    EXPECT_TRUE(has(sample.body, "Line one")) << sample.body;

    Browser librarian(web.url(), folder.path / "lib.txt");
    librarian.signIn("lib");
    EXPECT_EQ(librarian.send("/receipt?student=" + id).status, 200);
    for (const auto& path : {"/receipt/test", "/settings/receipts"}) {
        auto res = librarian.send(path);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.location, "/") << path;
    }
    for (const auto& path : {"/settings/receipts/save", "/settings/receipts/test"}) {
        auto res = librarian.post(path, {{"receiptFooter", "Librarian's"}});
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.location, "/") << path;
    }
    EXPECT_TRUE(has(head.send("/settings/receipts").body, "Line one\nLine two</textarea>"));
}
