/*
 * Reads the fuzz input as an XLSX workbook and normalizes each sheet's rows, accepting
 * DataSourceError as an outcome.
 */
#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/Sheet.hpp"
#include "shared-readers/Workbook.hpp"
#include "shared-readers/fuzz/WorkbookFuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Part n of a NUL-separated input becomes member n of this list, so reordering it changes what
    // saved inputs mean.
    static const std::vector<std::string> members = {
        "xl/workbook.xml",         "xl/worksheets/sheet1.xml",   "xl/sharedStrings.xml",
        "xl/styles.xml",           "xl/_rels/workbook.xml.rels", "_rels/.rels",
        "xl/worksheets/sheet2.xml"};
    try {
        const auto archive = readers::fuzzing::archiveFor(data, size, members);
        for (auto& [name, rows] : readers::ExcelReader::readXLSX(archive)) {
            (void)readers::Spreadsheet::normalize(std::move(rows));
        }
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
