// Looking books up online, covers, copies and deleting, against the real VevuvezWeb over an
// encrypted library file, with a stand-in for the book service on this computer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Binary mode keeps picture bytes exactly as they are on disk. A file that can't be opened gives
// an empty string, not a failure.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the page with a pattern, so it finds an input only when `value` directly follows `name`.
// The text comes back as drawn, still HTML-escaped, and ends at the first double quote. An empty
// box and a missing input both give "", so a check against "" can't tell them apart.
std::string inputValue(const std::string& page, const std::string& name) {
    std::smatch m;
    if (std::regex_search(page, m, std::regex("name=\"" + name + "\" value=\"([^\"]*)\""))) return m[1];
    return "";
}

// Expects the `rows` attribute straight after `name`, then takes the text up to the first `<`.
// This works because the page escapes what was typed. As with inputValue, "" means either an empty
// box or none.
std::string textAreaValue(const std::string& page, const std::string& name) {
    std::smatch m;
    if (std::regex_search(page, m, std::regex("name=\"" + name + "\" rows=\"\\d+\"[^>]*>([^<]*)</textarea>")))
        return m[1];
    return "";
}

// Each ISBN picks one behaviour of the fake service below. `unknown` is the one BookService never
// registers. It still has a correct check digit, so the program asks the service and reports "No
// details found" rather than turning the number down as invalid.
const std::string withCover = "9780140328721";
const std::string withoutCover = "9780439023528";
const std::string unknown = "9780141365466";
const std::string refused = "9780747532743";
const std::string unreadable = "9780062315007";
const std::string slow = "9781408855652";

// Open Library's stand-in on loopback; the cover is made by ImageMagick.
struct BookService {
    BookServiceFake catalogue{BookServiceFake::Kind::openLibrary};
    // Made once and kept, so the tests can compare what the server sends back byte for byte with
    // what the service handed out.
    std::string picture = madePicture("png", 30, 40);
    BookService() {
        // The title is markup on purpose: it comes from outside, passes through the flash and the
        // form, and must be escaped in both.
        catalogue.add({.isbn = withCover,
                       .title = "<script>alert(1)</script>",
                       .authors = {"Roald Dahl"},
                       .publisher = "Puffin",
                       .pages = 240,
                       .description = "Found synopsis",
                       .cover = picture,
                       .coverType = "image/png"});
        // With no publisher, description or cover, this record shows which typed values a
        // successful lookup replaces and which it leaves.
        catalogue.add({.isbn = withoutCover, .title = "The Hunger Games"});
        // The `error` text in the body is what the reader sees, after "The book lookup service
        // said:".
        catalogue.answer(refused, Reply::status(429, R"({"error": "Daily quota used up"})"));
        catalogue.answer(unreadable, Reply::status(200, "<html>not json</html>", "text/html"));
        // No reply ever comes, so the program's own time limit has to end this lookup.
        catalogue.answer(slow, Reply::never());
    }
};

// A library file that the test and the program under test open side by side: the test prepares and
// checks it through `store` while the server works on it. Member order matters, as `file`, `key`
// and `store` are each built from those above them, and the store is destroyed before its folder.
struct Site {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    LibraryStore store{file.string(), key.bytes};

    // Runs a command that takes its output path as the last argument and returns that path. The
    // extension in `name` tells the image tool which format to write. It uses EXPECT because
    // ASSERT can't be used in a function that returns a value.
    std::filesystem::path made(const std::string& name, std::vector<std::string> command) {
        auto path = folder.path / name;
        command.push_back(path.string());
        EXPECT_EQ(runProgram(command).status, 0) << name;
        return path;
    }
    // The program gets the same key as `store`, as recovery text instead of raw bytes. Its data
    // home lies inside the temporary folder, so a run doesn't touch the data of the person running
    // the tests.
    ProgramRun run(const std::string& lookupURL) const {
        return ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()},
                                          {"VEVUVEZ_LOOKUP_URL", lookupURL}},
                          .folder = folder.path};
    }
};

// A curl browser that also sends files and says where it came from, as a browser's form does.
struct Browser : CurlBrowser {
    using CurlBrowser::CurlBrowser;
    // Sent from the page `from`, without waiting for "100 Continue".
    Answer upload(const std::string& path, const std::string& from, const std::vector<std::string>& parts) {
        // `--include` puts the status line and headers into the output, where the patterns below
        // look for them. The empty `Expect:` removes the header curl may add to larger bodies;
        // otherwise an interim "HTTP/1.1 100" could come first and be read as the status.
        std::vector<std::string> args = {
            "--include", "--cookie", jar.string(), "--cookie-jar", jar.string(), "-H", "Referer: " + base + from,
            "-H",        "Expect:",  "-F",         "_csrf=" + csrf};
        // Each part becomes a `-F` argument, which makes curl send multipart/form-data, the
        // encoding a form with a file uses.
        for (const auto& part : parts) args.insert(args.end(), {"-F", part});
        args.push_back(base + path);
        auto out = curl(args);
        Answer answer;
        std::smatch m;
        // Without a match, `status` and `location` keep the values a new Answer starts with, so a
        // failed request shows up in the caller's checks.
        if (std::regex_search(out.output, m, std::regex("^HTTP/1.1 (\\d+)"))) answer.status = std::stoi(m[1]);
        if (std::regex_search(out.output, m, std::regex("\r\nLocation: ([^\r]*)\r\n"))) answer.location = m[1];
        return answer;
    }
    // Loads the page the redirect points to and reads the message shown there. The answer must
    // therefore be a redirect, and this load counts as the page view that shows the flash.
    std::string flashAfter(const Answer& answer) { return shown(get(answer.location).body).flash; }
};

}  // namespace

// One server and one browser serve the whole test, so the order of the parts matters: the cover
// key found after the table is saved further down, and lookups are switched off last because
// nothing could be looked up afterwards.
TEST(BookLookupProgram, LookUpAsATableOfServiceAnswers) {
    Site site;
    site.store.setOnboardingDone();
    BookService service;
    // The field's id is part of its input's name, "cf" plus the id, so it must be saved before the
    // typed form is put together.
    auto level =
        site.store.saveCustomField({.entity = CustomFieldEntity::book, .name = "Shelf", .kind = CustomFieldKind::text});
    Book saved;
    saved.barcode = "KEEP-1";
    saved.title = "Typed";
    saved = site.store.saveBook(saved);

    ServingWeb web(site.run(service.catalogue.address()));
    Browser browser(web.url(), site.folder.path / "jar.txt");
    ASSERT_EQ(browser.get("/books/new").status, 200);
    // Has the shape of a pending cover key, 24 hex digits, but no picture was registered under it.
    // It shows that the form carries a key along unchanged.
    std::string earlier = "00112233445566778899aabb";
    // What a person has typed before pressing Look Up. `cover` must stay the last entry, since the
    // save further down replaces it through `back()`.
    FormFields typed = {{"id", std::to_string(saved.id)},
                        {"barcode", "KEEP-1"},
                        {"title", "Typed"},
                        {"publisher", "Typed Publisher"},
                        {"notes", "Typed notes"},
                        {"readingLevel", "Gold"},
                        {"ageFrom", "7"},
                        {"ageTo", "9"},
                        {"synopsis", "Typed synopsis"},
                        {"cf" + std::to_string(level.id), "Top"},
                        {"cover", earlier}};
    // Adds the ISBN to a fresh copy of the typed form, so nothing found in one case leaks into the
    // next. A lookup answers 200 even when it fails, because it draws the form again instead of
    // redirecting.
    auto lookUp = [&](const std::string& isbn) {
        FormFields fields = typed;
        fields.emplace_back("isbn", isbn);
        auto answer = browser.post("/books/lookup", fields);
        EXPECT_EQ(answer.status, 200) << isbn;
        return answer.body;
    };

    struct Case {
        std::string isbn;
        std::string flash;  // as shown, escaped
        bool isError;
        std::string title;  // the form's title afterwards, escaped
    };
    // The first two rows find a book and the other four fail, each with its own message.
    // "978014032" has nine digits, so it is refused as an ISBN.
    const Case cases[] = {
        {withCover, "Found “&lt;script&gt;alert(1)&lt;/script&gt;” with a cover. Check the details, then press Save.",
         false, "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {withoutCover, "Found “The Hunger Games”. Check the details, then press Save.", false, "The Hunger Games"},
        {unknown, "No details found for that ISBN. You can type them in.", true, "Typed"},
        {"978014032", "That doesn&#39;t look like a valid ISBN.", true, "Typed"},
        {refused, "The book lookup service said: Daily quota used up", true, "Typed"},
        {unreadable, "The book lookup service sent a response that couldn&#39;t be read.", true, "Typed"},
    };
    for (const auto& c : cases) {
        std::string page = lookUp(c.isbn);
        EXPECT_EQ(shown(page).flash, c.flash) << c.isbn;
        EXPECT_EQ(has(page, "<div class=\"flash error\""), c.isError) << c.isbn;
        EXPECT_FALSE(has(page, "<script>alert(1)")) << c.isbn;
        EXPECT_EQ(inputValue(page, "title"), c.title) << c.isbn;
        // The id must survive the lookup, or the next save would add a second book instead of
        // changing this one. The values checked from here to the notes must stay as typed whether
        // or not a book was found.
        EXPECT_EQ(inputValue(page, "id"), std::to_string(saved.id)) << c.isbn;
        EXPECT_EQ(inputValue(page, "barcode"), "KEEP-1") << c.isbn;
        EXPECT_EQ(inputValue(page, "readingLevel"), "Gold") << c.isbn;
        EXPECT_EQ(inputValue(page, "ageFrom"), "7") << c.isbn;
        EXPECT_EQ(inputValue(page, "ageTo"), "9") << c.isbn;
        EXPECT_EQ(inputValue(page, "cf" + std::to_string(level.id)), "Top") << c.isbn;
        EXPECT_EQ(textAreaValue(page, "notes"), "Typed notes") << c.isbn;
        EXPECT_TRUE(has(page, "<form method=\"post\" action=\"/books/save\" class=\"card\">")) << c.isbn;
        // A failed lookup must leave the publisher and the cover key alone. A successful one may
        // change them, which is checked after the table.
        if (c.isError) {
            EXPECT_EQ(inputValue(page, "publisher"), "Typed Publisher") << c.isbn;
            EXPECT_EQ(inputValue(page, "cover"), earlier) << c.isbn;
        }
    }

    // A found cover: a new key whose picture the server shows, and which the next save stores.
    std::string page = lookUp(withCover);
    std::string key = inputValue(page, "cover");
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{24}"))) << key;
    // A key equal to the earlier one would mean the found picture was never registered.
    EXPECT_NE(key, earlier);
    EXPECT_TRUE(has(page, "<img class=\"cover big\" alt=\"\" src=\"/cover/pending/" + key + "\">"));
    // The waiting picture is served byte for byte as the service sent it.
    EXPECT_EQ(curl({browser.base + "/cover/pending/" + key}).output, service.picture);
    EXPECT_EQ(inputValue(page, "publisher"), "Puffin");
    EXPECT_EQ(textAreaValue(page, "synopsis"), "Found synopsis");
    // No cover found: the earlier key stays, an empty publisher empties the box, an empty synopsis
    // keeps the typed one.
    page = lookUp(withoutCover);
    // The service had no cover, so the form still holds the key it was posted with. Dropping it
    // would lose a picture chosen before the lookup.
    EXPECT_EQ(inputValue(page, "cover"), earlier);
    EXPECT_EQ(inputValue(page, "publisher"), "");
    EXPECT_EQ(textAreaValue(page, "synopsis"), "Typed synopsis");

    // Saving after the lookup stores the pending picture.
    FormFields save = typed;
    // Overwrites the value of the last entry, `cover`, with the key found above.
    save.back().second = key;
    save.emplace_back("isbn", withCover);
    auto stored = browser.post("/books/save", save);
    ASSERT_EQ(stored.status, 303);
    EXPECT_EQ(stored.location, "/books/" + std::to_string(saved.id));
    // The picture is now served under the book's own id, so the save moved it from the pending key
    // to the stored book.
    EXPECT_EQ(curl({browser.base + "/cover/" + std::to_string(saved.id)}).output, service.picture);

    // The scanned code of the new-book form.
    page = browser.get("/books/new?code=" + withCover).body;
    // This message lacks "with a cover", unlike the one after Look Up, although the form does hold
    // a cover key.
    EXPECT_EQ(shown(page).flash, "Found “&lt;script&gt;alert(1)&lt;/script&gt;”. Check the details, then press Save.");
    EXPECT_TRUE(std::regex_match(inputValue(page, "cover"), std::regex("[0-9a-f]{24}")));
    // A scan that finds nothing stays silent: the form opens with the ISBN filled in and no error,
    // so the person can go on typing.
    for (const auto& isbn : {unknown, refused}) {
        page = browser.get("/books/new?code=" + isbn).body;
        EXPECT_EQ(shown(page).flash, "") << isbn;
        EXPECT_EQ(inputValue(page, "isbn"), isbn) << isbn;
        EXPECT_EQ(inputValue(page, "title"), "") << isbn;
    }

    // A service slower than the time limit: the connection error, and the rest of the site is
    // served meanwhile.
    auto waited = std::async(std::launch::async, [&] { return lookUp(slow); });
    // Looks through the requests the service has received for the slow ISBN, which proves that the
    // lookup is really waiting on the service.
    auto asked = [&] {
        for (const auto& request : service.catalogue.requests())
            if (request.target.find("ISBN:" + slow) != std::string::npos) return true;
        return false;
    };
    // Polls for at most 3000 × 10 ms, about 30 seconds of sleeping, and stops as soon as the
    // request has arrived.
    for (int i = 0; i < 3000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asked()) << "the slow lookup reached the service";
    // A second browser with its own cookie jar, because the first is in use on the other thread
    // until `waited.get()` returns.
    Browser other(web.url(), site.folder.path / "other.txt");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(other.get("/loans").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Makes the check above mean something: if the lookup had already ended, a quick answer from
    // the loans page would not show that the two ran at once. A wait of zero seconds just asks for
    // the state, and `timeout` means still running.
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the lookup already ended";
    // Blocks until the server's time limit ends the lookup. After this the first browser is free
    // to use again.
    page = waited.get();
    EXPECT_EQ(shown(page).flash, "The server did not answer in time.");

    // Lookups switched off.
    site.store.updateSettings([](LibrarySettings& s) { s.onlineBookLookup = false; });
    // With lookups off, the post goes back to the list with no message, and no form is drawn.
    auto off = browser.post("/books/lookup", typed);
    EXPECT_EQ(off.status, 303);
    EXPECT_EQ(off.location, "/books");
    EXPECT_EQ(shown(browser.get("/books").body).flash, "");
    EXPECT_EQ(web.stop(SIGTERM), 0);
}

// The Books pages ask the catalogue the server's configuration chose, its key in the one header
// the service reads, as the import does; a record longer than a book takes reaches the form cut to
// what saves.
TEST(BookLookupProgram, LookUpAndScansAskTheChosenCatalogueWithItsKey) {
    Site site;
    site.store.setOnboardingDone();
    // The fake is given the same key that the settings form saves below.
    BookServiceFake google{BookServiceFake::Kind::googleBooks, "g-key-7"};
    // The title is ten times longer than what reaches the form: 5000 letters come in and 500 are
    // filled in.
    google.add({.isbn = withCover, .title = std::string(5000, 'T'), .authors = {"Roald Dahl"}});
    google.add({.isbn = withoutCover, .title = "The Hunger Games"});
    auto config = site.folder.path / "server.json";
    vevuvez::testing::writeFile(config, R"({"bookLookup": "googlebooks"})");
    ProgramRun run = site.run(google.address());
    // Must be set before ServingWeb starts, as a process gets its environment when it is launched.
    run.environment["VEVUVEZ_CONFIG"] = config.string();
    ServingWeb web(run);
    Browser browser(web.url(), site.folder.path / "jar.txt");
    ASSERT_EQ(browser.get("/settings/loans").status, 200);
    // The key reaches the program through its settings form, not through the environment, so this
    // also covers saving the key and reading it back for a lookup.
    auto saved =
        browser.post("/settings/save", {{"section", "loans"}, {"onlineBookLookup", "1"}, {"lookupKey", "g-key-7"}});
    EXPECT_EQ(browser.flashAfter(saved), "Saved.");

    ASSERT_EQ(browser.get("/books/new").status, 200);
    auto found = browser.post("/books/lookup", {{"barcode", "G-1"}, {"title", ""}, {"isbn", withCover}});
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(inputValue(found.body, "title"), std::string(500, 'T'));
    EXPECT_EQ(inputValue(found.body, "authors"), "Roald Dahl");
    std::string scanned = browser.get("/books/new?code=" + withoutCover).body;
    EXPECT_EQ(inputValue(scanned, "title"), "The Hunger Games");
    // One request from Look Up and one from the scanned code. A count of two shows that both went
    // to this service and that neither asked for its record twice.
    ASSERT_EQ(google.recordRequests(), 2);
    for (const auto& request : google.requests()) {
        // Requests outside the record path are left out of the key check.
        if (!request.target.starts_with("/books/v1/")) continue;
        EXPECT_EQ(request.header("X-Goog-Api-Key"), "g-key-7") << request.target;
        // The key belongs in the header; an address is easily written to logs.
        EXPECT_FALSE(has(request.target, "g-key-7")) << request.target;
    }
    // What the lookup filled in saves as it stands.
    auto stored =
        browser.post("/books/save", {{"barcode", "G-1"}, {"title", std::string(500, 'T')}, {"isbn", withCover}});
    // A refused save would answer 200 with the form, so its message is printed to say why.
    EXPECT_EQ(stored.status, 303) << shown(stored.body).flash;
    EXPECT_EQ(web.stop(SIGTERM), 0);
    // Read from the library file after the server has stopped. All 500 letters were stored, so the
    // cut made by the lookup matches what a save accepts.
    EXPECT_EQ(site.store.bookScanned("G-1", LibraryStore::ScanPreference::any)->title, std::string(500, 'T'));
}

// Covers, copies and deleting share one server and one library. Each part uses its own book, so a
// refusal in one part doesn't depend on what another part did.
TEST(BookLookupProgram, CoversCopiesAndDeleting) {
    Site site;
    site.store.setOnboardingDone();
    site.store.addStaff("head", "Head Person", "correct horse", StaffRole::admin);
    site.store.addStaff("desk", "Desk Person", "correct horse", StaffRole::librarian);
    // Fines must be on before the late return below, or that book would owe nothing and could be
    // deleted.
    site.store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
    });
    int64_t pupil = addStudent(site.store, "P1", "Pat", "Reader");
    auto add = [&](const std::string& barcode, const std::string& title) {
        Book b;
        b.barcode = barcode;
        b.title = title;
        return site.store.saveBook(b).id;
    };
    int64_t covered = add("C1", "Covered");
    int64_t copied = add("CP", "Copied");
    int64_t lent = add("L1", "Lent");
    int64_t fined = add("F1", "Fined");
    int64_t gone = add("G1", "Gone Book");
    site.store.checkOut(lent, pupil, {}, Date::now());
    // Lent 40 days ago (86400 seconds to a day) and checked in today, the book comes back late and
    // leaves an unpaid fine. That is what the deletion further down is refused for.
    site.store.checkOut(fined, pupil, {.overrideLimit = true}, Date::now().adding(-40 * 86400.0));
    site.store.checkIn(fined, true, Date::now());

    auto png = site.made("c.png", {"convert", "-size", "30x40", "xc:#2266aa"});
    auto jpeg = site.made("c.jpg", {"convert", "-size", "30x40", "gradient:red-blue"});
    // Made from the PNG above. `-o` comes last because `made` adds the output path after it.
    auto webp = site.made("c.webp", {"cwebp", "-quiet", png.string(), "-o"});
    // A genuine picture in a format the server doesn't take, so the refusal is about the format
    // and not about damaged data.
    auto gif = site.made("c.gif", {"convert", "-size", "30x40", "xc:green"});
    // Pads the PNG with zero bytes to an exact size. The file still begins as a PNG, so the size
    // is what decides. A size smaller than the picture would cut it instead.
    auto sized = [&](const std::string& name, size_t size) {
        std::string bytes = readFile(png);
        bytes.resize(size, '\0');
        auto path = site.folder.path / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    // The two sides of the limit: 5,000,000 bytes are accepted and one more is refused.
    auto largest = sized("largest.png", 5'000'000);
    auto over = sized("over.png", 5'000'001);

    ServingWeb web(site.run("http://127.0.0.1:9/"));
    Browser head(web.url(), site.folder.path / "head.jar");
    head.get("/login");
    // A login that works leads to the front page. ASSERT stops here, since the rest of the test
    // needs this session.
    ASSERT_EQ(head.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
    head.get("/books/" + std::to_string(covered));
    std::string coverPath = "/books/" + std::to_string(covered) + "/cover";

    struct Upload {
        std::filesystem::path file;  // empty: no file part
        std::string flash;
    };
    // The order matters: `largest` is the last picture accepted, and the two refusals after it
    // must leave it in place, which the size check after the loop relies on.
    const Upload uploads[] = {
        {png, "Cover changed."},     {jpeg, "Cover changed."},
        {webp, "Cover changed."},    {gif, "Choose a PNG, JPEG or WebP picture."},
        {largest, "Cover changed."}, {over, "That picture is too big. Choose one under 5 MB."},
        {{}, "Choose a picture."},
    };
    for (const auto& u : uploads) {
        // Without a file, an unrelated part is sent so that the body is still multipart but has no
        // `file` part. With one, `@` makes curl send the file's contents rather than its name.
        auto sent = head.upload(coverPath, "/books/" + std::to_string(covered),
                                u.file.empty() ? std::vector<std::string>{"note=none"}
                                               : std::vector<std::string>{"file=@" + u.file.string()});
        EXPECT_EQ(sent.status, 303) << u.file;
        EXPECT_EQ(sent.location, "/books/" + std::to_string(covered)) << u.file;
        EXPECT_EQ(head.flashAfter(sent), u.flash) << u.file;
    }
    // Exactly the size of `largest`, so neither the oversized picture nor the post without a file
    // changed the stored cover.
    EXPECT_EQ(site.store.book(covered)->cover.value().size(), 5'000'000u);
    // The second round removes a cover that is already gone and must give the same answer as the
    // first.
    for (int twice = 0; twice < 2; ++twice) {
        auto removed = head.post("/books/" + std::to_string(covered) + "/cover/remove", {});
        EXPECT_EQ(removed.location, "/books/" + std::to_string(covered));
        EXPECT_EQ(head.flashAfter(removed), "Cover removed.");
        EXPECT_FALSE(site.store.book(covered)->hasCover);
    }

    // Copies.
    std::string copies = "/books/" + std::to_string(copied) + "/copies";
    struct Copies {
        std::string count;
        std::string flash;
        size_t total;  // copies of the title afterwards
    };
    // The rows build on each other: one book plus 1 copy makes 2, plus 3 makes 5, the three
    // refusals leave 5, and 200 more make 205. New barcodes continue from the highest number, so
    // CP-2 is followed by CP-3 to CP-5.
    const Copies asked[] = {
        {"1", "Added 1 copy: CP-2. Print its label from Labels &amp; Cards (books added in the last 30 days).", 2},
        {"3",
         "Added 3 copies: CP-3, CP-4, CP-5. Print their labels from Labels &amp; Cards (books added in the last 30 "
         "days).",
         5},
        {"0", "Add from 1 to 200 copies at a time.", 5},
        {"201", "Add from 1 to 200 copies at a time.", 5},
        {"x", "Add from 1 to 200 copies at a time.", 5},
        {"200", "", 205},
    };
    for (const auto& c : asked) {
        head.get("/books/" + std::to_string(copied));
        auto answer = head.post(copies, {{"count", c.count}});
        EXPECT_EQ(answer.status, 303) << c.count;
        std::string flash = head.flashAfter(answer);
        // An empty expected message means it isn't compared. The row for 200 leaves it out and
        // relies on the total instead.
        if (!c.flash.empty()) {
            EXPECT_EQ(flash, c.flash) << c.count;
        }
        // Counts each copy as a book of its own. No other title in this library contains "Copied".
        EXPECT_EQ(site.store.searchBooks("Copied").size(), c.total) << c.count;
    }

    // Deleting: the store's refusals, a librarian, an id naming no book, then the deletion.
    auto activityCount = [&] { return site.store.recentActivity(100).size(); };
    // A separate cookie jar keeps the librarian signed in next to the administrator.
    Browser desk(web.url(), site.folder.path / "desk.jar");
    desk.get("/login");
    ASSERT_EQ(desk.post("/login", {{"username", "desk"}, {"password", "correct horse"}}).location, "/");
    desk.get("/books/" + std::to_string(gone));
    // Taken after the login and the page load, so the later comparison covers the refused deletion
    // alone.
    size_t before = activityCount();
    auto refusedByRole = desk.post("/books/" + std::to_string(gone) + "/delete", {});
    EXPECT_EQ(refusedByRole.location, "/books");
    // A refusal because of the role goes back to the list without a message, while the store's own
    // refusals below explain themselves.
    EXPECT_EQ(shown(desk.get("/books").body).flash, "");
    EXPECT_TRUE(site.store.book(gone));
    EXPECT_EQ(activityCount(), before);

    // The administrator may delete, so these two refusals come from the state of the books: one is
    // on loan, the other has an unpaid fine. Both must still exist afterwards.
    head.get("/books/" + std::to_string(lent));
    EXPECT_EQ(head.flashAfter(head.post("/books/" + std::to_string(lent) + "/delete", {})),
              "This copy is on loan, so it can&#39;t be deleted. Check it in first.");
    EXPECT_EQ(head.flashAfter(head.post("/books/" + std::to_string(fined) + "/delete", {})),
              "This book has unpaid fines, so it can&#39;t be deleted.");
    EXPECT_TRUE(site.store.book(lent) && site.store.book(fined));

    before = activityCount();
    // An id that names no book must neither report a deletion nor leave a row in the activity
    // list.
    auto nothing = head.post("/books/99999/delete", {});
    EXPECT_EQ(nothing.location, "/books");
    EXPECT_EQ(shown(head.get("/books").body).flash, "");
    EXPECT_EQ(activityCount(), before);

    auto deleted = head.post("/books/" + std::to_string(gone) + "/delete", {});
    EXPECT_EQ(deleted.location, "/books");
    EXPECT_EQ(head.flashAfter(deleted), "Deleted a book");
    EXPECT_FALSE(site.store.book(gone));
    // The newest row. `at(0)` throws if there is none, which fails the test instead of reading
    // past the end.
    auto latest = site.store.recentActivity(1).at(0);
    EXPECT_EQ(latest.action, "Deleted a book");
    // The title is kept in the row, so it can still be read once the book is gone.
    EXPECT_EQ(latest.detail, "Gone Book");
    // The person's display name, not the "head" they signed in with.
    EXPECT_EQ(latest.who, "Head Person");
    EXPECT_EQ(web.stop(SIGTERM), 0);
}
