/*
 * Gives errors their what() text and turns a caught exception into a message.
 */
#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

const char* Error::what() const noexcept {
    try {
        // The member keeps the text alive after return; the next what() call replaces it.
        whatCache_ = description();
    } catch (...) {
        whatCache_ = "error";
    }
    return whatCache_.c_str();
}

std::string describedFailure(const std::exception_ptr& failure, std::string_view unknown) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(unknown);
    }
}

}  // namespace vevuvez
