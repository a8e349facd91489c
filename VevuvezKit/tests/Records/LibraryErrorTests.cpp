/*
 * Checks the errors the library reports in three forms: the case with its payload, the JSON it
 * travels as, and the sentence shown to the reader. One table holds an example of each case and is
 * run through all three; further tests cover equality, the decoder's failures and the German
 * texts. The sentence depends on the translator's current language, which is shared by the whole
 * process, so a fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"

using namespace vevuvez;
using ostrin::Translator;

namespace {

// One error with the two forms it must take. The JSON is an object whose single key is the case
// name; its value holds the payload by name, or under "_0" where the payload has no name, and is
// empty where there is none.
struct Case {
    LibraryError error;
    const char* json;
    const char* english;
};

// A row's position is checked against the declared order of the cases, and the number of rows
// against caseCount. A new case therefore needs its row at the matching place, not just at the
// end. The invalidLogin row has "%@" and "%d" in its payload on purpose: such a message is shown
// as it stands, and treating it as a format would change it.
const Case kCases[] = {
    {LibraryError::missingField("Title"), R"({"missingField": {"_0": "Title"}})", "Title is required."},
    {LibraryError::duplicateBarcode("B12"), R"({"duplicateBarcode": {"_0": "B12"}})",
     "Another book already uses the barcode B12."},
    {LibraryError::duplicateAdmissionNumber("S0001"), R"({"duplicateAdmissionNumber": {"_0": "S0001"}})",
     "Another student already has the ID S0001."},
    {LibraryError::bookNotFound(), R"({"bookNotFound": {}})", "No book matches that barcode."},
    {LibraryError::studentNotFound(), R"({"studentNotFound": {}})", "No student matches that ID."},
    {LibraryError::bookOnLoan("Matilda", "Ann Lee"), R"({"bookOnLoan": {"title": "Matilda", "to": "Ann Lee"}})",
     "Matilda is already on loan to Ann Lee."},
    {LibraryError::bookNotOnLoan("Matilda"), R"({"bookNotOnLoan": {"title": "Matilda"}})",
     "Matilda is not currently on loan."},
    {LibraryError::loanLimitReached("Ann Lee", 3), R"({"loanLimitReached": {"student": "Ann Lee", "limit": 3}})",
     "Ann Lee already has 3 books out."},
    {LibraryError::hasActiveLoans("Ann Lee"), R"({"hasActiveLoans": {"_0": "Ann Lee"}})",
     "Ann Lee has books on loan, so it can't be deleted."},
    {LibraryError::bookReserved("Matilda", "Sam"), R"({"bookReserved": {"title": "Matilda", "for": "Sam"}})",
     "Matilda is being kept for Sam."},
    {LibraryError::bookAvailable("Matilda"), R"({"bookAvailable": {"title": "Matilda"}})",
     "Matilda is on the shelf, so it can be borrowed instead of reserved."},
    {LibraryError::alreadyHaveBook("Matilda"), R"({"alreadyHaveBook": {"title": "Matilda"}})",
     "You already have Matilda."},
    {LibraryError::alreadyReserved("Matilda"), R"({"alreadyReserved": {"title": "Matilda"}})",
     "Matilda is already reserved for this student."},
    {LibraryError::notBorrower("Matilda"), R"({"notBorrower": {"title": "Matilda"}})",
     "Matilda isn't borrowed by this student."},
    {LibraryError::reservationNotFound(), R"({"reservationNotFound": {}})", "That reservation no longer exists."},
    {LibraryError::invalidCustomValue("Colour", "Purple"),
     R"({"invalidCustomValue": {"field": "Colour", "value": "Purple"}})",
     "\u201cPurple\u201d isn't a valid value for Colour."},
    {LibraryError::duplicateFieldName("Colour"), R"({"duplicateFieldName": {"_0": "Colour"}})",
     "There is already a field called Colour."},
    {LibraryError::finesOutstanding("Ann Lee", "£2.50"),
     R"({"finesOutstanding": {"student": "Ann Lee", "owed": "£2.50"}})", "Ann Lee owes £2.50 in library fines."},
    {LibraryError::hasOutstandingFines("Ann Lee"), R"({"hasOutstandingFines": {"_0": "Ann Lee"}})",
     "Ann Lee has unpaid fines, so it can't be deleted."},
    {LibraryError::fineNotFound(), R"({"fineNotFound": {}})", "That fine no longer exists."},
    {LibraryError::studentHasLeft("Ann"), R"({"studentHasLeft": {"_0": "Ann"}})", "Ann has left the school."},
    {LibraryError::backupUnreadable("the file is damaged"), R"({"backupUnreadable": {"_0": "the file is damaged"}})",
     "This backup can't be restored: the file is damaged."},
    {LibraryError::invalidPhoto("That picture is too big. Choose one under 3 MB."),
     R"({"invalidPhoto": {"_0": "That picture is too big. Choose one under 3 MB."}})",
     "That picture is too big. Choose one under 3 MB."},
    {LibraryError::invalidLogin("100%@ wrong: %d"), R"({"invalidLogin": {"_0": "100%@ wrong: %d"}})",
     "100%@ wrong: %d"},
    {LibraryError::staffNotFound(), R"({"staffNotFound": {}})", "That account no longer exists."},
    {LibraryError::lastAdministrator(), R"({"lastAdministrator": {}})",
     "There must always be at least one administrator."},
    {LibraryError::stocktakeNotFound(), R"({"stocktakeNotFound": {}})", "That stocktake no longer exists."},
    {LibraryError::stocktakeFinished(), R"({"stocktakeFinished": {}})",
     "That stocktake is finished. Start a new one to scan more books."},
    {LibraryError::requestNotFound(), R"({"requestNotFound": {}})", "That request no longer exists."},
    {LibraryError::notReturned("Matilda"), R"({"notReturned": {"title": "Matilda"}})", "Matilda hasn't been read yet."},
    {LibraryError::aboveReadingLevel("Ann", "Dune", "“Dune” is a harder book (1200L) than Ann usually reads (800L)."),
     R"({"aboveReadingLevel": {"student": "Ann", "book": "Dune",
         "why": "“Dune” is a harder book (1200L) than Ann usually reads (800L)."}})",
     "“Dune” is a harder book (1200L) than Ann usually reads (800L)."},
    {LibraryError::libraryKeyMissing(), R"({"libraryKeyMissing": {}})",
     "This library is encrypted and the key for it isn't on this computer. Enter the recovery key to open it."},
    {LibraryError::libraryKeyWrong(), R"({"libraryKeyWrong": {}})", "That key doesn't open this library."},
    {LibraryError::backupNeedsKey(), R"({"backupNeedsKey": {}})",
     "This backup was made with a different encryption key. Enter the recovery key of the library it came from."},
    {LibraryError::undoUnavailable(), R"({"undoUnavailable": {}})",
     "That can't be undone any more, because the records have changed since or it was too long ago."},
    {LibraryError::leaverHasLoans("This student"), R"({"leaverHasLoans": {"_0": "This student"}})",
     "This student has books on loan, so they can't be marked as left until they're returned."},
    {LibraryError::invalidReportRule("Days overdue needs a number."),
     R"({"invalidReportRule": {"_0": "Days overdue needs a number."}})", "Days overdue needs a number."},
    {LibraryError::duplicateReportName("Overdue"), R"({"duplicateReportName": {"_0": "Overdue"}})",
     "Another custom report is already called \u201cOverdue\u201d."},
};

class LibraryErrorTest : public ::testing::Test {
protected:
    // Resetting before the test gives the English texts whatever ran earlier; resetting afterwards
    // keeps the German source and language from reaching later tests, even when an assertion ends
    // the test early.
    void SetUp() override { Translator::reset(); }
    void TearDown() override { Translator::reset(); }
};

}  // namespace

TEST_F(LibraryErrorTest, EveryCaseSpeaksAndTravels) {
    // Stops here if a case has no row, because the comparisons by index below would then report
    // misleading mismatches.
    ASSERT_EQ(std::size(kCases), LibraryError::caseCount);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.error.kind(), LibraryError::Case(i));  // the table follows the declared order
        EXPECT_EQ(c.error.description(), c.english);
        // what() hands out a C string, so STREQ compares the characters; EXPECT_EQ would compare
        // two pointers.
        EXPECT_STREQ(c.error.what(), c.english);
        // Parsed before comparing, so spacing and line breaks in the table's JSON don't matter.
        Json j = parseJson(c.json);
        EXPECT_EQ(c.error.toJson(), j);
        EXPECT_EQ(c.error.caseName(), j.begin().key());
        // Decodes the handwritten text as well as the error's own output. The round trip alone
        // would still pass if encoder and decoder shared the same wrong key.
        EXPECT_EQ(LibraryError::fromJson(j), c.error);
        EXPECT_EQ(LibraryError::fromJson(c.error.toJson()), c.error);
    }
}

TEST_F(LibraryErrorTest, PayloadsAndEquality) {
    LibraryError e = LibraryError::bookReserved("Matilda", "Sam");
    EXPECT_EQ(e.text("title"), "Matilda");
    EXPECT_EQ(e.text("for"), "Sam");
    // Asking for a name that this case doesn't carry gives an empty text, not an error; "to"
    // belongs to bookOnLoan.
    EXPECT_EQ(e.text("to"), "");
    EXPECT_EQ(LibraryError::loanLimitReached("Ann", 3).limit(), 3);
    // The limit is put into the sentence as given, even below zero, and just the value 1 selects
    // the singular "book".
    EXPECT_EQ(LibraryError::loanLimitReached("Ann", -2).description(), "Ann already has -2 books out.");
    EXPECT_EQ(LibraryError::loanLimitReached("Ann", 1).description(), "Ann already has 1 book out.");
    EXPECT_EQ(LibraryError::bookNotFound(), LibraryError::bookNotFound());
    EXPECT_NE(LibraryError::bookNotFound(), LibraryError::studentNotFound());
    // Equality takes in the case and its payload: the same case with another name or limit
    // differs, and so do two cases that carry the same text.
    EXPECT_NE(LibraryError::studentHasLeft("Ann"), LibraryError::studentHasLeft("Sam"));
    EXPECT_NE(LibraryError::loanLimitReached("Ann", 3), LibraryError::loanLimitReached("Ann", 4));
    EXPECT_NE(LibraryError::invalidPhoto("x"), LibraryError::invalidLogin("x"));
    // Caught as the base Error, the object still gives its own case name, so a general handler can
    // tell the errors apart without knowing LibraryError.
    try {
        throw LibraryError::libraryKeyWrong();
    } catch (const Error& caught) {
        EXPECT_EQ(caught.caseName(), "libraryKeyWrong");
    }
}

TEST_F(LibraryErrorTest, DecodingNeedsExactlyOneCase) {
    // Just the known case names are counted, so an extra "note" beside the case is ignored, and so
    // is an unknown member inside the payload.
    EXPECT_EQ(LibraryError::fromJson(parseJson(R"({"bookNotFound": {}, "note": 1})")), LibraryError::bookNotFound());
    EXPECT_EQ(LibraryError::fromJson(parseJson(R"({"studentHasLeft": {"_0": "Ann", "extra": 2}})")),
              LibraryError::studentHasLeft("Ann"));
    // The decoder's own kinds of failure, as a peer's decoder names them.
    struct Bad {
        const char* json;
        // Where decoding failed, with the keys joined by dots; empty when the fault lies in the
        // outermost value.
        std::string path;
        const char* kind;
    };
    // No known case and two known cases fail alike, and names are matched in their exact case.
    // Within a payload the kinds differ: the text "3" for a number is a typeMismatch, 2.5 for a
    // whole number is dataCorrupted, a missing member is keyNotFound and a null one valueNotFound.
    // A case without a payload still needs an object as its value, so both 1 and null are refused.
    const Bad cases[] = {
        {"{}", "", "typeMismatch"},
        {R"({"note": 1})", "", "typeMismatch"},
        {R"({"bookNotFound": {}, "studentNotFound": {}})", "", "typeMismatch"},
        {R"({"BookNotFound": {}})", "", "typeMismatch"},
        {R"({"loanLimitReached": {"student": "Ann", "limit": "3"}})", "loanLimitReached.limit", "typeMismatch"},
        {R"({"loanLimitReached": {"student": "Ann", "limit": 2.5}})", "loanLimitReached.limit", "dataCorrupted"},
        {R"({"bookOnLoan": {"title": "Matilda"}})", "bookOnLoan.to", "keyNotFound"},
        {R"({"bookOnLoan": {"title": "Matilda", "to": null}})", "bookOnLoan.to", "valueNotFound"},
        {R"({"bookNotFound": 1})", "bookNotFound", "typeMismatch"},
        {R"({"bookNotFound": null})", "bookNotFound", "typeMismatch"},
        {R"(["bookNotFound"])", "", "typeMismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            LibraryError::fromJson(parseJson(c.json));
            // Reached when nothing was thrown. It records a failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(e.caseName(), c.kind);
            // The message about the number of keys fits objects alone. The array case has an empty
            // path too, but it fails before any keys can be counted, so the first character tells
            // the two apart.
            if (c.path.empty() && c.json[0] == '{') {
                EXPECT_EQ(e.problem(), "Invalid number of keys found, expected one.");
            }
        }
    }
}

TEST_F(LibraryErrorTest, GermanTableChangesTranslatedCasesOnly) {
    // The source and the language have to be set before a description is asked for; SetUp has just
    // cleared both.
    Translator::addSource({std::string(VV_TEST_DATA_DIR) + "/Records", "Resources/Localization"});
    Translator::setLanguage(ostrin::AppLanguage::german);
    struct German {
        LibraryError error;
        const char* text;
    };
    // The two loan limits differ in their number alone and check that German chooses its own
    // singular and plural: 3 gives "Bücher", 1 gives "Buch". The last three carry a finished
    // message as payload, which must come out unchanged, placeholders included.
    const German cases[] = {
        {LibraryError::undoUnavailable(),
         "Das lässt sich nicht mehr rückgängig machen, weil sich die Daten seitdem geändert haben oder es zu lange "
         "her ist."},
        {LibraryError::loanLimitReached("Ann Lee", 3), "Ann Lee hat schon 3 Bücher ausgeliehen."},
        {LibraryError::loanLimitReached("Ann Lee", 1), "Ann Lee hat schon 1 Buch ausgeliehen."},
        {LibraryError::invalidCustomValue("Farbe", "Lila"), "„Lila“ ist kein gültiger Wert für Farbe."},
        {LibraryError::bookNotFound(), "Kein Buch hat diesen Barcode."},
        // Not in the table: the English text.
        {LibraryError::libraryKeyWrong(), "That key doesn't open this library."},
        // Passed through even though the table knows the text.
        {LibraryError::invalidLogin("That user name or password isn't right."),
         "That user name or password isn't right."},
        {LibraryError::invalidPhoto("%@ is required."), "%@ is required."},
        {LibraryError::aboveReadingLevel("Ann", "Dune", "%@ is required."), "%@ is required."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text) << c.error.caseName();
    // Worked out when asked, in the language of that moment.
    LibraryError e = LibraryError::bookNotFound();
    // The error above was made while German was set. Reading it after the switch gives English, so
    // the object keeps its case and payload and not a finished sentence.
    Translator::setLanguage(ostrin::AppLanguage::english);
    EXPECT_EQ(e.description(), "No book matches that barcode.");
}
