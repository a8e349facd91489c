#pragma once

// A pupil's reading over a period, as families read it by e-mail or on paper; the period a run of
// summaries covers and the order of its pupils; and a scheduled run that is due.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"

namespace vevuvez {

struct SummaryBook {
    std::string title;
    std::string authors;
    Date borrowedAt;
    std::optional<Date> finishedAt;  // none while the book is out
    std::optional<BookRating> rating;
    int64_t pages = 0;

    Json toJson() const;
    static SummaryBook fromJson(const Json& json);
    friend bool operator==(const SummaryBook&, const SummaryBook&) = default;
};

struct ReadingSummary {
    int64_t studentID = 0;
    std::string studentName;
    std::string firstName;  // the full name when the first name is empty
    std::string group;      // the form, else the year group
    std::string parentEmail;
    bool optedOut = false;
    std::string periodLabel;
    std::optional<Date> from;  // none for "All time" and "Up to …"
    Date to;
    std::vector<SummaryBook> finished;  // one per title, oldest return first
    std::vector<SummaryBook> readingNow;
    int64_t pagesRead = 0;
    std::vector<std::string> genres;  // translated, most read first
    std::vector<std::string> lovedTitles;
    int64_t streakWeeks = 0;
    std::optional<int64_t> previousFinished;  // titles finished in the as long period before
    std::string levelTitle;
    std::string levelSymbol;
    std::string readingLevel;
    std::vector<std::string> tryNext;
    std::string message;

    // A usable parent address and a family that has not stopped the e-mails.
    bool canEmail() const;
    bool hasReading() const { return !finished.empty() || !readingNow.empty(); }

    // "from", "previousFinished" left out when absent; every other key required when read.
    Json toJson() const;
    static ReadingSummary fromJson(const Json& json);
    friend bool operator==(const ReadingSummary&, const ReadingSummary&) = default;
};

// A pupil's line in the list of a run of summaries: what the list shows, without the summary.
struct SummaryCounts {
    int64_t studentID = 0;
    std::string studentName;
    std::string group;  // the form, else the year group
    std::string parentEmail;
    bool optedOut = false;
    int64_t finished = 0;    // the summary's finished titles
    int64_t readingNow = 0;  // the summary's books out

    // As the pupil's summary's canEmail.
    bool canEmail() const;

    Json toJson() const;
    static SummaryCounts fromJson(const Json& json);
    friend bool operator==(const SummaryCounts&, const SummaryCounts&) = default;
};

// The sentences of a summary whose other fields are filled, translated.
std::string summaryMessage(const ReadingSummary& summary);
// The genres with a count, most first; equal counts by raw value.
std::vector<ReadingGenre> rankedGenres(const std::map<ReadingGenre, int64_t>& tally);

// The start, end and translated label of a run's period.
struct SummaryPeriod {
    std::optional<Date> from;
    Date to;
    std::string label;

    // The fixed periods count back from `now`; custom dates become whole local days. Throws
    // missingField when a custom period ends before it starts.
    static SummaryPeriod resolve(const ReportOptions& options, Date now);
    friend bool operator==(const SummaryPeriod&, const SummaryPeriod&) = default;
};

// By class (the form, else the year group), then full name, as people order lists: 7B before 10A.
bool summaryStudentOrder(const Student& a, const Student& b);

// A scheduled run of summaries that is due.
struct ScheduledSummary {
    std::string dateKey;  // "yyyy-MM-dd" of the listed date it serves
    ReportOptions options;
    std::string note;

    // The readable dates of `summaryDates` (split at ",", ";" and line breaks), once each, ascending.
    static std::vector<std::string> dateKeys(const std::string& dates);

    Json toJson() const;
    static ScheduledSummary fromJson(const Json& json);
    friend bool operator==(const ScheduledSummary&, const ScheduledSummary&) = default;
};

}  // namespace vevuvez
