#pragma once

// Medium date texts for many times at once: one formatter, and each quarter hour formatted once
// (every time zone's offset is a whole number of quarter hours, so a quarter never spans two days).

#include <cmath>
#include <string>
#include <unordered_map>

#include "VevuvezKit/Records/RegionalFormats.hpp"

namespace vevuvez {

class DayTexts {
public:
    DayTexts()
        : formatter_(AppFormat::makeDateFormatter(DateFormatter::Style::mediumStyle, DateFormatter::Style::none,
                                                  AppFormat::interfaceLanguageCode())) {}

    const std::string& operator()(Date date) {
        auto quarter = int64_t(std::floor(date.secondsSince1970 / 900));
        auto found = texts_.find(quarter);
        if (found != texts_.end()) return found->second;
        return texts_.emplace(quarter, formatter_.string(date)).first->second;
    }

private:
    DateFormatter formatter_;
    std::unordered_map<int64_t, std::string> texts_;
};

}  // namespace vevuvez
