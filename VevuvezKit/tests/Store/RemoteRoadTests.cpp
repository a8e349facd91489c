/*
 * Follows the calls a LibraryStore makes when it is built on a backend instead of a database file.
 * Arguments are packed into one JSON object and sent under a call name, and the reply text becomes
 * either a result or an exception. CannedBackend hands out prepared replies and records the calls,
 * so both directions can be checked without a network. A call that returns a value is strict about
 * the reply, a call without a result checks less, and an optional call turns failures into an
 * empty value.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;

namespace {

const std::string incompatibleMessage =
    "The server's reply wasn't what this version of the app expects. Update the app or the server.";

struct Remote {
    std::shared_ptr<CannedBackend> backend = std::make_shared<CannedBackend>();
    std::unique_ptr<LibraryStore> store;

    // The replies must be in place before the store is built, because its constructor already
    // calls the backend. Clearing the record afterwards makes calls[0] the first call of the test
    // itself.
    Remote() {
        LibrarySettings settings;
        settings.schoolName = "Hill School";
        backend->reply("settings", settings.toJson());
        backend->reply("asset", base64Encode(std::string("\x89PNG....")));
        store = std::make_unique<LibraryStore>(backend);
        backend->calls.clear();
    }
};

// What a call raised, as text: "result", "library:<case>", "remote:<kind>:<message>".
template <class F>
std::string outcome(F&& run) {
    try {
        run();
        return "result";
    } catch (const LibraryError& e) {
        return "library:" + e.caseName();
    } catch (const RemoteFailure& e) {
        return "remote:" + e.caseName() + ":" + e.message();
    }
}

}  // namespace

TEST(RemoteRoad, ArgumentsGoAsOneFlatObjectInTheirJSONForms) {
    Remote remote;
    remote.backend->reply("probe", Json::object());
    // Must arrive as an explicit null and not be left out of the object.
    std::optional<int64_t> absent;
    LibraryStore::Internals(*remote.store)
        .remoteCallVoid("probe", {{"bookID", 7},
                                  {"barcode", " b1 "},
                                  {"at", Date::fromSince2001(12.5)},
                                  {"data", Bytes{1, 2, 3}},
                                  {"entity", CustomFieldEntity::student},
                                  {"studentID", absent},
                                  {"overrideLimit", false}});
    ASSERT_EQ(remote.backend->calls.size(), 1u);
    EXPECT_EQ(remote.backend->calls[0].name, "probe");
    // Dates travel as seconds since 2001 with their fraction, bytes as base64 (1, 2, 3 gives
    // "AQID") and enum values by name. The text keeps its outer spaces.
    EXPECT_EQ(remote.backend->calls[0].body, Json::parse(R"({"bookID": 7, "barcode": " b1 ", "at": 12.5,
        "data": "AQID", "entity": "student", "studentID": null, "overrideLimit": false})"));

    // Without arguments the body is still an empty object, not null.
    LibraryStore::Internals(*remote.store).remoteCallVoid("probe");
    EXPECT_EQ(remote.backend->calls[1].body, Json::object());
}

TEST(RemoteRoad, RepliesBecomeResultsOrTheFailuresTheyCarry) {
    LibraryError refusal = LibraryError::loanLimitReached("Ada Lovelace", 3);
    // Each reply is read twice, since the type asked for decides what fits: null is a valid
    // optional text but no server info, and 5 is neither.
    struct Case {
        const char* reply;
        std::string wanted;  // what a call for an optional text and for a server info gives
        std::string wantedRecord;
    };
    // The table below keeps a pointer into this string, so it has to outlive the table and stay
    // unchanged. It is used once more after the loop.
    std::string refused = Json{{"error", {{"message", refusal.description()}, {"library", refusal.toJson()}}}}.dump();
    const Case cases[] = {
        {R"({"result": "x"})", "result", "remote:incompatible:" + incompatibleMessage},
        {R"({"result": null})", "result", "remote:incompatible:" + incompatibleMessage},
        {R"({"result": 5})", "remote:incompatible:" + incompatibleMessage,
         "remote:incompatible:" + incompatibleMessage},
        {R"({"result": {"apiVersion": 1, "schemaVersion": 18, "loginsEnabled": true, "schoolName": "", "revision": 4}})",
         "remote:incompatible:" + incompatibleMessage, "result"},
        {R"({"error": {"message": "That needs an administrator."}})", "remote:server:That needs an administrator.",
         "remote:server:That needs an administrator."},
        {R"({"error": {"message": "No.", "library": null}})", "remote:server:No.", "remote:server:No."},
        {refused.c_str(), "library:loanLimitReached", "library:loanLimitReached"},
        // An error body wins over a result beside it.
        {R"({"error": {"message": "No."}, "result": "x"})", "remote:server:No.", "remote:server:No."},
        // A "library" this version can't read makes it no error body.
        {R"({"error": {"message": "No.", "library": {"noSuchCase": {}}}})",
         "remote:incompatible:" + incompatibleMessage, "remote:incompatible:" + incompatibleMessage},
        {R"({"error": "No."})", "remote:incompatible:" + incompatibleMessage,
         "remote:incompatible:" + incompatibleMessage},
        {"{}", "remote:incompatible:" + incompatibleMessage, "remote:incompatible:" + incompatibleMessage},
        {"[]", "remote:incompatible:" + incompatibleMessage, "remote:incompatible:" + incompatibleMessage},
        {"", "remote:incompatible:" + incompatibleMessage, "remote:incompatible:" + incompatibleMessage},
        {"<html>", "remote:incompatible:" + incompatibleMessage, "remote:incompatible:" + incompatibleMessage},
    };
    Remote remote;
    for (const auto& c : cases) {
        // Sets the raw reply text. The reply() helper wraps its value in a "result" member and
        // couldn't produce these malformed bodies.
        remote.backend->replies["probe"] = c.reply;
        EXPECT_EQ(
            outcome([&] { LibraryStore::Internals(*remote.store).remoteCall<std::optional<std::string>>("probe"); }),
            c.wanted)
            << c.reply;
        EXPECT_EQ(outcome([&] { LibraryStore::Internals(*remote.store).remoteCall<ServerInfo>("probe"); }),
                  c.wantedRecord)
            << c.reply;
    }

    // The table compared only the case name; this part checks that the name and the limit of 3
    // survive the trip as well.
    remote.backend->replies["probe"] = refused;
    try {
        LibraryStore::Internals(*remote.store).remoteCall<EmptyResult>("probe");
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_EQ(e, refusal);  // the same case with the same payload as the local road raises
    }
}

TEST(RemoteRoad, CallsWithoutAResultOnlyNeedTheResultMember) {
    Remote remote;
    // The value of "result" isn't decoded, so the wrong type or null is as good as an empty
    // object.
    for (const char* reply : {R"({"result": {}})", R"({"result": 5})", R"({"result": null})"}) {
        remote.backend->replies["probe"] = reply;
        EXPECT_EQ(outcome([&] { LibraryStore::Internals(*remote.store).remoteCallVoid("probe"); }), "result") << reply;
    }
    // Without a "result" member nothing confirms that the call was carried out, so it fails even
    // though the body is valid JSON.
    remote.backend->replies["probe"] = R"({"value": {}})";
    EXPECT_EQ(outcome([&] { LibraryStore::Internals(*remote.store).remoteCallVoid("probe"); }),
              "remote:incompatible:" + incompatibleMessage);
}

TEST(RemoteRoad, BackendFailuresPassThroughExceptForOptionalCalls) {
    Remote remote;
    RemoteFailure unreachable(RemoteFailure::Kind::unreachable, "Couldn't reach the Vevuvez server.");
    // Here the backend itself throws and there is no reply to read. Kind and message must reach
    // the caller unchanged.
    remote.backend->failures.insert({"probe", unreachable});
    EXPECT_EQ(outcome([&] { LibraryStore::Internals(*remote.store).remoteCall<int64_t>("probe"); }),
              "remote:unreachable:Couldn't reach the Vevuvez server.");
    // The same failure gives an empty value when the call is optional.
    EXPECT_EQ(LibraryStore::Internals(*remote.store).remoteCallOptional<Bytes>("probe"), std::nullopt);

    remote.backend->failures.clear();
    remote.backend->reply("probe", "AQID");
    EXPECT_EQ(LibraryStore::Internals(*remote.store).remoteCallOptional<Bytes>("probe"), (Bytes{1, 2, 3}));
    // A null, a value of the wrong type and a refusal by the server all end as nullopt. The caller
    // can't tell them apart, so a call whose reason for failing matters has to use remoteCall.
    for (const char* reply : {R"({"result": null})", R"({"result": 5})", R"({"error": {"message": "No."}})"}) {
        remote.backend->replies["probe"] = reply;
        EXPECT_EQ(LibraryStore::Internals(*remote.store).remoteCallOptional<Bytes>("probe"), std::nullopt) << reply;
    }
}
