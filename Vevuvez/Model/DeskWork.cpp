// The desk's work over a server (scans, picks, answers to its questions and the lists it shows):
// one job at a time on a worker, in the order they came, each applied on the interface thread
// before the next starts, so the fields keep taking keystrokes while the server answers (or, at
// worst, times out).

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// workerConnection dereferences both store and serverBackend, so this must hold before it is
// called.
bool AppModel::deskWorksInBackground() const { return store && store->isRemote() && serverBackend; }

// For a store that isn't remote, the three stages run one after another right here and exceptions
// reach the caller. Otherwise the job is queued, and this returns before its result is applied.
void AppModel::runAtDesk(DeskStart start, bool isScan) {
    if (!store) return;
    if (!deskWorksInBackground()) {
        if (std::optional<DeskWork> work = start())
            if (DeskApply apply = (*work)(*store)) apply();
        return;
    }
    deskJobs.push_back({std::move(start), isScan});
    startDeskWork();
}

void AppModel::readAtDesk(DeskWork read) {
    runAtDesk([read = std::move(read)]() -> std::optional<DeskWork> { return read; });
}

// The scan in progress counts too: one running, two queued scans and a queued reload make 3. Both
// values are written only when they change, and the waiting flag can only be cleared here, never
// raised.
void AppModel::countWaitingScans() {
    int64_t count = deskScanRunning ? 1 : 0;
    for (const DeskJob& job : deskJobs) count += job.isScan ? 1 : 0;
    if (count != deskScansWaiting.peek()) deskScansWaiting = count;
    const bool waits = deskJobRunning && deskWaitsForServer.peek();
    if (waits != deskWaitsForServer.peek()) deskWaitsForServer = waits;
}

// Gives a worker its own backend and store for the same server, sharing the main store's cache.
// The slot is rebuilt when the model's store has changed. Each slot's caller gets here only while
// no work is running on it, so the settings below don't change under a request.
std::shared_ptr<AppModel::DeskConnection> AppModel::workerConnection(std::shared_ptr<DeskConnection>& slot) {
    if (!slot || slot->forStore.lock() != store) {
        slot = std::make_shared<DeskConnection>();
        slot->forStore = store;
        slot->backend = std::make_shared<HTTPRemoteBackend>(serverBackend->baseURL());
        slot->store = std::make_shared<LibraryStore>(slot->backend, store->remoteCache());
    }
    // Copied before each use, so a new sign-in or timeout reaches a connection that is being
    // reused.
    slot->backend->setToken(serverBackend->token());
    slot->backend->setTimeout(serverBackend->timeout());
    return slot;
}

// Wraps a job so that after runs last on the interface thread, even when start gives no work or
// the work gives nothing to apply. If a stage throws, after is skipped.
AppModel::DeskStart AppModel::thenAlso(DeskStart start, std::function<void()> after) {
    return [start = std::move(start), after = std::move(after)]() -> std::optional<DeskWork> {
        std::optional<DeskWork> work = start();
        if (!work) {
            after();
            return std::nullopt;
        }
        return DeskWork([work = std::move(*work), after](LibraryStore& on) -> DeskApply {
            DeskApply apply = work(on);
            return [apply, after] {
                if (apply) apply();
                after();
            };
        });
    };
}

AppModel::DeskStart AppModel::circulationReloadJob() {
    return [this]() -> std::optional<DeskWork> {
        // The scope is settled when the job starts, so requests that changed it while the job
        // waited are covered. Clearing the value marks the waiting request as taken up.
        const bool recentReturnsToo = circulationReloadWaiting.value_or(true);
        circulationReloadWaiting = std::nullopt;
        const CirculationScope scope = circulationScope(recentReturnsToo);
        return DeskWork([this, scope](LibraryStore& on) -> DeskApply {
            // The lists are read while this closure is being built, so on the worker; only
            // applyLists is left for the interface thread.
            return [this, read = readCirculationLists(&on, scope)] { applyLists(read); };
        });
    };
}

// Calls made while a read is still queued share it. The flag drops as the job starts, so a change
// made after that queues a fresh read.
void AppModel::queueSharedLists() {
    if (sharedListsWaiting) return;
    sharedListsWaiting = true;
    runAtDesk([this]() -> std::optional<DeskWork> {
        sharedListsWaiting = false;
        const std::optional<StaffMember>& staff = currentStaff.peek();
        const int64_t actor = staff ? staff->id : 0;
        const Date at = now();
        return DeskWork([this, actor, at](LibraryStore& on) -> DeskApply {
            std::vector<CustomField> fields = readOrEmpty([&] { return on.customFields(std::nullopt); });
            std::vector<BookRequest> requests = readOrEmpty([&] { return on.bookRequests(); });
            on.setUndoActor(actor);
            // Stays empty on failure, which keeps a failed read apart from an undo list that
            // really has no items.
            std::optional<std::vector<UndoItem>> undo;
            try {
                undo = on.undoList(at);
            } catch (const std::exception&) {
                // The lists' own reads say what failed; the Edit menu keeps what it had.
            }
            return [this, fields, requests, undo] {
                customFields = fields;
                bookRequests = requests;
                if (undo) undoItems = *undo;
            };
        });
    });
}

// Starts at most one job; the loop goes round again only when a job's start gave no work. It is
// called after queueing and after each finished job.
void AppModel::startDeskWork() {
    while (!deskJobRunning && !deskJobs.empty()) {
        if (!deskWorksInBackground()) {
            // The waiting marks go with the jobs: those jobs would have cleared them on starting,
            // and a mark left set would make queueSharedLists return early from then on.
            deskJobs.clear();
            circulationReloadWaiting = std::nullopt;
            serverReloadWaiting = std::nullopt;
            sharedListsWaiting = false;
            break;
        }
        // Scans wait while the server can't be reached or nobody is signed in to it.
        if (connectionProblem.peek() || needsSignIn()) break;
        // Taken off the queue before it starts, so jobs added to the queue meanwhile can't disturb
        // it.
        DeskJob job = std::move(deskJobs.front());
        deskJobs.pop_front();
        std::optional<DeskWork> work = job.start();
        if (!work) continue;
        deskJobRunning = true;
        deskScanRunning = job.isScan;
        // Lets the timer below recognise its own job: if job 7's timer fires while job 8 runs, the
        // numbers differ and nothing is shown.
        const uint64_t number = ++deskJobsStarted;
        std::shared_ptr<DeskConnection> connection = workerConnection(deskConnection);
        // Kept so the answer can be matched to the store it was asked for; holding it also means a
        // new store can't turn up at the same address.
        std::shared_ptr<LibraryStore> watched = store;
        std::weak_ptr<AppModel*> weak = self_;
        // A server held still answers nothing until the client's own limit: the desk says it waits.
        ui::after(deskPatience, [weak, number] {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            if (m.deskJobRunning && m.deskJobsStarted == number) m.deskWaitsForServer = true;
        });
        ui::runInBackground<DeskApply>(
            [connection, work = std::move(*work)]() -> DeskApply {
                // A failure no job caught is said on the interface thread, never left to end the program.
                try {
                    return work(*connection->store);
                } catch (...) {
                    return [failure = std::current_exception()] { std::rethrow_exception(failure); };
                }
            },
            [weak, watched](DeskApply apply) {
                auto model = weak.lock();
                if (!model) return;
                AppModel& m = **model;
                // Cleared even if the store has changed, or the queue would stay blocked. This
                // comes before apply, so a job queued from within it can start at once.
                m.deskJobRunning = false;
                m.deskScanRunning = false;
                m.deskWaitsForServer = false;
                // A job for a library no longer in use is dropped.
                if (m.store == watched && apply) {
                    try {
                        apply();
                    } catch (const std::exception& error) {
                        m.showError(error);
                    }
                }
                // Comes after apply, so the next job starts from the state this one left behind.
                m.startDeskWork();
            });
    }
    countWaitingScans();
}

void AppModel::forgetOfflineNoticeLater() {
    // If a second notice appears before the first one's timer fires, the count is 2 while that
    // timer holds 1, and the second notice stays.
    const uint64_t number = ++offlineNoticesShown_;
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(offlineNoticeShown, [weak, number] {
        auto model = weak.lock();
        // A newer notice has its own while.
        if (model && (*model)->offlineNoticesShown_ == number) (*model)->offlineNotice = std::string();
    });
}

void AppModel::searchSuggestionsInBackground(DeskField field) {
    // Raised even when the search only gets to wait, which is what makes the answer still out
    // count as stale.
    const uint64_t asked = ++typeAheadAsked;
    if (typeAheadRunning) {
        // One search at a time: the latest waits for the one out, whose answer is stale by then.
        typeAheadWaiting = field;
        return;
    }
    typeAheadWaiting = std::nullopt;
    const std::string typed = text::trimmed(field == DeskField::book ? deskBookCode.peek() : deskStudentCode.peek());
    const DeskMode mode = deskMode.peek();
    std::shared_ptr<DeskConnection> connection = workerConnection(typeAheadConnection);
    std::shared_ptr<LibraryStore> watched = store;
    std::weak_ptr<AppModel*> weak = self_;
    // Carries either the rows or the exception to the interface thread, where suggestionsFailed
    // can safely change the model.
    struct Found {
        std::vector<Suggestion> rows;
        std::exception_ptr failure;
    };
    typeAheadRunning = true;
    // The text, mode and a copy of the loans travel with the closure, so the worker never reads
    // the model's fields while they are being edited.
    ui::runInBackground<Found>(
        [connection, field, typed, mode, loans = activeLoans.peek()]() -> Found {
            Found found;
            try {
                found.rows = suggestionRows(*connection->store, field, typed, mode, loans);
            } catch (...) {
                found.failure = std::current_exception();
            }
            return found;
        },
        [weak, watched, asked, field](Found found) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // Must be cleared before the waiting search is started, or that search would only put
            // itself back to waiting.
            m.typeAheadRunning = false;
            if (m.store != watched) return;
            // If search 5 is out when more is typed, the count becomes 6; the rows of 5 are
            // dropped and the waiting field is searched with the text it holds now.
            if (asked != m.typeAheadAsked) {
                if (auto waiting = m.typeAheadWaiting) m.searchSuggestions(*waiting);
                return;
            }
            if (!found.failure) {
                m.showSuggestions(field, std::move(found.rows));
                return;
            }
            try {
                std::rethrow_exception(found.failure);
            } catch (const std::exception& error) {
                m.suggestionsFailed(error);
            }
        });
}

}  // namespace vevuvez::desktop
