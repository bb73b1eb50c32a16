/*
 * Supplies AVX2 versions of the canvas's row blends, chosen at run time. blend_avx2 blends
 * premultiplied RGBA floats into BGRA8 bytes, and bytes_avx2 blends BGRA8 bytes into BGRA8 bytes.
 * Both work eight pixels a step and return how far they got, leaving the remaining pixels to the
 * caller. The public entry points call them only for n ≥ 8 on a processor reporting AVX2;
 * otherwise, and where the vector code is compiled out, they return 0.
 */
#include "render/software/row_blend.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The vector paths rely on GCC-style target attributes and __builtin_cpu_supports, so they are
// built only for such compilers on x86.
#define NIVORA_AVX2 1
#endif

namespace nivora::software {

#ifdef NIVORA_AVX2
namespace {

bool has_avx2() {
    // The static is set on the first call, so the processor query runs once.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// All ones in the lanes of v that lie in [0, kUnseen].
__attribute__((target("avx2"), always_inline)) inline __m256 faint(__m256 v, __m256 zero,
                                                                   __m256 unseen) {
    // Ordered compares fail on NaN, so a NaN lane never counts as faint.
    return _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, unseen, _CMP_LE_OQ));
}

// Two pixels a register (a 128-bit lane each): every lane sees the operations of the
// four-pixel loop, no fused multiply-add, so every byte comes out the same.
__attribute__((target("avx2"))) std::int32_t blend_avx2(RowBlend mode, const float* sa,
                                                        const float* sb, float st, std::uint8_t* d,
                                                        std::int32_t n) {
    const __m256 kv = _mm256_set1_ps(1.0f / 255.0f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps(), unseen = _mm256_set1_ps(kUnseen);
    const __m256 c255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 tv = _mm256_set1_ps(st);
    std::int32_t i = 0;
    // Eight pixels are 32 floats, four registers of two pixels each; the last n % 8 pixels are
    // left to the caller.
    for (; i + 8 <= n; i += 8) {
        std::uint8_t* q = d + static_cast<std::size_t>(i) * 4;
        const float* a = sa + static_cast<std::size_t>(i) * 4;
        const float* b = sb ? sb + static_cast<std::size_t>(i) * 4 : nullptr;
        // The source values themselves, then whether all of them are too faint to count.
        __m256 src[4];
        for (int j = 0; j < 4; ++j) {
            src[j] = _mm256_loadu_ps(a + j * 8);
            if (b)
                src[j] = _mm256_add_ps(
                    src[j], _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + j * 8), src[j]), tv));
        }
        __m256 skip = faint(src[0], zero, unseen);
        for (int j = 1; j < 4; ++j) skip = _mm256_and_ps(skip, faint(src[j], zero, unseen));
        // All 32 values are faint: over and add would change no byte and copy would write zeros,
        // so the eight pixels skip the blend.
        if (_mm256_movemask_ps(skip) == 0xFF) {
            if (mode == RowBlend::Copy)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_setzero_si256());
            continue;
        }
        __m256i out[4];
        for (int j = 0; j < 4; ++j) {
            const __m256 sp = src[j];
            // Swaps red and blue within each pixel; the 0xFF shuffle below broadcasts each pixel's
            // alpha across its lane.
            const __m256 sv = _mm256_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
            __m256 v;
            if (mode == RowBlend::Copy) {
                v = sv;
            } else {
                // Loads the 8 target bytes of the two pixels this register holds, widened to
                // floats.
                const __m256 dv = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + j * 8))));
                if (mode == RowBlend::Over) {
                    const __m256 keep =
                        _mm256_max_ps(_mm256_sub_ps(one, _mm256_shuffle_ps(sp, sp, 0xFF)), zero);
                    v = _mm256_add_ps(sv, _mm256_mul_ps(_mm256_mul_ps(dv, kv), keep));
                } else {
                    v = _mm256_add_ps(_mm256_mul_ps(dv, kv), sv);
                }
            }
            // Adding 0.5 before truncation rounds non-negative values to the nearest integer;
            // out-of-range results are clamped to [0, 255] by the saturating packs below.
            out[j] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, c255), half));
        }
        // The packs work lane by lane; the permutes put the pixels back in order.
        const __m256i p01 = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[0], out[1]), 0xD8);
        const __m256i p23 = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[2], out[3]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(p01, p23), 0xD8));
    }
    return i;
}

}  // namespace
#endif

std::int32_t blend_row_bytes_wide(RowBlend mode, const float* sa, const float* sb, float st,
                                  std::uint8_t* d, std::int32_t n) {
#ifdef NIVORA_AVX2
    // Below eight pixels the vector loop has nothing to do.
    if (n >= 8 && has_avx2()) return blend_avx2(mode, sa, sb, st, d, n);
#endif
    (void)mode;
    (void)sa;
    (void)sb;
    (void)st;
    (void)d;
    (void)n;
    // The void casts only silence unused-parameter warnings when the vector path is compiled out;
    // 0 leaves every pixel to the caller.
    return 0;
}

#ifdef NIVORA_AVX2
namespace {

// s + round(d·(255 − sa)/255) for four pixels a lane as 16-bit words, sa each pixel's
// alpha word.
__attribute__((target("avx2"), always_inline)) inline __m256i over_words(__m256i s16, __m256i d16,
                                                                         __m256i c128,
                                                                         __m256i c255) {
    // Broadcasts word 3 of each four-word pixel, its alpha, over that pixel's words.
    __m256i a = _mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    // d·(255 − a) + 128 is at most 65153, so it fits an unsigned word, and (t + (t >> 8)) >> 8
    // gives round(d·(255 − a)/255). Example: d = 255, a = 0 gives 65153, plus 254, shifted by 8:
    // 255.
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(c255, a)), c128);
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s16, t);
}

// Eight pixels a register: each 128-bit lane does what blend_bgra8_bytes does to four.
__attribute__((target("avx2"))) std::int32_t bytes_avx2(RowBlend mode, const std::uint8_t* s,
                                                        std::uint8_t* d, std::int32_t n) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128), c255 = _mm256_set1_epi16(255);
    const __m256i alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Eight BGRA8 pixels are 32 bytes, one register.
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        auto* q = reinterpret_cast<__m256i*>(d + i * 4);
        if (mode == RowBlend::Copy) {
            _mm256_storeu_si256(q, sv);
            continue;
        }
        // Transparent black leaves the target as it is.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(sv, z)) == -1) continue;
        if (mode == RowBlend::Add) {
            // Saturating byte add, so channels stop at 255.
            _mm256_storeu_si256(q, _mm256_adds_epu8(sv, _mm256_loadu_si256(q)));
            continue;
        }
        // Over: opaque pixels replace the target.
        if (_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_and_si256(sv, alpha_bytes), alpha_bytes)) == -1) {
            _mm256_storeu_si256(q, sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(q);
        // Unpacking widens the low and high two pixels of each lane to words; packus rejoins them
        // in the same lane order, so unlike the float path no permute is needed.
        const __m256i lo =
            over_words(_mm256_unpacklo_epi8(sv, z), _mm256_unpacklo_epi8(dv, z), c128, c255);
        const __m256i hi =
            over_words(_mm256_unpackhi_epi8(sv, z), _mm256_unpackhi_epi8(dv, z), c128, c255);
        _mm256_storeu_si256(q, _mm256_packus_epi16(lo, hi));
    }
    // A multiple of eight; the last n % 8 pixels are left to the caller.
    return i;
}

}  // namespace
#endif

std::int32_t blend_bytes_wide(RowBlend mode, const std::uint8_t* s, std::uint8_t* d,
                              std::int32_t n) {
#ifdef NIVORA_AVX2
    if (n >= 8 && has_avx2()) return bytes_avx2(mode, s, d, n);
#endif
    (void)mode;
    (void)s;
    (void)d;
    (void)n;
    // Returning 0 leaves all pixels to the caller's byte blend.
    return 0;
}

}  // namespace nivora::software
