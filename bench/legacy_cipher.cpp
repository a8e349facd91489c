// Decrypting one older-product file of 16 MiB (4096-byte pages, 12 reserved) with our page cipher,
// beside the floor: LibTomCrypt's AES-128-OFB doing the same pages with the same IVs. Run with
// --benchmark_repetitions=3 for the min and median; the ratio of the two is what matters.

#include <benchmark/benchmark.h>

#include <random>

#include "VevuvezKit/Legacy/LegacyCipher.hpp"

// Last: its macro "byte" would break the JSON headers.
#include <tomcrypt.h>
#undef byte

namespace {

constexpr size_t pageSize = 4096, reserved = 12, pages = 4096;

const vevuvez::Bytes& file() {
    static const vevuvez::Bytes bytes = [] {
        vevuvez::Bytes b(pageSize * pages);
        std::mt19937 random(1);
        for (auto& byte : b) byte = uint8_t(random());
        b[16] = 0x10;
        b[17] = 0x00;
        b[20] = uint8_t(reserved);
        return b;
    }();
    return bytes;
}

void ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vevuvez::LegacyCipher::decrypt(file(), "Qm7pLw2xTc9vNf4hRk6e"));
    state.SetBytesProcessed(int64_t(state.iterations() * file().size()));
}

void libtomcrypt(benchmark::State& state) {
    register_cipher(&aes_desc);
    int aes = find_cipher("aes");
    auto key = vevuvez::LegacyCipher::key("Qm7pLw2xTc9vNf4hRk6e");
    const auto& in = file();
    for (auto _ : state) {
        vevuvez::Bytes out(in);
        for (size_t n = 1; n <= pages; ++n) {
            size_t start = (n - 1) * pageSize;
            uint8_t iv[16] = {};
            for (int i = 0; i < 4; ++i) iv[i] = uint8_t(n >> (8 * i));
            std::copy_n(in.begin() + ptrdiff_t(start + pageSize - reserved), reserved, iv + 4);
            symmetric_OFB ofb;
            ofb_start(aes, iv, key.data(), 16, 0, &ofb);
            ofb_decrypt(in.data() + start, out.data() + start, pageSize - reserved, &ofb);
            ofb_done(&ofb);
        }
        std::copy_n(in.begin() + 16, 8, out.begin() + 16);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file().size()));
}

}  // namespace

BENCHMARK(ours)->Name("legacyDecrypt/16MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(libtomcrypt)->Name("legacyDecrypt/16MiB/libtomcrypt")->Unit(benchmark::kMillisecond);
