/*
 * Draws the batch add list from the model's optional BatchAdd. The scan field writes batchScanText
 * and Return calls submitBatchScan; the resulting entries appear as cards whose status decides
 * their text, colour and buttons. Card buttons and the copies switch change the batch through
 * updateBatch, while addBatchBooks does the adding. The panel itself holds nothing but the model
 * pointer, so the batch doesn't depend on the panel staying on screen.
 */
#include "Vevuvez/Screens/Catalogue/BatchAddPanel.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;
using Kind = BatchEntry::Status::Kind;

namespace {

// The status picks a heading and any smaller lines below it, then the buttons beside them. A new
// status kind needs its own case here, or its card has an empty heading.
AnyView entryCard(AppModel* m, const BatchEntry& entry) {
    const std::string details = BatchAddPanel::detailsLine(entry);
    std::string first;
    Views second;
    // Empty text adds no line, so a ready entry without details is just its title.
    auto line = [&](const std::string& text, const Color& colour) {
        if (!text.empty()) second.push_back(Text(text).foregroundColor(colour).fixedSize(false, true));
    };
    switch (entry.status.kind) {
        case Kind::lookingUp:
            // The title isn't used during a lookup. The ISBN stands in for it, or the scanned code
            // if there is no ISBN.
            first = entry.book.isbn.empty() ? entry.code : entry.book.isbn;
            line(tr("Looking up…"), Theme::secondaryText());
            break;
        case Kind::ready:
            first = entry.book.title;
            line(details, Theme::secondaryText());
            break;
        case Kind::added:
            first = entry.book.title;
            line(details, Theme::secondaryText());
            // What status.text means depends on the kind: here it is the new barcode, but for
            // alreadyHere and failed it is the message to show.
            line(tr("Added · barcode %@", {entry.status.text}), Theme::green());
            break;
        case Kind::alreadyHere:
            first = entry.book.title.empty() ? entry.code : entry.book.title;
            line(entry.status.text, Theme::orange());
            break;
        case Kind::failed:
            first = entry.code;
            line(entry.status.text, Theme::red());
            break;
    }
    Views lines{Text(first).font(Font::system(13, Font::Weight::semibold)).fixedSize(false, true)};
    lines.insert(lines.end(), second.begin(), second.end());
    // The buttons keep the id and not a reference to the entry, because the list can change
    // between drawing the card and pressing the button.
    const UUID id = entry.id();
    Views buttons;
    // An entry without a title (a second scan of an ISBN still being looked up) has nothing to
    // save as a copy yet.
    if (entry.status.kind == Kind::alreadyHere && !entry.book.title.empty())
        buttons.push_back(AnyView(Button(tr("Add as Extra Copy"), [m, id] {
                              // The inner lambda borrows m and id from the button's own closure,
                              // so it is meant to run during the updateBatch call and not to be
                              // stored.
                              m->updateBatch([&](BatchAdd& b) { b.addAsCopy(id, m->now()); });
                          })).id("batch.copy"));
    // An added entry gets no buttons at all: this test rules out Remove, and the one above asks
    // for alreadyHere.
    if (entry.status.kind != Kind::added)
        buttons.push_back(AnyView(Button(tr("Remove"), [m, id] {
                              m->updateBatch([&](BatchAdd& b) { b.remove(id); });
                          })).id("batch.remove"));
    Views row{VStack(HorizontalAlignment::leading, 3, std::move(lines)), Spacer()};
    row.insert(row.end(), buttons.begin(), buttons.end());
    return HStack(VerticalAlignment::center, 8, std::move(row))
        .padding(10)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(AnyView(RoundedRectangle(8).fill(Theme::cardBackground())));
}

}  // namespace

std::string BatchAddPanel::detailsLine(const BatchEntry& entry) {
    // A cover has to be present and hold data; an empty picture doesn't count as found. An extra
    // copy by "Ann Lee" with no publisher and no cover reads "Ann Lee · Extra copy".
    const bool cover = entry.book.cover && !entry.book.cover->empty();
    return joinedDetail({
        entry.book.authors,
        entry.book.publisher,
        entry.isCopy ? tr("Extra copy") : "",
        cover ? tr("Cover found") : "",
    });
}

AnyView BatchAddPanel::body() const {
    AppModel* m = model;
    const std::optional<BatchAdd>& batch = m->batchAdd.get();
    // There may be no batch yet. All three values then fall back to zero or false, which leaves
    // the add button disabled.
    const int64_t ready = batch ? batch->readyCount() : 0;
    const int64_t added = batch ? batch->addedCount() : 0;
    const bool lookingUp = batch && batch->isLookingUp();

    Binding<std::string> scanText([m] { return m->batchScanText.get(); },
                                  [m](std::string text) { m->batchScanText = std::move(text); });
    // Without a batch the switch shows as on. Once there is one, its own flag decides.
    Binding<bool> copies([m] { return !m->batchAdd.get() || m->batchAdd.get()->addDuplicatesAsCopies; },
                         [m](bool on) { m->updateBatch([on](BatchAdd& b) { b.addDuplicatesAsCopies = on; }); });

    // The count in the label and the enabled state are separate: with 3 books ready and a fourth
    // still being looked up, the button reads "Add 3 Books" but can't be pressed until the lookup
    // ends.
    Views action{AnyView(Button(ready > 0 ? VevuvezLocalisation::plural(int64_t(ready), "Add %@ Book", "Add %@ Books")
                                          : tr("Add Books"),
                                [m] { m->addBatchBooks(); }))
                     .disabled(ready == 0 || lookingUp)
                     .id("batch.add")};
    if (lookingUp) action.push_back(Text(tr("Looking up…")).foregroundColor(Theme::secondaryText()));
    if (added > 0)
        action.push_back(AnyView(Text(VevuvezLocalisation::plural(added, "%@ book added", "%@ books added"))
                                     .foregroundColor(Theme::green()))
                             .id("batch.added"));

    AnyView entries;
    if (!batch || batch->entries.empty())
        entries = Text(tr("No books scanned yet.")).foregroundColor(Theme::secondaryText());
    else {
        // Cards are named by their place from the top, newest first.
        std::vector<std::pair<size_t, const BatchEntry*>> shown;
        // The size is read before the pair is added, so places run 0, 1, 2. The pointers lead into
        // batch->entries and hold only as long as that list isn't changed.
        for (const BatchEntry& e : batch->entries) shown.emplace_back(shown.size(), &e);
        // Each card has two names. The entry's UUID identifies it to ForEach and stays with it,
        // while "batch.entry.0" is whichever card is on top and moves to another card when a newer
        // one arrives.
        entries = VStack(
            HorizontalAlignment::leading, 6,
            {ForEach(
                shown, [](const auto& p) { return p.second->id().uuidString(); },
                [m](const auto& p) { return entryCard(m, *p.second).id("batch.entry." + std::to_string(p.first)); })});
    }

    // Used as the accessibility hint of the scan field, whose submit action is what Return
    // triggers.
    const std::string hint = tr("Scan a barcode or type an ISBN, then press Return.");
    return VStack(
               HorizontalAlignment::leading, 12,
               {
                   HStack(VerticalAlignment::center, 8,
                          {
                              Text(tr("Batch Add Books")).font(Font::system(18, Font::Weight::bold)),
                              Spacer(),
                              AnyView(Button(tr("Done"), [m] { m->closeBatchAdd(); }))
                                  .help(tr("Closes this list. Books that couldn't be added stay on it for next "
                                           "time."))
                                  .id("batch.done"),
                          }),
                   Text(tr("Scan each book's barcode, or type its ISBN and press Return. Details are looked up as "
                           "you go. Nothing is saved until you press Add Books."))
                       .foregroundColor(Theme::secondaryText())
                       .fixedSize(false, true),
                   toolkit::accessibleLabel(
                       // The toolkit's TextInput never takes the focus itself; scanning needs it at once.
                       AnyView(TextField(tr("Scan or type an ISBN"), scanText, [m] { m->submitBatchScan(); })
                                   .focusedOnAppear())
                           .frame(380, std::nullopt)
                           .id("batch.scan"),
                       tr("Scan a book"), hint),
                   AnyView(Toggle(tr("Add books the library already has as extra copies"), copies)).id("batch.copies"),
                   HStack(VerticalAlignment::center, 10, std::move(action)),
                   entries,
               })
        .frame({.maxWidth = 620, .alignment = Alignment::topLeading()});
}

}  // namespace vevuvez::desktop
