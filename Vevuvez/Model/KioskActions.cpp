// Pupils borrowing, giving back and reserving by the ID on their card, the sentences they are
// shown, asking for a book and rating one.

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"

namespace vevuvez::desktop {

void KioskModel::perform() {
    if (!store || !selected.peek() || step.peek().kind != KioskStep::Kind::enterID) return;
    const KioskAction action = step.peek().action;
    const std::string code = text::trimmed(studentCode.peek());
    if (code.empty()) return;
    std::optional<Student> pupil = readOrEmpty([&] { return store->studentScanned(code); });
    if (!pupil) {
        // A pupil who has left is found: the store decides what they may do.
        finish(false, tr("We couldn't find that ID. Check it and try again, or ask a librarian."), SoundEffect::error);
        return;
    }
    // Staff may have changed what pupils may do since the sheet opened.
    try {
        settings = store->settings();
    } catch (const std::exception&) {
    }
    const BookListing listing = *selected.peek();
    std::string message;
    SoundEffect cue = SoundEffect::checkedOut;
    try {
        switch (action) {
            case KioskAction::borrow:
                message = performBorrow(listing, *pupil);
                cue = SoundEffect::checkedOut;
                break;
            case KioskAction::giveBack:
                message = performGiveBack(listing, *pupil);
                cue = SoundEffect::checkedIn;
                break;
            case KioskAction::reserve:
                message = performReserve(listing, *pupil);
                cue = SoundEffect::reserved;
                break;
        }
    } catch (const std::exception& error) {
        finish(false, pupilMessage(error), SoundEffect::error);
        return;
    }
    finish(true, message, cue);
}

std::string KioskModel::performBorrow(const BookListing& listing, const Student& pupil) {
    // Switched off by staff while the sheet was open.
    if (!settings.peek().studentsCanBorrow) throw LibraryError::missingField("Borrowing");
    Loan loan = store->checkOut(listing.book.id, pupil.id, {}, now());
    return tr("Enjoy “%@”, %@! Please bring it back by %@.",
              {listing.book.title, pupil.firstName, AppFormat::dateText(loan.dueAt)});
}

std::string KioskModel::performGiveBack(const BookListing& listing, const Student& pupil) {
    if (!settings.peek().studentsCanReturn) throw LibraryError::missingField("Returning");
    std::optional<LoanDetail> theirs;
    for (const Book& copy : store->copies(listing.book.id)) {
        std::optional<LoanDetail> open = store->activeLoan(copy.id);
        if (open && open->loan.studentID == pupil.id) {
            theirs = std::move(open);
            break;
        }
    }
    if (!theirs) throw LibraryError::notBorrower(listing.book.title);
    store->checkIn(theirs->loan.bookID, true, now());
    if (settings.peek().bookRatings)
        ratingFor = RatePrompt{listing.book.id, pupil.id, pupil.firstName, listing.book.title};
    else
        ratingFor = std::nullopt;
    rated = false;
    return tr("Thank you, %@! “%@” is back. Please put it on the returns shelf.",
              {pupil.firstName, listing.book.title});
}

std::string KioskModel::performReserve(const BookListing& listing, const Student& pupil) {
    if (!settings.peek().studentsCanReserve) throw LibraryError::missingField("Reserving");
    store->reserve(listing.book.id, pupil.id, now());
    // The reservation stands; a failed look at the queue only loses the number.
    std::vector<ReservationDetail> queue = readOrEmpty([&] { return store->reservations(listing.book.id, pupil.id); });
    if (!queue.empty() && queue.front().position >= 2)
        return tr("Done, %@! You're number %@ in line for “%@”.",
                  {pupil.firstName, std::to_string(queue.front().position), listing.book.title});
    return tr("Done, %@! You're first in line for “%@”. A librarian will tell you when it's back.",
              {pupil.firstName, listing.book.title});
}

void KioskModel::finish(bool success, const std::string& message, SoundEffect sound) {
    onSound(success ? sound : SoundEffect::error);
    step = KioskStep::finished(success, message);
    studentCode = std::string();
    if (success) onChange();
    reload();
}

// The pupils' web pages say the same.
std::string KioskModel::pupilMessage(const std::exception& error) { return web::kidMessage(error); }

void KioskModel::askForBook() {
    const std::optional<Student>& reader = readingStudent.peek();
    if (!store || !reader) return;
    BookRequestOutcome outcome;
    try {
        outcome = store->requestBook(reader->id, askTitle.peek(), askAuthors.peek(), "", "", now());
    } catch (const std::exception& error) {
        askNote = pupilMessage(error);
        return;
    }
    if (outcome.existing)
        askNote = tr("Good news! We already have “%@”. Search for it in the library.", {outcome.existing->title});
    else if (outcome.joinedExisting)
        askNote = tr("Thanks! Someone else wanted this too, so it is more likely to be chosen.");
    else
        askNote = tr("Thanks, %@! The librarian will see your idea.", {reader->firstName});
    askTitle = std::string();
    askAuthors = std::string();
    onChange();
}

void KioskModel::rate(BookRating rating) {
    const std::optional<RatePrompt> prompt = ratingFor.peek();
    if (!prompt) return;
    if (store) {
        try {
            store->rateBook(prompt->studentID, prompt->bookID, rating, now());
        } catch (const std::exception&) {
            // The pupil's answer is lost; nothing is shown for it.
        }
    }
    rated = true;
}

}  // namespace vevuvez::desktop
