/*
 * Shows whether reminders can be sent, which are waiting and how earlier ones went. The body reads
 * settings, due reminders, outcome and history from the model, then builds the page from top to
 * bottom: the set-up line, the last outcome, the due cards and, when there is any, the history.
 * Send Now is worked out from the same due list as the cards and calls sendReminders on the model;
 * the view itself stores no results.
 */
#include "Vevuvez/Screens/RemindersScreen.hpp"

#include <algorithm>
#include <memory>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// The hour matters just when automatic sending is on. It is put in as a plain number, so 8 reads
// "8:00" and not "08:00".
std::string reminderScheduleText(const LibrarySettings& settings) {
    if (!settings.remindersAuto)
        return tr("Automatic sending is off (Settings › Email). Press Send Now to send what's listed below.");
    return tr("Reminders are sent automatically from %@:00 each day while Vevuvez is open. You can also send them now.",
              {std::to_string(settings.remindFromHour)});
}

namespace {

// The schedule is told only once mail is ready. Automatic sending may be switched on in the
// settings before that, and the text would then promise reminders that can't go out.
ui::AnyView setUpLine(AppModel* m, bool ready) {
    if (ready) return ui::Text(reminderScheduleText(m->settings.get())).id("reminders.schedule");
    return ui::HStack(
        ui::VerticalAlignment::center, 10,
        {
            ui::Text(tr("Email isn't set up yet.")).foregroundColor(Theme::red()).id("reminders.notSetUp"),
            ui::Button(tr("Open Settings…"), [m] { m->openSettings(SettingsTab::email); })
                .help(tr("Opens Settings at the email page."))
                .id("reminders.openSettings"),
        });
}

// One card for one reminder, which may cover several books. The id is its position in the due
// list, so it names a place on the screen and may belong to another student after the list
// changes.
ui::AnyView dueCard(const PendingReminder& reminder, size_t index) {
    // The same check decides whether Send Now is enabled. A reminder without a usable address
    // stays in the list, with a red note in place of the address.
    const bool reachable = isValidEmailAddress(reminder.to);
    std::string titles;
    // Joined with a comma before every title but the first: two items give "First, Second".
    for (const PendingReminder::Item& item : reminder.items) titles += (titles.empty() ? "" : ", ") + item.title;
    return ui::VStack(
               ui::HorizontalAlignment::leading, 3,
               {
                   ui::HStack(ui::VerticalAlignment::center, 8,
                              {
                                  ui::Text(reminder.studentName).font(ui::Font::system(13, ui::Font::Weight::bold)),
                                  ui::Text(title(reminder.kind)).foregroundColor(Theme::secondaryText()),
                                  reachable ? ui::Text(reminder.to).foregroundColor(Theme::secondaryText())
                                            : ui::Text(tr("No email address on file")).foregroundColor(Theme::red()),
                              }),
                   ui::Text(titles).foregroundColor(Theme::secondaryText()),
               })
        .padding(ui::EdgeInsets{6, 10, 6, 10})
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::cardBackground())))
        .id("reminders.due." + std::to_string(index));
}

// The presence of an error decides the row. A failed entry gets a red cross and the error's text
// where a sent one has a tick and its date, so a failure shows no date.
ui::AnyView historyRow(const ReminderLogEntry& entry) {
    const bool failed = entry.error.has_value();
    return ui::HStack(
               ui::VerticalAlignment::center, 8,
               {
                   failed ? ui::Text("✗").foregroundColor(Theme::red())
                          : ui::Text("✓").foregroundColor(Theme::secondaryText()),
                   ui::Text(entry.studentName + " · " + title(entry.kind) + " · " + entry.bookTitle).lineLimit(1),
                   ui::Spacer(),
                   failed ? ui::Text(*entry.error).foregroundColor(Theme::red())
                          : ui::Text(AppFormat::dateText(entry.sentAt)).foregroundColor(Theme::secondaryText()),
               })
        .padding(ui::EdgeInsets{0, 10, 0, 10})
        .id("reminders.sent." + std::to_string(entry.id));
}

}  // namespace

ui::AnyView RemindersView::body() const {
    AppModel* m = model;
    const bool ready = Mailer::isReady(m->settings.get());
    const bool sending = m->isSendingReminders.get();
    const std::vector<PendingReminder>& due = m->pendingReminders.get();
    // One usable address is enough: with three reminders due and one reachable, sending is
    // allowed. An empty list gives false, so the button is then disabled without a test of its
    // own.
    const bool anyReachable =
        std::any_of(due.begin(), due.end(), [](const PendingReminder& r) { return isValidEmailAddress(r.to); });
    // Disabled during a run, which keeps a second click from starting another, and the label
    // changes to say why.
    ui::AnyView sendNow = ui::Button(sending ? tr("Sending…") : tr("Send Now"), [m] { m->sendReminders(false); })
                              .disabled(sending || !ready || !anyReachable)
                              .id("reminders.sendNow");

    ui::Views content{setUpLine(m, ready)};
    const std::string& outcome = m->reminderMessage.get();
    // Stays apart from the due list, so the outcome can still be read when no reminders are left.
    content.push_back(
        ui::when(!outcome.empty(),
                 ui::Text(outcome).font(ui::Font::system(13, ui::Font::Weight::medium)).id("reminders.outcome")));
    content.push_back(ui::Text(tr("Ready to send")).font(ui::Font::system(14, ui::Font::Weight::bold)));
    if (due.empty()) {
        content.push_back(
            ui::Text(tr("No reminders are due.")).foregroundColor(Theme::secondaryText()).id("reminders.none"));
    } else {
        // Built as they scroll into view: a whole school can be due at once.
        auto cards = std::make_shared<const std::vector<PendingReminder>>(due);
        // The closure owns the shared copy, so cards built later by scrolling don't depend on the
        // model's list staying unchanged. Keys are positions, matching the ids dueCard gives.
        content.push_back(ui::LazyVStack(
                              cards->size(), [](size_t i) { return std::to_string(i); },
                              [cards](size_t i) { return dueCard((*cards)[i], i); })
                              .spacedBy(6)
                              .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()}));
    }
    // With no history the heading is left out too, unlike the due section, which keeps its heading
    // and says that nothing is due.
    const std::vector<ReminderLogEntry>& history = m->reminderHistory.get();
    if (!history.empty()) {
        content.push_back(ui::Text(tr("Recently sent"))
                              .font(ui::Font::system(14, ui::Font::Weight::bold))
                              .padding(ui::Edges::top, 8)
                              .id("reminders.recent"));
        // Keyed by the log entry's own id, so a row keeps its identity when newer entries shift
        // it.
        content.push_back(ui::ForEach(
            history, [](const ReminderLogEntry& e) { return e.id; },
            [](const ReminderLogEntry& e) { return historyRow(e); }));
    }
    return ScreenPage(*m, tr("Reminders"), 14, sendNow, content);
}

}  // namespace vevuvez::desktop
