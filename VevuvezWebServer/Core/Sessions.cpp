/*
 * Keeps sessions in a map by id, with two ordered indexes by end time: one of all sessions, one of
 * visitors'. lookup() prunes from the front of the first and evicts from the second. Each change
 * to an end time or staff member must keep map and indexes in step, under the one lock.
 */
#include "VevuvezWebServer/Core/Sessions.hpp"

#include "VevuvezWebServer/Core/Tokens.hpp"

namespace vevuvez::web {

// The token must be the map's own key, since its address is stored. That address also keeps apart
// two sessions that end at the same moment.
void SessionStore::index(const std::string& token, Entry& entry) {
    entry.indexed = {entry.session.expires.secondsSince1970, &token};
    // Remembered so that unindex() finds the right indexes by how the entry was filed.
    entry.anonymous = !entry.session.staff;
    byEnd_.insert(entry.indexed);
    if (entry.anonymous) anonymousByEnd_.insert(entry.indexed);
}

void SessionStore::unindex(const Entry& entry) {
    byEnd_.erase(entry.indexed);
    if (entry.anonymous) anonymousByEnd_.erase(entry.indexed);
}

void SessionStore::remove(Entries::iterator it) {
    unindex(it->second);
    entries_.erase(it);
}

SessionStore::Lookup SessionStore::lookup(const std::optional<std::string>& cookie, Date now, double lifetime) {
    std::lock_guard guard(lock_);
    // Only the ended ones are visited: the index holds them first.
    while (!byEnd_.empty() && !(byEnd_.begin()->first > now.secondsSince1970)) {
        remove(entries_.find(*byEnd_.begin()->second));
    }
    if (cookie) {
        if (auto it = entries_.find(*cookie); it != entries_.end()) {
            Entry& entry = it->second;
            entry.session.expires = now.adding(lifetime);
            // The index nodes move to the new end; nothing is allocated.
            Key moved{entry.session.expires.secondsSince1970, entry.indexed.second};
            for (auto* index : {&byEnd_, &anonymousByEnd_}) {
                if (index == &anonymousByEnd_ && !entry.anonymous) continue;
                auto node = index->extract(entry.indexed);
                node.value() = moved;
                index->insert(std::move(node));
            }
            entry.indexed = moved;
            return {it->first, entry.session, false};
        }
    }
    Session fresh;
    fresh.csrf = randomHex(24);
    fresh.expires = now.adding(lifetime);
    std::string id = randomHex(32);
    auto [it, added] = entries_.emplace(id, Entry{fresh, {}, true});
    index(it->first, it->second);
    // A loop, because setStaff() can turn signed-in sessions back into visitors' ones without
    // looking at the limit, so several may be over it.
    while (anonymousByEnd_.size() > anonymousLimit_) {
        // Never the one just made, even when another visitor's ends later.
        auto oldest = anonymousByEnd_.begin();
        if (*oldest->second == id) ++oldest;
        remove(entries_.find(*oldest->second));
    }
    return {std::move(id), std::move(fresh), true};
}

std::optional<Session> SessionStore::find(const std::string& token) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return std::nullopt;
    return it->second.session;
}

bool SessionStore::update(const std::string& token, const std::function<void(Session&)>& change) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return false;
    // Taken out before the change, which may alter the end or the staff member the indexes go by.
    // The change must not call the store: the lock isn't recursive.
    unindex(it->second);
    change(it->second.session);
    index(it->first, it->second);
    return true;
}

bool SessionStore::setStaff(const std::string& token, std::optional<StaffMember> staff,
                            std::optional<std::string> accountStamp) {
    return update(token, [&](Session& session) {
        session.staff = std::move(staff);
        // Tests the staff member just assigned, so signing out also drops the stamp.
        session.accountStamp = session.staff ? std::move(accountStamp) : std::nullopt;
    });
}

void SessionStore::erase(const std::string& token) {
    std::lock_guard guard(lock_);
    if (auto it = entries_.find(token); it != entries_.end()) remove(it);
}

// Each step takes the lock for itself, so none may be held here. The new session counts as a
// visitor's until setStaff() files it again.
std::string SessionStore::replace(const std::string& token, const StaffMember& staff, const std::string& accountStamp,
                                  Date now, double lifetime) {
    erase(token);
    std::string fresh = lookup(std::nullopt, now, lifetime).token;
    setStaff(fresh, staff, accountStamp);
    return fresh;
}

// The indexes point at the entries' keys, so all three are emptied under one lock.
void SessionStore::clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
    byEnd_.clear();
    anonymousByEnd_.clear();
}

size_t SessionStore::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

size_t SessionStore::anonymousCount() const {
    std::lock_guard guard(lock_);
    return anonymousByEnd_.size();
}

}  // namespace vevuvez::web
