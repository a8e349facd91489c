/*
 * Passes the fuzz input as raw bytes to the MARCXML reader and builds a row from each record,
 * accepting DataSourceError as an outcome.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared-readers/MARCFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& record : readers::MARCFile::xmlRecords(bytes)) readers::MARCFile::row(record);
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
