#include "base/random.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

namespace halvorine::detail {

void secureRandom(std::uint8_t* out, std::size_t size) {
    if (size > INT_MAX || RAND_bytes(out, static_cast<int>(size)) != 1) {
        std::fputs("fatal: the system random source failed\n", stderr);
        std::abort();
    }
}

} // namespace halvorine::detail
