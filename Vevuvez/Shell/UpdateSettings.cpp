#include "Vevuvez/Shell/UpdateSettings.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

ui::AnyView UpdateSettings::body() const {
    Updater* u = updater;
    bool available = u->hasBridge();
    bool automatic = u->automaticallyChecks.get();
    std::string intervalName = intervalTitle(u->interval.get());
    std::string lastLine = u->lastCheckedText();
    return toolkit::SettingsGroup(tr("Updates"), false, [=] {
        std::vector<toolkit::PopupEntry> entries;
        for (UpdateInterval i : allIntervals()) entries.emplace_back(intervalTitle(i), [u, i] { u->setInterval(i); });
        ui::Views rows = {
            toolkit::FormRow(tr("Version"), [] { return ui::AnyView(ui::Text(Updater::currentVersion)); }),
            toolkit::CheckRow(
                tr("Check for updates automatically"),
                ui::Binding<bool>([automatic] { return automatic; }, [u](bool on) { u->setAutomaticallyChecks(on); }))
                .id("updates.automatic")
                .disabled(!available),
            toolkit::FormRow(tr("Check"), [=] { return ui::AnyView(toolkit::PopupMenu(intervalName, entries)); })
                .id("updates.interval")
                .disabled(!available || !automatic),
            ui::HStack(ui::VerticalAlignment::center, 10,
                       {
                           ui::Button(ui::Text(tr("Check Now")).frame(110, std::nullopt), [u] { u->checkNow(); })
                               .id("updates.checkNow")
                               .disabled(!available),
                           ui::Text(lastLine).foregroundColor(toolkit::Theme::secondaryText()),
                       })
                .padding(ui::Edges::leading, 84),
        };
        if (!available)
            rows.push_back(toolkit::SettingsNote(
                tr("Updates work in the installed Vevuvez app, once its update address and signing key are set.")));
        return ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 10, rows));
    });
}

}  // namespace vevuvez::desktop
