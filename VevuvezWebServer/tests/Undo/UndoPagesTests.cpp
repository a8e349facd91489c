// The undo page through the server's real router over a library file, logins off.

#include <gtest/gtest.h>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

struct Site : PageSite {
    RawResponse post(const std::string& path, const std::string& fields) {
        return send("POST", path, "_csrf=" + csrf + "&" + fields, "Referer: http://t/undo\r\n");
    }
    // A loan made at the desk, as staff make it.
    void lend(const std::string& title) {
        {
            LibraryStore::ActingAs setUp(store(), 99);  // the records are not the change to undo
            Student s;
            s.admissionNumber = "A1";
            s.firstName = "Ada";
            s.lastName = "Lovelace";
            store().saveStudent(s);
            Book b;
            b.barcode = "B1";
            b.title = title;
            store().saveBook(b);
        }
        EXPECT_EQ(post("/desk/checkout", "s=A1&book=B1").status, 303);
        page("/");  // takes the loan's flash
    }
};

}  // namespace

TEST(UndoPage, ALoanIsListedUndoneAndThenGone) {
    Site site;
    EXPECT_TRUE(has(site.page("/undo"), "Nothing to undo."));

    const std::string title = "<script>alert(1)</script>";
    site.lend(title);
    auto items = site.store().undoList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(has(items[0].title, title));

    std::string page = site.page("/undo");
    EXPECT_FALSE(has(page, "Nothing to undo."));
    EXPECT_FALSE(has(page, title));
    EXPECT_TRUE(has(page, htmlEscape(items[0].title)));
    EXPECT_TRUE(has(page, "name=\"id\" value=\"" + std::to_string(items[0].id) + "\""));
    EXPECT_TRUE(has(page, "<button class=\"plain small\">Undo</button>"));
    EXPECT_TRUE(has(page, "href=\"/undo\""));  // the frame's undo link

    auto undone = site.post("/undo", "id=" + std::to_string(items[0].id));
    EXPECT_EQ(undone.status, 303);
    EXPECT_EQ(headerValue(undone, "Location"), "/undo");
    EXPECT_TRUE(site.store().currentLoans().empty());
    page = site.page("/undo");
    EXPECT_TRUE(has(page, "<div class=\"flash\" role=\"status\">" + htmlEscape("Undone: " + items[0].title)));
    EXPECT_TRUE(has(page, "Nothing to undo."));

    auto again = site.post("/undo", "id=" + std::to_string(items[0].id));
    EXPECT_EQ(again.status, 303);
    EXPECT_EQ(headerValue(again, "Location"), "/undo");
    EXPECT_TRUE(has(site.page("/undo"),
                    "<div class=\"flash error\" role=\"status\">That can&#39;t be undone any more, because the "
                    "records have changed since or it was too long ago."));
}

TEST(UndoPage, AnotherStaffMembersChangeAndAnOldOneAreNeitherListedNorUndone) {
    Site site;
    int64_t othersID = 0;
    {
        LibraryStore::ActingAs other(site.store(), 7);
        Book b;
        b.title = "Theirs";
        site.store().saveBook(b);
        othersID = site.store().undoList().at(0).id;
    }
    Book mine;
    mine.title = "Mine";
    int64_t mineBook = site.store().saveBook(mine).id;
    auto items = site.store().undoList();
    ASSERT_EQ(items.size(), 1u);
    int64_t mineID = items[0].id;

    std::string page = site.page("/undo");
    EXPECT_FALSE(has(page, "Theirs"));
    EXPECT_TRUE(has(page, "Mine"));

    site.post("/undo", "id=" + std::to_string(othersID));
    EXPECT_TRUE(has(site.page("/undo"), "flash error"));
    EXPECT_EQ(site.store().searchBooks("").size(), 2u);

    // Moved back past the ten minutes, as the store's clock would see it.
    for (auto& entry : LibraryStore::Internals(site.store()).undoJournal.entries)
        if (entry.id == mineID) entry.date = Date(entry.date.secondsSince1970 - 601);
    page = site.page("/undo");
    EXPECT_FALSE(has(page, "Mine"));
    EXPECT_TRUE(has(page, "Nothing to undo."));
    site.post("/undo", "id=" + std::to_string(mineID));
    EXPECT_TRUE(has(site.page("/undo"), "flash error"));
    EXPECT_TRUE(site.store().book(mineBook));
}

TEST(UndoPage, AnIdThatIsNoNumberChangesNothingAndSaysNothing) {
    Site site;
    Book b;
    b.title = "Kept";
    site.store().saveBook(b);
    int64_t id = site.store().undoList().at(0).id;
    for (const std::string& bad : std::vector<std::string>{"abc", "", "%2B-" + std::to_string(id),
                                                           std::to_string(id) + "x", "1.0", "99999999999999999999"}) {
        auto res = site.post("/undo", "id=" + bad);
        EXPECT_EQ(res.status, 303) << bad;
        EXPECT_EQ(headerValue(res, "Location"), "/undo") << bad;
        std::string page = site.page("/undo");
        EXPECT_FALSE(has(page, "class=\"flash")) << bad;
        EXPECT_TRUE(has(page, "Kept")) << bad;
    }
    // A leading "+" is still a number.
    site.post("/undo", "id=%2B" + std::to_string(id));
    EXPECT_TRUE(has(site.page("/undo"), "Undone: "));
}
