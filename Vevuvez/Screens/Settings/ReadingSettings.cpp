/*
 * Draws the Reading tab: switches for the reading journey and family links, suitable books,
 * leaderboards, goals, and challenges with other schools. The views are built from values held by
 * AppModel, and their buttons, menus and fields call back into it, so the model is the one state
 * they share. Rows are mostly gathered in local lists first, because some depend on the settings,
 * and then laid out in groups. The goals and challenges groups ask the model to load when they
 * appear. ChallengeList is built only while the school takes part, and makes one ChallengeCard for
 * each challenge.
 */
#include "Vevuvez/Screens/Settings/ReadingSettings.hpp"

#include <cstdio>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reading/Leaderboard.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Settings/ChallengePages.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::CheckRow;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

const std::string middleDot = " \u00B7 ";
// Marks a completed challenge, both on the school's own score line and in the top rows.
const std::string checkMark = "\u2705";
constexpr double menuWidth = 190;

// Takes all the width on offer and keeps the content at the leading edge, so cards and goal rows
// are equally wide whatever their text.
FrameSpec wide() {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.alignment = Alignment::leading();
    return spec;
}

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

// The order matters: padding, then full width, then the background, so that the fill covers the
// padding and runs the whole width. A background set before the frame would be only as wide as the
// content.
AnyView card(const AnyView& content) {
    return content.padding(Edges::all, 12).frame(wide()).background(RoundedRectangle(10).fill(Theme::cardBackground()));
}

// rows is taken by value, so a builder that passes a local list hands over a copy and can be run
// again with the list intact.
AnyView column(double spacing, Views rows) { return VStack(HorizontalAlignment::leading, spacing, std::move(rows)); }

// The getter reads the stored setting, so the box shows what the setter kept and not merely what
// was clicked. field and setter have to name the same setting.
Binding<bool> settingBinding(AppModel& m, bool LibrarySettings::*field, void (AppModel::*setter)(bool)) {
    return Binding<bool>([&m, field] { return m.settings.get().*field; }, [&m, setter](bool on) { (m.*setter)(on); });
}

// One entry per case, in declaration order, each setting the one field through the model.
template <class Choice>
AnyView choiceMenu(AppModel& m, Choice current, std::initializer_list<Choice> cases,
                   const std::function<void(LibrarySettings&, Choice)>& apply, const std::string& id) {
    std::vector<toolkit::PopupEntry> entries;
    // An entry runs when the menu is used, after this call is over, so it owns copies of apply and
    // choice. The inner lambda borrows those copies by reference and must not be kept beyond the
    // entry.
    for (Choice choice : cases)
        entries.emplace_back(title(choice),
                             [&m, apply, choice] { m.updateSettings([&](LibrarySettings& s) { apply(s, choice); }); });
    return toolkit::PopupMenu(title(current), entries, menuWidth).id(id);
}

// Used by the main leaderboard's menus and by the cards of the extra boards, so both offer the
// same choices in the same order; a new case is not offered until it is listed here. As constants
// at namespace scope, the arrays behind the lists last for the whole run, so the lists can be
// passed by value.
constexpr std::initializer_list<LeaderboardMeasure> measures = {LeaderboardMeasure::books, LeaderboardMeasure::pages};
constexpr std::initializer_list<LeaderboardPeriod> periods = {LeaderboardPeriod::week, LeaderboardPeriod::month,
                                                              LeaderboardPeriod::year, LeaderboardPeriod::allTime};

// ─── Reading ───

AnyView familyRows(AppModel& m, Views& rows) {
    // Adds the address row and its note straight to the caller's rows, but returns the buttons for
    // the caller to add.
    AppModel* model = &m;
    Binding<std::string> address([model] { return model->settings.get().familyBaseURL; },
                                 [model](std::string text) { model->setFamilyBaseURL(text); });
    rows.push_back(FormRow(tr("Web address parents use"), [address] {
        return toolkit::TextInput("https://library.school.example", address).id("familyBaseURL");
    }));
    rows.push_back(
        SettingsNote(tr("The address of the Vevuvez server as seen from outside the school. Needed to "
                        "email links to parents; leave it empty to use the server this computer is "
                        "connected to.")));
    (void)m.connectAddress.get();  // the fallback address follows the connection
    // This is the address in effect, not just the stored text the field is bound to. With the
    // field empty the connected server's address can stand in, so an empty field alone doesn't
    // have to disable the email button.
    const bool noAddress = m.familyBaseURL().empty();
    // Only the email button needs an address. Links that were already sent can be stopped without
    // one, so the second button stays enabled.
    return HStack(VerticalAlignment::center, 8,
                  {
                      Button(tr("Email Links to All Parents"), [model] { model->queueFamilyLinkEmails(); })
                          .help(tr("Lines up an email with each child's private link for every student who has a "
                                   "parent email. They go out from Reminders."))
                          .disabled(noAddress)
                          .id("emailFamilyLinks"),
                      Button(tr("Stop All Family Links"), [model] { model->resetFamilyLinks(); })
                          .help(tr("Every link that has been sent home stops working."))
                          .id("stopFamilyLinks"),
                  });
}

AnyView readingGroup(AppModel& m) {
    const LibrarySettings& s = m.settings.get();
    // Having no store counts as not connected, and the pointer is tested first so that isRemote
    // isn't called through null.
    const bool connected = m.store && m.store->isRemote();
    Views rows{
        CheckRow(tr("Show each child their reading journey"),
                 settingBinding(m, &LibrarySettings::readingJourney, &AppModel::setReadingJourney)),
        SettingsNote(tr("A level, a streak of weeks reading, stickers for the kinds of book they try, and class "
                        "goals. It is shown in the student window.")),
        CheckRow(tr("Ask children what they thought of a book when they give it back"),
                 settingBinding(m, &LibrarySettings::bookRatings, &AppModel::setBookRatings)),
        SettingsNote(tr("Three faces to tap. The library then shows how many children loved each book and uses the "
                        "answers to suggest books.")),
        CheckRow(tr("Let children ask for books"),
                 settingBinding(m, &LibrarySettings::studentRequests, &AppModel::setStudentRequests)),
        SettingsNote(tr("Requests are listed under Requests in the sidebar. Several children asking for the same "
                        "book count together.")),
        CheckRow(tr("Let parents see what their child has out"),
                 settingBinding(m, &LibrarySettings::familyLinks, &AppModel::setFamilyLinks))
            .disabled(!connected)
            .id("familyLinks"),
        SettingsNote(connected
                         ? tr("Each child's page has a private link to send home. Anyone with the link sees that "
                              "child's books, so only share it with the family. The links come from the Vevuvez web "
                              "server.")
                         : tr("Family links need a Vevuvez web server. To turn them on, connect this computer to the "
                              "school's server first: Settings › General › Connect to a Server…")),
    };
    // The argument is evaluated before push_back runs, so familyRows has already added the address
    // and note when its buttons go in after them. The test looks at the setting alone: the rows
    // stay while links are on, even if the connection is gone.
    if (s.familyLinks) rows.push_back(familyRows(m, rows));
    // The builder borrows rows, a local, so it has to be run before this function returns. The
    // same goes for the other groups here whose builders capture local lists by reference.
    return SettingsGroup(tr("section|Reading"), true, [&] { return column(8, rows); });
}

AnyView goalRow(AppModel& m, const GoalProgress& progress) {
    const ReadingGoal& goal = progress.goal;
    // An empty group stands for the whole school, the same convention as the Class field of the
    // form for a new goal.
    const std::string group = goal.group.empty() ? tr("Whole school") : goal.group;
    AppModel* model = &m;
    // Copied out so that the Delete closure holds the number and not a reference into the list of
    // goals, which can change before the button is pressed.
    const int64_t id = goal.id;
    // The count isn't capped at the target: 620 books towards 500 show as 620 / 500. The ids carry
    // the goal's number, so goal 7 has the row goal.7 and the button deleteGoal.7.
    return HStack(VerticalAlignment::center, 8,
                  {
                      column(2, {Text(goal.name).font(Font::system(12, Font::Weight::semibold)),
                                 secondary(group + middleDot + AppFormat::dateText(goal.startsAt) + " \u2013 " +
                                           AppFormat::dateText(goal.endsAt))}),
                      Spacer(),
                      Text(std::to_string(progress.count) + " / " + std::to_string(goal.target))
                          .font(Font::system(12, Font::Weight::semibold)),
                      Button(tr("Delete"), [model, id] { model->deleteReadingGoal(id); })
                          .id("deleteGoal." + std::to_string(id)),
                  })
        .padding(Edges::horizontal, 10)
        .padding(Edges::vertical, 6)
        .frame(wide())
        .background(RoundedRectangle(7).fill(Theme::cardBackground()))
        .id("goal." + std::to_string(id));
}

AnyView goalsGroup(AppModel& m) {
    AppModel* model = &m;
    Views rows;
    const std::vector<GoalProgress>& goals = *m.readingGoals;
    if (goals.empty()) rows.push_back(secondary(tr("No goals yet.")).id("noGoals"));
    for (const GoalProgress& goal : goals) rows.push_back(goalRow(m, goal));
    rows.push_back(Text(tr("Add a goal")).font(Font::system(13, Font::Weight::bold)));
    // The form's fields write to drafts in the model. saveReadingGoal takes no arguments and finds
    // them there, so the drafts also outlast a redraw of this view.
    rows.push_back(FormRow(tr("Name"), [&m] {
        return toolkit::TextInput(tr("Read 500 books by Easter"), m.goalName.binding()).id("goalName");
    }));
    // Written by hand, unlike the text fields' bindings, to hold the target to at least 1: typing
    // 0 or -5 stores 1.
    Binding<int64_t> target([model] { return model->goalTarget.get(); },
                            [model](int64_t typed) { model->goalTarget = std::max<int64_t>(typed, 1); });
    rows.push_back(
        FormRow(tr("Books to read"), [target] { return toolkit::IntField("", target, 90).id("goalTarget"); }));
    rows.push_back(FormRow(tr("Class"), [&m] {
        return toolkit::TextInput(tr("Empty for the whole school"), m.goalGroup.binding()).id("goalGroup");
    }));
    // Both dates are bound as plain text, so a half-typed date can stand in the field; nothing in
    // this view checks or converts them.
    rows.push_back(FormRow(tr("From"), [&m] {
        return toolkit::TextInput(tr("dd/mm/yyyy, or empty for today"), m.goalFromText.binding(), 240).id("goalFrom");
    }));
    rows.push_back(FormRow(tr("To"), [&m] {
        return toolkit::TextInput(tr("dd/mm/yyyy, or empty for 60 days"), m.goalToText.binding(), 240).id("goalTo");
    }));
    rows.push_back(HStack(VerticalAlignment::center, 8,
                          {Button(tr("Add Goal"), [model] { model->saveReadingGoal(); }).id("addGoal"),
                           secondary(*m.readingMessage).id("readingMessage")}));
    // Loading is started by the group's appearance and not while the rows are built, so drawing
    // only reads the model and a redraw by itself doesn't ask for another load.
    return SettingsGroup(tr("Reading goals"), true, [&] { return column(8, rows); }).onAppear([model] {
        model->loadReadingSettings();
    });
}

// ─── Suitable books and leaderboards ───

AnyView boardCard(AppModel& m, const CustomLeaderboard& board) {
    AppModel* model = &m;
    // board is only borrowed for this call, so the closures keep its id. A position in the list
    // wouldn't do instead, as it shifts when an earlier board is removed.
    const std::string id = board.id;
    // Each control passes a small function that alters one field, and the model gets it together
    // with the board's id. Changing the subject therefore doesn't write back this card's older
    // copy of the heading or the period.
    auto edit = [model, id](std::function<void(CustomLeaderboard&)> change) {
        model->updateCustomLeaderboard(id, change);
    };
    // This getter and the two below return values copied when the card was built, not the model's
    // current ones, so an edit shows from the model once the card is built again.
    Binding<std::string> heading([name = board.name] { return name; },
                                 [edit](std::string text) { edit([&](CustomLeaderboard& b) { b.name = text; }); });
    Binding<std::string> subject([text = board.subject] { return text; },
                                 [edit](std::string text) { edit([&](CustomLeaderboard& b) { b.subject = text; }); });
    Binding<bool> byClass([on = board.byClass] { return on; },
                          [edit](bool on) { edit([&](CustomLeaderboard& b) { b.byClass = on; }); });
    // The loops capture measure and period by value, so each entry keeps the case it was made for.
    std::vector<toolkit::PopupEntry> measureEntries, periodEntries;
    for (LeaderboardMeasure measure : measures)
        measureEntries.emplace_back(title(measure),
                                    [edit, measure] { edit([&](CustomLeaderboard& b) { b.measure = measure; }); });
    for (LeaderboardPeriod period : periods)
        periodEntries.emplace_back(title(period),
                                   [edit, period] { edit([&](CustomLeaderboard& b) { b.period = period; }); });
    // The line at the top shows board.title(), while the Heading field edits board.name, which may
    // be empty; its placeholder says the heading is then made from the choices. The ids end in the
    // board's id, which keeps the controls of several cards apart.
    return card(column(8,
                       {
                           Text(board.title()).font(Font::system(14, Font::Weight::bold)).id("boardTitle." + id),
                           FormRow(tr("Heading"),
                                   [heading, id] {
                                       return toolkit::TextInput(tr("Made from the choices below"), heading)
                                           .id("boardHeading." + id);
                                   }),
                           FormRow(tr("Count"),
                                   [&] {
                                       return toolkit::PopupMenu(title(board.measure), measureEntries, menuWidth)
                                           .id("boardCount." + id);
                                   }),
                           FormRow(tr("Over"),
                                   [&] {
                                       return toolkit::PopupMenu(title(board.period), periodEntries, menuWidth)
                                           .id("boardOver." + id);
                                   }),
                           FormRow(tr("Subject"),
                                   [subject, id] {
                                       return toolkit::TextInput(tr("Any subject, or e.g. Fantasy"), subject)
                                           .id("boardSubject." + id);
                                   }),
                           CheckRow(tr("A board for each class"), byClass).id("boardByClass." + id),
                           Button(tr("Remove"), [model, id] { model->removeCustomLeaderboard(id); })
                               .id("boardRemove." + id),
                       }))
        .id("board." + id);
}

}  // namespace

// %g drops trailing zeros and keeps six significant digits: 3.0 gives 3, 12.50 gives 12.5 and
// 2.3333333 gives 2.33333. From a million up it changes to exponent form, as in 1e+06. The buffer
// is far longer than such a number needs, and snprintf would cut the text short before overrunning
// it.
std::string challengeScoreText(double score) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", score);
    return text;
}

AnyView ReadingTab::body() const { return column(0, {ReadingSettings(*model), ChallengeSettings(*model)}); }

AnyView ReadingSettings::body() const {
    AppModel& m = *model;
    return column(0, {readingGroup(m), SuitableBooksSettings(m), goalsGroup(m)});
}

AnyView SuitableBooksSettings::body() const {
    AppModel& m = *model;
    const LibrarySettings& s = m.settings.get();
    AppModel* model = &m;

    Views weekRows{FormRow(tr("Book of the week"), [&] {
        // The type has to be spelled out: the compiler can't deduce Choice through the
        // std::function parameter from a lambda.
        return choiceMenu<BookOfTheWeekMode>(
            m, s.bookOfTheWeek, {BookOfTheWeekMode::off, BookOfTheWeekMode::chosen, BookOfTheWeekMode::popular},
            [](LibrarySettings& t, BookOfTheWeekMode v) { t.bookOfTheWeek = v; }, "bookOfTheWeek");
    })};
    // Popular mode needs no line about a chosen book. In chosen mode the book can still be
    // missing, and the text then asks staff to pick one; that is done on a book's page, so there
    // is no picker here.
    if (s.bookOfTheWeek == BookOfTheWeekMode::chosen) {
        const std::optional<Book>& chosen = *m.chosenBookOfTheWeek;
        weekRows.push_back(
            secondary(chosen ? tr("Chosen by staff: %@. Choose another from a book's page.", {chosen->title})
                             : tr("Choose a book from its page to feature it."))
                .id("chosenBook"));
    }
    weekRows.push_back(
        SettingsNote(tr("Features one book on the student window. Choose it from a book's page, or "
                        "let the library pick the title borrowed most in the past week.")));

    Views boardRows;
    // With no extra boards the loop adds nothing, and the group still shows its button and note.
    for (const CustomLeaderboard& board : customLeaderboards(s)) boardRows.push_back(boardCard(m, board));
    boardRows.push_back(toolkit::guideTarget(
        Button(tr("Add Leaderboard"), [model] { model->addCustomLeaderboard(); }).id("addLeaderboard"),
        "reading.addLeaderboard"));
    boardRows.push_back(SettingsNote(
        tr("Extra boards on the Top readers page: count books or pages over a week, month, school year or all time, "
           "and only for books about a subject such as Fantasy if you like. They show even when the main "
           "leaderboard above is off.")));

    // All four groups are built whatever is switched on, so extra boards can be added and edited
    // while the main leaderboard is off.
    return column(
        0,
        {
            SettingsGroup(
                tr("Suitable books"), true,
                [&] {
                    return column(
                        8, {CheckRow(tr("Stop children borrowing books above their reading level"),
                                     settingBinding(m, &LibrarySettings::limitByReadingLevel,
                                                    &AppModel::setLimitByReadingLevel)),
                            SettingsNote(tr("Set a reading level and reading age on each student's page. A book with a "
                                            "harder level, or written for older children, asks staff to confirm before "
                                            "it is lent. Children using the student window are asked to see a "
                                            "librarian instead. Levels are only compared when they use the same scheme "
                                            "and a number, like Lexile 650L or AR 3.2."))});
                }),
            SettingsGroup(tr("Book of the week"), true, [&] { return column(8, weekRows); }),
            SettingsGroup(
                tr("Leaderboard"), true,
                [&] {
                    // The Count and Over menus stay enabled when the mode is off, so they can be
                    // set before the board is shown.
                    return column(
                        8, {FormRow(tr("Show top readers"),
                                    [&] {
                                        // The function alters just the field it names, so a change
                                        // of mode leaves the stored measure and period as they
                                        // are.
                                        return choiceMenu<LeaderboardMode>(
                                            m, s.leaderboard,
                                            {LeaderboardMode::off, LeaderboardMode::form, LeaderboardMode::school},
                                            [](LibrarySettings& t, LeaderboardMode v) { t.leaderboard = v; },
                                            "leaderboardMode");
                                    }),
                            FormRow(tr("Count"),
                                    [&] {
                                        return choiceMenu<LeaderboardMeasure>(
                                            m, s.leaderboardMeasure, measures,
                                            [](LibrarySettings& t, LeaderboardMeasure v) { t.leaderboardMeasure = v; },
                                            "leaderboardCount");
                                    }),
                            FormRow(tr("Over"),
                                    [&] {
                                        return choiceMenu<LeaderboardPeriod>(
                                            m, s.leaderboardPeriod, periods,
                                            [](LibrarySettings& t, LeaderboardPeriod v) { t.leaderboardPeriod = v; },
                                            "leaderboardOver");
                                    }),
                            SettingsNote(tr("A friendly top ten in the student window, showing first names and the "
                                            "first letter of the last name. Children who have read nothing in the "
                                            "period are left out."))});
                }),
            SettingsGroup(tr("More leaderboards"), true, [&] { return column(8, boardRows); }),
        });
}

// ─── Reading challenges ───

AnyView ChallengeSettings::body() const {
    AppModel& m = *model;
    AppModel* model = &m;
    const LibrarySettings& s = m.settings.get();
    // The second switch is disabled until the school takes part, yet it goes on showing its stored
    // value.
    Views rows{
        CheckRow(tr("Take part in reading challenges"),
                 Binding<bool>([model] { return model->settings.get().challengesOn; },
                               [model](bool on) { model->setChallengesEnabled(on); }))
            .id("challengesOn"),
        CheckRow(tr("List our school's name on the website"),
                 Binding<bool>([model] { return model->settings.get().challengesListed; },
                               [model](bool on) { model->setChallengesListedAndSend(on); }))
            .disabled(!s.challengesOn)
            .id("challengesListed"),
        SettingsNote(tr("Join a challenge and the library sends the number of books read, pages read and students in "
                        "your school for the challenge's dates, and gets back your score and place. Nothing else "
                        "leaves the school: no student names, ID numbers or loans. A school's score is books (or "
                        "pages) per student, so small schools can win too. Unless you ask to be listed, other "
                        "schools see you as “A school in” your country. Switching this off removes your school and "
                        "its totals from the challenge server.")),
    };
    // With challenges off the list isn't built at all, so its buttons to update, join or leave
    // can't be reached from here.
    if (s.challengesOn) rows.push_back(ChallengeList(m));
    // The refresh is asked for on appearing even when the setting is off; this view makes no check
    // of its own before the call.
    return SettingsGroup(tr("Challenges with other schools"), false, [&] { return column(8, rows); }).onAppear([model] {
        model->refreshChallenges();
    });
}

AnyView ChallengeList::body() const {
    AppModel& m = *model;
    AppModel* model = &m;
    const bool busy = *m.challengeBusy;
    const std::optional<ChallengeOverview>& overview = *m.challengeOverview;
    // Disabled while the model is busy, so a second update can't be started from this button
    // before the first is over.
    Views update{Button(tr("Update Now"), [model] { model->updateChallengesNow(); }).disabled(busy).id("updateNow")};
    // busy is tested before the overview, so during an update the line says so instead of giving
    // the time of the previous one.
    if (busy)
        update.push_back(secondary(tr("Sending…")));
    else if (overview)
        update.push_back(secondary(tr("Updated %@", {AppFormat::dateTimeText(overview->updated)})));
    Views rows{HStack(VerticalAlignment::center, 8, update)};
    // Shown above the overview and not in its place, so figures the model still holds can be read
    // along with the problem.
    if (!m.challengeProblem->empty())
        rows.push_back(Text(*m.challengeProblem).foregroundColor(Theme::red()).id("challengeProblem"));
    // Having no overview differs from having one without challenges: the first adds nothing, as
    // there is nothing to report yet, while the second says that none are running.
    if (overview) {
        for (const ChallengeStatus& status : overview->challenges)
            rows.push_back(ChallengeCard(m, status).id("challenge." + std::to_string(status.challenge.id)));
        if (overview->challenges.empty())
            rows.push_back(secondary(tr("No challenges are running right now. Check back soon.")));
    }
    rows.push_back(SettingsNote(tr("Schools that completed a challenge (and chose to be listed) are shown at %@",
                                   {ChallengeConfig::website()})));
    return column(8, rows);
}

AnyView ChallengeCard::body() const {
    // A local copy of the pointer lets the button closures capture it by value. Using the member
    // directly would capture this view, which may be gone when a button is pressed.
    AppModel* model = this->model;
    const Challenge& c = status.challenge;
    // Asked for once, so the date line and the Join test judge the challenge at the same moment.
    const Date now = model->now();
    // The end is tested first because a finished challenge has also started, and the other order
    // would label it Until. One that runs through March shows Starts in February, Until during
    // March and Finished in April.
    const std::string dates = c.hasEnded(now)     ? tr("Finished %@", {c.ends})
                              : c.hasStarted(now) ? tr("Until %@", {c.ends})
                                                  : tr("Starts %@", {c.starts});
    const int64_t id = c.id;
    Views heading{column(2, {Text(c.title).font(Font::system(13, Font::Weight::bold)),
                             secondary(dates + middleDot +
                                       tr("Goal: %@ %@", {web::challengeNumberText(c.goal), c.metricLabel()}))}),
                  Spacer()};
    // Leave is offered even after the end, but Join only before it. A challenge that hasn't
    // started yet can already be joined.
    if (status.joined)
        heading.push_back(
            Button(tr("Leave"), [model, id] { model->leaveChallenge(id); }).id("leave." + std::to_string(id)));
    else if (!c.hasEnded(now))
        heading.push_back(
            Button(tr("Join"), [model, id] { model->joinChallenge(id); }).id("join." + std::to_string(id)));
    Views rows{HStack(VerticalAlignment::top, 8, heading)};
    if (!c.details.empty()) rows.push_back(Text(c.details));
    // Both wordings are given as whole phrases because more than the noun changes: 1 has completed
    // it, 4 have completed it.
    rows.push_back(secondary(VevuvezLocalisation::plural(c.schools, "%@ school taking part", "%@ schools taking part") +
                             middleDot +
                             VevuvezLocalisation::plural(c.completed, "%@ has completed it", "%@ have completed it")));
    // The standing may be missing, and the line is then left out. It is tested by itself, not
    // through joined, since only its presence makes the reads below valid.
    if (status.mine) {
        const ChallengeStanding& mine = *status.mine;
        // With a score of 12.5, the label books and rank 3 among 40, the line reads: Your score:
        // 12.5 books · Place 3 of 40.
        std::string line = tr("Your score: %@ %@", {challengeScoreText(mine.score), c.metricLabel()}) + middleDot +
                           tr("Place %@ of %@", {std::to_string(mine.rank), std::to_string(mine.of)});
        if (mine.completed) line += " " + checkMark;
        rows.push_back(Text(line).font(Font::system(13, Font::Weight::semibold)));
    }
    // Shows five rows at most, and fewer when top is shorter; the size test keeps top[n] in range.
    // The id uses the position n, which is unique within the card, while nothing here ensures that
    // ranks differ.
    for (size_t n = 0; n < status.top.size() && n < 5; ++n) {
        const ChallengeRow& row = status.top[n];
        const Font font = Font::system(12, row.you ? Font::Weight::bold : Font::Weight::regular);
        // The rank comes from the row and isn't counted from n. Its fixed width of 26 lets the
        // names start at the same place after 1 as after 12.
        rows.push_back(HStack(VerticalAlignment::center, 4,
                              {Text(std::to_string(row.rank)).font(font).frame(26, std::nullopt),
                               Text(row.you ? tr("%@ (you)", {row.name}) : row.name).font(font), Spacer(),
                               Text(challengeScoreText(row.score) + (row.completed ? " " + checkMark : "")).font(font)})
                           .id("row." + std::to_string(n)));
    }
    return card(column(6, rows));
}

}  // namespace vevuvez::desktop
