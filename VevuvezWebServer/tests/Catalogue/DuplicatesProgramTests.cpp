// The duplicates pages of the real VevuvezWeb on a loopback port over an encrypted library file,
// through curl with a cookie jar, signed in as an administrator or a librarian.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Students/StudentsSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Checks how the duplicates pages group records, who is offered which form, and what posting the
// merge and copies forms does to the library. Each test seeds the file where it needs records,
// starts the program on it, and compares what an administrator or a librarian gets back. The
// helpers above the tests either write history into the store, such as loans and fines, or read
// one member's line out of the HTML. After a post the store is opened again, so the checks see
// what was really saved.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

const std::string scriptName = "<script>alert(1)</script>";
const std::string imgName = "\"><img src=x onerror=alert(1)>";

std::string id(int64_t n) { return std::to_string(n); }

// Goes past the store's own methods, for rows that need exact values.
void sql(LibraryStore& store, const std::string& statement) { LibraryStore::Internals(store).db_.query(statement); }

// An owed fine on a returned loan of the book.
void owedFine(LibraryStore& store, int64_t bookID, int64_t studentID, int64_t amount) {
    // The times are bare numbers in order: lent at 0, due at 1, returned at 2. That makes the loan
    // one day late by the fine's own figures, and it does not count as out.
    sql(store, "INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(" + id(bookID) + ", " +
                   id(studentID) + ", 0, 1, 2)");
    // Takes its loan from the last inserted row, so it has to follow the loan's insert directly on
    // the same connection. Another insert in between would tie the fine to the wrong row.
    sql(store,
        "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(last_insert_rowid(), " +
            id(studentID) + ", " + id(amount) + ", 1, 2, 'owed')");
}

// Leaves a finished loan, which adds to a member's loan count without showing as out now.
void lendAndReturn(LibraryStore& store, int64_t bookID, int64_t studentID) {
    store.checkOut(bookID, studentID, {}, Date::now());
    store.checkIn(bookID, false, Date::now());
}

// Without an ISBN the book can still be grouped by its title and author.
int64_t book(LibraryStore& store, const std::string& barcode, const std::string& title, const std::string& authors,
             const std::string& isbn = "") {
    Book b;
    b.barcode = barcode;
    b.title = title;
    b.authors = authors;
    b.isbn = isbn;
    return store.saveBook(b).id;
}

// The muted line under a member's name, by the member's link.
std::string memberLine(const std::string& page, const std::string& href) {
    std::smatch m;
    // The closing quote after the link keeps /students/1 from matching /students/12. The link goes
    // into the pattern as it is, which works for paths of letters, slashes and digits. The pill is
    // optional, so one pattern reads both present pupils and leavers.
    std::regex line("<a href=\"" + href +
                    "\"><b>[^<]*</b></a>(?: <span class=\"pill info\">left school</span>)?"
                    "<div class=\"muted\">([^<]*)</div>");
    // Naming the link makes a failed comparison say which member was missing.
    if (!std::regex_search(page, m, line)) return "(no member " + href + ")";
    return m[1];
}

// Ties the pill to one member's link, as the page may show it for another.
bool leftPill(const std::string& page, const std::string& href) {
    return std::regex_search(
        page, std::regex("<a href=\"" + href + "\"><b>[^<]*</b></a> <span class=\"pill info\">left school</span>"));
}

// Moves on by one character after each find, so overlapping matches count: aa is found twice in
// aaa.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(DuplicatesProgram, ListsStudentOrBookGroupsWithTheirLinesAndForms) {
    StudentsSite site;
    int64_t ann1, ann2, ann3, odd1, odd2, holes1, holes2, holes3, wonder1, wonder2;
    {
        auto store = site.store();
        ann1 = addStudent(*store, "A1", "Ann", "Smith", "7a", "Year 7");
        // Differs from the first Ann in the case of both names, and must still fall into her
        // group.
        ann2 = addStudent(*store, "A2", "ann", "SMITH", "7b", "Year 7");
        ann3 = addStudent(*store, "A3", "Ann", "Smith", "", "Year 7");
        odd1 = addStudent(*store, "X1", scriptName, imgName);
        odd2 = addStudent(*store, "X2", scriptName, imgName);
        // Shares a name with nobody, so the page must leave Solo out.
        addStudent(*store, "S1", "Solo", "Person");
        holes1 = book(*store, "H1", "Holes", "Louis Sachar", "9780747544203");
        holes2 = book(*store, "H2", "Holes", "Louis Sachar");
        // Differs in the case of its title and carries the ten-digit form of the first copy's
        // ISBN, yet belongs to the same group.
        holes3 = book(*store, "H3", "holes", "Louis Sachar", "0747544204");
        wonder1 = book(*store, "W1", scriptName, imgName);
        // The full stop after the title doesn't keep this book out of the other one's group.
        wonder2 = book(*store, "W2", scriptName + ".", imgName);
        // A book with no twin, so lending it adds to the students' counts without touching the
        // figures of the Holes books.
        int64_t spare = book(*store, "Z1", "Spare", "Nobody");
        // Ann 1: three loans, one still out; Ann 2: none; Ann 3: one, returned.
        lendAndReturn(*store, spare, ann1);
        lendAndReturn(*store, holes2, ann1);
        store->checkOut(holes1, ann1, {}, Date::now());
        lendAndReturn(*store, spare, ann3);
        // A pupil who has left is still listed as a duplicate, marked with the pill.
        store->markLeft(ann3, false, Date::now());
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    CurlBrowser lib = site.signedIn(web, "lib", "battery staple");

    // Only books in small letters asks for books. No target, an unknown one and Books with a
    // capital all give students.
    for (const std::string query : {"", "?target=Books", "?target=students", "?target=x"}) {
        auto page = head.get("/duplicates" + query);
        ASSERT_EQ(page.status, 200) << query;
        EXPECT_TRUE(has(page.body, "<h2 style=\"margin-top:0\">Possible duplicate students</h2>")) << query;
        EXPECT_TRUE(has(page.body, "Records with the same name.")) << query;
        EXPECT_TRUE(has(page.body, "<a href=\"/students/" + id(ann2) + "\">")) << query;
        EXPECT_FALSE(has(page.body, "/books/")) << query;
    }

    std::string students = head.get("/duplicates").body;
    // Spare and the second Holes came back and the first Holes is still out, which makes 3 loans
    // with 1 out now.
    EXPECT_EQ(memberLine(students, "/students/" + id(ann1)), "A1 · Year 7 · 7a · 3 loans · 1 out now");
    EXPECT_EQ(memberLine(students, "/students/" + id(ann2)), "A2 · Year 7 · 7b · 0 loans");
    // With no form on record the line skips that part and leaves no empty gap between the dots.
    EXPECT_EQ(memberLine(students, "/students/" + id(ann3)), "A3 · Year 7 · 1 loan");
    EXPECT_TRUE(leftPill(students, "/students/" + id(ann3)));
    EXPECT_FALSE(leftPill(students, "/students/" + id(ann1)));
    EXPECT_FALSE(has(students, "Solo"));
    // Each member offers itself as the one kept, the others of its group to merge in.
    EXPECT_EQ(count(students, "Keep This One</button>"), 5u);
    // Ann 2's form keeps her and lists the other two, and never her own id.
    EXPECT_TRUE(has(students, "<input type=\"hidden\" name=\"keep\" value=\"" + id(ann2) +
                                  "\"><input type=\"hidden\" name=\"remove\" value=\"" + id(ann1) + "," + id(ann3) +
                                  "\">"));
    EXPECT_TRUE(has(students, "<input type=\"hidden\" name=\"keep\" value=\"" + id(odd1) +
                                  "\"><input type=\"hidden\" name=\"remove\" value=\"" + id(odd2) + "\">"));
    EXPECT_TRUE(has(students, "data-q=\"Merge the other records into this one?\""));
    // The first and last name are escaped separately and joined by a plain space.
    EXPECT_TRUE(has(students, "&lt;script&gt;alert(1)&lt;/script&gt; &quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_FALSE(has(students, scriptName));
    EXPECT_FALSE(has(students, imgName));

    // A librarian sees the same groups but gets neither the merge button nor a form that posts to
    // it.
    std::string seenByLibrarian = lib.get("/duplicates").body;
    EXPECT_TRUE(has(seenByLibrarian, "<a href=\"/students/" + id(ann1) + "\">"));
    EXPECT_FALSE(has(seenByLibrarian, "Keep This One</button>"));
    EXPECT_FALSE(has(seenByLibrarian, "/duplicates/merge"));

    // Fetched as the librarian, because making copies is open to any staff while merging is not.
    std::string books = lib.get("/duplicates?target=books").body;
    EXPECT_TRUE(has(books, "<h2 style=\"margin-top:0\">Possible duplicate books</h2>"));
    EXPECT_TRUE(has(books, "Books with the same title and author that aren&#39;t entered as copies of one title."));
    EXPECT_EQ(memberLine(books, "/books/" + id(holes1)), "Louis Sachar · H1 · ISBN 9780747544203 · 1 loan · 1 out now");
    EXPECT_EQ(memberLine(books, "/books/" + id(holes2)), "Louis Sachar · H2 · 1 loan");
    EXPECT_FALSE(has(books, "Keep This One</button>"));
    // The Holes group takes its first member's ISBN; the other group has none, so no form.
    EXPECT_EQ(count(books, "Make Copies of One Title</button>"), 1u);
    EXPECT_TRUE(has(books, "<form method=\"post\" action=\"/duplicates/copies\" style=\"margin-top:8px\">"));
    // The ids are posted in the order of the group, including the book that has no ISBN and the
    // one with the ten-digit form.
    EXPECT_TRUE(has(books,
                    "<input type=\"hidden\" name=\"isbn\" value=\"9780747544203\"><input type=\"hidden\" "
                    "name=\"ids\" value=\"" +
                        id(holes1) + "," + id(holes2) + "," + id(holes3) + "\">"));
    EXPECT_TRUE(has(books, "<a href=\"/books/" + id(wonder1) + "\"><b>&lt;script&gt;alert(1)&lt;/script&gt;</b>"));
    EXPECT_TRUE(has(books, "<a href=\"/books/" + id(wonder2) + "\">"));
    EXPECT_FALSE(has(books, scriptName));
    EXPECT_FALSE(has(books, imgName));
}

// An empty library gives both targets their page with a plain message and no group headings.
TEST(DuplicatesProgram, NoGroupsSaysSo) {
    StudentsSite site;
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    for (const std::string target : {"students", "books"}) {
        std::string page = head.get("/duplicates?target=" + target).body;
        EXPECT_TRUE(has(page, "<p class=\"muted\">No duplicates found.</p>")) << target;
        EXPECT_FALSE(has(page, "<h3")) << target;
    }
}

// Follows a merge from the refused posts to a full one and then one that fails partway. Five
// records share a name, so each step has fresh ones to use up.
TEST(DuplicatesProgram, MergesEachListedIdIntoTheKeptRecordAsAdministratorOnly) {
    StudentsSite site;
    int64_t keep, a, b, c, d;
    int64_t sparkBook;
    {
        auto store = site.store();
        keep = addStudent(*store, "K1", "Kim", "Kept");
        a = addStudent(*store, "K2", "Kim", "Kept");
        b = addStudent(*store, "K3", "Kim", "Kept");
        c = addStudent(*store, "K4", "Kim", "Kept");
        d = addStudent(*store, "K5", "Kim", "Kept");
        sparkBook = book(*store, "B1", "Spark", "Someone");
        int64_t other = book(*store, "B2", "Other", "Someone");
        // One removed record has a book out and another owes a fine, so the merge can be seen to
        // carry over both.
        store->checkOut(sparkBook, a, {}, Date::now());
        owedFine(*store, other, b, 250);
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    CurlBrowser lib = site.signedIn(web, "lib", "battery staple");

    struct Post {
        // Points at one of the browsers above, so that each case is posted and its flash read with
        // the same cookies.
        CurlBrowser* by;
        std::string keep, remove;
        std::string location;
    };
    // A librarian's post is turned away even with good ids, and so is an administrator's with a
    // kept id that is no number or is empty.
    const Post refused[] = {
        {&lib, id(keep), id(a), "/students"},
        {&head, "abc", id(a), "/students"},
        {&head, "", id(a), "/students"},
    };
    for (const auto& p : refused) {
        auto answer = p.by->post("/duplicates/merge", {{"keep", p.keep}, {"remove", p.remove}});
        EXPECT_EQ(answer.status, 303) << p.keep;
        EXPECT_EQ(answer.location, p.location) << p.keep;
        // The refusal is silent: the redirect to the students page brings no message.
        EXPECT_EQ(shown(p.by->get("/students").body).flash, "") << p.keep;
    }
    EXPECT_TRUE(site.store()->student(a)) << "nothing merged before";

    // The empty piece and the x are skipped, so both real ids are still merged.
    auto merged = head.post("/duplicates/merge", {{"keep", id(keep)}, {"remove", id(a) + ",,x," + id(b)}});
    EXPECT_EQ(merged.status, 303);
    EXPECT_EQ(merged.location, "/duplicates?target=students");
    EXPECT_EQ(shown(head.get("/duplicates").body).flash, "Merged. Recent changes can split them again.");
    {
        auto store = site.store();
        EXPECT_FALSE(store->student(a));
        EXPECT_FALSE(store->student(b));
        // The loan was made to the first removed record and now belongs to the kept one, still
        // out.
        auto loans = store->currentLoans(keep);
        ASSERT_EQ(loans.size(), 1u);
        EXPECT_EQ(loans[0].loan.bookID, sparkBook);
        // The 250 was owed by the second removed record, so the fine has moved as well.
        auto fines = store->outstandingFines(keep);
        ASSERT_EQ(fines.size(), 1u);
        EXPECT_EQ(fines[0].fine.amount, 250);
        auto activity = store->recentActivity(10);
        ASSERT_FALSE(activity.empty());
        EXPECT_EQ(activity[0].action, "Merged duplicate students");
        EXPECT_EQ(activity[0].detail, "");
    }

    // The kept id among those removed leaves the record as it is.
    head.post("/duplicates/merge", {{"keep", id(keep)}, {"remove", id(keep)}});
    // Merging a record into itself must not delete it.
    EXPECT_TRUE(site.store()->student(keep));

    // The second merge fails: the first stays done and the store's refusal is flashed.
    auto failing = head.post("/duplicates/merge", {{"keep", id(keep)}, {"remove", id(c) + ",999999," + id(d)}});
    // The ids are taken in order: the first is merged, 999999 has no record and stops the run, and
    // the last is not reached.
    EXPECT_EQ(failing.status, 303);
    auto after = shown(head.get("/duplicates").body);
    // Some message must appear, and it must not be the one for success, though one record was
    // merged.
    EXPECT_NE(after.flash, "");
    EXPECT_NE(after.flash, "Merged. Recent changes can split them again.");
    {
        auto store = site.store();
        EXPECT_FALSE(store->student(c));
        EXPECT_TRUE(store->student(d));
        EXPECT_TRUE(store->student(keep));
    }
}

// Gives two books a shared ISBN as a librarian, first with values that hold no digits and then
// with a usable one.
TEST(DuplicatesProgram, MakesTheGroupCopiesOfOneTitleForAnyStaff) {
    StudentsSite site;
    int64_t first, second;
    {
        auto store = site.store();
        first = book(*store, "H1", "Holes", "Louis Sachar", "9780747544203");
        second = book(*store, "H2", "Holes", "Louis Sachar");
    }
    ServingWeb web(site.run());
    CurlBrowser lib = site.signedIn(web, "lib", "battery staple");
    lib.get("/duplicates?target=books");

    // Spaces and hyphens don't count as an ISBN, so all three are refused as missing.
    for (const std::string isbn : {"", "  ", "--"}) {
        auto refused = lib.post("/duplicates/copies", {{"isbn", isbn}, {"ids", id(first) + "," + id(second)}});
        EXPECT_EQ(refused.status, 303) << isbn;
        EXPECT_EQ(shown(lib.get("/duplicates?target=books").body).flash, "ISBN is required.") << isbn;
    }
    // The refused posts must have left the two as separate titles.
    EXPECT_NE(site.store()->book(first)->titleKey(), site.store()->book(second)->titleKey());

    auto made =
        lib.post("/duplicates/copies", {{"isbn", " 978-0-7475-4420-3 "}, {"ids", id(first) + ",x,," + id(second)}});
    EXPECT_EQ(made.status, 303);
    EXPECT_EQ(made.location, "/duplicates?target=books");
    std::string page = lib.get("/duplicates?target=books").body;
    EXPECT_EQ(shown(page).flash, "They are now copies of one title. Recent changes can take it back.");
    // Once the books share a title key they no longer count as duplicates, so the group is gone
    // from the page.
    EXPECT_TRUE(has(page, "No duplicates found."));
    auto store = site.store();
    // Compares the keys with each other and not with a fixed text, so the test doesn't depend on
    // how a key is written.
    EXPECT_EQ(store->book(first)->titleKey(), store->book(second)->titleKey());
    EXPECT_EQ(store->recentActivity(1).at(0).action, "Made duplicate books into copies");
}
