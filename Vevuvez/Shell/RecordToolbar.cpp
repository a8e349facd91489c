/*
 * Builds the record toolbar's icon buttons, the bar that lays them out above a hairline, and a
 * framed text editor. An icon's symbol is looked up in a small table, and the result goes to the
 * shared icon button together with the fallback.
 */
#include "Vevuvez/Shell/RecordToolbar.hpp"

#include <map>

#include "Vevuvez/Shell/Icons.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

std::optional<char32_t> detailGlyph(const std::string& symbol) {
    static const std::map<std::string, char32_t> table = {
        {"square.and.arrow.down", 0xE792},
        {"trash", 0xE74D},
        {"printer", 0xE749},
        {"star", 0xE734},
        {"star.fill", 0xE735},
    };
    // A symbol outside the table yields no glyph, and the button then uses its fallback.
    return glyphNamed(table, symbol);
}

ui::AnyView DetailIcon::body() const {
    ui::Color colour = active ? toolkit::Theme::accent() : toolkit::Theme::text();
    GlyphButton button(detailGlyph(symbol), fallback, help, colour, action);
    // The constructor takes no name, so it is set afterwards.
    button.name = name;
    return button.frame(40, 32);
}

// The room the window's minimise, maximise and close buttons take at the trailing end.
constexpr double windowButtonsRoom = 140;

// In a bar 1000 wide, the padding leaves 1000 - 24 - 140 = 836 for the content and the spacer.
ui::AnyView DetailBar::body() const {
    ui::Views row = content;
    row.push_back(ui::Spacer());
    return ui::VStack(ui::HorizontalAlignment::leading, 0,
                      {
                          ui::HStack(ui::VerticalAlignment::center, 4, row)
                              .padding({.top = 0, .leading = 24, .bottom = 4, .trailing = windowButtonsRoom})
                              .id("detailBar.row"),
                          ui::Rectangle().fill(toolkit::Theme::hairline()).frame(std::nullopt, 1).id("detailBar.line"),
                      });
}

// Padding comes before the frame, so a height of 100 leaves 92 for the text.
ui::AnyView EditorBox::body() const {
    return ui::TextEditor(text)
        .padding(4)
        .frame({.height = double(height), .maxWidth = ui::infinity})
        .background(toolkit::Theme::cardBackground())
        .cornerRadius(6)
        .overlay(ui::AnyView(ui::RoundedRectangle(7).stroke(ui::Color::grey(0.5, 0.45), 1)));
}

}  // namespace vevuvez::desktop
