/*
 * Draws the Updates settings and the alert for a finished check, both on top of an Updater that
 * holds the state. The controls never change that state themselves: they call the updater, which
 * passes the change to its bridge and reads the result back into observed values, and those feed
 * the next build. The alert works from the updater's answer and is dismissed by clearing it.
 */
#include "Vevuvez/Shell/UpdateSettings.hpp"

#include "Vevuvez/Shell/OpenInBrowser.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

ui::AnyView UpdateSettings::body() const {
    Updater* u = updater;
    // Read here, not in the group's closure, which captures copies. The closure therefore draws
    // one consistent snapshot, while its actions go to the live updater through u.
    bool available = u->hasBridge();
    bool automatic = u->automaticallyChecks.get();
    std::string intervalName = intervalTitle(u->interval.get());
    std::string lastLine = u->lastCheckedText();
    return toolkit::SettingsGroup(tr("section|Updates"), false, [=] {
        std::vector<toolkit::PopupEntry> entries;
        for (UpdateInterval i : allIntervals()) entries.emplace_back(intervalTitle(i), [u, i] { u->setInterval(i); });
        // Without a bridge all three controls are disabled. The interval also needs automatic
        // checks to be on, whereas Check Now works with them off.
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

namespace {

std::string alertTitle(const platform::UpdateAnswer& answer) {
    switch (answer.kind) {
        case platform::UpdateAnswer::Kind::newer:
            return tr("Vevuvez %@ is available. You have %@.", {answer.newest.version, Updater::currentVersion});
        case platform::UpdateAnswer::Kind::upToDate:
            return tr("Vevuvez %@ is the newest version.", {Updater::currentVersion});
        case platform::UpdateAnswer::Kind::failed:
            break;
    }
    // Reached by a failed check. Standing after the switch, it also gives the function a result on
    // every path.
    return tr("Vevuvez couldn't check for updates: %@.", {answer.failure});
}

}  // namespace

ui::AnyView withUpdateAlert(ui::AnyView content, Updater& updater) {
    Updater* u = &updater;
    const auto& answer = u->answer.get();
    std::vector<ui::AlertButton> buttons;
    // Only a newer version brings buttons of its own; for the other answers the list stays empty.
    if (answer && answer->kind == platform::UpdateAnswer::Kind::newer) {
        if (!answer->newest.webPage.empty()) {
            // Copied because dismissing the alert clears the answer, and the action must not
            // depend on a string inside it.
            std::string page = answer->newest.webPage;
            buttons.push_back(
                {tr("Open Web Page"), [page] { openInBrowser(page); }, ui::AlertButton::Role::normal, true});
        }
        buttons.push_back({tr("Later"), [] {}, ui::AlertButton::Role::cancel});
    }
    return content.alert(ui::Binding<std::optional<std::string>>(
                             [u]() -> std::optional<std::string> {
                                 // Read anew at each call, so the alert follows the answer: no
                                 // answer gives no title, and so no alert.
                                 const auto& shown = u->answer.get();
                                 if (!shown) return std::nullopt;
                                 return alertTitle(*shown);
                             },
                             [u](std::optional<std::string> title) {
                                 // Dismissal arrives as an empty title and clears the answer,
                                 // which is why "Later" needs no action of its own. A title
                                 // written back is ignored, since the text is always derived from
                                 // the answer.
                                 if (!title) u->answer = std::nullopt;
                             }),
                         buttons);
}

}  // namespace vevuvez::desktop
