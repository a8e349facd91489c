#pragma once

// Makes an IANA zone the process's default time zone (as TZ would) while it lives.

#include <unicode/timezone.h>

#include <memory>
#include <string>

namespace vevuvez::testing {

class ZoneScope {
public:
    explicit ZoneScope(const std::string& zone) : saved_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~ZoneScope() { icu::TimeZone::setDefault(*saved_); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::unique_ptr<icu::TimeZone> saved_;
};

}  // namespace vevuvez::testing
