/*
 * Makes and checks the signed links that let a family see a pupil's page, and keeps a queue of
 * emails inviting parents to use them. The signing key and the queue are both stored as assets.
 * Queuing signs a link per pupil and saves the list, the reminder step turns waiting entries into
 * messages without removing them, and removal is a separate call. Resetting replaces the key and
 * empties the queue together.
 */
#include <curl/curl.h>

#include <cmath>
#include <memory>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/FamilyToken.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Store/Calls/Reminders.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr const char* secretKey = "familySecret";
constexpr const char* queueKey = "familyLinkQueue";
constexpr const char* upsertAsset =
    "INSERT INTO assets(key, data) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET data = excluded.data";

// The length must not fall below FamilyToken::shortestSecret, or familySecret would reject the
// stored key and make a new one on each call.
Bytes newSecret() { return randomBytes(32); }

// The signing key, made and stored when the library has none it may use.
Bytes familySecret(LibraryStore& store) {
    // A key that is too short is treated like a missing one. Replacing it ends every link signed
    // with it.
    auto secret = store.asset(secretKey);
    if (secret && secret->size() >= FamilyToken::shortestSecret) return *secret;
    Bytes made = newSecret();
    store.setAsset(secretKey, made);
    return made;
}

// `days` after `now` in whole seconds, truncated toward zero; refused beyond 64 bits.
int64_t expiryAfter(int64_t days, Date now) {
    int64_t span = 0;
    // The product is checked before use: about 1.07e14 days is the most whose seconds fit in 64
    // bits. One day after 1000.7 gives 87400.7, cut to 87400.
    if (!__builtin_mul_overflow(days, int64_t(86'400), &span)) {
        const double ends = std::trunc(now.secondsSince1970 + double(span));
        // The bound lies just under 2^63, about 9.223e18, so the cast below stays defined. A NaN
        // fails the comparison and is refused as well.
        if (std::fabs(ends) < 9.2e18) return int64_t(ends);
    }
    throw InvalidArgument("days", tr("A family link can't last that long."));
}

}  // namespace

// Gives the setting trimmed and without closing slashes, so that adding "/family/" yields a single
// slash, or nothing if it isn't an http or https address with a host.
std::optional<std::string> familyLinkBase(const std::string& setting) {
    std::string base = text::trimmed(setting);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flag lets curl parse schemes it can't transfer, leaving the choice of scheme to the test
    // below. A setting with no scheme at all fails here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // curl allocates the text it returns, so it is copied and then freed with curl_free. A part
    // that can't be read comes back empty.
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::string();
        std::string out(value);
        curl_free(value);
        return out;
    };
    const std::string scheme = text::lowercased(part(CURLUPART_SCHEME));
    if ((scheme != "http" && scheme != "https") || part(CURLUPART_HOST).empty()) return std::nullopt;
    return base;
}

namespace {

// If an entry can't be written as JSON, the result is an empty list, so what is stored can still
// be parsed.
Bytes encodedQueue(const std::vector<QueuedLink>& queue) {
    std::string text;
    try {
        Json list = Json::array();
        for (const auto& entry : queue) list.push_back(entry.toJson());
        text = list.dump();
    } catch (...) {
        text = "[]";
    }
    return Bytes(text.begin(), text.end());
}

}  // namespace

// ─── Tokens ──────────────────────────────────────────────────────────────────────────────────

std::string LibraryStore::familyToken(int64_t studentID, int64_t days, Date now) {
    if (remote_) return remoteCall(calls::familyToken, studentID, days);
    if (!student(studentID)) throw LibraryError::studentNotFound();
    // Worked out first, so a refused length throws before familySecret could store a new key.
    const int64_t expiry = expiryAfter(days, now);
    return FamilyToken::make(familySecret(*this), studentID, expiry);
}

std::optional<Student> LibraryStore::studentForFamilyToken(const std::string& token, Date now) {
    // A remote store never answers tokens; the check is made only where the key is kept.
    if (remote_ || !settings().familyLinks) return std::nullopt;
    auto pieces = FamilyToken::split(token);
    // Good strictly before the expiry: one ending at 5000 already fails at 5000.
    if (!pieces || !(now.secondsSince1970 < double(pieces->expiry))) return std::nullopt;
    // Read directly rather than through familySecret, so that checking a token never creates a
    // key.
    auto secret = asset(secretKey);
    if (!secret || secret->size() < FamilyToken::shortestSecret || !FamilyToken::signedBy(*secret, *pieces))
        return std::nullopt;
    auto pupil = student(pieces->studentID);
    // A leaver's link stops working at once, even with time left on it.
    if (!pupil || pupil->leftAt) return std::nullopt;
    return pupil;
}

void LibraryStore::resetFamilyLinks() {
    if (remote_) return remoteCall(calls::resetFamilyLinks);
    const Bytes secret = newSecret();
    // Invitations already queued carry links the new key no longer signs.
    transaction([&] {
        // Key and queue change in one transaction, so no queued link outlives the key that signed
        // it.
        db_.query(upsertAsset, {SQLiteValue(secretKey), SQLiteValue(secret)});
        db_.query("DELETE FROM assets WHERE key = ?", {SQLiteValue(queueKey)});
    });
}

// ─── The invitation queue ────────────────────────────────────────────────────────────────────

FamilyMailResult LibraryStore::queueFamilyLinkEmails(const std::optional<std::vector<int64_t>>& studentIDs,
                                                     const std::string& baseURL, Date now) {
    if (remote_) return remoteCall(calls::queueFamilyLinkEmails, studentIDs, baseURL);
    // A caller's idea of the address (a page's Host header among them) never decides where valid
    // tokens are sent: only the administrator's setting does.
    (void)baseURL;
    const LibrarySettings s = settings();
    // Tested before the address, so a library with links switched off gets an empty result and no
    // error about a missing setting.
    if (!s.familyLinks) return {};
    const auto base = familyLinkBase(s.familyBaseURL);
    if (!base) throw LibraryError::missingField(tr("The web address parents use"));

    std::vector<Student> pupils;
    if (studentIDs) {
        // Ids that match no pupil are passed over without being counted.
        for (int64_t id : *studentIDs)
            if (auto pupil = student(id)) pupils.push_back(std::move(*pupil));
    } else {
        pupils = searchStudents("", std::nullopt, false);
    }

    FamilyMailResult result;
    std::optional<Bytes> secret;  // read, or made, with the first link
    std::vector<QueuedLink> queue = queuedFamilyLinks();
    for (const auto& pupil : pupils) {
        // Needed for listed ids, which may name leavers; the search above already excludes them.
        if (pupil.leftAt) continue;
        if (!isValidEmailAddress(text::trimmedSpacesAndTabs(pupil.parentEmail))) {
            ++result.noAddress;
            continue;
        }
        if (!secret) secret = familySecret(*this);
        std::string link = *base + "/family/" + FamilyToken::make(*secret, pupil.id, expiryAfter(familyLinkDays, now));
        // A new link replaces the pupil's waiting one, so the queue holds at most one entry per
        // pupil.
        std::erase_if(queue, [&](const QueuedLink& entry) { return entry.student == pupil.id; });
        queue.push_back({pupil.id, std::move(link)});
        ++result.queued;
    }
    setAsset(queueKey, encodedQueue(queue));
    return result;
}

void LibraryStore::removeQueuedFamilyLink(int64_t studentID) {
    std::vector<QueuedLink> queue = queuedFamilyLinks();
    // Without a matching entry the stored queue is left untouched.
    if (std::erase_if(queue, [&](const QueuedLink& entry) { return entry.student == studentID; }) == 0) return;
    setAsset(queueKey, encodedQueue(queue));
}

// Anything that can't be read as a list of links counts as an empty queue; one bad entry is enough
// for that.
std::vector<QueuedLink> LibraryStore::queuedFamilyLinks() {
    auto stored = asset(queueKey);
    if (!stored) return {};
    try {
        Json list = Json::parse(stored->begin(), stored->end());
        if (!list.is_array()) return {};
        std::vector<QueuedLink> queue;
        for (const auto& entry : list) queue.push_back(QueuedLink::fromJson(entry));
        return queue;
    } catch (...) {
        return {};
    }
}

// Reads the queue but leaves it as it is, so an entry is offered again on later calls until
// removeQueuedFamilyLink takes it out, unless the log holds it back.
std::vector<PendingReminder> LibraryStore::familyLinkReminders(const ReminderLogSummary& log, Date now,
                                                               double retryAfter) {
    const LibrarySettings s = settings();
    if (!s.familyLinks) return {};
    const std::string school = s.schoolName.empty() ? tr("School") : s.schoolName;
    std::vector<PendingReminder> invitations;
    for (const auto& entry : queuedFamilyLinks()) {
        auto pupil = student(entry.student);
        // Checked again because the pupil may have left or been removed since the link was queued.
        // The address is likewise taken from the record as it stands now.
        if (!pupil || pupil->leftAt) continue;
        if (log.heldBack(reminderLogKey(ReminderKind::familyLink, entry.student), now, retryAfter)) continue;
        const std::string full = pupil->fullName();
        const std::map<std::string, std::string> values{
            {"student", full},
            {"firstName", pupil->firstName.empty() ? full : pupil->firstName},
            {"school", school},
            {"link", entry.url},
        };
        invitations.push_back(
            {.kind = ReminderKind::familyLink,
             .studentID = pupil->id,
             .studentName = full,
             .to = text::trimmedSpacesAndTabs(pupil->parentEmail),
             .subject = ReminderText::fill(ReminderText::familyLinkSubject(), values),
             .body = ReminderText::fill(ReminderText::signedOff(ReminderText::familyLinkBody(), s.schoolName), values),
             .items = {{pupil->id, tr("Family link")}}});
    }
    return invitations;
}

}  // namespace vevuvez
