#pragma once

// Settings panes and record forms: titled groups, labelled rows, notes, check boxes, switches and
// text buttons. Labels, notes and titles come already translated.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.hpp"

namespace toolkit {

struct SettingsLayout {
    // The side inset of every group; the desktop program sets it once before its first window.
    static inline int groupSpacing = 14;
    // The narrowest label column.
    static constexpr double labelWidth = 76;
    // A label up to this wide stays on one line; a longer one breaks between words.
    static constexpr double oneLineLabelWidth = 150;
    static constexpr double unitWidth = 22;
    // The windows' own font, which the labels are drawn in.
    static ui::Font labelFont() { return ui::Font::system(11); }
};

// The label column that the rows made while it lives share: as wide as their widest short label
// and the widest word of the others, and at least SettingsLayout::labelWidth, so that a short
// label keeps one line, no label breaks inside a word and the controls of a form still line up. Every SettingsGroup
// opens one for its rows; a form of rows outside groups opens its own while it makes them. A row made outside any has
// one of its own.
class LabelColumn {
public:
    LabelColumn();
    ~LabelColumn();
    LabelColumn(const LabelColumn&) = delete;
    LabelColumn& operator=(const LabelColumn&) = delete;
    // The innermost column alive, widened for `label`.
    static std::shared_ptr<const double> join(const std::string& label);
};

struct SettingsGroup : ui::View<SettingsGroup> {
    std::optional<std::string> title;
    bool showsDivider = false;
    ui::AnyView content;

    // `content` is run once, here.
    SettingsGroup(std::optional<std::string> title, bool showsDivider, const std::function<ui::AnyView()>& content);
    ui::AnyView body() const;
};

struct SettingsRow : ui::View<SettingsRow> {
    std::string label;
    std::optional<std::string> unit;
    ui::AnyView trailing;
    std::shared_ptr<const double> column;

    SettingsRow(std::string label, std::optional<std::string> unit, const std::function<ui::AnyView()>& trailing,
                std::shared_ptr<const double> sharedColumn = nullptr);
    ui::AnyView body() const;
};

// A settings row whose control a screen reader announces by the row's label.
struct FormRow : ui::View<FormRow> {
    std::string label;
    ui::AnyView content;
    std::shared_ptr<const double> column;

    FormRow(std::string label, const std::function<ui::AnyView()>& content);
    ui::AnyView body() const;
};

struct SettingsNote : ui::View<SettingsNote> {
    std::string text;
    explicit SettingsNote(std::string text) : text(std::move(text)) {}
    ui::AnyView body() const;
};

struct CheckRow : ui::View<CheckRow> {
    std::string label;
    ui::Binding<bool> isOn;
    CheckRow(std::string label, ui::Binding<bool> isOn) : label(std::move(label)), isOn(std::move(isOn)) {}
    ui::AnyView body() const;
};

struct ToggleSwitch : ui::View<ToggleSwitch> {
    ui::Binding<bool> isOn;
    explicit ToggleSwitch(ui::Binding<bool> isOn) : isOn(std::move(isOn)) {}
    ui::AnyView body() const;
};

// Bordered while active, borderless otherwise.
struct ToolButton : ui::View<ToolButton> {
    std::string title;
    bool active = false;
    std::function<void()> action;
    ToolButton(std::string title, bool active, std::function<void()> action)
        : title(std::move(title)), active(active), action(std::move(action)) {}
    ui::AnyView body() const;
};

// A text field bound to a decimal number. It keeps the typed text while it reads as the value,
// so "2.50" is not rewritten to "2.5"; text that does not read as an acceptable number is left
// as typed and the value keeps its last good number.
struct NumberField : ui::View<NumberField> {
    std::string placeholder;
    ui::Binding<double> value;
    std::optional<int> width;

    NumberField(std::string placeholder, ui::Binding<double> value, std::optional<int> width = std::nullopt)
        : placeholder(std::move(placeholder)), value(std::move(value)), width(width) {}
    ui::AnyView body() const;
};

// A text field bound to a whole number; text that is not one is not applied.
struct IntField : ui::View<IntField> {
    std::string placeholder;
    ui::Binding<int64_t> value;
    std::optional<int> width;

    IntField(std::string placeholder, ui::Binding<int64_t> value, std::optional<int> width = std::nullopt)
        : placeholder(std::move(placeholder)), value(std::move(value)), width(width) {}
    ui::AnyView body() const;
};

// `value` rounded to `places` decimals (halves away from zero): a whole number without a point,
// else the shortest plain decimal that reads back as the rounded number.
std::string formatDecimal(double value, int places);

}  // namespace toolkit
