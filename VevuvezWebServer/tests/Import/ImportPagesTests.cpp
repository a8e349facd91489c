// The import wizard through the server's real router over a library file: uploads, the column
// matching and check pages, the import, its result and the undo.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Import/ImportPages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;
namespace fs = std::filesystem;

namespace {

// Drops everything before the main element, so checks and counts can't match text in the page's
// head or navigation. A page without one comes back whole.
std::string mainPart(const std::string& page) {
    auto at = page.find("<main>");
    return at == std::string::npos ? page : page.substr(at);
}

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The upload's temporary copies go to a folder of the test's own.
struct ImportSite : PageSite {
    // The members below are already set up when this runs. The folder must exist before the first
    // upload writes its copy there, and backups are kept inside the test's library folder as well.
    ImportSite() {
        fs::create_directories(temporary);
        store().updateSettings(
            [&](LibrarySettings& s) { s.backupFolder = (library.folder.path / "Backups").string(); });
    }

    // Builds the form by hand, with the session's CSRF token, the target and the file as separate
    // parts, so that tests control the file name and bytes exactly.
    RawResponse upload(const std::string& fileName, const std::string& bytes, const std::string& target = "books") {
        const std::string boundary = "vvboundary42";
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"_csrf\"\r\n\r\n" + csrf +
                           "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"target\"\r\n\r\n" +
                           target + "\r\n";
        // With neither name nor bytes the file part is left out altogether, which stands for a
        // form sent with no file chosen. An empty file still has its name and so keeps its part.
        if (!fileName.empty() || !bytes.empty())
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                    "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
        body += "--" + boundary + "--\r\n";
        RawClient c(server->port());
        c.send("POST /settings/import/upload HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: lv_session=" + token +
               "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to the upload");
        return *res;
    }
    // The key of a job made from the file.
    std::string job(const std::string& fileName, const std::string& bytes, const std::string& target = "books") {
        auto res = upload(fileName, bytes, target);
        auto location = headerValue(res, "Location");
        EXPECT_TRUE(location.starts_with("/settings/import/map?job="))
            << location << shown(page("/settings/import")).flash;
        // Without a '=' in the location, npos + 1 wraps round to 0 and the whole text is returned.
        // The expectation above has by then recorded the failure.
        return location.substr(location.find('=') + 1);
    }
    // Follows the redirect by hand and reads the message from the start page. Escaped apostrophes
    // are turned back so that callers can compare with plain text.
    std::string flashAfter(const RawResponse& res) {
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(headerValue(res, "Location"), "/settings/import");
        return std::regex_replace(shown(page("/settings/import")).flash, std::regex("&#39;"), "'");
    }
    // Counts the uploads' temporary copies by their name prefix; other files in the folder don't
    // matter.
    size_t leftovers() {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("vevuvez-import-")) ++n;
        return n;
    }
    // Every field left out of fields is missing from the form, which lets tests see what the
    // server assumes for it.
    RawResponse previewWith(const std::string& key, const std::string& fields) {
        return post("/settings/import/preview", "job=" + key + (fields.empty() ? "" : "&" + fields));
    }

    // Must stay declared before tmpdir, which takes its path from here. The library it refers to
    // belongs to the base and so exists already.
    fs::path temporary = library.folder.path / "tmp";
    vevuvez::testing::ScopedEnv tmpdir{"TMPDIR", temporary.c_str()};
};

const std::string books = "Barcode,Title,Author\nB1,First Book,Ann Author\nB2,Second Book,Bob Author\n";

}  // namespace

TEST(ImportPages, AnUploadThatCannotBeReadLeavesNoJobAndNoCopy) {
    ImportSite site;
    struct Case {
        std::string name, bytes, flash;
    };
    const std::string notReadable = "That file couldn't be read: it isn't a CSV, Excel or OpenDocument file";
    // Three cases hold a valid CSV under a name without a usable extension, so the name alone must
    // get them refused. An empty flash means that the message comes from the reader and only its
    // beginning is checked.
    const Case cases[] = {
        {"", "", "Choose a file to import"},    {"empty.csv", "", "The file is empty."},
        {"books", books, notReadable},          {"x.c$v", books, notReadable},
        {"../../x.csv/..", books, notReadable}, {"sheet.numbers", "PK\x03\x04 not really", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string flash = site.flashAfter(site.upload(c.name, c.bytes));
        if (c.flash.empty())  // the reader's own words
            EXPECT_TRUE(flash.starts_with("That file couldn't be read: ") && flash != notReadable) << flash;
        else
            EXPECT_EQ(flash, c.flash);
        // Checked after each case, so a refusal can't leave its copy behind, whether the name or
        // the content caused it.
        EXPECT_EQ(site.leftovers(), 0u);
    }
    {
        // The server runs in this process and shares the job list, hence its lock.
        std::lock_guard guard(site.app.lock);
        EXPECT_TRUE(site.app.imports.empty());
    }
    // A good one leaves no copy either, and two uploads are two jobs.
    auto first = site.job("books.CSV", books);
    auto second = site.job("books.csv", books);
    EXPECT_NE(first, second);
    // A key is 24 lowercase hexadecimal digits.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(site.leftovers(), 0u);
}

TEST(ImportPages, OnlyStudentsMakesAStudentsJobOrTemplate) {
    ImportSite site;
    for (const auto& [target, students] : std::vector<std::pair<std::string, bool>>{
             {"students", true}, {"Students", false}, {"", false}, {"x", false}}) {
        SCOPED_TRACE(target);
        auto key = site.job("people.csv", "Name,Form\nAnn Reader,7B\n", target);
        // The target has to be exactly "students". A capital letter, an empty value or an unknown
        // word all give a books job, and the template address below follows the same rule.
        EXPECT_EQ(site.app.importJob(key)->target, students ? ImportTarget::students : ImportTarget::books);
        auto res = site.send("GET", "/settings/import/template?target=" + target);
        EXPECT_EQ(headerValue(res, "Content-Type"), "text/csv; charset=utf-8");
        EXPECT_TRUE(has(headerValue(res, "Content-Disposition"),
                        students ? "filename=\"Students Template.csv\"" : "filename=\"Books Template.csv\""));
        EXPECT_EQ(res.body, Importer::templateCSV(students ? ImportTarget::students : ImportTarget::books, {}));
    }
}

TEST(ImportPages, ALibrarianIsSentAway) {
    ImportSite site;
    // Made while the session may still import, so the redirects below can't be put down to an
    // unknown job.
    auto key = site.job("books.csv", books);
    auto head = addAdministrator(site.store());
    auto desk = site.store().addStaff("desk", "Desk Librarian", "correct horse", StaffRole::librarian);
    // Swaps the person behind the existing session, so the cookie and CSRF token stay valid and
    // only the role differs.
    site.app.sessions.setStaff(site.token, desk);
    struct Case {
        std::string method, path, location;
    };
    // Addresses that work on a job lead back to the import start, and the others lead to the home
    // page. Since the import start itself turns a librarian away, both end at the home page.
    const Case cases[] = {
        {"GET", "/settings/import", "/"},
        {"GET", "/settings/import/template?target=books", "/"},
        {"POST", "/settings/import/upload", "/"},
        {"POST", "/settings/import/undo", "/"},
        {"GET", "/settings/import/map?job=" + key, "/settings/import"},
        {"POST", "/settings/import/preview", "/settings/import"},
        {"GET", "/settings/import/check?job=" + key, "/settings/import"},
        {"POST", "/settings/import/commit", "/settings/import"},
        {"GET", "/settings/import/done?job=" + key, "/settings/import"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = c.method == "GET" ? site.send("GET", c.path) : site.post(c.path, "job=" + key);
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(headerValue(res, "Location"), c.location);
        EXPECT_EQ(res.body, "");
    }
    // The refused preview request must not have done its work before redirecting.
    EXPECT_FALSE(site.app.importJob(key)->preview);
    site.app.sessions.setStaff(site.token, head);
    EXPECT_EQ(site.send("GET", "/settings/import").status, 200);
}

TEST(ImportPages, TheMatchingPageShowsTheSheetsColumnsAndExamples) {
    ImportSite site;
    // Column three only from row 2; a fourth column only past the 500th row.
    std::string csv = "Title,Barcode,Note\n";
    for (int i = 1; i <= 600; ++i) {
        // Row 1 has an empty note, rows 2 to 45 have one with two leading spaces, and later rows
        // say "late". Row 550 alone has a fourth cell.
        std::string note = i == 1 ? "" : (i <= 45 ? "  note " + std::to_string(i) : "late");
        csv += "Book " + std::to_string(i) + ",B" + std::to_string(i) + "," + note + (i == 550 ? ",extra" : "") + "\n";
    }
    auto key = site.job("<script>alert(1)</script>.csv", csv);
    auto page = mainPart(site.page("/settings/import/map?job=" + key));
    // The count includes the heading row: 600 books and one line of headings. The file name is
    // markup and must appear escaped.
    EXPECT_TRUE(has(page, "<b>&lt;script&gt;alert(1)&lt;/script&gt;.csv</b> · 601 rows found."));
    EXPECT_FALSE(has(page, "<script>alert(1)"));
    EXPECT_FALSE(has(page, "name=\"sheet\""));
    EXPECT_TRUE(has(page, "name=\"header\" value=\"1\" checked>"));
    EXPECT_TRUE(has(page, "name=\"col2\""));
    // Columns are numbered from 0, so col3 would be the fourth. Its only cell is in row 550, too
    // far down to be noticed.
    EXPECT_FALSE(has(page, "name=\"col3\""));
    EXPECT_TRUE(has(page, "<td><b>Title</b></td><td class=\"muted\">Book 1 · Book 2 · Book 3</td>"));
    // Untrimmed, empty cells passed over.
    EXPECT_TRUE(has(page, "<td class=\"muted\">  note 2 ·   note 3 ·   note 4</td>"));
    // Examples come from the first 40 data rows only.
    std::string late = "Title,Late\n";
    // Only rows 41 to 45 have text in the second column, just past the 40 rows examined, so its
    // example cell must be empty.
    for (int i = 1; i <= 45; ++i) late += "T" + std::to_string(i) + "," + (i > 40 ? "shown too late" : "") + "\n";
    auto lateKey = site.job("late.csv", late);
    EXPECT_TRUE(has(site.page("/settings/import/map?job=" + lateKey), "<td><b>Late</b></td><td class=\"muted\"></td>"));
    // The suggestion: barcode and title by their headings.
    EXPECT_TRUE(has(page, "<option value=\"book.barcode\" selected>"));
    EXPECT_TRUE(has(page, "name=\"lookupMissing\""));

    // The headings off: numbered columns, the first row among the examples.
    auto plain = mainPart(site.page("/settings/import/map?job=" + key + "&apply=1"));
    // apply=1 without a header field means the box was unticked, as browsers don't send unticked
    // boxes. The heading row then counts as data and supplies the first example.
    EXPECT_TRUE(has(plain, "<td><b>Column 1</b></td><td class=\"muted\">Title · Book 1 · Book 2</td>"));
    EXPECT_TRUE(has(plain, "name=\"header\" value=\"1\">"));
    EXPECT_FALSE(site.app.importJob(key)->hasHeaderRow);

    // Off for students, and for books while the online look-up is off.
    auto students = site.job("people.csv", "Name\nAnn\n", "students");
    EXPECT_FALSE(has(site.page("/settings/import/map?job=" + students), "lookupMissing"));
    // The job was made while the look-up was on, so the page must consult the setting each time it
    // is shown.
    site.store().updateSettings([](LibrarySettings& s) { s.onlineBookLookup = false; });
    EXPECT_FALSE(has(site.page("/settings/import/map?job=" + key), "lookupMissing"));

    // Unknown jobs go back to the start.
    for (const std::string& path :
         {std::string("/settings/import/map?job=nothing"), std::string("/settings/import/map"),
          "/settings/import/check?job=" + key, "/settings/import/done?job=" + key}) {
        // The last two addresses name a job that exists but has neither a preview nor a result
        // yet. They are sent back just like an unknown one.
        auto res = site.send("GET", path);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(headerValue(res, "Location"), "/settings/import") << path;
    }
}

TEST(ImportPages, ASheetIsChosenOnlyByAnIndexThatExists) {
    ImportSite site;
    // Put into the application directly, which gives a job with two sheets without a real
    // workbook.
    ImportJob made;
    made.fileName = "two.xlsx";
    made.sheets = {{"First", {{"Title"}, {"One"}}}, {"Second \"><img src=x>", {{"Title"}, {"Two"}, {"Three"}}}};
    auto key = site.app.addImportJob(made);
    auto page = site.page("/settings/import/map?job=" + key);
    EXPECT_TRUE(has(page,
                    "<select name=\"sheet\" aria-label=\"Sheet\"><option value=\"0\" selected>First</option>"
                    "<option value=\"1\">Second &quot;&gt;&lt;img src=x&gt;</option>"));
    // With two sheets the valid indexes are 0 and 1, so "2" is the first one past the end. None of
    // these values may change the choice.
    for (const std::string sheet : {"2", "-1", "x", ""}) {
        site.page("/settings/import/map?job=" + key + "&apply=1&header=1&sheet=" + sheet);
        EXPECT_EQ(site.app.importJob(key)->sheetIndex, 0u) << sheet;
    }
    // %2B1 decodes to "+1", which is read as 1.
    site.page("/settings/import/map?job=" + key + "&apply=1&header=1&sheet=%2B1");
    EXPECT_EQ(site.app.importJob(key)->sheetIndex, 1u);
    // Opened without apply, the page keeps the sheet chosen before: one heading and two rows.
    EXPECT_TRUE(has(site.page("/settings/import/map?job=" + key), "3 rows found."));
}

TEST(ImportPages, ThePreviewReadsThePostedMappingAndPolicy) {
    ImportSite site;
    // One of the file's two barcodes now exists, so the policy for existing books decides what
    // happens to row B1.
    addBook(site.store(), "B1", "Already Here");
    auto key = site.job("books.csv", books);

    // No column fields: nothing is imported, every row lacks its title.
    site.previewWith(key, "");
    auto job = site.app.importJob(key);
    ASSERT_TRUE(job->preview);
    // The mapping has one entry per column of the sheet even when the form names none.
    ASSERT_EQ(job->mapping.size(), 3u);
    for (const auto& field : job->mapping) EXPECT_EQ(field, ImportField::dontImport());
    auto check = mainPart(site.page("/settings/import/check?job=" + key));
    // The row for B1 counts as a problem too: with no column mapped, its barcode can't be matched
    // to the book.
    EXPECT_TRUE(has(check, "<b>0 new · 0 to update · 0 skipped · 2 with problems</b>"));
    EXPECT_TRUE(has(check, "<span class=\"pill warn\">Problem</span>"));
    EXPECT_FALSE(has(check, "<button>Import</button>"));
    EXPECT_TRUE(has(check, "href=\"/settings/import/map?job=" + key + "\">Back</a>"));

    // Every row skipped: each listed with its line and why, and nothing to import.
    addBook(site.store(), "B2", "Also Here");
    site.previewWith(key, "col0=book.barcode&col1=book.title&existing=skip");
    check = mainPart(site.page("/settings/import/check?job=" + key));
    EXPECT_TRUE(has(check, "<b>0 new · 0 to update · 2 skipped · 0 with problems</b>"));
    EXPECT_EQ(count(check, "<span class=\"pill info\">Skipped</span>"), 2u) << check;
    // Row numbers are those of the sheet, headings included, so the second book is Row 3.
    EXPECT_TRUE(has(check,
                    "<tr><td class=\"muted\">Row 3</td><td><span class=\"pill info\">Skipped</span></td>"
                    "<td>Second Book</td><td class=\"muted\">Already in the library.</td></tr>"))
        << check;
    EXPECT_TRUE(has(check, "<tr><td class=\"muted\">Nothing to import</td></tr></table>"));
    EXPECT_FALSE(has(check, "<button>Import</button>"));
    // Removed again so that the next preview has one new book, B2, beside the update of B1.
    site.store().deleteBook(site.store().bookByBarcode("B2")->id);

    auto res = site.previewWith(key, "col0=book.barcode&col1=book.title&col2=nonsense&existing=update");
    EXPECT_EQ(headerValue(res, "Location"), "/settings/import/check?job=" + key);
    job = site.app.importJob(key);
    EXPECT_EQ(job->existing, ExistingPolicy::update);
    // An unknown field name means the column isn't imported; the rest of the form still takes
    // effect.
    EXPECT_EQ(job->mapping[2], ImportField::dontImport());
    check = mainPart(site.page("/settings/import/check?job=" + key));
    EXPECT_TRUE(has(check, "<b>1 new · 1 to update · 0 skipped · 0 with problems</b>")) << check.substr(0, 900);
    EXPECT_TRUE(has(check, "<span class=\"pill info\">Update</span>"));
    EXPECT_TRUE(has(check, "<button>Import</button>"));
    // Back shows what was posted.
    auto map = site.page("/settings/import/map?job=" + key);
    EXPECT_TRUE(has(map, "<option value=\"update\" selected>"));
    // Searches from col2's own list onwards, because the earlier columns have an option of the
    // same name.
    EXPECT_TRUE(has(map.substr(map.find("name=\"col2\"")), "<option value=\"skip\" selected>"));

    // addCopy taken as posted, also for students.
    auto students = site.job("people.csv", "Name\nAnn Reader\n", "students");
    site.previewWith(students, "existing=addCopy");
    EXPECT_EQ(site.app.importJob(students)->existing, ExistingPolicy::addCopy);
}

TEST(ImportPages, TheCheckPageListsAtMost300) {
    ImportSite site;
    std::string csv = "Barcode,Title\n";
    // 301 rows are one more than the page lists. The titles contain markup, so the same file also
    // shows that cells are escaped.
    for (int i = 0; i < 301; ++i) csv += "C" + std::to_string(i) + ",\"Title <b>" + std::to_string(i) + "</b>\"\n";
    auto key = site.job("many.csv", csv);
    site.previewWith(key, "col0=book.barcode&col1=book.title");
    auto check = mainPart(site.page("/settings/import/check?job=" + key));
    // The list stops at 300 although the preview covers all 301 rows, which the notice must state.
    EXPECT_EQ(count(check, "<span class=\"pill good\">New</span>"), 300u);
    EXPECT_TRUE(has(check,
                    "<p class=\"muted list-limit\" role=\"status\">301 rows checked; the first 300 are "
                    "shown. The rows after them are imported too, as the counts above say; split the file to "
                    "check each one here.</p>"))
        << check.substr(check.size() - 900);
    EXPECT_TRUE(has(check, "Title &lt;b&gt;0&lt;/b&gt;"));
}

TEST(ImportPages, ImportOnceShowTheFailuresAndUndo) {
    ImportSite site;
    // 150 rows without a title fail, two make books.
    std::string csv = "Barcode,Title\nN1,New One\nN2,New Two\n";
    // More failures than the result page lists, so its total and its number of rows must differ.
    for (int i = 0; i < 150; ++i) csv += "F" + std::to_string(i) + ",\n";
    auto key = site.job("books.csv", csv);
    site.store().updateSettings([](LibrarySettings& s) { s.onlineBookLookup = false; });
    site.previewWith(key, "col0=book.barcode&col1=book.title&lookupMissing=1");
    EXPECT_FALSE(site.app.importJob(key)->preview->records.empty());

    auto res = site.post("/settings/import/commit", "job=" + key);
    EXPECT_EQ(headerValue(res, "Location"), "/settings/import/done?job=" + key);
    // Committing the same job again goes back to the start, and the count below stays at two books
    // instead of doubling.
    auto again = site.post("/settings/import/commit", "job=" + key);
    EXPECT_EQ(headerValue(again, "Location"), "/settings/import");
    EXPECT_EQ(site.store().searchBooks("").size(), 2u);

    auto done = mainPart(site.page("/settings/import/done?job=" + key));
    EXPECT_TRUE(has(done, "<b>2 added · 0 updated · 0 skipped · 150 not imported</b>")) << done.substr(0, 800);
    // The heading reports all 150 failures, but only the first 100 are listed.
    EXPECT_EQ(count(done, "<tr><td class=\"muted\">Row "), 100u);
    EXPECT_TRUE(has(done, "data-q=\"Put the library back as it was just before this import?"));

    auto undone = site.post("/settings/import/undo", "");
    // The undo answers with a page of its own and not a redirect, because it ends every session
    // and clears the cookie in the same answer.
    EXPECT_EQ(undone.status, 200);
    EXPECT_EQ(headerValue(undone, "Set-Cookie"), "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    EXPECT_TRUE(has(undone.body, "The import was undone. What was there before is saved as Library-"));
    EXPECT_EQ(site.app.sessions.size(), 0u);
    EXPECT_TRUE(site.store().searchBooks("").empty());

    // A new session; the result page stays, without the undo.
    site.token.clear();
    auto fresh = site.send("GET", "/");
    // Skips the 11 characters of "lv_session=" and takes the 64 of the new token.
    site.token = headerValue(fresh, "Set-Cookie").substr(11, 64);
    // The CSRF token belongs to the session, so the old one wouldn't do for the post below.
    site.csrf = site.app.sessions.find(site.token).value().csrf;
    EXPECT_FALSE(has(site.page("/settings/import/done?job=" + key), "Undo This Import"));
    // An import can be undone once; the second attempt changes nothing and leaves a message on the
    // start page.
    auto second = site.post("/settings/import/undo", "");
    EXPECT_EQ(second.status, 303);
    EXPECT_TRUE(has(shown(site.page("/settings/import")).flash, "there is no import to undo"))
        << shown(site.page("/settings/import")).flash;
}

TEST(ImportPages, AnUploadAnHourAfterAJobsLastStepRemovesIt) {
    ImportSite site;
    Date now = Date::now();
    // Job ages are measured by this clock, which moves only when the test changes now.
    site.app.jobClock = [&] { return now; };
    auto old = site.job("old.csv", books);
    now = now.adding(1800);
    site.page("/settings/import/map?job=" + old + "&apply=1&header=1");  // a step: another hour from here
    // This is 5399 s after the upload but 3599 s after the last step, so the job survives only
    // because the step renewed its hour.
    now = now.adding(3599);
    // An upload is what clears out old jobs; here the old one is still a second short of its end.
    site.job("new.csv", books);
    EXPECT_EQ(site.send("GET", "/settings/import/map?job=" + old).status, 200);
    now = now.adding(1);
    // Past its end it is still served until the next upload.
    EXPECT_EQ(site.send("GET", "/settings/import/map?job=" + old).status, 200);
    // Exactly 3600 s after the last step the job goes. The two plain views of its page just before
    // didn't extend its time, unlike the request with apply=1.
    site.job("newer.csv", books);
    EXPECT_EQ(headerValue(site.send("GET", "/settings/import/map?job=" + old), "Location"), "/settings/import");
}

TEST(ImportPages, UnderSecureCookiesTheUndosClearingCookieIsSecure) {
    WebConfig secure;
    secure.secureCookies = true;
    ImportSite site;
    // Takes effect after the site was set up, so the cookie's attributes must follow the settings
    // at the time of the answer.
    CurrentConfig config{secure};
    auto key = site.job("books.csv", books);
    site.previewWith(key, "col0=book.barcode&col1=book.title");
    site.post("/settings/import/commit", "job=" + key);
    auto undone = site.post("/settings/import/undo", "");
    EXPECT_EQ(undone.status, 200);
    EXPECT_EQ(headerValue(undone, "Set-Cookie"), "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Secure");
}

TEST(ImportPages, ThePreviewLooksEachMissingISBNUpOnce) {
    vvtest::BookServiceFake catalogue(vvtest::BookServiceFake::Kind::openLibrary);
    // The only book the catalogue knows. The other number with a prepared answer gets a server
    // error, and any further one is unknown.
    catalogue.add({.isbn = "9780261103344", .title = "The Hobbit", .authors = {"J. R. R. Tolkien"}, .pages = 310});
    catalogue.answer("0306406152", vvtest::Reply::status(500, "<html>Internal Server Error</html>", "text/html"));
    // Points look-ups at the fake service, so the test needs no network and can count the
    // requests.
    vevuvez::testing::ScopedEnv url("VEVUVEZ_LOOKUP_URL", catalogue.address().c_str());
    ImportSite site;
    std::string csv = "Barcode,ISBN,Title\n";
    // Forty rows share one ISBN, written with hyphens, while the catalogue has it without. They
    // must be matched regardless and cost a single request.
    for (int i = 0; i < 40; ++i) csv += "H" + std::to_string(i) + ",978-0-261-10334-4,\n";
    // K1 has the known ISBN and a title, U1 an ISBN the catalogue lacks, and E1 the one that
    // fails.
    csv += "K1,9780261103344,Kept Title\nU1,9780306406157,\nE1,0306406152,\n";
    auto key = site.job("isbns.csv", csv);
    site.previewWith(key, "col0=book.barcode&col1=book.isbn&col2=book.title&lookupMissing=1");
    auto preview = site.app.importJob(key)->preview;
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->records.size(), 43u);
    // Every row that shares the ISBN gets the full details, not just the one that caused the
    // request.
    for (size_t i = 0; i < 40; ++i) {
        const vevuvez::ImportRecord& r = preview->records[i];
        EXPECT_EQ(r.summary, "The Hobbit") << i;
        ASSERT_TRUE(r.book) << i << " " << r.message;
        EXPECT_EQ(r.book->authors, "J. R. R. Tolkien") << i;
        EXPECT_EQ(r.book->pageCount, 310) << i;
    }
    EXPECT_EQ(preview->records[40].summary, "Kept Title") << "a row with a title is not looked up";
    EXPECT_EQ(preview->records[41].action, vevuvez::ImportAction::failed) << "unknown: still no title";
    EXPECT_EQ(preview->records[42].action, vevuvez::ImportAction::failed) << "the catalogue's failure is nothing found";
    // One request for the forty shared rows, one for U1 and one for E1. K1 adds none, and the
    // failed request isn't repeated.
    EXPECT_EQ(catalogue.recordRequests(), 3);
}
