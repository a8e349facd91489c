// The Year End pane's side of the model: returning every book, and the rollover planned, previewed,
// applied and undone.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/YearEndTexts.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// The namespace is spelled out because the plain name would find this member and call itself.
std::string AppModel::returnAllOutcome(const ReturnAllResult& result) { return vevuvez::returnAllOutcome(result); }

// Each added sentence brings its own leading space, so one that is left out leaves no gap. With no
// books returned, nobody held back and no backup, only the moved text remains.
std::string AppModel::rolloverOutcome(const RolloverResult& result) {
    std::string text = vevuvez::rolloverMovedText(result.moved, result.left);
    if (result.booksReturned >= 1)
        text += tr(" %@ of their books were returned.", {std::to_string(result.booksReturned)});
    if (!result.heldBack.empty())
        text += tr(" Not archived because they still have books out: %@.", {joinedWithCommas(result.heldBack)});
    if (result.backup) text += tr(" A backup was made first (%@).", {result.backup->filename().string()});
    return text;
}

void AppModel::reloadAfterYearEndChange() {
    reloadSharedLists();
    reloadBooks();
    reloadStudents();
    reloadCirculation();
    refreshHistory();
}

void AppModel::returnAllBooks() {
    if (!isAdministrator() || !store) return;
    confirmReturnAll = false;
    // One at a time: a second press while the server answers the first sends nothing.
    if (returnAllOut.lock() == store) return;
    // The mark is the library itself rather than a flag, so one left by another library doesn't
    // hold up a return on this one. Both the success and the failure step clear it; otherwise
    // later presses would stop at the test above.
    returnAllOut = store;
    storeWork(
        [this, fines = returnAllChargeFines.peek(), reservations = returnAllCancelReservations.peek(),
         staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            // A throw here skips the log and goes to the failure step below.
            const ReturnAllResult result = on.returnAllBooks(fines, reservations, at);
            // Logged once it has happened: a return that failed did nothing to log.
            const std::exception_ptr unlogged = thrownBy([&] { on.logActivity("Returned all books", "", staff, at); });
            return [this, result, unlogged] {
                returnAllOut.reset();
                yearEndMessage = vevuvez::returnAllOutcome(result);
                reloadAfterYearEndChange();
                playSound(SoundEffect::checkedIn);
                // A log entry that failed is told last, after the outcome: the books are back all
                // the same.
                applyLists(ListsRead{{}, unlogged});
            };
        },
        [this](const std::exception& error) {
            returnAllOut.reset();
            showError(error);
        });
}

void AppModel::planRollover() {
    // Raised before the store is tested, so a preview still on its way is out of date even when
    // the library has been closed.
    ++rolloverPreviewAsked;
    if (!store) {
        rolloverPlan = std::nullopt;
        rolloverPreview = std::nullopt;
        yearEndMessage = std::string();
        return;
    }
    // If the count is 5 here and an edit makes it 6 before the answer comes, 5 no longer matches
    // and this preview is dropped.
    const uint64_t asked = rolloverPreviewAsked;
    storeWork(
        [this, asked](LibraryStore& on) -> DeskApply {
            RolloverPlan plan = on.suggestRollover();
            std::optional<RolloverPreview> preview;
            try {
                // A preview that fails is left empty and the plan is still shown, since the plan
                // can be read without it.
                preview = on.previewRollover(plan);
            } catch (const std::exception&) {
            }
            return [this, asked, plan, preview] {
                rolloverPlan = plan;
                yearEndMessage = std::string();
                // A plan edited meanwhile has its own preview coming.
                if (asked == rolloverPreviewAsked) rolloverPreview = preview;
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::refreshRolloverPreview() {
    ++rolloverPreviewAsked;
    if (!rolloverPlan.peek() || !store) {
        rolloverPreview = std::nullopt;
        return;
    }
    // Each edit asks again; one waiting preview serves every edit before its turn.
    if (rolloverPreviewWaiting) return;
    // Three edits before the turn comes queue one piece of work, which reads the plan as the third
    // left it.
    rolloverPreviewWaiting = true;
    runAtDesk([this]() -> std::optional<DeskWork> {
        // Lowered before the plan is read, so an edit from here on queues a preview of its own.
        rolloverPreviewWaiting = false;
        const std::optional<RolloverPlan>& plan = rolloverPlan.peek();
        // The plan may have gone while this waited, for instance once a rollover was applied.
        if (!plan) return std::nullopt;
        // The plan and the count are taken together as the turn comes, so the count tells whether
        // this very plan is still the latest.
        return DeskWork([this, plan = *plan, asked = rolloverPreviewAsked](LibraryStore& on) -> DeskApply {
            std::optional<RolloverPreview> preview;
            try {
                preview = on.previewRollover(plan);
            } catch (const std::exception&) {
            }
            return [this, asked, preview] {
                // A failed preview clears the one shown, which may belong to the plan as it was
                // before the edit.
                if (asked == rolloverPreviewAsked) rolloverPreview = preview;
            };
        });
    });
}

void AppModel::applyRollover() {
    if (!isAdministrator() || !store || !rolloverPlan.peek()) return;
    confirmRollover = false;
    if (rolloverOut.lock() == store) return;
    // Marked with the library, as for returning every book, and cleared on both ways out.
    rolloverOut = store;
    storeWork(
        [this, plan = *rolloverPlan.peek(), staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            // This is the plan as it stood at the press; edits made after it don't reach the
            // store.
            const RolloverResult result = on.applyRollover(plan, at);
            const std::exception_ptr unlogged =
                thrownBy([&] { on.logActivity("Ran the year-end rollover", "", staff, at); });
            return [this, result, unlogged] {
                rolloverOut.reset();
                yearEndMessage = rolloverOutcome(result);
                // Without this, a preview still out for the applied plan would match the count and
                // fill in again after being cleared below.
                ++rolloverPreviewAsked;
                rolloverPlan = std::nullopt;
                rolloverPreview = std::nullopt;
                reloadAfterYearEndChange();
                // A draft filled before the rollover may hold what the rollover has just changed.
                resetStudentDraft();
                playSound(SoundEffect::checkedIn);
                applyLists(ListsRead{{}, unlogged});
            };
        },
        [this](const std::exception& error) {
            rolloverOut.reset();
            showError(error);
        });
}

void AppModel::undoRollover() {
    if (!isAdministrator() || !store) return;
    confirmUndoRollover = false;
    std::string date;
    // Asked for ahead of the undo, because the log entry and the closing message both name the
    // date afterwards.
    if (!store->isRemote())
        if (std::optional<RolloverUndo> undo = store->rolloverUndo()) date = AppFormat::dateTimeText(undo->date);
    // Over a server on the desk's worker, in turn with the desk's scans.
    runAtDesk([this, date]() -> std::optional<DeskWork> {
        // The staff name and the time are taken as the turn comes, not at the press.
        return DeskWork([this, date, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            std::filesystem::path saved;
            try {
                saved = on.undoRollover(at);
            } catch (...) {
                // An undo that failed ends here: nothing is logged, reloaded or announced, and
                // only the failure is passed on.
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            try {
                on.logActivity("Undid the year-end rollover", date, staff, at);
            } catch (...) {
                // The undo has already happened by now, so a failed log entry is kept for the last
                // step instead of ending the work, and the screens are still reloaded.
                failed.failure = std::current_exception();
            }
            return [this, date, saved, failed] {
                reloadAll();
                yearEndMessage = tr("The rollover from %@ was undone. What was there before is saved as %@.",
                                    {date, saved.filename().string()});
                playSound(SoundEffect::checkedIn);
                applyLists(failed);
            };
        });
    });
}

}  // namespace vevuvez::desktop
