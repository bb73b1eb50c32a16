#include "render/software/blend.h"

#include <cstring>

namespace nivora::software {

namespace {

#ifdef NIVORA_AVX

// All ones in the lanes of v that lie in [0, kUnseen].
__attribute__((target("avx2"), always_inline)) inline __m256 faint(__m256 v, __m256 zero,
                                                                   __m256 unseen) {
    return _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, unseen, _CMP_LE_OQ));
}

// Two pixels a register (a 128-bit lane each): every lane sees the operations of the
// four-pixel loop, no fused multiply-add, so every byte comes out the same.
NIVORA_TARGET("avx2")
std::int32_t blend_avx2(Blend mode, const float* sa, const float* sb, float st, std::uint8_t* d,
                        std::int32_t n) {
    const __m256 kv = _mm256_set1_ps(1.0f / 255.0f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps(), unseen = _mm256_set1_ps(kUnseen);
    const __m256 c255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 tv = _mm256_set1_ps(st);
    std::int32_t i = 0;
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
        if (_mm256_movemask_ps(skip) == 0xFF) {
            if (mode == Blend::Copy)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_setzero_si256());
            continue;
        }
        __m256i out[4];
        for (int j = 0; j < 4; ++j) {
            const __m256 sp = src[j];
            const __m256 sv = _mm256_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
            __m256 v;
            if (mode == Blend::Copy) {
                v = sv;
            } else {
                const __m256 dv = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + j * 8))));
                if (mode == Blend::Over) {
                    const __m256 keep =
                        _mm256_max_ps(_mm256_sub_ps(one, _mm256_shuffle_ps(sp, sp, 0xFF)), zero);
                    v = _mm256_add_ps(sv, _mm256_mul_ps(_mm256_mul_ps(dv, kv), keep));
                } else {
                    v = _mm256_add_ps(_mm256_mul_ps(dv, kv), sv);
                }
            }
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

#endif

// Blends n pixels (sa, or sa + (sb − sa)·st value by value when sb is given) into the
// BGRA8 bytes at d, eight pixels a step on processors with AVX2, with the arithmetic of
// the four-pixel loop of blend_row in the same order, so the bytes are the same. Returns
// how many pixels it blended from the start: a multiple of eight, 0 without AVX2.
std::int32_t blend_row_bytes_wide(Blend mode, const float* sa, const float* sb, float st,
                                  std::uint8_t* d, std::int32_t n) {
#ifdef NIVORA_AVX
    if (n >= 8 && cpu_has_avx2()) return blend_avx2(mode, sa, sb, st, d, n);
#endif
    (void)mode;
    (void)sa;
    (void)sb;
    (void)st;
    (void)d;
    (void)n;
    return 0;
}

#ifdef NIVORA_AVX
// s + round(d·(255 − sa)/255) for four pixels a lane as 16-bit words, sa each pixel's
// alpha word.
__attribute__((target("avx2"), always_inline)) inline __m256i over_words(__m256i s16, __m256i d16,
                                                                         __m256i c128,
                                                                         __m256i c255) {
    __m256i a = _mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(c255, a)), c128);
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s16, t);
}

// Eight pixels a register: each 128-bit lane does what blend_bgra8_bytes does to four.
NIVORA_TARGET("avx2")
std::int32_t bytes_avx2(Blend mode, const std::uint8_t* s, std::uint8_t* d, std::int32_t n) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128), c255 = _mm256_set1_epi16(255);
    const __m256i alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        auto* q = reinterpret_cast<__m256i*>(d + i * 4);
        if (mode == Blend::Copy) {
            _mm256_storeu_si256(q, sv);
            continue;
        }
        // Transparent black leaves the target as it is.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(sv, z)) == -1) continue;
        if (mode == Blend::Add) {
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
        const __m256i lo =
            over_words(_mm256_unpacklo_epi8(sv, z), _mm256_unpacklo_epi8(dv, z), c128, c255);
        const __m256i hi =
            over_words(_mm256_unpackhi_epi8(sv, z), _mm256_unpackhi_epi8(dv, z), c128, c255);
        _mm256_storeu_si256(q, _mm256_packus_epi16(lo, hi));
    }
    return i;
}

#endif

// Blends n BGRA8 pixels `s` into the BGRA8 pixels `d` as blend_bgra8_bytes does (over,
// add or copy), eight pixels a step on processors with AVX2, with the same arithmetic,
// so the bytes are the same. Returns how many pixels it blended from the start: a
// multiple of eight, 0 without AVX2.
std::int32_t blend_bytes_wide(Blend mode, const std::uint8_t* s, std::uint8_t* d, std::int32_t n) {
#ifdef NIVORA_AVX
    if (n >= 8 && cpu_has_avx2()) return bytes_avx2(mode, s, d, n);
#endif
    (void)mode;
    (void)s;
    (void)d;
    (void)n;
    return 0;
}

}  // namespace

Blend to_blend(PrimitiveBlend b) {
    switch (b) {
        case PrimitiveBlend::Add:
            return Blend::Add;
        case PrimitiveBlend::Min:
            return Blend::Min;
        case PrimitiveBlend::Copy:
            return Blend::Copy;
        default:
            return Blend::Over;
    }
}

Blend to_blend(CompositeMode m) {
    switch (m) {
        case CompositeMode::Plus:
            return Blend::Add;
        case CompositeMode::Copy:
            return Blend::Copy;
        default:
            return Blend::Over;
    }
}

void blend_row(SoftwareBitmap& t, Blend mode, const float* sa, const float* sb, float st,
               std::int32_t y, std::int32_t x0, std::int32_t n) {
    // The source pixel i: sa itself, or sa + (sb − sa)·st (see RowSink).
    float px[4];
    auto source = [&](std::int32_t i) -> const float* {
        const float* a = sa + i * 4;
        if (!sb) return a;
        const float* b = sb + i * 4;
        for (int c = 0; c < 4; ++c) px[c] = a[c] + (b[c] - a[c]) * st;
        return px;
    };
    if (t.format() == PixelFormat::Float) {
        float* d = t.write_floats(y, x0, n);
        for (std::int32_t i = 0; i < n; ++i) blend_pixel(mode, source(i), 1.0f, d + i * 4);
        return;
    }
    constexpr float k = 1.0f / 255.0f;
    std::uint8_t* d = t.write_bytes(y, x0, n);
    auto byte = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(v * 255.0f + 0.5f));
    };
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    if (mode != Blend::Min) {
        // Four pixels at a time with the same arithmetic, in the same order, as below.
        const __m128 kv = _mm_set1_ps(k), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
        const __m128 c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128 tv = _mm_set1_ps(st);
        const __m128i z = _mm_setzero_si128();
        const __m128 unseen = _mm_set1_ps(kUnseen);
        i = blend_row_bytes_wide(mode, sa, sb, st, d, n);
        auto faint = [&](const float* p) {
            const __m128 v = _mm_loadu_ps(p);
            return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, unseen));
        };
        for (; i + 4 <= n; i += 4) {
            std::uint8_t* q = d + i * 4;
            {
                // Four source pixels too faint to change a byte (see kUnseen) leave the
                // target's bytes as they are under over and add, so they are skipped;
                // copied, they are zero bytes.
                __m128 none = faint(sa + i * 4);
                for (int j = 1; j < 4; ++j) none = _mm_and_ps(none, faint(sa + (i + j) * 4));
                if (sb)
                    for (int j = 0; j < 4; ++j) none = _mm_and_ps(none, faint(sb + (i + j) * 4));
                if (_mm_movemask_ps(none) == 0xF) {
                    if (mode == Blend::Copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), z);
                    continue;
                }
            }
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
            const __m128i dq[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                                   _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
            __m128i out[4];
            for (int j = 0; j < 4; ++j) {
                __m128 sp = _mm_loadu_ps(sa + (i + j) * 4);
                if (sb) {
                    const __m128 b = _mm_loadu_ps(sb + (i + j) * 4);
                    sp = _mm_add_ps(sp, _mm_mul_ps(_mm_sub_ps(b, sp), tv));
                }
                const __m128 sv = _mm_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
                __m128 v;
                if (mode == Blend::Over) {
                    const __m128 keep =
                        _mm_max_ps(_mm_sub_ps(one, _mm_shuffle_ps(sp, sp, 0xFF)), zero);
                    v = _mm_add_ps(sv, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(dq[j]), kv), keep));
                } else if (mode == Blend::Add) {
                    v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(dq[j]), kv), sv);
                } else {
                    v = sv;
                }
                // No clamp: the conversion and the saturating packs below give 0 for
                // anything below zero (or NaN) and 255 for anything above one.
                out[j] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, c255), half));
            }
            const __m128i packed =
                _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), packed);
        }
    }
#endif
    switch (mode) {
        case Blend::Over:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                // An opaque source replaces the pixel; alpha above 1 must not darken it.
                const float keep = std::max(1.0f - p[3], 0.0f);
                const float b = p[2] + (static_cast<float>(q[0]) * k) * keep;
                const float g = p[1] + (static_cast<float>(q[1]) * k) * keep;
                const float r = p[0] + (static_cast<float>(q[2]) * k) * keep;
                const float a = p[3] + (static_cast<float>(q[3]) * k) * keep;
                q[0] = byte(b);
                q[1] = byte(g);
                q[2] = byte(r);
                q[3] = byte(a);
            }
            break;
        case Blend::Add:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                const float b = static_cast<float>(q[0]) * k + p[2];
                const float g = static_cast<float>(q[1]) * k + p[1];
                const float r = static_cast<float>(q[2]) * k + p[0];
                const float a = static_cast<float>(q[3]) * k + p[3];
                q[0] = byte(b);
                q[1] = byte(g);
                q[2] = byte(r);
                q[3] = byte(a);
            }
            break;
        case Blend::Copy:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                q[0] = byte(p[2]);
                q[1] = byte(p[1]);
                q[2] = byte(p[0]);
                q[3] = byte(p[3]);
            }
            break;
        case Blend::Min:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                float f[4] = {q[2] * k, q[1] * k, q[0] * k, q[3] * k};
                blend_pixel(mode, p, 1.0f, f);
                q[0] = byte(f[2]);
                q[1] = byte(f[1]);
                q[2] = byte(f[0]);
                q[3] = byte(f[3]);
            }
            break;
    }
}

void blend_bgra8_bytes(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Blend mode) {
    std::int32_t i = blend_bytes_wide(mode, s, d, n);
#ifdef NIVORA_SSE2
    const __m128i z = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128), c255 = _mm_set1_epi16(255);
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        // Transparent black leaves the target as it is.
        __m128i* q = reinterpret_cast<__m128i*>(d + i * 4);
        if (mode == Blend::Copy) {
            _mm_storeu_si128(q, sv);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sv, z)) == 0xFFFF) continue;
        if (mode == Blend::Add) {
            _mm_storeu_si128(q, _mm_adds_epu8(sv, _mm_loadu_si128(q)));
            continue;
        }
        // Over: opaque pixels replace the target.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(sv, alpha_bytes), alpha_bytes)) ==
            0xFFFF) {
            _mm_storeu_si128(q, sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(q);
        auto half = [&](__m128i s16, __m128i d16) {
            // Each pixel's 255 − alpha in all four of its channels.
            __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
            a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
            __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)), c128);
            t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
            return _mm_add_epi16(s16, t);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(sv, z), _mm_unpacklo_epi8(dv, z));
        const __m128i hi = half(_mm_unpackhi_epi8(sv, z), _mm_unpackhi_epi8(dv, z));
        _mm_storeu_si128(q, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t* p = s + i * 4;
        std::uint8_t* q = d + i * 4;
        for (int c = 0; c < 4; ++c) {
            std::int32_t v = p[c];
            if (mode == Blend::Add) {
                v += q[c];
            } else if (mode == Blend::Over) {
                std::int32_t t = q[c] * (255 - p[3]) + 128;
                v += (t + (t >> 8)) >> 8;
            }
            q[c] = static_cast<std::uint8_t>(std::min(v, 255));
        }
    }
}

#ifdef NIVORA_SSE2
void span_bgra8_sse2(std::uint8_t* d, const float* s, const float* cov, std::int32_t n,
                     Blend blend) {
    const __m128 kv = _mm_set1_ps(1.0f / 255.0f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i z = _mm_setzero_si128();
    auto to_bytes = [&](__m128 v, std::uint8_t* q) {
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        const __m128i w = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, c255), half));
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(w, z), z);
        const std::int32_t bits = _mm_cvtsi128_si32(b);
        std::memcpy(q, &bits, 4);
    };
    for (std::int32_t i = 0; i < n; ++i, d += 4, s += 4) {
        const float c = cov[i];
        if (c <= 0.0f) continue;
        const __m128 sp = _mm_loadu_ps(s);
        const __m128 sv = _mm_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
        if (blend == Blend::Over) {
            if (c >= 1.0f && s[3] >= 1.0f) {
                to_bytes(sv, d);
                d[3] = 255;
                continue;
            }
            if (s[3] <= 0.0f && s[0] <= 0.0f && s[1] <= 0.0f && s[2] <= 0.0f) continue;
        }
        std::int32_t bits;
        std::memcpy(&bits, d, 4);
        const __m128i di = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(di), kv);
        const __m128 cv = _mm_set1_ps(c);
        __m128 v;
        if (blend == Blend::Over) {
            const __m128 keep = _mm_set1_ps(1.0f - s[3] * c);
            v = _mm_add_ps(_mm_mul_ps(sv, cv), _mm_mul_ps(f, keep));
        } else if (blend == Blend::Add) {
            v = _mm_add_ps(f, _mm_mul_ps(sv, cv));
        } else {  // Copy
            v = _mm_add_ps(f, _mm_mul_ps(cv, _mm_sub_ps(sv, f)));
        }
        to_bytes(v, d);
    }
}
#endif

}  // namespace nivora::software

namespace nivora::software {

SolidByteTable::SolidByteTable(const float c[4], Blend mode) {
    SoftwareBitmap levels({256, 1}, PixelFormat::Bgra8, true);
    for (std::int32_t i = 0; i < 256; ++i) std::memset(levels.write_row_bytes(0) + i * 4, i, 4);
    float row[256 * 4];
    for (std::size_t i = 0; i < 256 * 4; i += 4) std::copy(c, c + 4, &row[i]);
    blend_row(levels, mode, row, nullptr, 0.0f, 0, 0, 256);
    std::memcpy(table_, levels.row_bytes(0), sizeof table_);
}

void SolidByteTable::apply(std::uint8_t* d, std::int32_t n) {
    for (std::int32_t i = 0; i < n;) {
#ifdef NIVORA_SSE2
        // Four pixels equal to the last one looked up are replaced in one store.
        if (have_ && i + 4 <= n) {
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            const __m128i same = _mm_cmpeq_epi32(q, _mm_set1_epi32(static_cast<int>(last_in_)));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                 _mm_set1_epi32(static_cast<int>(last_out_)));
                i += 4;
                d += 16;
                continue;
            }
        }
#endif
        std::uint32_t in;
        std::memcpy(&in, d, 4);
        if (!have_ || in != last_in_) {
            const std::uint8_t out[4] = {table_[d[0] * 4 + 0], table_[d[1] * 4 + 1],
                                         table_[d[2] * 4 + 2], table_[d[3] * 4 + 3]};
            last_in_ = in;
            std::memcpy(&last_out_, out, 4);
            have_ = true;
        }
        std::memcpy(d, &last_out_, 4);
        ++i;
        d += 4;
    }
}

}  // namespace nivora::software
