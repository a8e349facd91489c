#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

class Calendar;
struct HolidayPeriod;
struct LateFine;

// Every setting of one library. A plain value: no field checks or normalises what it is given.
struct LibrarySettings {
    int64_t loanDays = 14;
    int64_t maxLoansPerStudent = 5;
    bool studentsCanBorrow = true;
    bool studentsCanReturn = false;
    bool studentsCanReserve = true;
    bool onlineBookLookup = true;
    bool askToAddMissingBooks = false;
    bool readingJourney = true;
    bool bookRatings = true;
    bool studentRequests = true;
    bool familyLinks = false;
    std::string familyBaseURL;
    bool limitByReadingLevel = false;
    bool remindParents = false;
    BookOfTheWeekMode bookOfTheWeek = BookOfTheWeekMode::off;
    std::string bookOfTheWeekKey;
    LeaderboardMode leaderboard = LeaderboardMode::off;
    LeaderboardMeasure leaderboardMeasure = LeaderboardMeasure::books;
    LeaderboardPeriod leaderboardPeriod = LeaderboardPeriod::month;
    std::string customLeaderboardsJSON = "[]";
    bool challengesOn = false;
    bool challengesListed = false;
    std::string autoReadingLists;
    std::string holidaysJSON = "[]";
    std::string studentSyncSource;
    std::string wondeSchoolID;
    WondeRegion wondeRegion = WondeRegion::uk;
    WondeIDField wondeIDField = WondeIDField::admissionNumber;
    bool wondeLegalNames = false;
    bool wondeIncludeEmails = true;
    CleverIDField cleverIDField = CleverIDField::studentNumber;
    std::string oneRosterBaseURL;
    std::string oneRosterTokenURL;
    std::string oneRosterClientID;
    OneRosterIDField oneRosterIDField = OneRosterIDField::identifier;
    bool oneRosterHomerooms = true;
    bool syncAutomatically = true;
    int64_t syncIntervalHours = 24;
    bool syncReturnsBooks = false;
    bool syncLocksFields = true;
    std::string schoolName;
    std::string language = "System";
    std::string schoolColour;
    RegionStyle region = RegionStyle::uk;
    bool onboardingDone = false;
    bool soundsEnabled = true;
    int64_t soundVolume = 70;
    bool backupsEnabled = true;
    std::string backupFolder;
    int64_t backupIntervalHours = 24;
    int64_t backupKeepDays = 30;
    int64_t reservationHoldDays = 7;
    std::string studentIDPrefix = "S";
    int64_t studentIDDigits = 4;
    int64_t studentIDStart = 1;
    bool finesEnabled = false;
    int64_t finePerDay = 10;
    int64_t fineGraceDays = 0;
    int64_t fineMaxPerLoan = 500;
    int64_t fineBlockAt = 0;
    std::string currencySymbol = "£";
    bool receiptsAuto = false;
    ReceiptSize receiptSize = ReceiptSize::slip;
    std::string receiptPrinter;
    std::string receiptFooter;
    bool remindersAuto = false;
    std::string smtpHost;
    int64_t smtpPort = 587;
    MailSecurity smtpSecurity = MailSecurity::startTLS;
    std::string smtpUser;
    std::string fromName;
    std::string fromAddress;
    int64_t remindDueSoonDays = 2;
    int64_t remindOverdueAfterDays = 1;
    int64_t remindOverdueEveryDays = 7;
    bool remindTeachers = false;
    bool remindReservations = true;
    int64_t remindFromHour = 8;
    bool summaryAuto = false;
    std::string summaryDates;
    std::string summaryNote;
    std::string dueSoonSubject;
    std::string dueSoonBody;
    std::string overdueSubject;
    std::string overdueBody;
    std::string readySubject;
    std::string readyBody;

    static constexpr size_t fieldCount = 87;

    // Calls v(key, field…) for every field in declared order, with that field of each record given
    // (const or not). Field types: int64_t, bool, std::string and the RawValueEnum choice lists.
    template <class Visitor, class... Self>
    static void forEachField(Visitor&& v, Self&... s) {
        v("loanDays", s.loanDays...);
        v("maxLoansPerStudent", s.maxLoansPerStudent...);
        v("studentsCanBorrow", s.studentsCanBorrow...);
        v("studentsCanReturn", s.studentsCanReturn...);
        v("studentsCanReserve", s.studentsCanReserve...);
        v("onlineBookLookup", s.onlineBookLookup...);
        v("askToAddMissingBooks", s.askToAddMissingBooks...);
        v("readingJourney", s.readingJourney...);
        v("bookRatings", s.bookRatings...);
        v("studentRequests", s.studentRequests...);
        v("familyLinks", s.familyLinks...);
        v("familyBaseURL", s.familyBaseURL...);
        v("limitByReadingLevel", s.limitByReadingLevel...);
        v("remindParents", s.remindParents...);
        v("bookOfTheWeek", s.bookOfTheWeek...);
        v("bookOfTheWeekKey", s.bookOfTheWeekKey...);
        v("leaderboard", s.leaderboard...);
        v("leaderboardMeasure", s.leaderboardMeasure...);
        v("leaderboardPeriod", s.leaderboardPeriod...);
        v("customLeaderboardsJSON", s.customLeaderboardsJSON...);
        v("challengesOn", s.challengesOn...);
        v("challengesListed", s.challengesListed...);
        v("autoReadingLists", s.autoReadingLists...);
        v("holidaysJSON", s.holidaysJSON...);
        v("studentSyncSource", s.studentSyncSource...);
        v("wondeSchoolID", s.wondeSchoolID...);
        v("wondeRegion", s.wondeRegion...);
        v("wondeIDField", s.wondeIDField...);
        v("wondeLegalNames", s.wondeLegalNames...);
        v("wondeIncludeEmails", s.wondeIncludeEmails...);
        v("cleverIDField", s.cleverIDField...);
        v("oneRosterBaseURL", s.oneRosterBaseURL...);
        v("oneRosterTokenURL", s.oneRosterTokenURL...);
        v("oneRosterClientID", s.oneRosterClientID...);
        v("oneRosterIDField", s.oneRosterIDField...);
        v("oneRosterHomerooms", s.oneRosterHomerooms...);
        v("syncAutomatically", s.syncAutomatically...);
        v("syncIntervalHours", s.syncIntervalHours...);
        v("syncReturnsBooks", s.syncReturnsBooks...);
        v("syncLocksFields", s.syncLocksFields...);
        v("schoolName", s.schoolName...);
        v("language", s.language...);
        v("schoolColour", s.schoolColour...);
        v("region", s.region...);
        v("onboardingDone", s.onboardingDone...);
        v("soundsEnabled", s.soundsEnabled...);
        v("soundVolume", s.soundVolume...);
        v("backupsEnabled", s.backupsEnabled...);
        v("backupFolder", s.backupFolder...);
        v("backupIntervalHours", s.backupIntervalHours...);
        v("backupKeepDays", s.backupKeepDays...);
        v("reservationHoldDays", s.reservationHoldDays...);
        v("studentIDPrefix", s.studentIDPrefix...);
        v("studentIDDigits", s.studentIDDigits...);
        v("studentIDStart", s.studentIDStart...);
        v("finesEnabled", s.finesEnabled...);
        v("finePerDay", s.finePerDay...);
        v("fineGraceDays", s.fineGraceDays...);
        v("fineMaxPerLoan", s.fineMaxPerLoan...);
        v("fineBlockAt", s.fineBlockAt...);
        v("currencySymbol", s.currencySymbol...);
        v("receiptsAuto", s.receiptsAuto...);
        v("receiptSize", s.receiptSize...);
        v("receiptPrinter", s.receiptPrinter...);
        v("receiptFooter", s.receiptFooter...);
        v("remindersAuto", s.remindersAuto...);
        v("smtpHost", s.smtpHost...);
        v("smtpPort", s.smtpPort...);
        v("smtpSecurity", s.smtpSecurity...);
        v("smtpUser", s.smtpUser...);
        v("fromName", s.fromName...);
        v("fromAddress", s.fromAddress...);
        v("remindDueSoonDays", s.remindDueSoonDays...);
        v("remindOverdueAfterDays", s.remindOverdueAfterDays...);
        v("remindOverdueEveryDays", s.remindOverdueEveryDays...);
        v("remindTeachers", s.remindTeachers...);
        v("remindReservations", s.remindReservations...);
        v("remindFromHour", s.remindFromHour...);
        v("summaryAuto", s.summaryAuto...);
        v("summaryDates", s.summaryDates...);
        v("summaryNote", s.summaryNote...);
        v("dueSoonSubject", s.dueSoonSubject...);
        v("dueSoonBody", s.dueSoonBody...);
        v("overdueSubject", s.overdueSubject...);
        v("overdueBody", s.overdueBody...);
        v("readySubject", s.readySubject...);
        v("readyBody", s.readyBody...);
    }

    // The 87 coding keys, one per field, in declared order.
    static const std::array<std::string_view, fieldCount>& codingKeys();
    static bool isCodingKey(std::string_view name);

    // Every key, each field written whatever its value.
    Json toJson() const;
    // Every key required with its field's JSON type; choice texts matched exactly.
    static LibrarySettings fromJson(const Json& json);

    // "Please return your books on time. Thank you!", translated.
    static std::string defaultReceiptFooter();
    // The stored footer as it is, or the default when it is blank.
    std::string receiptFooterText() const;
    // "#" and six upper-case hexadecimal digits, or empty for anything else.
    static std::string normalisedColour(std::string_view text);

    // The range a number setting keeps on every road, and whether it is an amount of money in
    // minor units; none for a key that is no number setting. The store refuses a changed number
    // outside it; the desktop's setters and the web's number boxes hold what is typed to it.
    struct NumberRange {
        int64_t lowest;
        int64_t highest;
        bool money = false;
    };
    static std::optional<NumberRange> numberRange(std::string_view key);
    // A student ID: the prefix trimmed, then `number` (a negative one as 0) with leading zeros up to
    // studentIDDigits, at most 12; a longer number is never cut.
    std::string formatStudentID(int64_t number) const;

    struct RGB {
        double red, green, blue;  // 0 to 1
        friend bool operator==(const RGB&, const RGB&) = default;
    };
    std::optional<RGB> schoolColourRGB() const;

    // Circulation rules over these settings, defined with circulation (VevuvezKit/Circulation/,
    // whose Fine.hpp, HolidayPeriod.hpp and Core/Calendar.hpp their callers include).
    // The periods of holidaysJSON as stored, in order; text that doesn't decode gives none.
    std::vector<HolidayPeriod> holidays() const;
    // Writes the valid periods, in order, as JSON into holidaysJSON; the others are left out.
    void setHolidays(const std::vector<HolidayPeriod>& periods);
    // When a loan made or renewed at `from` is due: `loanDays` days later, counted in calendar
    // days around the school holidays when there are any (see DueDates.cpp). Never fails.
    Date dueDate(Date from, const Calendar& calendar) const;
    // The late fine of a loan due at `dueAt` and given back (or still out) at `returnedAt`;
    // nothing unless fines are on, `finePerDay` is at least 1 and the return is after the due time.
    LateFine lateFine(Date dueAt, Date returnedAt, const Calendar& calendar) const;
    // By the current calendar.
    LateFine lateFine(Date dueAt, Date returnedAt) const;

    // Texts by canonical equivalence, everything else exactly.
    friend bool operator==(const LibrarySettings& a, const LibrarySettings& b);
};

}  // namespace vevuvez
