#include <gtest/gtest.h>

#include "VevuvezKit/Catalogue/Synopsis.hpp"
#include "VevuvezKit/Core/Text.hpp"

using namespace vevuvez;

TEST(PlainSynopsis, MarkupBecomesPlainText) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"   \n\t ", ""},
        {"<p>First.</p><p>Second.</p>", "First.\n\nSecond."},
        {"One<br>two<BR/>three<br />four", "One\ntwo\nthree\nfour"},
        {"<ul><li>Dragons</li><li>Gold</li></ul>After", "• Dragons\n• Gold\n\nAfter"},
        {"<h2>Praise</h2><blockquote>Wonderful</blockquote><div>x</div>", "Praise\n\nWonderful\n\nx"},
        {"<b>Bold</b> and <i class=\"a\">slanted</i><!-- note > here -->.", "Bold and slanted."},
        {"Fish &amp; chips &mdash; &#8220;yum&#x201D; &eacute;t&eacute; &bogus; &#0;",
         "Fish & chips — “yum” été &bogus; \uFFFD"},
        // Escaped markup is decoded, then removed as the tag it has become; twice escaped too.
        {"&lt;b&gt;Bold&lt;/b&gt; &amp;lt;i&amp;gt;x", "Bold x"},
        // A lone "<" that starts no tag stays.
        {"3 < 4 and 5 &lt; 6", "3 < 4 and 5 < 6"},
        {"a \t\u00a0 b\r\n\r\n\r\n\r\nc  \n  d", "a b\n\nc\nd"},
        {"  <p> Lead </p>  ", "Lead"},
    };
    for (const auto& c : cases) EXPECT_EQ(plainSynopsis(c.in), c.out) << c.in;
}

TEST(PlainSynopsis, LongTextIsCutAtASentenceOrWithAnEllipsis) {
    std::string sentence = "The fox ran far away. ";  // 22 characters
    std::string text;
    while (text.size() < 1200) text += sentence;
    std::string cut = plainSynopsis(text);
    EXPECT_LE(text::graphemeCount(cut), 900u);
    EXPECT_EQ(cut.substr(cut.size() - 5), "away.");
    EXPECT_EQ(cut.size() % sentence.size(), sentence.size() - 1);

    // No sentence end within the first 900 characters: 900 characters and "…", never splitting
    // a character made of several code points.
    std::string accents;
    for (int i = 0; i < 1000; ++i) accents += "e\u0301";
    std::string ellipsed = plainSynopsis(accents);
    EXPECT_EQ(text::graphemeCount(ellipsed), 901u);
    EXPECT_EQ(ellipsed.substr(ellipsed.size() - 6), "e\u0301…");

    std::string exactly(900, 'x');
    EXPECT_EQ(plainSynopsis(exactly), exactly);
    EXPECT_EQ(plainSynopsis(exactly + "y"), exactly + "…");
}
