#pragma once

// A plain library file with a store on it and a second connection to look at its rows.

#include <memory>
#include <string>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::testing {

inline const Date t0 = Date(1'700'000'000);

struct Library {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(path, std::nullopt);
    SQLiteDatabase peek{path, std::nullopt};

    std::string text(const std::string& sql, const std::vector<SQLiteValue>& values = {}) {
        auto rows = peek.query(sql, values);
        return rows.empty() ? "(none)" : rows.front().string("v");
    }
    std::optional<std::string> setting(const std::string& key) {
        auto rows = peek.query("SELECT value FROM settings WHERE key = ?", {key});
        if (rows.empty()) return std::nullopt;
        return rows.front().string("value");
    }
};

// What an operation gave, as text: its result, "library:<message>" or "sqlite".
template <class F>
std::string outcome(F&& run) {
    try {
        if constexpr (std::is_void_v<decltype(run())>) {
            run();
            return "done";
        } else {
            auto result = run();
            if constexpr (std::is_same_v<decltype(result), StaffMember>)
                return "signed in " + result.username;
            else
                return result;
        }
    } catch (const LibraryError& e) {
        return "library:" + e.description();
    } catch (const InvalidArgument& e) {
        return "argument:" + e.description();
    } catch (const SQLiteError&) {
        return "sqlite";
    }
}

}  // namespace vevuvez::testing
