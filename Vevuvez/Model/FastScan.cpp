// Fast scan: one field for every scan at the desk, the questions asked in the
// field itself, and the student finished when nothing was scanned for a while.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// Takes what was scanned into one field and lends, returns or opens a student according to what
// the store makes of the code. A scan passes through fastScanJob, which copies the desk's state,
// then fastScanOn, which works with the store, then finishFastScan, which updates the screen and
// the log. A refused loan leaves its question in fastPrompt with either fastPendingOverride or
// fastPendingReserve, and an empty submission answers it. These three are cleared together, or an
// old question could be answered by a later Return. fastTouched marks the latest activity for the
// idle timer.
constexpr size_t fastLogKept = 6;

}  // namespace

// Runs the same way for switching on and off. Both the field's questions and the desk's own are
// dropped, so neither way of working inherits a decision begun in the other.
void AppModel::setFastScan(bool on) {
    fastScan = on;
    environment_.preferences->set("Vevuvez.fastScan", on);
    deskMode = DeskMode::checkOut;
    fastCode = std::string();
    fastPrompt = std::nullopt;
    fastPendingOverride = std::nullopt;
    fastPendingReserve = std::nullopt;
    pendingOverride = std::nullopt;
    pendingReserve = std::nullopt;
    clearSuggestions();
    deskMessage = std::string();
}

// The newest entry goes in front and the cut is made at the back: with 6 entries kept, adding a
// seventh drops the oldest. The random id tells apart entries with the same text.
void AppModel::logFastScan(const std::string& text, bool isError) {
    fastLog.modify([&](std::vector<FastScanEntry>& log) {
        log.insert(log.begin(), FastScanEntry{UUID::random().uuidString(), text, isError});
        if (log.size() > fastLogKept) log.resize(fastLogKept);
    });
}

void AppModel::submitFastScan() {
    const std::string code = text::trimmed(fastCode.peek());
    // Emptied before the job starts, so the next scan does not land behind this one's text. The
    // job carries its own trimmed copy.
    fastCode = std::string();
    if (!store) return;
    runAtDesk(fastScanJob(code), true);
}

// Over a server each scan is read at its turn, so it sees the student and the question the scans
// before it left.
AppModel::DeskStart AppModel::fastScanJob(std::string code) {
    return [this, code]() -> std::optional<DeskWork> {
        if (isOffline.peek()) {
            showDeskMessage(
                [] {
                    return tr(
                        "Fast scan needs the library connection. Switch it off "
                        "to use the desk offline.");
                },
                true);
            return std::nullopt;
        }
        // An empty code is the answer to a waiting question, so it must branch off before the
        // lines below clear that question.
        if (code.empty()) {
            fastScanReturnAlone();
            return std::nullopt;
        }
        // Scanning anything else drops the question that was waiting.
        fastPendingOverride = std::nullopt;
        fastPendingReserve = std::nullopt;
        fastPrompt = std::nullopt;
        // These two must be empty before the loan is tried: fastScanAnswer looks at them
        // afterwards to learn whether this very loan raised a question.
        pendingOverride = std::nullopt;
        pendingReserve = std::nullopt;
        // From here on the scan works with copies. A student opened while the store is answering
        // does not change whom this book is lent to.
        const std::optional<Student> current = deskStudent.peek();
        const Date at = now();
        const std::optional<StaffMember> staff = currentStaff.peek();
        // As at the desk's own lend and return: the queue and the fines are read again only when the
        // scan touched them.
        const CirculationScope afterLend = lendScope(), afterReturn = returnScope();
        const bool receipts = settings.peek().receiptsAuto;
        return DeskWork(
            [this, code, current, at, staff, afterLend, afterReturn, receipts](LibraryStore& on) -> DeskApply {
                FastScanRead read = fastScanOn(on, code, current, at, staff, afterLend, afterReturn, receipts);
                // The lambda is mutable because the result is moved out of it, so it can be run
                // only once with its contents.
                return [this, read = std::move(read)]() mutable { finishFastScan(std::move(read)); };
            });
    };
}

// First asks the store what the code means, then does the store work for that meaning and puts the
// result in the matching field: card, lent or returned. The other meanings need no more from the
// store. Nothing is shown from here; fastScanAnswer does that with the finished result.
AppModel::FastScanRead AppModel::fastScanOn(LibraryStore& on, const std::string& code,
                                            const std::optional<Student>& current, Date at,
                                            const std::optional<StaffMember>& staff, const CirculationScope& afterLend,
                                            const CirculationScope& afterReturn, bool readsReceipt) {
    FastScanRead read{.code = code};
    try {
        read.action = on.fastScanAction(code, current);
    } catch (...) {
        // Kept rather than thrown, so that finishFastScan can deal with it together with the code
        // that was scanned. The action stays empty in this case.
        read.failure = std::current_exception();
        return read;
    }
    if (auto card = read.action->as<FastScanAction::SelectStudent>()) {
        read.card = readDeskCard(on, card->student.id);
    } else if (auto lending = read.action->as<FastScanAction::Lend>()) {
        read.lent = lendOn(on, lending->book, lending->student, {}, at, staff, afterLend, readsReceipt);
    } else if (auto back = read.action->as<FastScanAction::ReturnBook>()) {
        read.returned = returnOn(on, back->book, at, staff, false, afterReturn);
    }
    return read;
}

// Ends a scan, whether it was answered or failed. Errors thrown while showing the answer reach the
// same handler as those brought along from the store.
void AppModel::finishFastScan(FastScanRead read) {
    try {
        // Must come before fastScanAnswer, which reads the action without testing it, and a failed
        // look-up has none.
        if (read.failure) std::rethrow_exception(read.failure);
        fastScanAnswer(read);
    } catch (const std::exception& error) {
        // A scan the server never answered is scanned again once it does.
        if (!deskWorksInBackground()) {
            showDeskFailure(error);
        } else if (deskJobWaits(error)) {
            // Its place first only before other scans or typing: a list's reload waiting behind it
            // leaves it to go back into the field, however the answers were timed.
            const bool scansBehind =
                std::any_of(deskJobs.begin(), deskJobs.end(), [](const DeskJob& job) { return job.isScan; });
            // If 111 went unanswered while scan 222 waits, 111 goes to the front of the queue and
            // keeps its place before 222. With no scan waiting and the field empty, 111 goes back
            // into the field. Text already typed there is not overwritten.
            if (scansBehind || !fastCode.peek().empty())
                deskJobs.push_front({fastScanJob(read.code), true});
            else
                fastCode = read.code;
        }
    }
    // The entry copies the desk message, so the answer has to be shown before this line.
    logFastScan(deskMessage.peek(), deskMessageIsError.peek());
}

// Expects an action, and for a loan or a return also the result that fastScanOn stored beside it.
// The branches restart the idle timer where a student stays at the desk.
void AppModel::fastScanAnswer(FastScanRead& read) {
    const FastScanAction& action = *read.action;
    if (auto card = action.as<FastScanAction::SelectStudent>()) {
        showDeskCard(card->student, std::move(read.card));
        deskStudentCode = std::string();
        showDeskMessage([name = card->student.fullName()] { return tr("%@. Scan their books.", {name}); }, false);
        // Replaces the message just shown; the card of a student who has left still opens.
        if (card->student.leftAt)
            showDeskMessage([name = card->student.fullName()] { return tr("%@ has left the school.", {name}); }, true);
        touchFastScan();
    } else if (auto again = action.as<FastScanAction::FinishStudent>()) {
        // No idle timer is started here, as there is no longer a student to finish.
        clearDeskStudent();
        showDeskMessage(
            [name = again->student.fullName()] { return tr("Finished with %@. Scan a student card.", {name}); }, false);
    } else if (auto lending = action.as<FastScanAction::Lend>()) {
        // finishLend may leave a question in pendingOverride or pendingReserve. The lines below
        // move it to the field's own pair, where a bare Return finds it.
        finishLend(lending->book, lending->student, std::move(*read.lent), true);
        // The questions a refusal raises are asked in the field, not in a dialog.
        if (auto question = pendingOverride.peek()) {
            pendingOverride = std::nullopt;
            fastPrompt = question->prompt() + " " +
                         tr("Press Return to lend it anyway, or scan something else "
                            "to cancel.");
            // Moved last, because the prompt above is still built from it.
            fastPendingOverride = std::move(question);
            showDeskMessage([title = lending->book.title] { return tr("“%@” needs a decision.", {title}); }, true);
        } else if (auto offer = pendingReserve.peek()) {
            pendingReserve = std::nullopt;
            fastPrompt = tr("“%@” is out to %@. Reserve it for %@?",
                            {lending->book.title, offer->heldBy, lending->student.fullName()}) +
                         " " + tr("Press Return to reserve it, or scan something else to cancel.");
            showDeskMessage(
                [title = lending->book.title, heldBy = offer->heldBy] {
                    return tr("“%@” is out to %@.", {title, heldBy});
                },
                true);
            // The message has copied the holder's name by now, so the offer can be moved away.
            fastPendingReserve = std::move(offer);
        }
        // Restarts the timer for a refused loan too, which gives the student the full pause to
        // decide.
        touchFastScan();
    } else if (auto back = action.as<FastScanAction::ReturnBook>()) {
        deskBook = back->book;
        ratePrompt = std::nullopt;
        finishReturn(back->book, false, *read.returned);
        followUndoJournal();
        applyLists(std::move(read.returned->lists));
        // A return needs no student card, so there may be nobody for the timer to finish.
        if (deskStudent.peek()) touchFastScan();
    } else if (auto book = action.as<FastScanAction::NeedStudent>()) {
        showDeskMessage([title = book->book.title] { return tr("Scan a student card first, then “%@”.", {title}); },
                        true);
        // Passes on the code kept in the result, since the field was emptied on submission.
        showFailedScan(fastCode, fastCodeSelect, read.code);
    } else if (auto unknown = action.as<FastScanAction::NotFound>()) {
        showDeskMessage([text = unknown->text] { return tr("No student or book matches “%@”.", {text}); }, true);
        showFailedScan(fastCode, fastCodeSelect, read.code);
    }
}

// A bare Return means the first of these that applies: lend anyway, reserve, or finish the
// student. With no question and no student it does nothing.
void AppModel::fastScanReturnAlone() {
    // The answer to the question in the field: over a server it runs next, before any scan after it.
    auto answer = [this](DeskStart job) {
        // The log and the timer are tied to the end of the job, because the message to be logged
        // is not there until the job has run.
        DeskStart answered = thenAlso(std::move(job), [this] {
            logFastScan(deskMessage.peek(), deskMessageIsError.peek());
            touchFastScan();
        });
        if (deskWorksInBackground())
            deskJobs.push_front({std::move(answered), true});
        else
            runAtDesk(std::move(answered));
    };
    // This is a copy, so the waiting question can be cleared before it is answered and a second
    // Return cannot answer it again.
    if (auto question = fastPendingOverride) {
        fastPendingOverride = std::nullopt;
        fastPrompt = std::nullopt;
        answer(lendAnywayJob(*question));
    } else if (auto offer = fastPendingReserve) {
        fastPendingReserve = std::nullopt;
        fastPrompt = std::nullopt;
        answer(reserveJob(*offer));
    } else if (auto current = deskStudent.peek()) {
        clearDeskStudent();
        showDeskMessage([name = current->fullName()] { return tr("Finished with %@. Scan a student card.", {name}); },
                        false);
        logFastScan(deskMessage.peek(), false);
    }
}

// Starts a timer without stopping earlier ones. Each carries the time of its own touch: after
// touches at 10:00:00 and 10:00:20, the first timer finds 10:00:20 in fastTouched and does
// nothing, while the second may finish the student.
void AppModel::touchFastScan() {
    const Date touched = now();
    fastTouched = touched;
    // Held weakly, so a timer that fires after the model is gone finds nothing and stops.
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(fastScanIdleFinish, [weak, touched] {
        auto alive = weak.lock();
        if (!alive) return;
        AppModel& model = **alive;
        if (!model.fastScan.peek() || model.fastTouched != touched || !model.deskStudent.peek()) return;
        // The name is taken before the student is cleared, as the message still needs it.
        const std::string name = model.deskStudent.peek()->fullName();
        model.clearDeskStudent();
        // The question goes with the student; otherwise a later Return would still lend or reserve
        // for them.
        model.fastPrompt = std::nullopt;
        model.fastPendingOverride = std::nullopt;
        model.fastPendingReserve = std::nullopt;
        model.showDeskMessage(
            [name] {
                return tr(
                    "Finished with %@ (nothing was scanned for a "
                    "while). Scan a student card.",
                    {name});
            },
            false);
        model.logFastScan(model.deskMessage.peek(), false);
    });
}

}  // namespace vevuvez::desktop
