#pragma once

// Reading challenges between schools, as the challenge service describes them, and what this
// school keeps of its part in them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// The day a challenge's day text names ("2025-03-01", also "2025-3-1"): the pieces between "-"
// that read as whole numbers must be exactly three, a real date. None for anything else.
std::optional<int64_t> challengeDay(std::string_view text);

struct Challenge {
    int64_t id = 0;
    std::string title;
    std::string details;
    std::string metric;  // "pages" counts pages per student; anything else books per student
    double goal = 0;
    std::string starts;  // the first day
    std::string ends;    // the last day, included
    int64_t schools = 0;
    int64_t completed = 0;

    bool usesPages() const { return metric == "pages"; }
    // "pages per student" or "books per student", translated.
    std::string metricLabel() const;
    // The start of the first day; a moment that never comes when `starts` is no day.
    Date startDate(const Calendar& calendar = Calendar::current()) const;
    // The midnight after the last day; a moment long past when `ends` is no day.
    Date endDate(const Calendar& calendar = Calendar::current()) const;
    bool hasStarted(Date at, const Calendar& calendar = Calendar::current()) const { return at >= startDate(calendar); }
    bool hasEnded(Date at, const Calendar& calendar = Calendar::current()) const { return at >= endDate(calendar); }
    bool isRunning(Date at, const Calendar& calendar = Calendar::current()) const {
        return hasStarted(at, calendar) && !hasEnded(at, calendar);
    }

    Json toJson() const;
    static Challenge fromJson(const Json& json);
    friend bool operator==(const Challenge&, const Challenge&) = default;
};

// One school's row on a challenge's board.
struct ChallengeRow {
    int64_t rank = 0;
    std::string name;  // as the service shows it
    double score = 0;
    int64_t students = 0;
    bool completed = false;
    bool you = false;  // the asking school's row

    std::string id() const { return std::to_string(rank) + "-" + name; }

    Json toJson() const;
    static ChallengeRow fromJson(const Json& json);
    friend bool operator==(const ChallengeRow&, const ChallengeRow&) = default;
};

// This school's place in one challenge.
struct ChallengeStanding {
    int64_t rank = 0;
    int64_t of = 0;
    double score = 0;
    bool completed = false;

    Json toJson() const;
    static ChallengeStanding fromJson(const Json& json);
    friend bool operator==(const ChallengeStanding&, const ChallengeStanding&) = default;
};

struct ChallengeStatus {
    Challenge challenge;
    bool joined = false;
    std::optional<ChallengeStanding> mine;
    std::vector<ChallengeRow> top;  // empty when the board wasn't asked for

    int64_t id() const { return challenge.id; }

    Json toJson() const;
    static ChallengeStatus fromJson(const Json& json);
    friend bool operator==(const ChallengeStatus&, const ChallengeStatus&) = default;
};

// What one refresh found.
struct ChallengeOverview {
    std::vector<ChallengeStatus> challenges;  // in display order
    Date updated = Date::now();

    Json toJson() const;
    static ChallengeOverview fromJson(const Json& json);
    friend bool operator==(const ChallengeOverview&, const ChallengeOverview&) = default;
};

// The school's registration at the challenge service; both values come from the service.
struct ChallengeAccount {
    std::string schoolID;
    std::string secret;  // sent with every call that acts for the school; never shown or logged

    Json toJson() const;
    static ChallengeAccount fromJson(const Json& json);
    friend bool operator==(const ChallengeAccount&, const ChallengeAccount&) = default;
};

// What the school reports for one challenge.
struct ChallengeTotals {
    int64_t books = 0;
    int64_t pages = 0;
    int64_t students = 0;

    Json toJson() const;
    static ChallengeTotals fromJson(const Json& json);
    friend bool operator==(const ChallengeTotals&, const ChallengeTotals&) = default;
};

// The one error of the challenge work, its text for staff. A text the service sent is kept as it
// wrote it: whatever shows it as markup escapes it.
class ChallengeError : public Error {
public:
    explicit ChallengeError(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    std::string description() const override { return text_; }
    std::string caseName() const override { return "challenge"; }
    friend bool operator==(const ChallengeError& a, const ChallengeError& b) { return a.text_ == b.text_; }

private:
    std::string text_;
};

}  // namespace vevuvez
