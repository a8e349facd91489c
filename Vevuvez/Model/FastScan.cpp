// Fast scan: one field for every scan at the desk, the questions asked in the
// field itself, and the student finished when nothing was scanned for a while.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

constexpr size_t fastLogKept = 6;

}  // namespace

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

void AppModel::logFastScan(const std::string& text, bool isError) {
    fastLog.modify([&](std::vector<FastScanEntry>& log) {
        log.insert(log.begin(), FastScanEntry{UUID::random().uuidString(), text, isError});
        if (log.size() > fastLogKept) log.resize(fastLogKept);
    });
}

void AppModel::submitFastScan() {
    const std::string code = text::trimmed(fastCode.peek());
    fastCode = std::string();
    if (!store) return;
    if (isOffline.peek()) {
        showDeskMessage(tr("Fast scan needs the library connection. Switch it off "
                           "to use the desk offline."),
                        true);
        return;
    }
    if (code.empty()) {
        fastScanReturnAlone();
        return;
    }
    // Scanning anything else drops the question that was waiting.
    fastPendingOverride = std::nullopt;
    fastPendingReserve = std::nullopt;
    fastPrompt = std::nullopt;
    pendingOverride = std::nullopt;
    pendingReserve = std::nullopt;
    try {
        fastScanAnswer(store->fastScanAction(code, deskStudent.peek()));
    } catch (const std::exception& error) {
        showDeskFailure(error);
    }
    logFastScan(deskMessage.peek(), deskMessageIsError.peek());
}

void AppModel::fastScanAnswer(const FastScanAction& action) {
    if (auto card = action.as<FastScanAction::SelectStudent>()) {
        chooseDeskStudent(card->student);
        deskStudentCode = std::string();
        deskMessage = tr("%@. Scan their books.", {card->student.fullName()});
        deskMessageIsError = false;
        if (card->student.leftAt) showDeskMessage(tr("%@ has left the school.", {card->student.fullName()}), true);
        touchFastScan();
    } else if (auto again = action.as<FastScanAction::FinishStudent>()) {
        clearDeskStudent();
        deskMessage = tr("Finished with %@. Scan a student card.", {again->student.fullName()});
        deskMessageIsError = false;
    } else if (auto lending = action.as<FastScanAction::Lend>()) {
        lend(lending->book, lending->student);
        // The questions a refusal raises are asked in the field, not in a dialog.
        if (auto question = pendingOverride.peek()) {
            pendingOverride = std::nullopt;
            fastPrompt = question->prompt() + " " +
                         tr("Press Return to lend it anyway, or scan something else "
                            "to cancel.");
            fastPendingOverride = std::move(question);
            showDeskMessage(tr("“%@” needs a decision.", {lending->book.title}), true);
        } else if (auto offer = pendingReserve.peek()) {
            pendingReserve = std::nullopt;
            fastPrompt = tr("“%@” is out to %@. Reserve it for %@?",
                            {lending->book.title, offer->heldBy, lending->student.fullName()}) +
                         " " + tr("Press Return to reserve it, or scan something else to cancel.");
            showDeskMessage(tr("“%@” is out to %@.", {lending->book.title, offer->heldBy}), true);
            fastPendingReserve = std::move(offer);
        }
        touchFastScan();
    } else if (auto back = action.as<FastScanAction::ReturnBook>()) {
        deskBook = back->book;
        returnLoan(back->book, false);
        reloadCirculation();
        if (deskStudent.peek()) touchFastScan();
    } else if (auto book = action.as<FastScanAction::NeedStudent>()) {
        showDeskMessage(tr("Scan a student card first, then “%@”.", {book->book.title}), true);
    } else if (auto unknown = action.as<FastScanAction::NotFound>()) {
        showDeskMessage(tr("No student or book matches “%@”.", {unknown->text}), true);
    }
}

void AppModel::fastScanReturnAlone() {
    if (auto question = fastPendingOverride) {
        fastPendingOverride = std::nullopt;
        fastPrompt = std::nullopt;
        lendAnyway(*question);
    } else if (auto offer = fastPendingReserve) {
        fastPendingReserve = std::nullopt;
        fastPrompt = std::nullopt;
        reserve(*offer);
    } else if (auto current = deskStudent.peek()) {
        clearDeskStudent();
        deskMessage = tr("Finished with %@. Scan a student card.", {current->fullName()});
        deskMessageIsError = false;
        logFastScan(deskMessage.peek(), false);
        return;
    } else {
        return;
    }
    logFastScan(deskMessage.peek(), deskMessageIsError.peek());
    touchFastScan();
}

void AppModel::touchFastScan() {
    const Date touched = now();
    fastTouched = touched;
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(fastScanIdleFinish, [weak, touched] {
        auto alive = weak.lock();
        if (!alive) return;
        AppModel& model = **alive;
        if (!model.fastScan.peek() || model.fastTouched != touched || !model.deskStudent.peek()) return;
        const std::string name = model.deskStudent.peek()->fullName();
        model.clearDeskStudent();
        model.fastPrompt = std::nullopt;
        model.fastPendingOverride = std::nullopt;
        model.fastPendingReserve = std::nullopt;
        model.deskMessage =
            tr("Finished with %@ (nothing was scanned for a "
               "while). Scan a student card.",
               {name});
        model.deskMessageIsError = false;
        model.logFastScan(model.deskMessage.peek(), false);
    });
}

}  // namespace vevuvez::desktop
