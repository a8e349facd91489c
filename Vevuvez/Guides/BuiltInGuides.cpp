/*
 * Builds the guides as lists of steps, each with a translated text and, where there is something
 * to point at, the id of a control. A step moves on by the card's forward button, by a click on
 * its target or when a test on the model becomes true, and a few helpers build each sort. Some
 * steps also act as they begin, such as opening a Settings page. The full list holds functions and
 * not finished steps, so a guide's steps are built when its function is called. Steps keep a
 * reference to the AppModel, which must therefore outlive them.
 */
#include "Vevuvez/Guides/BuiltInGuides.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop::BuiltInGuides {

using toolkit::Guide;
using toolkit::GuideStep;

namespace {

// Used for steps that speak of something with no single control to point at.
std::optional<std::string> noTarget() { return std::nullopt; }

// A step that waits for the card's forward button.
GuideStep step(std::string_view english, std::optional<std::string> target = noTarget()) {
    // The text is translated here, as the step is built, so a later change of language does not
    // reach steps already made.
    return GuideStep(tr(english), std::move(target));
}
// A step that moves on when its target is clicked.
GuideStep clickStep(std::string_view english, std::string target) {
    // The two empty arguments are the action on entering and the done test; the final true is what
    // makes a click on the target count.
    return GuideStep(tr(english), std::move(target), {}, {}, true);
}
// A step that finishes when `isDone` returns true, however the user got there, by mouse, keyboard
// or another route. It has no action on entering.
GuideStep doneWhen(std::string_view english, std::string target, std::function<bool()> isDone) {
    return GuideStep(tr(english), std::move(target), {}, std::move(isDone));
}
// A step that opens the Settings window at `tab` as it begins.
GuideStep openingSettings(AppModel& model, SettingsTab tab, std::string_view english, std::string target) {
    // The action captures the model by reference but the tab by value, since the tab is a
    // parameter that is gone when the step begins.
    return GuideStep(tr(english), std::move(target), [&model, tab] { model.openSettings(tab); });
}
// Gives a test that looks at the model afresh on each call. It is true from the start if that
// section is already open.
std::function<bool()> showing(AppModel& model, Section section) {
    return [&model, section] { return model.section.peek() == section; };
}
// The same kind of test for the Settings window's current tab.
std::function<bool()> onTab(AppModel& model, SettingsTab tab) {
    return [&model, tab] { return model.settingsTab.peek() == tab; };
}

}  // namespace

// The tour only points and explains, so it needs no model and each step waits for the forward
// button. The last step is about the menu bar and has no target.
std::vector<GuideStep> tour() {
    return {
        step("The sidebar takes you to each part of Vevuvez: the Desk for lending and returning, then Books, "
             "Students, what is on loan, Reservations, Fines (if enabled), Reports, Reminders, and Labels & Cards.",
             "section.Desk"),
        step("Press Back to return to the page you were on before, including the book or student you had open.",
             "back"),
        step("Open Student Window shows a simple, child-friendly view where students can look for books and, if "
             "you allow it, borrow and return them with their ID.",
             "studentWindow"),
        step("Settings has the school's name and logo, the loan rules, importing, staff logins, email, backups and "
             "more.",
             "settings"),
        step("Help in the menu bar has topics and the full list of keyboard shortcuts. That's the tour!"),
    };
}

// The order follows the form: the section must be open before Add Book can be pressed, and the
// blank form must exist before its fields can be pointed at. Two steps in a row point at the ISBN
// field, the first about looking a book up and the second about the barcode.
std::vector<GuideStep> addBook(AppModel& model) {
    return {
        doneWhen("Choose Books in the sidebar.", "section.Books", showing(model, Section::books)),
        clickStep("Press Add Book to start a blank form.", "books.add"),
        step("If the book has an ISBN, scan or type it here and press Look Up to fill in the title, author and "
             "cover. Otherwise type the details yourself.",
             "books.isbn"),
        step("Leave the barcode empty to use the ISBN, or scan a barcode label you have already stuck on the book.",
             "books.isbn"),
        clickStep("Press Save to add the book to the library.", "books.save"),
    };
}

// Save is both the target and the way forward in the last step, so the guide ends with the press
// that stores the student.
std::vector<GuideStep> addStudent(AppModel& model) {
    return {
        doneWhen("Choose Students in the sidebar.", "section.Students", showing(model, Section::students)),
        clickStep("Press Add Student to start a blank form. To add many at once, use Settings › Import instead.",
                  "students.add"),
        step("The Student ID is what's scanned from the student's card at the desk.", "students.id"),
        clickStep("Fill in the name, year group and form, then press Save.", "students.save"),
    };
}

// Sets the mode directly and does nothing else, so a student or message already at the desk is
// left alone.
void lendStepEnter(AppModel& model) { model.deskMode = DeskMode::checkOut; }

// The test looks at the chosen student and not at the text typed, so a half-typed name does not
// move the guide on.
bool lendStudentChosen(const AppModel& model) { return model.deskStudent.peek().has_value(); }

// The second step switches the desk to Check Out by itself as it begins, so the user has only to
// confirm it. The student comes before the book, and the third step holds the guide until one is
// chosen. The last two steps wait for the forward button, as neither has a test of the loan.
std::vector<GuideStep> lendABook(AppModel& model) {
    return {
        doneWhen("Choose Desk in the sidebar.", "section.Desk", showing(model, Section::desk)),
        GuideStep(tr("Make sure Check Out is chosen."), "desk.mode", [&model] { lendStepEnter(model); }),
        doneWhen("Scan the student's card, or type their ID or name, and press Return.", "desk.student",
                 [&model] { return lendStudentChosen(model); }),
        step("Now scan the book's barcode, or type its ISBN or title, and press Return. The book is lent for the "
             "loan period set in Settings › Loans.",
             "desk.book"),
        step("This message tells you whether it worked, and warns you if the student has fines or has reached "
             "their limit.",
             "desk.message"),
    };
}

// Unlike lending, the mode is not set for the user: the second step waits until the desk is in
// Check In, and is already met if it was. No step asks for a student.
std::vector<GuideStep> returnABook(AppModel& model) {
    return {
        doneWhen("Choose Desk in the sidebar.", "section.Desk", showing(model, Section::desk)),
        doneWhen("Switch to Check In.", "desk.mode", [&model] { return model.deskMode.peek() == DeskMode::checkIn; }),
        step("Scan each book as it comes back. You don't need the student's card.", "desk.book"),
        step("Late books can add a fine, and a book someone has reserved is kept aside for them. The message says "
             "which.",
             "desk.message"),
    };
}

// The first step teaches where Settings is, and the second opens it again at General, so the
// school's name is on show whichever tab the window had. The Loans and Backups steps then wait for
// the user to change tab. Back Up Now comes last because its button is on the Backups tab reached
// just before.
std::vector<GuideStep> setUpSchool(AppModel& model) {
    return {
        clickStep("Press Settings to open the Settings window.", "settings"),
        openingSettings(model, SettingsTab::general,
                        "Type your school's name. It shows in the sidebar and the student window.",
                        "settings.schoolName"),
        step("Choose a logo to show on receipts, labels and cards.", "settings.logo"),
        doneWhen("Loans has the loan period, how many books a student can have, and late fines.", "settings.Loans",
                 onTab(model, SettingsTab::loans)),
        doneWhen("Backups keeps your library safe. Choose a folder on another drive or in the cloud.",
                 "settings.Backups", onTab(model, SettingsTab::backups)),
        clickStep("Press Back Up Now to make the first backup. That's the setup done!", "settings.backUpNow"),
    };
}

// The order matters: books come back first, then the plan is made, checked and applied. The steps
// for planning and applying move on by a click on their own buttons, while the checking steps
// between them wait for the forward button so that there is time to read. Returning all books also
// waits for the forward button, since a school may have no need to press it.
std::vector<GuideStep> yearEnd(AppModel& model) {
    return {
        openingSettings(model, SettingsTab::yearEnd,
                        "The rollover is in Settings › Year End. First, get this year's books back: ask students "
                        "to return what they have, or use Return All Books.",
                        "settings.Year End"),
        step("Return All Books brings back every book that is out. Tick whether to charge late fines for them and "
             "whether to cancel reservations, then press it.",
             "yearEnd.returnAll"),
        clickStep("Press Plan the Rollover. Vevuvez works out each year group's new year and form for you to check; "
                  "nothing changes yet.",
                  "yearEnd.plan"),
        step("Check each year group's new year. Tick Leaves for the oldest year, and edit the new forms below if "
             "your classes are named differently.",
             "yearEnd.years"),
        step("The preview shows who moves up, who leaves and which leavers still have books or fines. Leavers are "
             "archived, not deleted."),
        clickStep("Press Apply Rollover. A backup is made first, so the whole change can be undone by restoring it "
                  "from Settings › Backups.",
                  "yearEnd.apply"),
        step("That's the rollover done. Check Students for the new years, and Reports for any books that were never "
             "returned."),
    };
}

// The first step opens the Import page, and the rest wait for the forward button because how long
// choosing, matching and checking take depends on the spreadsheet. The last two steps have no
// target, so their texts name the buttons to press.
std::vector<GuideStep> importData(AppModel& model) {
    return {
        // Only the formats the import reads are named.
        openingSettings(model, SettingsTab::importData,
                        "Importing is in Settings › Import. It reads a spreadsheet (CSV, Excel or OpenDocument).",
                        "settings.Import"),
        step("Not sure how the spreadsheet should look? Save a Blank Template, fill it in, then choose it.",
             "import.template"),
        step("Choose Books or Students, then Choose File and pick your spreadsheet.", "import.chooseFile"),
        step("Match your spreadsheet's columns to Vevuvez's fields if they aren't already, then press Check the "
             "Import. You see what will be added before anything happens."),
        step("Students without an ID are given the next one in your school's format (Settings › General › Student "
             "IDs). Press Import when you're happy."),
    };
}

// The target id is "section." followed by the section's full English title, spaces and ampersand
// included. It must stay the same as the id of the sidebar row, whatever language the row is shown
// in.
std::vector<GuideStep> labels(AppModel& model) {
    return {
        doneWhen("Choose Labels & Cards in the sidebar.", "section.Labels & Cards", showing(model, Section::labels)),
        step("Choose Book Labels or Student Cards at the top, then which books or which year or form to print for."),
        step("Choose the label sheet to match your sticky labels. Skip labels lets you reuse a part-used sheet."),
        step("Press Print. Print at 100% scale with margins set to none, so the labels line up.", "labels.print"),
    };
}

// The test email comes before the choice of when to send, so the server details are tried out
// before reminders are turned on. The last step leaves Settings and points at the sidebar.
std::vector<GuideStep> emailReminders(AppModel& model) {
    return {
        openingSettings(model, SettingsTab::email, "Email reminders are set up in Settings › Email.", "settings.Email"),
        step("Enter your school's mail server, port, login and the From address. Your IT support can tell you "
             "these."),
        step("Press Send Test Email to check it works before turning anything on.", "email.test"),
        step("Choose when to send: before a book is due, when it is overdue, and when a reserved book is ready. You "
             "can change the wording too."),
        step("Reminders in the sidebar shows what is due to go and what has been sent.", "section.Reminders"),
    };
}

// Add Leaderboard has to be pressed before there is a new board to fill in, so that step waits for
// the click. The last step points at the button for the student window, where the boards are seen.
std::vector<GuideStep> leaderboard(AppModel& model) {
    return {
        openingSettings(model, SettingsTab::reading,
                        "Leaderboards are in Settings › Reading. The main one counts books or pages over a period "
                        "for the whole school or each class.",
                        "settings.Reading"),
        clickStep("Press Add Leaderboard to make another one, such as pages read this month or Fantasy books read "
                  "this year.",
                  "reading.addLeaderboard"),
        step("Choose what to count and over how long. Type a subject like Fantasy to count only books about it, or "
             "leave it empty for every book."),
        step("Open the student window and choose Top readers to see your boards.", "studentWindow"),
    };
}

// Each entry is an id, an English title and a function that builds the steps. The functions hold a
// copy of the model's pointer, so they stay usable after this call returns for as long as the
// model lives. The ids are what guideWithID looks up, so they must be unique and keep their
// spelling.
std::vector<Guide> all(AppModel& model) {
    AppModel* m = &model;
    return {
        {"tour", "Find your way around", [] { return tour(); }},
        {"addBook", "Add a book", [m] { return addBook(*m); }},
        {"addStudent", "Add a student", [m] { return addStudent(*m); }},
        {"lend", "Lend a book", [m] { return lendABook(*m); }},
        {"return", "Return a book", [m] { return returnABook(*m); }},
        {"setup", "Set up your school", [m] { return setUpSchool(*m); }},
        {"yearEnd", "End of year rollover", [m] { return yearEnd(*m); }},
        {"import", "Import books or students", [m] { return importData(*m); }},
        {"labels", "Print labels and student cards", [m] { return labels(*m); }},
        {"email", "Set up email reminders", [m] { return emailReminders(*m); }},
        {"leaderboard", "Add a leaderboard", [m] { return leaderboard(*m); }},
    };
}

}  // namespace vevuvez::desktop::BuiltInGuides

namespace vevuvez::desktop {

// Looks through the built-in guides first, so a built-in one wins if a school's guide had the same
// id.
std::optional<toolkit::Guide> guideWithID(AppModel& model, std::string_view id) {
    // The list is a temporary that lives until the loop ends and belongs to nobody else, so the
    // match can be moved out of it.
    for (toolkit::Guide& guide : BuiltInGuides::all(model))
        if (guide.id == id) return std::move(guide);
    // These belong to the model and stay in its list, so the match is copied.
    for (const toolkit::Guide& guide : model.customGuides.peek())
        if (guide.id == id) return guide;
    // An unknown id gives an empty result and not an error.
    return std::nullopt;
}

}  // namespace vevuvez::desktop
