/*
 * Checks how numbers are written as text and how the two number fields turn typed text back into
 * values. Typing goes from the field's text through a parser to the binding, and a refused text
 * stays on screen while the value keeps its last good state. In the other direction a new value
 * replaces the text unless the text already reads as that value within 1e-9. The table tests build
 * a fresh value and window for each case, so one case cannot affect the next.
 */
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/ui/Controls.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;

namespace {
class NumberFieldTest : public ToolkitTest {};
}  // namespace

// A plain TEST is enough, since formatDecimal is called without any window.
TEST(FormatDecimal, RoundsHalvesAwayFromZeroAndWritesPlainDecimals) {
    struct Case {
        double value;
        int places;
        std::string text;
    };
    // The places are a maximum: trailing zeros and a bare point are dropped, so 12 with 3 places
    // is "12". A value that rounds to zero also loses its sign, as -0.0001 does. The cases 1.25
    // and -1.25 are exact halves in binary, so they show the rule itself: they become 1.3 and
    // -1.3, where rounding to even would give 1.2. Rounding may carry into a new digit, as in
    // 99999.9999.
    const Case cases[] = {
        {12, 3, "12"},
        {-3, 3, "-3"},
        {0, 3, "0"},
        {-0.0, 3, "0"},
        {-0.0001, 3, "0"},
        {12.5, 3, "12.5"},
        {1.0 / 3, 3, "0.333"},
        {-0.125, 3, "-0.125"},
        {2.0 / 3, 3, "0.667"},
        {0.0005, 3, "0.001"},
        {-0.0005, 3, "-0.001"},
        {99999.9999, 3, "100000"},
        {1.25, 1, "1.3"},
        {-1.25, 1, "-1.3"},
        {7.5, 0, "8"},
        {1e20, 3, "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDecimal(c.value, c.places), c.text) << c.value;
    std::string huge = formatDecimal(1e300, 3);
    // 1e300 is a 1 followed by 300 places, hence 301 digits. Reading the text back must give the
    // same double, so the digits have to be right and not just numerous.
    EXPECT_EQ(huge.size(), 301u) << "written out whole, no exponent";
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(std::strtod(huge.c_str(), nullptr), 1e300);
    EXPECT_EQ(formatDecimal(std::numeric_limits<double>::infinity(), 3), "inf");
    EXPECT_EQ(formatDecimal(std::nan(""), 3), "nan");
}

TEST_F(NumberFieldTest, AcceptsOnlyFiniteNumbersBelow100000) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };  // none: the value stays 7
    // The bound of 100000 is itself excluded, in both signs and in any notation, so "1e3" passes
    // and "1e5" does not. "0x1p3" is a hexadecimal float, 1 times 2 to the power 3. Spaces on
    // either side refuse the text. The last case is a valid number, but it lies 5e-10 from 7 and
    // so counts as no change.
    const Case cases[] = {
        {"12.5", 12.5},
        {"1e3", 1000},
        {"-5", -5},
        {"+5", 5},
        {"99999.9999", 99999.9999},
        {"-99999.9999", -99999.9999},
        {"0x1p3", 8},
        {"12.", 12},
        {".5", 0.5},
        {"100000", std::nullopt},
        {"-100000", std::nullopt},
        {"1e5", std::nullopt},
        {"12,5", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"-inf", std::nullopt},
        {"1e", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1,000", std::nullopt},
        {"abc", std::nullopt},
        {"7.0000000005", std::nullopt},
    };
    for (const auto& c : cases) {
        Observed<double> value{7};
        TestWindow w([&] { return AnyView(NumberField("Amount", value.binding(), 120).id("n")); });
        ASSERT_TRUE(w.replaceText("n", c.text));
        EXPECT_EQ(value.peek(), c.value.value_or(7)) << '"' << c.text << '"';
        EXPECT_EQ(w.fieldText("n"), c.text) << '"' << c.text << "\" stays as typed";
    }
}

TEST_F(NumberFieldTest, KeepsTypedTextThatReadsAsTheValue) {
    Observed<double> value{2.5};
    TestWindow w([&] { return AnyView(NumberField("Amount", value.binding()).id("n")); });
    EXPECT_EQ(w.fieldText("n"), "2.5");
    // The text reads as 2.5, the value already held, so it is not rewritten to "2.5" under the
    // user's hands.
    w.replaceText("n", "2.50");
    EXPECT_EQ(value.peek(), 2.5);
    value = 2.5000000001;  // from elsewhere, within 1e-9
    w.update();
    EXPECT_EQ(w.fieldText("n"), "2.50");
    // 3 is far from what "2.50" reads as, so the field drops the typed text and formats the value
    // with up to 3 places.
    value = 3;
    w.update();
    EXPECT_EQ(w.fieldText("n"), "3");
    value = 1.0 / 3;
    w.update();
    EXPECT_EQ(w.fieldText("n"), "0.333");
    value = 0.0005;
    w.update();
    EXPECT_EQ(w.fieldText("n"), "0.001");

    value = 2.5;
    w.update();
    w.replaceText("n", "2.5000000005");
    EXPECT_EQ(value.peek(), 2.5) << "within 1e-9: nothing written";
}

TEST_F(NumberFieldTest, TypingKeyByKeyFollowsEachGoodNumber) {
    Observed<double> value{0};
    std::vector<double> written;
    TestWindow w([&] {
        // A binding made by hand logs each write. The setter still has to store the number,
        // because the field compares later input with the value it reads back.
        Binding<double> b([&] { return *value; },
                          [&](double v) {
                              written.push_back(v);
                              value = v;
                          });
        return AnyView(NumberField("Amount", b).id("n"));
    });
    // Empty text is not a number, so clearing the field writes nothing and the log starts empty.
    w.replaceText("n", "");
    // Key by key the text reads as 1, 12, 12 and 12.5. If the field tidied "12." into "12", the
    // point would be lost and the final 5 would make 125.
    w.type("12.5");
    EXPECT_EQ(written, (std::vector<double>{1, 12, 12.5})) << "\"12.\" reads as 12, the value it already has";
    EXPECT_EQ(w.fieldText("n"), "12.5");
}

TEST_F(NumberFieldTest, ShowsValuesItNeverStoresWithoutFailing) {
    // These values cannot be typed into the field but may arrive through the binding. NaN differs
    // even from itself, so a plain comparison would see a change on each pass; the unchanged build
    // count shows that the field comes to rest.
    for (double v : {std::numeric_limits<double>::infinity(), std::nan(""), 1e30}) {
        Observed<double> value{v};
        TestWindow w([&] { return AnyView(NumberField("Amount", value.binding()).id("n")); });
        int builds = w.window().buildCount();
        w.update();
        EXPECT_EQ(w.window().buildCount(), builds) << v << ": settles";
        EXPECT_EQ(w.fieldText("n"), formatDecimal(v, 3));
    }
}

TEST_F(NumberFieldTest, IntegerFieldAcceptsOnlyWholeNumbersInRange) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };  // none: the value stays 42
    // Leading zeros do not mean octal, so "0012" is 12. Both ends of the 64-bit range are
    // accepted, and one past the top is refused, not wrapped or clamped. The lowest value has no
    // positive counterpart in the type, so its digits cannot be read as a positive int64_t and
    // negated afterwards. Forms such as "7.0" and "1e3" are refused even though they stand for
    // whole numbers.
    const Case cases[] = {
        {"+7", 7},
        {"-0", 0},
        {"-7", -7},
        {"0012", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"7.0", std::nullopt},
        {"7 ", std::nullopt},
        {" 7", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"1e3", std::nullopt},
        {"+-7", std::nullopt},
    };
    for (const auto& c : cases) {
        Observed<int64_t> value{42};
        TestWindow w([&] { return AnyView(IntField("Days", value.binding(), 80).id("i")); });
        EXPECT_EQ(w.fieldText("i"), "42");
        ASSERT_TRUE(w.replaceText("i", c.text));
        EXPECT_EQ(value.peek(), c.value.value_or(42)) << '"' << c.text << '"';
    }
    Observed<int64_t> negative{-7};
    TestWindow w([&] { return AnyView(IntField("Days", negative.binding()).id("i")); });
    EXPECT_EQ(w.fieldText("i"), "-7");
}

TEST_F(NumberFieldTest, FieldsTakeTheirWidthOrTheWidthOffered) {
    Observed<double> d{1};
    Observed<int64_t> i{1};
    TestWindow w(
        [&] {
            // The outer frame offers 300 points. The field with a width keeps its 120, and the one
            // without takes the whole offer.
            return AnyView(VStack(HorizontalAlignment::leading, 4,
                                  {
                                      NumberField("A", d.binding(), 120).id("fixed"),
                                      IntField("B", i.binding()).id("free"),
                                  })
                               .frame(300, std::nullopt));
        },
        {400, 200});
    EXPECT_DOUBLE_EQ(w.frame("fixed").width, 120);
    EXPECT_DOUBLE_EQ(w.frame("free").width, 300);
    ASSERT_TRUE(w.inspect("fixed"));
    EXPECT_EQ(found(w.inspect("fixed")->firstOfKind("textField")).placeholder, "A");
}
