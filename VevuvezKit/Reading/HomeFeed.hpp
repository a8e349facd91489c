#pragma once

// The pupils' home page as one value: the featured book, current news and rows of titles.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Reading/ReadingList.hpp"
#include "VevuvezKit/Records/BookListing.hpp"

namespace vevuvez {

struct HomeShelf {
    enum class Kind { recommended, new_, popular, list, automatic };

    std::string id;  // "recommended", "new", "popular", "list-<id>" or "auto-<automatic list id>"
    Kind kind = Kind::list;
    std::string title;
    std::string subtitle;
    std::vector<BookListing> listings;  // one per title, in shelf order

    Json toJson() const;
    static HomeShelf fromJson(const Json& json);
    friend bool operator==(const HomeShelf&, const HomeShelf&) = default;
};

template <>
struct RawValues<HomeShelf::Kind> {
    static constexpr std::array<std::string_view, 5> texts{"recommended", "new", "popular", "list", "automatic"};
};

struct HomeFeed {
    static constexpr size_t newsShown = 5;

    std::optional<BookOfTheWeek> featured;
    std::vector<HomeShelf> shelves;
    std::vector<NewsItem> news;
    // Built without a known pupil, so no recommendations could be made.
    bool recommendationsNeedCard = false;

    static HomeFeed empty() { return {}; }

    Json toJson() const;
    static HomeFeed fromJson(const Json& json);
    friend bool operator==(const HomeFeed&, const HomeFeed&) = default;
};

// An automatic shelf staff can switch on, with how many titles it would hold.
struct AutoListOption {
    static constexpr int64_t countedUpTo = 500;

    std::string id;
    std::string title;
    std::string details;
    int64_t count = 0;
    bool enabled = false;

    struct Labels {
        std::string title, details;
    };
    // "loved", "short" and "genre-<genre>", translated; none for any other id.
    static std::optional<Labels> labels(std::string_view id);
    // Every id with labels, in the order options are offered.
    static std::vector<std::string> candidates();

    Json toJson() const;
    static AutoListOption fromJson(const Json& json);
    friend bool operator==(const AutoListOption&, const AutoListOption&) = default;
};

}  // namespace vevuvez
