#pragma once

// Staff sign-in as the web pages and the JSON API do it, safe under floods: each password's key
// is derived on a small pool of threads of its own with a bounded queue, outside the store, and a
// client address that keeps failing is refused before any derivation.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez::web {

class AppState;

// Password derivations on threads of their own. A caller waits for its answer: the pool and its
// queue hold `capacity()` callers, and a check that finds them full waits its turn, up to ten
// seconds, in a waiting room of `waitingLimit` places, `waitingPerAddress` of them for one client
// (http::clientKey). The server runs its sign-ins on a pool of `holds()` threads of their own (the
// routes that wait long), so however many wait, the request workers stay free for everything
// else; the room's bound is what keeps that pool's threads from all waiting. Desks opened at once
// behind one address all sign in, trying again when told the pool is busy, while a flood of wrong
// passwords is stopped by the failures counted for its address (signInStaff).
class PasswordChecks {
public:
    static constexpr double defaultWaitSeconds = 10;
    static constexpr size_t defaultWaiting = 16;
    static constexpr size_t defaultWaitingPerAddress = 8;

    // What a derivation answers; PasswordHash::matches but in tests.
    using Matcher = std::function<bool(const PasswordHash& stored, const std::string& password)>;

    PasswordChecks(unsigned threads, size_t queueLimit, size_t waitingLimit = 0,
                   size_t waitingPerAddress = defaultWaitingPerAddress, double waitSeconds = defaultWaitSeconds,
                   Matcher matcher = {});
    // For a server of `workers` request workers.
    static std::pair<unsigned, size_t> sizeFor(unsigned workers);
    ~PasswordChecks();
    PasswordChecks(const PasswordChecks&) = delete;
    PasswordChecks& operator=(const PasswordChecks&) = delete;

    // Whether the password matches, derived on one of the pool's threads while the caller waits;
    // none, with no derivation, when every thread is busy and the queue is full and no room came
    // free in time (at once when the waiting room has no place for the address).
    std::optional<bool> check(const PasswordHash& stored, const std::string& password, const std::string& address = "");
    size_t capacity() const { return threads_.size() + queueLimit_; }
    // The most callers it holds at once, waiting or checked.
    size_t holds() const { return capacity() + waitingLimit_; }
    // Checks being derived or queued, and checks waiting for room, now.
    size_t inFlight();
    size_t waiting();

private:
    struct Job;
    void work();

    const size_t queueLimit_;
    const size_t waitingLimit_;
    const size_t waitingPerAddress_;
    const double waitSeconds_;
    const Matcher matcher_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable room_;  // a place in the pool came free
    std::deque<std::shared_ptr<Job>> queue_;
    size_t inFlight_ = 0;  // queued or being derived
    std::map<std::string, size_t> waiting_;
    size_t waitingTotal_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Failures by key (a client address, a session) over the last minute: failed sign-ins, and the
// wrong IDs typed on the pupils' pages, which would otherwise tell who is who. An address counts
// as its client (http::clientKey: an IPv6 /64 is one).
class SignInThrottle {
public:
    static constexpr size_t failuresPerMinute = 20;
    static constexpr size_t addressesRemembered = 4096;

    explicit SignInThrottle(size_t limit = failuresPerMinute) : limit_(limit) {}

    // Whole seconds until the address may try again; none when it may now.
    std::optional<int> retryAfter(const std::string& address, Date now);
    void failed(const std::string& address, Date now);

private:
    const size_t limit_;
    std::mutex lock_;
    std::map<std::string, std::deque<double>> failures_;  // times, oldest first
};

// Wrong passwords counted per user name and client address: the fifth in a row from one address
// locks that name for that address, as the library locks an account, while the right password from
// anywhere else still signs in. So a pupil's computer that keeps failing can't keep staff out. An
// address counts as its client (http::clientKey), as for the throttle.
class AddressLocks {
public:
    static constexpr size_t remembered = 4096;

    // The lock text while the name is locked for the address, else none.
    std::optional<std::string> refusal(const std::string& name, const std::string& address, Date now);
    // True when this failure locks the name for the address.
    bool failed(const std::string& name, const std::string& address, Date now);
    void succeeded(const std::string& name, const std::string& address);

private:
    struct Count {
        int64_t failures = 0;
        double lockedUntil = 0;  // seconds since 1970; 0: not locked
        double last = 0;
    };
    static std::string key(const std::string& name, const std::string& address);
    std::mutex lock_;
    std::map<std::string, Count> counts_;
};

// The client addresses staff were signed in from lately, so that the server keeps them room to
// connect when others hold connections open.
class StaffAddresses {
public:
    static constexpr double rememberedSeconds = 8 * 3600;
    static constexpr size_t addressesRemembered = 1024;

    void note(const std::string& address, Date now = Date::now());
    bool contains(const std::string& address, Date now = Date::now());

private:
    std::mutex lock_;
    std::map<std::string, double> lastSeen_;
};

// A sign-in not tried: the address failed too often (429) or the pool is full (503).
class SignInRefused : public vevuvez::Error {
public:
    SignInRefused(int status, int retryAfter) : status_(status), retryAfter_(retryAfter) {}
    int status() const { return status_; }
    int retryAfter() const { return retryAfter_; }  // seconds
    std::string description() const override;
    std::string caseName() const override { return status_ == 429 ? "tooManySignIns" : "signInsBusy"; }

private:
    int status_;
    int retryAfter_;
};

// The enabled account for a right password, as LibraryStore::signIn, with the key derived on
// the app's password pool while the store is free for others, and wrong passwords counted by
// AddressLocks in place of the account's own count. Throws LibraryError invalidLogin or
// SignInRefused. The account's stamp is that of the password that matched.
StaffStanding signInStaff(AppState& app, const std::string& username, const std::string& password,
                          const std::string& address, Date now = Date::now());

}  // namespace vevuvez::web
