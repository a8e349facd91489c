#pragma once

// What the store gives the label and card pages, and the photo import's files and answer.

#include <cstdint>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

// The year groups and forms of current students, offered for cards.
struct CardGroupOptions {
    std::vector<std::string> years;
    std::vector<std::string> forms;

    Json toJson() const;
    static CardGroupOptions fromJson(const Json& json);
    friend bool operator==(const CardGroupOptions&, const CardGroupOptions&) = default;
};

// One picture of a photo import, named after its student's admission number.
struct PhotoFile {
    std::string name;
    Bytes data;

    Json toJson() const;
    static PhotoFile fromJson(const Json& json);
    friend bool operator==(const PhotoFile&, const PhotoFile&) = default;
};

struct PhotoImportResult {
    int64_t matched = 0;
    std::vector<std::string> skipped;  // whole file names, in input order

    Json toJson() const;
    static PhotoImportResult fromJson(const Json& json);
    friend bool operator==(const PhotoImportResult&, const PhotoImportResult&) = default;
};

}  // namespace vevuvez
