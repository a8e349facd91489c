#pragma once

// Controls. Text fields and editors are the platform's own editing widgets, kept by the view's
// identity and placed by the layout; the other controls are drawn by the layer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace ui {

// `prominent` fills the button with the accent colour (the default button of an alert).
enum class ButtonStyle { bordered, borderless, prominent };

struct Button : View<Button> {
    AnyView label;
    std::function<void()> action;
    ButtonStyle style = ButtonStyle::bordered;
    bool isDestructive = false;  // red text, or a red fill when prominent

    Button(std::string title, std::function<void()> action);
    Button(AnyView label, std::function<void()> action) : label(std::move(label)), action(std::move(action)) {}
    Button buttonStyle(ButtonStyle s) const {
        Button b = *this;
        b.style = s;
        return b;
    }
    Button destructive(bool on = true) const {
        Button b = *this;
        b.isDestructive = on;
        return b;
    }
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
    // Each new number selects the whole text (after any focus request of the same frame), so the
    // next keys typed replace it.
    uint64_t selectAllRequest = 0;

    TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {})
        : placeholder(std::move(placeholder)), text(std::move(text)), onSubmit(std::move(onSubmit)) {}
    TextField focusedOnAppear(bool on = true) const {
        TextField t = *this;
        t.autofocus = on;
        return t;
    }
    TextField selectingAll(uint64_t request) const {
        TextField t = *this;
        t.selectAllRequest = request;
        return t;
    }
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
    bool showsChoice = false;    // the label is the current one of the items' choices (a combo box)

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

// A determinate progress bar: `value` out of `total`, filled with the accent colour. It takes the
// width it is offered.
struct ProgressBar : View<ProgressBar> {
    double value = 0;
    double total = 1;
    ProgressBar(double value, double total = 1) : value(value), total(total) {}
    detail::NodePtr makeNode() const;
};

// A horizontal slider over `minimum`...`maximum`, in steps of `step` when given. Clicking or
// dragging along the track sets the value; with the focus, the arrow keys move it by a step (or a
// twentieth of the range). It takes the width it is offered.
struct Slider : View<Slider> {
    Binding<double> value;
    double minimum = 0, maximum = 1;
    std::optional<double> step;
    Slider(Binding<double> value, double minimum = 0, double maximum = 1, std::optional<double> step = std::nullopt)
        : value(std::move(value)), minimum(minimum), maximum(maximum), step(step) {}
    detail::NodePtr makeNode() const;
};

// A label with minus and plus buttons that move a whole number by `step` within its range; with
// the focus, the up and down arrows do the same.
struct Stepper : View<Stepper> {
    std::string label;
    Binding<int64_t> value;
    int64_t minimum, maximum, step;
    Stepper(std::string label, Binding<int64_t> value, int64_t minimum, int64_t maximum, int64_t step = 1)
        : label(std::move(label)), value(std::move(value)), minimum(minimum), maximum(maximum), step(step) {}
    detail::NodePtr makeNode() const;
};

// Cells in rows of `columns` columns of equal width, filled in reading order; the last row may be
// short. Each cell is aligned within its column by `alignment`.
struct Grid : View<Grid> {
    int columns = 1;
    double spacing = defaultSpacing, rowSpacing = defaultSpacing;
    Alignment alignment = Alignment::topLeading();
    Views cells;
    Grid(int columns, Views cells) : columns(columns), cells(std::move(cells)) {}
    Grid(int columns, double spacing, double rowSpacing, Views cells)
        : columns(columns), spacing(spacing), rowSpacing(rowSpacing), cells(std::move(cells)) {}
    detail::NodePtr makeNode() const;
};

// A scrolling list built lazily (see `LazyVStack`), with the selection kept by row id: clicking a
// row (or Space and Return on the focused row) selects it, and the selected row is tinted with the
// accent colour.
struct LazyList : View<LazyList> {
    size_t count = 0;
    std::function<std::string(size_t)> idAt;
    std::function<AnyView(size_t)> rowAt;
    Binding<std::optional<std::string>> selection;
    std::optional<Binding<std::optional<std::string>>> scrollTarget;
    double spacing = 0;

    LazyList(size_t count, std::function<std::string(size_t)> idAt, std::function<AnyView(size_t)> rowAt,
             Binding<std::optional<std::string>> selection = {})
        : count(count), idAt(std::move(idAt)), rowAt(std::move(rowAt)), selection(std::move(selection)) {}
    template <class Items, class KeyFn, class Build>
    requires(!std::is_arithmetic_v<Items>)
        LazyList(const Items& list, KeyFn key, Build build, Binding<std::optional<std::string>> selection = {})
        : selection(std::move(selection)) {
        LazyVStack stack(list, key, build);
        count = stack.count;
        idAt = std::move(stack.idAt);
        rowAt = std::move(stack.rowAt);
    }
    LazyList scrollTo(Binding<std::optional<std::string>> target) const {
        LazyList l = *this;
        l.scrollTarget = std::move(target);
        return l;
    }
    AnyView body() const;
};

}  // namespace ui
