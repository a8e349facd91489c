// The Stocktake screen's actions: starting, opening, counting scans, finishing, booking in the
// books found on the shelf and deleting. The store judges each scan; the model only words it.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void AppModel::loadStocktakes() {
    if (!store) return;
    const std::optional<int64_t> shown =
        stocktakeResult.peek() ? std::optional(stocktakeResult.peek()->stocktake.id) : std::nullopt;
    readAtDesk([this, shown](LibraryStore& on) -> DeskApply {
        ListsRead read;
        std::vector<Stocktake> list;
        try {
            list = on.stocktakes();
        } catch (...) {
            read.failure = std::current_exception();
            return [this, read] { applyLists(read); };
        }
        std::optional<StocktakeResult> result;
        if (shown) result = readOrEmpty([&] { return std::optional(on.stocktakeResult(*shown)); });
        return [this, list, shown, result] {
            stocktakes = list;
            // Another stocktake opened meanwhile shows its own.
            const auto& open = stocktakeResult.peek();
            if (shown && open && open->stocktake.id == *shown) stocktakeResult = result;
        };
    });
}

void AppModel::startStocktake() {
    if (!store) return;
    Stocktake started;
    try {
        started = store->startStocktake(stocktakeName.peek(), stocktakeScope.peek(), now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    logStaffActivity("Started a stocktake", started.name);
    stocktakeName = std::string();
    stocktakeScope = std::string();
    stocktakeMessage = std::string();
    openStocktake(started);
    stocktakeScanFocused = true;
}

void AppModel::openStocktake(const Stocktake& stocktake) {
    stocktakeMessage = std::string();
    stocktakeCode = std::string();
    if (!store) {
        stocktakeResult = std::nullopt;
        return;
    }
    try {
        stocktakeResult = store->stocktakeResult(stocktake.id);
    } catch (const std::exception&) {
        stocktakeResult = std::nullopt;
    }
    loadStocktakes();
}

void AppModel::countStocktakeCode() {
    if (!store || !stocktakeResult.peek()) return;
    const std::string code = text::trimmed(stocktakeCode.peek());
    if (code.empty()) return;
    const int64_t id = stocktakeResult.peek()->stocktake.id;
    StocktakeScan scan;
    try {
        scan = store->scanForStocktake(id, code, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    std::string message;
    bool isError = true;
    switch (scan.outcome) {
        case StocktakeScan::Outcome::found:
            message = tr("Counted: %@", {scan.title});
            isError = false;
            break;
        case StocktakeScan::Outcome::alreadyScanned:
            message = tr("Already counted: %@", {scan.title});
            isError = false;
            break;
        case StocktakeScan::Outcome::wasOnLoan:
            message = tr("%@ is on the shelf, but recorded as out to %@.", {scan.title, scan.borrower});
            break;
        case StocktakeScan::Outcome::outsideScope:
            message = tr("%@ is not in this section.", {scan.title});
            break;
        case StocktakeScan::Outcome::notInLibrary:
            message = tr("No book has the barcode “%@”.", {scan.code});
            break;
    }
    stocktakeMessage = message;
    stocktakeMessageIsError = isError;
    if (settings.peek().soundsEnabled) ui::beep(isError ? ui::Beep::error : ui::Beep::information);
    stocktakeCode = std::string();
    try {
        stocktakeResult = store->stocktakeResult(id);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void AppModel::finishStocktake() {
    if (!store || !stocktakeResult.peek()) return;
    const Stocktake shown = stocktakeResult.peek()->stocktake;
    try {
        store->finishStocktake(shown.id, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    logStaffActivity("Finished a stocktake", shown.name);
    try {
        stocktakeResult = store->stocktakeResult(shown.id);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    loadStocktakes();
}

void AppModel::bookInShelvedBooks() {
    if (!store || !stocktakeResult.peek()) return;
    const int64_t id = stocktakeResult.peek()->stocktake.id;
    int64_t returned = 0;
    try {
        returned = store->returnShelvedBooks(id, now()).returned;
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const std::string count = std::to_string(returned);
    stocktakeMessage = VevuvezLocalisation::plural(returned, "%@ book booked in.", "%@ books booked in.");
    stocktakeMessageIsError = false;
    logStaffActivity("Booked in books found on the shelf", count);
    try {
        stocktakeResult = store->stocktakeResult(id);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    reloadCirculation();
}

void AppModel::deleteStocktake(const Stocktake& stocktake) {
    if (store) {
        try {
            store->deleteStocktake(stocktake.id);
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }
    if (const auto& shown = stocktakeResult.peek(); shown && shown->stocktake.id == stocktake.id)
        stocktakeResult = std::nullopt;
    loadStocktakes();
}

}  // namespace vevuvez::desktop
