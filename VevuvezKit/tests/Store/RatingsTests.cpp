/*
 * Checks how the store keeps pupils' ratings of books, where an answer belongs to a pupil and a
 * title key, not to a single copy. A test builds its own RatedLibrary, writes through rateBook or
 * plain SQL, then reads back through the tallies, the pupil's map or the table itself. Times are
 * passed in, so results don't depend on the clock.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

const Date t0 = Date::fromDatabase(QueryLibrary::now);

struct RatedLibrary : QueryLibrary {
    // Two copies of one title (same ISBN), and a copy of the same title without an ISBN, whose
    // title key differs.
    int64_t copyA = addBook("B1", "Owl Hill", "9780141036144");
    int64_t copyB = addBook("B2", "Owl Hill", "9780141036144");
    int64_t plain = addBook("B3", "Owl Hill");
    int64_t ann = addStudent("S1", "Ann", "Young");
    int64_t bob = addStudent("S2", "Bob", "Adams");
    // Members are initialised in the order they are declared, so the keys must stay below the
    // books they are read from.
    std::string owlKey = store->book(copyA)->titleKey();
    std::string plainKey = store->book(plain)->titleKey();

    std::string ratingRows() { return tableRows({"book_ratings"}); }
};

}  // namespace

TEST(BookRatings, ASecondCopyOfTheTitleTakesTheAnswerOver) {
    RatedLibrary lib;
    lib.store->rateBook(lib.ann, lib.copyA, BookRating::okay, t0);
    // The row's id is kept to show that the second answer changes this row instead of replacing
    // it.
    int64_t row = lib.db->query("SELECT id FROM book_ratings")[0].int_("id");
    lib.store->rateBook(lib.ann, lib.copyB, BookRating::loved, t0.adding(60));

    auto rows = lib.db->query("SELECT * FROM book_ratings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].int_("id"), row);
    EXPECT_EQ(rows[0].int_("book_id"), lib.copyB);
    EXPECT_EQ(rows[0].int_("rating"), 3);
    EXPECT_EQ(rows[0].int_("rated_at"), QueryLibrary::now + 60);
    EXPECT_EQ(rows[0].string("title_key"), lib.owlKey);

    // Asking by either copy gives the same tally, since both lead to one title key, and the
    // earlier okay is no longer counted.
    EXPECT_EQ(lib.store->ratingTally(lib.copyA), (RatingTally{.loved = 1}));
    EXPECT_EQ(lib.store->ratingTally(lib.copyB), (RatingTally{.loved = 1}));
}

TEST(BookRatings, TitlesWhoseKeysDifferAreCountedApart) {
    RatedLibrary lib;
    lib.store->rateBook(lib.ann, lib.copyA, BookRating::loved, t0);
    lib.store->rateBook(lib.bob, lib.copyB, BookRating::notForMe, t0);
    lib.store->rateBook(lib.ann, lib.plain, BookRating::okay, t0);

    // Ann's and Bob's answers were given on different copies but meet under owlKey, while Ann's
    // answer for the copy without an ISBN has its own entry.
    EXPECT_EQ(lib.store->ratingTallies(), (std::map<std::string, RatingTally>{
                                              {lib.owlKey, {.loved = 1, .notForMe = 1}},
                                              {lib.plainKey, {.okay = 1}},
                                          }));
    EXPECT_EQ(lib.store->ratingTally(lib.plain), (RatingTally{.okay = 1}));
    EXPECT_EQ(lib.store->studentRatings(lib.ann), (std::map<std::string, BookRating>{
                                                      {lib.owlKey, BookRating::loved},
                                                      {lib.plainKey, BookRating::okay},
                                                  }));
    EXPECT_EQ(lib.store->studentRatings(lib.bob),
              (std::map<std::string, BookRating>{{lib.owlKey, BookRating::notForMe}}));
}

TEST(BookRatings, NobodysAnswersAreZerosAndEmptyMaps) {
    RatedLibrary lib;
    EXPECT_EQ(lib.store->ratingTallies(), (std::map<std::string, RatingTally>{}));
    lib.store->rateBook(lib.ann, lib.copyA, BookRating::loved, t0);
    int64_t cy = lib.addStudent("S3", "Cy", "Twombly");
    // A pupil who has rated nothing and an id that no pupil has give the same empty map, though
    // the table does hold Ann's answer.
    EXPECT_EQ(lib.store->studentRatings(cy), (std::map<std::string, BookRating>{}));
    EXPECT_EQ(lib.store->studentRatings(9999), (std::map<std::string, BookRating>{}));
    EXPECT_EQ(lib.store->ratingTally(lib.plain), RatingTally{});
    EXPECT_EQ(lib.store->ratingTally(9999), RatingTally{});
}

TEST(BookRatings, StoredValuesOutsideOneToThreeAreIgnoredByEveryReader) {
    RatedLibrary lib;
    // Plain SQL is needed because rateBook takes a BookRating. The values 0 and 4 lie just outside
    // the range on either side. Bob's valid answer then shows that a bad row is skipped without
    // losing its title, whereas a title with nothing but a bad row gets no entry.
    lib.db->query(
        "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) VALUES(?,?,?,0,?),"
        "(?,?,?,4,?)",
        {lib.copyA, lib.ann, lib.owlKey, QueryLibrary::now, lib.plain, lib.ann, lib.plainKey, QueryLibrary::now});
    lib.store->rateBook(lib.bob, lib.copyA, BookRating::okay, t0);

    EXPECT_EQ(lib.store->ratingTallies(), (std::map<std::string, RatingTally>{{lib.owlKey, {.okay = 1}}}));
    EXPECT_EQ(lib.store->ratingTally(lib.plain), RatingTally{});
    EXPECT_EQ(lib.store->studentRatings(lib.ann), (std::map<std::string, BookRating>{}));
}

TEST(BookRatings, TheTimeIsKeptInWholeSecondsAndALeaverMayRate) {
    RatedLibrary lib;
    int64_t left = lib.addStudent("S9", "Dee", "Gone", QueryLibrary::now);
    // The fraction is cut off, not rounded: .9 of a second would otherwise give 1'700'000'001.
    lib.store->rateBook(left, lib.copyA, BookRating::loved, Date(1'700'000'000.9));
    EXPECT_EQ(lib.db->query("SELECT rated_at FROM book_ratings")[0].int_("rated_at"), 1'700'000'000);
}

TEST(BookRatings, AMissingBookIsReportedBeforeAMissingPupilAndNothingIsWritten) {
    RatedLibrary lib;
    struct Case {
        const char* what;
        int64_t student, book;
        LibraryError error;
    };
    // The first case settles the order of the checks: both ids are missing, and the error is the
    // one for the book.
    const Case cases[] = {
        {"neither", 9999, 9999, LibraryError::bookNotFound()},
        {"no book", lib.ann, 9999, LibraryError::bookNotFound()},
        {"no pupil", 9999, lib.copyA, LibraryError::studentNotFound()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { lib.store->rateBook(c.student, c.book, BookRating::loved, t0); }), c.error) << c.what;
        EXPECT_EQ(lib.ratingRows(), "") << c.what;
    }
}
