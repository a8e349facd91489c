// The book-request form, reading goals, school holidays and class contacts for the teachers'
// digests.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Circulation/RequestedTitle.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

namespace {

// In seconds: 60 × 86,400 = 5,184,000. saveReadingGoal() uses it only when no end date is typed or
// the typed one can't be read.
constexpr double defaultGoalLength = 5'184'000;  // 60 days

}  // namespace

// Goes from typed text to an ISO key and from the key to a day number, which calendar.startOfDay()
// accepts. Text that is no date gives nothing instead of an error, so the caller chooses the
// default with value_or.
std::optional<int64_t> typedDay(const std::string& typed) {
    std::optional<std::string> key = DateParsing::isoDate(text::trimmed(typed));
    if (!key) return std::nullopt;
    return HolidayPeriod::dayNumber(*key);
}

void AppModel::requestBook() {
    if (!store) return;
    // The typed texts and the time are copied into the capture here, so the work uses what stood
    // in the fields when the request was made, even if they change before it runs.
    storeWork(
        [this, title = requestTitle.peek(), authors = requestAuthors.peek(),
         at = now()](LibraryStore& on) -> DeskApply {
            BookRequestOutcome outcome;
            // Asked first, so a title on the shelves doesn't wait in the list as a request.
            outcome.existing = bookWithTitle(on, title);
            if (!outcome.existing) outcome = on.requestBook(std::nullopt, title, authors, "", "", at);
            // Read after the request is made, so a new one is already in the list. It is read in
            // the other case too, and the list on screen is then replaced either way.
            std::vector<BookRequest> requests = readOrEmpty([&] { return on.bookRequests(std::nullopt); });
            return [this, outcome, requests] {
                requestMessage =
                    outcome.existing ? tr("“%@” is already in the library.", {outcome.existing->title}) : tr("Saved.");
                // Only a request that was really made empties the fields. When the title is
                // already in the library the typed text stays, so it can be corrected.
                if (outcome.request) {
                    requestTitle = std::string();
                    requestAuthors = std::string();
                }
                bookRequests = requests;
            };
        },
        [this](const std::exception& error) { showError(error); });
}

// Turns a request into a new book draft in a fixed order: the books section first, then newBook(),
// then the fill. Filling before newBook() would write into whatever draft was there before.
void AppModel::newBookFromRequest(const BookRequest& request) {
    clearSuggestions();
    if (section.peek() == Section::books) {
        go(Section::books);
        reloadEveryList();
    } else {
        open(Section::books);
    }
    // The request is captured by value because the fill may run long after this method returns,
    // when the caller's reference may no longer be valid.
    auto fill = [this, request] {
        bookDraft.modify([&](Book& draft) {
            draft.title = request.title;
            draft.authors = request.authors;
            // An ISBN that doesn't pass the check is left out, and the draft keeps the one
            // newBook() gave it. Title and authors are taken over regardless.
            if (ISBN::isValid(request.isbn)) draft.isbn = ISBN::normalised(request.isbn);
        });
    };
    newBook();
    // An unsaved draft asks first; the request fills the new draft once the question is answered.
    if (pendingLeave.peek()) {
        // The step already waiting on the question is moved into the new closure and still runs
        // first; the fill comes after it. Replacing that step instead of wrapping it would lose
        // what newBook() had put off.
        pendingLeave.modify([&](std::optional<PendingLeave>& question) {
            question->proceed = [then = std::move(question->proceed), fill] {
                then();
                fill();
            };
        });
    } else {
        fill();
    }
}

// Reads the chosen book, the goals and the contacts in one piece of desk work and shows them
// together. Without a store all three are emptied, so nothing from a library used before stays on
// screen.
void AppModel::loadReadingSettings() {
    if (!store) {
        chosenBookOfTheWeek = std::nullopt;
        readingGoals.set({});
        classContacts.set({});
        return;
    }
    readAtDesk([this, at = now()](LibraryStore& on) -> DeskApply {
        auto chosen = readOrEmpty([&] { return on.chosenBookOfTheWeek(); });
        auto goals = readOrEmpty([&] { return on.readingGoals(true, at); });
        auto contacts = readOrEmpty([&] { return on.classContacts(); });
        return [this, chosen, goals, contacts] {
            chosenBookOfTheWeek = chosen;
            readingGoals = goals;
            classContacts = contacts;
        };
    });
}

void AppModel::saveReadingGoal() {
    if (!store) return;
    const Calendar calendar = Calendar::current();
    // A start that is missing or can't be read means today. The goal begins at the first moment of
    // that day, not at the present time.
    const Date startsAt = calendar.startOfDay(typedDay(goalFromText.peek()).value_or(calendar.day(now())));
    // The default end counts from the chosen start, not from now. A start on 1 March with no clock
    // change in between gives 30 April as the last day.
    const int64_t endDay = typedDay(goalToText.peek()).value_or(calendar.day(startsAt.adding(defaultGoalLength)));
    ReadingGoal goal;
    goal.name = goalName.peek();
    goal.group = goalGroup.peek();
    // A target of 0 or below is stored as 1.
    goal.target = std::max<int64_t>(goalTarget.peek(), 1);
    goal.startsAt = startsAt;
    // The last second of the end day on the clock, also on a day of 23 or 25 hours.
    goal.endsAt = calendar.startOfDay(endDay + 1).adding(-1);
    storeWork(
        [this, goal](LibraryStore& on) -> DeskApply {
            on.saveReadingGoal(goal);
            return [this] {
                // Emptied only here, after the save went through; on a failure the error handler
                // leaves the typed goal in place. The target isn't reset, so it is ready for the
                // next goal.
                goalName = std::string();
                goalGroup = std::string();
                goalFromText = std::string();
                goalToText = std::string();
                showFollowing(readingMessage, [] { return tr("Saved."); });
                loadReadingSettings();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::addHoliday() {
    std::optional<std::string> first = DateParsing::isoDate(text::trimmed(holidayFromText.peek()));
    if (!first) {
        showFollowing(holidayMessage, [] { return tr("Type dates like 25/12/2026."); });
        return;
    }
    std::optional<std::string> last = DateParsing::isoDate(text::trimmed(holidayToText.peek()));
    // A last day that is empty or can't be read falls back to the first, which makes a holiday of
    // one day: 25/12/2026 alone runs from that day to that day.
    HolidayPeriod period{text::trimmedSpacesAndTabs(holidayName.peek()), *first, last.value_or(*first)};
    if (period.name.empty() || !period.isValid()) {
        showFollowing(holidayMessage,
                      [] { return tr("Check the name and that the last day isn't before the first."); });
        return;
    }
    // appendHoliday() returns nothing and shows its own errors, so comparing the stored text
    // before and after is how this method learns whether the period was added.
    const std::string before = settings.peek().holidaysJSON;
    appendHoliday(period);
    // Refused (not an administrator, a list that can't be read, a failed save): as it was.
    if (settings.peek().holidaysJSON == before) return;
    holidayName = std::string();
    holidayFromText = std::string();
    holidayToText = std::string();
    showFollowing(holidayMessage, [] { return tr("Saved."); });
}

void AppModel::setClassContact() {
    // Shared by two paths: called at once when there is no store, and handed back as the follow-up
    // once the contact is saved. A failed save runs neither, so the typed contact stays.
    auto cleared = [this] {
        contactGroup = std::string();
        contactName = std::string();
        contactEmail = std::string();
        loadReadingSettings();
    };
    if (!store) return cleared();
    storeWork(
        [contact = ClassContact{contactGroup.peek(), contactName.peek(), contactEmail.peek()},
         cleared](LibraryStore& on) -> DeskApply {
            on.setClassContact(contact);
            return cleared;
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::removeClassContact(const std::string& group) {
    changeReadingSettings([group](LibraryStore& on) { on.deleteClassContact(group); });
}

// Takes one change to the store, runs it as desk work and then calls loadReadingSettings(). The
// change is moved into the closure because the work may run after this method has returned.
void AppModel::changeReadingSettings(std::function<void(LibraryStore&)> change) {
    if (!store) return;
    // The goals and contacts are read again whether or not it went.
    storeWork(
        [this, change = std::move(change)](LibraryStore& on) -> DeskApply {
            change(on);
            return [this] { loadReadingSettings(); };
        },
        [this](const std::exception& error) {
            showError(error);
            loadReadingSettings();
        });
}

}  // namespace vevuvez::desktop
