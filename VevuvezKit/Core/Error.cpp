#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

const char* Error::what() const noexcept {
    try {
        whatCache_ = description();
    } catch (...) {
        whatCache_ = "error";
    }
    return whatCache_.c_str();
}

}  // namespace vevuvez
