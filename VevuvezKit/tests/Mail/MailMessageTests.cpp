#include <gtest/gtest.h>

#include <regex>

#include "MailTestSupport.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

MailMessage plain(std::string body = "Hello") {
    return MailMessage{.fromName = "School Library",
                       .fromAddress = "library@school.example",
                       .to = "pupil@school.example",
                       .subject = "Books due",
                       .body = std::move(body),
                       .date = Date(1767225600.0)};
}

std::vector<uint8_t> everyByte() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(uint8_t(i * 7));
    return bytes;
}

}  // namespace

TEST(MailMessage, APlainMessageHasOneTextPartAndItsHeadersInOrder) {
    MailMessage message = plain("Dear Sam,\nyour books are due.\n");
    message.inlineImages = {{.cid = "logo", .mime = "image/png", .data = everyByte()}};  // ignored without html
    message.headers = {
        {"X-b", "2"}, {"List-Unsubscribe", "<https://school.example/u>"}, {"a-lower", "3"}, {"X-A", "one\r\ntwo"}};
    std::string mime = message.mimeText();
    Json parsed = parsedMessage(mime);

    EXPECT_EQ(headerNames(parsed), (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID",
                                                             "MIME-Version", "List-Unsubscribe", "X-A", "X-b",
                                                             "a-lower", "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(rawHeader(parsed, "X-A"), "one  two");
    EXPECT_EQ(parsed["tree"]["type"], "text/plain");
    EXPECT_EQ(parsed["tree"]["contentType"], "text/plain; charset=utf-8");
    EXPECT_EQ(parsed["tree"]["defects"], Json::array());
    EXPECT_EQ(decoded(parsed["tree"]), "Dear Sam,\r\nyour books are due.\r\n");
    EXPECT_EQ(parsed["fromName"], "School Library");
    EXPECT_EQ(parsed["fromAddress"], "library@school.example");
    EXPECT_EQ(parsed["to"], "pupil@school.example");
    EXPECT_EQ(parsed["date"].get<double>(), 1767225600.0);
    EXPECT_TRUE(std::regex_match(rawHeader(parsed, "Date"),
                                 std::regex(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4})")))
        << rawHeader(parsed, "Date");
    EXPECT_TRUE(mime.ends_with("\r\n") && !mime.ends_with("\r\n\r\n"));
    EXPECT_EQ(mime.find("\r\n\r\nContent-Type"), std::string::npos);  // no blank line before the body's type
}

TEST(MailMessage, BodyLinesAndEncodingFollowTheLineRules) {
    struct Case {
        std::string body;
        std::vector<int> lines;
    } cases[] = {
        {std::string(57, 'a'), {76}},
        {std::string(58, 'a'), {76, 4}},
        {std::string(114, 'a'), {76, 76}},
        {"é" + std::string(55, 'a'), {76}},  // 57 bytes of UTF-8
        {"", {}},
    };
    for (const Case& c : cases) {
        Json leaf = parsedMessage(plain(c.body).mimeText())["tree"];
        EXPECT_EQ(leaf["rawLines"].get<std::vector<int>>(), c.lines) << c.body.size();
        EXPECT_EQ(decoded(leaf), c.body);
    }

    Json lf = parsedMessage(plain("one\ntwo\n\nthree").mimeText())["tree"];
    Json crlf = parsedMessage(plain("one\r\ntwo\r\n\r\nthree").mimeText())["tree"];
    EXPECT_EQ(lf["raw"], crlf["raw"]);
    EXPECT_EQ(decoded(lf), "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(decoded(parsedMessage(plain("lone\rcr").mimeText())["tree"]), "lone\rcr");
}

TEST(MailMessage, SubjectsStayOnOneLineAndAreEncodedOnlyWhenTheyMustBe) {
    std::string accented;
    while (accented.size() < 300 * 2) accented += "é";  // 300 characters, 600 bytes
    struct Case {
        std::string subject, raw, decoded;
    } cases[] = {
        {"Books due ~ today!", "Books due ~ today!", "Books due ~ today!"},
        {"Hello\r\nBcc: everyone@school.example", "Hello  Bcc: everyone@school.example",
         "Hello  Bcc: everyone@school.example"},
        {"Café", "=?UTF-8?B?Q2Fmw6k=?=", "Café"},
        {accented, "", accented},  // in words of its own, below
        {"  spaced  ", "  spaced  ", ""},
    };
    for (const Case& c : cases) {
        MailMessage message = plain();
        message.subject = c.subject;
        std::string mime = message.mimeText();
        Json parsed = parsedMessage(mime);
        if (!c.raw.empty()) {
            EXPECT_NE(mime.find("\r\nSubject: " + c.raw + "\r\n"), std::string::npos) << c.subject;
        }
        EXPECT_EQ(rawHeader(parsed, "Bcc"), "(none)");
        if (!c.decoded.empty()) {
            EXPECT_EQ(parsed["subject"], c.decoded);
        }
    }
}

TEST(MailMessage, ALongEncodedSubjectIsSplitIntoWordsOfAtMost75CharactersBetweenCharacters) {
    // Two-, three- and four-byte characters, so that a word's end falls inside one of each.
    const std::string russian = "Просроченные книги из библиотеки: Анастасия Владимировна Кузнецова-Соколова";
    const std::string mixed = "Überfällige Bücher ✓ 📚 für Zoë " + russian + " 📚📚📚 ✓✓✓";
    for (const std::string& subject : {russian, mixed}) {
        MailMessage message = plain();
        message.subject = subject;
        const std::string mime = message.mimeText();
        const size_t start = mime.find("\r\nSubject: ") + 11, end = mime.find("\r\n", start);
        std::string header = mime.substr(start, end - start);
        // The folded lines that follow belong to the same field.
        for (size_t next = end; mime.compare(next, 3, "\r\n ") == 0;) {
            size_t lineEnd = mime.find("\r\n", next + 2);
            header += mime.substr(next + 2, lineEnd - next - 2);
            next = lineEnd;
        }
        std::string joined;
        size_t words = 0;
        for (size_t at = header.find("=?"); at != std::string::npos; at = header.find("=?", at + 2)) {
            const size_t close = header.find("?=", at + 10);
            ASSERT_NE(close, std::string::npos) << header;
            const std::string word = header.substr(at, close + 2 - at);
            EXPECT_LE(word.size(), 75u) << word;
            ASSERT_TRUE(word.starts_with("=?UTF-8?B?")) << word;
            auto bytes = base64Decode(word.substr(10, word.size() - 12));
            ASSERT_TRUE(bytes) << word;
            const std::string piece(bytes->begin(), bytes->end());
            EXPECT_EQ(text::validUTF8(piece), piece) << "a word ends inside a character: " << word;
            joined += piece;
            at = close;
            ++words;
        }
        EXPECT_GT(words, 1u) << header;
        EXPECT_EQ(joined, subject);
        EXPECT_EQ(parsedMessage(mime)["subject"], subject);
    }
}

// A long sender's name splits at its spaces, so a reader that shows each encoded word apart never
// cuts a word: every word but the last ends with the space after a word of the name.
TEST(MailMessage, ALongSendersNameSplitsAtItsSpaces) {
    const std::string name = "Bibliothèque du Collège Saint-Exupéry et de l'École élémentaire des Tilleuls";
    MailMessage message = plain();
    message.fromName = name;
    const std::string mime = message.mimeText();
    const size_t start = mime.find("From: ") + 6, end = mime.find("<library@", start);
    const std::string header = mime.substr(start, end - start);
    std::vector<std::string> pieces;
    for (size_t at = header.find("=?UTF-8?B?"); at != std::string::npos; at = header.find("=?UTF-8?B?", at + 2)) {
        const size_t close = header.find("?=", at + 10);
        ASSERT_NE(close, std::string::npos) << header;
        EXPECT_LE(close + 2 - at, 75u);
        auto bytes = base64Decode(header.substr(at + 10, close - at - 10));
        ASSERT_TRUE(bytes) << header;
        pieces.emplace_back(bytes->begin(), bytes->end());
    }
    ASSERT_GT(pieces.size(), 1u) << header;
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size()) {
            EXPECT_TRUE(pieces[i].ends_with(" ")) << "cut inside a word: " << pieces[i];
        }
        joined += pieces[i];
    }
    EXPECT_EQ(joined, name);
    // Python keeps the folding space between a name's encoded words as well: every word whole.
    std::string read = parsedMessage(mime)["fromName"].get<std::string>();
    for (size_t twice; (twice = read.find("  ")) != std::string::npos;) read.erase(twice, 1);
    EXPECT_EQ(read, name);
}

TEST(MailMessage, TheSenderIsQuotedOrBare) {
    struct Case {
        std::string name, from, readName;
    } cases[] = {
        {" \t ", "library@school.example", ""},
        {"", "library@school.example", ""},
        {"Ms \"Head\" O'Neil", "\"Ms Head O'Neil\" <library@school.example>", "Ms Head O'Neil"},
        {"Line\r\nBreak", "\"Line  Break\" <library@school.example>", "Line  Break"},
        // An encoded name carries no quotes, so a reader shows the name alone.
        {"Élodie \"E\" Dupont",
         "=?UTF-8?B?" + base64Encode(std::string("Élodie E Dupont")) + "?= <library@school.example>",
         "Élodie E Dupont"},
    };
    for (const Case& c : cases) {
        MailMessage message = plain();
        message.fromName = c.name;
        Json parsed = parsedMessage(message.mimeText());
        EXPECT_EQ(rawHeader(parsed, "From"), c.from) << c.name;
        EXPECT_EQ(parsed["fromName"], c.readName) << c.name;
        EXPECT_EQ(parsed["fromAddress"], "library@school.example");
    }
}

TEST(MailMessage, TheMessageIDIsNewEachTimeAndEndsWithTheSendersDomain) {
    struct Case {
        std::string from, domain;
    } cases[] = {
        {"library@school.example", "school.example"},
        {"a@b@mail.example", "mail.example"},
        {"trailing@", "trailing"},
        {"", "localhost"},
        {"@@@", "localhost"},
        {"noat", "noat"},
    };
    std::regex form(R"(<[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}@(.*)>)");
    for (const Case& c : cases) {
        MailMessage message = plain();
        message.fromAddress = c.from;
        std::string first = rawHeader(parsedMessage(message.mimeText()), "Message-ID");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(first, match, form)) << first;
        EXPECT_EQ(match[1], c.domain);
        EXPECT_NE(rawHeader(parsedMessage(message.mimeText()), "Message-ID"), first);
    }
}

TEST(MailMessage, AnHTMLMessageIsTwoAlternatives) {
    MailMessage message = plain("Plain words");
    message.html = "<p>Rich <b>words</b></p>";
    std::string mime = message.mimeText();
    Json tree = parsedMessage(mime)["tree"];
    EXPECT_EQ(tree["type"], "multipart/alternative");
    EXPECT_EQ(tree["defects"], Json::array());
    EXPECT_TRUE(tree["params"]["boundary"].get<std::string>().starts_with("lv-alt-"));
    EXPECT_EQ(tree["preamble"], "This is a multi-part message in MIME format.\r\n");
    ASSERT_EQ(tree["parts"].size(), 2u);
    EXPECT_EQ(tree["parts"][0]["contentType"], "text/plain; charset=utf-8");
    EXPECT_EQ(decoded(tree["parts"][0]), "Plain words");
    EXPECT_EQ(tree["parts"][1]["contentType"], "text/html; charset=utf-8");
    EXPECT_EQ(decoded(tree["parts"][1]), "<p>Rich <b>words</b></p>");
    EXPECT_TRUE(mime.ends_with("--\r\n") && !mime.ends_with("\r\n\r\n"));

    message.html = "";  // an empty HTML text is still an HTML part
    EXPECT_EQ(parsedMessage(message.mimeText())["tree"]["parts"].size(), 2u);
    std::string again = MailMessage(message).mimeText();
    EXPECT_NE(again.substr(again.find("boundary=")), mime.substr(mime.find("boundary=")));
}

TEST(MailMessage, InlineImagesFollowTheHTMLInsideARelatedPart) {
    MailMessage message = plain("Plain words");
    message.html = "<img src=\"cid:logo\"><img src=\"cid:badge\">";
    std::vector<uint8_t> second(58, 0xFF);
    message.inlineImages = {{.cid = "logo", .mime = "image/png", .data = everyByte()},
                            {.cid = "badge", .mime = "image/webp", .data = second}};
    std::string mime = message.mimeText();
    Json tree = parsedMessage(mime)["tree"];
    ASSERT_EQ(tree["parts"].size(), 2u);
    Json related = tree["parts"][1];
    EXPECT_EQ(related["type"], "multipart/related");
    EXPECT_EQ(related["params"]["type"], "text/html");
    EXPECT_TRUE(related["params"]["boundary"].get<std::string>().starts_with("lv-rel-"));
    EXPECT_EQ(related["defects"], Json::array());
    ASSERT_EQ(related["parts"].size(), 3u);
    EXPECT_EQ(decoded(related["parts"][0]), *message.html);
    EXPECT_EQ(related["parts"][1]["contentType"], "image/png");
    EXPECT_EQ(related["parts"][1]["cid"], "<logo>");
    EXPECT_EQ(related["parts"][1]["disposition"], "inline");
    EXPECT_EQ(related["parts"][1]["data"], base64Encode(everyByte()));
    EXPECT_EQ(related["parts"][2]["cid"], "<badge>");
    EXPECT_EQ(related["parts"][2]["data"], base64Encode(second));
    EXPECT_EQ(related["parts"][2]["rawLines"].get<std::vector<int>>(), (std::vector<int>{76, 4}));
    EXPECT_TRUE(mime.ends_with("--\r\n") && !mime.ends_with("\r\n\r\n"));
}

TEST(MailMessage, AddressPatternAndEncodedWordRule) {
    struct Case {
        std::string address;
        bool valid;
    } cases[] = {
        {"pupil@school.example", true},
        {"é@schüle.de", true},
        {"a@b.c.", true},
        {" a@b.c", false},
        {"a@b.c ", false},
        {"a@b", false},
        {"a@.bc", false},
        {"a@bc.", false},
        {"@b.c", false},
        {"a@", false},
        {"a@@b.c", false},
        {"a@b@c.d", false},
        {"a b@c.d", false},
        {"a@b\n.c", false},
        {"<a@b.c>", false},
        {"a\"b@c.d", false},
        {"a,b@c.d", false},
        {"a;b@c.d", false},
        {"a@b\u00A0c.d", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidEmailAddress(c.address), c.valid) << c.address;

    EXPECT_FALSE(needsEncodedWord("Plain ~ text\t\x01"));
    EXPECT_TRUE(needsEncodedWord("\x7f"));
    EXPECT_TRUE(needsEncodedWord("naïve"));
}
