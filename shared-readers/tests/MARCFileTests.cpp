/*
 * Checks the reading of MARC from raw bytes, through parsed records, to catalogue rows. Many cases
 * build an ISO 2709 record in memory and hand it to the parser; others read fixtures or MARCXML
 * written inline. Both formats give the same Record type, so what one yields can be compared
 * directly with the other. The built records have exact lengths and offsets, which lets a test
 * damage one number at a known byte: the leader takes 24 bytes and each directory entry 12. Much
 * damage to an ISO file costs a field or a record, while MARCXML that isn't well formed is refused
 * whole with a DataSourceError.
 */
#include "shared-readers/MARCFile.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "shared-readers/Files.hpp"
#include "shared-readers/Limits.hpp"
#include "shared-readers/tests/TestFiles.hpp"

namespace readers {
namespace {

using Record = MARCFile::Record;
using Cells = std::vector<std::string>;
using testing::fixture;

// Pads with zeros to at least the width, as in digits(46, 5) giving "00046". The width is a
// minimum: a larger value takes more digits and shifts everything after it, so field data must
// stay under 9999 bytes for the four-digit length.
std::string digits(size_t value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*zu", width, value);
    return buffer;
}

// One ISO 2709 record of (tag, field data without its terminator).
std::string isoRecord(const std::vector<std::pair<std::string, std::string>>& fields, char coding = 'a') {
    std::string directory, data;
    for (const auto& [tag, content] : fields) {
        // An entry is the tag, a four-digit length and a five-digit start. The length counts the
        // terminator, hence the 1, and the start is the size of the data before this field is
        // appended. With "ocm1 " as field 001 the entry is 001 0006 00000, and the next field
        // starts at 00006.
        directory += tag + digits(content.size() + 1, 4) + digits(data.size(), 5);
        data += content + "\x1E";
    }
    directory += "\x1E";
    // The base address is where the data begins: after the leader, the entries and the directory's
    // own terminator. One field gives 24 + 12 + 1 = 37.
    const size_t base = 24 + directory.size();
    // The total adds 1 for the record terminator. The pieces before the directory must add up to
    // 24 bytes, with the coding at position 9 and the base address at 12 to 16, because the tests
    // below overwrite those positions directly.
    return digits(base + data.size() + 1, 5) + "nam " + coding + "22" + digits(base, 5) + " a 4500" + directory + data +
           "\x1D";
}

// A data field: blank indicators, then the subfields.
std::string df(std::initializer_list<std::pair<char, std::string>> subfields) {
    std::string out = "  ";
    // The text goes in as it is, so a delimiter byte inside it would start another subfield.
    for (const auto& [code, text] : subfields) out += std::string("\x1F") + code + text;
    return out;
}

Cells rowOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    // value() throws when the parser gives no record, so a badly built case fails loudly.
    return MARCFile::row(MARCFile::parseRecord(isoRecord(fields)).value());
}

TEST(MARCFile, ExchangeFilesAndTheirMARCXMLReadToTheSameFields) {
    for (const char* name : {"microlif", "specials"}) {
        const auto iso = MARCFile::isoRecords(files::contents(fixture(std::string("marc/") + name + ".mrc")));
        const auto xml = MARCFile::xmlRecords(files::contents(fixture(std::string("marc/") + name + ".marcxml")));
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        ASSERT_EQ(iso.size(), name == std::string("microlif") ? 18u : 14u) << name;
        ASSERT_EQ(iso.size(), xml.size()) << name;
        for (size_t k = 0; k < iso.size(); ++k) {
            EXPECT_EQ(iso[k].fields, xml[k].fields) << name << " record " << k;
            // The converter marks its output as Unicode in leader position 9.
            std::string leader = xml[k].leader;
            // Checked before position 9 is written, as a shorter leader would be indexed past its
            // end.
            ASSERT_EQ(leader.size(), 24u);
            // Copying this one byte across leaves the other 23 positions to be compared.
            leader[9] = iso[k].leader[9];
            EXPECT_EQ(leader, iso[k].leader) << name << " record " << k;
        }
    }
}

TEST(MARCFile, RealRecordsGiveCatalogueRows) {
    const auto sheets = MARCFile::read(fixture("marc/specials.mrc"));
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& sheet = sheets[0];
    EXPECT_EQ(sheet.name, "specials");
    // Fourteen records and the header row, so record n is found at row n.
    ASSERT_EQ(sheet.rows.size(), 15u);
    EXPECT_EQ(sheet.rows[0], MARCFile::columns());
    // Both ISBNs carry a volume number after them, which is no part of the ISBN.
    EXPECT_EQ(sheet.rows[1], (Cells{"3CPL000009208.", "0940450348",
                                    "History of the United States during the administrations of Thomas Jefferson "
                                    "and James Madison",
                                    "Henry Adams, Earl N. Harbert", "Literary Classics of the United States", "1986",
                                    "", "973.460924", "", "$27.50"}));
    // A column the record has nothing for stays as an empty cell, which keeps the later ones in
    // place.
    EXPECT_EQ(sheet.rows[3], (Cells{"3CPL000017304X", "0440435749", "The high king", "Lloyd Alexander",
                                    "Dell Publishing Co", "1968", "304", "", "Fairy tales", ""}));
    // The MARCXML form of the same records must give the same rows, header included.
    EXPECT_EQ(MARCFile::read(fixture("marc/specials.marcxml"))[0].rows, sheet.rows);

    const auto microlif = MARCFile::read(fixture("marc/microlif.mrc"))[0];
    // This record has its statement of responsibility in 245 $b, which joins the title.
    EXPECT_EQ(microlif.rows[1], (Cells{"3CPL000018270-", "051512317X", "Rising tides: Nora Roberts", "Nora Roberts",
                                       "Jove Books", "1998", "339", "813.54", "", "$7.50"}));
}

TEST(MARCFile, TellsMARCXMLFromItsFirstBytes) {
    // The last two cases fix how far the search for "<" goes: after 63 blanks it is the 64th byte
    // and counts, after 64 it comes too late. A byte order mark and line breaks before it are
    // passed over.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xEF\xBB\xBF\r\n  <collection>", true},
        {"<?xml version=\"1.0\"?>", true},
        {"00561nam", false},
        {"", false},
        {std::string(64, ' ') + "<record/>", false},
        {std::string(63, '\t') + "<", true},
    };
    for (const auto& [bytes, xml] : cases) EXPECT_EQ(MARCFile::isXML(bytes), xml) << bytes;
}

TEST(MARCFile, SplitsExchangeFilesByRecordLength) {
    const std::string one = isoRecord({{"245", df({{'a', "One"}})}});
    const std::string two = isoRecord({{"245", df({{'a', "Two"}})}});
    const auto titles = [](const std::vector<Record>& records) {
        Cells out;
        // A record without a title still adds a "?", so an unexpected extra record can't go
        // unnoticed.
        for (const auto& r : records) out.push_back(r.first("245", "a").value_or("?"));
        return out;
    };
    // The second record is 46 bytes long by its own length field. Its copy cut to 40 bytes
    // promises more than is left and is dropped, while the records before it are kept.
    EXPECT_EQ(titles(MARCFile::isoRecords(one + "\r\n" + two + two.substr(0, 40))), (Cells{"One", "Two"}));
    EXPECT_EQ(titles(MARCFile::isoRecords(one + " \n" + two + "\n")), (Cells{"One", "Two"}));
    // A length of 23 or less, or one that isn't a number, ends the file.
    EXPECT_EQ(titles(MARCFile::isoRecords(one + "00023" + two.substr(5))), (Cells{"One"}));
    // The five bytes are not all digits whether or not the blank is stepped over: " 0100" or
    // "0100n".
    EXPECT_EQ(titles(MARCFile::isoRecords(one + " 0100" + two.substr(5))), (Cells{"One"}));
    // There is no search for a later record start, so one stray byte in front loses everything
    // after it.
    EXPECT_EQ(titles(MARCFile::isoRecords("x" + one)), Cells{});
    // A record that gives nothing (its base address beyond it) is stepped over.
    std::string broken = one;
    // Bytes 12 to 16 hold the base address. The length in bytes 0 to 4 is left intact, and that is
    // what leads on to the next record.
    broken.replace(12, 5, "99999");
    EXPECT_EQ(titles(MARCFile::isoRecords(broken + two)), (Cells{"Two"}));
    // Shorter than a leader, so there is nothing to read; the result is an empty list and no
    // error.
    EXPECT_TRUE(MARCFile::isoRecords(one.substr(0, 23)).empty());
}

TEST(MARCFile, ReadsTheDirectoryAndSurvivesItsDamage) {
    // Five fields, whose entries start at byte 24 + 12n. Within an entry the tag is at 0, the
    // length at 3 and the start at 7; the edits below count on this.
    std::string record = isoRecord({{"001", "ocm1 "},
                                    {"020", df({{'a', "x"}})},
                                    {"245", df({{'a', "Caf\xE9"}, {'b', "Caf\xC3\xA9"}})},
                                    {"500", "  "},
                                    {"650",
                                     "1 lead\x1F"
                                     "aMagic\x1F\x1F"}});
    auto parsed = MARCFile::parseRecord(record).value();
    ASSERT_EQ(parsed.fields.size(), 5u);
    EXPECT_EQ(parsed.leader, record.substr(0, 24));
    EXPECT_EQ(parsed.fields[0], (Record::Field{"001", {}, "ocm1 "}));
    // The subfields are decoded one by one. The lone E9 in $a is read as a Latin letter although
    // the record says Unicode, and $b beside it, already valid UTF-8, is left alone.
    EXPECT_EQ(parsed.fields[2].subfields, (std::vector<Record::Subfield>{{"a", "Caf\xC3\xA9"}, {"b", "Caf\xC3\xA9"}}));
    // Two indicators and no delimiter leave neither a subfield nor a value.
    EXPECT_EQ(parsed.fields[3], (Record::Field{"500", {}, ""}));
    // Bytes before the first delimiter make a subfield of their own.
    EXPECT_EQ(parsed.fields[4].subfields, (std::vector<Record::Subfield>{{"l", "ead"}, {"a", "Magic"}}));

    // A field of length 0000 is skipped; the fields after it are still read.
    std::string empty = record;
    // The length of the second entry, the 020.
    empty.replace(24 + 12 + 3, 4, "0000");
    auto skipped = MARCFile::parseRecord(empty).value();
    ASSERT_EQ(skipped.fields.size(), 4u);
    EXPECT_EQ(skipped.fields[1].tag, "245");

    // A length that isn't a number ends the directory.
    std::string bad = record;
    // The third entry, the 245, so just the 001 and 020 before it remain. Unlike a zero length,
    // this stops the reading of further entries.
    bad.replace(24 + 24 + 3, 4, "00a1");
    EXPECT_EQ(MARCFile::parseRecord(bad).value().fields.size(), 2u);

    // A negative starting position is skipped, as is a field running past the record.
    std::string negative = record;
    // The first entry gets the negative start and the second the length that runs too far. Both
    // are lost and the other three fields are still read.
    negative.replace(24 + 7, 5, "-0001");
    negative.replace(24 + 12 + 3, 4, "9999");
    EXPECT_EQ(MARCFile::parseRecord(negative).value().fields.size(), 3u);

    std::string noBase = record;
    // Without a readable base address no field can be located, so the whole record is given up.
    noBase.replace(12, 5, "0002a");
    EXPECT_FALSE(MARCFile::parseRecord(noBase));
    EXPECT_FALSE(MARCFile::parseRecord(record.substr(0, 23)));
}

TEST(MARCFile, ABlankCodingPositionMeansMARC8UnlessTheBytesSayOtherwise) {
    // Each case gives the coding byte, the bytes as stored and the UTF-8 expected. In the first,
    // E2 is an acute accent written before its letter, so E2 and "e" become one é, and B9 becomes
    // £.
    const struct {
        char coding;
        std::string bytes;
        std::string text;
    } cases[] = {
        {' ',
         "Caf\xE2"
         "e \xB9"
         "5",
         "Caf\xC3\xA9 \xC2\xA3"
         "5"},
        // The East Asian set is reached by escapes over ASCII bytes alone.
        {' ', "\x1B$1!0!\x1B(B /", "\xE4\xB8\x80 /"},
        {' ', "\x1B(Nab\x1B(B.", "\xD0\x90\xD0\x91."},
        {' ', "plain", "plain"},
        // UTF-8 written without saying so stays UTF-8.
        {' ', "Caf\xC3\xA9", "Caf\xC3\xA9"},
        // Not MARC-8 (a mark with no letter, a byte MARC-8 lacks, a broken escape): today's reading.
        {' ', "Caf\xE9", "Caf\xC3\xA9"},
        {' ',
         "\xFF"
         "a",
         "\xC3\xBF"
         "a"},
        {' ', "a\xBE", "a\xC2\xBE"},
        {' ',
         "\x1BQa\xE2"
         "e",
         "\x1BQa\xC3\xA2"
         "e"},
        // A record that says Unicode is never converted.
        {'a',
         "Caf\xE2"
         "e",
         "Caf\xC3\xA2"
         "e"},
    };
    for (const auto& c : cases) {
        // The same bytes go into a control field and a subfield, so both kinds must be converted
        // alike.
        const auto record =
            MARCFile::parseRecord(isoRecord({{"001", c.bytes}, {"245", df({{'a', c.bytes}})}}, c.coding));
        ASSERT_TRUE(record) << c.bytes;
        EXPECT_EQ(record->fields[0].value, c.text) << c.bytes;
        EXPECT_EQ(record->first("245", "a"), c.text) << c.bytes;
    }
    // One field that is not MARC-8 keeps the whole record as it was read.
    const auto mixed = MARCFile::parseRecord(isoRecord({{"245", df({{'a',
                                                                     "Caf\xE2"
                                                                     "e"},
                                                                    {'b', "x\xFF"}})}},
                                                       ' '));
    // The $a alone would convert to "é" as in the first case above. The FF in $b rules MARC-8 out
    // for the record, so E2 is read as "â" and the "e" stays behind it.
    EXPECT_EQ(mixed->first("245", "a"),
              "Caf\xC3\xA2"
              "e");
}

TEST(MARCFile, RefusesADirectoryThatReadsTheSameBytesOverAndOver) {
    // The field is 504 bytes, or 505 with its terminator.
    const std::string field = df({{'a', std::string(500, 'x')}});
    std::string record = isoRecord({{"245", field}, {"246", field}, {"247", field}});
    // Point every entry at the first field's data: three times the bytes of the record's data.
    record.replace(24 + 12 + 7, 5, "00000");
    record.replace(24 + 24 + 7, 5, "00000");
    // Three entries of 505 bytes read 1515 in all, no more than the record's data really holds, so
    // sharing one place is accepted.
    EXPECT_TRUE(MARCFile::parseRecord(record));
    record = isoRecord({{"245", field}, {"246", "  "}, {"247", "  "}});
    // Taken from the first entry, "0505", so that the others can claim the same length.
    const std::string length = record.substr(24 + 3, 4);
    for (int k = 1; k < 3; ++k) {
        record.replace(24 + 12 * k + 3, 4, length);
        record.replace(24 + 12 * k + 7, 5, "00000");
    }
    // Now 1515 bytes would be read out of 505 + 3 + 3 = 511. This is an error for the caller,
    // where other directory damage merely loses fields.
    EXPECT_THROW(MARCFile::parseRecord(record), DataSourceError);
}

// The fields to build a record from, the index of one cell in its row, and what that cell must
// hold. The other cells aren't looked at.
struct RowCase {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t column;
    std::string expected;
};

TEST(MARCFile, BuildsEachCatalogueColumn) {
    // These names stand for positions in the row, so their order must match the order of the cells
    // that MARCFile::row gives.
    enum { barcode, isbn, title, author, publisher, published, pages, dewey, subjects, price };
    // Several cases turn on which field wins. An empty $p counts as found and isn't replaced by a
    // later one. A 13-digit ISBN beats a 10-digit one before it, 264 beats an earlier 260, and a
    // 110 is named before a 700 that precedes it. For the year, "c1999, printed 2001" gives the
    // first run of four digits, whereas "12345" has no run of exactly four and is kept as text. A
    // title part that cleans to nothing brings no colon with it.
    const std::vector<RowCase> cases = {
        {{{"852", df({{'p', " B2 "}})}, {"952", df({{'a', "no p"}})}, {"876", df({{'p', "B3"}})}}, barcode, " B2 "},
        {{{"952", df({{'p', ""}})}, {"852", df({{'p', "B2"}})}}, barcode, ""},
        {{{"876", df({{'p', "B3"}})}}, barcode, "B3"},
        {{{"020", df({{'a', "0-14-044913-5 (pbk.)"}})}, {"020", df({{'a', "978-0-14-044913-6"}})}},
         isbn,
         "9780140449136"},
        {{{"020", df({{'a', "014044913x"}})}}, isbn, "014044913X"},
        {{{"020", df({{'a', "123"}})}}, isbn, ""},
        {{{"020", df({{'a', "0306406152 (v. 1)"}})}}, isbn, "0306406152"},
        {{{"020", df({{'a', "9780306406157 (pbk.)"}})}}, isbn, "9780306406157"},
        {{{"020", df({{'a', "0306406152 (v. 1)"}})}, {"020", df({{'a', "9780306406157 (pbk.)"}})}},
         isbn,
         "9780306406157"},
        {{{"020", df({{'a', "0-306-40615-2 : $15.00"}})}}, isbn, "0306406152"},
        {{{"020", df({{'a', "ISBN 978 0 306 40615 7"}})}}, isbn, "9780306406157"},
        {{{"020", df({{'a', "(box set) 030640615x"}})}}, isbn, "030640615X"},
        {{{"020", df({{'a', "lccn 6520721"}})}}, isbn, ""},
        {{{"020", df({{'c', "$5"}})}, {"020", df({{'a', "0140449135"}})}}, isbn, "0140449135"},
        {{{"245", df({{'a', "The lantern maker :"}, {'b', "a story of the sea /"}})}},
         title,
         "The lantern maker: a story of the sea"},
        {{{"245", df({{'b', "only the subtitle."}})}}, title, "only the subtitle"},
        {{{"245", df({{'a', " / "}, {'b', "sub"}})}}, title, "sub"},
        {{{"100", df({{'a', "Brook, A."}})}}, author, "A. Brook"},
        {{{"100", df({{'a', "Brook, Anna,"}})}, {"700", df({{'a', "Brook, Anna."}})}}, author, "Anna Brook"},
        {{{"700", df({{'a', "Ng, Li"}})}, {"110", df({{'a', "Friends of the Library."}})}},
         author,
         "Friends of the Library, Li Ng"},
        {{{"100", df({{'a', "Plato."}})}, {"700", df({{'a', ",Smith"}})}}, author, "Plato, ,Smith"},
        {{{"260", df({{'b', "Old :"}})}, {"264", df({{'b', "New,"}})}}, publisher, "New"},
        {{{"260", df({{'b', "Old :"}, {'c', "1901"}})}}, publisher, "Old"},
        {{{"264", df({{'c', "[2003?]"}})}}, published, "2003"},
        {{{"264", df({{'c', "c1999, printed 2001"}})}}, published, "1999"},
        {{{"264", df({{'c', "MMIII."}})}}, published, "MMIII"},
        {{{"264", df({{'c', "12345"}})}}, published, "12345"},
        {{{"260", df({{'c', "\xD9\xA2\xD9\xA0\xD9\xA0\xD9\xA3."}})}}, published, "\xD9\xA2\xD9\xA0\xD9\xA0\xD9\xA3"},
        {{{"300", df({{'a', "xii, 310 p. :"}})}}, pages, "310"},
        {{{"300", df({{'a', "1 v. (unpaged)"}})}}, pages, "1"},
        {{{"300", df({{'a', "v. ;"}})}}, pages, ""},
        {{{"082", df({{'a', " 823/.912 "}})}}, dewey, "823.912"},
        {{{"650", df({{'a', "Dragons."}})}, {"650", df({{'a', "Dragons."}})}, {"650", df({{'a', "Magic"}})}},
         subjects,
         "Dragons; Dragons; Magic"},
        {{{"650", df({{'x', "no a"}})}, {"650", df({{'a', " . "}})}}, subjects, "."},
        {{{"020", df({{'a', "x"}, {'c', "$7.50 ;"}})}}, price, "$7.50"},
    };
    for (const auto& c : cases) {
        // The message shows the first field's data, since many cases share a column number.
        EXPECT_EQ(rowOf(c.fields).at(c.column), c.expected) << "column " << c.column << ", " << c.fields[0].second;
    }
    // Fields that no column uses still give a row of full width, ten empty cells. The 001 is not
    // taken as a barcode.
    EXPECT_EQ(rowOf({{"001", "x"}, {"008", "y"}}), Cells(10));
}

TEST(MARCFile, CleansTrailingPunctuationButKeepsInitials) {
    // A final full stop stays after a single letter standing alone, so "A." and "R." keep theirs
    // and "tales." doesn't. A letter with a combining mark counts as one letter. CD BE is a
    // character that normalises to a semicolon and is removed like one, but a comma carrying a
    // mark is not a plain comma and stays. The wide blanks around "x" are trimmed as ordinary ones
    // are.
    const std::vector<std::pair<std::string, std::string>> clean = {
        {"  The lantern maker : \n", "The lantern maker"},
        {"Brook, A.", "Brook, A."},
        {"Fairy tales.", "Fairy tales"},
        {"ed. by J. R. R.", "ed. by J. R. R."},
        {"Plays. . .", "Plays. . ."},
        {"Plays...", "Plays"},
        {".", "."},
        {"=;,/: ", ""},
        {"Semicolon\xCD\xBE", "Semicolon"},
        {"comma,\xCC\x81", "comma,\xCC\x81"},
        {"\xC3\xA9.", "\xC3\xA9."},
        {"e\xCC\x81.", "e\xCC\x81."},
        {"\xE3\x80\x80x\xE3\x80\x80", "x"},
    };
    for (const auto& [text, cleaned] : clean) EXPECT_EQ(MARCFile::clean(text), cleaned) << text;

    // The name is turned at its first comma, so in "Adams, Henry, 1838-1918." all that follows
    // "Adams" moves to the front, dates included. With nothing before the comma, or no comma, the
    // text keeps its order.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Brook, Anna M.", "Anna M. Brook"},
        {"Adams, Henry, 1838-1918.", "Henry, 1838-1918 Adams"},
        {"Ng,Li", "Li Ng"},
        {",Li", ",Li"},
        {"Plato", "Plato"},
    };
    for (const auto& [text, name] : names) EXPECT_EQ(MARCFile::personName(text), name) << text;
}

// Two complete records, without the collection's end tag; every element carries the prefix.
std::string twoRecords(const std::string& p = "") {
    // The second record has no leader and no indicators, which must not matter. Leaving the
    // collection open lets a caller close it properly or test what happens when it isn't closed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<" +
           p +
           "collection xmlns:marc=\"http://www.loc.gov/MARC21/slim\">"
           "<" +
           p + "record><" + p + "leader> 00000nam</" + p +
           "leader>"
           "<" +
           p + "controlfield tag=\"001\">id1</" + p +
           "controlfield>"
           "<" +
           p +
           "datafield tag=\"245\" ind1=\"1\" ind2=\"0\">"
           "<" +
           p + "subfield code=\"a\">One &amp; only /</" + p +
           "subfield>"
           "<" +
           p + "subfield code=\"c\">Me</" + p + "subfield></" + p + "datafield></" + p +
           "record>"
           "<" +
           p + "record><" + p + "datafield tag=\"245\"><" + p + "subfield code=\"a\">Two</" + p +
           "subfield>"
           "</" +
           p + "datafield></" + p + "record>";
}

TEST(MARCFile, ReadsMARCXMLWithOrWithoutPrefixes) {
    const auto records = MARCFile::xmlRecords(twoRecords() + "</collection>");
    ASSERT_EQ(records.size(), 2u);
    // The blank at the start of the leader is kept, as trimming would shift its positions.
    EXPECT_EQ(records[0].leader, " 00000nam");
    // Indicators are not stored, and a data field's own value stays empty. The entity is decoded,
    // but the closing " /" is still there: punctuation is cleaned when the row is made.
    EXPECT_EQ(records[0].fields, (std::vector<Record::Field>{
                                     {"001", {}, "id1"},
                                     {"245", {{"a", "One & only /"}, {"c", "Me"}}, ""},
                                 }));
    EXPECT_EQ(MARCFile::row(records[0])[2], "One & only");
    EXPECT_EQ(MARCFile::xmlRecords(twoRecords("marc:") + "</marc:collection>"), records);
    // Everything up to the last colon is dropped from a name, and the prefix needs no declaration:
    // "a:b:" has none.
    EXPECT_EQ(MARCFile::xmlRecords(twoRecords("a:b:") + "</a:b:collection>"), records);
}

TEST(MARCFile, MARCXMLKeepsCDATAAsText) {
    // Inside the section "&" and "<2>" are plain characters. The " /" after it belongs to the same
    // subfield, so the two pieces must be joined.
    const auto records = MARCFile::xmlRecords(
        "<record><datafield tag=\"245\"><subfield code=\"a\"><![CDATA[Tom & Jerry <2>]]> /</subfield>"
        "</datafield></record>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first("245", "a"), "Tom & Jerry <2> /");
}

TEST(MARCFile, MARCXMLIgnoresWhatLiesOutsideItsElements) {
    // A subfield or control field outside a record is ignored, as is a subfield outside a data
    // field. Subfields with a missing or empty code are dropped, and the code "xy" is cut to its
    // first character.
    const auto records = MARCFile::xmlRecords(
        "<collection><subfield code=\"a\">stray</subfield><controlfield tag=\"001\">lost</controlfield>"
        "<record><datafield tag=\"245\"><subfield code=\"a\">T<![CDATA[it]]>le<b/></subfield>"
        "<subfield>no code</subfield><subfield code=\"\">empty code</subfield><subfield code=\"xy\">X</subfield>"
        "</datafield><subfield code=\"a\">outside field</subfield><other>text</other></record></collection>");
    ASSERT_EQ(records.size(), 1u);
    // The empty element starts afresh, so the subfield keeps only what follows it.
    EXPECT_EQ(records[0].fields, (std::vector<Record::Field>{{"245", {{"a", ""}, {"x", "X"}}, ""}}));
    // Only start tags empty the text: an inner element's end leaves it to grow.
    const auto nested =
        MARCFile::xmlRecords("<record><controlfield tag=\"001\"><leader>ab</leader>cd</controlfield></record>");
    ASSERT_EQ(nested.size(), 1u);
    // The leader's start tag empties the text, its end tag takes "ab" without emptying it, and
    // "cd" is then added, so the control field ends up with "abcd".
    EXPECT_EQ(nested[0].leader, "ab");
    EXPECT_EQ(nested[0].fields, (std::vector<Record::Field>{{"001", {}, "abcd"}}));
}

TEST(MARCFile, RefusesMARCXMLThatIsNotWellFormedOrHoldsNoRecords) {
    // In turn: a record left open, a second root element, no bytes at all, and two well-formed
    // documents without a record.
    const std::vector<std::string> bad = {
        twoRecords() + "<record>",
        twoRecords() + "</collection><trailing/>",
        "",
        "<collection></collection>",
        "\xEF\xBB\xBF<collection><notarecord/></collection>",
    };
    for (const auto& bytes : bad) {
        EXPECT_THROW(MARCFile::sheet(bytes, "x"), DataSourceError) << bytes;
    }
    // Both records are complete, yet neither is returned. An exchange file cut short keeps the
    // records before the cut.
    EXPECT_THROW(MARCFile::xmlRecords(twoRecords()), DataSourceError);
    // Without a "<" in front this can't be MARCXML, and "neith" is no record length. The splitter
    // would return an empty list; sheet turns having no records into an error.
    EXPECT_THROW(MARCFile::sheet("neither xml nor marc", "x"), DataSourceError);
    EXPECT_THROW(MARCFile::sheet("", "x"), DataSourceError);
}

TEST(MARCFile, NeverLoadsExternalEntities) {
    testing::TempFolder folder;
    // The file really exists, so its text missing from the leader can't be put down to a path that
    // leads nowhere.
    const auto secret = folder.write("secret.txt", "SECRET");
    const auto records =
        MARCFile::xmlRecords("<?xml version=\"1.0\"?><!DOCTYPE collection [<!ENTITY x SYSTEM \"file://" +
                             secret.string() + "\">]><collection><record><leader>[&x;]</leader></record></collection>");
    ASSERT_EQ(records.size(), 1u);
    // What stands in place of the entity is left open; it just mustn't be the file's content.
    EXPECT_EQ(records[0].leader.find("SECRET"), std::string::npos);

    // Entities that expand into gigabytes are refused, not expanded.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    // Each level repeats the one before ten times. From 16 bytes in a0, nine levels make a9 16 ×
    // 10^9 bytes, out of a document of a few hundred.
    for (int k = 1; k < 10; ++k) {
        const std::string prev = "&a" + std::to_string(k - 1) + ";";
        std::string value;
        for (int n = 0; n < 10; ++n) value += prev;
        bomb += "<!ENTITY a" + std::to_string(k) + " \"" + value + "\">";
    }
    bomb += "]><record><leader>&a9;</leader></record>";
    EXPECT_THROW(MARCFile::xmlRecords(bomb), DataSourceError);
}

TEST(MARCFile, RefusesAFieldLongerThanACell) {
    // One byte over the limit, the shortest text that has to be refused.
    const std::string longText(limits::maxCellBytes + 1, 'x');
    const std::string tooLong =
        "<record><datafield tag=\"245\"><subfield code=\"a\">" + longText + "</subfield></datafield></record>";
    EXPECT_THROW(MARCFile::xmlRecords(tooLong), DataSourceError);
    // Long text that no field takes is passed over.
    EXPECT_EQ(MARCFile::xmlRecords("<record><note>" + longText + "</note></record>").size(), 1u);
}

TEST(MARCFile, RefusesMARCXMLNestedTooDeep) {
    // Well formed, so only the bound refuses it: the leader is element 257.
    std::string tooDeep = "<record><leader>ab</leader></record>";
    // The record and its leader are two elements already, so 255 wrappers bring the leader to 257.
    for (std::size_t i = 0; i < limits::maxXMLDepth - 1; ++i) tooDeep = "<x>" + tooDeep + "</x>";
    // Caught by hand because the kind and the wording of the error are checked too, which
    // EXPECT_THROW alone would not do.
    try {
        MARCFile::xmlRecords(tooDeep);
        ADD_FAILURE() << "257 nested elements were read";
    } catch (const DataSourceError& e) {
        EXPECT_EQ(e.kind(), DataSourceError::Case::unreadable);
        EXPECT_EQ(e.reason(), "MARCXML elements are nested more than 256 deep.");
    }
    std::string nested = "<record><leader>ab</leader></record>";
    // One wrapper fewer puts the leader exactly at the limit, which must still be accepted;
    // together the two halves fix the bound on both sides.
    for (std::size_t i = 0; i < limits::maxXMLDepth - 2; ++i) nested = "<x>" + nested + "</x>";  // 256 deep
    EXPECT_EQ(MARCFile::xmlRecords(nested).size(), 1u);
}

}  // namespace
}  // namespace readers
