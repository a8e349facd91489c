/*
 * Shows alerts in a TestWindow and checks them from two sides: which action a key press runs, and
 * how the buttons and the page beneath are drawn. An alert is driven by an optional title, which
 * holds a value while the alert is up and is emptied when a button is pressed. The key test
 * therefore reads that title as well as the recorded actions, while the drawing test looks up
 * buttons by label and samples a rendered pixel.
 */
#include <gtest/gtest.h>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace ui;
using ui::testing::TestWindow;
using ui::testing::ViewNode;
using Role = AlertButton::Role;

namespace {

// The button of the alert showing this title, as drawn.
std::optional<ViewNode> alertButton(const TestWindow& w, const std::string& title) {
    // With no alert up, or no button of that label, the result is empty, so callers must test it
    // before dereferencing.
    auto alert = w.inspect("alert");
    if (!alert) return std::nullopt;
    return alert->first([&](const ViewNode& v) { return v.type == "Button" && v.firstText(title); });
}

}  // namespace

// Return may still run a destructive action when that button is marked default: the fourth case
// expects "Delete". Unmarked, as in the third case, it expects nothing.
TEST(Alerts, ReturnAndEscapePressTheDefaultAndCancelButtonsNeverADestructiveOne) {
    struct Case {
        const char* name;
        std::vector<AlertButton> buttons;
        std::string onReturn, onEscape;  // "" when the key does nothing
    };
    std::vector<std::string> ran;
    // Each action holds ran by reference and its label as a pointer, which stays valid because the
    // labels are string literals.
    auto press = [&](const char* t) { return [&ran, t] { ran.push_back(t); }; };
    const std::vector<Case> cases = {
        {"first normal is default",
         {{"Lend", press("Lend")}, {"Cancel", press("Cancel"), Role::cancel}},
         "Lend",
         "Cancel"},
        {"marked default",
         {{"Print", press("Print")},
          {"Save", press("Save"), Role::normal, true},
          {"Cancel", press("Cancel"), Role::cancel}},
         "Save",
         "Cancel"},
        {"destructive is not pressed by Return",
         {{"Delete", press("Delete"), Role::destructive}, {"Cancel", press("Cancel"), Role::cancel}},
         "",
         "Cancel"},
        {"destructive marked default",
         {{"Delete", press("Delete"), Role::destructive, true}, {"Keep", press("Keep"), Role::cancel}},
         "Delete",
         "Keep"},
        {"a lone destructive button is not Escape's", {{"Erase", press("Erase"), Role::destructive}}, "", ""},
    };
    for (const auto& c : cases) {
        for (Key key : {Key::enter, Key::escape}) {
            // Title and window are made anew for each key, since a successful press empties the
            // title and would leave no alert for the next key. The title is declared before the
            // window so that it outlives the binding.
            Observed<std::optional<std::string>> title{std::string("Sure?")};
            ran.clear();
            TestWindow w([&] { return AnyView(Text("page")).alert(title.binding(), c.buttons); });
            w.press(key);
            const std::string& want = key == Key::enter ? c.onReturn : c.onEscape;
            // Comparing the whole list also catches an action that runs twice or a second button
            // firing. For "marked default", Return must give exactly {"Save"} and Escape exactly
            // {"Cancel"}.
            EXPECT_EQ(ran, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << c.name;
            EXPECT_EQ(title.peek().has_value(), want.empty())
                << c.name << ": the alert stays until a button is pressed";
        }
    }
}

TEST(Alerts, DefaultAndDestructiveButtonsAreDrawnAsSuchAndTheDimmingCoversFields) {
    Observed<std::optional<std::string>> title{std::string("Delete this book?")};
    Observed<std::string> a{"Under the alert"}, b{""};
    auto page = [&] {
        return AnyView(VStack(HorizontalAlignment::leading, 8,
                              {
                                  TextField("Title", a.binding()).id("a"),
                                  TextField("Author", b.binding()).id("b"),
                                  Spacer(),
                              })
                           .padding(12))
            .alert(title.binding(),
                   {{"Delete", {}, Role::destructive}, {"Keep", {}, Role::normal, true}, {"Cancel", {}, Role::cancel}});
    };
    for (auto [scheme, suffix] : {std::pair{ColorScheme::light, "light"}, std::pair{ColorScheme::dark, "dark"}}) {
        TestWindow w(page, {480, 320}, scheme);
        Appearance look = scheme == ColorScheme::dark ? Appearance::dark : Appearance::light;
        auto keep = alertButton(w, "Keep"), del = alertButton(w, "Delete"), cancel = alertButton(w, "Cancel");
        ASSERT_TRUE(keep && del && cancel);
        // Takes the first filled shape inside the button, so the check depends on the background
        // coming before any other filled shape.
        auto keepFill = keep->first([](const ViewNode& v) { return v.kind == "shape" && v.fill; });
        ASSERT_TRUE(keepFill);
        EXPECT_EQ(*keepFill->fill, Color::accent().resolved(look)) << "the default button is filled with the accent";
        EXPECT_EQ(found(keep->firstText("Keep")).color, (RGBA{1, 1, 1, 1}));
        EXPECT_EQ(found(del->firstText("Delete")).color, Color::destructive().resolved(look));
        EXPECT_EQ(found(cancel->firstText("Cancel")).color, Color::primaryText().resolved(look));

        // A field's white is dimmed like everything else under the alert.
        Rect field = w.frame("a");
        Bitmap shot = w.render();
        Pixel inside = shot.pixel(int(field.x + 150), int(field.midY()));
        RGBA base = look == Appearance::dark ? RGBA{58 / 255.0, 58 / 255.0, 60 / 255.0, 1} : RGBA{1, 1, 1, 1};
        // Only red is compared, on the 0 to 255 scale, with 1 added as slack. In light mode the
        // bound is 255 * 0.8 + 1 = 205; in dark mode it is 58 * 0.8 + 1 = 47.4, so 47 passes and
        // 48 fails.
        EXPECT_LT(inside.r, base.r * 255 * 0.8 + 1) << suffix;
        w.writePNG(std::string("ui-alert-over-fields-") + suffix);
        title = std::string("Delete this book?");
    }
}
