/*
 * Checks the helpers that stand between HTTP and the pages: escaping, form and query parsing, the
 * style sheet, ready-made responses, redirect targets and multipart bodies. Many tests walk a
 * table of inputs and compare with exact strings, so a changed space or header order in the output
 * fails them. Appearance and language are set around a call rather than passed to it. The
 * multipart tests go from hand-built bodies, through the memory and length limits, to a real curl
 * posting to a server started by the test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezWebServer/Core/Forms.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

namespace {

// Copies by range, so zero bytes survive and the result compares with a std::string of the same
// length.
std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An empty type leaves the header out altogether, so that case stands for a missing Content-Type
// and not for a blank one.
http::Request multipartRequest(std::string type, std::string body) {
    http::Request r;
    r.method = "POST";
    if (!type.empty()) r.headers.add("Content-Type", std::move(type));
    r.body = std::move(body);
    return r;
}

}  // namespace

TEST(Helpers, EscapesTheFiveCharactersOnly) {
    EXPECT_EQ(htmlEscape("<a href='x'>Tom & \"Jerry\"</a> é"),
              "&lt;a href=&#39;x&#39;&gt;Tom &amp; &quot;Jerry&quot;&lt;/a&gt; é");
    // Escaping is not idempotent: text escaped twice shows its entities to the reader, so it has
    // to happen exactly once.
    EXPECT_EQ(htmlEscape("&amp;"), "&amp;amp;");
}

TEST(Helpers, ParsesFormsAsTheRulesSay) {
    // The gap in && adds nothing, a=2 replaces a=1, c without an equals sign gets an empty value,
    // and =z gets an empty name. Text that cannot be decoded stays wholly as sent: e%zz+f keeps
    // even its plus, and %FF is good hex but not valid UTF-8.
    Form f = parseForm("a=1&&b=x+y%21&a=2&c&=z&d=%zz&e%zz+f=1+2&g=%FF");
    EXPECT_EQ(f,
              (Form{{"a", "2"}, {"b", "x y!"}, {"c", ""}, {"", "z"}, {"d", "%zz"}, {"e%zz+f", "1 2"}, {"g", "%FF"}}));
    http::Request r;
    r.setTarget("/books?search=cat+hat&page=2&page=3");
    EXPECT_EQ(parseQuery(r), (Form{{"search", "cat hat"}, {"page", "3"}}));
    r.setTarget("/books");
    EXPECT_TRUE(parseQuery(r).empty());
}

TEST(Helpers, StylesheetTakesTheSchoolColourOrTheSystemAccent) {
    std::string yellow = pageCSS("#ffff00");
    EXPECT_TRUE(yellow.starts_with(":root { color-scheme: light dark; --accent: #FFFF00; --on-accent: #000;"));
    // A second accent rule for :root further down would win over the school's colour.
    EXPECT_EQ(yellow.find("AccentColor"), std::string::npos);
    // The hash sign is optional, and the text colour follows the accent: white on this dark blue,
    // black on the yellow above.
    EXPECT_NE(pageCSS("003366").find("--accent: #003366; --on-accent: #fff;"), std::string::npos);
    // A colour name and the three-digit short form count as no colour, just like an empty setting.
    for (const char* none : {"", "blue", "#abc"}) {
        std::string css = pageCSS(none);
        EXPECT_TRUE(
            css.starts_with(":root { color-scheme: light dark; --accent: #0a84ff; --on-accent: #fff; --bg: "
                            "#f4f4f6;"))
            << none;
        // The fixed blue serves browsers without AccentColor; the others take the system's pair
        // through this rule.
        EXPECT_NE(css.find("@supports (color: AccentColor) { :root { --accent: AccentColor; --on-accent: "
                           "AccentColorText; } }"),
                  std::string::npos)
            << none;
    }
}

TEST(Helpers, HtmlResponseFollowsTheAppearanceAndIsNeverCached) {
    // The second html tag, inside the body, shows that only the first one gets the attribute.
    const std::string page = "<!doctype html><html lang=\"en\"><body><html x></body></html>";
    struct Case {
        std::string appearance, expected;
    };
    // Only dark and light are written into the page; an unknown value such as purple leaves it as
    // it was, like an empty one.
    for (const auto& c : {Case{"dark", "<!doctype html><html data-theme=\"dark\" lang=\"en\"><body><html x>"},
                          Case{"light", "<!doctype html><html data-theme=\"light\" lang=\"en\"><body><html x>"},
                          Case{"", page}, Case{"purple", page}}) {
        // The binding has to be alive while htmlResponse runs, since that is where the appearance
        // comes from.
        TaskLocalBinding bound(0, c.appearance);
        auto res = htmlResponse(page, 201, {{"X-Extra", "1"}});
        EXPECT_TRUE(res.body.starts_with(c.expected)) << c.appearance;
        EXPECT_EQ(res.status, 201);
        EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(res.headers.get("Cache-Control"), "no-store");
        EXPECT_EQ(res.headers.get("X-Extra"), "1");
    }
    TaskLocalBinding bound(0, "dark");
    EXPECT_EQ(htmlResponse("<p>no root</p>").body, "<p>no root</p>");
}

// A page outside the staff and pupils' frames still says which language its texts are in.
TEST(Helpers, TheAdministratorNeededPageSaysItsLanguage) {
    // Puts English back on leaving the test, even by an exception, so that the Portuguese set
    // below cannot carry over to later tests.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt); }
    } restore;
    for (auto [language, lang] : {std::pair{ostrin::AppLanguage::brazilianPortuguese, "pt-BR"},
                                  std::pair{ostrin::AppLanguage::english, "en"}}) {
        ostrin::Translator::setLanguage(language, std::nullopt);
        auto res = administratorNeededPage();
        EXPECT_TRUE(res.body.starts_with("<!doctype html><html lang=\"" + std::string(lang) + "\"><head>")) << res.body;
        EXPECT_EQ(res.status, 403);
    }
}

TEST(Helpers, RandomHexHasTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(randomHex(0), "");
    std::string a = randomHex(12), b = randomHex(12);
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Twelve random bytes are 96 bits, so two equal draws would mean a broken source and not bad
    // luck.
    EXPECT_NE(a, b);
}

TEST(Helpers, DownloadNamesCannotBreakTheHeader) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> disposition;
    };
    // The quote, the backslash and the line break are dropped, so Set-Cookie stays inside the file
    // name and starts no header of its own. The plain filename keeps ü as it is, while filename*
    // writes its two UTF-8 bytes as %C3%BC.
    const Case cases[] = {
        {"Loans.csv", "attachment; filename=\"Loans.csv\"; filename*=UTF-8''Loans.csv"},
        {"Re\"port\r\nSet-Cookie: x=1\\.csv",
         "attachment; filename=\"ReportSet-Cookie: x=1.csv\"; "
         "filename*=UTF-8''ReportSet-Cookie%3A%20x%3D1.csv"},
        {"Bücher 7b.csv", "attachment; filename=\"Bücher 7b.csv\"; filename*=UTF-8''B%C3%BCcher%207b.csv"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto res = downloadResponse("a,b\n", "text/csv; charset=utf-8", c.name);
        // Without a name the header is absent, not empty, which is why the expected value is
        // optional.
        EXPECT_EQ(res.headers.get("Content-Disposition"), c.disposition);
        EXPECT_EQ(res.headers.get("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_EQ(res.body, "a,b\n");
        EXPECT_EQ(res.status, 200);
    }
}

TEST(Helpers, RedirectTargetsStayOnThisSite) {
    struct Case {
        std::string target, expected;
    };
    for (const auto& c :
         {Case{"/books?search=cat", "/books?search=cat"}, Case{"/", "/"}, Case{"", "/"}, Case{"//evil.example/x", "/"},
          Case{"/\\evil.example", "/"}, Case{"https://evil.example/", "/"}, Case{"books", "/"},
          Case{"/a\r\nSet-Cookie: x", "/"}, Case{std::string("/a\0b", 4), "/"}, Case{"/a\tb", "/"}}) {
        EXPECT_EQ(localRedirectTarget(c.target), c.expected) << c.target;
    }
    for (const auto& c :
         {Case{"http://school.example:8080/books/12?tab=loans#top", "/books/12"}, Case{"http://school.example", "/"},
          Case{"/loans?x=1", "/loans"}, Case{"http://school.example//evil.example/", "/"}, Case{"not a url", "/"},
          Case{"javascript:alert(1)", "/"}, Case{"//evil.example/path", "/path"}}) {
        http::Request r;
        r.headers.add("Referer", c.target);
        EXPECT_EQ(refererPath(r), c.expected) << c.target;
    }
    EXPECT_EQ(refererPath(http::Request{}), "/");
    auto res = redirectResponse("/books");
    // 303 makes the browser fetch the new page with GET, even after a POST.
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.headers.get("Location"), "/books");
    EXPECT_TRUE(res.body.empty());
}

TEST(Helpers, MultipartKeepsTheByteLevelRules) {
    const std::string b = "XyZ";
    // The CRLF after the content belongs to the delimiter that follows, so the parser must take it
    // off again.
    auto part = [](std::string headers, std::string content) {
        return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
    };
    // The preamble, the epilogue, the part without a name and the one without a blank line all
    // vanish. So does photo, whose empty filename is what browsers send for a file field left
    // blank. The raw part runs straight into its delimiter, with no CRLF between.
    std::string body = "preamble\r\n" + part("Content-Disposition: form-data; name=\"title\"", "Über & more") +
                       part(
                           "Content-Disposition: form-data; name=\"photo\"; filename=\"\"\r\nContent-Type: "
                           "application/octet-stream",
                           "") +
                       part("Content-Disposition: form-data; name=\"f\"; filename=\"one.txt\"", "1") +
                       part("Content-Disposition: form-data; name=\"f\"; filename=\"two.txt\"", "2\r\n2") +
                       part("Content-Disposition: form-data; filename=\"first.txt\"; name=\"g\"", "quirk") +
                       part("Content-Disposition: form-data", "no name") + "--XyZ\r\nno blank line\r\n" +
                       "--XyZ\r\nContent-Disposition: form-data; name=\"raw\"\r\n\r\nends without CRLF" +
                       "--XyZ--\r\nepilogue";
    Multipart m = parseMultipart(body, b);
    EXPECT_EQ(m.form, (Form{{"title", "Über & more"}, {"raw", "ends without CRLF"}}));
    ASSERT_EQ(m.uploads.size(), 3u);
    EXPECT_EQ(m.uploads[0], (UploadedFile{"one.txt", Bytes{'1'}}));
    EXPECT_EQ(m.uploads[1].name, "two.txt");
    // Just the last CRLF is cut off; the one within the content is data.
    EXPECT_EQ(asText(m.uploads[1].data), "2\r\n2");
    // name= is found inside filename= when filename comes first.
    EXPECT_EQ(m.uploads[2].name, "first.txt");
    // uploads holds every file in order, files only the last one for each name, so one.txt is
    // missing here.
    EXPECT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files.at("f").name, "two.txt");
    EXPECT_EQ(m.files.at("first.txt").name, "first.txt");
    EXPECT_EQ(m.files.count("photo"), 0u);
}

TEST(Helpers, MultipartAsksForItsCopiesBeforeMakingThem) {
    auto part = [](std::string name, std::string file, std::string content) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
               (file.empty() ? "" : "; filename=\"" + file + "\"") + "\r\n\r\n" + content + "\r\n";
    };
    // The form's value once, a file in the uploads once, the last file of a name once more.
    std::string body = part("title", "", "hello") + part("f", "a.txt", "1234") + part("f", "b.txt", "123456") +
                       part("g", "c.txt", "abc") + "--XyZ--\r\n";
    std::vector<size_t> asked;
    Multipart m = parseMultipart(body, "XyZ", [&](size_t n) {
        asked.push_back(n);
        return true;
    });
    // 5 for hello, 4 for a.txt, 12 for b.txt and 6 for c.txt make 27, asked for in a single call.
    EXPECT_EQ(asked, std::vector<size_t>{5 + 4 + 2 * 6 + 2 * 3});
    EXPECT_EQ(m.uploads.size(), 3u);
    EXPECT_EQ(m.files.at("f").name, "b.txt");

    EXPECT_THROW(parseMultipart(body, "XyZ", [](size_t) { return false; }), http::BodyMemoryBusy);
    http::Request request;
    request.headers.add("Content-Type", "multipart/form-data; boundary=XyZ");
    request.body = body;
    // The length limit equals the body's size and so is met; the exception comes from this
    // refusal.
    request.holdMemory = [](size_t n) { return n < 10; };
    EXPECT_THROW(readMultipart(request, body.size()), http::BodyMemoryBusy);
}

TEST(Helpers, ReadMultipartNeedsABoundaryAndKeepsTheLimit) {
    const std::string body = "--q b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--q b--\r\n";
    struct Case {
        std::string type;
        bool parsed;
    };
    // Quotes are taken off, the value ends at a semicolon, and an empty start before one is
    // skipped. The parameter's name is matched by case, so Boundary is not found.
    for (const auto& c : {Case{"multipart/form-data; boundary=\"q b\"", true},
                          Case{"multipart/form-data; boundary=q b; charset=utf-8", true},
                          Case{"multipart/form-data; boundary=;q b", true}, Case{"multipart/form-data", false},
                          Case{"multipart/form-data; Boundary=q b", false},
                          Case{"multipart/form-data; boundary=", false}, Case{"", false}}) {
        // Without a boundary the body is not looked at, so it cannot be too long either.
        Multipart m = readMultipart(multipartRequest(c.type, body), c.parsed ? body.size() : 1);
        EXPECT_EQ(m.form, (c.parsed ? Form{{"a", "1"}} : Form{})) << c.type;
    }
    // The limit is inclusive: a body of exactly that length passed above, one byte less throws.
    EXPECT_THROW(readMultipart(multipartRequest("multipart/form-data; boundary=q b", body), body.size() - 1),
                 http::PayloadTooLarge);
}

TEST(Helpers, ParsesWhatCurlSends) {
    // The bodies are captured from the real curl program posting to our server.
    std::mutex m;
    std::vector<http::Request> captured;
    http::Router router;
    router.post("/capture", [&](const http::Request& r) {
        std::lock_guard g(m);
        captured.push_back(r);
        return http::Response(200, "ok");
    });
    vvtest::RunningServer server(std::move(router));
    vvtest::TempFolder dir;
    // Looks like the start of a delimiter, holds a zero and a byte that is not UTF-8, and ends in
    // a CRLF that must survive. The length is given because of the zero.
    const std::string binary("a\r\n--b\0\xff\r\n", 10);
    auto data = dir.write("data.bin", binary);
    auto empty = dir.write("empty.txt", "");
    auto result = vvtest::curl({"-o", "/dev/null", "-F", "title=Über & more", "-F", "note=line one\r\nline two", "-F",
                                "doc=@" + data.string() + ";filename=Photo \"1\".jpg", "-F", "doc=@" + empty.string(),
                                "-F", "skip=@" + empty.string() + ";filename=", server.url("/capture")});
    ASSERT_EQ(result.status, 0);
    std::lock_guard g(m);
    ASSERT_EQ(captured.size(), 1u);
    auto type = captured[0].header("Content-Type");
    ASSERT_TRUE(type && type->starts_with("multipart/form-data; boundary="));
    Multipart parts = readMultipart(captured[0], captured[0].body.size());
    EXPECT_EQ(parts.form, (Form{{"title", "Über & more"}, {"note", "line one\r\nline two"}}));
    ASSERT_EQ(parts.uploads.size(), 2u);
    EXPECT_EQ(asText(parts.uploads[0].data), binary);
    // An empty file with a name is still an upload; skip, sent with an empty filename, is not.
    EXPECT_EQ(parts.uploads[1].name, "empty.txt");
    EXPECT_TRUE(parts.uploads[1].data.empty());
    EXPECT_EQ(parts.files.at("doc").name, "empty.txt");
    EXPECT_EQ(parts.files.count("skip"), 0u);
}
