/*
 * Checks that the message kept for an applied action is found by its id for 24 hours, on a clock
 * the caller passes in.
 */
#include <gtest/gtest.h>

#include "VevuvezWebServer/Core/OfflineResults.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

TEST(OfflineResults, AnAppliedActionIsRememberedForADay) {
    OfflineResults results;
    const Date t(1767225600);
    EXPECT_FALSE(results.applied("a", t));
    results.keep("a", "Shelf 1 out to Pia Two, due 9 Jan 2026.", t);
    results.keep("b", "Shelf 2 returned from Pia Two.", t.adding(3600));
    EXPECT_EQ(results.applied("a", t.adding(86399)), "Shelf 1 out to Pia Two, due 9 Jan 2026.");
    EXPECT_FALSE(results.applied("a", t.adding(86400)));
    EXPECT_FALSE(results.applied("A", t)) << "ids are compared exactly";

    // Kept again later, an id lives from then on, though its first end passes.
    results.keep("b", "again", t.adding(7200));
    // This is exactly when b's first day ends; its second keep moved that to 7200 + 86400.
    results.keep("c", "later", t.adding(3600 + 86400));
    EXPECT_EQ(results.applied("b", t.adding(7200 + 86399)), "again");
    EXPECT_FALSE(results.applied("a", t.adding(1)));
}
