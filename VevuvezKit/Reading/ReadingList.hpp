#pragma once

// What staff put on the pupils' home page: reading lists of titles and short library news.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

struct Student;

struct ReadingList {
    struct Entry {
        std::string key;  // the title key; the only part stored
        std::string title;
        std::string authors;

        Json toJson() const;
        static Entry fromJson(const Json& json);
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    int64_t id = 0;  // 0 until stored
    std::string name;
    std::string details;
    std::vector<Entry> entries;
    std::string audience;  // year groups or forms joined by ", "; empty for everyone

    // The audience cut at ",", ";" and line breaks, each piece trimmed, empty pieces dropped.
    std::vector<std::string> audienceGroups() const;
    // Everyone sees a list without groups; a list with groups only a pupil whose year group or
    // form is one of them, ignoring case.
    bool isVisible(const Student* to) const;

    Json toJson() const;
    // "id" and "name" required; missing details or audience read empty, missing entries as none.
    static ReadingList fromJson(const Json& json);
    friend bool operator==(const ReadingList&, const ReadingList&) = default;
};

struct NewsItem {
    int64_t id = 0;  // 0 until stored
    std::string title;
    std::string body;
    Date postedAt;
    std::optional<Date> expiresAt;  // none: never expires

    // An item whose expiry is `at` is no longer current.
    bool isCurrent(Date at) const { return !expiresAt || at < *expiresAt; }

    Json toJson() const;
    static NewsItem fromJson(const Json& json);
    friend bool operator==(const NewsItem&, const NewsItem&) = default;
};

}  // namespace vevuvez
