// One staff sign-in's derivation (PBKDF2-HMAC-SHA256, 25,000 iterations, 32 bytes) with our own
// code and with LibTomCrypt's on the same input; the ratio of the two times is what matters.

#include <benchmark/benchmark.h>

#include "VevuvezKit/Security/Hashes.hpp"

// Last: its macro "byte" would break the JSON headers.
#include <tomcrypt.h>
#undef byte

namespace {

const vevuvez::Bytes password = {'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'};
const vevuvez::Bytes salt = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                             0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f};
constexpr int iterations = 25000;

void ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vevuvez::pbkdf2SHA256(password, salt, iterations, 32));
    }
}

void libtomcrypt(benchmark::State& state) {
    register_hash(&sha256_desc);
    int hash = find_hash("sha256");
    unsigned char out[32];
    for (auto _ : state) {
        unsigned long length = sizeof out;
        pkcs_5_alg2(password.data(), password.size(), salt.data(), salt.size(), iterations, hash, out, &length);
        benchmark::DoNotOptimize(out);
    }
}

void sha256OfOneKilobyte(benchmark::State& state) {
    vevuvez::Bytes data(1024, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(vevuvez::sha256(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024);
}

}  // namespace

BENCHMARK(ours)->Name("pbkdf2SHA256/25000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(libtomcrypt)->Name("pbkdf2SHA256/25000/libtomcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK(sha256OfOneKilobyte)->Name("sha256/1KiB/ours");
