/*
 * Builds the Books screen out of the shared AppModel: a list side with toolbar, search fields and
 * rows, and a detail side with the open record or a catalogue panel. The controls here keep no
 * state of their own. A filter writes its model field, sets bookPage back to one step and calls
 * reloadBookPage, and the rows and count line are then drawn from the model's books. body() joins
 * both sides and schedules an autosave when the draft changes.
 */
#include "Vevuvez/Screens/Books/BooksView.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Covers/CoverViews.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Catalogue/BatchAddPanel.hpp"
#include "Vevuvez/Screens/Catalogue/BulkEditPanel.hpp"
#include "Vevuvez/Screens/Catalogue/DuplicatesPanel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/Font.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// The row limit a new search or filter starts from, and the amount each "show more" adds: 40, then
// 80, then 120.
constexpr int64_t pageStep = 40;

// Both tests are needed: a key still held in the settings doesn't count while the mode is
// something other than chosen. The match is on the title key, so records that share a key are
// featured together.
bool featuredTitle(const AppModel& m, const Book& draft) {
    const LibrarySettings& s = m.settings.get();
    return s.bookOfTheWeek == BookOfTheWeekMode::chosen && s.bookOfTheWeekKey == draft.titleKey();
}

ui::AnyView listToolbar(AppModel* m) {
    ui::Views controls{toolkit::guideTarget(ui::AnyView(ui::Button(tr("Add Book"), [m] { m->newBook(); })
                                                            .lineLimit(1)
                                                            .fixedSize()
                                                            .help(tr("Starts a blank form for a new book."))
                                                            .id("books.add")),
                                            "books.add")};
    // While sign-in is still needed the toolbar holds just the Add Book button.
    if (!m->needsSignIn()) {
        std::vector<toolkit::PopupEntry> entries{{tr("Batch Add Books…"), [m] { m->startBatchAdd(); }}};
        // Both entries work on a list of books, so with none loaded the menu offers batch adding
        // alone.
        if (!m->books.get().empty()) {
            entries.emplace_back(tr("Find Duplicates"), [m] { m->findDuplicates(BulkTarget::books); });
            entries.emplace_back(tr("Change All…"), [m] { m->openBulkEdit(BulkTarget::books); });
        }
        // Its one character never gives way to a longer Add button: the title beside them does.
        controls.push_back(
            ui::AnyView(toolkit::ButtonMenu("…", tr("More"), std::move(entries))).fixedSize().id("books.more"));
    }
    return ui::HStack(ui::VerticalAlignment::center, 8, controls);
}

// Narrow, for a number, but never narrower than its hint ("Возраст").
double ageFieldWidth() { return std::max(60.0, std::ceil(ui::textWidth(tr("Age"), ui::Font::body())) + 16); }

ui::Views searchFields(AppModel* m) {
    ui::Binding<std::string> search([m] { return m->bookSearch.get(); },
                                    [m](std::string text) {
                                        // The limit is reset before the reload, so a new search
                                        // starts at 40 rows even when "show more" had raised it to
                                        // 120.
                                        m->bookSearch = std::move(text);
                                        m->bookPage = pageStep;
                                        m->reloadBookPage();
                                    });
    ui::Binding<std::string> age([m] { return m->bookAgeFilter.get(); },
                                 [m](std::string typed) {
                                     // The typed text is cleaned before it is stored, and the
                                     // field reads the stored value back: "7 years" becomes "7".
                                     m->bookAgeFilter = ageFilterText(typed);
                                     m->bookPage = pageStep;
                                     m->reloadBookPage();
                                 });
    // Makes the action for one menu entry. It holds its own copy of the level, because it runs
    // long after the loop that built the menu has ended. An empty level means no level filter.
    auto chooseLevel = [m](std::string level) {
        return [m, level] {
            m->bookLevelFilter = level;
            m->bookPage = pageStep;
            m->reloadBookPage();
        };
    };
    std::vector<toolkit::PopupEntry> levels{{tr("Any level"), chooseLevel("")}};
    for (const std::string& level : m->readingLevels.get()) levels.emplace_back(level, chooseLevel(level));
    const std::string& level = m->bookLevelFilter.get();
    const std::string hint = tr("Type to find books by title, author, ISBN or barcode.");
    return {
        toolkit::accessibleLabel(
            ui::AnyView(toolkit::TextInput(tr("Search title, author, ISBN…"), search)).help(hint).id("books.search"),
            tr("Search books"), hint),
        ui::HStack(ui::VerticalAlignment::center, 8,
                   {
                       // Named by what it filters; the level chosen is its value.
                       toolkit::accessibleLabel(ui::AnyView(toolkit::PopupMenu(level.empty() ? tr("Any level") : level,
                                                                               std::move(levels), 240))
                                                    .id("books.level"),
                                                tr("Reading level")),
                       toolkit::accessibleLabel(
                           ui::AnyView(toolkit::TextInput(tr("Age"), age, ageFieldWidth())).id("books.age"), tr("Age"),
                           tr("Shows only books that suit this age.")),
                   }),
    };
}

ui::AnyView bookRow(AppModel* m, const Book& book) {
    std::optional<std::filesystem::path> picture;
    // The cache is asked only for books marked as having a cover. Otherwise picture stays empty
    // and CoverView has the title and authors to work with.
    if (book.hasCover) picture = CoverCache::cachedCover(book.id, m->store, false);
    // With nothing selected the optional is empty, and the test before the dereference leaves the
    // row unmarked. The click action keeps a copy of the book, so it doesn't depend on the list
    // the row was drawn from.
    const std::optional<int64_t>& selected = m->selectedBookID.get();
    return ui::AnyView(ListRow(book.title, bookRowSubtitle(*m, book), "", selected && *selected == book.id,
                               ui::AnyView(CoverView(picture, 26, 36, book.title, book.authors)),
                               [m, book] { m->openBook(book); }))
        .id("book." + std::to_string(book.id));
}

RecordList bookList(AppModel* m) {
    m->coverRevision.get();  // arrived covers redraw the rows
    const std::vector<Book>& books = m->books.get();
    // A list that has reached its limit counts as full: 40 books at a limit of 40 do, 39 don't.
    return {
        .title = tr("Books"),
        .toolbar = listToolbar(m),
        .searchCard = searchFields(m),
        .rows =
            ui::VStack(ui::HorizontalAlignment::leading, 2,
                       {ui::ForEach(
                           books, [](const Book& b) { return b.id; }, [m](const Book& b) { return bookRow(m, b); })}),
        .countLine = bookCountLine(*m),
        .full = int64_t(books.size()) >= m->bookPage.get(),
        .showMore =
            [m] {
                // Raise the limit first, then reload, so that the reload works with the new one.
                m->bookPage = m->bookPage.peek() + pageStep;
                m->reloadBookPage();
            },
        .prefix = "books",
    };
}

// One pane serves four uses, tried in a fixed order: batch add, duplicates, bulk edit, then the
// record form. If two panels are open in the model at once, the earlier one is shown.
ui::AnyView detailPane(AppModel* m, const ChooseFile& chooseFile) {
    const bool batch = m->batchVisible.get();
    const auto& duplicates = m->duplicates.get();
    const auto& bulk = m->bulkEdit.get();
    // The duplicates and bulk edit states carry a target, since they aren't only for books.
    // Without this check a bulk edit of students would appear on the Books screen.
    const bool duplicatesShown = duplicates && duplicates->target == BulkTarget::books;
    const bool bulkShown = bulk && bulk->target == BulkTarget::books;
    ui::Views pane;
    // The record toolbar belongs to the open draft, so it is left out while a panel covers the
    // form.
    if (!batch && !duplicatesShown && !bulkShown)
        pane.push_back(BookRecordToolbar(*m, featuredTitle(*m, m->bookDraft.get())));
    ui::AnyView content;
    if (batch)
        content = ui::AnyView(BatchAddPanel(*m)).padding(24).id("books.batchPanel");
    else if (duplicatesShown)
        content = ui::AnyView(DuplicatesPanel(*m)).padding(24).id("books.duplicatesPanel");
    else if (bulkShown)
        content = ui::AnyView(BulkEditPanel(*m)).padding(24).id("books.bulkPanel");
    else
        content = ui::AnyView(BookRecordForm(*m, chooseFile))
                      .frame({.maxWidth = 520, .alignment = ui::Alignment::topLeading()})
                      .padding(24);
    // Only the content goes into the scroll view. The toolbar was pushed before it and stays in
    // place above a long form.
    pane.push_back(ui::ScrollView(content).frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity}));
    return ui::VStack(ui::HorizontalAlignment::leading, 0, pane)
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity});
}

}  // namespace

// Wraps the dialog call in a ChooseFile, so the views depend on that function type and a caller
// can pass BooksView a different chooser. Both arguments are moved on, as each call uses them
// once.
ChooseFile layerOpenDialog() {
    return [](ui::FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) {
        ui::showFileDialog(std::move(options), std::move(done));
    };
}

std::string ageFilterText(const std::string& typed) {
    std::string digits;
    // The cast matters: isdigit is undefined for negative values, which the bytes of non-ASCII
    // text can be where char is signed. Digits after the second are dropped, so "a1b23" gives "12"
    // and text without digits gives an empty filter.
    for (char c : typed)
        if (std::isdigit(static_cast<unsigned char>(c)) && digits.size() < 2) digits += c;
    return digits;
}

// Builds the line piece by piece, each later piece bringing its own " · ". A book by "Ann Lee"
// with three copies and level "B" reads "Ann Lee · 3 copies · B".
std::string bookRowSubtitle(const AppModel& m, const Book& book) {
    std::string line = book.authors.empty() ? book.barcode : book.authors;
    const std::string key = book.titleKey();
    const auto& counts = m.copyCounts.get();
    // Copies are counted per title key, not per record. A count of one, or no entry at all, adds
    // nothing.
    if (auto it = counts.find(key); it != counts.end() && it->second >= 2)
        line += VevuvezLocalisation::plural(int64_t(it->second), " · %@ copy", " · %@ copies");
    if (!book.readingLevel.empty()) line += " · " + book.readingLevel;
    const auto& tallies = m.ratingTallies.get();
    // Two lookups can come up empty: the title may have no tally, and a tally may have no loved
    // text. Either way the line stays as it is.
    if (auto it = tallies.find(key); it != tallies.end())
        if (auto loved = it->second.lovedText()) line += " · " + *loved;
    return line;
}

std::string bookCountLine(const AppModel& m) {
    const int64_t shown = int64_t(m.books.get().size());
    // This is the same test as the list's full flag, so the two agree. At a limit of 40, 40 loaded
    // books read "Showing the first 40" and 12 read "12 books".
    if (shown >= m.bookPage.get())
        return tr("Showing the first %@. Search to narrow.", {std::to_string(m.bookPage.get())});
    return VevuvezLocalisation::plural(int64_t(shown), "%@ book", "%@ books");
}

// The callbacks capture the model pointer and not this view, so they don't rely on the view object
// living on, but the model must outlive them.
ui::AnyView BooksView::body() const {
    AppModel* m = model;
    return ui::AnyView(recordScreen(*m, bookList(m), detailPane(m, chooseFile)))
        .onChange<Book>(m->bookDraft.get(), [m](const Book&) { m->scheduleAutoSave(); });
}

}  // namespace vevuvez::desktop
