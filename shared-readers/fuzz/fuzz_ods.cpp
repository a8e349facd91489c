/*
 * Reads the fuzz input as an ODS workbook, either a zip archive or the bare text of content.xml,
 * and normalizes each sheet's rows, accepting DataSourceError as an outcome.
 */
#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/Sheet.hpp"
#include "shared-readers/Workbook.hpp"
#include "shared-readers/fuzz/WorkbookFuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto archive = readers::fuzzing::archiveFor(data, size, {"content.xml"});
        for (auto& [name, rows] : readers::ExcelReader::readODS(archive)) {
            (void)readers::Spreadsheet::normalize(std::move(rows));
        }
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
