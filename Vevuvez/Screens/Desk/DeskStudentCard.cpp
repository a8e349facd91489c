/*
 * Draws the borrower at the counter and works out the lines of text about them. The helpers read
 * the chosen student, fines and loans from the model each time they are called, and the panel's
 * body turns their results into rows. The book count and the offline rows both rest on the same
 * merged view of server loans and offline copy, so they agree with each other. Button handlers
 * capture the model and plain values, not the view, and pass a student id or a rating back to it.
 * Skip is the exception: it clears the model's prompt directly.
 */
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"

#include <algorithm>

#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

// The sum is kept in integers and formatted once at the end, so fines of 150 and 75 are shown as
// one amount of 225 with no rounding between.
std::optional<std::string> finesOwedLine(const AppModel& model) {
    const std::vector<FineDetail>& owed = *model.deskStudentFines;
    if (owed.empty()) return std::nullopt;
    int64_t sum = 0;
    for (const FineDetail& fine : owed) sum += fine.fine.amount;
    return tr("Owes %@ in fines", {Money::shown(sum, model.settings->currencySymbol)});
}

// Three things must hold for a list: the model is offline, a pupil is chosen and there is an
// offline copy to ask. Otherwise the result is empty, which callers can add or loop over without a
// check.
std::vector<OfflineDesk::BookEntry> offlineBooksOut(const AppModel& model) {
    const std::optional<Student>& pupil = *model.deskStudent;
    // Read so that a lend or return against the copy redraws the list.
    model.offlineWaiting.get();
    // This return has to stay below the read above; placed before it, a call that ends here would
    // never have read the value.
    if (!*model.isOffline || !pupil || !model.offlineDesk) return {};
    std::vector<OfflineDesk::BookEntry> held = model.offlineDesk->booksHeldBy(pupil->admissionNumber);
    // A pupil chosen before the server went shows the loans read from it: the copy adds those
    // lent since (and any lent elsewhere the copy knew of).
    if (pupil->id != 0)
        std::erase_if(held, [&](const OfflineDesk::BookEntry& book) {
            // Books are matched by barcode. With A and B read from the server and B and C in the
            // copy, only C is left, so B is neither listed nor counted twice. For an id of 0 this
            // step is skipped and the copy's list stays whole.
            return std::any_of(model.deskStudentLoans->begin(), model.deskStudentLoans->end(),
                               [&](const LoanDetail& loan) { return loan.bookBarcode == book.barcode; });
        });
    return held;
}

// Adding the two sizes is right only because the offline list has already dropped the loans read
// from the server: two of those and one lent since give 3.
std::string booksOutLine(const AppModel& model) {
    const size_t out = model.deskStudentLoans->size() + offlineBooksOut(model).size();
    return out > 0 ? VevuvezLocalisation::plural(int64_t(out), "%@ book out:", "%@ books out:") : tr("No books out.");
}

// The photo comes from the model while the name comes from the student passed in, so the student
// given here must be the one chosen at the desk.
AnyView DeskStudentCard::body() const {
    AnyView picture;
    const std::optional<Bytes>& photo = *model.deskStudentPhoto;
    ImageSource source = photo ? ImageSource::fromBytes(*photo) : ImageSource();
    // One test covers both a missing photo and bytes that make no usable picture; either way the
    // initials are drawn. The corner radius of 26 is half of 52, which makes the photo a circle of
    // the same size as the initials' one.
    if (source.isValid()) {
        // Decoded once through the layer's picture cache; nothing is written to disk.
        picture = Image(source).aspectRatio(ContentMode::fill).frame(52, 52).clipped().cornerRadius(26);
    } else {
        picture = Text(web::initials(student))
                      .font(Font::system(18, Font::Weight::bold))
                      .frame(52, 52)
                      .background(Circle().fill(Theme::accent().opacity(0.25)));
    }
    std::string groups;
    // The dot goes in only between two parts that have text: "7" and "7B" give "7 · 7B", either
    // alone stands without a dot, and with both empty the second line is left out.
    for (const std::string* part : {&student.yearGroup, &student.form}) {
        if (part->empty()) continue;
        if (!groups.empty()) groups += " · ";
        groups += *part;
    }
    Views words{Text(student.fullName()).font(Font::system(15, Font::Weight::bold))};
    if (!groups.empty()) words.push_back(Text(groups).foregroundColor(Theme::secondaryText()));
    return HStack(VerticalAlignment::center, 12, {picture, VStack(HorizontalAlignment::leading, 2, words)})
        .padding(Edges::leading, 84);
}

AnyView DeskStudentPanel::body() const {
    AppModel& m = model;
    const std::optional<Student>& current = *m.deskStudent;
    if (!current) return EmptyView();
    // Copied out because the button handlers run later, when the model may hold another student or
    // none.
    const int64_t studentID = current->id;
    Views parts;
    // The whole row, buttons included, depends on there being a sum to show. Each button settles
    // by student, not by single fine.
    if (auto owes = finesOwedLine(m)) {
        Views row{
            Text(*owes).font(Font::system(13, Font::Weight::semibold)).foregroundColor(Theme::red()),
            Button(tr("Paid"), [&m, studentID] { m.settleStudentFines(studentID, FineState::paid); })
                .help(tr("Marks the fine as paid.")),
        };
        if (m.isAdministrator())
            row.push_back(Button(tr("Waive"), [&m, studentID] {
                              m.settleStudentFines(studentID, FineState::waived);
                          }).help(tr("Writes off the fine without taking payment.")));
        parts.push_back(HStack(VerticalAlignment::center, 8, row));
    }
    parts.push_back(HStack(VerticalAlignment::center, 8,
                           {
                               Text(booksOutLine(m)).foregroundColor(Theme::secondaryText()),
                               Button(tr("Print Receipt"), [&m, studentID] { m.printReceipt(studentID, {}, false); })
                                   .fixedSize()
                                   .help(tr("Prints a receipt of this student's books.")),
                           }));
    // Server loans are keyed by loan id; the offline rows below are keyed by barcode.
    parts.push_back(ForEach(
        *m.deskStudentLoans, [](const LoanDetail& loan) { return loan.id(); },
        [&m](const LoanDetail& loan) { return LoanRow(m, loan, false); }));
    // Offline, the copy holds the pupil's books: those out before, and those lent since.
    parts.push_back(ForEach(
        offlineBooksOut(m), [](const OfflineDesk::BookEntry& book) { return book.barcode; },
        [](const OfflineDesk::BookEntry& book) { return OfflineLoanRow(book); }));
    const std::vector<ReservationDetail>& reserved = *m.deskStudentReservations;
    if (!reserved.empty()) {
        parts.push_back(Text(tr("Reserved")).font(Font::system(14, Font::Weight::bold)).padding(Edges::top, 8));
        parts.push_back(ForEach(
            reserved, [](const ReservationDetail& r) { return r.id(); },
            [&m](const ReservationDetail& r) { return ReservationRow(m, r, false); }));
    }
    return VStack(HorizontalAlignment::leading, 6, parts);
}

AnyView RatingPrompt::body() const {
    AppModel& m = model;
    Views faces;
    for (BookRating rating : ratingFaceOrder) {
        // The tap and the accessible button share this one handler, so both save the same rating.
        // The rating is captured by value, since the loop variable is gone by the time it runs.
        auto save = [&m, rating] { m.saveRating(rating); };
        AnyView face = RatingIcon(rating, 34)
                           .padding(EdgeInsets{4, 10, 4, 10})
                           .background(RoundedRectangle(12).fill(Theme::panelBackground()))
                           .onTapGesture(save)
                           .help(title(rating));
        faces.push_back(toolkit::accessibleButton(face, title(rating), tr("Saves the child's answer."), save)
                            .id("rating." + std::string(key(rating))));
    }
    // Clearing the prompt saves no rating.
    faces.push_back(Button(tr("Skip"), [&m] { m.ratePrompt = std::nullopt; }));
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text(tr("Ask %@: did you like %@?", {prompt.firstName, prompt.title}))
                          .font(Font::system(14, Font::Weight::bold)),
                      HStack(VerticalAlignment::center, 10, faces),
                  })
        .padding(14)
        .background(RoundedRectangle(10).fill(Theme::panelBackground()));
}

}  // namespace vevuvez::desktop
