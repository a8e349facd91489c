#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills the whole buffer from the kernel's cryptographically secure source (getrandom).
// It never hands back fewer bytes: without a working source the process stops rather than
// make a key or a nonce from anything weaker.
void fillSecureRandom(std::span<uint8_t> out);

}  // namespace platform
