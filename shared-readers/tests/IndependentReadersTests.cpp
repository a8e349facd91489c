// Files made by real tools (fixtures/make-fixtures.sh), read beside what an independent reader
// makes of them: openpyxl, Python's csv with the file's codec, yaz's own MARC-8 conversion.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared-readers/Characters.hpp"
#include "shared-readers/DelimitedText.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/MARCFile.hpp"
#include "shared-readers/TabularFile.hpp"
#include "shared-readers/Workbook.hpp"
#include "shared-readers/tests/WorkbookTestSupport.hpp"

namespace readers {
namespace {

using namespace readers::testing;
using Rows = std::vector<std::vector<std::string>>;

// A missing or malformed fixture throws here, so the test fails instead of comparing against
// nothing.
nlohmann::json expected(const std::string& name) { return nlohmann::json::parse(files::contents(fixture(name))); }

Rows rowsOf(const nlohmann::json& json) { return json.get<Rows>(); }

// Takes its rows by value, so the caller's stay as they were. It is applied to what yaz made, so
// that composed and decomposed spellings of a letter compare equal.
Rows nfc(Rows rows) {
    for (auto& row : rows) {
        for (auto& cell : row) cell = characters::nfc(cell);
    }
    return rows;
}

TEST(IndependentReaders, workbooksReadAsOpenpyxlReadsThem) {
    for (const auto* name : {"xlsxwriter-times", "openpyxl-dates"}) {
        SCOPED_TRACE(name);
        std::vector<Sheet> sheets;
        // The JSON is an array of objects with a name and rows. Collecting them in file order
        // makes the comparison below cover the order and names of the sheets as well as their
        // cells.
        for (const auto& sheet : expected(std::string(name) + ".json")) {
            sheets.push_back({sheet.at("name").get<std::string>(), rowsOf(sheet.at("rows"))});
        }
        EXPECT_EQ(Spreadsheet::read(fixture(std::string(name) + ".xlsx")), sheets);
    }
}

TEST(IndependentReaders, textReadsAsPythonsCsvReadsIt) {
    // LibreOffice's "Unicode text" export, and semicolons around quoted comma lists.
    for (const auto* name : {"books-tab-utf16", "books-semicolon-quoted"}) {
        SCOPED_TRACE(name);
        // Both names begin with "books-", so index 6 is the first letter after the hyphen: 't' in
        // books-tab-utf16 picks .txt, 's' in books-semicolon-quoted picks .csv. A new name must
        // keep that prefix.
        const std::string file = std::string("text/") + name + (name[6] == 't' ? ".txt" : ".csv");
        const auto sheets = TabularFile::read(fixture(file));
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].rows, rowsOf(expected(std::string("text/") + name + ".json")));
    }
}

TEST(IndependentReaders, marc8ReadsAsYazConvertsIt) {
    const auto iso = MARCFile::isoRecords(files::contents(fixture("marc/marc8.mrc")));
    const auto yaz = MARCFile::xmlRecords(files::contents(fixture("marc/marc8-yaz.marcxml")));
    ASSERT_EQ(iso.size(), 3u);
    ASSERT_EQ(yaz.size(), iso.size());
    for (size_t k = 0; k < iso.size(); ++k) {
        // The leader still shows the blank coding position although the text has been converted.
        EXPECT_EQ(iso[k].leader[9], ' ');
        ASSERT_EQ(iso[k].fields.size(), yaz[k].fields.size()) << "record " << k;
        for (size_t f = 0; f < iso[k].fields.size(); ++f) {
            auto field = yaz[k].fields[f];
            // Normalising yaz's side alone makes the test stricter: the fields from the .mrc file
            // must already come out of the reader composed.
            field.value = characters::nfc(field.value);
            for (auto& subfield : field.subfields) subfield.text = characters::nfc(subfield.text);
            EXPECT_EQ(iso[k].fields[f], field) << "record " << k << " field " << field.tag;
        }
    }
    const auto rows = MARCFile::read(fixture("marc/marc8.mrc"))[0].rows;
    // The same comparison again, after the fields have been turned into catalogue cells.
    EXPECT_EQ(rows, nfc(MARCFile::read(fixture("marc/marc8-yaz.marcxml"))[0].rows));
    ASSERT_EQ(rows.size(), 4u);
    // Marks come after their letters and are composed; £ and the other sets are converted.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"", "0306406152",
                                                 "Caf\xC3\xA9 au lait: les \xC3\xA9l\xC3\xA8ves de No\xC3\xABl",
                                                 "Charlotte Bront\xC3\xAB, Anton\xC3\xADn Dvo\xC5\x99\xC3\xA1k",
                                                 "Wydawnictwo \xC5\x81\xC3\xB3"
                                                 "dzkie",
                                                 "2003", "310", "", "\xC3\x91\x61nd\xC3\xBA",
                                                 "\xC2\xA3"
                                                 "7.99"}));
    // Index 2 is the title column. This title is four East Asian characters of three UTF-8 bytes
    // each.
    EXPECT_EQ(rows[2][2], "\xE4\xB8\xAD\xE6\x96\x87\xE5\x9B\xBE\xE4\xB9\xA6");
    // One title that passes through Cyrillic, Greek, Hebrew and Arabic, so the reader has to
    // switch character sets several times within a single subfield.
    EXPECT_EQ(rows[3][2],
              "\xD0\x92\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0 \xD0\xB8 \xD0\xBC\xD0\xB8\xD1\x80: "
              "\xCE\x99\xCE\xBB\xCE\xB9\xCE\xAC\xCE\xB4\xCE\xB1, \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, "
              "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8");
}

TEST(IndependentReaders, marcxmlIsReadInItsDeclaredEncoding) {
    const auto utf8 = MARCFile::read(fixture("marc/marc8-yaz.marcxml"));
    const auto utf16 = files::contents(fixture("marc/marc8-utf16.marcxml"));
    // The test is made on raw UTF-16 bytes, before any decoding.
    EXPECT_TRUE(MARCFile::isXML(utf16));
    EXPECT_EQ(MARCFile::sheet(utf16, "marc8-yaz").rows, utf8[0].rows);
    const auto latin = MARCFile::read(fixture("marc/latin.marcxml"))[0].rows;
    // The curly quotes and the dash in this title are single bytes from 0x80 to 0x9F in
    // Windows-1252, where ISO 8859-1 has control codes. Reading the file as the latter would lose
    // them.
    EXPECT_EQ(MARCFile::read(fixture("marc/latin-cp1252.marcxml"))[0].rows, latin);
    EXPECT_EQ(latin.at(1).at(2),
              "L\xE2\x80\x99\xC3\xA9l\xC3\xA8ve de No\xC3\xABl: \xE2\x80\x9C"
              "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
              "e\xE2\x80\x9D \xE2\x80\x93");
}

// Small files that would expand into gigabytes of cells are refused before the rows are built.
TEST(IndependentReaders, hostileWorkbooksAreRefusedInBoundedMemory) {
    for (const auto* name : {"bomb-shared-string.xlsx", "ods-repeated-rows.ods"}) {
        SCOPED_TRACE(name);
        // Reset for each file, so the second isn't charged with the first one's peak.
        resetPeakMemory();
        const auto before = peakMemory();
        EXPECT_NE(unreadableReason([&] { Spreadsheet::read(fixture(name)); }).find("would take more than"),
                  std::string::npos);
        // Where no peak can be measured, the refusal is still checked and just the memory bound of
        // 320 MiB is passed over.
        if (before) {
            EXPECT_LT(peakAbove(*before), std::size_t{320} << 20);
        }
    }
}

}  // namespace
}  // namespace readers
