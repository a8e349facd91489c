// What staff put on the pupils' home page: library news, the automatic shelves and the reading
// lists. After each change the lists are read again and the student window shows the change.

#include <algorithm>
#include <set>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// Reads news, automatic shelves and reading lists from the store for the staff's screens, and
// sends edits back. A change runs as a storeWork job whose second step calls refreshPupilsSide,
// which reads all three again and reloads the student window if there is one. The list being
// edited lives in listDraft, apart from the lists as read, and an id of 0 marks one not yet saved.
// Since answers may come late, the steps that would replace or empty the form first compare its
// id.
void AppModel::loadReadingLists() {
    if (!store) return;
    readAtDesk([this, at = now()](LibraryStore& on) -> DeskApply {
        // These reads run while the lambda is being built, so they belong to the store's half of
        // the work; the body only assigns the results.
        return [this, news = readOrEmpty([&] { return on.news(true, at); }),
                options = readOrEmpty([&] { return on.autoListOptions(); }),
                lists = readOrEmpty([&] { return on.readingLists(); })] {
            newsItems = news;
            autoOptions = options;
            readingLists = lists;
            // With nothing chosen the form is left alone, so a new list being written survives a
            // reload.
            const std::optional<int64_t> chosen = selectedListID.peek();
            if (!chosen) return;
            for (const ReadingList& list : readingLists.peek()) {
                if (list.id != *chosen) continue;
                // An unsaved edit of the selected list survives.
                if (listDraft.peek().id != list.id) listDraft = list;
                return;
            }
            // The chosen list is no longer among those read, so only the selection is dropped; the
            // form keeps its text.
            selectedListID = std::nullopt;
        };
    });
}

void AppModel::refreshPupilsSide() {
    loadReadingLists();
    if (kiosk) kiosk->reload();
}

void AppModel::saveNews() {
    // Stays empty when typedDay finds no day. For a typed 12 June it becomes 00:00 on 13 June, so
    // the item lasts through the whole of the 12th.
    std::optional<Date> ends;
    // To the midnight that ends the typed day on this computer's clock, even on a day of 23 or 25 hours.
    if (std::optional<int64_t> day = typedDay(newsEndsText.peek())) ends = Calendar::current().startOfDay(*day + 1);
    // Runs only after the store has accepted the item, so a failed save leaves the typed text in
    // the form.
    auto saved = [this] {
        newsTitle = std::string();
        newsBody = std::string();
        newsEndsText = std::string();
        showFollowing(homeMessage, [] { return tr("Saved."); });
        refreshPupilsSide();
    };
    if (!store) return saved();
    storeWork(
        [item = NewsItem{0, newsTitle.peek(), newsBody.peek(), now(), ends}, saved](LibraryStore& on) -> DeskApply {
            on.saveNews(item);
            return saved;
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::deleteNews(int64_t id) {
    if (!store) return refreshPupilsSide();
    storeWork(
        [this, id](LibraryStore& on) -> DeskApply {
            on.deleteNews(id);
            return [this] { refreshPupilsSide(); };
        },
        [this](const std::exception& error) { showError(error); });
}

// Takes the stored setting apart at its commas, adds or removes one id and hands the whole set
// back. Being a set, it drops duplicates and sorts the ids, so their stored order carries no
// meaning.
void AppModel::setAutoListOption(const std::string& id, bool enabled) {
    std::set<std::string> ids;
    const std::string& stored = settings.peek().autoReadingLists;
    for (size_t start = 0; start <= stored.size();) {
        // Without a further comma the piece ends at the end of the text. In “a,,b” the pieces are
        // “a”, an empty one that is skipped, and “b”; start then becomes 5, past the size of 4,
        // and the loop ends.
        const size_t comma = std::min(stored.find(',', start), stored.size());
        if (comma > start) ids.insert(stored.substr(start, comma - start));
        start = comma + 1;
    }
    if (enabled)
        ids.insert(id);
    else
        ids.erase(id);
    setAutoReadingLists(ids);
    // The student window follows the setting itself, when it is open.
    loadReadingLists();
}

// Fills the form even if it held an unsaved edit; the protection in loadReadingLists covers
// reloads only.
void AppModel::selectReadingList(const ReadingList& list) {
    selectedListID = list.id;
    listDraft = list;
    listAdd = std::string();
}

void AppModel::newReadingList() {
    // Without this, the next reload would put the formerly chosen list back over the blank form.
    selectedListID = std::nullopt;
    listDraft = ReadingList{};
}

// Changes the draft alone; the store learns of it when the list is saved.
void AppModel::removeFromListDraft(const std::string& key) {
    listDraft.modify(
        [&](ReadingList& draft) { std::erase_if(draft.entries, [&](const auto& e) { return e.key == key; }); });
}

// Tries the text as a scanned code first and then as a search for one book. A failed scan look-up
// counts as no match, so the search still gets its turn.
void AppModel::findBookForList() {
    const std::string typed = text::trimmed(listAdd.peek());
    if (typed.empty() || !store) return;
    readAtDesk([this, typed](LibraryStore& on) -> DeskApply {
        std::optional<Book> found;
        try {
            found = on.bookScanned(typed, LibraryStore::ScanPreference::any);
        } catch (const std::exception&) {
        }
        if (!found) {
            std::vector<Book> hits = readOrEmpty([&] { return on.searchBooks(typed, 1); });
            if (!hits.empty()) found = hits.front();
        }
        return [this, typed, found] {
            if (!found) {
                homeMessage = LibraryError::bookNotFound().description();
                return;
            }
            const std::string key = Book::titleKey(found->isbn, found->title, found->authors);
            // The return inside leaves only this inner function. A title already listed is not
            // added twice, yet the field is still cleared as for a new one.
            listDraft.modify([&](ReadingList& draft) {
                for (const auto& entry : draft.entries)
                    if (entry.key == key) return;
                draft.entries.push_back({key, found->title, found->authors});
            });
            // What was typed since stays for the next find.
            if (text::trimmed(listAdd.peek()) == typed) listAdd = std::string();
            homeMessage = std::string();
        };
    });
}

void AppModel::saveReadingList() {
    if (!store) {
        showFollowing(homeMessage, [] { return tr("Saved."); });
        return refreshPupilsSide();
    }
    storeWork(
        [this, draft = listDraft.peek(), at = now()](LibraryStore& on) -> DeskApply {
            // The save itself happens in this capture, before the second step exists. A new list
            // goes out with id 0 and may come back as 42; taking the saved copy into the form
            // makes the next save send 42.
            return [this, sentID = draft.id, saved = on.saveReadingList(draft, at)] {
                // Another list chosen meanwhile keeps the form.
                if (listDraft.peek().id == sentID) {
                    selectedListID = saved.id;
                    listDraft = saved;
                }
                showFollowing(homeMessage, [] { return tr("Saved."); });
                refreshPupilsSide();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::deleteReadingList() {
    const int64_t id = listDraft.peek().id;
    if (id == 0) return;
    // Empties the form only if it still shows the deleted list, so a list opened meanwhile stays.
    auto gone = [this, id] {
        if (listDraft.peek().id == id) {
            selectedListID = std::nullopt;
            listDraft = ReadingList{};
        }
        refreshPupilsSide();
    };
    if (!store) return gone();
    storeWork(
        [id, gone](LibraryStore& on) -> DeskApply {
            on.deleteReadingList(id);
            return gone;
        },
        [this](const std::exception& error) { showError(error); });
}

bool AppModel::locksStudentWindow() const { return environment_.preferences->boolValue("LVLockStudentWindow", false); }

void AppModel::setLocksStudentWindow(bool on) {
    environment_.preferences->set("LVLockStudentWindow", on);
    // The switch is kept in the preferences, not in a value of the model, so this number is raised
    // to give the screens something that changed.
    languageRevision = languageRevision.peek() + 1;
}

}  // namespace vevuvez::desktop
