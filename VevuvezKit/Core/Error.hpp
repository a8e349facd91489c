#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vevuvez {

// Base of every error enumeration. Subclasses hold their case and values and give the
// translated text a person reads; what() gives the same text for logs and tests.
class Error : public std::exception {
public:
    ~Error() override = default;
    virtual std::string description() const = 0;
    // The enumeration's case name ("bookOnLoan"), stable for JSON and tests.
    virtual std::string caseName() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatCache_;
};

// What a caught failure says: an Error's description, another exception's what(), else `unknown`.
std::string describedFailure(const std::exception_ptr& failure, std::string_view unknown);

// A value that the operation never takes, whoever sends it: the caller's mistake rather than the
// library's refusal. Its message is a fixed English text, the same on every road.
class InvalidArgument : public Error {
public:
    InvalidArgument(std::string name, std::string message) : name_(std::move(name)), message_(std::move(message)) {}
    const std::string& name() const { return name_; }
    std::string description() const override { return message_; }
    std::string caseName() const override { return "invalidArgument"; }

private:
    std::string name_;
    std::string message_;
};

// An id of a row that isn't there, sent for another table to name (a reading list, a stocktake…):
// the caller's mistake, answered 404 over the API.
class RowNotFound : public InvalidArgument {
public:
    using InvalidArgument::InvalidArgument;
    std::string caseName() const override { return "notFound"; }
};

}  // namespace vevuvez
