/*
 * Records what a pupil thought of a title and adds those answers up. Ratings hang on the title
 * key, not on the copy, so a tally or a pupil's answer covers the title whichever copy was read.
 * rateBook writes the row and reports the change against a stamp taken before the write; the other
 * methods read the same table back. With remote_ set, the methods that test it forward the call
 * and touch no local data.
 */
#include "VevuvezKit/Store/Calls/Reading.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

void LibraryStore::rateBook(int64_t studentID, int64_t bookID, BookRating rating, Date at) {
    if (remote_) return remoteCall(calls::rateBook, studentID, bookID, rating);
    // The book is asked about first, so a call naming neither reports the book.
    auto rated = book(bookID);
    if (!rated) throw LibraryError::bookNotFound();
    if (!student(studentID)) throw LibraryError::studentNotFound();
    // One answer per pupil and title: another copy of the same title takes the answer over.
    auto before = internals().readingStamp();
    db_.query(
        "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) VALUES(?,?,?,?,?)\n"
        "ON CONFLICT(student_id, title_key) DO UPDATE SET rating = excluded.rating, "
        "rated_at = excluded.rated_at, book_id = excluded.book_id",
        {bookID, studentID, rated->titleKey(), rawValue(rating), at.databaseValue()});
    // The row's id is looked up afterwards, because an upsert that lands on an existing row
    // updates it and inserts nothing, so the last insert id would not belong to it.
    internals().readingChanged(before, [&] {
        SuggestionChange change;
        for (const auto& row : db_.query("SELECT id FROM book_ratings WHERE student_id = ? AND title_key = ?",
                                         {studentID, rated->titleKey()}))
            change.ratings.push_back({.studentID = studentID,
                                      .titleKey = rated->titleKey(),
                                      .rating = rawValue(rating),
                                      .ratedAt = at.databaseValue(),
                                      .id = row.int_("id")});
        return change;
    });
}

std::map<std::string, RatingTally> LibraryStore::ratingTallies() {
    if (remote_) return remoteCall(calls::ratingTallies);
    std::map<std::string, RatingTally> tallies;
    for (const auto& row :
         db_.query("SELECT title_key, rating, COUNT(*) AS n FROM book_ratings GROUP BY title_key, rating")) {
        auto rating = bookRating(row.int_("rating"));
        // Skipped before the map is touched, so a title whose stored numbers match no rating gets
        // no empty tally.
        if (!rating) continue;
        RatingTally& tally = tallies[row.string("title_key")];
        int64_t n = row.int_("n");
        switch (*rating) {
            case BookRating::loved:
                tally.loved += n;
                break;
            case BookRating::okay:
                tally.okay += n;
                break;
            case BookRating::notForMe:
                tally.notForMe += n;
                break;
        }
    }
    return tallies;
}

RatingTally LibraryStore::ratingTally(int64_t bookID) {
    auto rated = book(bookID);
    if (!rated) return {};
    // Tallies the whole table to pick out one title. An unknown book and a title nobody has rated
    // both come back as zeros.
    auto tallies = ratingTallies();
    auto found = tallies.find(rated->titleKey());
    return found == tallies.end() ? RatingTally{} : found->second;
}

std::map<std::string, BookRating> LibraryStore::studentRatings(int64_t studentID) {
    if (remote_) return remoteCall(calls::studentRatings, studentID);
    std::map<std::string, BookRating> ratings;
    for (const auto& row : db_.query("SELECT title_key, rating FROM book_ratings WHERE student_id = ?", {studentID}))
        if (auto rating = bookRating(row.int_("rating"))) ratings[row.string("title_key")] = *rating;
    return ratings;
}

}  // namespace vevuvez
