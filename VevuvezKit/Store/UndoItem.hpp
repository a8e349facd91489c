#pragma once

#include <cstdint>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// An undoable change as lists show it. JSON: "id", "title", "date" (seconds since 2001).
struct UndoItem {
    int64_t id = 0;
    std::string title;
    Date date;

    Json toJson() const;
    static UndoItem fromJson(const Json& json);
    friend bool operator==(const UndoItem&, const UndoItem&) = default;
};

}  // namespace vevuvez
