#include "shared-ui/Settings/SettingsViews.hpp"

#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using namespace ui;

SettingsGroup::SettingsGroup(std::optional<std::string> title, bool showsDivider,
                             const std::function<AnyView()>& content)
    : title(std::move(title)), showsDivider(showsDivider), content(content ? content() : AnyView()) {}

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

SettingsRow::SettingsRow(std::string label, std::optional<std::string> unit, const std::function<AnyView()>& trailing)
    : label(std::move(label)), unit(std::move(unit)), trailing(trailing ? trailing() : AnyView()) {}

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
                          .frame({.width = SettingsLayout::labelWidth, .alignment = Alignment::leading()}),
                      trailing.help(label),
                      unitColumn,
                  });
}

FormRow::FormRow(std::string label, const std::function<AnyView()>& content)
    : label(std::move(label)), content(content ? content() : AnyView()) {}

AnyView FormRow::body() const {
    AnyView control = accessibleLabel(content, label);
    return SettingsRow(label, std::nullopt, [&] { return control; });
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
