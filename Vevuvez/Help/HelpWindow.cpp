/*
 * Builds the help window's content: a fixed list of topics, translated afresh at each build,
 * handed to the toolkit's help view with the main window's shortcuts. The chosen topic lives in
 * the app model and not in the window. Picking one in the view writes its id to the model, and
 * since the body reads that value, the change brings a rebuild that shows the new topic. A change
 * of language comes round the same way, through a revision value that is read for that purpose
 * alone.
 */
#include "Vevuvez/Help/HelpWindow.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Shortcuts.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

namespace {

// Makes one topic from English source texts. The id is stored as given, because it is compared and
// kept in the model and must be the same in every language, while the title and paragraphs go
// through the translation call. The texts arrive as views, which own nothing: the callers here
// pass string literals, which last for the whole program. A caller that passed a view of a
// temporary string would have to keep that string alive until this function returns, though not
// longer if the stored fields own their text.
toolkit::HelpTopic topic(std::string id, std::string_view title, std::vector<std::string_view> paragraphs) {
    // The id is taken by value and moved into place, so the parameter must not be read after this
    // line. The paragraphs start empty and are added below.
    toolkit::HelpTopic t{std::move(id), tr(title), {}};
    // Each paragraph is translated as one whole text and kept in the order given. An empty list
    // leaves the topic with a title and no paragraphs, which the keyboard shortcuts topic relies
    // on.
    for (std::string_view p : paragraphs) t.paragraphs.push_back(tr(p));
    return t;
}

}  // namespace

// Neighbouring literals with no comma between them are joined into one paragraph, and a comma
// starts the next. The first topic therefore has three paragraphs, although its text runs over
// more source lines. Each piece that continues needs its own space at the end, or two words run
// together. A comma lost between paragraphs would merge them without an error. The joined text is
// what the translation call receives, so changing even a space changes the text it is asked for.
// Menu paths and button names inside the texts are plain words that nothing checks against the
// real menus, so a renamed setting has to be changed here by hand.
std::vector<toolkit::HelpTopic> helpTopics() {
    // Texts about keys, the screen reader and spreadsheet formats are this desktop's own.
    return {
        topic("start", "Getting started",
              {"Vevuvez keeps track of the books in your library, the students who borrow them, and who has what.",
               "Start by adding books (Books › Add Book, or Settings › Import to bring in a spreadsheet) and "
               "students. Then use the Desk to lend and return books.",
               "Choose the school's name and logo in Settings › General. Everything in Settings is also in the "
               "Settings window, opened with Ctrl+,."}),
        topic("desk", "Lending and returning books",
              {"On the Desk, scan or type a student's ID, then scan the books they are borrowing. Each book is lent "
               "for the loan period set in Settings › Loans.",
               "To return books, switch the Desk to Check In and scan each book. Late books can add a fine, and a "
               "book someone has reserved is kept aside for them.",
               "Typing three or more letters shows matching students or books. Use the arrow keys and Return, or "
               "click one.",
               "If a student has reached the loan limit, owes fines, or a book is being kept for someone else, you "
               "are asked whether to lend anyway."}),
        topic("books", "Books and copies",
              {"Add a book with its ISBN and press Look Up to fill in the title, author and cover. You can also "
               "type the details, or choose a cover picture yourself.",
               "Every physical copy has its own barcode. Add Copies makes more copies of a book, numbered -2, -3 "
               "and so on, and the list shows how many copies a title has.",
               "A book's page shows who has it, its reservations, its borrowing history and, once looked up, a "
               "synopsis."}),
        topic("editing", "Saving changes",
              {"Press Save to keep the changes to a book or student. If you move to another record or screen with "
               "changes that aren't saved, you are asked whether to save or discard them.",
               "Turn on Settings › General › Save changes to books and students automatically to have them saved a "
               "moment after you stop typing, and when you move away.",
               "Press Tab to move to the next field. A new student's ID is filled in for you."}),
        topic("students", "Students and cards",
              {"Each student has an ID, which is scanned from their card at the Desk. Add them one at a time or "
               "import a list.",
               "A new student's ID, and the ID of an imported student who has none, is made in the school's "
               "format. Change the start, digits and first number in Settings › General › Student IDs.",
               "Mark as Left School archives a student who has gone: their books are returned and they are hidden "
               "from the lists, but kept for the record. They can be restored.",
               "A student can have a photo, which appears on their card."}),
        topic("reservations", "Reservations",
              {"When every copy of a title is out, a student can reserve it, at the Desk or in the student window.",
               "When a copy comes back it is kept for the first student in line. If they haven't collected it "
               "within the number of days set in Settings › Loans, it moves on to the next."}),
        topic("fines", "Late fines",
              {"Switch late fines on in Settings › Loans. A fine is charged when a late book is returned: the days "
               "late after the grace period, times the daily amount, up to a maximum.",
               "The Fines screen lists what is owed. Mark fines paid, or waive them (administrators only)."}),
        topic("reports", "Reports and printing",
              {"Reports shows overdue books, what is on loan, loan history, the most borrowed books, top readers, "
               "borrowing by class, books nobody has borrowed, fines owed and reservations.",
               "Choose a period or your own dates, narrow it to a year or form, then read it on screen, print it, "
               "or save it as a CSV file for a spreadsheet.",
               "Printing opens the print dialog in the app, with the paper already set to the sheet or page, for "
               "labels, cards and reports. Receipts open in your web browser, which prints them."}),
        topic("labels", "Labels and student cards",
              {"Labels & Cards prints barcode labels for books on sheets of sticky labels or a label printer, and "
               "ID cards for students.",
               "Print at 100% scale with margins set to none, so the labels line up with the sheet. Skip labels "
               "lets you reuse a part-used sheet."}),
        topic("reminders", "Email reminders",
              {"Enter your school's mail server details in Settings › Email, then send a test email.",
               "Vevuvez can email students before a book is due, when it is overdue, and when a reserved book is "
               "ready. Reminders shows what is due to go and what has been sent."}),
        topic("studentwindow", "The student window",
              {"Open Student Window shows a simple, child-friendly view of the library where students can look for "
               "books and, if you allow it in Settings › Students, borrow, return and reserve them with their ID.",
               "Leave it open on a spare screen. Signing out of the main window does not close it."}),
        topic("yearend", "Year end",
              {"Settings › Year End returns every book that is out, and moves students up a year: you check the "
               "new year and form for each group, preview the changes, then apply them.",
               "A backup is made first, so the whole change can be undone by restoring it.",
               "For a walkthrough, choose Help › Guides › End of year rollover."}),
        topic("import", "Importing books and students",
              {"Settings › Import reads a CSV, Excel or OpenDocument spreadsheet. Save a Blank Template to see the "
               "columns, match yours to Vevuvez's fields, and check the import before anything is added.",
               "Books can have their details looked up from the ISBN. Students without an ID are given the next "
               "one. Importing the same file again does not add them twice."}),
        topic("reading", "Reading, leaderboards and goals",
              {"Settings › Reading turns on each child's reading journey (level, streak and stickers), book "
               "ratings, book requests, family links, a book of the week and reading goals.",
               "A leaderboard shows top readers in the student window by first name and the first letter of the "
               "last name. Add your own in More leaderboards: books or pages over a week, month, school year or all "
               "time, for one subject if you like.",
               "Reading lists shown on the student home page can be limited to particular year groups or "
               "classes."}),
        topic("backups", "Backups and restoring",
              {"Vevuvez backs up the library automatically, as often as you choose, and keeps the backups for the "
               "number of days you set. Choose a folder on another drive or in the cloud for extra safety.",
               "Settings › Backups lists them. Restore puts the library back as it was at that time, after making "
               "a backup of what is there now."}),
        topic("dataProtection", "Data protection and encryption",
              {"The library file and its backups are encrypted, and the key is kept in this computer's secure key "
               "store. Settings › Data Protection shows the recovery key: keep a copy somewhere safe, because it is "
               "the only way to open the library on another computer or after a reset.",
               "The same page has guidance on looking after students' information and on safeguarding. Backups "
               "made before encryption was added are encrypted the first time the library is opened."}),
        topic("staff", "Staff logins",
              {"Creating the first administrator in Settings › Staff turns on logins. Administrators can do "
               "everything. Librarians can lend, return and manage books and students, but not change Settings, "
               "delete records, import, or waive fines.",
               "Sign Out locks the main window. The student window stays open."}),
        topic("guides", "Guides",
              {"Help › Guides has short walkthroughs for common jobs: lending and returning, adding books and "
               "students, importing, printing labels, email reminders, leaderboards and the end of year rollover.",
               "A school can add its own guides as small files with Import Guide."}),
        topic("language", "Language",
              {"Choose the language in Settings › General. “System” follows the computer's language."}),
        topic(toolkit::HelpView::shortcutsTopicID, "Keyboard shortcuts", {}),
        topic("accessibility", "Screen reader and accessibility",
              {"Buttons, fields and lists have labels and hints that the desktop's screen reader reads, and "
               "hovering over a control shows a tip about what it does.",
               "Everything on the menu bar can be reached with the keyboard, and the shortcuts are listed under "
               "Keyboard shortcuts."}),
    };
}

// Builds the topics again on each call and keeps no copy, so no text in the old language can
// linger after a switch. The model pointer is used without a test and must be set before the
// window is shown.
ui::AnyView HelpWindow::body() const {
    // The callback below captures this copy of the pointer and not the view object, so it does not
    // depend on how long this view value lives. The model itself must outlive the callback.
    AppModel* m = model;
    // Read, so a change of topic or language rebuilds the window with fresh texts.
    m->languageRevision.get();
    // The topic value goes in and the callback brings choices out. Choosing late fines, for
    // example, calls back with "fines", which is stored in the model; the next build then passes
    // "fines" in as the current topic. Other code can open help at a given subject by setting the
    // same value, provided it uses an id from the list above, spelled exactly: "dataProtection"
    // has a capital letter where "studentwindow" has none. The shortcuts travel as a separate
    // argument, which is why their topic carries no paragraphs of its own.
    return ui::AnyView(toolkit::HelpView(helpTopics(), mainWindowShortcuts(), m->helpTopic.get(),
                                         [m](const std::string& id) { m->helpTopic = id; }));
}

}  // namespace vevuvez::desktop
