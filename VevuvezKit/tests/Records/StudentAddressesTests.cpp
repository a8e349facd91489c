/*
 * Runs looksLikeEmailAddress over a table of typed addresses, each paired with whether it should
 * pass. The check concerns shape alone, so a dotless host and accented letters are accepted.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Records/StudentAddresses.hpp"

using namespace vevuvez;

TEST(StudentAddresses, WhatATypedAddressMayLookLike) {
    struct Case {
        const char* address;
        bool shaped;
    };
    // A dot may not start or end the host, nor follow another; the no-break space (C2 A0) counts
    // as a space.
    const Case cases[] = {
        {"ann@school.org", true},
        {"ann@school", true},  // a school's own mail host
        {"a.b+c@d.e.f", true},
        {"zoë@école.fr", true},
        {"", false},
        {"ann", false},
        {"@school.org", false},
        {"ann@", false},
        {"ann@@school.org", false},
        {"ann@school.org@x", false},
        {"ann @school.org", false},
        {"ann@school.org\t", false},
        {"ann\xC2\xA0@school.org", false},
        {"ann@.school.org", false},
        {"ann@school.", false},
        {"ann@school..org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeEmailAddress(c.address), c.shaped) << c.address;
}
