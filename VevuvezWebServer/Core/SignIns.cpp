/*
 * signInStaff ties the rest together: it asks the throttle, then the lock on name and address,
 * reads the account in one store call, has the pool derive the key while the store is free, and
 * completes the sign-in in another store call. Refusals feed the lock counts and the throttle,
 * which later attempts meet first. The pool passes its answers between threads through a promise
 * in each job. The address tables each have a mutex of their own and drop their stalest entry when
 * full, which bounds their memory.
 */
#include "VevuvezWebServer/Core/SignIns.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/HTTP/Forwarding.hpp"

namespace vevuvez::web {

// Shared by the waiting caller and the worker. It holds copies of the hash and the password, so
// the worker reads nothing that belongs to the caller.
struct PasswordChecks::Job {
    PasswordHash stored;
    std::string password;
    std::promise<bool> matched;
};

PasswordChecks::PasswordChecks(unsigned threads, size_t queueLimit, size_t waitingLimit, size_t waitingPerAddress,
                               double waitSeconds, Matcher matcher)
    : queueLimit_(queueLimit),
      waitingLimit_(waitingLimit),
      waitingPerAddress_(waitingPerAddress),
      waitSeconds_(waitSeconds),
      matcher_(std::move(matcher)) {
    // One thread even when 0 is asked for, or queued jobs would never be answered. The threads
    // start in the body, once the lock, the queue and matcher_ that work() reads are built.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { work(); });
}

std::pair<unsigned, size_t> PasswordChecks::sizeFor(unsigned workers) {
    // A derivation takes tens of milliseconds, and staff sign in a few times a day.
    size_t capacity = std::max<size_t>(2, workers / 2);
    // With 8 workers the capacity is 4: 2 threads and 2 queued. With 2 workers it is 2: 1 thread
    // and 1 queued.
    unsigned threads = capacity >= 4 ? 2 : 1;
    return {threads, capacity - threads};
}

PasswordChecks::~PasswordChecks() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so a thread between testing its condition and falling asleep can't
        // miss the wake-up that follows.
        stopping_ = true;
    }
    wake_.notify_all();
    room_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void PasswordChecks::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping. Jobs still queued are done first, so callers
            // blocked in check get their answer before the destructor's join returns.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        std::optional<bool> matched;
        std::exception_ptr failure;
        // An exception leaving a thread's function would end the process, so it is carried to the
        // caller, where matched.get() throws it again.
        try {
            matched = matcher_ ? matcher_(job->stored, job->password) : job->stored.matches(job->password);
        } catch (...) {
            failure = std::current_exception();
        }
        // Free before the answer, so the caller's next check finds the room.
        {
            std::lock_guard guard(lock_);
            --inFlight_;
        }
        // One finished job frees one place, so waking one waiter is enough.
        room_.notify_one();
        if (failure) {
            job->matched.set_exception(failure);
        } else {
            job->matched.set_value(*matched);
        }
    }
}

std::optional<bool> PasswordChecks::check(const PasswordHash& stored, const std::string& password,
                                          const std::string& address) {
    const std::string client = http::clientKey(address);
    auto job = std::make_shared<Job>(Job{stored, password, {}});
    std::future<bool> matched = job->matched.get_future();
    {
        std::unique_lock guard(lock_);
        if (stopping_) return std::nullopt;
        if (inFlight_ >= capacity()) {
            // The lookup adds a zero entry for a newcomer. A refusal takes it out again, or the
            // map would grow with every client turned away.
            auto& mine = waiting_[client];
            if (waitingTotal_ >= waitingLimit_ || mine >= waitingPerAddress_) {
                if (mine == 0) waiting_.erase(client);
                return std::nullopt;
            }
            ++mine;
            ++waitingTotal_;
            // The lock is released during the wait and held again afterwards. The condition is
            // tested after each wake, since a newcomer may have taken the freed place first.
            bool roomCame = room_.wait_for(guard, std::chrono::duration<double>(waitSeconds_),
                                           [&] { return stopping_ || inFlight_ < capacity(); });
            // Given back whatever the outcome, or waits that time out would use up the waiting
            // room for good.
            --waitingTotal_;
            if (--waiting_[client] == 0) waiting_.erase(client);
            if (!roomCame || stopping_) return std::nullopt;
        }
        // Counted under the same hold of the lock that saw the room, so two callers can't both
        // take the last place.
        ++inFlight_;
        queue_.push_back(job);
    }
    wake_.notify_one();
    return matched.get();
}

size_t PasswordChecks::inFlight() {
    std::lock_guard guard(lock_);
    return inFlight_;
}

size_t PasswordChecks::waiting() {
    std::lock_guard guard(lock_);
    return waitingTotal_;
}

std::optional<int> SignInThrottle::retryAfter(const std::string& address, Date now) {
    std::lock_guard guard(lock_);
    auto found = failures_.find(http::clientKey(address));
    if (found == failures_.end()) return std::nullopt;
    auto& times = found->second;
    while (!times.empty() && now.secondsSince1970 - times.front() >= 60) times.pop_front();
    if (times.empty()) {
        failures_.erase(found);
        return std::nullopt;
    }
    if (times.size() < limit_) return std::nullopt;
    // With a limit of 20 and the oldest of twenty failures 45.5 seconds old, 14.5 seconds are left
    // and the answer is 15. Once that failure leaves the window nineteen remain, and the address
    // may try again.
    return std::max(1, int(std::ceil(60 - (now.secondsSince1970 - times.front()))));
}

void SignInThrottle::failed(const std::string& address, Date now) {
    const std::string client = http::clientKey(address);
    std::lock_guard guard(lock_);
    // Only a newcomer needs a place; a client already known adds to its own entry and pushes
    // nobody out.
    if (!failures_.contains(client) && failures_.size() >= addressesRemembered) {
        // The address whose last failure is oldest has the least to tell.
        auto stalest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
            double lastA = a.second.empty() ? 0 : a.second.back(), lastB = b.second.empty() ? 0 : b.second.back();
            return lastA < lastB;
        });
        failures_.erase(stalest);
    }
    auto& times = failures_[client];
    // The newest limit_ times are all retryAfter needs: whether there are that many within the
    // minute, and when the oldest of them leaves it.
    times.push_back(now.secondsSince1970);
    while (times.size() > limit_) times.pop_front();
}

// The address is the key as it stands, without http::clientKey, so contains finds it only in the
// same spelling.
void StaffAddresses::note(const std::string& address, Date now) {
    std::lock_guard guard(lock_);
    if (!lastSeen_.contains(address) && lastSeen_.size() >= addressesRemembered) {
        auto stalest = std::min_element(lastSeen_.begin(), lastSeen_.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
        lastSeen_.erase(stalest);
    }
    lastSeen_[address] = now.secondsSince1970;
}

bool StaffAddresses::contains(const std::string& address, Date now) {
    std::lock_guard guard(lock_);
    auto found = lastSeen_.find(address);
    // An address that is too old is merely not reported; its entry stays until note refreshes it
    // or needs the place.
    return found != lastSeen_.end() && now.secondsSince1970 - found->second < rememberedSeconds;
}

std::string AddressLocks::key(const std::string& name, const std::string& address) {
    // User names compare by ASCII letters alone, as the staff table's NOCASE does.
    std::string key = text::trimmedSpacesAndTabs(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The zero byte keeps name and address apart, so that two different pairs don't run together
    // into one key.
    return key + '\0' + http::clientKey(address);
}

std::optional<std::string> AddressLocks::refusal(const std::string& name, const std::string& address, Date now) {
    std::lock_guard guard(lock_);
    auto found = counts_.find(key(name, address));
    // Zero marks a run of failures still short of a lock. Its entry has to stay, or the count
    // would start over.
    if (found == counts_.end() || found->second.lockedUntil == 0) return std::nullopt;
    double left = found->second.lockedUntil - now.secondsSince1970;
    if (left <= 0) {
        counts_.erase(found);
        return std::nullopt;
    }
    // Rounded up, so 61 seconds left reads as 2 minutes and the text never says 0.
    auto minutes = int64_t(std::ceil(left / 60));
    return VevuvezLocalisation::plural(minutes, "Too many wrong passwords. Try again in %@ minute.",
                                       "Too many wrong passwords. Try again in %@ minutes.");
}

bool AddressLocks::failed(const std::string& name, const std::string& address, Date now) {
    std::lock_guard guard(lock_);
    std::string k = key(name, address);
    if (!counts_.contains(k) && counts_.size() >= remembered) {
        auto stalest = std::min_element(counts_.begin(), counts_.end(),
                                        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        counts_.erase(stalest);
    }
    Count& count = counts_[k];
    count.last = now.secondsSince1970;
    // Failures don't age: days may pass between them, and the run still ends only with a success,
    // a lock or the loss of its entry.
    if (++count.failures < LibraryStore::wrongPasswordsToLock) return false;
    // The fresh Count puts failures back to 0, so after the lock a full run is needed for the next
    // one.
    count = Count{.lockedUntil = std::floor(now.secondsSince1970 + LibraryStore::signInLockSeconds),
                  .last = now.secondsSince1970};
    return true;
}

void AddressLocks::succeeded(const std::string& name, const std::string& address) {
    std::lock_guard guard(lock_);
    counts_.erase(key(name, address));
}

std::string SignInRefused::description() const {
    if (status_ == 429) return tr("Too many failed sign-ins from this computer. Try again in a minute.");
    return tr("The server is busy signing others in. Try again in a moment.");
}

StaffStanding signInStaff(AppState& app, const std::string& username, const std::string& password,
                          const std::string& address, Date now) {
    // Outside the try, so being told to wait doesn't count as another failure and prolong the
    // wait.
    if (auto wait = app.signInThrottle.retryAfter(address, now)) throw SignInRefused(429, *wait);
    try {
        // Inside the try, so attempts on a locked name still count towards the throttle.
        if (auto locked = app.addressLocks.refusal(username, address, now)) throw LibraryError::invalidLogin(*locked);
        auto attempt = app.withStore([&](LibraryStore& s) -> std::optional<LibraryStore::SignInAttempt> {
            if (s.isRemote()) return std::nullopt;
            return s.beginSignIn(username, now);
        });
        // A library reached over the network checks passwords on its own server.
        if (!attempt) {
            // The pool is not used and addressLocks counts nothing on this path, but a
            // LibraryError still reaches the throttle through the catch below.
            return app.withStore([&](LibraryStore& s) {
                return StaffStanding{.member = s.signIn(username, password, now), .stamp = {}};
            });
        }
        bool matched = false;
        // A refusal from beginSignIn skips the derivation but goes on like a wrong password:
        // counted for the name and address, then thrown with its own text.
        if (!attempt->refusal) {
            std::optional<bool> checked = app.passwordChecks.check(attempt->stored, password, address);
            if (!checked) throw SignInRefused(503, 2);
            matched = *checked;
        }
        if (!matched) {
            // Counted here for this address alone, never on the account for everyone.
            if (app.addressLocks.failed(username, address, now) && attempt->staffID) {
                app.withStore([&](LibraryStore& s) {
                    for (const StaffMember& member : s.staffMembers()) {
                        if (member.id == *attempt->staffID)
                            s.logActivity("Sign-in locked after wrong passwords", address, member, now);
                    }
                });
            }
            throw LibraryError::invalidLogin(attempt->refusal.value_or(tr("That user name or password isn't right.")));
        }
        StaffMember member = app.withStore([&](LibraryStore& s) { return s.finishSignIn(*attempt, true, now); });
        // Cleared only once finishSignIn has returned; if it throws, the run of failures stands.
        app.addressLocks.succeeded(username, address);
        // finishSignIn found the account's password as it was read, so the stamp is of this one.
        return StaffStanding{.member = member, .stamp = LibraryStore::staffStamp(member.id, attempt->stored)};
    } catch (const LibraryError&) {
        // Only a refusal counts: a busy pool (SignInRefused) says nothing of the password, and
        // desks sharing one address retry it.
        app.signInThrottle.failed(address, now);
        throw;
    }
}

}  // namespace vevuvez::web
