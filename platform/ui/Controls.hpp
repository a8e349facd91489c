#pragma once

// Controls. Text fields and editors are the platform's own editing widgets, kept by the view's
// identity and placed by the layout; the other controls are drawn by the layer.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace ui {

enum class ButtonStyle { bordered, borderless };

struct Button : View<Button> {
    AnyView label;
    std::function<void()> action;
    ButtonStyle style = ButtonStyle::bordered;

    Button(std::string title, std::function<void()> action);
    Button(AnyView label, std::function<void()> action) : label(std::move(label)), action(std::move(action)) {}
    Button buttonStyle(ButtonStyle s) const { Button b = *this; b.style = s; return b; }
    detail::NodePtr makeNode() const;
};

enum class ToggleStyle { checkbox, onOffSwitch };

// A check box or a switch, with its label (when not empty) after it; clicking either flips it.
struct Toggle : View<Toggle> {
    std::string label;
    Binding<bool> isOn;
    ToggleStyle style = ToggleStyle::checkbox;

    Toggle(std::string label, Binding<bool> isOn, ToggleStyle style = ToggleStyle::checkbox)
        : label(std::move(label)), isOn(std::move(isOn)), style(style) {}
    detail::NodePtr makeNode() const;
};

// A single-line field. Every edit writes the binding; a binding that answers a different text is
// shown at the next redraw without moving the cursor. Return runs `onSubmit` (after the key
// handlers of the window had their chance). It takes the width it is offered.
struct TextField : View<TextField> {
    std::string placeholder;
    Binding<std::string> text;
    std::function<void()> onSubmit;
    bool isSecure = false;
    bool autofocus = false;  // takes the keyboard focus when it is first shown
    std::optional<double> fontSize;

    TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {})
        : placeholder(std::move(placeholder)), text(std::move(text)), onSubmit(std::move(onSubmit)) {}
    TextField focusedOnAppear(bool on = true) const { TextField t = *this; t.autofocus = on; return t; }
    detail::NodePtr makeNode() const;
};

// A field whose characters are shown masked.
struct SecureField : TextField {
    SecureField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {})
        : TextField(std::move(placeholder), std::move(text), std::move(onSubmit)) {
        isSecure = true;
    }
};

// A multi-line editor; it takes what it is offered.
struct TextEditor : View<TextEditor> {
    Binding<std::string> text;
    explicit TextEditor(Binding<std::string> text) : text(std::move(text)) {}
    detail::NodePtr makeNode() const;
};

// A button that opens a menu of `items` (nested submenus, dividers, disabled items).
struct MenuButton : View<MenuButton> {
    AnyView label;
    std::vector<MenuItem> items;
    bool showsIndicator = true;  // the pop-up chevron after the label

    MenuButton(std::string title, std::vector<MenuItem> items);
    MenuButton(AnyView label, std::vector<MenuItem> items) : label(std::move(label)), items(std::move(items)) {}
    detail::NodePtr makeNode() const;
};

// A pop-up choice: shows the selected title, opens the list of titles.
struct Picker : View<Picker> {
    std::vector<std::string> titles;
    Binding<int> selection;  // index into titles; one out of range shows nothing selected

    Picker(std::vector<std::string> titles, Binding<int> selection)
        : titles(std::move(titles)), selection(std::move(selection)) {}
    detail::NodePtr makeNode() const;
};

// Segments side by side, the selected one filled with the accent colour.
struct SegmentedPicker : View<SegmentedPicker> {
    std::vector<std::string> titles;
    Binding<int> selection;

    SegmentedPicker(std::vector<std::string> titles, Binding<int> selection)
        : titles(std::move(titles)), selection(std::move(selection)) {}
    detail::NodePtr makeNode() const;
};

// A colour swatch; clicking it opens the colour chooser, with opacity when `supportsOpacity`.
struct ColorWell : View<ColorWell> {
    Binding<RGBA> value;
    bool supportsOpacity = true;

    explicit ColorWell(Binding<RGBA> value, bool supportsOpacity = true)
        : value(std::move(value)), supportsOpacity(supportsOpacity) {}
    detail::NodePtr makeNode() const;
};

// An indeterminate progress spinner.
struct ProgressView : View<ProgressView> {
    double diameter = 20;
    ProgressView() = default;
    explicit ProgressView(double diameter) : diameter(diameter) {}
    detail::NodePtr makeNode() const;
};

}  // namespace ui
