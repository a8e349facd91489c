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

constexpr double defaultGoalLength = 5'184'000;  // 60 days

}  // namespace

std::optional<int64_t> typedDay(const std::string& typed) {
    std::optional<std::string> key = DateParsing::isoDate(text::trimmed(typed));
    if (!key) return std::nullopt;
    return HolidayPeriod::dayNumber(*key);
}

void AppModel::requestBook() {
    if (!store) return;
    BookRequestOutcome outcome;
    try {
        // Asked first, so a title on the shelves doesn't wait in the list as a request.
        outcome.existing = bookWithTitle(*store, requestTitle.peek());
        if (!outcome.existing)
            outcome = store->requestBook(std::nullopt, requestTitle.peek(), requestAuthors.peek(), "", "", now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    requestMessage = outcome.existing ? tr("“%@” is already in the library.", {outcome.existing->title}) : tr("Saved.");
    if (outcome.request) {
        requestTitle = std::string();
        requestAuthors = std::string();
    }
    bookRequests = readOrEmpty([&] { return store->bookRequests(std::nullopt); });
}

void AppModel::newBookFromRequest(const BookRequest& request) {
    clearSuggestions();
    if (section.peek() == Section::books) {
        go(Section::books);
        reloadEveryList();
    } else {
        open(Section::books);
    }
    auto fill = [this, request] {
        bookDraft.modify([&](Book& draft) {
            draft.title = request.title;
            draft.authors = request.authors;
            if (ISBN::isValid(request.isbn)) draft.isbn = ISBN::normalised(request.isbn);
        });
    };
    newBook();
    // An unsaved draft asks first; the request fills the new draft once the question is answered.
    if (pendingLeave.peek()) {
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

void AppModel::loadReadingSettings() {
    if (!store) {
        chosenBookOfTheWeek = std::nullopt;
        readingGoals.set({});
        classContacts.set({});
        return;
    }
    chosenBookOfTheWeek = readOrEmpty([&] { return store->chosenBookOfTheWeek(); });
    readingGoals = readOrEmpty([&] { return store->readingGoals(true, now()); });
    classContacts = readOrEmpty([&] { return store->classContacts(); });
}

void AppModel::saveReadingGoal() {
    if (!store) return;
    const Calendar calendar = Calendar::current();
    const Date startsAt = calendar.startOfDay(typedDay(goalFromText.peek()).value_or(calendar.day(now())));
    const int64_t endDay = typedDay(goalToText.peek()).value_or(calendar.day(startsAt.adding(defaultGoalLength)));
    ReadingGoal goal;
    goal.name = goalName.peek();
    goal.group = goalGroup.peek();
    goal.target = std::max<int64_t>(goalTarget.peek(), 1);
    goal.startsAt = startsAt;
    // The last second of the end day on the clock, also on a day of 23 or 25 hours.
    goal.endsAt = calendar.startOfDay(endDay + 1).adding(-1);
    try {
        store->saveReadingGoal(goal);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    goalName = std::string();
    goalGroup = std::string();
    goalFromText = std::string();
    goalToText = std::string();
    readingMessage = tr("Saved.");
    loadReadingSettings();
}

void AppModel::addHoliday() {
    std::optional<std::string> first = DateParsing::isoDate(text::trimmed(holidayFromText.peek()));
    if (!first) {
        holidayMessage = tr("Type dates like 25/12/2026.");
        return;
    }
    std::optional<std::string> last = DateParsing::isoDate(text::trimmed(holidayToText.peek()));
    HolidayPeriod period{text::trimmedSpacesAndTabs(holidayName.peek()), *first, last.value_or(*first)};
    if (period.name.empty() || !period.isValid()) {
        holidayMessage = tr("Check the name and that the last day isn't before the first.");
        return;
    }
    const std::string before = settings.peek().holidaysJSON;
    appendHoliday(period);
    // Refused (not an administrator, a list that can't be read, a failed save): as it was.
    if (settings.peek().holidaysJSON == before) return;
    holidayName = std::string();
    holidayFromText = std::string();
    holidayToText = std::string();
    holidayMessage = tr("Saved.");
}

void AppModel::setClassContact() {
    if (store) {
        try {
            store->setClassContact({contactGroup.peek(), contactName.peek(), contactEmail.peek()});
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }
    contactGroup = std::string();
    contactName = std::string();
    contactEmail = std::string();
    loadReadingSettings();
}

}  // namespace vevuvez::desktop
