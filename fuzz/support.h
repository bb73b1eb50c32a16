#pragma once
// Small helpers shared by the fuzz targets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace nivora::fuzz {

// A broken property of the code under test: say which, and stop as a crash so that
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A file of the source tree (fixtures such as the development signing key).
inline std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(NIVORA_FUZZ_SOURCE_DIR) + "/../" + relative, std::ios::binary);
    if (!in) fail(("cannot read " + relative).c_str());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nivora::fuzz
