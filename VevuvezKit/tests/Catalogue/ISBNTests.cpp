#include <gtest/gtest.h>

#include "VevuvezKit/Catalogue/ISBN.hpp"

using namespace vevuvez;

TEST(ISBN, ValidityOfISBN10AndISBN13) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"0306406152", true},
        {"0-306-40615-2", true},
        {" 0 306 40615 2\n", true},
        {"ISBN 0-306-40615-2", true},
        {"0306406153", false},  // wrong check digit
        {"080442957X", true},   // X is 10 in the last place
        {"080442957x", true},
        {"0-8044-2957-X", true},
        {"X123456788", false},  // the sum works with X as 10, but only the last place may hold it
        {"9780306406157", true},
        {"978-0-306-40615-7", true},
        {"978 0 306 40615 7", true},
        {"9780306406158", false},
        {"9791234567896", true},   // 979 titles
        {"978030640615X", false},  // no X in an ISBN-13
        {"030640615", false},      // nine digits
        {"03064061522", false},    // eleven
        {"97803064061577", false},
        {"", false},
        {"ISBN", false},
        {"٠٣٠٦٤٠٦١٥٢", false},  // other scripts' digits are dropped before the check
    };
    for (const auto& c : cases) EXPECT_EQ(ISBN::isValid(c.text), c.valid) << c.text;
}
