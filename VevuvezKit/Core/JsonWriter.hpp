#pragma once

// Writes JSON as nlohmann's serializer does, its own code printing every string and number, with
// no tree of values in between: for answers of thousands of rows written as they are read.

#include <algorithm>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out)
        : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {}
    JsonWriter& raw(std::string_view text) {
        out_.append(text);
        return *this;
    }
    JsonWriter& string(std::string_view text) {
        // Printable ASCII but for the quote and the backslash is printed as it is; the rest
        // (escapes, UTF-8 checked and bad bytes replaced) is the serializer's.
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; })) {
            out_.push_back('"');
            out_.append(text);
            out_.push_back('"');
            return *this;
        }
        scratch_.get_ref<std::string&>().assign(text);  // the scratch value keeps its buffer
        serializer_.dump(scratch_, false, false, 0);
        return *this;
    }
    template <typename Scalar>
    JsonWriter& value(Scalar scalar) {
        serializer_.dump(Json(scalar), false, false, 0);
        return *this;
    }

private:
    std::string& out_;
    nlohmann::detail::serializer<Json> serializer_;
    Json scratch_ = "";
};

}  // namespace vevuvez
