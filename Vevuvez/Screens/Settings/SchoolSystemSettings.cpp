/*
 * Builds the School system pane, where a student source is chosen, its connection details are
 * entered and students are synced. Settings are read from AppModel and changed through its
 * setters, while the credential, busy flag, status and current plan live in SchoolSystemModel.
 * Choosing a source decides which connection rows appear and loads that source's credential. A
 * preview leaves a plan in the sync model, which is drawn as a card that can be applied or
 * discarded. When the store is remote, a single note replaces the whole pane.
 */
#include "Vevuvez/Screens/Settings/SchoolSystemSettings.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Roster/SyncInterval.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::CheckRow;
using toolkit::FormRow;
using toolkit::PopupEntry;
using toolkit::PopupMenu;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

// How many names the preview spells out before it falls back to a count of the rest. Leavers share
// one line of text, whereas skipped students take a line each with a reason, hence the lower limit
// for them.
constexpr size_t leaversNamed = 12, skippedListed = 6;
// In hours, as setSyncIntervalHours takes them, and listed in the menu in this order.
const int64_t intervals[] = {6, 12, 24, 72};

AnyView fixedWidthButton(const std::string& title, double width, std::function<void()> action) {
    return Button(AnyView(Text(title).frame(width, std::nullopt)), std::move(action));
}

// Calls name Choice explicitly, as in menu<WondeRegion>, because the compiler can't deduce it from
// a lambda passed as a std::function. Each entry holds its own copy of choose and of its choice,
// so the menu depends on nothing local to this function.
template <class Choice, class Choices>
AnyView menu(const Choices& choices, Choice current, std::string (*title)(Choice), double width,
             std::function<void(Choice)> choose) {
    std::vector<PopupEntry> entries;
    for (Choice choice : choices) entries.emplace_back(title(choice), [choose, choice] { choose(choice); });
    return PopupMenu(title(current), std::move(entries), width);
}

// Joins a settings field to the AppModel method that changes it, so reads come from the settings
// and writes go through the model. The two are passed separately and the compiler checks only
// their types: a field paired with another field's setter would still build, and the box would
// then show one setting and change another.
Binding<bool> setting(AppModel& m, bool LibrarySettings::*field, void (AppModel::*set)(bool)) {
    return Binding<bool>([&m, field] { return m.settings.get().*field; }, [&m, set](bool on) { (m.*set)(on); });
}

// The text counterpart of setting(), with the same need to pass a field and its matching setter.
// The setter gets the full text on each edit, so it sees half-typed addresses and IDs as well as
// finished ones.
AnyView textRow(AppModel& m, const std::string& label, const std::string& placeholder,
                std::string LibrarySettings::*field, void (AppModel::*set)(const std::string&), double width,
                const std::string& id) {
    Binding<std::string> text([&m, field] { return m.settings.get().*field; },
                              [&m, set](std::string typed) { (m.*set)(typed); });
    // Captures by copy, so the row's builder keeps its own label texts, binding and width and does
    // not rely on this function's parameters.
    return FormRow(label, [=] { return toolkit::TextInput(placeholder, text, width).id(id); });
}

// Masked, never shown; every edit is stored at once as the chosen source's credential.
AnyView credentialRow(SchoolSystemModel& sync, std::optional<StudentSourceKind> kind, double width) {
    Binding<std::string> secret([&sync] { return sync.token.get(); },
                                [&sync, kind](std::string typed) {
                                    // The token in memory is updated along with the stored one
                                    // because the field's getter reads it. Without this line the
                                    // field would go back to the old text while the new text was
                                    // saved.
                                    sync.token = typed;
                                    // The kind is the one the row was built for, not one looked up
                                    // at the time of typing, so a credential can't be filed under
                                    // a source picked afterwards.
                                    SyncSecrets::save(typed, kind);
                                });
    return FormRow(credentialLabel(kind), [=] {
        return SecureField(tr("Not shown again"), secret).frame(width, std::nullopt).id("schoolSystem.credential");
    });
}

// menu() takes a plain function pointer from a choice to a string. These four wrappers give it
// exactly that signature, whatever the overloads or parameter types of the functions they call.
std::string wondeRegionTitle(WondeRegion r) { return displayName(r); }
std::string wondeFieldTitle(WondeIDField f) { return WondeClient::title(f); }
std::string cleverFieldTitle(CleverIDField f) { return CleverClient::title(f); }
std::string oneRosterFieldTitle(OneRosterIDField f) { return OneRosterClient::title(f); }

// Rows for connecting to Wonde, in the order they are filled in: school, region, credential, then
// which Wonde field becomes the student ID. That ID has to match what the cards carry, or a scan
// at the desk finds nobody.
Views wondeRows(AppModel& m, SchoolSystemModel& sync, double width) {
    const LibrarySettings& s = m.settings.get();
    return {
        textRow(m, tr("School ID"), tr("From your Wonde account"), &LibrarySettings::wondeSchoolID,
                &AppModel::setWondeSchoolID, width, "schoolSystem.wondeSchoolID"),
        FormRow(tr("Region"),
                [&] {
                    return menu<WondeRegion>(allCases<WondeRegion>(), s.wondeRegion, wondeRegionTitle, width,
                                             [&m](WondeRegion r) { m.setWondeRegion(r); });
                }),
        credentialRow(sync, StudentSourceKind::wonde, width),
        FormRow(tr("Student ID"),
                [&] {
                    return menu<WondeIDField>(allCases<WondeIDField>(), s.wondeIDField, wondeFieldTitle, width,
                                              [&m](WondeIDField f) { m.setWondeIDField(f); });
                }),
        CheckRow(tr("Use legal names rather than preferred names"),
                 setting(m, &LibrarySettings::wondeLegalNames, &AppModel::setWondeLegalNames)),
        CheckRow(tr("Bring in students' email addresses"),
                 setting(m, &LibrarySettings::wondeIncludeEmails, &AppModel::setWondeIncludeEmails)),
        SettingsNote(tr("The student ID is what is on each student's card and scanned at the desk. The school has to "
                        "approve Vevuvez in Wonde before students can be read.")),
    };
}

// Clever needs no address or school ID here, only the token. The email box is bound to
// wondeIncludeEmails, as it is for the other two sources: it is one shared setting despite its
// name, so a tick made under one source still holds after switching to another.
Views cleverRows(AppModel& m, SchoolSystemModel& sync, double width) {
    const LibrarySettings& s = m.settings.get();
    return {
        credentialRow(sync, StudentSourceKind::clever, width),
        FormRow(tr("Student ID"),
                [&] {
                    return menu<CleverIDField>(allCases<CleverIDField>(), s.cleverIDField, cleverFieldTitle, width,
                                               [&m](CleverIDField f) { m.setCleverIDField(f); });
                }),
        CheckRow(tr("Bring in students' email addresses"),
                 setting(m, &LibrarySettings::wondeIncludeEmails, &AppModel::setWondeIncludeEmails)),
        SettingsNote(tr("The access token is the district token Clever gives you when the district approves "
                        "Vevuvez. The student ID is what is on each student's card and scanned at the desk.")),
    };
}

// The only source here whose server address is typed in, with a second address for fetching
// tokens. The client ID is an ordinary setting, but the secret that goes with it is kept apart
// from the settings by credentialRow.
Views oneRosterRows(AppModel& m, SchoolSystemModel& sync, double width) {
    const LibrarySettings& s = m.settings.get();
    return {
        textRow(m, tr("Server address"), "https://…/ims/oneroster/v1p1", &LibrarySettings::oneRosterBaseURL,
                &AppModel::setOneRosterBaseURL, width, "schoolSystem.oneRosterBaseURL"),
        textRow(m, tr("Token address"), "https://…/oauth/token", &LibrarySettings::oneRosterTokenURL,
                &AppModel::setOneRosterTokenURL, width, "schoolSystem.oneRosterTokenURL"),
        textRow(m, tr("Client ID"), "", &LibrarySettings::oneRosterClientID, &AppModel::setOneRosterClientID, width,
                "schoolSystem.oneRosterClientID"),
        credentialRow(sync, StudentSourceKind::oneroster, width),
        FormRow(tr("Student ID"),
                [&] {
                    return menu<OneRosterIDField>(allCases<OneRosterIDField>(), s.oneRosterIDField, oneRosterFieldTitle,
                                                  width, [&m](OneRosterIDField f) { m.setOneRosterIDField(f); });
                }),
        CheckRow(tr("Use each student's homeroom as their form"),
                 setting(m, &LibrarySettings::oneRosterHomerooms, &AppModel::setOneRosterHomerooms)),
        CheckRow(tr("Bring in students' email addresses"),
                 setting(m, &LibrarySettings::wondeIncludeEmails, &AppModel::setWondeIncludeEmails)),
        SettingsNote(tr("For PowerSchool, Infinite Campus, Skyward, ClassLink and other systems that offer "
                        "OneRoster. Your district gives you the server address, token address, client ID and "
                        "secret. Only secure (https) addresses and OAuth 2 are supported.")),
    };
}

AnyView secondary(const std::string& text) {
    return Text(text).foregroundColor(Theme::secondaryText()).fixedSize(false, true);
}

std::string count(size_t n) { return std::to_string(n); }

// Draws a plan without changing anything: students are touched only if the Apply button is
// pressed. New, linked, changed and unchanged students have a line each even at zero, while
// leavers, deferred and skipped students appear only when there are some.
AnyView previewCard(SchoolSystemModel& sync, const StudentSyncPlan& plan) {
    // An update is counted once at most, and linking takes precedence. Of three updates, one a
    // link that also has changes, one with changes only and one with neither, links becomes 1 and
    // changed becomes 1; the third is in no count. The totals can thus add up to less than the
    // number of updates.
    size_t links = 0, changed = 0;
    for (const StudentSyncPlan::Update& u : plan.updates)
        if (u.isLink)
            ++links;
        else if (!u.changes.empty())
            ++changed;
    Views items{
        Text(tr("What will change")).font(Font::system(13, Font::Weight::semibold)).foregroundColor(Theme::text()),
        Text(VevuvezLocalisation::pluralOf(int64_t(plan.creates.size()), "%@ new student", "%@ new students",
                                           {count(plan.creates.size())})),
        Text(VevuvezLocalisation::pluralOf(int64_t(links), "%@ existing student linked to the school system",
                                           "%@ existing students linked to the school system", {count(links)})),
        Text(VevuvezLocalisation::pluralOf(int64_t(changed), "%@ student with changed details",
                                           "%@ students with changed details", {count(changed)})),
        Text(VevuvezLocalisation::plural(int64_t(plan.unchanged), "%@ student unchanged", "%@ students unchanged")),
    };
    // needsConfirmation() turns this line red and also renames the button below to Apply Anyway,
    // so the warning and the button agree.
    if (!plan.leaves.empty()) {
        items.push_back(
            Text(VevuvezLocalisation::pluralOf(int64_t(plan.leaves.size()), "%@ student marked as having left:",
                                               "%@ students marked as having left:", {count(plan.leaves.size())}))
                .foregroundColor(plan.needsConfirmation() ? Theme::red() : Theme::text()));
        std::string names;
        // Stops at the shorter of the list and the limit. With 15 leavers it joins the first 12
        // names by commas and the tail adds " and 3 more"; with exactly 12 there is no tail.
        for (size_t i = 0; i < plan.leaves.size() && i < leaversNamed; ++i)
            names += (i ? ", " : "") + plan.leaves[i].name;
        if (plan.leaves.size() > leaversNamed) names += tr(" and %@ more", {count(plan.leaves.size() - leaversNamed)});
        items.push_back(secondary(names).id("schoolSystem.leavers"));
    }
    // Leavers who are being kept for now because they still have books out. They are counted apart
    // from plan.leaves and are not named.
    if (!plan.deferred.empty())
        items.push_back(secondary(VevuvezLocalisation::pluralOf(
            int64_t(plan.deferred.size()),
            "%@ who has left still has books out, so they are kept until the books are back.",
            "%@ who have left still have books out, so they are kept until the books are back.",
            {count(plan.deferred.size())})));
    if (!plan.skipped.empty()) {
        items.push_back(Text(VevuvezLocalisation::pluralOf(
            int64_t(plan.skipped.size()), "one|%@ skipped:", "%@ skipped:", {count(plan.skipped.size())})));
        // With 8 skipped students this gives six lines of name and reason, and the line after them
        // counts the other 2.
        for (size_t i = 0; i < plan.skipped.size() && i < skippedListed; ++i)
            items.push_back(secondary(plan.skipped[i].name + ": " + plan.skipped[i].reason));
        if (plan.skipped.size() > skippedListed)
            items.push_back(secondary(tr(" and %@ more", {count(plan.skipped.size() - skippedListed)}))
                                .id("schoolSystem.moreSkipped"));
    }
    // Apply holds its own copy of the plan, so what it passes on is the plan this card displayed,
    // even if sync.plan has been replaced or cleared by then. Cancel needs no plan, since it only
    // tells the model to drop the one it has.
    items.push_back(HStack(VerticalAlignment::center, 10,
                           {
                               fixedWidthButton(plan.needsConfirmation() ? tr("Apply Anyway") : tr("Apply"), 110,
                                                [&sync, plan] { sync.apply(plan); }),
                               fixedWidthButton(tr("Cancel"), 110, [&sync] { sync.discardPlan(); }),
                           }));
    return VStack(HorizontalAlignment::leading, 6, items)
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(Theme::cardBackground())
        .cornerRadius(10)
        .id("schoolSystem.plan");
}

// The lower group: the schedule, how leavers and locked fields are treated, and the buttons that
// start a sync. The status line and the preview card are added beneath only when the sync model
// has something for them.
AnyView syncingGroup(AppModel& m, SchoolSystemModel& sync) {
    const LibrarySettings& s = m.settings.get();
    const bool busy = sync.isBusy.get();
    // Read once so that Sync Now and Preview… follow the same rule: both are off while a sync is
    // running and while canSync() is false.
    const bool canSync = sync.canSync();
    std::vector<PopupEntry> entries;
    for (int64_t hours : intervals)
        entries.emplace_back(syncIntervalTitle(hours), [&m, hours] { m.setSyncIntervalHours(hours); });
    Views rows{
        CheckRow(tr("Sync automatically"),
                 setting(m, &LibrarySettings::syncAutomatically, &AppModel::setSyncAutomatically)),
        FormRow(tr("Every"),
                [&] {
                    // The title comes from the stored hours, not from the list of entries. A
                    // stored value outside the list, such as 48, would still be shown as the
                    // current choice though it couldn't be picked again.
                    return PopupMenu(syncIntervalTitle(s.syncIntervalHours), entries, 110)
                        .disabled(!s.syncAutomatically)
                        .id("schoolSystem.interval");
                }),
        CheckRow(tr("Students can't be edited here once they come from the school system"),
                 setting(m, &LibrarySettings::syncLocksFields, &AppModel::setSyncLocksFields)),
        CheckRow(tr("Return the books of students who have left"),
                 setting(m, &LibrarySettings::syncReturnsBooks, &AppModel::setSyncReturnsBooks)),
        SettingsNote(tr("Students who leave are archived, never deleted, so their history is kept. Without this a "
                        "leaver who still has books out is archived once the books are back.")),
    };
    // Empty until there has been a sync, in which case the row says so instead of giving a time.
    const std::optional<Date> last = sync.lastSyncDate();
    // Both buttons call the same sync(), with true from Preview… and false from Sync Now.
    rows.push_back(
        HStack(VerticalAlignment::center, 8,
               {
                   fixedWidthButton(busy ? tr("Syncing…") : tr("Sync Now"), 130, [&sync] { sync.sync(false); })
                       .disabled(busy || !canSync)
                       .id("schoolSystem.syncNow"),
                   fixedWidthButton(tr("Preview…"), 110, [&sync] { sync.sync(true); })
                       .disabled(busy || !canSync)
                       .id("schoolSystem.preview"),
                   secondary(last ? tr("Last synced %@", {AppFormat::dateTimeText(*last)}) : tr("Not synced yet")),
               }));
    if (const std::string& status = sync.status.get(); !status.empty())
        rows.push_back(Text(status)
                           .foregroundColor(sync.statusIsError.get() ? Theme::red() : Theme::secondaryText())
                           .fixedSize(false, true)
                           .id("schoolSystem.status"));
    // The card is there only as long as the model holds a plan, so the optional is never
    // dereferenced when empty.
    if (const std::optional<StudentSyncPlan>& plan = sync.plan.get()) rows.push_back(previewCard(sync, *plan));
    return SettingsGroup(tr("Syncing"), false, [&] { return VStack(HorizontalAlignment::leading, 8, rows); });
}

}  // namespace

// The view owns neither pointer. body() dereferences both, so the model and its schoolSystem must
// exist for as long as the view and its buttons are in use.
SchoolSystemSettings::SchoolSystemSettings(AppModel& model) : model(&model), sync(model.schoolSystem.get()) {}

AnyView SchoolSystemSettings::body() const {
    AppModel& m = *model;
    SchoolSystemModel& s = *sync;
    const double width = fieldWidth;
    // A model with no store yet is treated like a local one and gets the full pane. Only a remote
    // store hands the work to the server, and returning here keeps the local sync controls out of
    // reach.
    if (m.store && m.store->isRemote())
        return SettingsGroup(tr("School system"), false, [] {
            return AnyView(
                SettingsNote(tr("The server looks after syncing students. Set it up in the server's own settings.")));
        });
    // Empty when no source is chosen. Everything past the source menu hangs on this value, so
    // without one the pane is just that menu.
    const std::optional<StudentSourceKind> kind = studentSourceKind(m.settings.get().studentSyncSource);
    const bool busy = s.isBusy.get();
    std::vector<PopupEntry> sources;
    // The first entry is the empty choice, which turns the connection off, so displayName must
    // have a title for it too.
    for (std::optional<StudentSourceKind> choice :
         {std::optional<StudentSourceKind>(), std::optional(StudentSourceKind::wonde),
          std::optional(StudentSourceKind::clever), std::optional(StudentSourceKind::oneroster)})
        sources.emplace_back(displayName(choice), [&m, &s, choice] {
            // The source has to be stored first, because the next statement reads it back from the
            // settings to find the credential. The other way round, the field would be filled with
            // the previous source's credential. Assigning the token here bypasses the binding in
            // credentialRow, so loading it does not save it again.
            m.setStudentSyncSource(choice);
            // Each source shows its own stored credential.
            s.token = SyncSecrets::read(studentSourceKind(m.settings.peek().studentSyncSource));
        });
    Views groups;
    // The flag after the title is true for a group in this pane that has another below it and
    // false for the last one. With no source chosen, this group stands alone.
    groups.push_back(SettingsGroup(tr("School system"), kind.has_value(), [&] {
        Views rows{FormRow(tr("Connect to"),
                           [&] { return PopupMenu(displayName(kind), sources, width).id("schoolSystem.source"); })};
        // The last arm takes whatever is neither Wonde nor Clever. That is right for the sources
        // offered in the menu, but a further source would get the OneRoster rows until it had an
        // arm of its own.
        Views extra = !kind                                ? Views{}
                      : *kind == StudentSourceKind::wonde  ? wondeRows(m, s, width)
                      : *kind == StudentSourceKind::clever ? cleverRows(m, s, width)
                                                           : oneRosterRows(m, s, width);
        for (AnyView& row : extra) rows.push_back(std::move(row));
        // Needs a source to test, and waits while the sync model is busy. It doesn't ask
        // canSync(), so it can be pressed when the sync buttons are off.
        if (kind)
            rows.push_back(fixedWidthButton(tr("Test Connection"), 130, [&s] { s.testConnection(); })
                               .disabled(busy)
                               .id("schoolSystem.test"));
        return VStack(HorizontalAlignment::leading, 8, rows);
    }));
    // An empty kind compares unequal to any source, so this needs no separate check. The name and
    // email typed here are held in the sync model, where requestAccess() can find them, and not in
    // the settings.
    if (kind == StudentSourceKind::wonde)
        groups.push_back(SettingsGroup(tr("Ask the school to approve"), true, [&] {
            return VStack(HorizontalAlignment::leading, 8,
                          {
                              FormRow(tr("Your name"),
                                      [&] {
                                          return toolkit::TextInput("Alex Morgan", s.contactName.binding(), width)
                                              .id("schoolSystem.contactName");
                                      }),
                              FormRow(tr("Your email"),
                                      [&] {
                                          return toolkit::TextInput("alex.morgan@school.example",
                                                                    s.contactEmail.binding(), width)
                                              .id("schoolSystem.contactEmail");
                                      }),
                              fixedWidthButton(tr("Request Access"), 130, [&s] { s.requestAccess(); })
                                  .disabled(busy)
                                  .id("schoolSystem.requestAccess"),
                              SettingsNote(tr("Wonde contacts the school to approve access. You only need to do this "
                                              "once for each school.")),
                          });
        }));
    // Added last, so the syncing controls stay below the approval request when there is one.
    if (kind) groups.push_back(syncingGroup(m, s));
    return VStack(HorizontalAlignment::leading, 0, groups);
}

}  // namespace vevuvez::desktop
