// The library-change watch: every few seconds it notices what another connection changed (this
// computer's own web server writing to the library file, or other computers writing through the
// server) and reloads what the screens show.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// Arms one timer; the tick runs its check first and then arms the next, so two checks are never
// started by the same chain. A second call from elsewhere would start a second chain beside the
// first. The callback holds the model weakly, and the chain ends by itself once the model is gone.
void AppModel::watchForChanges() {
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(watchPause, [weak] {
        auto model = weak.lock();
        if (!model) return;
        (*model)->watchTick();
        (*model)->watchForChanges();
    });
}

// Two ways to notice a change: a library file on this computer is asked for its data version right
// here, while a server is asked for its revision on a worker and the answer is handled in the
// second lambda.
void AppModel::watchTick() {
    if (!store) return;
    if (!store->isRemote()) {
        // Only this computer's own web server writes to the file beside the desktop.
        if (shareStatus.peek().state.kind() != web::EmbeddedServerStatus::State::Case::running) return;
        const int64_t version = store->dataVersion();
        if (version == shareDataVersion) return;
        // Noted before the reload, so one change is reloaded once: with 7 remembered and 8 read,
        // this tick reloads and the next finds 8 equal to 8 and returns.
        shareDataVersion = version;
        if (!currentStaff.peek() && store->loginsEnabled()) return;
        settings = store->settings();
        reloadEveryList();
        reloadStaff();
        // Unlike the other lists, a reminder read that fails is said, and nothing after it runs.
        try {
            pendingReminders = store->pendingReminders(now());
            reminderHistory = store->reminderHistory(reminderHistoryShown);
        } catch (const std::exception& error) {
            showError(error);
        }
        return;
    }
    // One check at a time: a server slower than the pause between ticks would otherwise gather a
    // new waiting check at each tick.
    if (isWatchingServer || !serverBackend) return;
    isWatchingServer = true;
    // A backend of the check's own, so the worker never shares the one this thread uses.
    const std::string url = serverBackend->baseURL();
    // Held strongly on purpose. While the check runs the old store can't be freed and its address
    // reused, so comparing pointers afterwards tells reliably whether the library was changed.
    std::shared_ptr<LibraryStore> watched = store;
    std::weak_ptr<AppModel*> weak = self_;
    // Three outcomes: a revision (the server answered), unreachable without a revision, or
    // neither, when it failed in some other way. The last one changes nothing on the screens.
    struct Check {
        std::optional<int64_t> revision;
        bool unreachable = false;
    };
    ui::runInBackground<Check>(
        [url]() -> Check {
            try {
                return {HTTPRemoteBackend(url).info().revision};
            } catch (const RemoteFailure& failure) {
                return {std::nullopt, failure.kind() == RemoteFailure::Kind::unreachable};
            } catch (const std::exception&) {
                return {};
            }
        },
        [weak, watched](Check check) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // Cleared ahead of the early returns below; left set, it would stop the watch for
            // good.
            m.isWatchingServer = false;
            const std::optional<int64_t>& revision = check.revision;
            // The offline desk: the copy while the server can't be reached, the queue once it answers.
            if (m.offlineKeepCopy.peek() && m.offlineDesk->hasCopy() && check.unreachable && m.store == watched)
                m.turnToOfflineCopy();
            // An unreachable check carries no revision, so this step and the one above can't both
            // run for the same answer. Being offline is enough here even when nothing waits in the
            // queue.
            if (revision && m.store == watched && !m.needsSignIn() &&
                (m.offlineDesk->waitingCount() > 0 || m.isOffline.peek()))
                m.sendOfflineQueue(m.store);
            // A failed check shows nothing: the screens' own calls report their failures.
            if (!revision) return;
            // The server that stopped answering under this library is back.
            if (m.connectionProblem.peek() && m.store == watched) {
                // Noted before the model is told, so the next tick doesn't take the same revision
                // for a new change.
                m.lastServerRevision = *revision;
                m.serverAnswersAgain();
                return;
            }
            if (*revision == m.lastServerRevision) return;
            // The library was changed meanwhile: the answer is about another one.
            if (m.store != watched) return;
            m.lastServerRevision = *revision;
            if (!m.currentStaff.peek()) return;
            m.reloadFromServer(true);
        });
}

// An empty serverReloadWaiting means no reload is waiting; a value says whether the waiting one
// also refreshes the offline copy. Requests that arrive before the job's turn are merged: false
// waiting and then true asked leaves a single job with true.
void AppModel::reloadFromServer(bool offlineCopyToo) {
    if (serverReloadWaiting) {
        serverReloadWaiting = *serverReloadWaiting || offlineCopyToo;
        return;
    }
    serverReloadWaiting = offlineCopyToo;
    runAtDesk(serverReloadJob());
}

// The job has three stages: the start notes what the screens show, the work reads from the store
// it is given and gathers setters, and the returned apply puts everything into the model in one
// go.
AppModel::DeskStart AppModel::serverReloadJob() {
    return [this]() -> std::optional<DeskWork> {
        const bool offlineCopyToo = serverReloadWaiting.value_or(false);
        // Emptied as soon as the job starts. A request arriving during the reads then queues a job
        // of its own instead of joining one that may already have read the old rows.
        serverReloadWaiting = std::nullopt;
        // What the screens show, as it is when the job's turn comes.
        struct Asked {
            std::string bookSearch, bookLevel, studentSearch;
            std::optional<int64_t> age;
            int64_t bookPage, studentPage;
            bool leftStudents, bookTables;
            std::optional<std::pair<HistoryKind, int64_t>> history;
            CirculationScope circulation;
            int64_t actor;
            Date at;
        };
        const bool books = section.peek() == Section::books;
        std::optional<int64_t> record = books ? selectedBookID.peek() : selectedStudentID.peek();
        const std::optional<StaffMember>& staff = currentStaff.peek();
        // Copied by value, so typing or turning a page during the reads can't change the question
        // halfway. A negative book page counts as 0, and the actor is 0 when nobody is signed in.
        Asked asked{.bookSearch = bookSearch.peek(),
                    .bookLevel = bookLevelFilter.peek(),
                    .studentSearch = studentSearch.peek(),
                    .age = ageFilterValue(bookAgeFilter.peek()),
                    .bookPage = std::max<int64_t>(bookPage.peek(), 0),
                    .studentPage = studentPage.peek(),
                    .leftStudents = showLeftStudents.peek(),
                    .bookTables = books,
                    .history = std::nullopt,
                    .circulation = circulationScope(true),
                    .actor = staff ? staff->id : 0,
                    .at = now()};
        if (showHistory.peek() && record)
            asked.history = std::pair{books ? HistoryKind::book : HistoryKind::student, *record};
        return DeskWork([this, asked, offlineCopyToo](LibraryStore& on) -> DeskApply {
            ListsRead read;
            try {
                on.refreshRemoteCache();
            } catch (...) {
                // Without a fresh cache none of the lists is read, and the apply carries the
                // failure alone, leaving settings and staff as they are.
                read.failure = std::current_exception();
                return [this, read] { applyLists(read); };
            }
            LibraryStore::RemoteCache cache = on.remoteCache();
            // A failed read of a list the screens can do without leaves it empty, as on this thread.
            auto quietly = [&](auto member, auto load) {
                // The load runs now, while the setter is being built; the model's member is
                // assigned later, when the setter is run.
                read.setters.push_back([member, value = readOrEmpty(load)](AppModel& m) { m.*member = value; });
            };
            // For the lists whose failure is reported. The first failure makes the later steps
            // skip their reads, but setters gathered before it are kept and the quiet reads still
            // run.
            auto step = [&](auto member, auto load) {
                if (read.failure) return;
                try {
                    read.setters.push_back([member, value = load()](AppModel& m) { m.*member = value; });
                } catch (...) {
                    read.failure = std::current_exception();
                }
            };
            // The plain search reports its failure; once an age or level is chosen, a failed read
            // gives an empty list instead.
            if (!asked.age && asked.bookLevel.empty())
                step(&AppModel::books, [&] { return on.searchBooks(asked.bookSearch, asked.bookPage); });
            else
                quietly(&AppModel::books,
                        [&] { return on.booksFiltered(asked.bookLevel, asked.age, asked.bookSearch, asked.bookPage); });
            if (asked.bookTables) {
                step(&AppModel::copyCounts, [&] { return on.copyCounts(); });
                quietly(&AppModel::ratingTallies, [&] { return on.ratingTallies(); });
                quietly(&AppModel::readingLevels, [&] { return on.readingLevels(); });
            }
            step(&AppModel::students,
                 [&] { return on.searchStudents(asked.studentSearch, asked.studentPage, asked.leftStudents); });
            if (!read.failure) {
                ListsRead lists = readCirculationLists(&on, asked.circulation);
                for (auto& set : lists.setters) read.setters.push_back(std::move(set));
                read.failure = lists.failure;
            }
            quietly(&AppModel::customFields, [&] { return on.customFields(std::nullopt); });
            quietly(&AppModel::bookRequests, [&] { return on.bookRequests(); });
            // Has to come before undoList, which is given the time but not whose changes are
            // meant.
            on.setUndoActor(asked.actor);
            quietly(&AppModel::undoItems, [&] { return on.undoList(asked.at); });
            quietly(&AppModel::pendingReminders, [&] { return on.pendingReminders(asked.at); });
            quietly(&AppModel::reminderHistory, [&] { return on.reminderHistory(reminderHistoryShown); });
            if (auto history = asked.history)
                quietly(&AppModel::recordHistory,
                        [&] { return on.recordHistory(history->first, history->second, historyShown); });
            std::optional<std::vector<StaffMember>> members;
            try {
                members = on.staffMembers();
            } catch (const std::exception&) {
                // Said nothing of the account: nobody is signed out for it.
            }
            std::vector<ActivityEntry> activity = readOrEmpty([&] { return on.recentActivity(activityShown); });
            return [this, cache, read, members, activity, tables = asked.bookTables, offlineCopyToo] {
                // The new cache goes in first, so the settings, logo and logins asked for below
                // come from a store that already has it. The kiosk gets its logo before its
                // refresh.
                store->useRemoteCache(cache);
                settings = store->settings();
                logoData = store->schoolLogo();
                kiosk->logoData = logoData.peek();
                applyLanguageSetting();
                applySchoolColour();
                kiosk->refresh();
                loginsEnabled = store->loginsEnabled();
                // The stamp ties the book tables to this store and its state. A reload that didn't
                // read them clears it, so older tables aren't taken for current ones.
                bookTablesStamp =
                    tables ? std::optional<BookTablesStamp>({store->identity(), store->changeStamp()}) : std::nullopt;
                applyLists(read);
                applyStaff(members, activity);
                loadSectionExtras(section.peek(), false);
                if (offlineCopyToo) refreshOfflineCopy();
            };
        });
    };
}

}  // namespace vevuvez::desktop
