/*
 * Picks a reader by file extension and hands back its sheets. A "numbers" file is refused before
 * anything else, MARC and workbook files go to their own readers, and whatever is left is parsed
 * as delimited text into a single sheet. That last step checks no extension, so callers who want
 * unknown types refused must ask canRead() first.
 */
#include "shared-readers/TabularFile.hpp"

#include <algorithm>

#include "shared-readers/DelimitedText.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/MARCFile.hpp"
#include "shared-readers/Workbook.hpp"

namespace readers {

namespace {

const std::vector<std::string> kDelimitedExtensions = {"csv", "tsv", "txt", "tab"};
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<std::string>& TabularFile::supportedExtensions() {
    // Built once, on the first call. "numbers" is listed although no reader takes it: canRead()
    // accepts such a file and read() then answers with numbersUnavailable.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list = kDelimitedExtensions;
        list.insert(list.end(), Workbook::extensions().begin(), Workbook::extensions().end());
        list.push_back("numbers");
        list.insert(list.end(), MARCFile::extensions().begin(), MARCFile::extensions().end());
        return list;
    }();
    return all;
}

bool TabularFile::canRead(const std::filesystem::path& file) {
    return contains(supportedExtensions(), files::extension(file));
}

std::vector<Sheet> TabularFile::read(const std::filesystem::path& file, std::optional<char32_t> separator) {
    const std::string ext = files::extension(file);
    if (ext == "numbers") throw DataSourceError::numbersUnavailable();
    if (MARCFile::canRead(file)) return MARCFile::read(file);
    if (Workbook::canRead(file)) return Workbook::read(file);
    std::vector<std::int64_t> lines;
    // rows() fills `lines` while the sheet is being built, so keepLines() has to come after.
    Sheet sheet{files::nameWithoutExtension(file), DelimitedText::rows(file, separator, &lines)};
    sheet.keepLines(std::move(lines));
    std::vector<Sheet> sheets;
    sheets.push_back(std::move(sheet));
    return sheets;
}

}  // namespace readers
