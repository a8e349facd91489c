#pragma once

// Requests for books the library does not have, made by pupils (who can join each other's) or
// by staff.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

enum class RequestState { open, ordered, added, declined };

template <>
struct RawValues<RequestState> {
    static constexpr std::array<std::string_view, 4> texts{"open", "ordered", "added", "declined"};
};

// "Requested", "On order", "Added to the library", "Not this time", translated.
std::string title(RequestState state);

struct BookRequest {
    int64_t id = 0;
    std::string title;
    std::string authors;
    std::string isbn;
    std::string note;
    RequestState state = RequestState::open;
    Date requestedAt;
    Date updatedAt;
    int64_t supporters = 0;                // children who asked
    std::vector<std::string> requestedBy;  // their names, by last name, then first name

    Json toJson() const;
    static BookRequest fromJson(const Json& json);
    friend bool operator==(const BookRequest&, const BookRequest&) = default;
};

struct BookRequestOutcome {
    std::optional<BookRequest> request;  // the new or joined request
    std::optional<Book> existing;        // a catalogue book with the requested title
    bool joinedExisting = false;         // the asker was added to an open or ordered request

    Json toJson() const;
    static BookRequestOutcome fromJson(const Json& json);
    friend bool operator==(const BookRequestOutcome&, const BookRequestOutcome&) = default;
};

}  // namespace vevuvez
