#pragma once

// The toolbar strip at the top of a book's or student's page, its icon buttons, and the bordered
// multi-line editor of fixed height.

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// The glyph of a record-toolbar symbol; none outside its table.
std::optional<char32_t> detailGlyph(const std::string& symbol);

struct DetailIcon : ui::View<DetailIcon> {
    std::string symbol, fallback, help;
    bool active = false;
    std::function<void()> action;
    DetailIcon(std::string symbol, std::string fallback, std::string help, bool active, std::function<void()> action)
        : symbol(std::move(symbol)),
          fallback(std::move(fallback)),
          help(std::move(help)),
          active(active),
          action(std::move(action)) {}
    // What a screen reader calls it: its action's name ("Save"), the help then its description.
    DetailIcon named(std::string spoken) const {
        DetailIcon d = *this;
        d.name = std::move(spoken);
        return d;
    }
    ui::AnyView body() const;

    std::string name;
};

struct DetailBar : ui::View<DetailBar> {
    ui::Views content;
    explicit DetailBar(ui::Views content) : content(std::move(content)) {}
    ui::AnyView body() const;
};

struct EditorBox : ui::View<EditorBox> {
    ui::Binding<std::string> text;
    int height;
    EditorBox(ui::Binding<std::string> text, int height) : text(std::move(text)), height(height) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
