#pragma once

#include <string>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

// A call's reply read as the store reads every reply: its "result", or what its error body
// carries raised; anything else is an unexpected reply.
Json remoteResultOf(const std::string& reply);

}  // namespace vevuvez
