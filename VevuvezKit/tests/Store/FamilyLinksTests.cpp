/*
 * Checks the signed links that let a parent open a pupil's library page, and the queue of
 * invitation emails that carries them. Tests with a fixture build a fresh library with links
 * switched on, then issue a token or queue an invitation, and read the result back through the
 * store at a chosen moment. Tokens and queue share the assets table: the signing key sits under
 * "familySecret" and the queue under "familyLinkQueue", so several tests compare or overwrite
 * those entries directly. Issuing a token creates the key when there is none, which is why tests
 * that look at stored state take their snapshot after the first token.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MailFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Mail/FamilyToken.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

using namespace vevuvez;
using vevuvez::testing::MailLibrary;
using vevuvez::testing::refusal;

namespace {

// The pupils are added by member initialisers, so both exist before the constructor body changes
// the settings. Ann's address carries a leading space and a trailing tab, and the reminder test
// expects it back without them.
struct FamilyLibrary : MailLibrary {
    int64_t ann = addPupil({.first = "Ann", .last = "Young", .parentEmail = " ann.parent@home.example\t"});
    int64_t leaver = addPupil({.first = "Lee", .last = "Gone", .parentEmail = "lee@home.example", .leftAt = now});

    FamilyLibrary() {
        setUp([](LibrarySettings& s) {
            s.familyLinks = true;
            // Spaces, a newline and doubled slashes are deliberate: the queue test expects links
            // that begin with ".../pages/family/".
            s.familyBaseURL = " https://library.hillside.example/pages// \n";
            s.schoolName = "Hillside";
        });
    }

    // Reduces the store's answer to an id, or nothing when the token is refused. The time is a
    // double so that a test can ask about a fraction of a second before the expiry.
    std::optional<int64_t> checked(const std::string& token, double atSeconds) {
        auto pupil = store->studentForFamilyToken(token, Date(atSeconds));
        return pupil ? std::optional(pupil->id) : std::nullopt;
    }
    // The whole assets table as one value, so that comparing it before and after a call shows a
    // change to the key, the queue or another entry.
    std::string assets() { return tableRows({"assets"}); }
    std::optional<Bytes> secret() { return store->asset("familySecret"); }
    std::vector<int64_t> queuedPupils() {
        std::vector<int64_t> ids;
        for (const auto& entry : store->queuedFamilyLinks()) ids.push_back(entry.student);
        return ids;
    }
};

std::string upper(std::string s) {
    // toupper is undefined for negative values, and a plain char may be signed, hence the cast to
    // unsigned char.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(FamilyTokens, AreGoodUntilTheirExpirySecondAndNeverAfterZeroDays) {
    FamilyLibrary lib;
    // A quarter second past a whole one. The expected expiry is counted from the whole second, so
    // the fraction must be dropped when the token is made: at now + 30 days the token is already
    // refused, although 30 full days from t would end 0.25 seconds later.
    const double t = double(MailLibrary::now) + 0.25;
    std::string token = lib.store->familyToken(lib.ann, 30, Date(t));
    const double expiry = double(MailLibrary::now + 30 * MailLibrary::day);
    EXPECT_EQ(lib.checked(token, t), lib.ann);
    EXPECT_EQ(lib.checked(token, expiry - 1), lib.ann);
    EXPECT_EQ(lib.checked(token, expiry - 0.001), lib.ann);
    EXPECT_EQ(lib.checked(token, expiry), std::nullopt);

    // With zero days the expiry is the whole second just before t, so the token is dead at the
    // moment it is issued.
    std::string none = lib.store->familyToken(lib.ann, 0, Date(t));
    EXPECT_EQ(lib.checked(none, t), std::nullopt);
    EXPECT_EQ(lib.checked(none, t + 1), std::nullopt);
}

TEST(FamilyTokens, AreReadByTheirNumbersNotTheirSpelling) {
    FamilyLibrary lib;
    const std::string token = lib.store->familyToken(lib.ann, 365, lib.at);
    auto pieces = FamilyToken::split(token);
    ASSERT_TRUE(pieces);
    const std::string id = std::to_string(lib.ann), expiry = FamilyToken::base36(pieces->expiry);
    const std::string sig = pieces->signature;
    // Pins the layout to decimal id, base 36 expiry and signature, joined by dashes. The cases
    // below are assembled from these pieces, so the test stops here if the layout differs.
    ASSERT_EQ(token, id + "-" + expiry + "-" + sig);
    EXPECT_EQ(sig.size(), 32u);
    EXPECT_NE(expiry, upper(expiry));  // the case below means something

    struct Case {
        std::string token;
        bool passes;
    };
    // The signature covers the two numbers, so a plus sign, leading zeros, capitals in the expiry
    // or extra dashes change nothing once the pieces are parsed. The signature itself is compared
    // as text, so its capitals matter. A fourth piece, a missing piece or a stray "!" refuses the
    // token, and 9223372036854775808 is one more than an int64_t can hold.
    const Case cases[] = {
        {token, true},
        {id + "-" + upper(expiry) + "-" + sig, true},
        {"+" + id + "-" + expiry + "-" + sig, true},
        {"000" + id + "-" + expiry + "-" + sig, true},
        {id + "-+" + expiry + "-" + sig, true},
        {"--" + id + "---" + expiry + "--" + sig + "-", true},
        {id + "-" + expiry + "-" + upper(sig), false},
        {id + "-" + expiry + "-" + sig + "-x", false},
        {id + "-" + expiry, false},
        {id + "-" + expiry + "-" + sig.substr(1), false},
        {std::to_string(lib.leaver) + "-" + expiry + "-" + sig, false},           // another pupil's signature
        {id + "-" + FamilyToken::base36(pieces->expiry + 1) + "-" + sig, false},  // a longer life
        {id + "-" + expiry + "!-" + sig, false},
        {"9223372036854775808-" + expiry + "-" + sig, false},
        {id + "-1y2p0ij32e8e8-" + sig, false},  // beyond 64 bits in base 36
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(lib.checked(c.token, MailLibrary::now).has_value(), c.passes);
    }
}

TEST(FamilyTokens, CheckingNeverWrites) {
    FamilyLibrary lib;
    // Without a key no check makes one.
    EXPECT_EQ(lib.checked("1-zzzzzz-00000000000000000000000000000000", MailLibrary::now), std::nullopt);
    // A check against a library without a key has to fail and leave it without one; creating the
    // key belongs to issuing a token.
    EXPECT_EQ(lib.secret(), std::nullopt);

    // The token comes before the snapshot because issuing it stores the key, which would otherwise
    // show up as a difference.
    const std::string token = lib.store->familyToken(lib.ann, 10, lib.at);
    const std::string before = lib.assets();
    const int64_t version = lib.store->dataVersion();
    // One accepted token, one with a damaged signature and one a day past its ten days, so that
    // neither success nor either kind of refusal writes to the assets or moves the data version.
    EXPECT_EQ(lib.checked(token, MailLibrary::now), lib.ann);
    EXPECT_EQ(lib.checked(token + "0", MailLibrary::now), std::nullopt);
    EXPECT_EQ(lib.checked(token, MailLibrary::now + 11 * MailLibrary::day), std::nullopt);
    EXPECT_EQ(lib.assets(), before);
    EXPECT_EQ(lib.store->dataVersion(), version);
}

TEST(FamilyTokens, StopWithTheSettingTheLeaverAndTheKeyButComeBackWithTheSetting) {
    FamilyLibrary lib;
    const std::string token = lib.store->familyToken(lib.ann, 10, lib.at);
    const auto key = lib.secret();
    // Switching links off blocks the check but keeps the key. That is what lets the same token
    // work again once the setting returns, without new links being sent.
    lib.setUp([](LibrarySettings& s) { s.familyLinks = false; });
    EXPECT_EQ(lib.checked(token, MailLibrary::now), std::nullopt);
    EXPECT_EQ(lib.secret(), key);
    lib.setUp([](LibrarySettings& s) { s.familyLinks = true; });
    EXPECT_EQ(lib.checked(token, MailLibrary::now), lib.ann);

    // A leaver is given a token that never opens anything.
    EXPECT_EQ(lib.checked(lib.store->familyToken(lib.leaver, 10, lib.at), MailLibrary::now), std::nullopt);

    // A reset puts a new 32-byte key in place of the old one, so every token signed before it
    // fails, while one issued afterwards works at once.
    lib.store->resetFamilyLinks();
    EXPECT_EQ(lib.checked(token, MailLibrary::now), std::nullopt);
    ASSERT_TRUE(lib.secret());
    EXPECT_EQ(lib.secret()->size(), 32u);
    EXPECT_NE(lib.secret(), key);
    EXPECT_EQ(lib.checked(lib.store->familyToken(lib.ann, 10, lib.at), MailLibrary::now), lib.ann);
}

TEST(FamilyTokens, AShortKeyIsNeverUsedAndTheNextTokenReplacesIt) {
    FamilyLibrary lib;
    // One byte under the 16 that are accepted. The token below is correctly signed with this key
    // and still has a day to run, so the length of the key is the reason it is refused.
    const Bytes shortKey(15, 7);
    lib.store->setAsset("familySecret", shortKey);
    std::string signedWithShort = FamilyToken::make(shortKey, lib.ann, MailLibrary::now + MailLibrary::day);
    EXPECT_EQ(lib.checked(signedWithShort, MailLibrary::now), std::nullopt);

    // Issuing a token finds the stored key too short and stores a fresh one of 32 bytes, which the
    // check then accepts.
    const std::string token = lib.store->familyToken(lib.ann, 10, lib.at);
    ASSERT_TRUE(lib.secret());
    EXPECT_EQ(lib.secret()->size(), 32u);
    EXPECT_EQ(lib.checked(token, MailLibrary::now), lib.ann);

    // A key of 16 bytes is used as it is.
    const Bytes sixteen(16, 9);
    lib.store->setAsset("familySecret", sixteen);
    // Recomputing the signature from the same 16 bytes shows that the stored key was used as it
    // stood and not replaced by a longer one.
    EXPECT_EQ(FamilyToken::split(lib.store->familyToken(lib.ann, 10, lib.at))->signature,
              FamilyToken::signature(sixteen, lib.ann, MailLibrary::now + 10 * MailLibrary::day));
}

TEST(FamilyTokens, AnUnknownPupilGetsNoTokenAndTheLibraryNoKey) {
    FamilyLibrary lib;
    // The pupil is looked up before a key is made, so a refused request leaves nothing behind in
    // the assets.
    auto refused = refusal([&] { lib.store->familyToken(9999, 365, lib.at); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->caseName(), "studentNotFound");
    EXPECT_EQ(lib.secret(), std::nullopt);
}

TEST(FamilyTokens, ALifetimeBeyondSixtyFourBitsIsRefused) {
    FamilyLibrary lib;
    // INT64_MAX days overflow when turned into seconds. INT64_MAX / 86'400 days still fit, but
    // leave less than a day of room for the start time to be added. The same count below zero must
    // be refused as well.
    for (int64_t days : {INT64_MAX, INT64_MAX / 86'400, -(INT64_MAX / 86'400)}) {
        SCOPED_TRACE(days);
        EXPECT_THROW(lib.store->familyToken(lib.ann, days, lib.at), InvalidArgument);
    }
    // 100,000,000 days are 8,640,000,000,000 seconds, far inside 64 bits, so a very long life
    // alone is no reason to refuse.
    EXPECT_NO_THROW(lib.store->familyToken(lib.ann, 100'000'000, lib.at));
}

TEST(FamilyTokens, TheSignatureIsTheFirstHalfOfAnHMACOverBothNumbers) {
    const Bytes key(32, 1);
    // The signed text spells both numbers in decimal, although the token writes the expiry in base
    // 36. Changing this text would invalidate the links already sent out.
    const std::string message = "family:42:1700000000";
    Bytes mac = hmacSHA256(key, ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    // Sixteen of the 32 bytes give the 32 hex characters that the spelling test counts.
    EXPECT_EQ(FamilyToken::signature(key, 42, 1'700'000'000), hexString(ByteView(mac).first(16)));
    EXPECT_EQ(FamilyToken::base36(1'700'000'000), "s44we8");
    // The magnitude of INT64_MIN does not fit in an int64_t, so a conversion that simply negates
    // the number first would overflow. Reading back must accept the same value, in capitals too,
    // and a sign without digits is no number.
    EXPECT_EQ(FamilyToken::base36(INT64_MIN), "-1y2p0ij32e8e8");
    EXPECT_EQ(FamilyToken::fromBase36("-1Y2P0IJ32E8E8"), INT64_MIN);
    EXPECT_EQ(FamilyToken::fromBase36("1y2p0ij32e8e7"), INT64_MAX);
    EXPECT_EQ(FamilyToken::fromBase36("+"), std::nullopt);
}

// ─── The invitation queue ────────────────────────────────────────────────────────────────────

TEST(FamilyLinkQueue, QueueingAgainMovesAPupilToTheEndWithANewLink) {
    FamilyLibrary lib;
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams", .parentEmail = "bob.parent@home.example"});
    EXPECT_EQ(lib.store->queueFamilyLinkEmails(std::vector<int64_t>{lib.ann, bob}, "", lib.at),
              (FamilyMailResult{.queued = 2}));
    const std::string first = lib.store->queuedFamilyLinks()[0].url;
    // Queued five seconds later, so the expiry in the token, and with it the link, differs from
    // the first one. Ann's old entry is replaced and not repeated: the queue goes from Ann, Bob to
    // Bob, Ann.
    EXPECT_EQ(lib.store->queueFamilyLinkEmails(std::vector<int64_t>{lib.ann}, "", lib.at.adding(5)),
              (FamilyMailResult{.queued = 1}));
    auto queue = lib.store->queuedFamilyLinks();
    EXPECT_EQ(lib.queuedPupils(), (std::vector<int64_t>{bob, lib.ann}));
    EXPECT_NE(queue[1].url, first);

    // The base from the settings, trimmed, without its trailing slashes, then a token that opens the page.
    const std::string base = "https://library.hillside.example/pages/family/";
    ASSERT_TRUE(queue[1].url.starts_with(base)) << queue[1].url;
    EXPECT_EQ(lib.checked(queue[1].url.substr(base.size()), MailLibrary::now), lib.ann);
    // The invitation was queued at now + 5 and lives 365 days, so this is exactly its expiry
    // second, the first at which it is refused.
    EXPECT_EQ(lib.checked(queue[1].url.substr(base.size()), MailLibrary::now + 365 * MailLibrary::day + 5),
              std::nullopt);
}

TEST(FamilyLinkQueue, CountsPupilsWithoutAUsableParentAddressAndSkipsLeaversAndUnknownIDs) {
    FamilyLibrary lib;
    // An address without a dot after the @ counts as unusable, just like the missing one below.
    int64_t noDot = lib.addPupil({.first = "Cy", .last = "Twombly", .parentEmail = "cy@localhost"});
    int64_t none = lib.addPupil({.first = "Di", .last = "Fox"});
    // Of five ids, 9999 and the leaver are passed over without being counted, Cy and Di count as
    // having no address, and Ann alone is queued.
    EXPECT_EQ(
        lib.store->queueFamilyLinkEmails(std::vector<int64_t>{9999, lib.leaver, noDot, lib.ann, none}, "", lib.at),
        (FamilyMailResult{.queued = 1, .noAddress = 2}));
    EXPECT_EQ(lib.queuedPupils(), std::vector<int64_t>{lib.ann});

    // Without ids: every current pupil, in name order (Fox, Twombly, Young).
    EXPECT_EQ(lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at),
              (FamilyMailResult{.queued = 1, .noAddress = 2}));
    // An empty list queues nothing and leaves the queue as it was.
    EXPECT_EQ(lib.store->queueFamilyLinkEmails(std::vector<int64_t>{}, "", lib.at), FamilyMailResult{});
    EXPECT_EQ(lib.queuedPupils(), std::vector<int64_t>{lib.ann});
}

TEST(FamilyLinkQueue, LinksComeOnlyFromTheLibrarysOwnAddress) {
    struct Case {
        const char* setting;
        const char* argument;
        bool accepted;
    };
    // The setting alone decides. It needs http or https, in either case, followed by a host; a
    // blank setting is refused even when the argument holds a good address.
    const Case cases[] = {
        {"https://library.hillside.example/pages", "", true},
        {"http://10.0.0.5:8080/", "", true},
        {"HTTPS://Library.Example", "", true},
        {"", "https://attacker.example", false},  // a caller's address never decides
        {"  \n", "https://library.hillside.example", false},
        {"library.hillside.example/pages", "", false},
        {"ftp://library.hillside.example", "", false},
        {"https://", "", false},
        {"mailto:library@hillside.example", "", false},
        {"/", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // A new library for each case, so that the check for an absent queue is not disturbed by
        // an earlier accepted one.
        FamilyLibrary lib;
        lib.setUp([&](LibrarySettings& s) { s.familyBaseURL = c.setting; });
        auto refused =
            refusal([&] { lib.store->queueFamilyLinkEmails(std::vector<int64_t>{lib.ann}, c.argument, lib.at); });
        EXPECT_EQ(!refused, c.accepted);
        if (refused) {
            EXPECT_EQ(refused->caseName(), "missingField");
            EXPECT_EQ(refused->description(), "The web address parents use is required.");
            EXPECT_EQ(lib.store->asset("familyLinkQueue"), std::nullopt);
        } else {
            ASSERT_EQ(lib.store->queuedFamilyLinks().size(), 1u);
            // Every string starts with the empty string, so an empty argument is swapped for "-",
            // which no web address begins with.
            EXPECT_FALSE(lib.store->queuedFamilyLinks()[0].url.starts_with(c.argument[0] ? c.argument : "-"));
        }
    }
}

TEST(FamilyLinkQueue, FamilyLinksOffTouchesNothing) {
    FamilyLibrary lib;
    // Fills the queue first, so that the empty list of reminders at the end comes from the setting
    // and not from an empty queue.
    lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at);
    lib.setUp([](LibrarySettings& s) {
        s.familyLinks = false;
        // While links are on, a blank address is refused with an error. Here the call must return
        // an empty result instead, so the setting has to be looked at before the address.
        s.familyBaseURL = "";
    });
    const std::string before = lib.assets();
    EXPECT_EQ(lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at), FamilyMailResult{});
    EXPECT_EQ(lib.assets(), before);
    EXPECT_EQ(lib.store->familyLinkReminders({}, lib.at), std::vector<PendingReminder>{});
}

TEST(FamilyLinkQueue, AResetDropsTheInvitationsWithTheirDeadLinks) {
    FamilyLibrary lib;
    lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at);
    ASSERT_EQ(lib.queuedPupils(), std::vector<int64_t>{lib.ann});
    // The new key makes the queued links useless, so the queue has to be emptied along with it, or
    // parents would be sent pages that do not open.
    lib.store->resetFamilyLinks();
    EXPECT_EQ(lib.queuedPupils(), std::vector<int64_t>{});
    EXPECT_EQ(lib.store->familyLinkReminders({}, lib.at), std::vector<PendingReminder>{});
}

TEST(FamilyLinkQueue, AnUnreadableQueueCountsAsEmptyAndIsReplaced) {
    FamilyLibrary lib;
    // Text that is not JSON, an object where a list belongs, and a list whose pupil id is a
    // string: each has to read as an empty queue without throwing.
    for (const char* stored : {"not json", "{\"student\": 1}", "[{\"student\": \"x\"}]"}) {
        SCOPED_TRACE(stored);
        lib.store->setAsset("familyLinkQueue", Bytes(stored, stored + std::strlen(stored)));
        EXPECT_EQ(lib.store->queuedFamilyLinks(), std::vector<QueuedLink>{});
    }
    lib.store->queueFamilyLinkEmails(std::vector<int64_t>{lib.ann}, "", lib.at);
    EXPECT_EQ(lib.queuedPupils(), std::vector<int64_t>{lib.ann});
    auto stored = lib.store->asset("familyLinkQueue");
    Json written = Json::parse(stored->begin(), stored->end());
    EXPECT_EQ(written[0]["student"], lib.ann);
    EXPECT_TRUE(written[0]["url"].is_string());
}

TEST(FamilyLinkReminders, FillTheInvitationAndWaitSixHoursAfterAFailure) {
    FamilyLibrary lib;
    int64_t noFirst = lib.addPupil({.first = "", .last = "Solo", .parentEmail = "solo@home.example"});
    // Without a school name the letter is signed "The school library", as the expected body shows.
    lib.setUp([](LibrarySettings& s) { s.schoolName = ""; });
    lib.store->queueFamilyLinkEmails(std::vector<int64_t>{lib.ann, noFirst}, "", lib.at);
    const auto queue = lib.store->queuedFamilyLinks();

    auto invitations = lib.store->familyLinkReminders({}, lib.at);
    ASSERT_EQ(invitations.size(), 2u);
    const PendingReminder& ann = invitations[0];
    EXPECT_EQ(ann.id(), "familyLink-" + std::to_string(lib.ann));
    EXPECT_EQ(ann.studentName, "Ann Young");
    EXPECT_EQ(ann.to, "ann.parent@home.example");
    EXPECT_EQ(ann.subject, "Ann's library page");
    EXPECT_EQ(ann.body,
              "Dear parent or carer of Ann Young,\n\nYou can see what Ann has borrowed from the library, "
              "when it is due back, and how their reading is going, at this private page:\n\n" +
                  queue[0].url +
                  "\n\nAnyone with the link can see it, so please keep it to yourself.\n\nThank you,\n"
                  "The school library");
    EXPECT_EQ(ann.items, (std::vector<PendingReminder::Item>{{lib.ann, "Family link"}}));
    EXPECT_EQ(ann.html, std::nullopt);
    // With no first name the subject falls back to the full name, here the surname alone.
    EXPECT_EQ(invitations[1].subject, "Solo's library page");

    // A cleared parent address still gives the invitation, addressed to nobody.
    lib.db->query("UPDATE students SET parent_email = '' WHERE id = ?", {lib.ann});
    EXPECT_EQ(lib.store->familyLinkReminders({}, lib.at)[0].to, "");

    ReminderLogSummary log;
    // The log is keyed by the reminder's id. Five hours after a failure Ann is held back and the
    // other pupil remains; at exactly six hours she is due again.
    log.failed["familyLink-" + std::to_string(lib.ann)] = lib.at.adding(-5 * MailLibrary::hour);
    EXPECT_EQ(lib.store->familyLinkReminders(log, lib.at).size(), 1u);
    log.failed["familyLink-" + std::to_string(lib.ann)] = lib.at.adding(-6 * MailLibrary::hour);
    EXPECT_EQ(lib.store->familyLinkReminders(log, lib.at).size(), 2u);

    // A pupil who has left since stays queued but is invited no more.
    lib.db->query("UPDATE students SET left_at = ? WHERE id = ?", {MailLibrary::now, noFirst});
    EXPECT_EQ(lib.store->familyLinkReminders({}, lib.at).size(), 1u);
    EXPECT_EQ(lib.store->queuedFamilyLinks().size(), 2u);
}
