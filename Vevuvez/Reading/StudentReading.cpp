// The reading helpers of the model beside the faces: the child's answer after a return, the ids
// behind the Books list's level and age filters, and an opened student's reading details.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::saveRating(BookRating rating) {
    const std::optional<RatePrompt> prompt = ratePrompt.peek();
    if (!prompt) return;
    ratePrompt = std::nullopt;
    if (!store) {
        showDeskMessage([] { return tr("Thank you! Your answer is saved."); }, false);
        reloadBooks();
        return;
    }
    // Over a server on the desk's worker, in turn with its scans.
    runAtDesk([this, prompt = *prompt, rating]() -> std::optional<DeskWork> {
        return DeskWork([this, prompt, rating, at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            try {
                on.rateBook(prompt.studentID, prompt.bookID, rating, at);
            } catch (...) {
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            return [this] {
                showDeskMessage([] { return tr("Thank you! Your answer is saved."); }, false);
                reloadBooks();
            };
        });
    });
}

std::optional<std::set<int64_t>> AppModel::filteredBookIDs() {
    std::optional<int64_t> age = ageFilterValue(bookAgeFilter.peek());
    const std::string& level = bookLevelFilter.peek();
    if (!age && level.empty()) return std::nullopt;
    std::set<int64_t> ids;
    if (!store) return ids;
    try {
        for (const Book& book : store->booksFiltered(level, age, bookSearch.peek())) ids.insert(book.id);
    } catch (const std::exception&) {
        // The filter fails quietly: an empty set shows an empty list.
    }
    return ids;
}

void AppModel::loadStudentReading(const Student& student) {
    if (!store || student.id == 0) {
        studentJourney = std::nullopt;
        familyLinkText = std::string();
        studentSummaryOptedOut = false;
        return;
    }
    studentSummaryOptedOut = readOrEmpty([&] { return store->summaryOptedOut(student.id); });
    if (settings.peek().readingJourney) {
        try {
            studentJourney = store->readingJourney(student.id, now());
        } catch (const std::exception&) {
            studentJourney = std::nullopt;
        }
    } else {
        studentJourney = std::nullopt;
    }
    familyLinkText = std::string();
}

}  // namespace vevuvez::desktop
