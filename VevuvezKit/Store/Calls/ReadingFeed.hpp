/*
 * Declares what pupils' pages can ask of the store and what staff can change on them, each call as
 * one constant with its effect, arguments and serving method. Reads are marked readsLibrary;
 * choosing, saving, adding and deleting are marked changesLibrary, with no further permission
 * named. Nearly all go straight to a LibraryStore method, while the home feed passes through a
 * small function that fills in values the caller doesn't send. The closing tuple refers to the
 * constants, so a call left out of it is missing from the table.
 */
#pragma once

// The pupils' home page and top readers: book of the week, reading lists, news, leaderboards and
// the home feed.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto bookOfTheWeek =
    describe<std::optional<BookOfTheWeek>>("bookOfTheWeek", readsLibrary).servedBy(&LibraryStore::bookOfTheWeek);
inline const auto chosenBookOfTheWeek =
    describe<std::optional<Book>>("chosenBookOfTheWeek", readsLibrary).servedBy(&LibraryStore::chosenBookOfTheWeek);
// "bookID" is optional, so the call can also be made with no book at all, which reaches the store
// as an empty optional.
inline const auto chooseBookOfTheWeek =
    describe<EmptyResult>("chooseBookOfTheWeek", changesLibrary, optionalArg<int64_t>("bookID"))
        .servedBy(&LibraryStore::chooseBookOfTheWeek);

inline const auto readingLists =
    describe<std::vector<ReadingList>>("readingLists", readsLibrary).servedBy(&LibraryStore::readingLists);
// Takes a whole list and answers with a ReadingList rather than an empty result, so the caller can
// go on with the record the store returns.
inline const auto saveReadingList = describe<ReadingList>("saveReadingList", changesLibrary, arg<ReadingList>("list"))
                                        .servedBy(&LibraryStore::saveReadingList);
// Names the list and the book by id, so one book can be added without sending the whole list back.
inline const auto addToReadingList =
    describe<EmptyResult>("addToReadingList", changesLibrary, arg<int64_t>("listID"), arg<int64_t>("bookID"))
        .servedBy(&LibraryStore::addToReadingList);
inline const auto deleteReadingList = describe<EmptyResult>("deleteReadingList", changesLibrary, arg<int64_t>("id"))
                                          .servedBy(&LibraryStore::deleteReadingList);
// Expired items have to be asked for: "includeExpired" is false when left out.
inline const auto news = describe<std::vector<NewsItem>>("news", readsLibrary, arg<bool>("includeExpired", false))
                             .servedBy(&LibraryStore::news);
inline const auto saveNews =
    describe<NewsItem>("saveNews", changesLibrary, arg<NewsItem>("item")).servedBy(&LibraryStore::saveNews);
inline const auto deleteNews =
    describe<EmptyResult>("deleteNews", changesLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::deleteNews);

// Period, measure, form and subject may each be left out and then reach the store as empty
// optionals, leaving the choice to it. Only "limit" gets its value here, 10.
inline const auto leaderboard = describe<std::vector<LeaderboardEntry>>(
                                    "leaderboard", readsLibrary, optionalArg<LeaderboardPeriod>("period"),
                                    optionalArg<LeaderboardMeasure>("measure"), optionalArg<std::string>("form"),
                                    optionalArg<std::string>("subject"), arg<int64_t>("limit", 10))
                                    .servedBy(&LibraryStore::leaderboard);
inline const auto leaderboardSections = describe<std::vector<LeaderboardSection>>("leaderboardSections", readsLibrary)
                                            .servedBy(&LibraryStore::leaderboardSections);
inline const auto leaderboardForms =
    describe<std::vector<std::string>>("leaderboardForms", readsLibrary).servedBy(&LibraryStore::leaderboardForms);

inline const auto listingsForTitles =
    describe<std::vector<BookListing>>("listingsForTitles", readsLibrary, arg<std::vector<std::string>>("keys"))
        .servedBy(&LibraryStore::listingsForTitles);
inline const auto autoListOptions =
    describe<std::vector<AutoListOption>>("autoListOptions", readsLibrary).servedBy(&LibraryStore::autoListOptions);
// The caller can't change the limit: the server builds the feed with its own.
inline const auto homeFeed = describe<HomeFeed>("homeFeed", readsLibrary, optionalArg<int64_t>("studentID"))
                                 .servedBy([](LibraryStore& store, const std::optional<int64_t>& studentID, Date now) {
                                     // Only studentID comes from the caller. The moment is handed
                                     // in by the serving side and the limit is the store's
                                     // constant, which is why a plain method pointer won't do: the
                                     // limit would then have to be an argument of the call.
                                     return store.homeFeed(studentID, now, LibraryStore::homeFeedLimit);
                                 });

// Every call of this area, for the call table.
inline const auto readingFeed =
    std::tie(bookOfTheWeek, chosenBookOfTheWeek, chooseBookOfTheWeek, readingLists, saveReadingList, addToReadingList,
             deleteReadingList, news, saveNews, deleteNews, leaderboard, leaderboardSections, leaderboardForms,
             listingsForTitles, autoListOptions, homeFeed);

}  // namespace vevuvez::calls
