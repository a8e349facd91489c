/*
 * Sends named calls with raw JSON bodies to the API's dispatcher and checks the status, the text
 * and the changed mark of the reply. Most tests go through the fixture's send, then read the
 * outcome from reply and body, so those describe only the latest call. The last two tests call
 * LibraryAPI::handle directly on a plainer library, because they need one without an administrator
 * or without a staff table.
 */
#include <gtest/gtest.h>

#include "APIFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;

namespace {

// Who makes the request in a table row. For nobody the staff optional stays empty; the other two
// pick the fixture's own staff records.
enum class Caller { nobody, librarian, admin };

}  // namespace

TEST(Dispatcher, AnswersEveryFailureWithItsStatusAndMessage) {
    APILibrary library;
    // The id as text, ready to be spliced into the raw JSON of a row below. Nothing in this test
    // lends the book.
    auto onLoan = std::to_string(library.owlHill);
    struct Case {
        const char* what;
        std::string name;
        std::string body;
        Caller caller;
        int status;
        std::string message;  // "" for a success
    };
    // Several rows pin the order of the checks, not just their outcome. An unknown name gives 404
    // even with nobody signed in, and a librarian sending {} to deleteCustomField gets 403, not
    // the 400 for a missing id. For settleFine the state is judged before the id: waived without
    // an id is 403 for a librarian and 400 for an administrator. The rows share one library and
    // run in sequence, so a row that succeeds must not upset those after it.
    const Case cases[] = {
        {"an unknown name, before any sign-in", "checkout", "{}", Caller::nobody, 404,
         "There is no call named “checkout”."},
        {"nobody signed in while logins are on", "books", "{}", Caller::nobody, 401, "Sign in first."},
        {"a body that is an array", "book", "[]", Caller::librarian, 400, "The request couldn't be read."},
        {"a bare number", "book", "5", Caller::librarian, 400, "The request couldn't be read."},
        {"an empty body has no arguments", "book", "", Caller::librarian, 400, "The call is missing “id”."},
        {"null counts as missing", "book", R"({"id": null})", Caller::librarian, 400, "The call is missing “id”."},
        {"a text where an integer is required", "book", R"({"id": "7"})", Caller::librarian, 400,
         "The data couldn't be read at \"id\": expected an integer, found string"},
        {"a librarian calling an administrator row", "deleteCustomField", R"({"id": 1})", Caller::librarian, 403,
         "That needs an administrator."},
        {"a librarian checks the role before any argument", "deleteCustomField", "{}", Caller::librarian, 403,
         "That needs an administrator."},
        {"an administrator runs it", "deleteCustomField", R"({"id": 999})", Caller::admin, 200, ""},
        {"members the row doesn't name are ignored", "book", R"({"id": )" + onLoan + R"(, "colour": "red"})",
         Caller::librarian, 200, ""},
        {"a secret asset, even for an administrator", "asset", R"({"key": "familySecret"})", Caller::admin, 403,
         "That is kept on the server and can't be read or changed through the API."},
        {"a librarian waiving, before the fine is read", "settleFine", R"({"state": "waived"})", Caller::librarian, 403,
         "That needs an administrator."},
        {"a librarian waiving all of a student's fines", "settleAllFines", R"({"state": "waived", "studentID": 1})",
         Caller::librarian, 403, "That needs an administrator."},
        {"an administrator waiving needs the fine", "settleFine", R"({"state": "waived"})", Caller::admin, 400,
         "The call is missing “id”."},
        {"owed is no settlement", "settleFine", R"({"state": "owed", "id": 1})", Caller::admin, 400,
         "A fine is settled as paid or waived, never as owed."},
        {"nor for all of a student's fines", "settleAllFines", R"({"state": "owed", "studentID": 1})",
         Caller::librarian, 400, "A fine is settled as paid or waived, never as owed."},
        {"a state that doesn't exist can't be read", "settleFine", R"({"state": "lost", "id": 1})", Caller::admin, 400,
         "The data couldn't be read at \"state\": not one of the expected values: \"lost\""},
        {"a librarian may take a payment", "settleAllFines", R"({"state": "paid", "studentID": 1})", Caller::librarian,
         200, ""},
        {"a librarian deleting a student", "deleteStudent", R"({"id": 1})", Caller::librarian, 403,
         "That needs an administrator."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<StaffMember> staff;
        if (c.caller == Caller::librarian) staff = library.librarian;
        if (c.caller == Caller::admin) staff = library.admin;
        library.send(c.name, c.body, staff);
        EXPECT_EQ(library.reply.status, c.status);
        if (c.message.empty()) {
            EXPECT_TRUE(library.body.contains("result")) << library.reply.body;
        } else {
            EXPECT_EQ(library.message(), c.message);
            // The "library" member belongs to refusals raised by the library itself, as in the 409
            // test below; these failures carry only their message.
            EXPECT_FALSE(library.body["error"].contains("library"));
            EXPECT_FALSE(library.reply.changed);
        }
    }
}

TEST(Dispatcher, NothingRunsOnABodyThatCantBeRead) {
    APILibrary library;
    // One open loan gives returnAllBooks something to close, so a call that ran by mistake would
    // show in the count below.
    library.result("checkOut", {{"bookID", library.owlHill}, {"studentID", library.ada}});
    // The first body breaks off inside a literal. The others are complete objects with a readable
    // chargeFines but a string that is not valid text: an escaped lone surrogate, the same
    // surrogate as raw bytes, and a byte that never occurs in UTF-8. One bad string must sink the
    // whole request, even in a member the call might ignore.
    for (std::string body :
         {std::string(R"({"chargeFines": tru)"), std::string(R"({"chargeFines": false, "x": "\ud800"})"),
          std::string("{\"chargeFines\": false, \"x\": \"\xed\xa0\x80\"}"),
          std::string("{\"chargeFines\": false, \"x\": \"\xff\"}")}) {
        SCOPED_TRACE(body);
        library.send("returnAllBooks", body, library.admin);
        EXPECT_EQ(library.reply.status, 400);
        EXPECT_EQ(library.message(), "The request couldn't be read.");
        EXPECT_FALSE(library.reply.changed);
        EXPECT_EQ(library.store->currentLoans().size(), 1u);
    }
}

TEST(Dispatcher, ALibraryRefusalIs409AndCarriesTheError) {
    APILibrary library;
    // The book was never lent, so the request is well formed and allowed, and it is the library
    // that refuses it.
    library.send("checkIn", Json{{"bookID", library.owlHill}}.dump(), library.librarian);
    EXPECT_EQ(library.reply.status, 409);
    EXPECT_FALSE(library.reply.changed);
    LibraryError expected = LibraryError::bookNotOnLoan("Owl Hill");
    EXPECT_EQ(library.message(), expected.description());
    // The error also travels as data, so a client can rebuild an equal LibraryError instead of
    // matching on the wording.
    EXPECT_EQ(LibraryError::fromJson(library.body["error"]["library"]), expected);
}

TEST(Dispatcher, ASuccessIsChangedOnlyForARowThatChanges) {
    APILibrary library;
    library.send("deleteCustomField", R"({"id": 999})", library.admin);
    EXPECT_EQ(library.reply.body, R"({"result":{}})");
    // The test created no field 999, yet the reply is marked changed: the mark follows the kind of
    // call, not whether a record was really altered.
    EXPECT_TRUE(library.reply.changed);

    library.send("book", Json{{"id", library.owlHill}}.dump(), library.librarian);
    EXPECT_EQ(library.body["result"]["title"], "Owl Hill");
    EXPECT_FALSE(library.reply.changed);

    // A book that isn't there is a success with a null result, not a 404; that status above was
    // for an unknown call name.
    library.send("book", R"({"id": 12345})", library.librarian);
    EXPECT_EQ(library.reply.body, R"({"result":null})");
}

TEST(Dispatcher, TheCallerBecomesTheUndoActor) {
    APILibrary library;
    library.result("checkOut", {{"bookID", library.owlHill}, {"studentID", library.ada}});
    // No staff member is passed to result above, and the entry still carries the librarian's id:
    // that is the fixture's default caller.
    EXPECT_EQ(LibraryStore::Internals(*library.store).undoJournal.entries.back().actor, library.librarian.id);
    // Only the librarian's own entries are theirs to undo.
    EXPECT_EQ(library.result("undoList").size(), 1u);
    // Being an administrator doesn't widen the list; it still shows only the caller's own entries.
    EXPECT_EQ(library.result("undoList", Json::object(), library.admin).size(), 0u);
}

TEST(Dispatcher, WithoutAnAdministratorAnyoneRunsEveryRow) {
    vevuvez::testing::QueryLibrary library;
    StaffMember librarian = library.store->addStaff("desk", "Desk", "battery staple", StaffRole::librarian);
    library.store->saveBook(Book{.barcode = "B1", .title = "Owl Hill"});  // nobody's change
    // Must stay a named local: the actor is 42 only while this object lives, and the check of
    // undoActor below relies on it.
    LibraryStore::ActingAs before(*library.store, 42);
    auto reply = LibraryAPI::handle("deleteCustomField", R"({"id": 999})", *library.store, std::nullopt);
    EXPECT_EQ(reply.status, 200);
    // The call acts for nobody, whoever the store acted for before, and leaves that as it was.
    reply = LibraryAPI::handle("undoList", "{}", *library.store, std::nullopt);
    EXPECT_EQ(Json::parse(reply.body)["result"].size(), 1u);
    EXPECT_EQ(library.store->undoActor(), 42);
    // Only the store's own rules apply: the librarian is no administrator to demote.
    reply = LibraryAPI::handle("setStaffRole", Json{{"id", librarian.id}, {"role", "admin"}}.dump(), *library.store,
                               librarian);
    EXPECT_EQ(reply.status, 200);
    // The promotion gave the library its first administrator, and that is what turns logins on.
    EXPECT_TRUE(library.store->loginsEnabled());
}

TEST(Dispatcher, AStaffTableThatCantBeReadDemandsSignIn) {
    vevuvez::testing::QueryLibrary library;
    // An unreadable staff table must not pass for one without administrators. The same call that
    // got 200 in the test above gets 401 here.
    library.db->query("DROP TABLE staff");
    auto reply = LibraryAPI::handle("deleteCustomField", R"({"id": 999})", *library.store, std::nullopt);
    EXPECT_EQ(reply.status, 401);
}
