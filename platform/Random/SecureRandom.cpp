/*
 * Asks getrandom repeatedly until the span is full, as one call may return fewer bytes; an empty
 * span makes no call.
 */
#include "platform/Random/SecureRandom.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void fillSecureRandom(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            // Interrupted calls are simply repeated; other errors end here.
            std::fprintf(stderr, "getrandom failed: %s\n", std::strerror(errno));
            std::abort();
        }
    }
}

}  // namespace platform
