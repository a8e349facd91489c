/*
 * Draws the stocktake screen as one of two pages, chosen by whether the model holds a
 * stocktakeResult. Without one, the start page offers a new count and lists the earlier ones; with
 * one, the stocktake page shows its totals, scan box and lists of books. Scanning, finishing,
 * booking in, exporting and printing are all calls on AppModel, and the pages only read back the
 * result and message it holds. Closures that run later capture the model pointer and copies,
 * because the result and the list of earlier stocktakes can be replaced in the meantime.
 */
#include "Vevuvez/Screens/Stocktake/StocktakeView.hpp"

#include <algorithm>
#include <iterator>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

const ui::Color foundGreen(0.05, 0.45, 0.22);
const ui::Color onLoanOrange(0.66, 0.28, 0);
// A long missing list is cut here on screen; the sheet has all of it.
constexpr size_t missingShown = 300;

// Empty parts are skipped together with their separator. A stocktake of the whole library has no
// scope, so {"", "03/09", "12 scanned"} becomes "03/09 · 12 scanned" with no leading dot. All
// parts empty gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts)
        if (!part.empty()) out += (out.empty() ? "" : " · ") + part;
    return out;
}

// Padding and full width are applied before the background and the rounded corners, so the
// coloured area includes both.
ui::AnyView card(ui::AnyView content) {
    return content.padding(14)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(Theme::cardBackground())
        .cornerRadius(10);
}

ui::AnyView heading(const std::string& text) {
    return ui::Text(text).font(ui::Font::system(11, ui::Font::Weight::bold));
}

// Over a server held up past the desk's patience, as the desk says it.
ui::AnyView waitLine(AppModel* m) {
    // Both arguments are evaluated before the call, so serverWaitLine builds its line even when
    // the flag is off; the flag only decides whether it is shown.
    return ui::when(m->deskWaitsForServer.get(), serverWaitLine(*m).id("stocktake.waiting"));
}

// Name and section are bound to the model, so startStocktake() takes no arguments. The Start
// button isn't disabled for an empty name, which leaves that case to the model.
ui::AnyView startPage(AppModel* m) {
    ui::Views parts{card(ui::VStack(
        ui::HorizontalAlignment::leading, 10,
        {
            heading(tr("Start a stocktake")),
            toolkit::FormRow(tr("Name"),
                             [&] {
                                 return toolkit::TextInput(tr("Autumn stocktake"), m->stocktakeName.binding(), 320)
                                     .id("stocktake.name");
                             }),
            toolkit::FormRow(tr("Section"),
                             [&] {
                                 return toolkit::TextInput(tr("Optional: a search such as Fiction or 520"),
                                                           m->stocktakeScope.binding(), 320)
                                     .id("stocktake.scope");
                             }),
            toolkit::SettingsNote(tr("Scan every book on the shelves. The library then shows what is missing, and "
                                     "anything on the shelf that is recorded as out. Leave the section empty to count "
                                     "the whole library.")),
            ui::Button(tr("Start"), [m] { m->startStocktake(); }).help(tr("Starts counting.")),
            waitLine(m),
        }))};
    const std::vector<Stocktake>& earlier = m->stocktakes.get();
    // The heading is left out along with the list, so a first stocktake doesn't start under an
    // empty section.
    if (!earlier.empty()) {
        parts.push_back(heading(tr("Earlier stocktakes")));
        for (const Stocktake& each : earlier) {
            // An unfinished stocktake is marked in front of its name, as in "Open · Autumn
            // stocktake"; the Open button beside it is offered for finished ones too.
            const std::string name = each.isOpen() ? tr("Open") + " · " + each.name : each.name;
            // The "one|" mark keeps the singular text distinct from the plural, as the two would
            // otherwise be the same string.
            const std::string details =
                joined({each.scope, AppFormat::dateText(each.startedAt),
                        VevuvezLocalisation::plural(each.scanned, "one|%@ scanned", "%@ scanned")});
            // Both buttons copy the whole stocktake. The loop's reference points into the model's
            // list, which may be reloaded before either is pressed.
            parts.push_back(
                card(ui::HStack(ui::VerticalAlignment::center, 8,
                                {
                                    ui::VStack(ui::HorizontalAlignment::leading, 3,
                                               {ui::Text(name).font(ui::Font::system(12, ui::Font::Weight::semibold)),
                                                ui::Text(details).foregroundColor(Theme::secondaryText())}),
                                    ui::Spacer(),
                                    ui::Button(tr("Open"), [m, each] { m->openStocktake(each); }),
                                    ui::Button(tr("Delete"), [m, each] { m->deleteStocktake(each); })
                                        .help(tr("Deletes this stocktake.")),
                                }))
                    .id("stocktake.earlier." + std::to_string(each.id)));
        }
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 14, std::move(parts));
}

// Asks where to save and then writes one of the two formats. The csv flag alone picks the format,
// not the extension of the chosen file, so callers have to pass a suggested name that agrees with
// it.
void chooseAndSave(AppModel* m, const ChooseFile& chooseSave, const std::string& name, bool csv) {
    ui::FileDialogOptions options;
    options.kind = ui::FileDialogOptions::Kind::saveFile;
    options.title = tr("Save the stocktake");
    options.defaultButton = tr("Save");
    options.suggestedName = name;
    // The answer may come after this function has returned, so the callback copies the model
    // pointer and the flag and refers to none of the reference parameters.
    chooseSave(options, [m, csv](std::optional<std::filesystem::path> chosen) {
        // No path means that the dialog was cancelled, and nothing is written.
        if (!chosen) return;
        if (csv)
            m->exportStocktake(*chosen);
        else
            m->saveStocktakePDF(*chosen);
    });
}

void printSheet(AppModel* m) { m->printStocktakeSheet(); }

// Serves all three lists of books. A book without authors, barcode or detail simply has a shorter
// second line, because joined drops the empty parts.
ui::AnyView itemCard(const StocktakeItem& item) {
    return card(ui::VStack(
        ui::HorizontalAlignment::leading, 3,
        {ui::Text(item.title).font(ui::Font::system(12, ui::Font::Weight::semibold)),
         ui::Text(joined({item.authors, item.barcode, item.detail})).foregroundColor(Theme::secondaryText())}));
}

// Translates the title itself, so callers pass the English text and not a translated one.
// "Missing" with 12 books gives "Missing (12)" in English.
std::string listHeading(const std::string& title, size_t count) {
    return tr(title) + " (" + std::to_string(count) + ")";
}

// Used for open and finished stocktakes alike: the scan row is added only while counting, and the
// print and save buttons are there in both states, so a part count can be saved too.
ui::AnyView headerCard(AppModel* m, const StocktakeResult& result, const ChooseFile& chooseSave) {
    const Stocktake& shown = result.stocktake;
    const auto missing = static_cast<int64_t>(result.missing.size());
    // Books seen on the shelf while recorded as out were found as well, but are held in their own
    // list. With 180 in result.found and 3 in that list, the line reads "183 found". Those booked
    // in since still count.
    const int64_t found = result.found + static_cast<int64_t>(result.shelvedButOnLoan.size());
    ui::Views rows{
        ui::HStack(ui::VerticalAlignment::center, 10,
                   {ui::Text(shown.name).font(ui::Font::system(16, ui::Font::Weight::bold)), ui::Spacer(),
                    ui::Button(tr("All Stocktakes"),
                               [m] {
                                   // Clearing the result leads back to the start page. The message
                                   // belonged to the stocktake being left, so it goes too, and the
                                   // reload brings the earlier list up to date with what was just
                                   // scanned. The closure must not use shown or result, which
                                   // refer to the value being cleared.
                                   m->stocktakeResult = std::nullopt;
                                   m->stocktakeMessage = std::string();
                                   m->loadStocktakes();
                               })}),
        ui::Text(
            joined({shown.scope.empty() ? tr("Whole library") : shown.scope, AppFormat::dateText(shown.startedAt)}))
            .foregroundColor(Theme::secondaryText())
            .id("stocktake.details"),
        ui::HStack(
            ui::VerticalAlignment::center, 14,
            {
                ui::Text(VevuvezLocalisation::plural(found, "one|%@ found", "%@ found")).foregroundColor(foundGreen),
                ui::Text(VevuvezLocalisation::plural(missing, "one|%@ missing", "%@ missing"))
                    .foregroundColor(missing > 0 ? Theme::red() : foundGreen),
                ui::Text(tr("%@ on loan", {std::to_string(result.onLoan)})).foregroundColor(onLoanOrange),
                ui::Text(std::to_string(result.percentFound()) + "%").foregroundColor(Theme::secondaryText()),
            })
            .font(ui::Font::system(13, ui::Font::Weight::semibold))
            .id("stocktake.counts"),
    };
    // A finished stocktake takes no more scans, so the whole row goes, Finish included.
    if (shown.isOpen()) {
        // The input's callback and Count It run the same method, which reads the code from the
        // model. Focus is bound to the model both ways, so code outside this view can put the
        // cursor back in the box, ready for the next scan.
        rows.push_back(toolkit::FormRow(tr("Scan a book"), [&] {
            return ui::AnyView(
                ui::HStack(ui::VerticalAlignment::center, 8,
                           {
                               toolkit::TextInput(tr("Book barcode"), m->stocktakeCode.binding(), 240, std::nullopt,
                                                  false, true, [m] { m->countStocktakeCode(); })
                                   .accessibility({.label = tr("Scan a book"),
                                                   .hint = tr("Scan or type a book's barcode to count it.")})
                                   .focused(ui::Binding<bool>([m] { return m->stocktakeScanFocused.get(); },
                                                              [m](bool on) { m->stocktakeScanFocused = on; }))
                                   .id("stocktake.scan"),
                               ui::Button(tr("Count It"), [m] { m->countStocktakeCode(); }),
                               ui::Button(tr("Finish"), [m] { m->finishStocktake(); })
                                   .help(tr("Ends the stocktake. What wasn't scanned is listed as missing.")),
                           }));
        }));
    }
    // Errors and ordinary messages share this one line and differ only in colour. An empty message
    // adds no row.
    if (const std::string& message = m->stocktakeMessage.get(); !message.empty())
        rows.push_back(ui::Text(message)
                           .font(ui::Font::system(13, ui::Font::Weight::medium))
                           .foregroundColor(m->stocktakeMessageIsError.get() ? Theme::red() : Theme::text())
                           .id("stocktake.message"));
    rows.push_back(waitLine(m));
    // The save buttons copy chooseSave, as it arrives by reference and is called only when a
    // button is pressed.
    rows.push_back(ui::HStack(
        ui::VerticalAlignment::center, 8,
        {
            ui::Button(tr("Print"), [m] { printSheet(m); }).help(tr("Opens the print dialog for the whole report.")),
            ui::Button(tr("Save as CSV…"), [m, chooseSave] { chooseAndSave(m, chooseSave, "Stocktake.csv", true); })
                .help(tr("Saves this stocktake as a CSV file that opens in a spreadsheet.")),
            ui::Button(tr("Save as PDF…"), [m, chooseSave] { chooseAndSave(m, chooseSave, "Stocktake.pdf", false); })
                .help(tr("Saves this report as a PDF file, ready to share or print later.")),
        }));
    return card(ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(rows)));
}

// Puts the lists in order of use: books to be booked in, then those not scanned, then those from
// outside the section. A list with nothing in it is left out with its heading.
ui::AnyView stocktakePage(AppModel* m, const StocktakeResult& result, const ChooseFile& chooseSave) {
    ui::Views parts{headerCard(m, result, chooseSave)};
    // The result keeps a book scanned while out even once it is back; only those someone still has
    // need booking in. Their detail is that borrower.
    std::vector<StocktakeItem> stillOut;
    // An empty detail means that nobody has the book any more. If 5 books were scanned while out
    // and 2 have come back since, this list and its heading show 3, while the found total above
    // still includes all 5.
    std::copy_if(result.shelvedButOnLoan.begin(), result.shelvedButOnLoan.end(), std::back_inserter(stillOut),
                 [](const StocktakeItem& item) { return !item.detail.empty(); });
    if (!stillOut.empty()) {
        parts.push_back(heading(listHeading("On the shelf but recorded as out", stillOut.size())));
        parts.push_back(
            toolkit::SettingsNote(tr("These were seen on the shelf, but the library says someone has "
                                     "them. They were probably returned without being booked in.")));
        // Passes no list along: the model works out for itself which books to book in, so the
        // filter above affects only what is shown.
        parts.push_back(
            ui::Button(tr("Book Them In"), [m] { m->bookInShelvedBooks(); }).help(tr("Books these in as returned.")));
        for (const StocktakeItem& item : stillOut) parts.push_back(itemCard(item));
    }
    if (!result.missing.empty()) {
        // While counting goes on, a book not scanned may simply not have been reached yet; it is
        // called missing only once the stocktake is finished.
        parts.push_back(
            heading(listHeading(result.stocktake.isOpen() ? "Not seen yet" : "Missing", result.missing.size())));
        // With 420 missing, 300 cards are drawn and the line below says so, while the heading
        // still gives 420. Exactly 300 are all shown, without that line.
        const size_t shown = std::min(result.missing.size(), missingShown);
        for (size_t i = 0; i < shown; ++i) parts.push_back(itemCard(result.missing[i]));
        if (result.missing.size() > missingShown)
            parts.push_back(ui::Text(tr("Showing the first %@; print or save as CSV for all of them",
                                        {std::to_string(missingShown)}))
                                .foregroundColor(Theme::secondaryText()));
    }
    // Scanned books that lie outside the chosen section are kept apart from the others. This list
    // isn't cut, however long it is.
    if (!result.outsideScope.empty()) {
        parts.push_back(heading(listHeading("Not in this section", result.outsideScope.size())));
        for (const StocktakeItem& item : result.outsideScope) parts.push_back(itemCard(item));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 12, std::move(parts));
}

}  // namespace

// Takes the result by reference, so the page is built from the model's own copy. Setting
// stocktakeResult, or clearing it, is all it takes to switch pages.
ui::AnyView StocktakeView::body() const {
    AppModel* m = model;
    const auto& result = m->stocktakeResult.get();
    return ScreenPage(*m, tr("Stocktake"), 14, {}, {result ? stocktakePage(m, *result, chooseSave) : startPage(m)});
}

}  // namespace vevuvez::desktop
