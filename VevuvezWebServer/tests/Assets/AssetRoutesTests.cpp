/*
 * Checks the picture, script and appearance routes by sending raw HTTP requests to the real router
 * and reading status, headers and body from the answer. Site ties an in-memory library, the
 * application state and a running server together, so a test changes the library through the state
 * and sees the effect in the next request. Pictures are compared byte for byte with resource files
 * or with the short sample strings, and refusals go through one shared check for an empty 404. The
 * sprite lookup is also called directly on a temporary folder, without a server.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/Assets/AssetRoutes.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

Bytes pictureBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Built from the iterator range, so a zero byte inside the header stays in the string and does not
// end it.
std::string header(const char* kind) {
    Bytes b = vevuvez::testing::pictureHeader(kind);
    return std::string(b.begin(), b.end());
}

const std::string png = header("png") + "rest of a picture";
const std::string jpeg = header("jpeg") + " a jpeg";
const std::string webp = header("webp");
// A real GIF signature, but a type the routes refuse: this sample stands for a recognisable
// picture that must still answer 404.
const std::string gif = "GIF89a a gif";

// A file that cannot be opened gives an empty string, not an error, so callers comparing against
// it must also check that it is not empty.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Matches the name exactly, case included, and only at the start of a line, because the search
// includes the preceding line break. The 4 skips that break and the colon with its space. An
// absent header and an empty one both give "". If no line break follows the value, substr takes
// the rest of the head.
std::string headerValue(const RawResponse& r, const std::string& name) {
    auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return r.head.substr(at, r.head.find("\r\n", at) - at);
}

// The real router on a loopback port over a library kept in memory.
struct Site {
    // The server is emplaced in the body, once store and app exist. Members are destroyed in
    // reverse order of declaration, so the server goes before the app and store its router works
    // on; keep the declarations in this order.
    Site() : store(memoryLibrary()), app(store) { server.emplace(app.makeRouter()); }

    // Each call opens its own connection and carries no cookies over from earlier answers. Extra
    // headers go just before the blank line that ends the request, so each one must bring its own
    // line break. No answer throws, which fails the running test.
    RawResponse get(const std::string& target, const std::string& headers = "") {
        RawClient c(server->port());
        c.send("GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + headers + "\r\n");
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }

    // A book with this picture as its cover; returns its id.
    int64_t bookWithCover(const std::string& picture) {
        Book book;
        book.title = "Covered";
        book.cover = pictureBytes(picture);
        return app.withStore([&](LibraryStore& s) { return s.saveBook(book).id; });
    }

    void setLogo(const std::string& picture) {
        // Unchecked, as a file from elsewhere might hold.
        app.withStore([&](LibraryStore& s) { s.assignSchoolLogo(pictureBytes(picture)); });
    }

    std::shared_ptr<LibraryStore> store;
    AppState app;
    std::optional<RunningServer> server;
};

// The target only labels failures, so callers may pass a description instead of a path. Header
// checks compare with "", which is what headerValue gives for an absent header.
void expectBareNotFound(const RawResponse& r, const std::string& target) {
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(r.head.starts_with("HTTP/1.1 404 Not Found\r\n")) << target;
    EXPECT_EQ(headerValue(r, "Content-Type"), "") << target;
    EXPECT_EQ(headerValue(r, "Cache-Control"), "") << target;
    EXPECT_EQ(r.body, "") << target;
}

}  // namespace

TEST(AssetRoutes, PicturesScenesAndTheScriptAnswerWithTheirTypesAndCaching) {
    Site site;
    auto mascot = webResourceBundle() / "Resources/Mascot";
    struct Row {
        const char* target;
        std::string type, cache, body;
    };
    // 86400 seconds is one day; the scenes and the script below get 3600, one hour.
    const std::string day = "public, max-age=86400";
    const Row table[] = {
        {"/mascot/parts/Head.png", "image/png", day, fileText(mascot / "parts/Head.png")},
        {"/mascot/parts/Head", "image/png", day, fileText(mascot / "parts/Head.png")},
        {"/mascot/parts/book-treasure-quest", "image/png", day, fileText(mascot / "parts/book-treasure-quest.png")},
        // No exact file: the first name in byte order that matches without case, so Head before head.
        {"/mascot/parts/HEAD", "image/png", day, fileText(mascot / "parts/Head.png")},
        {"/mascot/parts/tAIL.png", "image/png", day, fileText(mascot / "parts/Tail.png")},
        {"/mascot/props/search-1.png", "image/png", day, fileText(mascot / "props/search-1.png")},
        {"/ratings/loved.png", "image/png", day, fileText(webResourceBundle() / "Resources/Ratings/loved.png")},
        {"/ratings/notForMe", "image/png", day, fileText(webResourceBundle() / "Resources/Ratings/notForMe.png")},
        {"/mascot/checkin", "image/png", day, fileText(mascot / "checkin.png")},
        {"/mascot/celebrate.png", "image/png", day, fileText(mascot / "celebrate.png")},
        {"/mascot/scene/checkin.json", "application/json", "public, max-age=3600", *WibbetScene::json("checkin")},
        {"/mascot/scene/checkin", "application/json", "public, max-age=3600", *WibbetScene::json("checkin")},
        {"/mascot/wibbet.js", "text/javascript; charset=utf-8", "public, max-age=3600", wibbetScript()},
        {"/favicon.ico", "image/png", day, fileText(webResourceBundle() / "Resources/Icon/AppIcon.png")},
    };
    for (const auto& row : table) {
        auto r = site.get(row.target);
        EXPECT_EQ(r.status, 200) << row.target;
        EXPECT_EQ(headerValue(r, "Content-Type"), row.type) << row.target;
        EXPECT_EQ(headerValue(r, "Cache-Control"), row.cache) << row.target;
        // Without this, a missing resource file would read as "" and match an empty answer.
        EXPECT_FALSE(row.body.empty()) << row.target;
        // Compared inside EXPECT_TRUE so that a failure does not print whole binary pictures.
        EXPECT_TRUE(r.body == row.body) << row.target;
        EXPECT_EQ(headerValue(r, "Set-Cookie"), "") << row.target;
    }
    // Fetching assets must not open a session: after all the requests above the count is still
    // zero.
    EXPECT_EQ(site.app.sessions.size(), 0u);
}

TEST(AssetRoutes, RefusedNamesAreBareNotFounds) {
    Site site;
    // The escapes stay encoded in these strings and are decoded by the server, so %00 does not cut
    // the C string short here.
    for (const char* target : {
             "/mascot/parts/a_b",           // an underscore
             "/mascot/parts/.png",          // empty once ".png" is gone
             "/mascot/parts/..%2Fcheckin",  // decoded to ../checkin
             "/mascot/parts/%2E%2E",        // ..
             "/mascot/parts/Head%00",       // a NUL
             "/mascot/parts/nosuchpart",    // a good name without a file
             "/mascot/props/search-9",
             "/ratings/Loved",  // exact names only
             "/ratings/..%2FMascot%2Fcheckin",
             "/mascot/dance",
             "/mascot/Search",
             "/mascot/scene/dance",
             "/mascot/scene/Search.json",
         }) {
        expectBareNotFound(site.get(target), target);
    }
}

TEST(AssetRoutes, SpriteLookupPrefersTheExactNameThenTheFirstInByteOrder) {
    TempFolder folder;
    // Each file holds its own name. The three arm files differ only in case, so the folder must be
    // on a file system that keeps such names apart.
    for (const char* name : {"arm.png", "ARM.png", "Arm.png", "leg.PNG", "notes.txt"}) folder.write(name, name);
    struct Row {
        const char* requested;
        std::optional<std::string> found;
    };
    // "aRM" has no exact file and matches all three arm files without case; capitals sort before
    // small letters in byte order, so ARM.png comes before Arm.png and arm.png. The extension is
    // matched without case too, as leg.PNG shows, while notes.txt is never found because it is no
    // PNG.
    const Row table[] = {
        {"arm", "arm.png"},     {"Arm.png", "Arm.png"},  {"aRM", "ARM.png"},     {"leg", "leg.PNG"},
        {"LEG.png", "leg.PNG"}, {"notes", std::nullopt}, {"a.rm", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& row : table) {
        auto file = spriteFile(folder.path, row.requested);
        if (!row.found) {
            EXPECT_FALSE(file) << row.requested;
            continue;
        }
        // ASSERT, not EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(file) << row.requested;
        EXPECT_EQ(file->filename().string(), *row.found) << row.requested;
    }
    // A folder that does not exist gives no file rather than an exception.
    EXPECT_FALSE(spriteFile(folder.path / "missing", "arm"));
}

TEST(AssetRoutes, CoversAndLogoAreServedOnlyAsKnownPictureTypes) {
    Site site;
    // The table below relies on this order: a fresh library numbers the books from 1, so cover 4
    // is the GIF and cover 5 belongs to no book.
    for (const auto& picture : {png, jpeg, webp, gif}) site.bookWithCover(picture);
    struct Row {
        const char* target;
        int status;
        std::string type;
        std::string body;
    };
    // An id must be a number to its last character: "1x" is refused, not read as book 1.
    const Row table[] = {
        {"/cover/1", 200, "image/png", png},
        {"/cover/2", 200, "image/jpeg", jpeg},
        {"/cover/3", 200, "image/webp", webp},
        {"/cover/4", 404, "", ""},
        {"/cover/5", 404, "", ""},
        {"/cover/abc", 404, "", ""},
        {"/cover/1x", 404, "", ""},
    };
    for (const auto& row : table) {
        auto r = site.get(row.target);
        if (row.status == 404) {
            expectBareNotFound(r, row.target);
            continue;
        }
        EXPECT_EQ(r.status, 200) << row.target;
        EXPECT_EQ(headerValue(r, "Content-Type"), row.type) << row.target;
        EXPECT_EQ(headerValue(r, "Cache-Control"), "private, max-age=300") << row.target;
        EXPECT_TRUE(r.body == row.body) << row.target;
    }

    // The three steps share one site: no logo, then a stored GIF, which looks the same from
    // outside, then a PNG that replaces it.
    expectBareNotFound(site.get("/logo"), "/logo without one");
    site.setLogo(gif);
    expectBareNotFound(site.get("/logo"), "/logo as a GIF");
    site.setLogo(png);
    auto logo = site.get("/logo");
    EXPECT_EQ(logo.status, 200);
    EXPECT_EQ(headerValue(logo, "Content-Type"), "image/png");
    EXPECT_EQ(headerValue(logo, "Cache-Control"), "private, max-age=300");
    EXPECT_TRUE(logo.body == png);
}

TEST(AssetRoutes, PendingCoversAreNeverCached) {
    Site site;
    std::string key = site.app.addPendingCover(pictureBytes(jpeg));
    // Adding the GIF is not where it is refused; the 404 is expected when it is requested.
    std::string gifKey = site.app.addPendingCover(pictureBytes(gif));
    auto r = site.get("/cover/pending/" + key);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(headerValue(r, "Content-Type"), "image/jpeg");
    EXPECT_EQ(headerValue(r, "Cache-Control"), "no-store");
    EXPECT_TRUE(r.body == jpeg);
    expectBareNotFound(site.get("/cover/pending/" + gifKey), "a pending GIF");
    expectBareNotFound(site.get("/cover/pending/0123456789abcdef01234567"), "an unknown key");
}

TEST(AssetRoutes, AppearanceSwitchSetsItsCookieAndGoesBackOnThisSite) {
    Site site;
    struct Row {
        const char* query;
        const char* location;
        const char* cookie;
    };
    const Row table[] = {
        {"set=dark&back=/books", "/books", "lv_appearance=dark; Path=/; Max-Age=31536000; SameSite=Lax"},
        {"set=light&back=%2Fsettings%2Femail", "/settings/email",
         "lv_appearance=light; Path=/; Max-Age=31536000; SameSite=Lax"},
        {"set=blue&back=//elsewhere", "/", "lv_appearance=; Path=/; Max-Age=0; SameSite=Lax"},
        {"set=&back=/loans?x=1", "/loans?x=1", "lv_appearance=; Path=/; Max-Age=0; SameSite=Lax"},
        {"set=Dark", "/", "lv_appearance=; Path=/; Max-Age=0; SameSite=Lax"},
        {"set=dark&back=https://elsewhere/", "/", "lv_appearance=dark; Path=/; Max-Age=31536000; SameSite=Lax"},
        // Browsers read /\ as //: another site.
        {"set=dark&back=/%5Celsewhere", "/", "lv_appearance=dark; Path=/; Max-Age=31536000; SameSite=Lax"},
        {"set=dark&back=/books%0D%0ASet-Cookie:%20x=1", "/",
         "lv_appearance=dark; Path=/; Max-Age=31536000; SameSite=Lax"},
    };
    for (const auto& row : table) {
        auto r = site.get(std::string("/appearance?") + row.query);
        // 303 makes the browser fetch the Location with a GET.
        EXPECT_EQ(r.status, 303) << row.query;
        EXPECT_EQ(headerValue(r, "Location"), row.location) << row.query;
        EXPECT_TRUE(r.hasHeaderLine(std::string("Set-Cookie: ") + row.cookie)) << row.query << "\n" << r.head;
        // The appearance cookie is the only one, even for a browser without a session.
        EXPECT_EQ(r.head.find("lv_session"), std::string::npos) << row.query;
        EXPECT_EQ(r.body, "") << row.query;
    }
}
