#pragma once

// Staff sign-in as the web pages and the JSON API do it, safe under floods: each password's key
// is derived on a small pool of threads of its own with a bounded queue, outside the store, and a
// client address that keeps failing is refused before any derivation.

#include <condition_variable>
#include <cstddef>
#include <deque>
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

// Password derivations on threads of their own. A caller waits for its answer, so the pool and
// its queue together hold at most `capacity()` request workers; a server gives it fewer than
// half of its workers, and the others stay free for everything else.
class PasswordChecks {
public:
    PasswordChecks(unsigned threads, size_t queueLimit);
    // For a server of `workers` request workers.
    static std::pair<unsigned, size_t> sizeFor(unsigned workers);
    ~PasswordChecks();
    PasswordChecks(const PasswordChecks&) = delete;
    PasswordChecks& operator=(const PasswordChecks&) = delete;

    // Whether the password matches, derived on one of the pool's threads while the caller waits;
    // none at once, with no derivation, when every thread is busy and the queue is full.
    std::optional<bool> check(const PasswordHash& stored, const std::string& password);
    size_t capacity() const { return threads_.size() + queueLimit_; }

private:
    struct Job;
    void work();

    const size_t queueLimit_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    size_t inFlight_ = 0;  // queued or being derived
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Failed sign-ins by client address over the last minute.
class SignInThrottle {
public:
    static constexpr size_t failuresPerMinute = 20;
    static constexpr size_t addressesRemembered = 4096;

    // Whole seconds until the address may try again; none when it may now.
    std::optional<int> retryAfter(const std::string& address, Date now);
    void failed(const std::string& address, Date now);

private:
    std::mutex lock_;
    std::map<std::string, std::deque<double>> failures_;  // times, oldest first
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
// the app's password pool while the store is free for others. Throws LibraryError invalidLogin
// or SignInRefused.
StaffMember signInStaff(AppState& app, const std::string& username, const std::string& password,
                        const std::string& address, Date now = Date::now());

}  // namespace vevuvez::web
