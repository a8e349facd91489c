// The settings pages of the real VevuvezWeb over an encrypted library, driven by curl with a
// cookie jar as a browser would be.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Reads in binary mode so that pictures can be compared byte for byte. A file that can't be opened
// gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One library in a folder of its own, with a random key. The folder is declared before the library
// path because the path is built from it.
struct Site {
    TempFolder folder;
    std::filesystem::path library = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();

    // Describes one run of the program against this library. emplace leaves an entry that is
    // already in the map alone, so a value the caller passes for one of these three names wins
    // over the default. The commands and the server get the same file and key and so work on the
    // same data.
    ProgramRun run(std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {}) const {
        environment.emplace("VEVUVEZ_DB", library.string());
        environment.emplace("VEVUVEZ_DB_KEY", key.recoveryText());
        environment.emplace("XDG_DATA_HOME", (folder.path / "home").string());
        return ProgramRun{.arguments = std::move(arguments), .environment = environment, .folder = folder.path};
    }
    // Adds the account by running the program itself, with the password in the environment. It is
    // the password that Browser::signIn later posts as "correct+horse". A failed ASSERT leaves
    // this helper, not the test that called it.
    void addStaff(const std::string& user, const std::string& role) const {
        auto made = runWeb(run({"add-staff", user, user + " Person", role}, {{"VEVUVEZ_PASSWORD", "correct horse"}}));
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // Opens the library anew on each call, so a test sees what the server has written to the file
    // and not a value kept from before.
    LibrarySettings settings() const { return LibraryStore(library.string(), key.bytes).settings(); }
    std::optional<Bytes> logo() const { return LibraryStore(library.string(), key.bytes).schoolLogo(); }
};

// One browser: its cookie jar and its form token.
struct Browser {
    Browser(const ServingWeb& web, std::filesystem::path jar) : base(web.url()), jar(std::move(jar)) {}

    struct Answer {
        int status = 0;
        std::string location;
        std::string body;
    };
    // Runs curl once and takes its output apart. The same jar is read with -b and written with -c,
    // so a cookie set by one answer goes out with the next request. The -w text puts a last line
    // after the body: a body "Hi" with a redirect comes out as "Hi", a newline, then "303
    // /settings".
    Answer request(std::vector<std::string> args, const std::string& path) {
        std::vector<std::string> all = {"-b", jar.string(),
                                        "-c", jar.string(),
                                        "-H", "Referer: " + base + "/settings",
                                        "-w", "\n%{http_code} %header{location}"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(base + path);
        auto out = curl(all);
        Answer answer;
        // The last newline is the one that -w added. Searching from the end keeps newlines inside
        // the body, including those in picture bytes, as part of the body.
        size_t end = out.output.rfind('\n');
        answer.body = out.output.substr(0, end);
        std::string tail = out.output.substr(end + 1);
        // atoi stops at the space, so "303 /settings" gives 303. The location is what follows the
        // space, and it is empty for an answer without a redirect.
        answer.status = std::atoi(tail.c_str());
        answer.location = tail.substr(tail.find(' ') + 1);
        return answer;
    }
    Answer get(const std::string& path) { return request({}, path); }
    // The fields must be form-encoded already, because --data sends them as they stand. The token
    // must have been read before, or the field goes out empty.
    Answer post(const std::string& path, const std::string& fields = "") {
        return request({"--data", "_csrf=" + csrf + (fields.empty() ? "" : "&" + fields)}, path);
    }
    // Sends a multipart form, as a file field needs. In a part such as "file=@/tmp/logo.png" the @
    // makes curl send the content of that file.
    Answer upload(const std::vector<std::string>& parts) {
        std::vector<std::string> args = {"-F", "_csrf=" + csrf};
        for (const auto& part : parts) args.insert(args.end(), {"-F", part});
        return request(args, "/settings/logo");
    }
    // The form token as the sign-in page shows it.
    void readToken() {
        std::string page = get("/login").body;
        std::string mark = "name=\"_csrf\" value=\"";
        // Moves past the mark to the first character of the token, which then runs up to the next
        // quote.
        size_t at = page.find(mark) + mark.size();
        csrf = page.substr(at, page.find('"', at) - at);
    }
    void signIn(const std::string& user) {
        readToken();
        ASSERT_EQ(post("/login", "username=" + user + "&password=correct+horse").status, 303);
        // Signing in starts a new session with its own form token, so the one read before the post
        // can't be used for later posts.
        readToken();
    }

    std::string base;
    std::filesystem::path jar;
    std::string csrf;
};

// Every settings route, with a post that would change something if it were let through.
struct Route {
    const char* method;
    const char* path;
    const char* fields;
};
// The delete route aims at index 0 with the name and dates of the one holiday that the test
// stores, so a request let through would have something to remove.
const Route routes[] = {
    {"GET", "/settings", ""},
    {"POST", "/settings/logo", ""},
    {"POST", "/settings/logo/remove", ""},
    {"GET", "/settings/loans", ""},
    {"GET", "/settings/students", ""},
    {"GET", "/settings/sounds", ""},
    {"POST", "/settings/holidays", "name=Half+term&start=2026-02-16&end=2026-02-20"},
    {"POST", "/settings/holidays/0/delete", "name=Inset&start=2026-03-02&end=2026-03-02"},
    {"POST", "/settings/save", "section=loans&loanDays=30"},
};

}  // namespace

// Checks three kinds of visitor: a librarian, who is turned away everywhere, an administrator, and
// anyone at all in a library without accounts.
TEST(SettingsProgram, OnlyAnAdministratorOrAnyoneWithLoginsOffPasses) {
    Site site;
    site.addStaff("head", "admin");
    site.addStaff("desk", "librarian");
    {
        // Gives the library a holiday and a logo, so that the delete and remove routes have
        // something to lose. The block closes this store before the server starts.
        LibraryStore store(site.library.string(), site.key.bytes);
        store.updateSettings([](LibrarySettings& s) {
            s.holidaysJSON = R"([{"name":"Inset","start":"2026-03-02","end":"2026-03-02"}])";
        });
        store.setSchoolLogo(vevuvez::testing::pictureHeader("png"));
    }
    LibrarySettings before = site.settings();
    ServingWeb web(site.run());

    Browser librarian(web, site.folder.path / "desk.jar");
    librarian.signIn("desk");
    for (const auto& route : routes) {
        // One side is made a std::string so that the texts are compared, not the addresses of two
        // char pointers.
        auto answer =
            route.method == std::string("GET") ? librarian.get(route.path) : librarian.post(route.path, route.fields);
        EXPECT_EQ(answer.status, 303) << route.path;
        EXPECT_EQ(answer.location, "/") << route.path;
    }
    // The holidays and the loan days are both part of the settings, so one comparison covers them.
    // The logo is read by a call of its own and needs its own check.
    EXPECT_EQ(site.settings(), before);
    EXPECT_TRUE(site.logo());

    Browser head(web, site.folder.path / "head.jar");
    head.signIn("head");
    EXPECT_EQ(head.get("/settings").status, 200);
    // The section field decides which page the answer leads back to: "loans" here gives
    // /settings/loans, and "sounds" further down gives /settings/sounds.
    auto saved = head.post("/settings/save", "section=loans&loanDays=30");
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(saved.location, "/settings/loans");
    EXPECT_EQ(site.settings().loanDays, 30);
    EXPECT_TRUE(has(head.get("/settings/loans").body, "<div class=\"flash\" role=\"status\">Saved.</div>"));
    EXPECT_EQ(web.stop(SIGTERM), 0);

    // Without staff accounts every page is open from the server's own computer.
    Site open;
    LibraryStore(open.library.string(), open.key.bytes).setOnboardingDone();
    ServingWeb openWeb(open.run());
    Browser anyone(openWeb, open.folder.path / "anyone.jar");
    // Nobody signs in here, but post() still sends a form token, so one is fetched first.
    anyone.readToken();
    for (const char* path : {"/settings", "/settings/loans", "/settings/students", "/settings/sounds"})
        EXPECT_EQ(anyone.get(path).status, 200) << path;
    EXPECT_EQ(anyone.post("/settings/save", "section=sounds&soundVolume=20").location, "/settings/sounds");
    EXPECT_EQ(open.settings().soundVolume, 20);
}

TEST(SettingsProgram, TheLogoTakesPngJpegAndWebpFilesAndRefusesOthers) {
    Site site;
    site.addStaff("head", "admin");
    ServingWeb web(site.run());
    Browser head(web, site.folder.path / "head.jar");
    head.signIn("head");

    // Makes a picture with an outside program and returns its path. The path is added as the last
    // argument, which is why the cwebp command ends in a bare "-o". The test needs convert and
    // cwebp to be installed.
    auto made = [&](const std::string& name, std::vector<std::string> command) {
        auto path = site.folder.path / name;
        command.push_back(path.string());
        EXPECT_EQ(runProgram(command).status, 0) << name;
        return path;
    };
    auto png = made("logo.png", {"convert", "-size", "40x40", "xc:#2266aa"});
    auto jpeg = made("logo.jpg", {"convert", "-size", "40x40", "gradient:red-blue"});
    auto webp = made("logo.webp", {"cwebp", "-quiet", png.string(), "-o"});
    auto gif = made("logo.gif", {"convert", "-size", "40x40", "xc:green"});
    auto huge = site.folder.path / "huge.png";
    {
        // Starts from a real PNG and pads it with zero bytes to one byte over 8,000,000. The file
        // still begins as a PNG, so its size is what gets it refused.
        std::string bytes = readFile(png);
        bytes.resize(8'000'001, '\0');
        std::ofstream(huge, std::ios::binary) << bytes;
    }

    // The WebP comes last and so is the logo still stored when the refusals below are tried.
    for (const auto& picture : {png, jpeg, webp}) {
        // Taken before the upload and in whole seconds, so the version number in the logo's
        // address can't be smaller.
        auto started =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        auto sent = head.upload({"file=@" + picture.string()});
        EXPECT_EQ(sent.status, 303) << picture;
        EXPECT_EQ(sent.location, "/settings");
        std::string page = head.get("/settings").body;
        EXPECT_TRUE(has(page, "<div class=\"flash\" role=\"status\">Saved.</div>")) << picture;
        size_t at = page.find("<img src=\"/logo?v=");
        ASSERT_NE(at, std::string::npos) << picture;
        // The searched text is 18 characters long, so the number starts right after it. atoll
        // stops at the first character that isn't a digit.
        EXPECT_GE(std::atoll(page.c_str() + at + 18), started);
        EXPECT_TRUE(has(page, "action=\"/settings/logo/remove\""));
        // The logo is served with exactly the bytes that were uploaded, not converted.
        EXPECT_EQ(head.get("/logo").body, readFile(picture)) << picture;
    }

    struct Refused {
        std::vector<std::string> parts;
        std::string message;
    };
    // A type that isn't taken, a file over the limit, and a form with no file field at all.
    const Refused refused[] = {
        {{"file=@" + gif.string()}, "Choose a PNG, JPEG or WebP image."},
        {{"file=@" + huge.string()}, "That image is too big. Choose one under 8 MB."},
        {{"other=1"}, "Choose a picture."},
    };
    for (const auto& r : refused) {
        auto sent = head.upload(r.parts);
        EXPECT_EQ(sent.status, 303) << r.message;
        EXPECT_TRUE(has(head.get("/settings").body, "<div class=\"flash error\" role=\"status\">" + r.message))
            << r.message;
        // After each refusal the last accepted logo, the WebP, must still be in the library
        // unchanged.
        std::string kept = readFile(webp);
        EXPECT_EQ(site.logo(), std::optional<Bytes>(Bytes(kept.begin(), kept.end())));
    }

    EXPECT_EQ(head.post("/settings/logo/remove").location, "/settings");
    EXPECT_FALSE(site.logo());
    EXPECT_FALSE(has(head.get("/settings").body, "/settings/logo/remove"));
}
