/*
 * Checks the event parser by feeding small XML texts through ExcelReader::parse and recording what
 * reaches the XMLEvents callbacks. The events helper turns one parse into readable lines, and the
 * tests compare those lines or the reason carried by the error. A parse can deliver events and
 * then throw, so a test that needs what came before a fault installs its own receiver: the
 * helper's list is lost with the exception.
 */
#include "shared-readers/XMLEvents.hpp"

#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/Sheet.hpp"
#include "shared-readers/tests/WorkbookTestSupport.hpp"

#include <gtest/gtest.h>

namespace readers {
namespace {

using namespace readers::testing;

// Every event of a parse as one line each.
std::vector<std::string> events(const std::string& xml) {
    // The callbacks fill this list by reference while parse runs. They copy names and values into
    // strings, so no view has to outlive its callback.
    std::vector<std::string> seen;
    XMLEvents receiver;
    receiver.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        std::string line = "start " + std::string(name);
        for (const auto& [key, value] : attributes.pairs) {
            line += " " + std::string(key) + "=" + std::string(value);
        }
        seen.push_back(line);
    };
    receiver.onEnd = [&](std::string_view name) { seen.push_back("end " + std::string(name)); };
    receiver.onText = [&](std::string_view text) {
        if (!seen.empty() && seen.back().starts_with("text ")) {
            seen.back() += text;  // one run may come in pieces
        } else {
            seen.push_back("text " + std::string(text));
        }
    };
    ExcelReader::parse(bytesOf(xml), receiver);
    return seen;
}

TEST(XMLEvents, namesLoseTheirPrefixes) {
    // Only the part after the last colon survives: a:b:c arrives as c, and r:id as id. Entities
    // are resolved in attribute values and in text alike.
    const auto seen = events(R"(<a:b:c xml:space="preserve" r:id="rId1" plain="x &amp; y"><x:row/>t&lt;</a:b:c>)");
    EXPECT_EQ(seen, (std::vector<std::string>{"start c space=preserve id=rId1 plain=x & y", "start row", "end row",
                                              "text t<", "end c"}));
    XMLAttributes attributes;
    // Dropping prefixes can leave two attributes with one name, such as r:id beside id. A lookup
    // then takes the last pair.
    attributes.pairs = {{"id", "first"}, {"id", "second"}};
    EXPECT_EQ(attributes["id"], "second");
    EXPECT_FALSE(attributes["name"]);
}

TEST(XMLEvents, cdataIsTextWhileCommentsAndInstructionsDeliverNothing) {
    const auto seen = events("<?xml version=\"1.0\"?><si><t>a<![CDATA[<kept> & ]]>b<!-- no --><?pi x?></t></si>");
    EXPECT_EQ(seen, (std::vector<std::string>{"start si", "start t", "text a<kept> & b", "end t", "end si"}));
}

TEST(XMLEvents, rejectedDocumentsAreUnreadable) {
    // In turn: no root element, an unclosed one, a mismatched end tag, an undeclared entity, and
    // text outside any element.
    for (const std::string xml : {"", "<a>", "<a></b>", "<a>&undefined;</a>", "text"}) {
        EXPECT_NE(unreadableReason([&] { events(xml); }).find("XML"), std::string::npos) << xml;
    }
    // What came before the fault was delivered.
    std::vector<std::string> seen;
    XMLEvents receiver;
    receiver.onStart = [&](std::string_view name, const XMLAttributes&) { seen.emplace_back(name); };
    unreadableReason([&] { ExcelReader::parse(bytesOf("<a><b/><c></a>"), receiver); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(XMLEvents, aHandlersErrorStopsTheParse) {
    int starts = 0;
    XMLEvents receiver;
    receiver.onStart = [&](std::string_view name, const XMLAttributes&) {
        ++starts;
        if (name == "stop") {
            throw DataSourceError::unreadable("stopped");
        }
    };
    // The handler's own message comes back unchanged. Two starts are counted, a and stop; b and c
    // are not delivered after the throw.
    EXPECT_EQ(unreadableReason([&] { ExcelReader::parse(bytesOf("<a><stop/><b/><c/></a>"), receiver); }), "stopped");
    EXPECT_EQ(starts, 2);
}

TEST(XMLEvents, entitiesStayInside) {
    const TempFolder folder;
    const std::string external =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + folder.write("secret.txt", "SECRET").string() + "\">]><r>&e;</r>";
    try {
        const auto seen = events(external);
        // Read, the document is its element without the file's text.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), "start r");
        EXPECT_EQ(seen.back(), "end r");
        for (const auto& line : seen) EXPECT_EQ(line.find("SECRET"), std::string::npos);
    } catch (const DataSourceError&) {
        // Refusing the document is as good.
    }
    // Each level names the one below ten times, so l10 stands for ten billion copies of l0.
    // Expanding it in full would exhaust memory or time.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"hahahahahahahahahahahahahahahahahahahahahahahahaha\">";
    for (int i = 1; i <= 10; ++i) {
        std::string references;
        for (int k = 0; k < 10; ++k) {
            references += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + references + "\">";
    }
    laughs += "]><r>&l10;</r>";
    unreadableReason([&] { events(laughs); });
}

}  // namespace
}  // namespace readers
