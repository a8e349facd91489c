// The students pages of the real VevuvezWeb on a loopback port over an encrypted library file,
// through curl with a cookie jar, signed in.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Students/StudentsSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Stored as a student's real name, so pages have to show it as &lt;script&gt;... text. The tests
// look for this raw spelling to catch a page that prints it unescaped.
const std::string scriptName = "<script>alert(1)</script>";
// Opens with a quote and a bracket, so printed raw it would end an attribute value or a tag before
// adding its own element.
const std::string imgForm = "\"><img src=x onerror=alert(1)>";

// Saves a new student and hands back the id the store gave it, which the tests then put into the
// /students/<id> addresses.
int64_t student(LibraryStore& store, const std::string& number, const std::string& first, const std::string& last,
                const std::string& year = "", const std::string& form = "") {
    Student s;
    s.admissionNumber = number;
    s.firstName = first;
    s.lastName = last;
    s.yearGroup = year;
    s.form = form;
    return store.saveStudent(s).id;
}

struct Row {
    std::string id, name;
    bool left = false;
};
// Reads the student rows in page order. Names stay as they stand in the HTML, so expected names
// are written escaped. A name holding a raw "<" doesn't fit [^<]* and its row drops out, which
// then shows up as a wrong row count.
std::vector<Row> listed(const std::string& page) {
    std::vector<Row> rows;
    std::regex row(
        "<tr><td><a href=\"/students/(\\d+)\"><b>([^<]*)</b></a>( <span class=\"pill info\">left the school</span>)?");
    // The default-built end is the past-the-end iterator. The third group is optional, so its
    // matched flag is what tells a leaver's row from the others.
    for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it)
        rows.push_back({(*it)[1], (*it)[2], (*it)[3].matched});
    return rows;
}

// The "Change All…" address as the browser follows it; none when the page has no such link.
std::optional<std::string> changeAll(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<a class=\"button plain\" href=\"(/bulk[^\"]*)\">Change All…</a>")))
        return std::nullopt;
    // Only the HTML escaping is undone: "/bulk?target=students&amp;q=a%26b&amp;left=" becomes
    // "/bulk?target=students&q=a%26b&left=". The percent escapes stay, so the cases can check how
    // the search text was encoded.
    return std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
}

// Gives the box's value still HTML-escaped, so a search for a&b reads back as "a&amp;b". With no
// match m[1] is an unmatched group, which converts to "".
std::string searchBox(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("<input type=\"search\" name=\"q\" value=\"([^\"]*)\""));
    return m[1];
}

bool leaversBoxChecked(const std::string& page) { return has(page, "name=\"left\" value=\"1\" checked"); }

}  // namespace

// Fills the library with 306 students, one of them a leaver, then asks for the list with different
// queries and compares rows, order, the leavers box, the search box and the link on each page.
TEST(StudentsProgram, TheListSearchesWithOrWithoutLeaversAndLinksToChangeAll) {
    StudentsSite site;
    {
        // The block ends this store handle's life before the web program is started on the same
        // library.
        auto store = site.store();
        student(*store, "A1", "Zed", "Adams", "Year 7");
        student(*store, "B1", "Amy", "Baker", "Year 8");
        int64_t lee = student(*store, "L1", "Lee", "Leaver", "Year 8");
        // Lee matches "Year 8" like Amy does, so that search has three rows with leavers and two
        // without.
        store->markLeft(lee, false, Date::now());
        student(*store, "X1", scriptName, "Zz", "Year 8", imgForm);
        // The ampersand has a different spelling in each place: %26 in the query and the link,
        // &amp; in the search box.
        student(*store, "F1", "Fay", "Form", "", "7a&b");
        // More than a page: 301 pupils whose last name is "Many", numbered so they sort by first name.
        for (int i = 0; i < 301; ++i) {
            char first[8];
            // Zero padding makes text order agree with number order, so P002 sorts before P010.
            // The longest result, "P300", takes five bytes with its terminator and fits the
            // buffer.
            std::snprintf(first, sizeof first, "P%03d", i);
            student(*store, "M" + std::to_string(i), first, "Many");
        }
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");

    struct Case {
        std::string query;
        std::vector<std::string> firstNames;  // the first rows, in order
        size_t rows;
        bool checked;
        // Empty when the page should have no "Change All…" link, as with the search that finds
        // nobody.
        std::optional<std::string> link;
        std::string box;
    };
    // The first case has 305 students who haven't left and "Many" has 301, so both stop at 300
    // rows. Of the three left values tried, just "1" brings in leavers; "on" and "true" give an
    // unticked box and an empty left= in the link.
    const Case cases[] = {
        {"", {"Zed Adams", "Amy Baker", "Fay Form", "P000 Many"}, 300, false, "/bulk?target=students&q=&left=", ""},
        {"?q=Year%208&left=1",
         {"Amy Baker", "Lee Leaver", "&lt;script&gt;alert(1)&lt;/script&gt; Zz"},
         3,
         true,
         "/bulk?target=students&q=Year%208&left=1",
         "Year 8"},
        {"?q=Year%208&left=on",
         {"Amy Baker", "&lt;script&gt;alert(1)&lt;/script&gt; Zz"},
         2,
         false,
         "/bulk?target=students&q=Year%208&left=",
         "Year 8"},
        {"?q=Year%208&left=true",
         {"Amy Baker", "&lt;script&gt;alert(1)&lt;/script&gt; Zz"},
         2,
         false,
         "/bulk?target=students&q=Year%208&left=",
         "Year 8"},
        {"?q=Many", {"P000 Many", "P001 Many"}, 300, false, "/bulk?target=students&q=Many&left=", "Many"},
        {"?q=nobody", {}, 0, false, std::nullopt, "nobody"},
        {"?q=a%26b", {"Fay Form"}, 1, false, "/bulk?target=students&q=a%26b&left=", "a&amp;b"},
        {"?q=%3Cscript%3E",
         {"&lt;script&gt;alert(1)&lt;/script&gt; Zz"},
         1,
         false,
         "/bulk?target=students&q=%3Cscript%3E&left=",
         "&lt;script&gt;"},
    };
    for (const auto& c : cases) {
        auto answer = head.get("/students" + c.query);
        // Stops the test here, since the checks below would mean nothing on an error page.
        ASSERT_EQ(answer.status, 200) << c.query;
        const std::string& page = answer.body;
        auto rows = listed(page);
        EXPECT_EQ(rows.size(), c.rows) << c.query;
        // Bounded by both sizes, so a list that is too short fails the count above and is not read
        // past its end.
        for (size_t i = 0; i < c.firstNames.size() && i < rows.size(); ++i)
            EXPECT_EQ(rows[i].name, c.firstNames[i]) << c.query << " row " << i;
        // Checks both ways: Lee carries the "left the school" pill and no other listed student
        // does.
        for (const auto& r : rows) EXPECT_EQ(r.left, r.name == "Lee Leaver") << c.query << " " << r.name;
        EXPECT_EQ(leaversBoxChecked(page), c.checked) << c.query;
        EXPECT_EQ(changeAll(page), c.link) << c.query;
        EXPECT_EQ(searchBox(page), c.box) << c.query;
        EXPECT_EQ(has(page, "<td colspan=\"4\" class=\"muted\">Nothing to show.</td>"), c.rows == 0) << c.query;
        EXPECT_FALSE(has(page, scriptName)) << c.query;
        EXPECT_FALSE(has(page, imgForm)) << c.query;
    }
    // The loop above proves the raw form text is absent. This proves the form is still displayed,
    // with its quote and brackets escaped, and was not simply dropped.
    std::string withForm = head.get("/students?q=Zz").body;
    EXPECT_TRUE(has(withForm, "<td class=\"muted\">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</td>"));
}

namespace {

// A file to upload together with the same content in memory, to compare with what the server
// stores and serves.
struct Picture {
    std::filesystem::path path;
    std::string bytes;
};

// Runs the command with the output path added as its last argument; convert picks the picture
// format from that name's extension. A failure is an EXPECT because gtest's ASSERT macros can't be
// used in a function that returns a value.
Picture made(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> command) {
    Picture p{folder / name, ""};
    command.push_back(p.path.string());
    auto result = vevuvez::testing::runProgram(command);
    EXPECT_EQ(result.status, 0) << name << result.err;
    p.bytes = vevuvez::testing::readFile(p.path);
    return p;
}

// A real JPEG grown to exactly `size` bytes with comment segments after its start marker.
Picture jpegOfSize(const Picture& jpeg, const std::string& name, size_t size) {
    // Drops the two-byte start marker, which is written again at the front of the grown copy. The
    // size asked for must equal the original's or exceed it by at least 4 bytes, the smallest
    // comment segment.
    std::string body = jpeg.bytes.substr(2);
    std::string grown = "\xFF\xD8";
    size_t room = size - 2 - body.size();
    while (room > 0) {
        // A segment is a two-byte marker plus a length of at most 65535, hence 65537 bytes at the
        // most.
        size_t segment = std::min<size_t>(room, 65537);
        // With room 65539, a full segment would leave 2 bytes, too few for another. Taking 65533
        // leaves 6, which become a marker, a length of 4 and two bytes of text.
        if (room - segment > 0 && room - segment < 4) segment -= 4;  // leave room for one more whole segment
        size_t length = segment - 2;
        grown += "\xFF\xFE";
        // JPEG lengths are written high byte first: 65531 is 0xFFFB, so FF and then FB.
        grown += char(length >> 8);
        grown += char(length & 0xFF);
        // The length counts its own two bytes but not the marker, so the text is two bytes shorter
        // than it.
        grown += std::string(length - 2, 'c');
        room -= segment;
    }
    grown += body;
    Picture p{jpeg.path.parent_path() / name, grown};
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // identify or an upload reads it.
    std::ofstream(p.path, std::ios::binary) << grown;
    return p;
}

}  // namespace

// Takes a photo through its life: missing, uploaded, kept through refused uploads, replaced and
// removed. After each change the stored bytes or the served ones are checked, not just the answer.
TEST(StudentsProgram, PhotosAreServedStoredRefusedAndRemoved) {
    StudentsSite site;
    int64_t ada = 0, ben = 0, cal = 0;
    {
        auto store = site.store();
        ada = student(*store, "A1", "Ada", "Lovelace");
        ben = student(*store, "B2", "Ben", "Bennet");
        cal = student(*store, "C3", "Cal", "Nophoto");
        // Written straight to the database, past the upload page's checks, so that Ben has photo
        // bytes which the server doesn't serve as a picture. His address must answer 404 just like
        // Cal's, who has none.
        LibraryStore::Internals(*store).db_.query("UPDATE students SET photo = x'00010203040506070809' WHERE id = " +
                                                  std::to_string(ben));
    }
    auto folder = site.folder.path;
    auto png = made(folder, "ada.png", {"convert", "-size", "60x74", "gradient:red-blue"});
    auto jpeg = made(folder, "ada.jpg", {"convert", "-size", "60x74", "gradient:green-yellow"});
    auto gif = made(folder, "ada.gif", {"convert", "-size", "60x74", "xc:green"});
    Picture textFile{folder / "notes.txt", "not a picture\n"};
    std::ofstream(textFile.path) << textFile.bytes;
    // The two sizes sit on either side of the limit: 3,000,000 bytes is accepted below and one
    // byte more is refused.
    auto largest = jpegOfSize(jpeg, "largest.jpg", 3'000'000);
    auto tooLarge = jpegOfSize(jpeg, "toolarge.jpg", 3'000'001);
    // Confirms that the padded file still reads as a picture, so its upload tests the size limit
    // and not a broken file.
    ASSERT_EQ(vevuvez::testing::runProgram({"identify", largest.path.string()}).status, 0);
    ASSERT_EQ(largest.bytes.size(), 3'000'000u);
    ASSERT_EQ(tooLarge.bytes.size(), 3'000'001u);

    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    // Asks the site for a store at each call, so it reads what the running server has saved by
    // then.
    auto photoOf = [&](int64_t id) { return site.store()->studentPhoto(id); };
    // Wrapped in an optional to compare directly with studentPhoto, so a missing photo counts as a
    // difference.
    auto bytes = [](const std::string& s) { return std::optional<Bytes>(Bytes(s.begin(), s.end())); };
    auto path = [](int64_t id) { return "/students/" + std::to_string(id) + "/photo"; };

    // Nothing to show: an empty 404, whatever the reason.
    for (const std::string& target : {path(cal), path(ben), std::string("/students/abc/photo")}) {
        auto got = curl({"--include", "--cookie", (folder / "head.jar").string(), web.url() + target});
        EXPECT_TRUE(got.output.starts_with("HTTP/1.1 404 Not Found\r\n")) << target << got.output;
        // The output includes the headers, so ending at the blank line after them means that the
        // body is empty.
        EXPECT_TRUE(got.output.ends_with("\r\n\r\n")) << target;
    }

    auto upload = [&](int64_t id, const std::vector<std::string>& parts) { return head.upload(path(id), parts); };
    auto sent = upload(ada, {"file=@" + png.path.string()});
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(sent.location, "/students/" + std::to_string(ada));
    // The 303 is not followed, so the message is still waiting and appears on the next page
    // fetched, whichever that is.
    EXPECT_EQ(shown(head.get("/students").body).flash, "Saved.");
    auto served = curl({"--include", "--cookie", (folder / "head.jar").string(), web.url() + path(ada)});
    EXPECT_TRUE(has(served.output, "\r\nContent-Type: image/png\r\n")) << served.output.substr(0, 300);
    EXPECT_TRUE(has(served.output, "\r\nCache-Control: private, no-cache\r\n"));
    // The served body has to be the uploaded file byte for byte, not a converted copy.
    EXPECT_TRUE(served.output.ends_with("\r\n\r\n" + png.bytes));

    struct Refused {
        std::vector<std::string> parts;
        std::string flash;
    };
    // A real picture of a kind not taken, a text file, a file one byte too large, a file under the
    // wrong field name, and a form with no file. The last two count as no photo chosen.
    const Refused refused[] = {
        {{"file=@" + gif.path.string()}, "Choose a PNG, JPEG or WebP picture."},
        {{"file=@" + textFile.path.string()}, "Choose a PNG, JPEG or WebP picture."},
        {{"file=@" + tooLarge.path.string()}, "That picture is too big. Choose one under 3 MB."},
        {{"other=@" + jpeg.path.string()}, "Choose a photo"},
        {{"note=hello"}, "Choose a photo"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(upload(ada, r.parts).status, 303) << r.flash;
        // Fetched once and kept, because a message is shown on one page only; a second fetch for
        // the cue would find it gone.
        auto page = head.get("/students").body;
        EXPECT_EQ(shown(page).flash, r.flash);
        EXPECT_EQ(shown(page).cue, "error") << r.flash;
        // A refused upload must leave the earlier PNG in place.
        EXPECT_EQ(photoOf(ada), bytes(png.bytes)) << r.flash;
    }
    EXPECT_EQ(upload(ada, {"file=@" + largest.path.string()}).status, 303);
    EXPECT_EQ(shown(head.get("/students").body).flash, "Saved.");
    EXPECT_EQ(photoOf(ada), bytes(largest.bytes));
    auto abc = head.upload("/students/abc/photo", {"file=@" + png.path.string()});
    EXPECT_EQ(abc.status, 303);
    EXPECT_EQ(abc.location, "/students");

    // Ada has a photo and Cal doesn't, yet removal answers both alike, with no message.
    for (int64_t id : {ada, cal}) {
        auto removed = head.post(path(id) + "/remove", {});
        EXPECT_EQ(removed.status, 303);
        EXPECT_EQ(removed.location, "/students/" + std::to_string(id));
        EXPECT_EQ(shown(head.get("/students").body).flash, "");
        EXPECT_FALSE(photoOf(id));
    }
    EXPECT_EQ(head.post("/students/abc/photo/remove", {}).location, "/students");
}

// Follows students through leaving, restoring and deleting, checking after each request the
// redirect, the message on the next page and what the store holds. The steps build on each other:
// Pia can be deleted at the end because leaving returned her books.
TEST(StudentsProgram, LeavingReturnsTheBooksRestoringAndDeletingFollowTheRules) {
    StudentsSite site;
    int64_t pia = 0, ned = 0, owes = 0, holds = 0, other = 0, gone = 0;
    std::vector<int64_t> piasBooks;
    int64_t wanted = 0;
    {
        auto store = site.store();
        // Fines must be on before the late book is returned, or Olly would owe nothing and the
        // unpaid-fines refusal couldn't be tested.
        store->updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.finePerDay = 10;
            s.maxLoansPerStudent = 0;
        });
        pia = student(*store, "P1", scriptName, "Pupil", "Year 8", imgForm);
        ned = student(*store, "N1", "Ned", "Nobooks");
        owes = student(*store, "O1", "Olly", "Owes");
        holds = student(*store, "H1", "Hal", "Holds");
        other = student(*store, "R1", "Rae", "Reader");
        gone = student(*store, "G1", "Gus", "Gone");
        for (int i = 0; i < 3; ++i) {
            int64_t book = addBook(*store, "PB" + std::to_string(i), "Pia's book " + std::to_string(i));
            store->checkOut(book, pia, {}, Date::now());
            piasBooks.push_back(book);
        }
        wanted = addBook(*store, "W1", "Wanted");
        store->checkOut(wanted, other, {}, Date::now());
        // Pia waits for a book that Rae has on loan. Her leaving must cancel the reservation and
        // leave Rae's loan alone.
        store->reserve(wanted, pia, Date::now());
        store->checkOut(addBook(*store, "H1", "Held book"), holds, {}, Date::now());
        int64_t late = addBook(*store, "L1", "Late book");
        // Lent 30 days back and returned today, so Olly has a fine but no loan, and the refusal
        // can come only from the fine.
        store->checkOut(late, owes, {}, Date::now().adding(-30 * 86400.0));
        store->checkIn(late, true, Date::now());
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    // A second staff member, whose request to delete is turned down further on where the head's
    // succeeds.
    CurlBrowser lib = site.signedIn(web, "lib", "battery staple");
    auto url = [](int64_t id, const std::string& action) { return "/students/" + std::to_string(id) + "/" + action; };
    auto activity = [&] { return site.store()->recentActivity(-1); };

    auto left = head.post(url(pia, "left"), {});
    EXPECT_EQ(left.status, 303);
    EXPECT_EQ(left.location, "/students/" + std::to_string(pia));
    EXPECT_EQ(shown(head.get("/students").body).flash, "3 of their books were returned.");
    {
        auto store = site.store();
        EXPECT_TRUE(store->student(pia)->hasLeft());
        EXPECT_TRUE(store->currentLoans(pia).empty());
        for (int64_t book : piasBooks) EXPECT_FALSE(store->activeLoan(book)) << book;
        EXPECT_TRUE(store->reservations(std::nullopt, pia).empty());
        EXPECT_EQ(store->currentLoans(other).size(), 1u);
    }
    // With no books to return, the message says that he was marked instead of giving a count.
    EXPECT_EQ(head.post(url(ned, "left"), {}).location, "/students/" + std::to_string(ned));
    EXPECT_EQ(shown(head.get("/students").body).flash, "Marked as Left");

    // Counted after both leavings, so the comparison below covers the restores alone. Restoring
    // Pia, who left, and Rae, who never did, must add no activity row and show no message.
    size_t rowsBefore = activity().size();
    for (int64_t id : {pia, other}) {
        auto restored = head.post(url(id, "restore"), {});
        EXPECT_EQ(restored.location, "/students/" + std::to_string(id));
        EXPECT_EQ(shown(head.get("/students").body).flash, "") << id;
    }
    EXPECT_EQ(activity().size(), rowsBefore);
    EXPECT_FALSE(site.store()->student(pia)->hasLeft());
    EXPECT_FALSE(site.store()->student(other)->hasLeft());
    EXPECT_EQ(site.store()->currentLoans(other).size(), 1u);

    struct Refusal {
        int64_t id;
        std::string flash;
    };
    // The message is compared as it stands in the HTML, where the apostrophe is &#39;.
    for (const auto& r : {Refusal{holds, "This student has books on loan, so it can&#39;t be deleted."},
                          Refusal{owes, "This student has unpaid fines, so it can&#39;t be deleted."}}) {
        auto refused = head.post(url(r.id, "delete"), {});
        EXPECT_EQ(refused.status, 303);
        auto page = head.get("/students").body;
        EXPECT_EQ(shown(page).flash, r.flash);
        EXPECT_EQ(shown(page).cue, "error");
        EXPECT_TRUE(site.store()->student(r.id)) << r.flash;
    }

    // The librarian gets the same redirect as a successful delete but no message, so the check
    // that Gus is still stored is what proves the refusal.
    auto byLibrarian = lib.post(url(gone, "delete"), {});
    EXPECT_EQ(byLibrarian.location, "/students");
    EXPECT_EQ(shown(lib.get("/students").body).flash, "");
    EXPECT_TRUE(site.store()->student(gone));

    // Gus goes first and Pia second. The activity list is newest first, so Pia is rows[0] and Gus
    // rows[1].
    for (int64_t id : {gone, pia}) {
        auto deleted = head.post(url(id, "delete"), {});
        EXPECT_EQ(deleted.location, "/students");
        EXPECT_EQ(shown(head.get("/students").body).flash, "Deleted a student");
        EXPECT_FALSE(site.store()->student(id));
    }
    auto rows = activity();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "Deleted a student");
    // The log keeps the name as it was typed; escaping belongs to the pages.
    EXPECT_EQ(rows[0].detail, scriptName + " Pupil");
    EXPECT_EQ(rows[0].who, "Head Librarian");
    EXPECT_EQ(rows[1].detail, "Gus Gone");

    // No such student: back to the list, nothing said, nothing logged.
    size_t logged = activity().size();
    EXPECT_EQ(head.post(url(gone, "delete"), {}).location, "/students");
    EXPECT_EQ(shown(head.get("/students").body).flash, "");
    EXPECT_EQ(activity().size(), logged);

    // An id that isn't a number leads back to the list for each action, even for "photo", which is
    // posted here without a picture.
    for (std::string action : {"left", "restore", "delete", "photo", "photo/remove"}) {
        auto answer = head.post("/students/abc/" + action, {});
        EXPECT_EQ(answer.status, 303) << action;
        EXPECT_EQ(answer.location, "/students") << action;
    }
    // Stopped explicitly so that the exit status can be checked: SIGTERM must end the program with
    // 0, and its output is printed if it doesn't.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();
}
