/*
 * Keeps API tokens in memory, each with its holder and an expiry that every successful use moves
 * forward, so a token in steady use doesn't lapse. Every method takes the one lock, because they
 * all share the same map.
 */
#include "VevuvezWebServer/Core/ApiTokens.hpp"

#include "VevuvezWebServer/Core/Expiring.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"

namespace vevuvez::web {

std::string ApiTokens::issue(Holder holder, Date now, double lifetime) {
    std::lock_guard guard(lock_);
    pruneExpired(tokens_, now);
    std::string token = randomHex(32);
    tokens_[token] = Token{.holder = std::move(holder), .expires = now.adding(lifetime)};
    return token;
}

std::optional<ApiTokens::Holder> ApiTokens::use(const std::string& token, Date now, double lifetime) {
    std::lock_guard guard(lock_);
    auto found = tokens_.find(token);
    if (found == tokens_.end()) return std::nullopt;
    // The moment of expiry itself is already too late: a token issued at 100 for 60 seconds is
    // refused at 160.
    if (!(found->second.expires > now)) {
        tokens_.erase(found);
        return std::nullopt;
    }
    found->second.expires = now.adding(lifetime);
    return found->second.holder;
}

void ApiTokens::restamp(const std::string& token, const std::string& accountStamp) {
    std::lock_guard guard(lock_);
    if (auto found = tokens_.find(token); found != tokens_.end()) found->second.holder.accountStamp = accountStamp;
}

void ApiTokens::clear() {
    std::lock_guard guard(lock_);
    tokens_.clear();
}

void ApiTokens::revoke(const std::string& token) {
    std::lock_guard guard(lock_);
    tokens_.erase(token);
}

bool ApiTokens::contains(const std::string& token) const {
    std::lock_guard guard(lock_);
    // Looks only at presence, not at the expiry, and doesn't extend it.
    return tokens_.contains(token);
}

}  // namespace vevuvez::web
