/*
 * Checks the book, student, loan, reservation, availability and listing records, mainly in their
 * JSON form. One table of JSON texts drives the round trips, and other tests take rows of it by
 * index to look at decoded values or to spoil a single member and examine the error. The rest
 * covers equality between records and the small rules they carry, such as title keys, full names,
 * hold ends and overdue loans. Records made without a time take the current one, so tests that
 * compare whole books set addedAt themselves.
 */
#include <gtest/gtest.h>

#include <functional>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/Availability.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Reservation.hpp"
#include "VevuvezKit/Records/Student.hpp"

using namespace vevuvez;

namespace {

// Reads the text, writes the record back and reads that again: the written JSON must be the
// fixture's (numbers compared by value) and the second read must equal the first.
template <class T>
Json roundTrip(const Json& in) {
    // The written JSON goes back to the caller to be compared with the input. Comparing only the
    // two records would miss a member that reading and writing both drop.
    T first = T::fromJson(in);
    Json out = first.toJson();
    EXPECT_EQ(T::fromJson(out), first);
    return out;
}

struct Fixture {
    const char* name;
    // A plain function pointer lets one table hold different record types: each row names its own
    // roundTrip instantiation, and the type no longer matters to the loop that calls it.
    Json (*roundTrip)(const Json&);
    const char* text;
};

// Other tests pick rows by position: 0 is the book with a cover, 1 the book without, 5 the loan
// still out and 13 the listing. Add new rows at the end, or change those indexes as well.
const Fixture kFixtures[] = {
    {"book with cover and custom values", roundTrip<Book>, R"({
        "id": 7, "barcode": "B0007", "isbn": "9780141036144", "title": "Nineteen Eighty-Four",
        "authors": "George Orwell", "publisher": "Penguin", "publishDate": "2008", "pageCount": 355,
        "dewey": "823.912", "subjects": "Dystopias", "price": "£8.99", "cover": "iVBORw0KGgo=",
        "hasCover": true, "custom": [3, "Red", 12, "yes"], "notes": "Donated", "readingLevel": "1090L",
        "ageFrom": 12, "ageTo": 0, "synopsis": "Big Brother.", "addedAt": 700000000.25})"},
    {"book without cover", roundTrip<Book>, R"({
        "id": 0, "barcode": "", "isbn": "", "title": "", "authors": "", "publisher": "", "publishDate": "",
        "pageCount": 0, "dewey": "", "subjects": "", "price": "", "hasCover": false, "custom": [], "notes": "",
        "readingLevel": "", "ageFrom": 0, "ageTo": 0, "synopsis": "", "addedAt": 0})"},
    {"student who has left", roundTrip<Student>, R"({
        "id": 4, "admissionNumber": "S0004", "firstName": "Ann", "lastName": "Lee", "yearGroup": "Year 5",
        "form": "5B", "email": "ann@example.org", "parentEmail": "lee@example.org", "readingLevel": "Gold",
        "readingAge": 9, "notes": "", "addedAt": 690000000, "custom": [1, "Blue"], "leftAt": 720000000.5,
        "externalSource": "wonde", "externalID": "A12"})"},
    {"student at school", roundTrip<Student>, R"({
        "id": 5, "admissionNumber": "S0005", "firstName": "Sam", "lastName": "", "yearGroup": "", "form": "",
        "email": "", "parentEmail": "", "readingLevel": "", "readingAge": 0, "notes": "", "addedAt": -5,
        "custom": [], "externalSource": "", "externalID": ""})"},
    {"loan returned", roundTrip<Loan>, R"({"id": 1, "bookID": 7, "studentID": 4, "loanedAt": 700000000,
        "dueAt": 701209600, "returnedAt": 701000000.75})"},
    {"loan out", roundTrip<Loan>, R"({"id": 2, "bookID": 8, "studentID": 4, "loanedAt": 0, "dueAt": 1209600})"},
    {"loan detail", roundTrip<LoanDetail>, R"({"loan": {"id": 2, "bookID": 8, "studentID": 4, "loanedAt": 0,
        "dueAt": 1209600}, "bookTitle": "Matilda", "bookBarcode": "B8", "studentName": "Ann Lee",
        "admissionNumber": "S0004"})"},
    {"reservation ready", roundTrip<Reservation>, R"({"id": 3, "bookID": 7, "studentID": 5,
        "reservedAt": 700000000, "state": "ready", "readyAt": 700086400})"},
    {"reservation waiting", roundTrip<Reservation>, R"({"id": 4, "bookID": 7, "studentID": 6,
        "reservedAt": 700000001, "state": "waiting"})"},
    {"reservation detail", roundTrip<ReservationDetail>, R"({"reservation": {"id": 9, "bookID": 7,
        "studentID": 6, "reservedAt": 1.5, "state": "expired", "readyAt": 2.5}, "bookTitle": "Matilda",
        "bookBarcode": "B8", "studentName": "Sam", "admissionNumber": "S0005", "position": 2})"},
    {"available", roundTrip<Availability>, R"({"available": {}})"},
    {"on loan", roundTrip<Availability>, R"({"onLoan": {"borrowerID": 4, "dueAt": 701209600}})"},
    {"held for", roundTrip<Availability>, R"({"heldFor": {"studentID": 5}})"},
    {"listing", roundTrip<BookListing>, R"({"book": {"id": 7, "barcode": "B7", "isbn": "", "title": "Matilda",
        "authors": "Roald Dahl", "publisher": "", "publishDate": "", "pageCount": 240, "dewey": "", "subjects": "",
        "price": "", "hasCover": true, "custom": [], "notes": "", "readingLevel": "", "ageFrom": 0, "ageTo": 0,
        "synopsis": "", "addedAt": 700000000}, "availability": {"heldFor": {"studentID": 5}},
        "reservationCount": 1, "copies": 3, "copiesAvailable": 0})"},
};

}  // namespace

TEST(RecordJson, FixturesRoundTrip) {
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.name);
        Json in = parseJson(f.text);
        // JSON equality also compares which members exist. The student at school has no leftAt, so
        // writing "leftAt": null would fail here; an absent optional value has to stay absent.
        EXPECT_EQ(f.roundTrip(in), in);
    }
}

TEST(RecordJson, ValuesLandInTheirFields) {
    Book book = Book::fromJson(parseJson(kFixtures[0].text));
    // The cover travels as base64: twelve characters ending in one = give eight bytes.
    EXPECT_EQ(book.cover, (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    // Custom values are a flat JSON list of alternating ids and texts, so [3, "Red", 12, "yes"]
    // becomes 3 with "Red" and 12 with "yes".
    EXPECT_EQ(book.custom, (CustomValues{{3, "Red"}, {12, "yes"}}));
    EXPECT_EQ(book.publishDate, "2008");
    EXPECT_EQ(book.ageFrom, 12);
    // Times count from 2001: the JSON number is the database's seconds since 1970 less 978,307,200.
    EXPECT_EQ(book.addedAt.secondsSince1970, 978307200.0 + 700000000.25);
    Loan loan = Loan::fromJson(parseJson(kFixtures[5].text));
    // A JSON time of 0 is the start of 2001, which the database holds as 978307200.
    EXPECT_EQ(loan.loanedAt, Date::fromDatabase(978307200));
    EXPECT_FALSE(loan.returnedAt);
    // The opposite direction: database time 1700000000 is written as 721692800.
    EXPECT_EQ(Loan{.dueAt = Date::fromDatabase(1700000000)}.toJson()["dueAt"], 1700000000 - 978307200);

    Json noCover = Book::fromJson(parseJson(kFixtures[1].text)).toJson();
    // A book without a cover leaves the key out altogether instead of writing null or an empty
    // text.
    EXPECT_FALSE(noCover.contains("cover"));
    Json custom = Book{.custom = {{3, "Red"}, {12, "yes"}}}.toJson()["custom"];
    EXPECT_EQ(custom, parseJson(R"([3, "Red", 12, "yes"])"));

    // null stands for none in the optional members.
    Student s = Student::fromJson(parseJson(R"({"id": 1, "admissionNumber": "", "firstName": "", "lastName": "",
        "yearGroup": "", "form": "", "email": "", "parentEmail": "", "readingLevel": "", "readingAge": 0,
        "notes": "", "addedAt": 0, "custom": [], "leftAt": null, "externalSource": "", "externalID": ""})"));
    EXPECT_FALSE(s.hasLeft());
    // Only the three case names count; other members beside one of them are ignored.
    EXPECT_TRUE(Availability::fromJson(parseJson(R"({"available": {"x": 1}, "note": 2})")).isAvailable());
}

TEST(RecordJson, MalformedInputFailsNamingTheMember) {
    // Drops the decoded book so that the call fits the table's void functions; only the exception
    // matters.
    auto book = [](const Json& j) { Book::fromJson(j); };
    // Starts from the complete book each time and changes one member. In a JSON merge patch null
    // deletes the member, so {"hasCover": null} tests an absent key, not a null value. An array
    // replaces the old one whole, so {"custom": [3]} leaves a list of one.
    auto withBook = [](const char* patch) {
        Json j = parseJson(kFixtures[0].text);
        j.merge_patch(parseJson(patch));
        return j;
    };
    struct Case {
        const char* name;
        // Reading is put off until the loop calls it. Done while the table was being built, the
        // first exception would escape the try block and end the test.
        std::function<void()> read;
        // Where the error must point: members are joined with dots, list elements carry their
        // index, and an empty path means the value handed in.
        std::string path;
        std::string problem;  // checked when given
    };
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // An index in a path counts places in the flat JSON list, not custom field ids: [3, 4] fails
    // at custom[1], the place of the text, while a list of odd length is blamed on custom as a
    // whole. The id 9223372036854775808 is one more than a signed 64-bit integer can hold and must
    // fail instead of wrapping round.
    const Case cases[] = {
        {"book without hasCover", [&] { book(withBook(R"({"hasCover": null})")); }, "hasCover", ""},
        {"cover not base64", [&] { book(withBook(R"({"cover": "not base64!"})")); }, "cover", ""},
        {"custom of odd length", [&] { book(withBook(R"({"custom": [3]})")); }, "custom", ""},
        {"custom value a number", [&] { book(withBook(R"({"custom": [3, 4]})")); }, "custom[1]", ""},
        {"custom id a string", [&] { book(withBook(R"({"custom": ["3", "Red"]})")); }, "custom[0]", ""},
        {"fractional page count", [&] { book(withBook(R"({"pageCount": 1.5})")); }, "pageCount", ""},
        {"id beyond 64 bits", [&] { book(withBook(R"({"id": 9223372036854775808})")); }, "id", ""},
        {"title a number", [&] { book(withBook(R"({"title": 1})")); }, "title", ""},
        {"state in capitals",
         [] {
             Reservation::fromJson(parseJson(R"({"id":1,"bookID":1,"studentID":1,"reservedAt":0,"state":"Ready"})"));
         },
         "state", ""},
        {"nested loan without dueAt",
         [] {
             // The inner loan lacks dueAt. The error must carry the outer member's name as well,
             // giving "loan.dueAt" and not just "dueAt".
             LoanDetail::fromJson(parseJson(R"({"loan": {"id":1,"bookID":1,"studentID":1,"loanedAt":0},
                 "bookTitle":"","bookBarcode":"","studentName":"","admissionNumber":""})"));
         },
         "loan.dueAt", ""},
        {"empty availability", [] { Availability::fromJson(Json::object()); }, "", oneKey},
        {"two availability cases",
         [] { Availability::fromJson(parseJson(R"({"available": {}, "heldFor": {"studentID": 1}})")); }, "", oneKey},
        {"only other members", [] { Availability::fromJson(parseJson(R"({"free": {}})")); }, "", oneKey},
        {"available not an object", [] { Availability::fromJson(parseJson(R"({"available": true})")); }, "available",
         ""},
        {"on loan without due time", [] { Availability::fromJson(parseJson(R"({"onLoan": {"borrowerID": 4}})")); },
         "onLoan.dueAt", ""},
        {"held for without student", [] { Availability::fromJson(parseJson(R"({"heldFor": {}})")); },
         "heldFor.studentID", ""},
        {"listing with two availability cases",
         [&] {
             Json j = parseJson(kFixtures[13].text);
             // The listing's availability already says heldFor, so adding onLoan makes two cases.
             // The path is "availability" here, whereas the same mistake in a bare Availability
             // has an empty path.
             j["availability"]["onLoan"] = parseJson(R"({"borrowerID": 1, "dueAt": 0})");
             BookListing::fromJson(j);
         },
         "availability", oneKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test too.
            ADD_FAILURE() << "read succeeded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), c.path);
            // Only the rows about the number of availability cases give a message; they must also
            // report the kind typeMismatch. The others check the path alone.
            if (!c.problem.empty()) {
                EXPECT_EQ(e.problem(), c.problem);
                EXPECT_EQ(e.caseName(), "typeMismatch");
            }
        }
    }
}

TEST(RecordEquality, TextsCompareByCanonicalEquivalence) {
    // Both books share one fixed time, since a book made without addedAt takes the current moment
    // and two made in turn could differ by that alone.
    Date at = Date::fromSince2001(700000000);
    // The title and the custom value each hold é as one code point here and as e plus a combining
    // accent below, so equality must treat both places by canonical equivalence.
    Book composed{.title = "Caf\u00e9", .custom = {{1, "\u00e9"}}, .addedAt = at};
    Book decomposed{.title = "Cafe\u0301", .custom = {{1, "e\u0301"}}, .addedAt = at};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ((Student{.firstName = "Zo\u00eb", .addedAt = at}), (Student{.firstName = "Zoe\u0308", .addedAt = at}));
    // Equivalence doesn't go as far as dropping accents: Cafe and Café remain different titles.
    EXPECT_NE((Book{.title = "Cafe", .addedAt = at}), composed);

    struct Change {
        const char* name;
        std::function<void(Book&)> apply;
    };
    // Each row alters one thing that must still break equality. A millisecond is enough for
    // addedAt, an empty cover differs from no cover, and letter case counts in titles. custom[1]
    // replaces the value already there, while custom[2] adds an entry.
    const Change changes[] = {
        {"hasCover", [](Book& b) { b.hasCover = true; }},
        {"addedAt", [](Book& b) { b.addedAt = b.addedAt.adding(0.001); }},
        {"one custom value", [](Book& b) { b.custom[1] = "f"; }},
        {"an extra custom value", [](Book& b) { b.custom[2] = "x"; }},
        {"empty cover rather than none", [](Book& b) { b.cover = Bytes{}; }},
        {"title case", [](Book& b) { b.title = "café"; }},
    };
    for (const auto& c : changes) {
        // A fresh copy for each row keeps an earlier change from hiding one that equality
        // overlooks.
        Book changed = composed;
        c.apply(changed);
        EXPECT_NE(changed, composed) << c.name;
    }
    // The case alone doesn't decide equality: the same borrower with a due time one second later
    // is a different availability.
    EXPECT_NE(Availability::onLoan(4, at), Availability::onLoan(4, at.adding(1)));
    EXPECT_NE(Availability::heldFor(4), Availability::available());
    EXPECT_EQ(Availability::heldFor(4), Availability::heldFor(4));
}

TEST(Records, EmptyBookAndStudentAreMadeNow) {
    // The clock is read on both sides of the construction, so addedAt can be checked as a range
    // without knowing the exact moment.
    Date before = Date::now();
    Book book;
    Student student;
    Date after = Date::now();
    EXPECT_EQ(book.id, 0);
    EXPECT_TRUE(book.title.empty() && book.isbn.empty() && book.custom.empty());
    EXPECT_FALSE(book.cover);
    EXPECT_FALSE(book.hasCover);
    EXPECT_GE(book.addedAt, before);
    EXPECT_LE(book.addedAt, after);
    EXPECT_EQ(student.id, 0);
    EXPECT_FALSE(student.hasLeft());
    EXPECT_GE(student.addedAt, before);
    EXPECT_LE(student.addedAt, after);
}

TEST(Records, TitleKeyOfTheBookItself) {
    // An ISBN takes precedence over title and authors. It loses its outer spaces but keeps its
    // hyphens.
    EXPECT_EQ(Book::titleKey(" 978-0-14-103614-4 ", "Anything", "Anyone"), "isbn:978-0-14-103614-4");
    // An ISBN of spaces counts as none, so the key falls back to title and authors, each trimmed
    // and lowercased, with a bar between them. A book with nothing filled in still gets a key,
    // "title:|".
    Book hobbit{.isbn = "  ", .title = " The Hobbit ", .authors = "J.R.R. Tolkien\n"};
    EXPECT_EQ(hobbit.titleKey(), "title:the hobbit|j.r.r. tolkien");
    EXPECT_EQ(Book{}.titleKey(), "title:|");
}

TEST(Records, FullNameJoinsTheNamesThatAreNotEmpty) {
    struct Case {
        std::string first, last, full;
    };
    // Only a truly empty name is left out, and with it the joining space. A name of one space
    // counts as a name, so " " and "Lee" give two spaces before Lee.
    const Case cases[] = {
        {"Ann", "Lee", "Ann Lee"}, {"Ann", "", "Ann"}, {"", "Lee", "Lee"}, {"", "", ""}, {" ", "Lee", "  Lee"},
    };
    for (const auto& c : cases) EXPECT_EQ((Student{.firstName = c.first, .lastName = c.last}.fullName()), c.full);
}

TEST(Records, HoldEndsAndOverdue) {
    Date ready = Date::fromSince2001(700000000);
    Reservation r{.state = ReservationState::ready, .readyAt = ready};
    // Three days are 3 × 86400 = 259200 seconds after readyAt. Zero days means no end, and so does
    // a reservation that has no readyAt or isn't in the ready state.
    EXPECT_EQ(r.holdEnds(3), ready.adding(259200));
    EXPECT_FALSE(r.holdEnds(0));
    EXPECT_FALSE((Reservation{.state = ReservationState::ready}.holdEnds(3)));
    EXPECT_FALSE((Reservation{.state = ReservationState::waiting, .readyAt = ready}.holdEnds(7)));
    EXPECT_TRUE(r.isActive());
    EXPECT_FALSE(Reservation{.state = ReservationState::fulfilled}.isActive());

    Loan loan{.dueAt = ready};
    // The due moment itself is still on time; the loan is overdue only after it, here by half a
    // second.
    EXPECT_FALSE(loan.isOverdue(ready));
    EXPECT_TRUE(loan.isOverdue(ready.adding(0.5)));
    // Once returned, a loan isn't overdue however far past the due time the question is asked.
    loan.returnedAt = ready;
    EXPECT_FALSE(loan.isOverdue(ready.adding(86400)));
}

TEST(Records, ReservationStateTexts) {
    EXPECT_EQ(fromRawValue<ReservationState>("cancelled"), ReservationState::cancelled);
    // State texts must match exactly, with no change of case and no trimming, and an unknown text
    // gives no value.
    EXPECT_FALSE(fromRawValue<ReservationState>("Ready"));
    EXPECT_FALSE(fromRawValue<ReservationState>(" ready"));
    EXPECT_EQ(rawValue(ReservationState::fulfilled), "fulfilled");
}
