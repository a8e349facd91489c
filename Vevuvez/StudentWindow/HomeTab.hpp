#pragma once

// The student window's views of books: the Home tab with its ID card, book of the week, news and
// shelves, the card of one title (also the search results' card), and the book sheet with the
// pupil's actions.

#include <string>
#include <vector>

#include "Vevuvez/Model/KioskModel.hpp"
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct AvailabilityLabel {
    std::string text;
    ui::Color colour;
};
// "On the shelf" green, "Out until …" orange, "Kept for someone" blue; translated.
AvailabilityLabel availabilityLabel(const Availability& availability);
// The text of a card's label: "2 of 3 in", with the status when none is in; the status alone for one copy.
std::string cardAvailabilityText(const BookListing& listing);
// The card's screen-reader name: title, authors and status, the empty ones left out.
std::string bookCardLabel(const BookListing& listing);

struct HomeTab : ui::View<HomeTab> {
    KioskModel& kiosk;
    explicit HomeTab(KioskModel& kiosk) : kiosk(kiosk) {}
    ui::AnyView body() const;
};

struct HeroCard : ui::View<HeroCard> {
    KioskModel& kiosk;
    BookOfTheWeek featured;
    HeroCard(KioskModel& kiosk, BookOfTheWeek featured) : kiosk(kiosk), featured(std::move(featured)) {}
    ui::AnyView body() const;
    // Opens the book sheet on the title's first listing; nothing when it has none or the store fails.
    static void open(KioskModel& kiosk, const Book& book);
};

struct NewsCard : ui::View<NewsCard> {
    std::vector<NewsItem> items;
    explicit NewsCard(std::vector<NewsItem> items) : items(std::move(items)) {}
    ui::AnyView body() const;
};

struct ShelfRow : ui::View<ShelfRow> {
    KioskModel& kiosk;
    HomeShelf shelf;
    ShelfRow(KioskModel& kiosk, HomeShelf shelf) : kiosk(kiosk), shelf(std::move(shelf)) {}
    ui::AnyView body() const;
};

struct BookCard : ui::View<BookCard> {
    KioskModel& kiosk;
    BookListing listing;
    double width;
    BookCard(KioskModel& kiosk, BookListing listing, double width)
        : kiosk(kiosk), listing(std::move(listing)), width(width) {}
    ui::AnyView body() const;
};

struct StatusPill : ui::View<StatusPill> {
    Availability availability;
    int64_t waiting;
    StatusPill(Availability availability, int64_t waiting) : availability(std::move(availability)), waiting(waiting) {}
    ui::AnyView body() const;
};

struct BookSheet : ui::View<BookSheet> {
    KioskModel& kiosk;
    explicit BookSheet(KioskModel& kiosk) : kiosk(kiosk) {}
    ui::AnyView body() const;
};

struct DetailsActions : ui::View<DetailsActions> {
    KioskModel& kiosk;
    BookListing listing;
    DetailsActions(KioskModel& kiosk, BookListing listing) : kiosk(kiosk), listing(std::move(listing)) {}
    ui::AnyView body() const;
};

// A book's cover at this size: the cached picture when it has one (fetched when missing), else drawn.
ui::AnyView kioskCover(const KioskModel& kiosk, const Book& book, double width, double height, bool urgent = true);

}  // namespace vevuvez::desktop
