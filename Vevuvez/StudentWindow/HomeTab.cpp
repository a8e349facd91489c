/*
 * Draws the student window's Home tab, the card of one title and the sheet that opens over a
 * chosen title. The views that need the model hold a reference to the one KioskModel, read its
 * values while drawing and write to it from button closures. A tap on a card, or on the week's
 * book by way of HeroCard::open, hands a listing to select; BookSheet then draws the model's
 * selected listing, and the model's step decides whether its lower part shows the actions, the ID
 * field or the outcome. Cards, pill and spoken names take their status from availabilityLabel, so
 * wording and colour stay in agreement.
 */
#include "Vevuvez/StudentWindow/HomeTab.hpp"

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Covers/CoverViews.hpp"
#include "Vevuvez/Mascot/MascotView.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/StudentWindow/PupilSheets.hpp"
#include "VevuvezKit/Catalogue/Synopsis.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// Joins the count and the status on a card. The spaces belong to it, so the parts on either side
// bring none of their own.
const std::string middleDot = " \u00B7 ";

// Lets a view take all the width it is offered and places the content in it by `alignment`. The
// height is left unset, so it follows the content.
FrameSpec fullWidth(Alignment alignment) {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.alignment = alignment;
    return spec;
}

// The least and the greatest height are the same, so the box neither shrinks nor grows with its
// text. A title of one line takes the same 36 as a title of two, and the lines below it stay level
// across the cards of a shelf. The text starts at the top, so the spare room falls beneath it.
FrameSpec exactHeight(double height) {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.minHeight = height;
    spec.maxHeight = height;
    spec.alignment = {HorizontalAlignment::leading, VerticalAlignment::top};
    return spec;
}

// The text field and the Show Me button are given the same closure, so both end in the same
// identifyHome call. The code itself is not passed along: the field writes it into the model's
// homeCode through the binding. The problem text under the field takes no room while it is empty.
AnyView idCard(KioskModel& kiosk) {
    const std::string problem = *kiosk.homeProblem;
    auto identify = [&kiosk] { kiosk.identifyHome(); };
    AnyView field = toolkit::TextInput(tr("Scan your card or type your ID"), kiosk.homeCode.binding(), std::nullopt, 16,
                                       false, false, identify)
                        .id("homeCode");
    // A locked window is a pupils' one: the card they scan goes into the field.
    KioskModel* k = &kiosk;
    // The getter asks the model at the moment it is called and does not keep the value of this
    // drawing. The setter is empty on purpose: focus follows the lock, and a field that gains or
    // loses focus must not change the lock.
    field = field.focused(Binding<bool>([k] { return k->locked.get(); }, [](bool) {}));
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text(tr("Books picked for you")).font(Font::system(16, Font::Weight::bold)),
                      HStack(VerticalAlignment::center, 12,
                             {
                                 toolkit::accessibleLabel(field, tr("Your student ID"),
                                                          tr("Type or scan your student ID.")),
                                 BigButton(tr("Show Me"), kioskGreen(), identify),
                             }),
                      when(!problem.empty(), Text(problem).foregroundColor(kioskRed())),
                  })
        .padding(16)
        .frame(fullWidth(Alignment::leading()))
        .background(RoundedRectangle(20).fill(Theme::cardBackground()))
        .id("homeIDCard");
}

// Takes the place of the feed when there is nothing at all to show. It needs no model, since its
// words and its mascot do not depend on any state.
AnyView welcome() {
    return VStack(HorizontalAlignment::center, 8,
                  {
                      Wibbet{WibbetPose::reading, 170},
                      Text(tr("Welcome to the library")).font(Font::system(22, Font::Weight::bold)),
                      Text(tr("Use Search to find a book."))
                          .font(Font::system(16))
                          .foregroundColor(Theme::secondaryText()),
                  })
        .frame(fullWidth(Alignment::center()))
        .id("welcome");
}

}  // namespace

// The loan is asked about first, then the hold, and whatever is neither counts as on the shelf. A
// further kind of availability would therefore appear in green as "On the shelf" until it is given
// a branch above the last line.
AvailabilityLabel availabilityLabel(const Availability& availability) {
    if (const Availability::OnLoan* loan = availability.onLoanValue())
        return {tr("Out until %@", {AppFormat::dayMonth(loan->dueAt)}), kioskOrange()};
    if (availability.heldForValue()) return {tr("Kept for someone"), kioskBlue()};
    return {tr("On the shelf"), kioskGreen()};
}

// Anything below 2 copies takes the short form, so a listing with 0 copies shows its status alone
// as well. The first number is the copies that are in, the second is all of them.
std::string cardAvailabilityText(const BookListing& listing) {
    const std::string status = availabilityLabel(listing.availability).text;
    if (listing.copies < 2) return status;
    std::string text = tr("%@ of %@ in", {std::to_string(listing.copiesAvailable), std::to_string(listing.copies)});
    // With 3 copies and none in, the text becomes "0 of 3 in · Out until …", because the count
    // alone would not say when to come back. With 1 of 3 in, the count is enough and the status is
    // left off.
    if (listing.copiesAvailable == 0) text += middleDot + status;
    return text;
}

// Speaks the plain status and not the count, so a card that shows "2 of 3 in" is not read out with
// those numbers.
std::string bookCardLabel(const BookListing& listing) {
    std::string label;
    for (const std::string& part :
         {listing.book.title, listing.book.authors, availabilityLabel(listing.availability).text}) {
        // The comma is put before a part, and only when something already stands in front of it. A
        // book without authors gives "Title, On the shelf", and a missing title leaves no comma at
        // the start.
        if (part.empty()) continue;
        if (!label.empty()) label += ", ";
        label += part;
    }
    return label;
}

// Call this while a body is being drawn: the read of coverRevision ties that drawing to covers
// that arrive afterwards. Its value is of no interest, hence the cast to void.
AnyView kioskCover(const KioskModel& kiosk, const Book& book, double width, double height, bool urgent) {
    (void)*kiosk.coverRevision;  // a cover that arrives later is shown at the next drawing
    // Stays empty for a book without a cover, and then the cache is not asked at all. Title and
    // authors go to CoverView in either case, so there is something to draw when no picture is at
    // hand.
    std::optional<std::filesystem::path> file;
    if (book.hasCover) file = CoverCache::cachedCover(book.id, kiosk.store, urgent);
    return CoverView(file, width, height, book.title, book.authors);
}

// The waiting count appears from 1 upwards; at 0 the pill stands alone. BookSheet passes the
// listing's reservationCount for it.
AnyView StatusPill::body() const {
    const AvailabilityLabel label = availabilityLabel(availability);
    return HStack(VerticalAlignment::center, 8,
                  {
                      Text(label.text)
                          .font(Font::system(15, Font::Weight::bold))
                          .foregroundColor(Color::white())
                          .padding(Edges::horizontal, 14)
                          .padding(Edges::vertical, 6)
                          .background(RoundedRectangle(14).fill(label.colour))
                          .id("statusPill"),
                      when(waiting >= 1, Text(VevuvezLocalisation::plural(waiting, "one|%@ waiting", "%@ waiting"))
                                             .font(Font::system(13))
                                             .foregroundColor(Theme::secondaryText())),
                  });
}

// The hover state is local to the card and changes nothing but its background. The same `open`
// serves the tap and the accessible button, so both ways in choose the same listing.
AnyView BookCard::body() const {
    State<bool> hovering = localState(false, "hovering");
    KioskModel& k = kiosk;
    // A copy for the closure, which runs at a later tap when this view value may be gone. The
    // model is held by reference instead and must outlive every card.
    const BookListing row = listing;
    auto open = [&k, row] { k.select(row); };
    const AvailabilityLabel status = availabilityLabel(listing.availability);
    // The cover is 24 narrower than the card because the padding takes 12 on each side: a card of
    // 170 leaves 146. Change the two together. The authors' line keeps its height of 16 even when
    // it is empty, so the status labels stay level along a shelf.
    const AnyView card =
        VStack(HorizontalAlignment::center, 8,
               {
                   kioskCover(kiosk, listing.book, width - 24, 190),
                   Text(listing.book.title)
                       .font(Font::system(14, Font::Weight::bold))
                       .foregroundColor(Theme::text())
                       .lineLimit(2)
                       .frame(exactHeight(36)),
                   Text(listing.book.authors)
                       .font(Font::system(12))
                       .foregroundColor(Theme::secondaryText())
                       .lineLimit(1)
                       .frame(exactHeight(16)),
                   Text(cardAvailabilityText(listing))
                       .font(Font::system(12, Font::Weight::semibold))
                       .foregroundColor(Color::white())
                       .padding(Edges::horizontal, 10)
                       .padding(Edges::vertical, 4)
                       .background(RoundedRectangle(10).fill(status.colour))
                       .id("cardStatus"),
               })
            .padding(12)
            .frame(width, std::nullopt)
            .background(RoundedRectangle(20).fill(*hovering ? Theme::accentTint() : Theme::cardBackground()))
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .onTapGesture(open);
    return toolkit::accessibleButton(card, bookCardLabel(listing), tr("Opens this record."), open);
}

// The sheet needs a listing, with copies and availability, while the caller has only a Book. The
// listing is looked up at the tap by a key made of ISBN, title and authors, so the sheet opens
// with what the store says now and not with what it said when the feed was read.
void HeroCard::open(KioskModel& kiosk, const Book& book) {
    if (!kiosk.store) return;
    std::vector<BookListing> found;
    try {
        found = kiosk.store->listingsForTitles({Book::titleKey(book.isbn, book.title, book.authors)});
    } catch (const std::exception&) {
        // A failed lookup ends here without a message: nothing is selected, and the window stays
        // as it was.
        return;
    }
    if (!found.empty()) kiosk.select(found.front());
}

AnyView HeroCard::body() const {
    KioskModel& k = kiosk;
    // The button's closure keeps this copy, since it can run after the card itself is gone.
    const Book book = featured.book;
    // Settled before the layout is built, because the arguments of a call are evaluated whatever
    // its condition says. An empty synopsis thus never goes through plainSynopsis.
    const std::string synopsis = book.synopsis.empty() ? std::string() : plainSynopsis(book.synopsis);
    return HStack(
               VerticalAlignment::top, 22,
               {
                   kioskCover(kiosk, book, 130, 185),
                   VStack(
                       HorizontalAlignment::leading, 6,
                       {
                           Text("\u2B50\uFE0F " + tr("Book of the week"))
                               .font(Font::system(13, Font::Weight::semibold))
                               .foregroundColor(kioskOrange()),
                           Text(book.title).font(Font::system(28, Font::Weight::bold)).foregroundColor(Theme::text()),
                           when(!book.authors.empty(), Text(tr("by %@", {book.authors}))
                                                           .font(Font::system(16))
                                                           .foregroundColor(Theme::secondaryText())),
                           when(!book.synopsis.empty(), Text(synopsis)
                                                            .font(Font::system(14))
                                                            .foregroundColor(Theme::text())
                                                            .lineLimit(6)
                                                            .fixedSize(false, true)),
                           BigButton(tr("See this book"), kioskBlue(), [&k, book] { open(k, book); })
                               .padding(Edges::top, 4),
                       }),
                   Spacer(),
               })
        .padding(18)
        .frame(fullWidth(Alignment::leading()))
        .background(RoundedRectangle(22).fill(Theme::cardBackground()))
        .id("heroCard");
}

// Has no case for an empty list, which would leave the heading standing alone; HomeTab adds the
// card only when there is news. The items appear in the order in which they were given.
AnyView NewsCard::body() const {
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text("\U0001F4E3 " + tr("Library news")).font(Font::system(16, Font::Weight::bold)),
                      ForEach(
                          items, [](const NewsItem& item) { return item.id; },
                          [](const NewsItem& item) {
                              // An item without a body takes one line, its title and date.
                              return VStack(HorizontalAlignment::leading, 2,
                                            {
                                                HStack(VerticalAlignment::center, 8,
                                                       {
                                                           Text(item.title)
                                                               .font(Font::system(14, Font::Weight::semibold))
                                                               .foregroundColor(Theme::text()),
                                                           Text(AppFormat::dayMonth(item.postedAt))
                                                               .font(Font::system(12))
                                                               .foregroundColor(Theme::secondaryText()),
                                                       }),
                                                when(!item.body.empty(), Text(item.body)
                                                                             .font(Font::system(14))
                                                                             .foregroundColor(Theme::text())
                                                                             .fixedSize(false, true)),
                                            });
                          }),
                  })
        .padding(16)
        .frame(fullWidth(Alignment::leading()))
        .background(RoundedRectangle(20).fill(Theme::cardBackground()))
        .id("newsCard");
}

// The strip of cards scrolls sideways in a fixed height of 350. A card needs 24 of padding, 190
// for the cover, 36 and 16 for the texts and three gaps of 8, which makes 290, and then its status
// label; another 8 lies below the row. Whoever enlarges a part of BookCard must check that the sum
// still fits.
AnyView ShelfRow::body() const {
    KioskModel& k = kiosk;
    return VStack(
        HorizontalAlignment::leading, 8,
        {
            VStack(HorizontalAlignment::leading, 2,
                   {
                       Text(shelf.title).font(Font::system(22, Font::Weight::bold)).foregroundColor(Theme::text()),
                       when(!shelf.subtitle.empty(),
                            Text(shelf.subtitle).font(Font::system(13)).foregroundColor(Theme::secondaryText())),
                   }),
            ScrollView(HStack(VerticalAlignment::top, 16,
                              {ForEach(
                                  shelf.listings, [](const BookListing& l) { return l.id(); },
                                  [&k](const BookListing& l) { return BookCard(k, l, 170); })})
                           .padding(Edges::bottom, 8),
                       Axis::horizontal)
                .frame(std::nullopt, 350),
        });
}

AnyView HomeTab::body() const {
    KioskModel& k = kiosk;
    // Refers into the model and is used only during this drawing. The cards and shelf rows are
    // given copies of their parts, so they do not depend on this reference later.
    const HomeFeed& feed = *kiosk.feed;
    // Shelves, the week's book and news must all be missing. The welcome also waits until the feed
    // is no longer being read, otherwise it would greet the pupil for a moment before the books
    // appear.
    const bool nothing = feed.shelves.empty() && !feed.featured && feed.news.empty();
    const AnyView column = VStack(HorizontalAlignment::leading, 26,
                                  {
                                      feed.featured ? AnyView(HeroCard(k, *feed.featured)) : AnyView(EmptyView()),
                                      when(!feed.news.empty(), NewsCard(feed.news)),
                                      ForEach(
                                          feed.shelves, [](const HomeShelf& s) { return s.id; },
                                          [&k](const HomeShelf& s) { return ShelfRow(k, s); }),
                                      when(nothing && !kiosk.feedReading.get(), welcome()),
                                  })
                               .padding(24);
    // The ID card stands outside the scroll view, so it stays in sight however far the shelves are
    // scrolled.
    return VStack(
        HorizontalAlignment::center, 0,
        {
            when(feed.recommendationsNeedCard, idCard(k).padding(Edges::horizontal, 24).padding(Edges::top, 16)),
            ScrollView(column),
        });
}

// Which actions a listing offers is the model's decision. A button here carries nothing out: it
// only moves the sheet on to the ID step, and the action is performed from there.
AnyView DetailsActions::body() const {
    KioskModel& k = kiosk;
    const std::vector<KioskAction> actions = kiosk.actions(listing);
    Views buttons;
    for (KioskAction action : actions) {
        // Reserving gets blue as the remaining case, and so would an action added later.
        const Color colour = action == KioskAction::borrow     ? kioskGreen()
                             : action == KioskAction::giveBack ? kioskOrange()
                                                               : kioskBlue();
        // The code is emptied before the step changes, so the ID field opens blank and does not
        // show what was typed before. The closure holds `action` by value because the loop
        // variable is gone by the time of the tap.
        buttons.push_back(BigButton(title(action), colour, [&k, action] {
                              k.studentCode = std::string();
                              k.step = KioskStep::enterID(action);
                          }).id("action." + title(action)));
    }
    // Added after the loop, so the sheet can be closed even when the model offers no action.
    buttons.push_back(BigButton(tr("Close"), Theme::secondaryText(), [&k] { k.closeDetails(); }).id("close"));
    // Shown only when there are no actions. A title that is in can only be borrowed, so the text
    // speaks of borrowing; otherwise it speaks of giving back or reserving.
    const std::string reason = listing.availability.isAvailable()
                                   ? tr("Ask a librarian if you'd like to borrow this book.")
                                   : tr("Ask a librarian if you'd like to give back or reserve this book.");
    return VStack(
        HorizontalAlignment::leading, 12,
        {
            when(actions.empty(), Text(reason).font(Font::system(15)).foregroundColor(Theme::secondaryText())),
            HStack(VerticalAlignment::center, 12, buttons),
        });
}

// The cover and the title stay the same through all the steps; only the part below them is
// exchanged. With nothing selected the sheet is an empty view.
AnyView BookSheet::body() const {
    KioskModel& k = kiosk;
    const std::optional<BookListing>& selected = *kiosk.selected;
    if (!selected) return EmptyView();
    // A copy, because `book` below refers into it and the step views take their listing from it. A
    // later change of the model's selection does not reach this drawing.
    const BookListing listing = *selected;
    const Book& book = listing.book;
    const KioskStep step = *kiosk.step;
    AnyView stepView;
    // Each kind uses its own fields of the step: the ID step its action, the finished step its
    // success and message. A new kind needs a case here, or the sheet would show an empty lower
    // part.
    switch (step.kind) {
        case KioskStep::Kind::details:
            stepView = DetailsActions(k, listing);
            break;
        case KioskStep::Kind::enterID:
            stepView = EnterID(k, step.action);
            break;
        case KioskStep::Kind::finished:
            stepView = Finished(k, step.success, step.message);
            break;
    }
    // The synopsis gives way once the pupil has chosen an action, which leaves the room to the ID
    // field and the outcome. The flag is tested again in the text's argument, so the synopsis is
    // converted only when it is shown.
    const bool showSynopsis = step.kind == KioskStep::Kind::details && !book.synopsis.empty();
    return VStack(
               HorizontalAlignment::leading, 18,
               {
                   HStack(
                       VerticalAlignment::top, 22,
                       {
                           kioskCover(kiosk, book, 140, 200),
                           VStack(
                               HorizontalAlignment::leading, 8,
                               {
                                   Text(book.title).font(Font::system(24, Font::Weight::bold)).fixedSize(false, true),
                                   when(!book.authors.empty(), Text(tr("by %@", {book.authors}))
                                                                   .font(Font::system(16))
                                                                   .foregroundColor(Theme::secondaryText())),
                                   StatusPill(listing.availability, listing.reservationCount),
                                   when(!book.subjects.empty(), Text(book.subjects)
                                                                    .font(Font::system(13))
                                                                    .foregroundColor(Theme::secondaryText())
                                                                    .fixedSize(false, true)),
                               }),
                       }),
                   when(showSynopsis, Text(showSynopsis ? plainSynopsis(book.synopsis) : std::string())
                                          .font(Font::system(14))
                                          .foregroundColor(Theme::text())
                                          .fixedSize(false, true)),
                   stepView,
                   WaitingForServer(kiosk),
               })
        .padding(28)
        .frame(560, std::nullopt);
}

}  // namespace vevuvez::desktop
