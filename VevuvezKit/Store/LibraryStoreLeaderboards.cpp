#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/Calls/ReadingFeed.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr int64_t sectionRows = 10;

// Names in the reader's language, letter case aside; byte order when no collator can be made.
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale's order puts every capital first, letter case or not: the root order stands in.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).find("POSIX") != std::string_view::npos) locale = icu::Locale::getRoot();
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) collator_.reset();
        if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
    }
    bool operator()(const std::string& a, const std::string& b) const {
        if (!collator_) return text::caseFolded(a) < text::caseFolded(b);
        UErrorCode status = U_ZERO_ERROR;
        return collator_->compareUTF8(a, b, status) == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

std::vector<LeaderboardEntry> LibraryStore::leaderboard(std::optional<LeaderboardPeriod> period,
                                                        std::optional<LeaderboardMeasure> measure,
                                                        const std::optional<std::string>& form,
                                                        const std::optional<std::string>& subject, int64_t limit,
                                                        Date now) {
    if (remote_) return remoteCall(calls::leaderboard, period, measure, form, subject, limit);
    LibrarySettings s = settings();
    std::string limitedTo = text::trimmed(subject.value_or(""));
    LeaderboardPeriod over = period.value_or(s.leaderboardPeriod);
    LeaderboardMeasure by = measure.value_or(s.leaderboardMeasure);
    int64_t start = periodStart(over, Calendar::current(), now).databaseValue();

    // One row per pupil and title given back since the start.
    auto rows = db_.query(
        "SELECT loans.student_id, books.title_key, MAX(books.page_count) AS pages, students.first_name, "
        "students.last_name, students.form\n"
        "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id\n"
        "WHERE loans.returned_at IS NOT NULL AND loans.returned_at >= ? AND students.left_at IS NULL\n"
        "  AND (? = '' OR instr(lower(books.subjects), lower(?)) > 0)\n"
        "GROUP BY loans.student_id, books.title_key",
        {start, limitedTo, limitedTo});

    std::vector<LeaderboardEntry> entries;
    std::unordered_map<int64_t, size_t> byStudent;
    for (const auto& row : rows) {
        std::string rowForm = row.string("form");
        if (form && !text::equalsIgnoringCase(rowForm, *form)) continue;
        int64_t id = row.int_("student_id");
        auto [at, added] = byStudent.try_emplace(id, entries.size());
        if (added)
            entries.push_back({.studentID = id,
                               .name = LeaderboardEntry::displayName(row.string("first_name"), row.string("last_name")),
                               .form = rowForm});
        LeaderboardEntry& entry = entries[at->second];
        entry.books += 1;
        entry.pages += row.int_("pages");
    }

    NameOrder names;
    std::stable_sort(entries.begin(), entries.end(), [&](const LeaderboardEntry& a, const LeaderboardEntry& b) {
        if (a.value(by) != b.value(by)) return a.value(by) > b.value(by);
        return names(a.name, b.name);
    });
    entries.resize(std::min(entries.size(), size_t(std::max<int64_t>(limit, 1))));
    for (size_t p = 0; p < entries.size(); ++p)
        entries[p].rank =
            p > 0 && entries[p].value(by) == entries[p - 1].value(by) ? entries[p - 1].rank : int64_t(p + 1);
    return entries;
}

std::vector<std::string> LibraryStore::leaderboardForms() {
    if (remote_) return remoteCall(calls::leaderboardForms);
    std::vector<std::string> forms;
    for (const auto& row : db_.query(
             "SELECT DISTINCT form FROM students WHERE left_at IS NULL AND form != '' ORDER BY form COLLATE NOCASE"))
        forms.push_back(row.string("form"));
    return forms;
}

std::vector<LeaderboardSection> LibraryStore::leaderboardSections(Date now) {
    if (remote_) return remoteCall(calls::leaderboardSections);
    LibrarySettings s = settings();
    std::vector<LeaderboardSection> sections;
    auto board = [&](const std::string& heading, LeaderboardPeriod period, LeaderboardMeasure measure,
                     const std::optional<std::string>& subject, bool byClass) {
        if (byClass) {
            for (const auto& form : leaderboardForms()) {
                auto rows = leaderboard(period, measure, form, subject, sectionRows, now);
                if (!rows.empty()) sections.push_back({heading, form, measure, std::move(rows)});
            }
        } else {
            auto rows = leaderboard(period, measure, std::nullopt, subject, sectionRows, now);
            if (!rows.empty()) sections.push_back({heading, std::nullopt, measure, std::move(rows)});
        }
    };
    if (s.leaderboard != LeaderboardMode::off)
        board(title(s.leaderboardMeasure) + headingSeparator + title(s.leaderboardPeriod), s.leaderboardPeriod,
              s.leaderboardMeasure, std::nullopt, s.leaderboard == LeaderboardMode::form);
    for (const auto& custom : customLeaderboards(s))
        board(custom.title(), custom.period, custom.measure, custom.subject, custom.byClass);
    return sections;
}

}  // namespace vevuvez
