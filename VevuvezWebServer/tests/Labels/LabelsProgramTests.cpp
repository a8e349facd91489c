// The labels and cards pages of the real VevuvezWeb on a loopback port over an encrypted library
// file, through curl with a cookie jar, signed in.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Stored as a school name and a first name; if a page wrote it unescaped, this exact text would
// turn up in the HTML.
const std::string scriptText = "<script>alert(1)</script>";
// The leading quote and bracket would end an attribute value and its tag, so this text tests
// attributes as well as element content. It serves as a book title and a form name.
const std::string imgText = "\"><img src=x onerror=alert(1)>";

// Holds what one run of the server needs: a folder, a config file, a key and a library encrypted
// with it. Members are initialised in the order declared, so folder must stay ahead of the two
// paths built from it.
struct LabelsSite {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    std::filesystem::path config = folder.path / "vevuvez-web.json";
    LibraryKey key = LibraryKey::random();

    explicit LabelsSite(int photoMB = 4) {
        // The config opens with a // line, so the server has to accept comments in its JSON. The
        // stream is a temporary that closes at the end of the statement, so the file is complete
        // before a server reads it.
        std::ofstream(config) << "// photos from a folder\n{\"maxPhotoUploadMB\": " << photoMB << "}\n";
        // This store is local to the constructor and closes when it ends; tests open their own
        // through store(). Finished onboarding and an administrator are in place before signedIn()
        // uses the login form.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
    }
    // Each call opens the library file anew, and the caller owns the result. The tests hold it in
    // a short block or a single expression, so it closes again soon.
    std::unique_ptr<LibraryStore> store() const { return std::make_unique<LibraryStore>(file.string(), key.bytes); }
    // The server receives the key as recovery text, while the tests use its bytes directly; both
    // must open the same file. XDG_DATA_HOME points into the folder, so the run doesn't use the
    // data folder of whoever runs the tests.
    ProgramRun run() const {
        return ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                          {"VEVUVEZ_CONFIG", config.string()},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()}},
                          .folder = folder.path};
    }
    // The redirect to "/" is the sign that the login worked. It is checked with EXPECT, so after a
    // failed login the browser is still returned and the caller's own checks fail as well.
    CurlBrowser signedIn(const ServingWeb& web) const {
        CurlBrowser b(web.url(), folder.path / "head.jar");
        b.get("/login");
        EXPECT_EQ(b.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
        b.get("/labels");
        return b;
    }
};

// Returns the id given by the store, which is what studentPhoto() takes; the admission number is
// what photo file names are matched against.
int64_t pupil(LibraryStore& store, const std::string& number, const std::string& first, const std::string& year,
              const std::string& form) {
    Student s;
    s.admissionNumber = number;
    s.firstName = first;
    s.lastName = "Pupil";
    s.yearGroup = year;
    s.form = form;
    return store.saveStudent(s).id;
}

// Gives the value of the chosen option as written in the HTML, so entities stay: the form A&B+1
// comes back as A&amp;B+1. An empty result means that the option with the empty value is chosen,
// while the two bracketed words tell a missing select from one with nothing selected. The search
// stops at the closing tag so that a later select can't answer for this one.
std::string selected(const std::string& page, const std::string& select) {
    auto from = page.find("name=\"" + select + "\"");
    if (from == std::string::npos) return "<no select>";
    auto to = page.find("</select>", from);
    std::string inside = page.substr(from, to - from);
    std::smatch m;
    if (!std::regex_search(inside, m, std::regex("<option value=\"([^\"]*)\" selected>"))) return "<none>";
    return m[1];
}

// The name goes into the pattern as it stands, so it must hold no regex characters. The value
// attribute has to follow the name directly. As in selected(), entities are not decoded.
std::string inputValue(const std::string& page, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("name=\"" + name + "\" value=\"([^\"]*)\""))) return "<no input>";
    return m[1];
}

// Finds the muted text that ends the options form, right after its button. If nothing matches,
// m[1] is an unmatched group and the result is empty, which equals none of the expected summaries.
std::string summary(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("</button><span class=\"muted\">([^<]*)</span></p></form>"));
    return m[1];
}

}  // namespace

// Runs a table of queries against the book labels, then one against the cards, and compares the
// options the page shows with what it says will be printed. After each table the print documents
// are fetched to see that they agree.
TEST(LabelsProgram, TheOptionsAreReadCorrectedAndSummarised) {
    LabelsSite site;
    {
        auto store = site.store();
        store->updateSettings([](LibrarySettings& s) { s.schoolName = scriptText; });
        // These 21 books and ODD1 make 22, one more than the 21 places of sheet 0, so the default
        // page needs two sheets.
        for (int i = 0; i < 21; ++i) addBook(*store, "BK" + std::to_string(100 + i), "Book " + std::to_string(i));
        addBook(*store, "ODD1", imgText);
        pupil(*store, "S1", scriptText, "Year 8", "8A");
        pupil(*store, "S2", "Bea", "Year 7", "7B");
        pupil(*store, "S3", "Cy", "Year 7", imgText);
        // An ampersand and a plus have meanings of their own in a query, and the ampersand in HTML
        // too, so this form shows whether each place encodes it correctly.
        pupil(*store, "S4", "Di", "Year 9", "A&B+1");
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web);

    struct Case {
        std::string query;
        std::string sheet;
        std::string scope;  // labels only
        std::string skip;   // "" when there is no such box
        std::string summary;
    };
    // A sheet number out of range goes to the nearest end: 99 becomes 4 and -3 becomes 0. Text and
    // a number too large to read give 0, and a signed +2 is read as 2. Scope names are
    // case-sensitive, so "Recent" falls back to all. A skip of 30 stays in the box although its
    // max is 20, but -4 becomes 0. Sheet 4 has one label to a page, hence no skip box, and an
    // empty result still counts as one page.
    const Case labels[] = {
        {"", "0", "all", "0", "22 labels on 2 pages"},
        {"?sheet=99", "4", "all", "", "22 labels on 22 pages"},
        {"?sheet=4&skip=3", "4", "all", "", "22 labels on 22 pages"},
        {"?sheet=-3", "0", "all", "0", "22 labels on 2 pages"},
        {"?sheet=x", "0", "all", "0", "22 labels on 2 pages"},
        {"?sheet=99999999999999999999", "0", "all", "0", "22 labels on 2 pages"},
        {"?sheet=%2B2", "2", "all", "0", "22 labels on 2 pages"},
        {"?scope=Recent", "0", "all", "0", "22 labels on 2 pages"},
        {"?scope=recent", "0", "recent", "0", "22 labels on 2 pages"},
        {"?skip=30", "0", "all", "30", "22 labels on 2 pages"},
        {"?skip=-4", "0", "all", "0", "22 labels on 2 pages"},
        {"?skip=20&sheet=0", "0", "all", "20", "22 labels on 2 pages"},
        {"?scope=search&search=Book%2020", "0", "search", "0", "1 label on 1 page"},
        {"?scope=search&search=nothing", "0", "search", "0", "0 labels on 1 page"},
    };
    for (const auto& c : labels) {
        auto answer = head.get("/labels" + c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        const std::string& page = answer.body;
        EXPECT_EQ(selected(page, "sheet"), c.sheet) << c.query;
        EXPECT_EQ(selected(page, "scope"), c.scope) << c.query;
        EXPECT_EQ(has(page, "name=\"skip\""), !c.skip.empty()) << c.query;
        if (!c.skip.empty()) {
            // The max is one less than the places on the sheet, since at least one must be left to
            // print on: 20 for the 21 places of sheet 0. Sheet 2 is the one other sheet in the
            // table with this box.
            EXPECT_TRUE(has(page, "name=\"skip\" value=\"" + c.skip + "\" min=\"0\" max=\"" +
                                      std::string(c.sheet == "2" ? "13" : "20") + "\""))
                << c.query;
        }
        EXPECT_EQ(summary(page), c.summary) << c.query;
        EXPECT_EQ(has(page, "name=\"search\""), c.scope == "search") << c.query;
        EXPECT_FALSE(has(page, "<iframe")) << c.query;
        EXPECT_FALSE(has(page, "action=\"/labels/photos\"")) << c.query;
        // The print button is disabled just for the search that finds nothing, the one summary in
        // the table that contains "0 labels".
        EXPECT_EQ(has(page, "formtarget=\"_blank\" disabled>"), has(c.summary, "0 labels")) << c.query;
        EXPECT_FALSE(has(page, scriptText)) << c.query;
    }
    // The skipped places the document leaves are those the sheet holds: 20 of 21, then 22 books.
    for (const char* query : {"?skip=30", "?skip=20"}) {
        std::string document = head.get(std::string("/labels/print") + query).body;
        EXPECT_EQ(count(document, "<section class=page>"), 2u) << query;
        // Skipped places are not written as cells. With 20 of 21 places skipped, the first page
        // holds one book and the second the other 21, so 22 cells are expected for both queries.
        EXPECT_EQ(count(document, "<div class=cell"), 22u) << query;
        EXPECT_TRUE(has(document, "window.print()"));
        EXPECT_FALSE(has(document, "solid #999"));
    }
    // ODD stands in the barcode and not in the title, so the search has to look at barcodes as
    // well. The one label found carries the title with markup in it.
    std::string odd = head.get("/labels/print?scope=search&search=ODD").body;
    EXPECT_EQ(count(odd, "<div class=cell"), 1u);
    EXPECT_FALSE(has(odd, imgText));
    EXPECT_FALSE(has(odd, scriptText));

    struct CardCase {
        std::string query;
        std::string group;  // the option selected
        std::string custom;
        bool hideClass;
        std::string summary;
        std::string preview;  // the iframe's address as written, "" for none
    };
    // A typed groupCustom wins over group. When it matches a known group in any case, as "year 8"
    // does, that option is selected and the box is emptied, though the preview address keeps the
    // typed spelling. An unknown group stays in the box, finds no cards and gets no preview.
    // hideClass counts only as "1", so "yes" leaves it off. Year 7 has two pupils, S2 and S3,
    // hence two cards.
    const CardCase cards[] = {
        {"", "", "", false, "4 cards on 4 pages", "/labels/print?kind=cards&amp;sheet=0&amp;preview=1"},
        {"&sheet=1&group=8A", "8A", "", false, "1 card on 1 page",
         "/labels/print?kind=cards&amp;sheet=1&amp;group=8A&amp;preview=1"},
        {"&groupCustom=7B&group=8A", "7B", "", false, "1 card on 1 page",
         "/labels/print?kind=cards&amp;sheet=0&amp;group=7B&amp;preview=1"},
        {"&groupCustom=year%208", "Year 8", "", false, "1 card on 1 page",
         "/labels/print?kind=cards&amp;sheet=0&amp;group=year%208&amp;preview=1"},
        {"&group=Year%207&hideClass=1", "Year 7", "", true, "2 cards on 2 pages",
         "/labels/print?kind=cards&amp;sheet=0&amp;group=Year%207&amp;hideClass=1&amp;preview=1"},
        {"&group=Year%207&hideClass=yes", "Year 7", "", false, "2 cards on 2 pages",
         "/labels/print?kind=cards&amp;sheet=0&amp;group=Year%207&amp;preview=1"},
        {"&group=A%26B%2B1&sheet=2", "A&amp;B+1", "", false, "1 card on 1 page",
         "/labels/print?kind=cards&amp;sheet=2&amp;group=A%26B%2B1&amp;preview=1"},
        {"&groupCustom=nobody", "<none>", "nobody", false, "0 cards on 1 page", ""},
    };
    for (const auto& c : cards) {
        std::string page = head.get("/labels?kind=cards" + c.query).body;
        EXPECT_EQ(selected(page, "group"), c.group) << c.query;
        EXPECT_EQ(inputValue(page, "groupCustom"), c.custom) << c.query;
        EXPECT_EQ(has(page, "name=\"hideClass\" value=\"1\" checked"), c.hideClass) << c.query;
        EXPECT_EQ(summary(page), c.summary) << c.query;
        std::smatch m;
        // The address is compared as written in the attribute, where &amp; separates the
        // parameters and the group's own ampersand and plus are percent-encoded as %26 and %2B.
        // Without that encoding the group would be cut short at its ampersand.
        bool framed = std::regex_search(page, m, std::regex("<iframe title=\"Preview\" src=\"([^\"]*)\""));
        EXPECT_EQ(framed ? std::string(m[1]) : "", c.preview) << c.query;
        // No cards means neither a preview nor a usable print button, so one empty field in the
        // table settles both.
        EXPECT_EQ(has(page, "formtarget=\"_blank\" disabled>"), c.preview.empty()) << c.query;
        EXPECT_TRUE(has(page, "action=\"/labels/photos\"")) << c.query;
        EXPECT_FALSE(has(page, "name=\"skip\"")) << c.query;
        EXPECT_FALSE(has(page, scriptText)) << c.query;
        EXPECT_FALSE(has(page, imgText)) << c.query;
    }
    std::string page = head.get("/labels?kind=cards").body;
    // The group list is built from the pupils' own forms, so the form of S3 must come out escaped
    // inside the value attribute.
    EXPECT_TRUE(has(page, "<option value=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\">"));
    EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));  // the school's name in the frame

    // The preview shows the group it was given, without printing; the card printer draws no outlines.
    std::string preview = head.get("/labels/print?kind=cards&sheet=2&group=A%26B%2B1&preview=1").body;
    // The group reaches the document decoded exactly once: A%26B%2B1 finds S4 and nobody else.
    EXPECT_EQ(count(preview, "<div class=cell"), 1u);
    EXPECT_TRUE(has(preview, "<div class=num>S4</div>"));
    EXPECT_FALSE(has(preview, "window.print()"));
    EXPECT_TRUE(has(preview, "solid #999"));
    std::string printer = head.get("/labels/print?kind=cards&sheet=0").body;
    // Sheet 0 puts one card on a page, so the four pupils give four pages.
    EXPECT_EQ(count(printer, "<section class=page>"), 4u);
    EXPECT_FALSE(has(printer, "solid #999"));
    EXPECT_TRUE(has(printer, "window.print()"));
    EXPECT_FALSE(has(printer, scriptText));
}

namespace {

// The output path is added as the last argument, so a command must end where its tool expects that
// name; this is why the cwebp call ends in "-o". A failed tool is reported by EXPECT, and the path
// is returned all the same.
std::filesystem::path picture(const std::filesystem::path& folder, const std::string& name,
                              std::vector<std::string> command) {
    auto path = folder / name;
    command.push_back(path.string());
    EXPECT_EQ(vevuvez::testing::runProgram(command).status, 0) << name;
    return path;
}

// Loads the cards page and reads its message. isError is written only when a message is found;
// with none the result is empty and isError keeps its earlier value. The text is as it stands in
// the HTML.
std::string flashOf(CurlBrowser& b, bool& isError) {
    std::string page = b.get("/labels?kind=cards").body;
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<div class=\"flash( error)?\"[^>]*>([^<]*)</div>"))) return "";
    isError = m[1].matched;
    return m[2];
}

}  // namespace

// Each upload is judged by the message on the next page and then, for the photos that matter, by
// the bytes in the library. The uploads share one site, so later ones start from the photos stored
// by earlier ones.
TEST(LabelsProgram, PhotosFromAFolderAreMatchedByStudentID) {
    // The default of 4 MB for a whole upload is above the 3 MB allowed for one photo, which lets
    // the oversized big.png reach the handler and be skipped there.
    LabelsSite site;
    int64_t png = 0, jpeg = 0, webp = 0, gif = 0;
    {
        auto store = site.store();
        png = pupil(*store, "1001", "Pam", "Year 7", "7A");
        jpeg = pupil(*store, "1002", "Jo", "Year 7", "7A");
        webp = pupil(*store, "1003", "Wes", "Year 7", "7A");
        gif = pupil(*store, "1004", "Gil", "Year 7", "7A");
        pupil(*store, "1005", "Big", "Year 7", "7A");
    }
    auto f = site.folder.path;
    auto pngFile = picture(f, "a.png", {"convert", "-size", "60x74", "gradient:red-blue"});
    auto jpegFile = picture(f, "b.jpg", {"convert", "-size", "60x74", "gradient:green-yellow"});
    // Converted from the PNG, so that picture must be made first.
    auto webpFile = picture(f, "c.webp", {"cwebp", "-quiet", pngFile.string(), "-o"});
    auto gifFile = picture(f, "d.gif", {"convert", "-size", "60x74", "xc:green"});
    auto bigFile = f / "big.png";
    {
        std::string bytes = vevuvez::testing::readFile(pngFile);
        // One byte over three million. Padding with zeros keeps the PNG's opening bytes, so the
        // file still begins like a picture and its size is the reason to skip it.
        bytes.resize(3'000'001, '\0');
        std::ofstream(bigFile, std::ios::binary) << bytes;
    }
    auto textFile = f / "notes.txt";
    std::ofstream(textFile) << "not a picture";
    // Builds curl's form syntax for a file part. The name sent is separate from the path on disk,
    // so one picture can stand for many students and a name can carry a folder.
    auto part = [](const std::string& field, const std::filesystem::path& path, const std::string& name) {
        return field + "=@" + path.string() + ";filename=" + name;
    };

    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web);
    bool isError = false;

    // Three of the nine parts are accepted. They show that folders in the name are ignored, that
    // the extension may be in capitals and that the field need not be called "files". The message
    // names the first five skipped files in the order sent, and an ellipsis stands for the sixth,
    // 8888.jpeg. Together the parts must stay below 4 MB or the whole upload would be refused.
    auto sent =
        head.upload("/labels/photos", {part("files", pngFile, "class/1001.png"), part("files", jpegFile, "1002.JPG"),
                                       part("other", webpFile, "photos/7A/1003.webp"),
                                       part("files", gifFile, "1004.gif"), part("files", jpegFile, "9999.jpg"),
                                       part("files", bigFile, "1005.png"), part("files", textFile, "1001.txt"),
                                       part("files", jpegFile, "nobody.jpg"), part("files", jpegFile, "8888.jpeg")});
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(sent.location, "/labels?kind=cards");
    EXPECT_EQ(flashOf(head, isError),
              "3 photos added. 6 skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): 1004.gif, "
              "9999.jpg, 1005.png, 1001.txt, nobody.jpg…");
    // Skipped files alone don't make the message an error, as long as at least one photo was
    // added.
    EXPECT_FALSE(isError);
    {
        auto store = site.store();
        for (auto [id, file] : {std::pair{png, pngFile}, std::pair{jpeg, jpegFile}, std::pair{webp, webpFile}}) {
            std::string bytes = vevuvez::testing::readFile(file);
            // Photos are stored byte for byte as sent, without being encoded again.
            EXPECT_EQ(store->studentPhoto(id), std::optional<Bytes>(Bytes(bytes.begin(), bytes.end()))) << file;
        }
        EXPECT_FALSE(store->studentPhoto(gif));
    }

    // Exactly five skipped files are all named, with no ellipsis after them. One added photo also
    // needs the singular "1 photo".
    head.upload("/labels/photos",
                {part("files", pngFile, "1002.png"), part("files", gifFile, "1.gif"), part("files", gifFile, "2.gif"),
                 part("files", gifFile, "3.gif"), part("files", gifFile, "4.gif"), part("files", gifFile, "5.gif")});
    EXPECT_EQ(flashOf(head, isError),
              "1 photo added. 5 skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): 1.gif, 2.gif, "
              "3.gif, 4.gif, 5.gif");
    EXPECT_FALSE(isError);

    // With nothing added, the same kind of message becomes an error.
    head.upload("/labels/photos", {part("files", gifFile, "1004.gif"), part("files", textFile, "1001.txt")});
    EXPECT_EQ(flashOf(head, isError),
              "0 photos added. 2 skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): 1004.gif, "
              "1001.txt");
    EXPECT_TRUE(isError);

    // A form with a plain text field and no file gets a message of its own instead of a count of
    // zero.
    head.upload("/labels/photos", {"note=hello"});
    EXPECT_EQ(flashOf(head, isError), "Choose the folder of student photos");
    EXPECT_TRUE(isError);

    // Beyond maxPhotoUploadMB (4 here) the body is refused before the handler reads anything.
    auto huge = f / "huge.jpg";
    {
        std::string bytes = vevuvez::testing::readFile(jpegFile);
        bytes.resize(4 * 1024 * 1024 + 1, '\0');
        std::ofstream(huge, std::ios::binary) << bytes;
    }
    // The name belongs to a student who already has a photo, so a handler that ran in spite of the
    // refusal could replace it; the last photo check would show that.
    auto refused = head.upload("/labels/photos", {part("files", huge, "1003.jpg")});
    EXPECT_EQ(refused.status, 413);
    // No message is waiting: the refused upload left none, and the earlier one was used up when it
    // was shown.
    EXPECT_EQ(flashOf(head, isError), "");
    std::string kept = vevuvez::testing::readFile(webpFile);
    EXPECT_EQ(site.store()->studentPhoto(webp), std::optional<Bytes>(Bytes(kept.begin(), kept.end())));
    // The server must end with status 0 on SIGTERM; its output is printed if it doesn't.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();
}
