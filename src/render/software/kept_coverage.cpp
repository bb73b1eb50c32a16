#include "render/software/kept_coverage.h"

#include <cstring>

namespace nivora::software {

bool same_key(const CoverageKey& a, const CoverageKey& b) {
    // The matrices byte for byte: a NaN never matches, and -0 differs from 0 only in
    // keeping nothing.
    return std::memcmp(&a.transform, &b.transform, sizeof a.transform) == 0 &&
           a.clip.left == b.clip.left && a.clip.top == b.clip.top && a.clip.right == b.clip.right &&
           a.clip.bottom == b.clip.bottom && a.mode == b.mode && a.aliased == b.aliased &&
           a.tolerance == b.tolerance;
}

CoverageRecorder::CoverageRecorder(SpanSink& next, KeptCoverage& kept, const CoverageKey& key)
    : next_(next), kept_(kept) {
    kept_.valid = true;
    kept_.key = key;
    kept_.runs.clear();
    kept_.partial.clear();
}

void CoverageRecorder::span(std::int32_t y, std::int32_t x0, std::int32_t n,
                            const float* coverage) {
    next_.span(y, x0, n, coverage);
    if (!kept_.valid) return;
    auto at = [&](std::int32_t i) { return coverage ? coverage[i] : 1.0f; };
    // Three kinds of pixel: exactly covered, not covered (which every blend leaves as
    // it is), and the rest, NaN included, kept with its value.
    auto kind = [&](float c) { return c == 1.0f ? 0 : c <= 0.0f ? 1 : 2; };
    for (std::int32_t i = 0; i < n;) {
        const int k = kind(at(i));
        std::int32_t j = i + 1;
        while (j < n && kind(at(j)) == k) ++j;
        if (k == 0) {
            kept_.runs.push_back({y, x0 + i, j - i, -1});
        } else if (k == 2) {
            kept_.runs.push_back(
                {y, x0 + i, j - i, static_cast<std::int32_t>(kept_.partial.size())});
            kept_.partial.insert(kept_.partial.end(), coverage + i, coverage + j);
        }
        i = j;
        if (kept_.runs.size() > kMaxKeptRuns || kept_.partial.size() > kMaxKeptPartial) {
            kept_.valid = false;
            kept_.runs.clear();
            kept_.partial.clear();
            kept_.runs.shrink_to_fit();
            kept_.partial.shrink_to_fit();
            return;
        }
    }
}

}  // namespace nivora::software
