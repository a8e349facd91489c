/*
 * Draws the editing form and toolbar for one book, working on the draft that the model holds.
 * Fields are bound straight to that draft and buttons call model methods, so the views keep no
 * copy of the text being edited. A draft id of 0 means the book isn't saved yet, and the parts
 * that need a stored record, such as copies, deletion and change history, are left out until it
 * is. A newly chosen cover exists only as bytes in the draft, so it is written to a file named
 * after its contents before the cover view can show it.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Covers/CoverViews.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/ChangeHistoryPanel.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "Vevuvez/Shell/FileKinds.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// The 64-bit FNV-1a hash: each byte is xored in before the multiplication, and that order is what
// makes it the 1a variant. Overflow is expected, since unsigned arithmetic wraps modulo 2^64.
// Changing the steps or constants changes every draft cover's file name.
uint64_t fnv1a(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The name depends on the contents alone, so the same picture maps to the same file and a
// different one normally gets a new path. The .jpg ending is fixed, whatever format the bytes are
// in.
std::string draftCoverName(const Bytes& bytes) {
    // 64 bits need at most 16 hex digits, plus one place for the terminating null.
    char hex[17];
    // No leading zeros are written, so a hash of 0xab gives "draft-ab.jpg". The cast matches %llx
    // on platforms where uint64_t is unsigned long.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(fnv1a(bytes)));
    return std::string("draft-") + hex + ".jpg";
}

// A picture in the draft wins over the stored one, so a newly chosen cover shows before the book
// is saved. The result is empty when there is no cover and also when the draft's picture couldn't
// be written.
std::optional<std::filesystem::path> draftCoverURL(AppModel& m) {
    const Book& draft = m.bookDraft.get();
    if (!draft.cover) {
        // Both tests are needed: the cache is looked up by book id, which an unsaved book doesn't
        // have, and hasCover tells whether a saved one has a picture at all.
        if (draft.id != 0 && draft.hasCover) return CoverCache::cachedCover(draft.id, m.store, true);
        return std::nullopt;
    }
    return draftPictureFile(*draft.cover);
}

std::optional<std::filesystem::path> draftPictureFile(const Bytes& picture) {
    // The folder itself isn't created here; if it is missing, the write below fails and no path is
    // returned.
    const std::filesystem::path file = CoverCache::coversFolder() / draftCoverName(picture);
    std::error_code ignored;
    // A file already under this name is taken to be this picture, so redrawing the form doesn't
    // write it again. The error_code overload doesn't throw; a failed check counts as not there
    // and leads on to the write.
    if (!std::filesystem::exists(file, ignored)) {
        // Binary mode keeps Windows from turning line feed bytes in the picture into line breaks
        // of two bytes.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        // A failed open shows up here as well, because the stream then refuses the write.
        if (!out) return std::nullopt;
    }
    return file;
}

std::string bookLoanLine(const AppModel& m, const LoanDetail& loan) {
    // A returned loan is never overdue, and the comparison is strict: a loan due at exactly this
    // moment still reads as due.
    const bool overdue = !loan.loan.returnedAt && loan.loan.dueAt < m.now();
    const std::string date = AppFormat::dateText(loan.loan.dueAt);
    // The name fills the first place and the due text the second, as in "On loan to Ann · Due "
    // followed by the date.
    return tr("On loan to %@ · %@", {loan.studentName, overdue ? tr("Overdue · ") + date : tr("Due ") + date});
}

namespace {

// Every edit of the form goes through here, straight into the draft.
template <class T>
ui::Binding<T> draftField(AppModel* m, T Book::*field, std::function<T(T)> clamp = {}) {
    // Holds the model and a pointer to the member, not a reference into the present draft, so the
    // binding stays valid when the model moves on to another book.
    return ui::Binding<T>([m, field] { return m->bookDraft.get().*field; },
                          [m, field, clamp](T value) {
                              // An empty clamp, the default, stores the value as given. Otherwise
                              // the value is corrected before it reaches the draft, so the draft
                              // never receives an out-of-range number through this binding.
                              if (clamp) value = clamp(std::move(value));
                              m->bookDraft.modify([&](Book& b) { b.*field = std::move(value); });
                          });
}

std::function<int64_t(int64_t)> clampTo(int64_t low, int64_t high) {
    // The limits are copied because the function outlives this call. low must not exceed high, as
    // std::clamp requires.
    return [low, high](int64_t v) { return std::clamp(v, low, high); };
}

// The id is the short name with a prefix, so "title" becomes "book.title". The builder captures
// the arguments by reference and so relies on FormRow calling it before textRow returns.
ui::AnyView textRow(AppModel* m, const std::string& label, std::string Book::*field, const std::string& id) {
    return toolkit::FormRow(
        label, [&] { return ui::AnyView(toolkit::TextInput("", draftField<std::string>(m, field))).id("book." + id); });
}

ui::AnyView sectionRule() {
    return ui::Rectangle()
        .fill(Theme::hairline())
        .frame({.height = 1, .maxWidth = ui::infinity})
        .padding(ui::Edges::vertical, 6);
}

ui::AnyView sectionHeading(const std::string& text, double above) {
    return ui::Text(text).font(ui::Font::system(11, ui::Font::Weight::bold)).padding(ui::Edges::top, above);
}

ui::AnyView header(AppModel* m, const ChooseFile& chooseFile) {
    const Book& draft = m->bookDraft.get();
    const bool saved = draft.id != 0;
    // hasCover speaks for the stored record and cover for a picture waiting in the draft; either
    // one is enough to offer changing and removing it.
    const bool hasCover = draft.hasCover || draft.cover;
    ui::Views buttons{ui::Button(hasCover ? tr("Change Cover…") : tr("Choose Cover…"), [m, chooseFile] {
                          ui::FileDialogOptions options;
                          options.kind = ui::FileDialogOptions::Kind::openFile;
                          options.title = tr("Choose a cover picture");
                          options.allowedExtensions = pictureExtensions();
                          options.defaultButton = tr("Choose");
                          chooseFile(options, [m](std::optional<std::filesystem::path> file) {
                              // Without a chosen file the present cover stays.
                              if (file) m->setCover(*file);
                          });
                      }).id("book.chooseCover")};
    if (hasCover)
        buttons.push_back(ui::Button(tr("Remove"), [m] { m->removeCover(); })
                              .help(tr("Removes the picture."))
                              .id("book.removeCover"));
    // The heading of a saved book is the draft's title, so it shows the edited text and not the
    // one last stored.
    ui::Views column{
        ui::Text(saved ? draft.title : tr("New Book"))
            .font(ui::Font::system(18, ui::Font::Weight::bold))
            .id("book.heading"),
        ui::HStack(ui::VerticalAlignment::center, 8, buttons),
    };
    if (!saved && hasCover)
        column.push_back(
            ui::Text(tr("It is saved with the book.")).foregroundColor(Theme::secondaryText()).id("book.unsavedCover"));
    // The value is thrown away on purpose; the read ties this header to the counter, so it can be
    // drawn again when a cover changes while the draft doesn't. Removing it as a needless call
    // could leave an old picture on screen.
    m->coverRevision.get();
    return ui::HStack(
        ui::VerticalAlignment::top, 14,
        {
            ui::AnyView(CoverView(draftCoverURL(*m), 90, 130, draft.title, draft.authors)).id("book.cover"),
            ui::VStack(ui::HorizontalAlignment::leading, 10, column),
        });
}

ui::AnyView isbnRow(AppModel* m) {
    const bool lookupOn = m->settings.get().onlineBookLookup;
    return toolkit::FormRow("ISBN", [&] {
        ui::Views row{toolkit::guideTarget(
            ui::AnyView(toolkit::TextInput(tr("Scan or type an ISBN"), draftField<std::string>(m, &Book::isbn),
                                           std::nullopt, std::nullopt, false, false,
                                           [m] {
                                               // The setting is asked again when the callback runs,
                                               // since it may have changed after the row was drawn.
                                               // With look-up off, the ISBN is only stored in the
                                               // draft.
                                               if (m->settings.peek().onlineBookLookup) m->lookUpBook();
                                           }))
                .id("book.isbn"),
            "books.isbn")};
        if (lookupOn) {
            // While a look-up is running the button is disabled, so it can't start a second one.
            const bool busy = m->isLookingUp.get();
            row.push_back(ui::Button(busy ? tr("Looking up…") : tr("Look Up"), [m] { m->lookUpBook(); })
                              .disabled(busy)
                              .help(tr("Fills in the title, author and cover from the internet, by the ISBN."))
                              .id("book.lookUp"));
        }
        return ui::AnyView(ui::HStack(ui::VerticalAlignment::center, 8, row));
    });
}

// Shows the three counts in a fixed order, zeros included; the caller leaves the whole row out
// when nobody has rated the book.
ui::AnyView ratingsSummary(const RatingTally& tally) {
    auto count = [](int64_t n) {
        return ui::Text(std::to_string(n)).font(ui::Font::system(13, ui::Font::Weight::medium));
    };
    return ui::AnyView(ui::HStack(ui::VerticalAlignment::center, 6,
                                  {
                                      RatingIcon(BookRating::loved, 20),
                                      count(tally.loved),
                                      ui::AnyView(RatingIcon(BookRating::okay, 20)).padding(ui::Edges::leading, 8),
                                      count(tally.okay),
                                      ui::AnyView(RatingIcon(BookRating::notForMe, 20)).padding(ui::Edges::leading, 8),
                                      count(tally.notForMe),
                                      ui::Text("·  " + tr("What children said about this book"))
                                          .font(ui::Font::system(13, ui::Font::Weight::medium))
                                          .padding(ui::Edges::leading, 8),
                                  }))
        .id("book.ratings");
}

// The list of copies includes the one being edited, which is found by its id and marked. The
// section is only drawn for a saved book, so draft.id is never 0 here.
ui::AnyView copiesSection(AppModel* m, const Book& draft) {
    ui::Views rows{sectionRule(), sectionHeading(tr("Copies"), 0)};
    for (const Book& copy : m->bookCopies.get()) {
        ui::Views row{ui::Text(copy.barcode).font(ui::Font::system(12, ui::Font::Weight::semibold))};
        if (copy.id == draft.id) row.push_back(ui::Text(tr("this copy")).foregroundColor(Theme::secondaryText()));
        const auto& lines = m->bookShelfLines.get();
        // Only copies with something to say have an entry in the map, so a missing one reads as on
        // the shelf.
        auto line = lines.find(copy.id);
        row.push_back(
            ui::Text(line != lines.end() ? line->second : tr("On the shelf")).foregroundColor(Theme::secondaryText()));
        row.push_back(ui::Spacer());
        rows.push_back(ui::HStack(ui::VerticalAlignment::center, 8, row)
                           .padding({.top = 5, .leading = 10, .bottom = 5, .trailing = 10})
                           .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::cardBackground())))
                           .id("book.copy." + std::to_string(copy.id)));
    }
    const int64_t count = m->addCopiesCount.get();
    // Holds the number to 1 to 200 as it is stored: 0 becomes 1 and 500 becomes 200. The button's
    // addCopies takes no argument and works from this stored count.
    ui::Binding<int64_t> countBinding([m] { return m->addCopiesCount.get(); },
                                      [m](int64_t v) { m->addCopiesCount = std::clamp<int64_t>(v, 1, 200); });
    rows.push_back(
        ui::HStack(ui::VerticalAlignment::center, 8,
                   {
                       ui::Text(tr("Add")),
                       toolkit::accessibleLabel(ui::AnyView(toolkit::IntField("", countBinding, 60)), tr("Copies"))
                           .id("book.copiesCount"),
                       ui::Text(VevuvezLocalisation::plural(count, "more copy", "more copies")).id("book.copiesUnit"),
                       ui::Button(tr("Add Copies"), [m] { m->addCopies(); })
                           .help(tr("Adds more copies of this book, each with its own barcode."))
                           .id("book.addCopies"),
                   }));
    const std::string& message = m->copiesMessage.get();
    // A message from the model takes the place of the standing explanation, and the explanation
    // returns once the message is empty.
    rows.push_back(ui::AnyView(toolkit::SettingsNote(
                                   !message.empty() ? message
                                                    : tr("Each copy has its own barcode (this one's with -2, -3… "
                                                         "added) so it can be lent and returned separately. Students "
                                                         "can reserve a title when every copy is out.")))
                       .id("book.copiesNote"));
    return ui::VStack(ui::HorizontalAlignment::leading, 6, rows);
}

}  // namespace

// Save is offered for every draft, while the other icons need a saved record. The actions take
// only the model pointer and read the draft when pressed, so they act on what the form holds at
// that moment.
ui::AnyView BookRecordToolbar::body() const {
    AppModel* m = model;
    const Book& draft = m->bookDraft.get();
    const bool saved = draft.id != 0;
    ui::Views icons;
    // Deleting also needs an administrator; for others the icon isn't drawn at all.
    if (saved && m->isAdministrator())
        icons.push_back(ui::AnyView(DetailIcon("trash", "\U0001F5D1",
                                               tr("Deletes this record for good. Books or students that have loans "
                                                  "or fines can't be deleted."),
                                               false, [m] { m->deleteBook(); })
                                        .named(tr("Delete")))
                            .id("book.delete"));
    icons.push_back(toolkit::guideTarget(
        ui::AnyView(DetailIcon("square.and.arrow.down", "\U0001F4BE", tr("Saves the changes to this record."), false,
                               [m] { m->saveBook(); })
                        .named(tr("Save")))
            .id("book.save"),
        "books.save"));
    if (saved && m->settings.get().bookOfTheWeek != BookOfTheWeekMode::off) {
        // Copied to a local so that the action captures the state that was drawn. A press then
        // always asks for the opposite of the star the user saw.
        const bool on = featured;
        icons.push_back(ui::AnyView(DetailIcon(on ? "star.fill" : "star", on ? "\u2605" : "\u2606",
                                               on ? tr("Stop Featuring") : tr("Make Book of the Week"), on,
                                               [m, on] {
                                                   // The model may have started a new book since the
                                                   // star was drawn, so the id is tested again on the
                                                   // current draft.
                                                   const Book& b = m->bookDraft.peek();
                                                   if (b.id == 0) return;
                                                   // Featuring goes by the title key and not by the id.
                                                   // The settings are loaded again after the change, so
                                                   // the order of these two calls matters.
                                                   m->setBookOfTheWeek(!on, b.titleKey());
                                                   m->loadReadingSettings();
                                               }))
                            .id("book.star"));
    }
    // The label is made from the draft, so edits that haven't been saved yet are printed too.
    if (saved)
        icons.push_back(ui::AnyView(DetailIcon("printer", "\U0001F5A8", tr("Prints a barcode label for this book."),
                                               false, [m] { m->printBookLabels({m->bookDraft.peek()}, 0); })
                                        .named(tr("Print")))
                            .id("book.print"));
    return DetailBar(icons);
}

// The label column is never named again, yet it must be declared before the first row and stay in
// scope until the last one, because the rows aren't handed it as an argument. Blocks appear in the
// order they are pushed, with the parts that depend on a saved book or on loaded data added only
// when they apply.
ui::AnyView BookRecordForm::body() const {
    AppModel* m = model;
    // Every row of the form shares one label column, wide enough for its widest word.
    toolkit::LabelColumn labels;
    const Book& draft = m->bookDraft.get();
    const bool saved = draft.id != 0;
    ui::Views blocks{header(m, chooseFile), isbnRow(m)};
    // An empty status adds no block, so it leaves no gap between the ISBN and the title.
    if (!m->bookStatus.get().empty())
        blocks.push_back(ui::Text(m->bookStatus.get()).foregroundColor(Theme::secondaryText()).id("book.status"));
    blocks.push_back(textRow(m, tr("Title"), &Book::title, "title"));
    blocks.push_back(textRow(m, tr("Author(s)"), &Book::authors, "authors"));
    blocks.push_back(ui::VStack(
        ui::HorizontalAlignment::leading, 10,
        {
            textRow(m, tr("Publisher"), &Book::publisher, "publisher"),
            textRow(m, tr("Published"), &Book::publishDate, "published"),
            toolkit::FormRow(tr("Pages"),
                             [&] {
                                 // Negative page counts become 0; there is no upper limit.
                                 return ui::AnyView(
                                            toolkit::IntField(
                                                "",
                                                draftField<int64_t>(m, &Book::pageCount,
                                                                    [](int64_t v) { return std::max<int64_t>(v, 0); }),
                                                80))
                                     .id("book.pages");
                             }),
            textRow(m, tr("Dewey"), &Book::dewey, "dewey"),
            textRow(m, tr("Subjects"), &Book::subjects, "subjects"),
            textRow(m, tr("Price"), &Book::price, "price"),
            textRow(m, tr("Barcode"), &Book::barcode, "barcode"),
        }));
    blocks.push_back(ui::VStack(
        ui::HorizontalAlignment::leading, 10,
        {
            textRow(m, tr("Reading level"), &Book::readingLevel, "readingLevel"),
            toolkit::FormRow(
                tr("Ages"),
                [&] {
                    // Each end is held to 0 to 99 on its own, so -3 becomes 0 and 120 becomes 99.
                    return ui::AnyView(ui::HStack(
                        ui::VerticalAlignment::center, 6,
                        {
                            ui::AnyView(
                                toolkit::IntField("", draftField<int64_t>(m, &Book::ageFrom, clampTo(0, 99)), 60))
                                .id("book.ageFrom"),
                            ui::Text(tr("to")),
                            ui::AnyView(toolkit::IntField("", draftField<int64_t>(m, &Book::ageTo, clampTo(0, 99)), 60))
                                .id("book.ageTo"),
                        }));
                }),
            textRow(m, tr("Synopsis"), &Book::synopsis, "synopsis"),
            toolkit::SettingsNote(
                tr("A reading level such as Lexile 650L, AR 3.2 or Gold band, and the ages the book "
                   "suits (0 for everyone). They filter the list and help suggest books to children.")),
        }));
    if (!saved)
        blocks.push_back(
            ui::AnyView(toolkit::SettingsNote(tr("Leave the barcode blank to use the ISBN. Extra copies get -2, -3…")))
                .id("book.barcodeNote"));
    blocks.push_back(textRow(m, tr("Notes"), &Book::notes, "notes"));
    // Gathered apart from the blocks so that a library without custom book fields gets no empty
    // group in the form.
    ui::Views custom;
    for (const CustomField& field : m->customFields.get()) {
        // The model keeps the custom fields of all kinds of record in one list.
        if (field.entity != CustomFieldEntity::book) continue;
        // The binding outlives this loop, so it captures a copy of the id and not the loop's
        // field.
        const int64_t id = field.id;
        ui::Binding<std::string> value(
            [m, id] {
                const auto& values = m->bookDraft.get().custom;
                // Looked up with find, because reading must not add an entry; a field never filled
                // in shows as empty. The setter uses [] and creates the entry on the first edit,
                // and clearing the text keeps the entry with an empty string.
                auto it = values.find(id);
                return it == values.end() ? std::string() : it->second;
            },
            [m, id](std::string text) { m->bookDraft.modify([&](Book& b) { b.custom[id] = std::move(text); }); });
        custom.push_back(toolkit::FormRow(field.name, [&] {
            return ui::AnyView(CustomFieldRow(field, value)).id("book.custom." + std::to_string(id));
        }));
    }
    if (!custom.empty()) blocks.push_back(ui::VStack(ui::HorizontalAlignment::leading, 10, custom));

    // What the library knows about the copy and its title.
    const RatingTally& tally = m->bookTally.get();
    if (tally.total() >= 1) blocks.push_back(ratingsSummary(tally));
    if (const auto& loan = m->bookLoan.get()) {
        // The same test as in bookLoanLine. Change both together, or the red colour and the word
        // "Overdue" will disagree.
        const bool overdue = !loan->loan.returnedAt && loan->loan.dueAt < m->now();
        blocks.push_back(ui::Text(bookLoanLine(*m, *loan))
                             .foregroundColor(overdue ? Theme::red() : Theme::text())
                             .id("book.loanLine"));
    }
    // The model keeps the last title's reservations when a new book starts; they aren't its.
    if (saved && !m->bookReservations.get().empty()) {
        ui::Views section{sectionHeading(tr("Reservations"), 8)};
        // Rows keep the order in which the model lists the reservations.
        for (const ReservationDetail& r : m->bookReservations.get()) section.push_back(ReservationRow(*m, r, true));
        blocks.push_back(ui::VStack(ui::HorizontalAlignment::leading, 6, section).id("book.reservations"));
    }
    if (saved) blocks.push_back(copiesSection(m, draft));
    if (saved && !m->readingLists.get().empty()) {
        std::vector<toolkit::PopupEntry> lists;
        // Each action carries its own copy of the reading list, so it doesn't refer back to the
        // model's vector.
        for (const ReadingList& list : m->readingLists.get())
            lists.emplace_back(list.name, [m, list] { m->addToReadingList(list); });
        blocks.push_back(ui::HStack({ui::AnyView(toolkit::PopupMenu(tr("Add to Reading List"), std::move(lists), 220))
                                         .id("book.readingList")}));
    }
    const std::vector<LoanDetail>& history = m->bookHistory.get();
    if (!history.empty()) {
        ui::Views section{sectionHeading(tr("Borrowing history"), 8)};
        // Nothing is sorted here, and the note below promises newest first, so the model has to
        // deliver the loans in that order.
        for (const LoanDetail& loan : history) section.push_back(HistoryRow(loan, loan.studentName, m->now()));
        // A single loan takes the first wording; with 5 loans the second reads "The last 5 loans,
        // newest first."
        section.push_back(
            ui::AnyView(toolkit::SettingsNote(VevuvezLocalisation::plural(
                            int64_t(history.size()), "The only loan so far.", "The last %@ loans, newest first.")))
                .id("book.historyNote"));
        blocks.push_back(ui::VStack(ui::HorizontalAlignment::leading, 6, section));
    }
    // A book that was never saved has no record whose changes could be listed.
    if (saved) {
        blocks.push_back(sectionRule());
        blocks.push_back(ChangeHistoryPanel(*m));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 10, blocks);
}

}  // namespace vevuvez::desktop
