/*
 * Builds the reading settings page and carries out the posts made from it, along with the choice
 * of the book of the week made on a book's page. The page is one large settings form followed by
 * separate small forms for goals and family links. applyReadingSection reads the large form back
 * into a LibrarySettings object and leaves the saving to its caller, while the small forms have
 * handlers that act on the store at once and redirect. Field names are the link between the
 * builders and the readers, so a name changed in one must be changed in the other.
 */
#include "VevuvezWebServer/Pupils/ReadingSettingsPage.hpp"

#include <algorithm>

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reading/Leaderboard.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Serves both for counting whole days forward and for reaching the last second of a goal's final
// day.
constexpr int64_t daySeconds = 86'400;

std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// Every case of the choice, its raw value sent and its title shown.
template <class Choice>
std::string choiceOptions(Choice current) {
    std::string html;
    // A case added to the choice shows up here by itself. What is sent is the raw value, which
    // fromRawValue turns back into the case when the form is posted.
    for (Choice choice : allCases<Choice>()) html += optionTag(rawValue(choice), title(choice), choice == current);
    return html;
}

// The label is given in English and translated here, whereas labelledInput is handed text already
// translated. The options must be finished HTML, as they are joined in unescaped. The name
// "leaderboard" gives the id "f-leaderboard", which ties the label to its box.
std::string labelledSelect(const std::string& name, std::string_view label, const std::string& options) {
    return "<div><label for=\"f-" + name + "\">" + text(label) + "</label><select id=\"f-" + name + "\" name=\"" +
           name + "\">" + options + "</select></div>";
}

// Gives none both for a route without an id and for one that is no whole number, so handlers need
// a single test.
std::optional<int64_t> pathID(const Req& req) {
    auto it = req.params.find("id");
    return it == req.params.end() ? std::nullopt : text::wholeNumber(it->second);
}

// The start of the day a form's date names, in the server's calendar; none for no such day.
std::optional<Date> postedDay(const Req& req, std::string_view name) {
    // Goes through a day number so that the result is midnight in the server's calendar and not a
    // fixed offset from another time zone.
    auto day = HolidayPeriod::dayNumber(req.value(name));
    if (!day) return std::nullopt;
    return Calendar::current().startOfDay(*day);
}

// The reverse of postedDay: it writes a moment as the day key that fills a date box, using the
// same calendar so that the day survives the round trip.
std::string dayKey(Date moment) { return HolidayPeriod::dayKey(Calendar::current().day(moment)); }

// Draws the fields of one extra leaderboard. The prefix is the board's position or "New", which
// gives names such as lb0Name and lbNewName; readBoard puts the same names together to read them.
// The heading box shows the board's own name, which may be empty, while the line above it uses the
// title.
std::string leaderboardBlock(const std::string& prefix, const CustomLeaderboard& board, bool isNew) {
    const std::string lb = "lb" + prefix;
    std::string html = "<div style=\"border-top:1px solid var(--line, #8884);padding-top:10px;margin-top:10px\">\n" +
                       hiddenInput(lb + "Id", board.id) + "\n<strong>" +
                       (isNew ? text("Add Leaderboard") : htmlEscape(board.title())) +
                       "</strong>\n<div class=\"grid2\">\n" +
                       labelledInput(lb + "Name", tr("Heading"), "text", board.name,
                                     "placeholder=\"" + text("Made from the choices below") + "\"") +
                       "\n" +
                       labelledInput(lb + "Subject", tr("Subject"), "text", board.subject,
                                     "placeholder=\"" + text("Any subject, or e.g. Fantasy") + "\"") +
                       "\n" + labelledSelect(lb + "Measure", "Count", choiceOptions(board.measure)) +
                       labelledSelect(lb + "Period", "Over", choiceOptions(board.period)) + "</div>\n" +
                       settingsCheckbox(lb + "Class", tr("A board for each class"), board.byClass) + "\n";
    // An existing board offers removal and the blank one offers adding. The tick is needed for a
    // new board to count, so the blank block that is posted with every save does not create one.
    html += isNew ? settingsCheckbox("lbNewAdd", tr("Add this leaderboard"), false)
                  : settingsCheckbox(lb + "Remove", tr("Remove this leaderboard"), false);
    return html + "\n</div>";
}

// Builds the five cards that are saved together. The chosen book is only used for the text about
// the book of the week.
std::string settingsForm(const Req& req, const LibrarySettings& s, const std::optional<Book>& chosen) {
    // An address made only of spaces counts as empty. This one test decides both the mark on the
    // address box and the warning below, so the box never refers to a warning that is not there.
    const bool linksWithoutAddress = s.familyLinks && text::trimmed(s.familyBaseURL).empty();
    std::string reading =
        "\n" + settingsCheckbox("readingJourney", tr("Show each child their reading journey"), s.readingJourney) +
        helpText(tr("A level, a streak of weeks reading, stickers for the kinds of book they try, and class goals. "
                    "It is shown in the student window.")) +
        settingsCheckbox("bookRatings", tr("Ask children what they thought of a book when they give it back"),
                         s.bookRatings) +
        helpText(tr("Three faces to tap. The library then shows how many children loved each book and uses the "
                    "answers to suggest books.")) +
        settingsCheckbox("studentRequests", tr("Let children ask for books"), s.studentRequests) +
        helpText(tr("Requests are listed under Requests in the sidebar. Several children asking for the same book "
                    "count together.")) +
        settingsCheckbox("familyLinks", tr("Let parents see what their child has out"), s.familyLinks) +
        helpText(tr("Each child's page has a private link to send home. Anyone with the link sees that child's "
                    "books, so only share it with the family.")) +
        labelledInput(
            "familyBaseURL", tr("Web address parents use"), "url", s.familyBaseURL,
            "placeholder=\"https://library.school.example\" autocapitalize=\"none\"" +
                std::string(linksWithoutAddress ? " aria-invalid=\"true\" aria-describedby=\"familyBaseURL-needed\""
                                                : "")) +
        helpText(tr("The address of this Vevuvez server as seen from outside the school. Family links are made "
                    "only from it: while it is empty, no link can be made or emailed to parents."));
    // The paragraph's id is the one named by aria-describedby on the address box, so that screen
    // readers read the warning with the field.
    if (linksWithoutAddress) {
        reading += "<p class=\"field-warning\" id=\"familyBaseURL-needed\">" +
                   text("Family links are on: type the web address parents use, or no family can be sent its link.") +
                   "</p>";
    }

    std::string suitable =
        "\n" +
        settingsCheckbox("limitByReadingLevel", tr("Stop children borrowing books above their reading level"),
                         s.limitByReadingLevel) +
        helpText(tr("Set a reading level and reading age on each student's page. A book with a harder level, or "
                    "written for older children, asks staff to confirm before it is lent. Children using the "
                    "student window are asked to see a librarian instead. Levels are only compared when they use "
                    "the same scheme and a number, like Lexile 650L or AR 3.2."));

    // The title is shown only when staff have chosen a book; otherwise the text explains how the
    // setting works.
    std::string botw = "\n<select name=\"bookOfTheWeek\" aria-label=\"" + text("Book of the week") + "\">" +
                       choiceOptions(s.bookOfTheWeek) + "</select>" +
                       helpText(chosen ? tr("Chosen by staff: %@. Choose another from a book's page.", {chosen->title})
                                       : tr("Features one book on the student window. Choose it from a book's page, "
                                            "or let the library pick the title borrowed most in the past week."));

    std::string leaderboard =
        "\n<div class=\"grid2\">" + labelledSelect("leaderboard", "Show top readers", choiceOptions(s.leaderboard)) +
        labelledSelect("leaderboardMeasure", "Count", choiceOptions(s.leaderboardMeasure)) +
        labelledSelect("leaderboardPeriod", "Over", choiceOptions(s.leaderboardPeriod)) + "</div>" +
        helpText(tr("A friendly top ten in the student window, showing first names and the first letter of the last "
                    "name. Children who have read nothing in the period are left out."));

    const auto boards = customLeaderboards(s);
    // Tells the later save how many numbered blocks the page held, so that it knows which names to
    // look for.
    std::string more = "\n" + hiddenInput("lbCount", std::to_string(boards.size()));
    for (size_t i = 0; i < boards.size(); ++i) more += leaderboardBlock(std::to_string(i), boards[i], false);
    // The blank block stands outside that count and is found by its own prefix.
    more += leaderboardBlock("New", CustomLeaderboard(), true) +
            helpText(tr("Extra boards on the Top readers page: count books or pages over a week, month, school year "
                        "or all time, and only for books about a subject such as Fantasy if you like. They show even "
                        "when the main leaderboard above is off."));

    return settingsSaveForm(
        req, "reading",
        settingsCard(tr("Children and families"), reading) + settingsCard(tr("Suitable books"), suitable) +
            settingsCard(tr("Book of the week"), botw) + settingsCard(tr("Leaderboard"), leaderboard) +
            settingsCard(tr("More leaderboards"), more));
}

// One row with its own delete form, the goal's number being in the address. A goal without a group
// is shown as the whole school's, in line with goalIsFor, which lets an empty group match every
// pupil.
std::string goalRow(const Req& req, const GoalProgress& progress) {
    const ReadingGoal& goal = progress.goal;
    return "<tr><td><strong>" + htmlEscape(goal.name) + "</strong><div class=\"muted\">" +
           htmlEscape(goal.group.empty() ? tr("Whole school") : goal.group) + " \u00b7 " +
           htmlEscape(AppFormat::dateText(goal.startsAt)) + " \u2013 " + htmlEscape(AppFormat::dateText(goal.endsAt)) +
           "</div></td>\n<td>" + std::to_string(progress.count) + " / " + std::to_string(goal.target) +
           "</td><td style=\"text-align:right\"><form method=\"post\" action=\"/settings/reading/goal/" +
           std::to_string(goal.id) + "/delete\">" + csrfInput(req) + "<button class=\"plain small\">" + text("Delete") +
           "</button></form></td></tr>";
}

// The form for a new goal holds its defaults, or what was posted when its save was refused.
std::string goalsCard(const Req& req, const std::vector<GoalProgress>& goals, bool asTyped) {
    std::string html = "\n";
    if (goals.empty()) {
        html += helpText(tr("No goals yet."));
    } else {
        html += "<table>";
        for (const auto& goal : goals) html += goalRow(req, goal);
        html += "</table>";
    }
    const Date now = Date::now();
    // On a first view the boxes hold a target of 100 and a span from today to 60 days on. After a
    // refusal they are filled from the request exactly as posted, including a date that could not
    // be read, so that it can be put right.
    html += "<form method=\"post\" action=\"/settings/reading/goal\" class=\"grid2\" style=\"margin-top:12px\">" +
            csrfInput(req) +
            labelledInput("name", tr("Name"), "text", asTyped ? req.value("name") : "",
                          "placeholder=\"" + text("Read 500 books by Easter") + "\" required") +
            "\n" +
            labelledInput("target", tr("Books to read"), "number", asTyped ? req.value("target") : "100", "min=\"1\"") +
            "\n" +
            labelledInput("group", tr("Class (leave empty for the whole school)"), "text",
                          asTyped ? req.value("group") : "") +
            "\n" + labelledInput("startsAt", tr("From"), "date", asTyped ? req.value("startsAt") : dayKey(now)) +
            labelledInput("endsAt", tr("To"), "date",
                          asTyped ? req.value("endsAt") : dayKey(now.adding(60.0 * daySeconds))) +
            "\n" + "<p><button class=\"plain\">" + text("Add Goal") + "</button></p></form>";
    return settingsCard(tr("Reading goals"), html);
}

std::string familyCard(const Req& req, const LibrarySettings& s) {
    std::string html = "\n";
    // The button for emailing appears only while family links are on. The one that stops them
    // stays outside this test, so links sent home earlier can be ended even after the setting is
    // switched off.
    if (s.familyLinks) {
        html += "<form method=\"post\" action=\"/settings/reading/familyemail\" style=\"margin-bottom:10px\">" +
                csrfInput(req) + "<button class=\"plain\">" + text("Email Links to All Parents") + "</button></form>" +
                helpText(tr("Lines up an email with each child's private link for every student who has a parent "
                            "email. They go out from Reminders."));
    }
    html += "\n<form method=\"post\" action=\"/settings/reading/familyreset\">" + csrfInput(req) +
            "<button class=\"plain\">" + text("Stop All Family Links") + "</button></form>" +
            helpText(tr("Every link that has been sent home stops working. Send new ones from each child's page."));
    return settingsCard(tr("Family links"), html);
}

// Takes the board by value and lays the posted fields over it, so the id and anything else the
// form does not read are kept from the stored board.
CustomLeaderboard readBoard(const Req& req, const std::string& prefix, CustomLeaderboard board) {
    const std::string lb = "lb" + prefix;
    board.name = req.value(lb + "Name");
    board.subject = req.value(lb + "Subject");
    // A missing or unknown choice keeps what the board had, whereas the name and subject above are
    // replaced even by empty text, since clearing them is a valid wish.
    board.measure = fromRawValue<LeaderboardMeasure>(req.value(lb + "Measure")).value_or(board.measure);
    board.period = fromRawValue<LeaderboardPeriod>(req.value(lb + "Period")).value_or(board.period);
    // A browser sends nothing for an unticked box, so a missing field means off here.
    board.byClass = postedCheckbox(req, lb + "Class");
    return board;
}

// Leaves the setting as it was when the field is missing or its value names no case, so a bad post
// cannot put a choice outside its known cases.
template <class Choice>
void choose(Choice& setting, const Req& req, std::string_view name) {
    setting = fromRawValue<Choice>(req.value(name)).value_or(setting);
}

// Joins the three parts one after another, because HTML does not allow a form inside a form and
// each goal row, the goal form and the family buttons have their own.
std::string readingPage(LibraryStore& store, const Req& req, const LibrarySettings& s, bool goalAsTyped) {
    // Passes true where the pupils' page passes false to the same call.
    auto goals = orNothing([&] { return store.readingGoals(true, Date::now()); });
    auto chosen = orNothing([&] { return store.chosenBookOfTheWeek(); });
    std::string body = settingsForm(req, s, chosen) + goalsCard(req, goals, goalAsTyped) + familyCard(req, s);
    return staffPage(tr("section|Reading"), "/settings/reading", body, store, req);
}

}  // namespace

// Shows the settings as they are stored now.
std::string readingSettingsPage(LibraryStore& store, const Req& req) {
    return readingSettingsPage(store, req, store.settings());
}

// Lets a caller show settings other than the stored ones. The goal form starts from its defaults
// in either case.
std::string readingSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    return readingPage(store, req, s, false);
}

// Copies the posted section into s without saving it. It may throw after the simple fields have
// already been changed, so a caller that catches the exception must not store s.
void applyReadingSection(LibrarySettings& s, const Req& req) {
    // Each box is set from the post alone, so a post that leaves one out switches that feature
    // off.
    s.readingJourney = postedCheckbox(req, "readingJourney");
    s.bookRatings = postedCheckbox(req, "bookRatings");
    s.studentRequests = postedCheckbox(req, "studentRequests");
    s.familyLinks = postedCheckbox(req, "familyLinks");
    s.familyBaseURL = req.value("familyBaseURL");
    s.limitByReadingLevel = postedCheckbox(req, "limitByReadingLevel");
    choose(s.bookOfTheWeek, req, "bookOfTheWeek");
    choose(s.leaderboard, req, "leaderboard");
    choose(s.leaderboardMeasure, req, "leaderboardMeasure");
    choose(s.leaderboardPeriod, req, "leaderboardPeriod");

    // Taken from s before it is replaced at the end. The boards' positions here are the numbers in
    // the posted field names.
    const auto stored = customLeaderboards(s);
    // A count that is no number would drop every board the page showed.
    std::string count = req.value("lbCount");
    auto posted = text::wholeNumber(count);
    // Refuses the save and leaves the boards as they are. An empty count passes this test and is
    // read as 0.
    if (!count.empty() && !posted)
        throw InvalidArgument("lbCount", tr("%@ needs a number.", {tr("More leaderboards")}));
    // Held to the number of stored boards because the loop uses it to index them: a posted 5 with
    // three stored reads positions 0 to 2, and a negative number reads none.
    const int64_t shown = std::clamp<int64_t>(posted.value_or(0), 0, int64_t(stored.size()));
    std::vector<CustomLeaderboard> kept;
    for (int64_t i = 0; i < shown; ++i) {
        const std::string prefix = std::to_string(i);
        // Of boards 0, 1 and 2 with a tick in lb1Remove, the first and third are kept and become 0
        // and 1 the next time the page is drawn. The loop still counts by the old positions, so
        // names and boards stay matched.
        if (postedCheckbox(req, "lb" + prefix + "Remove")) continue;
        kept.push_back(readBoard(req, prefix, stored[size_t(i)]));
    }
    // Starts from a blank board and goes last, after the ones that were kept.
    if (postedCheckbox(req, "lbNewAdd")) kept.push_back(readBoard(req, "New", CustomLeaderboard()));
    setCustomLeaderboards(s, kept);
}

// Reads a goal from the form, checks its dates and saves it. Each refusal goes through typedAgain,
// so nothing typed is lost.
http::Response addReadingGoal(LibraryStore& store, const Req& req) {
    ReadingGoal goal;
    // A missing or unreadable start becomes this very moment, not the start of the day.
    goal.startsAt = postedDay(req, "startsAt").value_or(Date::now());
    // The end is moved to the last second of its day, 86,399 seconds after midnight, so that the
    // final day counts in full. The 30 days apply only when no readable end date is posted; the
    // form itself suggests 60.
    goal.endsAt = postedDay(req, "endsAt").value_or(goal.startsAt.adding(30.0 * daySeconds)).adding(daySeconds - 1);
    // Only text that is no number becomes 100. A number such as 0 goes on unchanged to the store.
    goal.target = text::wholeNumber(req.value("target")).value_or(100);
    goal.name = req.value("name");
    goal.group = req.value("group");
    // A refused goal comes back as typed, so the dates can be put right.
    auto typedAgain = [&](const std::string& refusal) {
        // The request still holds the posted fields, which is why the page is drawn straight away
        // and not after a redirect.
        req.flash(refusal, true);
        return htmlResponse(readingPage(store, req, store.settings(), true));
    };
    // A goal that starts and ends on the same day passes, since its end lies at the close of that
    // day.
    if (goal.endsAt < goal.startsAt)
        return typedAgain(tr("A goal can't end before it starts: choose an end date on or after the start."));
    // Both kinds of refusal are shown in their own words above the form; any other exception is
    // passed on to the caller.
    try {
        store.saveReadingGoal(goal);
    } catch (const InvalidArgument& e) {
        return typedAgain(e.description());
    } catch (const LibraryError& e) {
        return typedAgain(e.description());
    }
    req.flash(tr("Saved."));
    return redirectResponse("/settings/reading");
}

http::Response removeReadingGoal(LibraryStore& store, const Req& req) {
    auto id = pathID(req);
    // Without a usable number nothing is deleted.
    if (!id) return redirectResponse("/");
    store.deleteReadingGoal(*id);
    return redirectResponse("/settings/reading");
}

// Lines the emails up without sending them; they wait under Reminders, as the message afterwards
// says.
http::Response emailFamilyLinks(LibraryStore& store, const Req& req) {
    // The store builds the links from the library's own familyBaseURL and refuses without one,
    // so a link never carries whatever Host the request came with.
    FamilyMailResult result = store.queueFamilyLinkEmails(std::nullopt, publicBaseURL(req.request), Date::now());
    req.flash(familyLinkMessage(result.queued, result.noAddress));
    return redirectResponse("/settings/reading");
}

// Ends the links already sent home and leaves the familyLinks setting as it is, so new ones can be
// handed out while that is on.
http::Response stopFamilyLinks(LibraryStore& store, const Req& req) {
    store.resetFamilyLinks();
    req.flash(tr("Every family link has been stopped."));
    return redirectResponse("/settings/reading");
}

// Sets or clears the library's choice. The book's number is needed even for clearing, because the
// answer leads back to that book's page.
http::Response bookOfTheWeekAction(LibraryStore& store, const Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/books");
    // Only the posted form clears: a link's query can never take the choice away.
    if (postedCheckbox(req, "clear")) {
        store.chooseBookOfTheWeek(std::nullopt);
        req.flash(tr("Saved."));
    } else {
        store.chooseBookOfTheWeek(*id);
        req.flash(tr("This is now the Book of the Week."));
    }
    return redirectResponse("/books/" + std::to_string(*id));
}

// Words the result for staff in one or two sentences. With 0 queued and 2 without an address it
// says that no emails were lined up and that 2 students have no parent email; with 3 and 0 it
// gives only the first sentence, about the 3 emails.
std::string familyLinkMessage(int64_t queued, int64_t noAddress) {
    std::string message = queued == 0
                              ? tr("No emails were lined up.")
                              : VevuvezLocalisation::plural(queued, "%@ email is ready to send under Reminders.",
                                                            "%@ emails are ready to send under Reminders.");
    // Added whether or not any emails were queued, since missing addresses can be the reason for
    // there being none.
    if (noAddress >= 1) {
        message += " " + VevuvezLocalisation::plural(noAddress, "%@ student has no parent email.",
                                                     "%@ students have no parent email.");
    }
    return message;
}

}  // namespace vevuvez::web
