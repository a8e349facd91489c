#pragma once

// The JSON API's bearer tokens: each stands for a staff member until it has gone unused for its
// lifetime.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez::web {

// Safe from any thread; each operation takes the tokens' own lock.
class ApiTokens {
public:
    ApiTokens() = default;
    ApiTokens(const ApiTokens&) = delete;
    ApiTokens& operator=(const ApiTokens&) = delete;

    // Whom a token was given to: the account's id and its stamp then (LibraryStore::staffStanding).
    struct Holder {
        int64_t staffID = 0;
        std::string accountStamp;
    };

    // A new token of 64 hexadecimal digits living `lifetime` seconds from now; ended tokens go
    // first.
    std::string issue(Holder holder, Date now, double lifetime);
    // Whom a live token was given to; its end moves to now + lifetime. An ended token is removed.
    std::optional<Holder> use(const std::string& token, Date now, double lifetime);
    // The token now stands on the account's stamp as it is after the holder's own change of it.
    void restamp(const std::string& token, const std::string& accountStamp);
    void revoke(const std::string& token);
    // Every token ends: the library behind them is another one.
    void clear();
    bool contains(const std::string& token) const;

private:
    struct Token {
        Holder holder;
        Date expires;
    };
    mutable std::mutex lock_;
    std::map<std::string, Token> tokens_;
};

}  // namespace vevuvez::web
