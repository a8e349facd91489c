/*
 * Checks amounts of money as text, and the holiday periods that loans and fines depend on. Amounts
 * are integers in hundredths of the currency. Money::format writes them the same way in every
 * language, while Money::shown follows the interface language, which is global state in
 * ostrin::Translator. Tests that change the language therefore put it back through a local
 * object's destructor. Parsing turns typed text into hundredths or into nothing.
 */
#include <gtest/gtest.h>

#include <climits>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

using namespace vevuvez;

TEST(Money, Format) {
    struct Case {
        int64_t amount;
        const char* symbol;
        const char* text;
    };
    // The sign goes before the symbol, and thousands are not grouped. INT64_MIN has no positive
    // counterpart in 64 bits, so its row fails if the amount is simply negated.
    const Case cases[] = {
        {250, "£", "£2.50"},
        {150, "£", "£1.50"},
        {5, "£", "£0.05"},
        {0, "$", "$0.00"},
        {-250, "£", "-£2.50"},
        {250, "", "2.50"},
        {123456789, "€", "€1234567.89"},
        {INT64_MIN, "£", "-£92233720368547758.08"},
        {INT64_MAX, "", "92233720368547758.07"},
    };
    for (const auto& c : cases) EXPECT_EQ(Money::format(c.amount, c.symbol), c.text) << c.amount;
}

TEST(Money, ShownAsTheInterfaceLanguageWritesIt) {
    // Restores English when the test ends, even if it ends early, so that later tests don't
    // inherit the last language of the table.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt); }
    } restore;
    using ostrin::AppLanguage;
    struct Case {
        AppLanguage language;
        int64_t amount;
        const char* symbol;
        std::string text;
    };
    // Amounts stay in hundredths even for the yen and the won: 280000 is 2,800 yen, and 280 is
    // shown as 2.8 with no trailing zero. The symbol alone doesn't settle the digits, since "¥"
    // with 280 gives "¥2.8" in Japanese but "¥2.80" in Chinese.
    const Case cases[] = {
        // English exactly as format() writes it, grouping and all.
        {AppLanguage::english, 260, "£", "£2.60"},
        {AppLanguage::english, -123456, "€", "-€1234.56"},
        {AppLanguage::german, 260, "€", "2,60\u00A0€"},
        {AppLanguage::german, -123456, "£", "-1.234,56\u00A0£"},
        {AppLanguage::german, 5, "", "0,05"},
        {AppLanguage::french, 260, "€", "2,60\u00A0€"},
        {AppLanguage::french, 123456, "€", "1\u202F234,56\u00A0€"},
        {AppLanguage::japanese, 260, "€", "€2.60"},
        {AppLanguage::japanese, -123456, "£", "-£1,234.56"},
        {AppLanguage::japanese, INT64_MIN, "$", "-$92,233,720,368,547,758.08"},
        // The yen and the won have no minor unit: none is written unless the amount has one.
        {AppLanguage::japanese, 280000, "¥", "¥2,800"},
        {AppLanguage::japanese, 280, "¥", "¥2.8"},
        {AppLanguage::japanese, 275, "¥", "¥2.75"},
        {AppLanguage::korean, 150000, "₩", "₩1,500"},
        {AppLanguage::korean, 150, "₩", "₩1.5"},
        {AppLanguage::english, 150000, "¥", "¥1500"},
        {AppLanguage::english, 150, "¥", "¥1.5"},
        {AppLanguage::german, 100, "¥", "1 ¥"},
        // The yuan, which Chinese writes "¥" too, keeps its two.
        {AppLanguage::simplifiedChinese, 280, "¥", "¥2.80"},
        // A currency written as a word goes after the number, closed up in Japanese, Chinese and
        // Korean, with the currency's digits.
        {AppLanguage::japanese, 19000, "円", "190円"},
        {AppLanguage::japanese, 1900000, "円", "19,000円"},
        {AppLanguage::korean, 150000, "원", "1,500원"},
        {AppLanguage::simplifiedChinese, 250, "元", "2.50元"},
        {AppLanguage::russian, 25050, "руб.", "250,50\u00A0руб."},
        {AppLanguage::german, 250, "CHF", "2,50\u00A0CHF"},
    };
    for (const Case& c : cases) {
        ostrin::Translator::setLanguage(c.language, std::nullopt);
        EXPECT_EQ(Money::shown(c.amount, c.symbol), c.text) << ostrin::AppLanguages::rawValue(c.language);
        // What fields and files hold stays the same in every language.
        EXPECT_EQ(Money::format(c.amount, c.symbol).find(','), std::string::npos);
    }
}

// A library that takes a currency without minor units while its fines are the defaults gets fines
// of whole units ("¥10" a day, not "¥0.1"); fines the school chose stay as they are.
TEST(Money, ADefaultFineFitsTheCurrency) {
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::japanese, std::nullopt);
    // Ten yen is stored as 1000 hundredths, a hundred times the usual default of 10, which would
    // show as "¥0.1".
    EXPECT_EQ(Money::shown(Money::defaultFinePerDay("¥"), "¥"), "¥10");
    EXPECT_EQ(Money::shown(Money::defaultFinePerDay("円"), "円"), "10円");
    EXPECT_EQ(Money::shown(Money::defaultFineMaxPerLoan("円"), "円"), "500円");
    // For a currency with minor units the defaults must agree with those of new settings, or the
    // two places would drift apart.
    EXPECT_EQ(Money::defaultFinePerDay("£"), LibrarySettings().finePerDay);
    EXPECT_EQ(Money::defaultFineMaxPerLoan("£"), LibrarySettings().fineMaxPerLoan);
}

// The Japanese sentence as the desk and the mails say it, from the core table.
TEST(Money, AYenSentenceReadsAsJapaneseWritesIt) {
    // Starts from a reset translator, so that the sentence can come only from the source added
    // next.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    struct BackToEnglish {
        // This test adds a source as well as a language, so it ends with a full reset, not just a
        // change back to English.
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::japanese, std::nullopt);
    EXPECT_EQ(tr("Fines owed: %@", {Money::shown(19000, "円")}), "未払いの延滞料: 190円");
    // Half a yen is still shown when the amount has one, here 19050 / 100 = 190.5.
    EXPECT_EQ(tr("Fines owed: %@", {Money::shown(19050, "円")}), "未払いの延滞料: 190.5円");
}

TEST(Money, Parse) {
    struct Case {
        const char* text;
        std::optional<int64_t> amount;
    };
    // Spaces around the text and a sign or symbol in front are dropped, and either a point or a
    // comma may mark the decimals. One decimal means tens, so "2.5" is 250. A third decimal is
    // refused, not rounded, and so is a second separator, which rules out grouped thousands such
    // as "1,000.00". The largest amount taken is 999999.99.
    const Case cases[] = {
        {"2.50", 250},
        {"2.5", 250},
        {"2", 200},
        {" £2,50 ", 250},
        {"$ 12.05", 1205},
        {"999999.99", 99999999},
        {"0", 0},
        {"2.", 200},
        {".5", 50},
        {"£.05", 5},
        {"-1.00", 100},
        {"1000000", std::nullopt},
        {"0001000000", std::nullopt},
        {"2.505", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,000.00", std::nullopt},
        {"2 50", std::nullopt},
        {"2.5p", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"£", std::nullopt},
        {"abc", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Money::parse(c.text), c.amount) << c.text;
}

TEST(HolidayPeriod, ValidWhenBothDaysAreRealAndInOrder) {
    struct Case {
        const char* start;
        const char* end;
        bool valid;
    };
    // The days are compared as dates, not as text: "2024-2-9" sorts after "2024-02-09" as a
    // string, yet the two are the same day and make a valid period. One day on its own is valid
    // too. Each date needs exactly three parts in year, month, day order, made of digits only, so
    // a plus sign, a leading space or a fourth part is refused.
    const Case cases[] = {
        {"2024-12-20", "2025-01-03", true},  {"2024-12-20", "2024-12-20", true},
        {"2024-2-9", "2024-02-09", true},    {"2024-02-29", "2024-03-01", true},
        {"2023-02-29", "2023-03-01", false}, {"2024-12-21", "2024-12-20", false},
        {"2024-13-01", "2024-13-02", false}, {"2024-04-31", "2024-05-01", false},
        {"2024-12-20", "", false},           {"20-12-2024", "2024-12-21", false},
        {"2024/12/20", "2024-12-21", false}, {"2024-12-20-1", "2024-12-21", false},
        {"2024-+1-20", "2024-12-21", false}, {" 2024-12-20", "2024-12-21", false},
        {"2024-00-10", "2024-01-10", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((HolidayPeriod{"Winter", c.start, c.end}.isValid()), c.valid) << c.start << " " << c.end;
}

TEST(HolidayPeriod, Json) {
    HolidayPeriod half{"Half term", "2025-02-17", "2025-02-21"};
    Json j = parseJson(R"({"name": "Half term", "start": "2025-02-17", "end": "2025-02-21"})");
    EXPECT_EQ(half.toJson(), j);
    EXPECT_EQ(HolidayPeriod::fromJson(j), half);
    // Without its end the period can't be decoded; there is no fallback to a single day.
    j.erase("end");
    EXPECT_THROW(HolidayPeriod::fromJson(j), DecodingError);
}
