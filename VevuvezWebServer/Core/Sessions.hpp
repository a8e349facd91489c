#pragma once

// Browser sessions: by id, each with its form token, flash and sound cue, ended ones pruned as
// they are met, and those of visitors who never signed in held to a limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez::web {

struct Flash {
    std::string text;
    bool isError = false;
    std::string link, linkText;  // a page where the message can be acted on; none when empty
    bool operator==(const Flash&) const = default;
};

struct Session {
    std::optional<StaffMember> staff;
    // The stamp of the account as it stood at the sign-in (LibraryStore::staffStanding); none for
    // a session signed in by code without one, which takes the account's stamp when first seen.
    std::optional<std::string> accountStamp;
    std::string csrf;  // 48 hexadecimal digits, made once with the session
    std::optional<Flash> flash;
    std::optional<std::string> sound;  // "checkedOut", "checkedIn", "reserved" or "error"
    Date expires;
};

// Safe from any thread; every operation takes the store's own lock, which is never held while
// anything else is waited for.
class SessionStore {
public:
    // Anyone who can reach the server can make a visitor's session with each request, so their
    // number is held; signed-in sessions are never counted or evicted.
    static constexpr size_t defaultAnonymousLimit = 10'000;

    explicit SessionStore(size_t anonymousLimit = defaultAnonymousLimit) : anonymousLimit_(anonymousLimit) {}
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    struct Lookup {
        std::string token;
        Session session;
        bool isNew;
    };
    // Sessions ended by now go first. A live session's end moves to now + lifetime; a missing,
    // unknown or ended one gives a new session (id of 64 and form token of 48 hexadecimal
    // digits). Past the limit, the visitors' sessions used longest ago go.
    Lookup lookup(const std::optional<std::string>& cookie, Date now, double lifetimeSeconds);

    // The session as it is now; an ended one is still found until a lookup prunes it.
    std::optional<Session> find(const std::string& token) const;
    // Runs `change` on the session under the store's lock; false (and no call) when there is none.
    bool update(const std::string& token, const std::function<void(Session&)>& change);
    // Marks the session as signed in as the staff member (none: a visitor again), with the
    // account's stamp as it stands.
    bool setStaff(const std::string& token, std::optional<StaffMember> staff,
                  std::optional<std::string> accountStamp = std::nullopt);
    void erase(const std::string& token);
    // A new signed-in session in place of `token` (which then names none); its id.
    std::string replace(const std::string& token, const StaffMember& staff, const std::string& accountStamp, Date now,
                        double lifetimeSeconds);
    // Every browser starts again without sign-in state.
    void clear();

    size_t size() const;
    // Sessions without a staff member.
    size_t anonymousCount() const;
    size_t anonymousLimit() const { return anonymousLimit_; }

private:
    // (end, id): the id is the entry's own key, which stays where it is while the entry lives.
    using Key = std::pair<double, const std::string*>;
    struct Entry {
        Session session;
        Key indexed;  // as it stands in the indexes
        bool anonymous;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    void index(const std::string& token, Entry& entry);
    void unindex(const Entry& entry);
    void remove(Entries::iterator it);

    const size_t anonymousLimit_;
    mutable std::mutex lock_;
    Entries entries_;
    std::set<Key> byEnd_;           // every session, the first to end first
    std::set<Key> anonymousByEnd_;  // the visitors' ones
};

}  // namespace vevuvez::web
