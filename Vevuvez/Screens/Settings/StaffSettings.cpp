/*
 * Draws the staff pane from the model. While logins are off it shows only the form for the first
 * administrator; once they are on it shows the accounts, the recovery code, a form for adding
 * someone and the recent activity. Form entries are bound to fields of the model, and the buttons
 * call the model's operations, which find the entries there. Results come back through the model
 * as well: the staff list, a message line, a recovery code to show and the activity log.
 */
#include "Vevuvez/Screens/Settings/StaffSettings.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

constexpr double inputWidth = 240;
constexpr double passwordWidth = 170;
constexpr double roleMenuWidth = 130;
constexpr double formIndent = 84;
// The order here is the order of the entries in both role menus.
constexpr StaffRole roles[] = {StaffRole::admin, StaffRole::librarian};

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

// The two fields write straight into the model, and Change passes on only the member, so the new
// password reaches setStaffPassword through resetPassword and resetPasswordAgain. Cancel closes
// the form by emptying resetTarget.
AnyView passwordForm(AppModel& m, const StaffMember& member) {
    return HStack(
        VerticalAlignment::center, 6,
        {
            SecureField(tr("New password"), m.resetPassword.binding())
                .frame(passwordWidth, std::nullopt)
                .id("resetPassword"),
            SecureField(tr("Again"), m.resetPasswordAgain.binding())
                .frame(passwordWidth, std::nullopt)
                .id("resetPasswordAgain"),
            Button(tr("Change"), [&m, member] { m.setStaffPassword(member); }).help(tr("Changes the password.")),
            Button(tr("Cancel"), [&m] { m.resetTarget = std::nullopt; }),
        });
}

// Draws one account, with the password form beneath it while this account is the reset target. The
// model holds a single target, so opening the form for one person closes it for another.
AnyView staffRow(AppModel& m, const StaffMember& member) {
    Views parts{
        Text(member.displayName).font(Font::system(13, Font::Weight::bold)),
        secondary("(" + member.username + ")"),
    };
    const std::optional<StaffMember>& signedIn = m.currentStaff.get();
    // People are matched by id, not by name, and with nobody signed in no row is marked.
    if (signedIn && signedIn->id == member.id) parts.push_back(secondary(tr("you")));
    if (member.disabled) parts.push_back(Text(tr("disabled")).foregroundColor(Theme::orange()));
    parts.push_back(AnyView(Spacer()));
    std::vector<toolkit::PopupEntry> entries;
    // `member` is a reference into the model's staff list, so each action keeps a copy of it: the
    // list may have been replaced by the time a button is pressed.
    for (StaffRole role : roles)
        entries.emplace_back(title(role), [&m, member, role] { m.setStaffRole(member, role); });
    // The menu's title comes from the member's stored role. Choosing an entry only calls the
    // model, and the row shows the new role once the staff list holds it.
    parts.push_back(toolkit::PopupMenu(title(member.role), entries, roleMenuWidth).id("role." + member.username));
    parts.push_back(Button(tr("Password…"),
                           [&m, member] {
                               m.resetTarget = member;
                               // Both fields are emptied whenever the form is opened, so what was
                               // typed for one person does not turn up in the form of the next.
                               m.resetPassword = std::string();
                               m.resetPasswordAgain = std::string();
                           })
                        .help(tr("Changes this person's password."))
                        .id("password." + member.username));
    parts.push_back(Button(member.disabled ? tr("Enable") : tr("Disable"), [&m, member] {
                        // Asks for the opposite of the state the row was drawn with, which matches
                        // the button's label.
                        m.setStaffDisabled(member, !member.disabled);
                    }).id("disable." + member.username));
    AnyView row = HStack(VerticalAlignment::center, 8, parts).id("staff." + member.username);
    const std::optional<StaffMember>& target = m.resetTarget.get();
    if (!target || target->id != member.id) return row;
    return VStack(HorizontalAlignment::leading, 8, {row, passwordForm(m, member)});
}

// The add-account form; the first administrator's has no role and carries its own message line.
AnyView accountForm(AppModel& m, bool firstAdministrator) {
    // Both uses of this form share the same model fields and the same ids. That works because
    // body() draws either the first administrator's form or the ordinary one, never both.
    Views rows{
        FormRow(
            tr("Name"),
            [&m] { return toolkit::TextInput(tr("Sam Taylor"), m.newStaffName.binding(), inputWidth).id("newName"); }),
        FormRow(
            tr("User name"),
            [&m] {
                return toolkit::TextInput(tr("staylor"), m.newStaffUsername.binding(), inputWidth).id("newUsername");
            }),
        FormRow(tr("Password"),
                [&m] {
                    return SecureField(tr("At least 8 characters"), m.newStaffPassword.binding())
                        .frame(inputWidth, std::nullopt)
                        .id("newPassword");
                }),
        FormRow(tr("Again"),
                [&m] {
                    return SecureField("", m.newStaffPasswordAgain.binding())
                        .frame(inputWidth, std::nullopt)
                        .id("newPasswordAgain");
                }),
    };
    // The first account offers no choice of role. For later ones the choice is kept in
    // newStaffRole, which the menu also reads for its title.
    if (!firstAdministrator)
        rows.push_back(FormRow(tr("Role"), [&m] {
            std::vector<toolkit::PopupEntry> entries;
            for (StaffRole role : roles) entries.emplace_back(title(role), [&m, role] { m.newStaffRole = role; });
            return toolkit::PopupMenu(title(m.newStaffRole.get()), entries, inputWidth).id("newRole");
        }));
    // Only the label differs: both buttons call addStaffAccount with no arguments, and it has the
    // model's fields to work from.
    Views line{Button(firstAdministrator ? tr("Create Administrator and Turn On Logins") : tr("Add Account"),
                      [&m] { m.addStaffAccount(); })};
    // Needed only for the first administrator, as the Accounts group, which shows this message
    // otherwise, is not drawn while logins are off.
    if (firstAdministrator && !m.staffMessage.get().empty()) line.push_back(secondary(m.staffMessage.get()));
    rows.push_back(HStack(VerticalAlignment::center, 8, line).padding(Edges::leading, formIndent));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// Until a code is made and saved: whether one exists and the button that makes one.
AnyView recoveryCodeGroup(AppModel& m) {
    // A fresh code takes the place of the whole group until the button empties recoveryCodeShown.
    // After that the group only tests whether the store has a recovery hash, and does not show the
    // code again.
    if (const std::optional<std::string>& code = m.recoveryCodeShown.get())
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          Text(tr("Your recovery code")).font(Font::system(13, Font::Weight::semibold)),
                          Text(*code).font(Font::system(18, Font::Weight::semibold)).id("recoveryCode"),
                          Button(tr("I've Saved It"), [&m] { m.recoveryCodeShown = std::nullopt; }),
                      });
    // The order of the tests matters: `local` is false without a store, and `stored` asks the
    // store only when `local` is true, so a null store is never dereferenced.
    const bool local = m.store && !m.store->isRemote();
    const bool stored = local && m.store->staffRecoveryHash();
    Views rows{AnyView(SettingsNote(
        stored ? tr("A recovery code was made for this library. If every administrator password is forgotten, Forgot "
                    "Password? on the sign-in screen uses it to set a new one.")
               : tr("There is no recovery code yet. Make one so an administrator who forgets their password can get "
                    "back in.")))};
    // The button is offered with a local store or with none at all; with a remote store it is left
    // out.
    if (!m.store || local)
        rows.push_back(Button(stored ? tr("Make a New Recovery Code…") : tr("Make a Recovery Code"), [&m] {
                           m.makeRecoveryCode();
                       }).help(tr("Makes a code to keep somewhere safe. A new one replaces the old.")));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// The time and the name have fixed widths, 130 and 90, so the columns line up from row to row and
// the text takes what is left.
AnyView activityRow(const ActivityEntry& entry) {
    return HStack(VerticalAlignment::top, 8,
                  {
                      secondary(AppFormat::dateTimeText(entry.at)).frame(130, std::nullopt, Alignment::leading()),
                      Text(entry.who)
                          .font(Font::system(12, Font::Weight::semibold))
                          .frame(90, std::nullopt, Alignment::leading()),
                      Text(activityText(entry)),
                  });
}

}  // namespace

std::string activityText(const ActivityEntry& entry) {
    std::string text = entry.shownAction();
    // The colon appears only with a detail: the action "Deleted" with the detail "Emma" gives
    // "Deleted: Emma", and with an empty detail just "Deleted".
    if (!entry.detail.empty()) text += ": " + entry.detail;
    return text;
}

AnyView StaffSettings::body() const {
    AppModel& m = *model;
    // Reading the flag here lets the pane change over to the full set of groups when the first
    // account turns logins on.
    if (!m.loginsEnabled.get())
        return SettingsGroup(tr("Turn on logins"), true, [&m] {
            return VStack(HorizontalAlignment::leading, 8,
                          {
                              SettingsNote(tr("Right now anyone using this computer can do everything. Create the "
                                              "first administrator account to turn on logins: Vevuvez will then ask "
                                              "for a user name and password, administrators can use Settings, and "
                                              "librarians can't delete records, import, or waive fines.")),
                              accountForm(m, true),
                          });
        });

    Views groups;
    // The groups' closures hold the model by reference, so the model must outlive the view; each
    // reads its lists when it is called.
    groups.push_back(SettingsGroup(tr("Accounts"), true, [&m] {
        Views rows;
        for (const StaffMember& member : m.staffList.get()) rows.push_back(staffRow(m, member));
        // The line is left out while the message is empty, so it takes up no gap between the
        // accounts and the note.
        if (!m.staffMessage.get().empty()) rows.push_back(secondary(m.staffMessage.get()).id("staffMessage"));
        rows.push_back(AnyView(
            SettingsNote(tr("Administrators can do everything. Librarians can use the desk, books, students, "
                            "reservations, fines (taking payment), reports, labels and reminders, but not Settings, "
                            "deleting books or students, importing, or waiving fines. There must always be one "
                            "administrator."))));
        return VStack(HorizontalAlignment::leading, 8, rows);
    }));
    groups.push_back(SettingsGroup(tr("Recovery code"), true, [&m] { return recoveryCodeGroup(m); }));
    groups.push_back(SettingsGroup(tr("Add someone"), true, [&m] { return accountForm(m, false); }));
    // The last group passes false, which leaves out the divider that the groups above it have.
    groups.push_back(SettingsGroup(tr("Recent activity"), false, [&m] {
        Views rows;
        const std::vector<ActivityEntry>& log = m.activityLog.get();
        if (log.empty()) rows.push_back(secondary(tr("Nothing yet.")));
        // Entries are drawn in the order the log holds them, without sorting, and each row's id
        // comes from its entry's id and not its position.
        for (const ActivityEntry& entry : log)
            rows.push_back(activityRow(entry).id("activity." + std::to_string(entry.id)));
        rows.push_back(AnyView(SettingsNote(
            tr("Logins control what people can do in Vevuvez; they don't encrypt the library file. If every "
               "administrator password is lost, the recovery code sets a new one (Forgot Password? on the sign-in "
               "screen)."))));
        return VStack(HorizontalAlignment::leading, 8, rows);
    }));
    return VStack(HorizontalAlignment::leading, 0, groups);
}

}  // namespace vevuvez::desktop
