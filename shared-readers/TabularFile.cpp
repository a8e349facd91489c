#include "shared-readers/TabularFile.hpp"

#include <algorithm>

#include "shared-readers/DelimitedText.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/MARCFile.hpp"

// The workbook reader lives in its own files; the build defines this once they are there.
#if VV_READERS_HAVE_WORKBOOK
#include "shared-readers/Workbook.hpp"
#endif

namespace readers {

namespace {

const std::vector<std::string> kDelimitedExtensions = {"csv", "tsv", "txt", "tab"};
const std::vector<std::string> kWorkbookExtensions = {"xlsx", "xlsm", "ods"};

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<Sheet> readWorkbook([[maybe_unused]] const std::filesystem::path& file) {
#if VV_READERS_HAVE_WORKBOOK
    return Workbook::read(file);
#else
    throw DataSourceError::unreadable("This build has no workbook reader.");
#endif
}

}  // namespace

const std::vector<std::string>& TabularFile::supportedExtensions() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list = kDelimitedExtensions;
        list.insert(list.end(), kWorkbookExtensions.begin(), kWorkbookExtensions.end());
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
    if (contains(kWorkbookExtensions, ext)) return readWorkbook(file);
    std::vector<Sheet> sheets;
    sheets.push_back({files::nameWithoutExtension(file), DelimitedText::rows(file, separator)});
    return sheets;
}

}  // namespace readers
