/*
 * Checks how ZipArchive reads its directory and its members, with prepared files and with archives
 * built in memory by zipText and zipOf. Construction takes in the end record and the central
 * directory, and a fault there refuses the whole archive. A member's local header and bytes matter
 * only in data(), so one bad member leaves the others readable. An unknown name gives an empty
 * optional, not an error. Damage is made by patching bytes at fixed header offsets or by declaring
 * false sizes.
 */
#include "shared-readers/ZipArchive.hpp"

#include "shared-readers/Sheet.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/tests/WorkbookTestSupport.hpp"

#include <gtest/gtest.h>

namespace readers {
namespace {

using namespace readers::testing;

// Must equal a.txt in the prepared archives byte for byte, the newline after the last line
// included.
std::string fixtureA() {
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        text += "line " + std::to_string(i) + " of a member that compresses well\n";
    }
    return text;
}

ZipArchive archiveFile(const std::string& name) { return ZipArchive(fileBytes(fixture(name))); }

TEST(ZipArchive, readsWhatInfoZipWrites) {
    for (const auto* name : {"zip-stored.zip", "zip-deflated.zip", "zip-comment.zip"}) {
        SCOPED_TRACE(name);
        const auto archive = archiveFile(name);
        EXPECT_EQ(archive.entries().size(), 2u);
        EXPECT_EQ(textOf(archive.data("a.txt").value()), fixtureA());
        EXPECT_EQ(textOf(archive.data("b.txt").value()), "second member\n");
        // Names are matched with their case, so this is an unknown member.
        EXPECT_FALSE(archive.data("A.TXT"));
    }
    EXPECT_EQ(archiveFile("zip-stored.zip").entries().at("a.txt").method, 0);
    EXPECT_EQ(archiveFile("zip-deflated.zip").entries().at("a.txt").method, 8);
}

TEST(ZipArchive, encryptedMembersAreReportedAsSuch) {
    const auto archive = archiveFile("zip-encrypted.zip");
    for (const auto* name : {"a.txt", "b.txt"}) {
        // An encrypted member is still listed; only asking for its data fails.
        EXPECT_TRUE(archive.entries().at(name).encrypted);
        EXPECT_NE(unreadableReason([&] { archive.data(name); }).find("is encrypted"), std::string::npos) << name;
    }
    EXPECT_FALSE(archiveFile("zip-deflated.zip").entries().at("a.txt").encrypted);
}

TEST(ZipArchive, zip64RecordsAreTakenAtFaceValue) {
    // The refusal comes from construction, before any member is asked for.
    EXPECT_NE(unreadableReason([] { archiveFile("zip-zip64.zip"); }).find("central directory"), std::string::npos);
}

TEST(ZipArchive, otherMethodsFailAloneWhatPythonWrites) {
    const auto bzip2 = archiveFile("py-bzip2.zip");
    EXPECT_EQ(bzip2.entries().at("a.txt").method, 12);
    EXPECT_NE(unreadableReason([&] { bzip2.data("a.txt"); }).find("method 12"), std::string::npos);
    // The unsupported method of a.txt does not keep its neighbour from being read.
    EXPECT_EQ(textOf(bzip2.data("b.txt").value()), "deflated\n");

    EXPECT_EQ(textOf(archiveFile("py-duplicate.zip").data("a.txt").value()), "second");

    // The real end record is found, though its comment holds a lookalike.
    const auto signature = archiveFile("py-comment-signature.zip");
    EXPECT_EQ(signature.entries().size(), 1u);
    EXPECT_EQ(textOf(signature.data("a.txt").value()), "member");
    // Laid over an end record, which keeps its comment length at offset 20, the lookalike has "mo"
    // there: 0x6F6D, or 28525 bytes, while only 10 bytes of it follow. The comments below put it
    // first, after other text, and twice in a row.
    const std::string lookalike = std::string("PK\x05\x06", 4) + std::string(16, '\0') + "more comment";
    for (const auto& comment : {lookalike, "note " + lookalike, lookalike + lookalike}) {
        EXPECT_EQ(textOf(zipOf({{.name = "a", .text = "x"}}, comment).data("a").value()), "x");
    }
}

TEST(ZipArchive, refusesWhatIsNoArchive) {
    const std::string good = zipText({{.name = "a", .text = "x"}});
    std::string badCentral = good;
    // Both patches find the central record by its signature. Its name length sits at offset 28, so
    // two 0xFF bytes claim a name of 65535 bytes.
    badCentral[good.find("PK\x01\x02")] = 'Q';
    std::string longName = good;
    longName[good.find("PK\x01\x02") + 28] = '\xFF';
    longName[good.find("PK\x01\x02") + 29] = '\xFF';
    // A signature fewer than 22 bytes from the end starts no end record.
    const std::string late = std::string(10, 'x') + "PK\x05\x06" + std::string(16, '\0');
    // The case that cuts out the central directory keeps the end record, which still announces one
    // entry where no record is left.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"21 bytes", std::string(21, '\0')},
        {"no signature", std::string(100, 'x')},
        {"end signature too near the end", late},
        {"central record without its signature", badCentral},
        {"central record past the end", good.substr(0, good.find("PK\x01\x02")) + good.substr(good.find("PK\x05\x06"))},
        {"name past the end", longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unreadableReason([&] { ZipArchive(bytesOf(c.bytes)); });
    }
}

TEST(ZipArchive, anEmptyCentralDirectoryHoldsNothing) {
    const auto archive = zipOf({});
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_FALSE(archive.data("content.xml"));
    // An empty name is looked up like any other and is simply absent.
    EXPECT_FALSE(archive.data(""));
}

TEST(ZipArchive, namesThatAreNotUtf8KeepReplacementCharacters) {
    const auto archive = zipOf({{.name = "caf\xE9.xml", .text = "x"}, {.name = "ok\xC3\xA9", .text = "y"}});
    // The lone byte E9 is not valid UTF-8 and is stored as U+FFFD, the bytes EF BF BD. Lookups
    // must use that form, since the raw name no longer matches.
    EXPECT_FALSE(archive.data("caf\xE9.xml"));
    EXPECT_EQ(textOf(archive.data("caf\xEF\xBF\xBD.xml").value()), "x");
    EXPECT_EQ(textOf(archive.data("ok\xC3\xA9").value()), "y");
}

TEST(ZipArchive, membersAreTakenAsTheHeadersSay) {
    const std::string text = "The quick brown fox jumps over the lazy dog. The quick brown fox.";
    // The false sizes show that the declared size neither cuts nor pads the result. Four FF bytes
    // cannot start a deflate stream, because their first bits name the reserved block type, and
    // the cut stream ends before its final block does.
    const auto archive = zipOf({
        {.name = "stored", .text = "abc", .method = 0, .size = 99},
        {.name = "size0", .text = text, .size = 0},
        {.name = "huge", .text = text, .size = 0xFFFFFFFF},
        {.name = "stray", .text = text, .raw = deflated(text) + "stray bytes"},
        {.name = "extra", .text = text, .localExtra = std::string(40, 'e')},
        {.name = "cut", .text = text, .raw = deflated(text).substr(0, 10)},
        {.name = "garbage", .text = text, .raw = std::string("\xFF\xFF\xFF\xFF", 4)},
        {.name = "method12", .text = text, .method = 12},
        {.name = "folder/", .text = "", .method = 0},
    });
    EXPECT_EQ(textOf(archive.data("stored").value()), "abc");
    for (const auto* name : {"size0", "huge", "stray", "extra"}) {
        EXPECT_EQ(textOf(archive.data(name).value()), text) << name;
    }
    for (const auto* name : {"cut", "garbage", "method12"}) {
        unreadableReason([&] { archive.data(name); });
    }
    // A folder entry is present with no bytes, unlike an unknown name, which has no value.
    EXPECT_TRUE(archive.data("folder/").value().empty());
    // Read again after the failures, to show that they leave the archive usable.
    EXPECT_EQ(textOf(archive.data("stored").value()), "abc");
}

TEST(ZipArchive, localHeadersAreChecked) {
    std::string noSignature = zipText({{.name = "a", .text = "x"}});
    // The first member's local header opens the archive, so byte 0 belongs to its signature.
    noSignature[0] = 'Q';
    std::string pastEnd = zipText({{.name = "a", .text = "xyz", .method = 0}});
    // The central record claims more bytes than the archive holds.
    pastEnd[pastEnd.find("PK\x01\x02") + 20] = '\x7F';
    for (const auto& bytes : {noSignature, pastEnd}) {
        // Built outside the guarded call: construction has to succeed, and the fault must show
        // only in data(). In the second archive the patched compressed size reads 127 instead of
        // 3.
        const ZipArchive archive(bytesOf(bytes));
        unreadableReason([&] { archive.data("a"); });
    }
}

TEST(ZipArchive, aDeclaredSizeIsNotAllocatedUpFront) {
    const auto archive = zipOf({{.name = "small", .text = "tiny", .size = 0xFFFFFFFE}});
    // The peak is reset and noted after the archive is built, so only the read itself is measured.
    // Where no peak can be had, the text alone is checked.
    resetPeakMemory();
    const auto before = peakMemory();
    EXPECT_EQ(textOf(archive.data("small").value()), "tiny");
    if (before) {
        // Four bytes inflate to little: neither the claimed size nor the first-buffer bound is taken.
        EXPECT_LT(peakAbove(*before), std::size_t{8} << 20);
    }
}

}  // namespace
}  // namespace readers
