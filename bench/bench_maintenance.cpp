// The maintenance services' heavy steps: digesting a downloaded installer (up to
// 64 MiB, in 64 KiB pieces) and checking a manifest signature.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "maintenance/crypto.h"
#include "maintenance/report.h"

namespace {

using namespace nivora;

// Writes a file of range(0) bytes to the temporary folder, then times only file_sha256_hex over it
// and reports the throughput; the file is removed once the loop ends.
void BM_FileSha256(benchmark::State& state) {
    auto path = std::filesystem::temp_directory_path() / "nivora-bench-digest.bin";
    std::string data(static_cast<std::size_t>(state.range(0)), '\0');
    // Each byte comes from a product of its index, so the contents vary rather than being all
    // zero.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 2654435761u >> 24);
    {
        // The stream lives in its own scope, so the file is closed and flushed before it is
        // digested.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    for (auto _ : state) benchmark::DoNotOptimize(file_sha256_hex(path));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    std::filesystem::remove(path);
}
// The two sizes are 1 MiB and 16 MiB.
BENCHMARK(BM_FileSha256)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The key pair and signature are made once, before the timed loop, so only verification is
// measured.
void BM_Ed25519Verify(benchmark::State& state) {
    auto pair = ed25519_generate();
    std::string message = "nivora-update-v1:1.0.5:https://nivora.ru/files/Nivora-Setup-1.0.5.exe:" +
                          std::string(64, 'a');
    auto sig = ed25519_sign(pair->seed, message);
    for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(pair->public_key, message, *sig));
}
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

}  // namespace
