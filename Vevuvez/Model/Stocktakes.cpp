// The Stocktake screen's actions: starting, opening, counting scans, finishing, booking in the
// books found on the shelf and deleting. The store judges each scan; the model only words it.

#include <algorithm>
#include <exception>
#include <functional>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// Inside a worker's catch: the failure, said on the interface thread as the synchronous road said it.
std::function<void()> failureSaid(std::function<void(const std::exception&)> say) {
    return [failure = std::current_exception(), say = std::move(say)] {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            say(error);
        }
    };
}

// A result that can't be read shows the start page.
std::optional<StocktakeResult> shownResult(LibraryStore& on, int64_t id) {
    return readOrEmpty([&] { return std::optional(on.stocktakeResult(id)); });
}

// The result read again after a change. Applied here: the alert where it couldn't be read (false),
// else the one shown if still shown (another opened meanwhile keeps its own).
struct ReadAgain {
    int64_t id = 0;
    std::optional<StocktakeResult> result;
    std::function<void()> unread;

    ReadAgain(LibraryStore& on, int64_t id, AppModel& model) : id(id) {
        try {
            result = on.stocktakeResult(id);
        } catch (const std::exception&) {
            unread = failureSaid([&model](const std::exception& error) { model.showError(error); });
        }
    }
    bool apply(AppModel& model) const {
        if (unread) {
            unread();
            return false;
        }
        if (const auto& shown = model.stocktakeResult.peek(); shown && shown->stocktake.id == id)
            model.stocktakeResult = result;
        return true;
    }
};

}  // namespace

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
        if (shown) result = shownResult(on, *shown);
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
    const std::string name = stocktakeName.peek();
    const std::string scope = stocktakeScope.peek();
    runAtDesk([this, name, scope, staff = currentStaff.peek(), at = now()]() -> std::optional<DeskWork> {
        // A second press while the first was out (only a server's can be) finds the stocktake it
        // made already open.
        if (deskWorksInBackground() && stocktakeResult.peek()) return std::nullopt;
        return DeskWork([this, name, scope, staff, at](LibraryStore& on) -> DeskApply {
            Stocktake started;
            try {
                started = on.startStocktake(name, scope, at);
            } catch (const std::exception&) {
                return failureSaid([this](const std::exception& error) { showError(error); });
            }
            on.logActivity("Started a stocktake", started.name, staff, at);
            return [this, name, scope, result = shownResult(on, started.id)] {
                // What was typed meanwhile is kept for the next.
                if (stocktakeName.peek() == name) stocktakeName = std::string();
                if (stocktakeScope.peek() == scope) stocktakeScope = std::string();
                showStocktake(result);
                stocktakeScanFocused = true;
            };
        });
    });
}

void AppModel::showStocktake(const std::optional<StocktakeResult>& result) {
    stocktakeMessage = std::string();
    stocktakeCode = std::string();
    stocktakeResult = result;
    loadStocktakes();
}

void AppModel::openStocktake(const Stocktake& stocktake) {
    if (!store) {
        showStocktake(std::nullopt);
        return;
    }
    readAtDesk([this, id = stocktake.id](LibraryStore& on) -> DeskApply {
        return [this, result = shownResult(on, id)] { showStocktake(result); };
    });
}

void AppModel::countStocktakeCode() {
    if (!store || !stocktakeResult.peek()) return;
    const std::string code = text::trimmed(stocktakeCode.peek());
    if (code.empty()) return;
    const int64_t id = stocktakeResult.peek()->stocktake.id;
    // The field is ready for the next scan at once; this one goes in its turn.
    const std::string typed = stocktakeCode.peek();
    stocktakeCode = std::string();
    runAtDesk(
        [this, id, code, typed, at = now()]() -> std::optional<DeskWork> {
            return DeskWork([this, id, code, typed, at](LibraryStore& on) -> DeskApply {
                StocktakeScan scan;
                try {
                    scan = on.scanForStocktake(id, code, at);
                } catch (const std::exception&) {
                    return failureSaid([this, typed](const std::exception& error) {
                        // A refused scan stays in the field unless another was typed meanwhile.
                        if (stocktakeCode.peek().empty()) stocktakeCode = typed;
                        showError(error);
                    });
                }
                return [this, scan, again = ReadAgain(on, id, *this)] {
                    sayStocktakeScan(scan);
                    again.apply(*this);
                };
            });
        },
        true);
}

void AppModel::sayStocktakeScan(const StocktakeScan& scan) {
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
}

void AppModel::finishStocktake() {
    if (!store || !stocktakeResult.peek()) return;
    const Stocktake shown = stocktakeResult.peek()->stocktake;
    runAtDesk([this, shown, staff = currentStaff.peek(), at = now()]() -> std::optional<DeskWork> {
        // A second press while the first was out (only a server's can be) finds it finished.
        if (const auto& open = stocktakeResult.peek();
            deskWorksInBackground() && open && open->stocktake.id == shown.id && !open->stocktake.isOpen())
            return std::nullopt;
        return DeskWork([this, shown, staff, at](LibraryStore& on) -> DeskApply {
            try {
                on.finishStocktake(shown.id, at);
            } catch (const std::exception&) {
                return failureSaid([this](const std::exception& error) { showError(error); });
            }
            on.logActivity("Finished a stocktake", shown.name, staff, at);
            return [this, again = ReadAgain(on, shown.id, *this)] {
                if (again.apply(*this)) loadStocktakes();
            };
        });
    });
}

void AppModel::bookInShelvedBooks() {
    if (!store || !stocktakeResult.peek()) return;
    const int64_t id = stocktakeResult.peek()->stocktake.id;
    runAtDesk([this, id, staff = currentStaff.peek(), at = now()]() -> std::optional<DeskWork> {
        // A second press while the first was out (only a server's can be) finds nobody still has them.
        if (const auto& open = stocktakeResult.peek();
            deskWorksInBackground() && open && open->stocktake.id == id &&
            std::none_of(open->shelvedButOnLoan.begin(), open->shelvedButOnLoan.end(),
                         [](const StocktakeItem& item) { return !item.detail.empty(); }))
            return std::nullopt;
        return DeskWork([this, id, staff, at](LibraryStore& on) -> DeskApply {
            int64_t returned = 0;
            try {
                returned = on.returnShelvedBooks(id, at).returned;
            } catch (const std::exception&) {
                return failureSaid([this](const std::exception& error) { showError(error); });
            }
            on.logActivity("Booked in books found on the shelf", std::to_string(returned), staff, at);
            return [this, returned, again = ReadAgain(on, id, *this)] {
                stocktakeMessage = VevuvezLocalisation::plural(returned, "%@ book booked in.", "%@ books booked in.");
                stocktakeMessageIsError = false;
                if (again.apply(*this)) reloadCirculation();
            };
        });
    });
}

void AppModel::deleteStocktake(const Stocktake& stocktake) {
    if (!store) {
        forgetStocktake(stocktake.id);
        return;
    }
    storeWork(
        [this, id = stocktake.id](LibraryStore& on) -> DeskApply {
            on.deleteStocktake(id);
            return [this, id] { forgetStocktake(id); };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::forgetStocktake(int64_t id) {
    if (const auto& shown = stocktakeResult.peek(); shown && shown->stocktake.id == id) stocktakeResult = std::nullopt;
    loadStocktakes();
}

}  // namespace vevuvez::desktop
