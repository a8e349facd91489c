/*
 * Checks how dates, locales and region names are written for the UK and US styles in different
 * interface languages. The results depend on three process-wide settings: ICU's default time zone,
 * the region in AppFormat and the translator's language. The fixture sets all three before each of
 * its tests and puts them back afterwards, so a test may change them freely. The last two tests
 * change the zone between calls, to show that a day's text follows the zone in force now and not
 * an earlier one.
 */
#include <gtest/gtest.h>

#include <memory>

#include <unicode/timezone.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

using namespace vevuvez;
using ostrin::Translator;
using Style = DateFormatter::Style;

namespace {

// Dates are written in the computer's time zone; the tests fix it and the region.
class RegionalFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // createDefault returns a copy the caller owns, so the machine's own zone can be kept
        // until TearDown.
        savedZone_.reset(icu::TimeZone::createDefault());
        // adoptDefault takes ownership of the new zone, so it mustn't be deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/London"));
        AppFormat::setRegion(RegionStyle::uk);
        Translator::reset();
    }
    void TearDown() override {
        // setDefault copies its argument, unlike adoptDefault, so savedZone_ still owns and frees
        // the saved zone.
        icu::TimeZone::setDefault(*savedZone_);
        AppFormat::setRegion(RegionStyle::uk);
        Translator::reset();
    }
    std::unique_ptr<icu::TimeZone> savedZone_;
};

// 16 December 2024, 14:30 in London (UTC in winter).
const Date kSixteenthOfDecember = Date(1734359400);

}  // namespace

TEST(RegionStyle, RawTextsAndTraits) {
    EXPECT_EQ(fromRawValue<RegionStyle>("us"), RegionStyle::us);
    EXPECT_EQ(fromRawValue<RegionStyle>("uk"), RegionStyle::uk);
    // Neither the displayed title, capitals nor the country code "gb" is accepted; only the exact
    // raw texts are.
    for (const char* other : {"US", "United States", "UK", "gb", ""}) EXPECT_FALSE(fromRawValue<RegionStyle>(other));
    EXPECT_EQ(allCases<RegionStyle>(), (std::array{RegionStyle::uk, RegionStyle::us}));
    EXPECT_EQ(RegionStyles::wordingRegion(RegionStyle::us), "US");
    // The UK style gives no wording region, so callers must handle the empty value.
    EXPECT_FALSE(RegionStyles::wordingRegion(RegionStyle::uk));
    EXPECT_EQ(RegionStyles::currencySymbol(RegionStyle::uk), "£");
    EXPECT_EQ(RegionStyles::currencySymbol(RegionStyle::us), "$");
    EXPECT_EQ(RegionStyles::title(RegionStyle::us), "United States");
}

TEST_F(RegionalFormatsTest, TitleIsTranslated) {
    Translator::addSource({std::string(VV_TEST_DATA_DIR) + "/Records", "Resources/Localization"});
    Translator::setLanguage(ostrin::AppLanguage::german);
    EXPECT_EQ(RegionStyles::title(RegionStyle::uk), "Vereinigtes Königreich");
}

TEST_F(RegionalFormatsTest, LocaleFollowsTheRegionThenTheLanguage) {
    struct Case {
        RegionStyle region;
        const char* code;
        const char* locale;
    };
    // The US style gives en_US whatever the language. The UK style gives en_GB for English and the
    // language's own locale for others, with the hyphen turned into an underscore: pt-BR becomes
    // pt_BR.
    const Case cases[] = {
        {RegionStyle::uk, "en", "en_GB"},    {RegionStyle::uk, "de", "de"},           {RegionStyle::uk, "fr", "fr"},
        {RegionStyle::uk, "pt-BR", "pt_BR"}, {RegionStyle::uk, "zh-Hans", "zh_Hans"}, {RegionStyle::us, "en", "en_US"},
        {RegionStyle::us, "de", "en_US"},    {RegionStyle::us, "ja", "en_US"},
    };
    for (const auto& c : cases) {
        AppFormat::setRegion(c.region);
        EXPECT_STREQ(AppFormat::locale(c.code).getName(), c.locale) << c.code;
    }
}

TEST_F(RegionalFormatsTest, DateTextsAsICUWritesThem) {
    struct Case {
        RegionStyle region;
        const char* code;
        const char* date;
        const char* dateTime;
    };
    // In the US time the character before PM is a narrow no-break space, U+202F; an ordinary space
    // wouldn't match. The last row shows the region outweighing the German language code.
    const Case cases[] = {
        {RegionStyle::uk, "en", "16 Dec 2024", "16 Dec 2024, 14:30"},
        {RegionStyle::us, "en", "Dec 16, 2024", "Dec 16, 2024, 2:30\u202fPM"},
        {RegionStyle::uk, "de", "16.12.2024", "16.12.2024, 14:30"},
        {RegionStyle::uk, "fr", "16 d\u00e9c. 2024", "16 d\u00e9c. 2024, 14:30"},
        {RegionStyle::us, "de", "Dec 16, 2024", "Dec 16, 2024, 2:30\u202fPM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        AppFormat::setRegion(c.region);
        EXPECT_EQ(AppFormat::dateText(kSixteenthOfDecember, c.code), c.date);
        EXPECT_EQ(AppFormat::dateTimeText(kSixteenthOfDecember, c.code), c.dateTime);
    }
    // The last row left the region at US, and the 24-hour "14:30" below needs the UK style.
    AppFormat::setRegion(RegionStyle::uk);
    EXPECT_EQ(AppFormat::makeDateFormatter(Style::none, Style::none, "en").string(kSixteenthOfDecember), "");
    EXPECT_EQ(AppFormat::makeDateFormatter(Style::none, Style::shortStyle, "de").string(kSixteenthOfDecember), "14:30");
}

TEST_F(RegionalFormatsTest, DefaultLanguageIsTheInterfaceLanguage) {
    Translator::setLanguage(ostrin::AppLanguage::german);
    EXPECT_EQ(AppFormat::interfaceLanguageCode(), "de");
    // With no language code given, the text follows the interface language, so the same moment
    // reads differently after setLanguage.
    EXPECT_EQ(AppFormat::dateText(kSixteenthOfDecember), "16.12.2024");
    Translator::setLanguage(ostrin::AppLanguage::english);
    EXPECT_EQ(AppFormat::dateTimeText(kSixteenthOfDecember), "16 Dec 2024, 14:30");
}

TEST_F(RegionalFormatsTest, FormatterKeepsTheRegionItWasMadeWith) {
    // The locale is settled when the formatter is made. Code that keeps one must make it anew
    // after a change of region.
    DateFormatter uk = AppFormat::makeDateFormatter(Style::mediumStyle, Style::none, "en");
    AppFormat::setRegion(RegionStyle::us);
    EXPECT_EQ(uk.string(kSixteenthOfDecember), "16 Dec 2024");
    EXPECT_STREQ(uk.locale().getName(), "en_GB");
}

TEST_F(RegionalFormatsTest, DayMonthIsInTheInterfaceLanguage) {
    const std::pair<ostrin::AppLanguage, const char*> cases[] = {
        {ostrin::AppLanguage::english, "16 Dec"},    {ostrin::AppLanguage::german, "16. Dez."},
        {ostrin::AppLanguage::japanese, "12月16日"}, {ostrin::AppLanguage::russian, "16 дек."},
        {ostrin::AppLanguage::french, "16 déc."},
    };
    for (const auto& [language, expected] : cases) {
        Translator::setLanguage(language);
        // dayMonth is given no language code here, so the translator decides: with the UK region
        // the order, dots and month names are those of each language. With English and the US
        // region the month comes first.
        EXPECT_EQ(AppFormat::dayMonth(kSixteenthOfDecember), expected);
    }
    Translator::setLanguage(ostrin::AppLanguage::english);
    AppFormat::setRegion(RegionStyle::us);
    EXPECT_EQ(AppFormat::dayMonth(kSixteenthOfDecember), "Dec 16");
}

TEST_F(RegionalFormatsTest, DatesFollowTheTimeZoneSetSince) {
    const Date lateOnTheSixteenth = Date(1734391800);  // 23:30 in London, 08:30 the next day in Tokyo
    struct Case {
        const char* zone;
        const char* date;
        const char* dateTime;
        const char* dayMonth;
    };
    // London comes back after Tokyo on purpose: a text or formatter kept from the zone before
    // would give the wrong day in one of the three rows.
    const Case cases[] = {
        {"Europe/London", "16 Dec 2024", "16 Dec 2024, 23:30", "16 Dec"},
        {"Asia/Tokyo", "17 Dec 2024", "17 Dec 2024, 08:30", "17 Dec"},
        {"Europe/London", "16 Dec 2024", "16 Dec 2024, 23:30", "16 Dec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        EXPECT_EQ(AppFormat::dateText(lateOnTheSixteenth, "en"), c.date);
        EXPECT_EQ(AppFormat::dateTimeText(lateOnTheSixteenth, "en"), c.dateTime);
        EXPECT_EQ(AppFormat::dayMonth(lateOnTheSixteenth), c.dayMonth);
    }
}

// Day texts made once are given again for other moments of the same day where the zone is: each
// moment here sits a minute or an hour from a local midnight, and some come round again.
TEST_F(RegionalFormatsTest, ADaysTextIsTheDayWhereTheZoneIs) {
    struct Case {
        const char* zone;
        double at;
        const char* date;
        const char* dayMonth;
    };
    // Los Angeles midnight is 1734336000, and the row 60 seconds earlier must still read as the
    // 15th. In London 31 March 2024 lasts only 23 hours. Its midnight, 1711843200, plus 86400 is
    // already 01:00 on 1 April, so a day reckoned as 24 hours would wrongly take in 1711927800,
    // which is 00:30 on 1 April.
    const Case cases[] = {
        {"America/Los_Angeles", 1734335940, "15 Dec 2024", "15 Dec"},  // 23:59 on the 15th
        {"America/Los_Angeles", 1734336000, "16 Dec 2024", "16 Dec"},  // midnight
        {"America/Los_Angeles", 1734422340, "16 Dec 2024", "16 Dec"},  // 23:59 on the 16th
        {"America/Los_Angeles", 1734335940, "15 Dec 2024", "15 Dec"},
        {"Europe/London", 1711841400, "30 Mar 2024", "30 Mar"},  // 23:30 GMT
        {"Europe/London", 1711845000, "31 Mar 2024", "31 Mar"},  // 00:30 GMT, the clocks go forward at 01:00
        {"Europe/London", 1711927800, "1 Apr 2024", "1 Apr"},    // 00:30 BST
        {"Europe/London", 1711841400, "30 Mar 2024", "30 Mar"},
    };
    for (const auto& c : cases) {
        // The whole number keeps the trace readable, since to_string would add six decimals to a
        // double.
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(int64_t(c.at)));
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        EXPECT_EQ(AppFormat::dateText(Date(c.at), "en"), c.date);
        EXPECT_EQ(AppFormat::dayMonth(Date(c.at)), c.dayMonth);
    }
}
