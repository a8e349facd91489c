/*
 * Builds the Loans pane from groups of fields that read and write the library's stored settings
 * through AppModel. A field's binding reads the live setting and hands an edit to an AppModel
 * setter, which decides what is stored; then it bumps a counter in the pane's local state. The
 * body reads that counter, so the bump draws the pane again with the stored values. The lookup
 * service and its key sit in AppModel fields of their own and use no counter. The closures keep a
 * reference to the model, so it must outlive the pane.
 */
#include "Vevuvez/Screens/Settings/LoanSettings.hpp"

#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/Screens/Settings/SchoolCalendarSettings.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::CheckRow;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;

namespace {

constexpr int fieldWidth = 110;

// Every edit is drawn again: a setting the setter refused or held to what is stored already
// shows as stored, not as typed.
void redraw(const State<int64_t>& edits) {
    // The count is not shown anywhere; only the change matters. A refused value leaves the
    // settings as they were, so without the bump there would be no change to draw.
    edits.modify([](int64_t& count) { ++count; });
}

// A whole-number setting: the field shows what is stored, every typed number goes to the setter.
Binding<int64_t> number(AppModel& m, State<int64_t> edits, int64_t LibrarySettings::*field,
                        void (AppModel::*setter)(int64_t)) {
    // field and setter must name the same setting, which the compiler can't check. The getter
    // looks the setting up on each call instead of holding a number, so a redraw shows what was
    // really stored.
    return Binding<int64_t>([&m, field] { return m.settings.get().*field; },
                            [&m, edits, setter](int64_t typed) {
                                (m.*setter)(typed);
                                // Comes after the setter so that the redraw finds its result: if a
                                // setter held a typed 500 to 365, the field would go to 365.
                                redraw(edits);
                            });
}

// The tick-box twin of number: a tick the setter doesn't accept goes back to the stored state.
Binding<bool> choice(AppModel& m, State<int64_t> edits, bool LibrarySettings::*field, void (AppModel::*setter)(bool)) {
    return Binding<bool>([&m, field] { return m.settings.get().*field; },
                         [&m, edits, setter](bool on) {
                             (m.*setter)(on);
                             redraw(edits);
                         });
}

// The builder copies label, binding and id, so it doesn't lean on the caller's temporaries. inDays
// adds the unit after the field and converts nothing: 14 is still handed on as 14.
AnyView numberRow(const std::string& label, Binding<int64_t> value, const std::string& id, bool inDays) {
    return FormRow(label, [=] {
        Views row{AnyView(toolkit::IntField("", value, fieldWidth).id(id))};
        if (inDays) row.push_back(Text(tr("days")));
        return AnyView(HStack(VerticalAlignment::center, 6, row));
    });
}

// Amounts are whole numbers in the settings, like the other fields; turning them into money text
// and back is left to MoneyField.
AnyView moneyRow(const std::string& label, Binding<int64_t> value, const std::string& id) {
    return FormRow(label, [=] { return AnyView(MoneyField(value, fieldWidth)).id(id); });
}

AnyView loansGroup(AppModel& m, State<int64_t> edits) {
    return SettingsGroup(tr("section|Loans"), true, [&m, edits] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                numberRow(tr("Loan period"), number(m, edits, &LibrarySettings::loanDays, &AppModel::setLoanDays),
                          "loanDays", true),
                numberRow(tr("Books at once"),
                          number(m, edits, &LibrarySettings::maxLoansPerStudent, &AppModel::setMaxLoansPerStudent),
                          "maxLoans", false),
                SettingsNote(tr("Each student can have this many books out at once (0 means no limit). "
                                "Staff can lend more with Lend Anyway.")),
            });
    });
}

// Zero is a real choice here, so the row adds no lower bound of its own.
AnyView reservationsGroup(AppModel& m, State<int64_t> edits) {
    return SettingsGroup(tr("Reservations"), true, [&m, edits] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                numberRow(tr("Keep for"),
                          number(m, edits, &LibrarySettings::reservationHoldDays, &AppModel::setReservationHoldDays),
                          "holdDays", true),
                SettingsNote(tr("A returned book is kept aside for the student who reserved it. If they haven't "
                                "collected it by then, it moves to the next student in line, or back on the shelf "
                                "(0 keeps it for ever).")),
            });
    });
}

// Anything but googleBooks is titled Open Library, so a third service needs a case here as well as
// a place in the menu's list.
std::string serviceTitle(BookLookupService service) {
    return service == BookLookupService::googleBooks ? "Google Books" : "Open Library";
}

// The catalogue and its key belong to this computer, not to the library.
AnyView lookupServiceRows(AppModel& m) {
    const BookLookupService chosen = m.bookLookupService.get();
    std::vector<toolkit::PopupEntry> entries;
    // service is captured by value so that each entry keeps its own; a reference would point at a
    // loop variable that is gone when the menu is used.
    for (BookLookupService service : {BookLookupService::openLibrary, BookLookupService::googleBooks})
        entries.emplace_back(serviceTitle(service), [&m, service] { m.setBookLookupService(service); });
    Views rows{FormRow(tr("Look books up in"), [entries, chosen] {
        return toolkit::PopupMenu(serviceTitle(chosen), entries, 160).id("lookup.service");
    })};
    // The key row exists only for Google Books. Nothing here clears the key when the other service
    // is chosen.
    if (chosen == BookLookupService::googleBooks) {
        Binding<std::string> key([&m] { return m.lookupKey.get(); },
                                 [&m](std::string typed) { m.setLookupKey(typed); });
        rows.push_back(FormRow(tr("Google Books API key"), [key] {
            return SecureField(tr("Not shown again"), key).frame(240, std::nullopt).id("lookup.key");
        }));
        rows.push_back(
            SettingsNote(tr("Without a key, books Google Books doesn't know are looked up in Open Library. "
                            "The key is kept in a private file on this computer, not in the library.")));
    } else {
        rows.push_back(SettingsNote(tr("Open Library needs no key.")));
    }
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// The lookup rows are neither hidden nor disabled when online lookup is off, so the service and
// key can be set beforehand.
AnyView addingGroup(AppModel& m, State<int64_t> edits) {
    return SettingsGroup(tr("Adding books"), true, [&m, edits] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                CheckRow(tr("Look up book details online"),
                         choice(m, edits, &LibrarySettings::onlineBookLookup, &AppModel::setOnlineBookLookup)),
                SettingsNote(tr("Fills in the title, author and cover from the internet when you press Look Up on a "
                                "book's ISBN, and in imports. Turn it off to keep everything on this computer.")),
                lookupServiceRows(m),
                CheckRow(tr("Offer to add a book that isn't in the library when checking it out"),
                         choice(m, edits, &LibrarySettings::askToAddMissingBooks, &AppModel::setAskToAddMissingBooks)),
                SettingsNote(
                    tr("If a book you scan or type at the Desk isn't found, you are asked whether to add it.")),
            });
    });
}

AnyView feesGroup(AppModel& m, State<int64_t> edits) {
    return SettingsGroup(tr("Late fees"), false, [&m, edits] {
        const bool on = m.settings.get().finesEnabled;
        // A string fits neither number nor choice, but the pattern is the same: live getter,
        // setter, then redraw.
        Binding<std::string> currency([&m] { return m.settings.get().currencySymbol; },
                                      [&m, edits](std::string typed) {
                                          m.setCurrencySymbol(typed);
                                          redraw(edits);
                                      });
        AnyView rows = VStack(
            HorizontalAlignment::leading, 8,
            {
                FormRow(tr("Currency"),
                        [currency] { return AnyView(toolkit::TextInput("£", currency, fieldWidth)).id("currency"); }),
                moneyRow(tr("Per day late"), number(m, edits, &LibrarySettings::finePerDay, &AppModel::setFinePerDay),
                         "finePerDay"),
                numberRow(tr("Grace period"),
                          number(m, edits, &LibrarySettings::fineGraceDays, &AppModel::setFineGraceDays), "graceDays",
                          true),
                moneyRow(tr("Most per book"),
                         number(m, edits, &LibrarySettings::fineMaxPerLoan, &AppModel::setFineMaxPerLoan), "fineMax"),
                moneyRow(tr("Block at"), number(m, edits, &LibrarySettings::fineBlockAt, &AppModel::setFineBlockAt),
                         "fineBlockAt"),
            });
        // The tick box stays outside the disabled rows; inside them it couldn't be ticked again
        // once fines were off.
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                CheckRow(tr("Charge fines for late books"),
                         choice(m, edits, &LibrarySettings::finesEnabled, &AppModel::setFinesEnabled))
                    .id("finesEnabled"),
                rows.disabled(!on),
                SettingsNote(tr("A fine is charged when a late book is returned: the whole days late after the grace "
                                "period, times the daily amount, up to the most per book (0 for no limit). Students "
                                "who owe the “block at” amount can't borrow until they pay (0 never stops them); "
                                "staff can still lend with Lend Anyway. Fines are listed under Fines in the "
                                "sidebar.")),
            });
    });
}

}  // namespace

AnyView LoanSettings::body() const {
    AppModel& m = *model;
    // One counter serves all the groups that are handed it, which relies on copies of the State
    // reaching the same value. HolidaySettings gets the model alone and takes no part in it.
    const State<int64_t> edits = localState<int64_t>(0, "edits");
    // The value is thrown away; the read is what ties this body to the counter. Without it the
    // bumps in redraw would have no reader.
    edits.get();
    return VStack(HorizontalAlignment::leading, 0,
                  {loansGroup(m, edits), reservationsGroup(m, edits), addingGroup(m, edits), HolidaySettings(m),
                   feesGroup(m, edits)});
}

}  // namespace vevuvez::desktop
