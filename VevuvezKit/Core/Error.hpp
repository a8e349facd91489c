#pragma once

#include <exception>
#include <string>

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

}  // namespace vevuvez
