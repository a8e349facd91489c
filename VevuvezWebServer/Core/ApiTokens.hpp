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

    // A new token of 64 hexadecimal digits living `lifetime` seconds from now; ended tokens go
    // first.
    std::string issue(int64_t staffID, Date now, double lifetime);
    // The staff id a live token stands for; its end moves to now + lifetime. An ended token is
    // removed.
    std::optional<int64_t> use(const std::string& token, Date now, double lifetime);
    void revoke(const std::string& token);
    bool contains(const std::string& token) const;

private:
    struct Token {
        int64_t staffID = 0;
        Date expires;
    };
    mutable std::mutex lock_;
    std::map<std::string, Token> tokens_;
};

}  // namespace vevuvez::web
