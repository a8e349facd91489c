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

std::string AppModel::returnAllOutcome(const ReturnAllResult& result) { return vevuvez::returnAllOutcome(result); }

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
    ReturnAllResult result;
    try {
        result = store->returnAllBooks(returnAllChargeFines.peek(), returnAllCancelReservations.peek(), now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // Logged once it has happened: a return that failed did nothing to log.
    logStaffActivity("Returned all books", "");
    yearEndMessage = vevuvez::returnAllOutcome(result);
    reloadAfterYearEndChange();
    playSound(SoundEffect::checkedIn);
}

void AppModel::planRollover() {
    std::optional<RolloverPlan> plan;
    if (store) {
        try {
            plan = store->suggestRollover();
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }
    rolloverPlan = plan;
    yearEndMessage = std::string();
    refreshRolloverPreview();
}

void AppModel::refreshRolloverPreview() {
    const std::optional<RolloverPlan>& plan = rolloverPlan.peek();
    if (!plan || !store) {
        rolloverPreview = std::nullopt;
        return;
    }
    try {
        rolloverPreview = store->previewRollover(*plan);
    } catch (const std::exception&) {
        rolloverPreview = std::nullopt;
    }
}

void AppModel::applyRollover() {
    if (!isAdministrator() || !store || !rolloverPlan.peek()) return;
    confirmRollover = false;
    RolloverResult result;
    try {
        result = store->applyRollover(*rolloverPlan.peek(), now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    logStaffActivity("Ran the year-end rollover", "");
    yearEndMessage = rolloverOutcome(result);
    rolloverPlan = std::nullopt;
    rolloverPreview = std::nullopt;
    reloadAfterYearEndChange();
    resetStudentDraft();
    playSound(SoundEffect::checkedIn);
}

void AppModel::undoRollover() {
    if (!isAdministrator() || !store) return;
    confirmUndoRollover = false;
    std::string date;
    if (!store->isRemote())
        if (std::optional<RolloverUndo> undo = store->rolloverUndo()) date = AppFormat::dateTimeText(undo->date);
    // Over a server on the desk's worker, in turn with the desk's scans.
    runAtDesk([this, date]() -> std::optional<DeskWork> {
        return DeskWork([this, date, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            std::filesystem::path saved;
            try {
                saved = on.undoRollover(at);
            } catch (...) {
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            try {
                on.logActivity("Undid the year-end rollover", date, staff, at);
            } catch (...) {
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
