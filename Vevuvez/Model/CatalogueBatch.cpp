// The Batch Add panel behind the model: scanning into the batch, the look-ups running beside the
// scanning, adding the ready books and closing.

#include <algorithm>
#include <exception>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// What a worker's look-up brought back: a result (perhaps none), or what it threw.
struct BatchLookupAnswer {
    // Empty with a null failure means the look-up finished without finding a book, which is not an
    // error.
    std::optional<BookLookupResult> found;
    std::exception_ptr failure;
};

void cue(const AppModel& m, ui::Beep kind) {
    if (m.settings.peek().soundsEnabled) ui::beep(kind);
}

}  // namespace

// The change runs on a copy that is assigned back whole, so a change that throws leaves the shown
// batch as it was. Without a batch the change never runs, and results the caller captures keep
// their starting values.
void AppModel::updateBatch(const std::function<void(BatchAdd&)>& change) {
    if (!batchAdd.peek()) return;
    BatchAdd batch = *batchAdd.peek();
    change(batch);
    batchAdd = std::move(batch);
}

void AppModel::submitBatchScan() {
    const std::string code = text::trimmed(batchScanText.peek());
    // Emptied before the checks, so a blank or rejected scan also leaves the box clear for the
    // next one.
    batchScanText = std::string();
    if (code.empty() || !batchAdd.peek()) return;
    std::optional<BatchAdd::Outcome> outcome;
    updateBatch(
        [&](BatchAdd& batch) { outcome = batch.add(code, store.get(), settings.peek().onlineBookLookup, now()); });
    if (!outcome) return;
    switch (outcome->kind) {
        case BatchAdd::Outcome::Kind::rejected:
            cue(*this, ui::Beep::error);
            break;
        case BatchAdd::Outcome::Kind::ready:
            cue(*this, ui::Beep::information);
            break;
        case BatchAdd::Outcome::Kind::lookUp:
            lookUpBatchEntry(outcome->entryID);
            break;
    }
}

void AppModel::lookUpBatchEntry(const UUID& entryID) {
    if (!batchAdd.peek()) return;
    std::string isbn;
    for (const BatchEntry& entry : batchAdd.peek()->entries)
        if (entry.id() == entryID) isbn = entry.book.isbn;
    // The worker gets its own copies of the service and ISBN and never touches the model, which
    // may change or go away during the look-up.
    BookLookup service = lookup;
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<BatchLookupAnswer>(
        [service, isbn] {
            try {
                return BatchLookupAnswer{service.lookup(isbn), nullptr};
            } catch (...) {
                // Kept as a pointer so that the exception's type survives until the model handles
                // it below.
                return BatchLookupAnswer{std::nullopt, std::current_exception()};
            }
        },
        [weak, entryID](BatchLookupAnswer answer) {
            auto alive = weak.lock();
            if (!alive) return;
            AppModel& m = **alive;
            const auto& batch = m.batchAdd.peek();
            // A batch discarded or an entry removed meanwhile: the answer belongs to nothing shown.
            if (!batch || std::none_of(batch->entries.begin(), batch->entries.end(),
                                       [&](const BatchEntry& e) { return e.id() == entryID; }))
                return;
            bool ready = false;
            m.updateBatch([&](BatchAdd& b) {
                if (!answer.failure) {
                    ready = b.apply(answer.found, entryID);
                    return;
                }
                // Rethrown to sort by type: an Error reaches the entry unchanged, while another
                // standard exception is wrapped with its description. Either way ready stays
                // false, so the error sound plays.
                try {
                    std::rethrow_exception(answer.failure);
                } catch (const Error& error) {
                    b.apply(error, entryID);
                } catch (const std::exception& error) {
                    b.apply(InvalidArgument("lookup", describe(error)), entryID);
                }
            });
            cue(m, ready ? ui::Beep::information : ui::Beep::error);
        });
}

void AppModel::addBatchBooks() {
    if (needsSignIn() || !batchAdd.peek() || !store) return;
    int64_t saved = 0;
    // Each save's outcome lands in the batch copy, while the count comes out through the capture.
    // With three saved and one failed, "3" is logged, the books reload and both sounds are asked
    // for; with none saved and one failed, only the error sound is.
    updateBatch([&](BatchAdd& batch) { saved = batch.saveReady(*store, now()); });
    if (saved > 0) {
        store->logActivity("Batch added books", std::to_string(saved), currentStaff.peek(), now());
        reloadBooks();
        cue(*this, ui::Beep::information);
    }
    const auto& entries = batchAdd.peek()->entries;
    if (std::any_of(entries.begin(), entries.end(),
                    [](const BatchEntry& e) { return e.status.kind == BatchEntry::Status::Kind::failed; }))
        cue(*this, ui::Beep::error);
}

void AppModel::closeBatchAdd() {
    batchVisible = false;
    // Must come before the emptiness test: a batch with nothing left is dropped, while remaining
    // entries stay in the model with the panel hidden.
    updateBatch([](BatchAdd& batch) { batch.removeAdded(); });
    if (batchAdd.peek() && batchAdd.peek()->entries.empty()) batchAdd = std::nullopt;
}

}  // namespace vevuvez::desktop
