/*
 * Builds settings panes and forms whose controls line up although each row is made separately.
 * Rows join a shared label width while they are constructed, and read it only when their bodies
 * are built, by which time the widest label has been counted. The open columns form a per-thread
 * stack, so a column and the rows meant for it must be made on one thread, with the column still
 * alive.
 */
#include "shared-ui/Settings/SettingsViews.hpp"

#include <algorithm>
#include <cmath>

#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using namespace ui;

namespace {

// The columns alive on this thread, innermost last: views are made on the interface thread.
thread_local std::vector<std::shared_ptr<double>> openColumns;

}  // namespace

LabelColumn::LabelColumn() { openColumns.push_back(std::make_shared<double>(SettingsLayout::labelWidth)); }

// Removes the last entry without checking whose it is, so columns must end in the reverse order of
// their creation, as scoped locals do. Rows that joined keep the width alive through their shared
// pointers.
LabelColumn::~LabelColumn() { openColumns.pop_back(); }

std::shared_ptr<const double> LabelColumn::join(const std::string& label) {
    const double whole = textWidth(label, SettingsLayout::labelFont());
    // A label measuring 120 asks for 120; one measuring 200 whose widest word is 90 asks for 90
    // and wraps; one measuring 40 gets the minimum of 76. Rounding up keeps a fractional width
    // from falling short of its text.
    const double width =
        std::ceil(std::max({SettingsLayout::labelWidth, widestWordWidth(label, SettingsLayout::labelFont()),
                            whole <= SettingsLayout::oneLineLabelWidth ? whole : 0.0}));
    if (openColumns.empty()) return std::make_shared<const double>(width);
    double& shared = *openColumns.back();
    // The width only grows, and rows that joined earlier see the change because they hold the same
    // double.
    shared = std::max(shared, width);
    return openColumns.back();
}

SettingsGroup::SettingsGroup(std::optional<std::string> title, bool showsDivider,
                             const std::function<AnyView()>& content)
    : title(std::move(title)), showsDivider(showsDivider) {
    // Must be open before `content` runs, since the rows join from their constructors. A group
    // nested in the content opens its own column and leaves this one unaffected.
    LabelColumn column;
    if (content) this->content = content();
}

AnyView SettingsGroup::body() const {
    double side = SettingsLayout::groupSpacing;
    AnyView inner = VStack(HorizontalAlignment::leading, 8,
                           {
                               when(title.has_value(), Text(title.value_or("")).font(Theme::smallBoldFont())),
                               content,
                           });
    return VStack(
        HorizontalAlignment::leading, 0,
        {
            inner.padding(Edges::horizontal, side).padding(Edges::vertical, 12),
            when(showsDivider, Rectangle().fill(Theme::hairline()).frame({.height = 1, .maxWidth = infinity})),
        });
}

// The label is read back from the member because the parameter has been moved from. Passing
// `sharedColumn` skips the join.
SettingsRow::SettingsRow(std::string label, std::optional<std::string> unit, const std::function<AnyView()>& trailing,
                         std::shared_ptr<const double> sharedColumn)
    : label(std::move(label)),
      unit(std::move(unit)),
      trailing(trailing ? trailing() : AnyView()),
      column(sharedColumn ? std::move(sharedColumn) : LabelColumn::join(this->label)) {}

AnyView SettingsRow::body() const {
    // Rows without a unit keep its column, so the controls of a pane line up. A unit wider than
    // the column runs past it rather than breaking inside the word.
    AnyView unitColumn = unit ? Text(*unit)
                                    .foregroundColor(Theme::secondaryText())
                                    .fixedSize()
                                    .frame({.width = SettingsLayout::unitWidth, .alignment = Alignment::leading()})
                              : Rectangle().fill(Color::clear()).frame(SettingsLayout::unitWidth, 1);
    return HStack(VerticalAlignment::center, 8,
                  {
                      Text(label)
                          .foregroundColor(Theme::secondaryText())
                          .frame({.width = *column, .alignment = Alignment::leading()}),
                      trailing.help(label),
                      unitColumn,
                  });
}

FormRow::FormRow(std::string label, const std::function<AnyView()>& content)
    : label(std::move(label)), content(content ? content() : AnyView()), column(LabelColumn::join(this->label)) {}

AnyView FormRow::body() const {
    AnyView control = accessibleLabel(content, label);
    // Hands on the column joined at construction; joining now would miss it, as the group's column
    // has already closed.
    return SettingsRow(
        label, std::nullopt, [&] { return control; }, column);
}

AnyView SettingsNote::body() const { return Text(text).foregroundColor(Theme::secondaryText()).fixedSize(false, true); }

AnyView CheckRow::body() const {
    auto binding = isOn;
    return HStack(VerticalAlignment::center, 6,
                  {
                      accessibleLabel(Toggle("", isOn, ToggleStyle::checkbox), label),
                      // The label flips the box too, but stays a label for screen readers.
                      Text(label)
                          .onTapGesture([binding] { binding.set(!binding.get()); })
                          .accessibility({.role = ui::Accessibility::Role::text}),
                  })
        .help(label);
}

AnyView ToggleSwitch::body() const { return Toggle("", isOn, ToggleStyle::onOffSwitch); }

AnyView ToolButton::body() const {
    return Button(title, action).buttonStyle(active ? ButtonStyle::bordered : ButtonStyle::borderless);
}

}  // namespace toolkit
