/*
 * Checks the exact markup availabilityPill gives for a book on the shelf, kept for someone or on
 * loan.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/AvailabilityPill.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

TEST(AvailabilityPill, EachStateHasItsKindAndWords) {
    // Taken once, so the loan and the expected words are formatted from the same moment.
    Date due = Date::now().adding(7 * 86400.0);
    struct Case {
        Availability availability;
        std::string expected;
    };
    const Case cases[] = {
        {Availability::available(), "<span class=\"pill good\">On the shelf</span>"},
        {Availability::heldFor(4), "<span class=\"pill info\">Kept for someone</span>"},
        {Availability::onLoan(4, due), "<span class=\"pill warn\">Out until " + AppFormat::dateText(due) + "</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(availabilityPill(c.availability), c.expected);
}
