#pragma once

#include <string>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// The answer of lending or returning many codes at once. JSON: "titles" and "failures", each
// failure with "code" and "message".
struct BulkResult {
    // One code that could not be lent or returned: the code as passed, trimmed, and the
    // description of the error that refused it.
    struct Failure {
        std::string code;
        std::string message;

        Json toJson() const;
        static Failure fromJson(const Json& json);
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    std::vector<std::string> titles;  // of the books done, in the order of the codes
    std::vector<Failure> failures;

    Json toJson() const;
    static BulkResult fromJson(const Json& json);
    friend bool operator==(const BulkResult&, const BulkResult&) = default;
};

}  // namespace vevuvez
