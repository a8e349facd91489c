/*
 * Checks that one call descriptor serves both ends of a call: it encodes arguments into the JSON
 * body a client sends, and it reads them back from such a body. A made-up call named "probe" mixes
 * required, optional and defaulted arguments of many types, so the tests need no library and no
 * dispatcher.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "APIFixture.hpp"
#include "VevuvezKit/API/APICalls.hpp"

using namespace vevuvez;

namespace {

// The order here is the order of Values below and of the arguments passed to encode, so the three
// must change together.
const auto probe = describe<EmptyResult>("probe", changesLibrary, arg<int64_t>("bookID"), optionalArg<Date>("at"),
                                         arg<bool>("chargeFines", true), arg<std::string>("search", ""),
                                         optionalArg<CustomFieldEntity>("entity"), optionalArg<Bytes>("data"),
                                         arg<std::vector<int64_t>>("ids", {}), arg<Book>("book"));

using Values = std::tuple<int64_t, std::optional<Date>, bool, std::string, std::optional<CustomFieldEntity>,
                          std::optional<Bytes>, std::vector<int64_t>, Book>;

// A book made once: a new one is dated now.
const Book owlHill = [] {
    Book book;
    book.id = 4;
    book.barcode = "B4";
    book.title = "Owl Hill";
    return book;
}();
const Book emptyBook;

// Unpacks the tuple, because encode takes its arguments one by one.
Json sent(const Values& values) {
    return std::apply([](const auto&... value) { return probe.encode(value...); }, values);
}

}  // namespace

// What the remote road sends is what the call table reads back, whatever values it holds.
TEST(CallDescriptor, TheTableReadsBackWhatTheRemoteRoadSends) {
    const Values cases[] = {
        {7, Date::fromSince2001(12.5), false, " owl ", CustomFieldEntity::student, Bytes{0, 1, 255}, {3, 1}, owlHill},
        {0, std::nullopt, true, "", std::nullopt, std::nullopt, {}, emptyBook},
        {-1, Date::fromSince2001(0), true, "ü\t", CustomFieldEntity::book, Bytes{}, {INT64_MAX}, owlHill},
    };
    for (const auto& values : cases) {
        Json body = sent(values);
        SCOPED_TRACE(body.dump());
        // The body goes through text and is parsed again, so values must survive printing too,
        // such as INT64_MAX and the tab in "ü\t".
        EXPECT_EQ(api::readArguments(APIArgs::parse(body.dump()), probe), values);
    }
}

TEST(CallDescriptor, EveryArgumentGoesUnderItsNameAndAnAbsentOneAsNull) {
    Json body = sent({7, std::nullopt, true, "", std::nullopt, std::nullopt, {}, owlHill});
    EXPECT_EQ(body, Json({{"bookID", 7},
                          {"at", nullptr},
                          {"chargeFines", true},
                          {"search", ""},
                          {"entity", nullptr},
                          {"data", nullptr},
                          {"ids", Json::array()},
                          {"book", owlHill.toJson()}}));
}

TEST(CallDescriptor, AbsentArgumentsReadAsTheirDefaultsOrNoneAndTheFirstMissingIsNamed) {
    // An explicit null counts as absent: chargeFines reads as its default, true.
    APIArgs onlyRequired(Json{{"bookID", 7}, {"book", emptyBook.toJson()}, {"chargeFines", nullptr}});
    EXPECT_EQ(api::readArguments(onlyRequired, probe),
              (Values{7, std::nullopt, true, "", std::nullopt, std::nullopt, {}, emptyBook}));

    // The first missing argument is found in the descriptor's order, not the body's. In the last
    // case book is present and bookID is null, so bookID is named.
    for (const auto& [body, missing] : {std::pair{R"({})", "bookID"}, std::pair{R"({"bookID": 7})", "book"},
                                        std::pair{R"({"book": {}, "bookID": null})", "bookID"}}) {
        SCOPED_TRACE(body);
        try {
            api::readArguments(APIArgs::parse(body), probe);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read without " << missing;
        } catch (const APIArgs::Missing& e) {
            EXPECT_EQ(e.name(), missing);
        }
    }
}
