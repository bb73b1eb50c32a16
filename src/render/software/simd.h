#pragma once
// The processor features the software backend's pixel loops use, in one place: which
// vector instructions a build may use unconditionally (SSE2 on every x86-64), which it
// may use after asking the processor (AVX and AVX2, in functions compiled for them),
// and the few helpers whose spelling differs between compilers (prefetch, bit scans).
// Code elsewhere tests NIVORA_SSE2 and NIVORA_AVX and calls the functions below; it
// never names a compiler's builtins itself.
#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define NIVORA_SSE2 1
#endif

// Functions compiled for AVX or AVX2 beside the rest of a file need the compiler's
// per-function target attribute; a compiler without it (MSVC) leaves those paths out.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define NIVORA_AVX 1
#define NIVORA_TARGET(isa) __attribute__((target(isa)))
#endif

#if defined(__GNUC__)
#define NIVORA_ALWAYS_INLINE [[gnu::always_inline]]
#elif defined(_MSC_VER)
#define NIVORA_ALWAYS_INLINE [[msvc::forceinline]]
#else
#define NIVORA_ALWAYS_INLINE
#endif

namespace nivora::software {

// Whether the processor running this has AVX (and the system keeps its registers), and
// AVX2; asked once. Always false where the build has no AVX paths.
inline bool cpu_has_avx() {
#ifdef NIVORA_AVX
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}
inline bool cpu_has_avx2() {
#ifdef NIVORA_AVX
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// A hint that the cache line at p will soon be read.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#elif defined(NIVORA_SSE2)
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

// The index of the lowest set bit of a word that is not zero.
inline int lowest_bit(std::uint64_t word) {
    return std::countr_zero(word);
}

}  // namespace nivora::software
