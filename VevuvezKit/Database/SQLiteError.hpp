#pragma once

#include <cstdint>
#include <string>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

// A failure of the database: SQLite's result code and message.
class SQLiteError : public Error {
public:
    SQLiteError(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    int32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    // "SQLite error 26: file is not a database"
    std::string description() const override;
    std::string caseName() const override { return "sqliteError"; }

private:
    int32_t code_;
    std::string message_;
};

}  // namespace vevuvez
