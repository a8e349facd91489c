/*
 * Turns the model's pending values into alerts and hangs them on a view. rootAlerts reads each
 * value and builds a title, buttons and a clearing function from it; withRootAlerts then wraps the
 * content once per alert and lets only the first pending title through. Pressing a button clears
 * the pending value before the button's action runs, so the actions work on copies captured while
 * building. The order of the push_back calls is therefore also the order in which the questions
 * are put.
 */
#include "Vevuvez/Shell/RootAlerts.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

using Role = ui::AlertButton::Role;

namespace {

ui::AlertButton cancel() {
    return {tr("Cancel"), [] {}, Role::cancel};
}

}  // namespace

std::vector<RootAlert> rootAlerts(AppModel& model) {
    AppModel* m = &model;
    std::vector<RootAlert> alerts;

    // Each button acts on the value as it was when the alert was built.
    const auto& message = m->alertMessage.get();
    // The title is the optional itself, so an empty alertMessage gives an alert that isn't shown.
    // The button does nothing more, as dismissing already clears the message.
    alerts.push_back({message, {{tr("OK"), [] {}}}, [m] { m->alertMessage = std::nullopt; }});

    // This is a reference into the model, which clearing empties. The button's capture makes a
    // copy, so lendAnyway still gets the loan that was asked about.
    const auto& override = m->pendingOverride.get();
    alerts.push_back({override ? std::optional(override->prompt()) : std::nullopt,
                      {{tr("Lend Anyway"), [m, lend = override] { m->lendAnyway(lend); }}, cancel()},
                      [m] { m->pendingOverride = std::nullopt; }});

    // The flag carries no student, so the name comes from the draft being edited and is read only
    // while the question is pending. The action reads the model again too, as markStudentLeft
    // takes no argument.
    std::optional<std::string> markLeft;
    if (m->confirmMarkLeft.get())
        markLeft =
            tr("Mark %@ as having left the school? Any books they have out are returned and their reservations "
               "cancelled. They are kept for the record and can be restored.",
               {m->studentDraft.get().fullName()});
    alerts.push_back({markLeft, {{tr("Mark as Left"), [m] { m->markStudentLeft(); }}, cancel()}, [m] {
                          m->confirmMarkLeft = false;
                      }});

    const auto& code = m->pendingAddBook.get();
    alerts.push_back({code ? std::optional(tr("“%@” isn't in the library. Add it now?", {*code})) : std::nullopt,
                      {{tr("Add Book"), [m, code] { m->addMissingBook(code); }}, cancel()},
                      [m] { m->pendingAddBook = std::nullopt; }});

    const auto& duplicate = m->duplicateWarning.get();
    alerts.push_back({duplicate ? std::optional(duplicate->text) : std::nullopt,
                      {{tr("Add Anyway"),
                        [m, duplicate] {
                            // The buttons are built even when nothing is pending, so the captured
                            // copy can be empty.
                            if (!duplicate) return;
                            m->duplicateWarning = std::nullopt;
                            // The saves skip the duplicate check while this is set.
                            m->duplicateConfirmed = true;
                            // The target tells which form the warning came from, and so which save
                            // to run again.
                            if (duplicate->target == BulkTarget::students)
                                m->saveStudent();
                            else
                                m->saveBook();
                            // The confirmation covers this one save; left set, it would let the
                            // next duplicate through unasked.
                            m->duplicateConfirmed = false;
                        }},
                       cancel()},
                      [m] { m->duplicateWarning = std::nullopt; }});

    const auto& leave = m->pendingLeave.get();
    std::optional<std::string> leaveTitle;
    // A record without a title gets the general wording, so the question never shows empty
    // quotation marks.
    if (leave)
        leaveTitle = leave->title.empty() ? tr("Save the changes to this record?")
                                          : tr("Save the changes to “%@”?", {leave->title});
    alerts.push_back({leaveTitle,
                      {{tr("Save"),
                        [m, leave] {
                            // Dismissing cleared the question; it is answered as it was put.
                            m->pendingLeave = leave;
                            m->resolvePendingLeave(true);
                        }},
                       {tr("Discard"),
                        [m, leave] {
                            // The value is put back for the same reason as under Save: the
                            // dismissal emptied it before this runs.
                            m->pendingLeave = leave;
                            m->resolvePendingLeave(false);
                        }},
                       cancel()},
                      [m] { m->pendingLeave = std::nullopt; }});

    const auto& reserve = m->pendingReserve.get();
    std::optional<std::string> reserveTitle;
    if (reserve)
        reserveTitle = tr("“%@” is out to %@. Reserve it for %@?",
                          {reserve->book.title, reserve->heldBy, reserve->student.fullName()});
    alerts.push_back({reserveTitle, {{tr("Reserve"), [m, reserve] { m->reserve(reserve); }}, cancel()}, [m] {
                          m->pendingReserve = std::nullopt;
                      }});
    return alerts;
}

ui::AnyView withRootAlerts(AppModel& model, ui::AnyView content) {
    bool earlierShown = false;
    for (RootAlert& alert : rootAlerts(model)) {
        // With a message and a reservation both pending, the message keeps its title and the
        // reservation gets none. Once the message is cleared and the view is built again, the
        // reservation is the first and shows.
        std::optional<std::string> shown = earlierShown ? std::nullopt : alert.title;
        earlierShown = earlierShown || alert.title.has_value();
        // The layer sets the binding to nothing when any button is pressed, before the button's action.
        ui::Binding<std::optional<std::string>> binding([shown] { return shown; },
                                                        [clear = alert.clear](std::optional<std::string> value) {
                                                            if (!value) clear();
                                                        });
        // Each pass wraps the result of the one before, so all the alerts stay attached whether or
        // not they have a title. The binding holds its own copies of the title and the clearing
        // function, because the list of alerts is gone after the loop.
        content = content.alert(binding, alert.buttons);
    }
    return content;
}

}  // namespace vevuvez::desktop
