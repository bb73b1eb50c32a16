/*
 * Turns UTF-8 text into filled glyph polygons, and measures line widths, with stb_truetype reading
 * a font embedded in the program. Face::get parses the face once per process and returns null if
 * it cannot, so layout_text then returns false and measure_text_line returns 0. decode yields code
 * points, shape_lines splits them at line feeds into lines of glyph indices with widths in font
 * units, and layout_text scales these, aligns lines and the block in the layout rectangle and
 * flattens each outline into polygon points.
 */
#include "render/software/text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "render/fonts.h"

namespace nivora::software {

namespace {

struct GlyphShape {
    std::vector<stbtt_vertex> vertices;
    int advance = 0;
};

// The parsed embedded face with its glyph outlines, read once per process.
class Face {
  public:
    // call_once runs the parse a single time even when threads race; if the data is empty or
    // stbtt_InitFont fails, the face stays null and no later call retries. stbtt_InitFont keeps
    // pointing into these bytes, so they have to outlive the face.
    static Face* get() {
        static std::once_flag once;
        static std::unique_ptr<Face> face;
        std::call_once(once, [] {
            auto f = std::make_unique<Face>();
            const auto data = embedded_dejavu_sans();
            if (!data.empty() && stbtt_InitFont(&f->info_, data.data(),
                                                stbtt_GetFontOffsetForIndex(data.data(), 0))) {
                stbtt_GetFontVMetrics(&f->info_, &f->ascent_, &f->descent_, &f->line_gap_);
                face = std::move(f);
            }
        });
        return face.get();
    }

    // Caches outline and advance per glyph index under the mutex. stb allocates the vertex array,
    // so it is copied and then freed; a glyph without an outline keeps an empty list but still has
    // its advance. unordered_map keeps element references valid across inserts, so the returned
    // reference survives later calls.
    const GlyphShape& glyph(int glyph_index) {
        std::lock_guard lock(mutex_);
        auto it = glyphs_.find(glyph_index);
        if (it != glyphs_.end()) return it->second;
        GlyphShape g;
        stbtt_vertex* v = nullptr;
        const int n = stbtt_GetGlyphShape(&info_, glyph_index, &v);
        if (n > 0) g.vertices.assign(v, v + n);
        stbtt_FreeShape(&info_, v);
        int lsb = 0;
        stbtt_GetGlyphHMetrics(&info_, glyph_index, &g.advance, &lsb);
        return glyphs_.emplace(glyph_index, std::move(g)).first->second;
    }
    // stb_truetype gives index 0 for code points the font lacks; shape_lines also uses 0 to mean
    // no previous glyph, so no kerning follows such a glyph.
    int glyph_index(char32_t cp) { return stbtt_FindGlyphIndex(&info_, static_cast<int>(cp)); }
    int kern(int a, int b) { return stbtt_GetGlyphKernAdvance(&info_, a, b); }
    float scale_for_em(float size) { return stbtt_ScaleForMappingEmToPixels(&info_, size); }
    int ascent_ = 0, descent_ = 0, line_gap_ = 0;

  private:
    stbtt_fontinfo info_{};
    std::mutex mutex_;
    std::unordered_map<int, GlyphShape> glyphs_;
};

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string decode(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
        // continuation byte or 0xF8 and above gives 0. For 0xC3, 0xC3 >> 5 is 6, so two bytes with
        // payload 0x03.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc >> 6) != 2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is consumed, so decoding resumes at the next byte: a trailing 0xE2
        // 0x82 gives two U+FFFD, one for the cut-off lead and one for the stray continuation byte.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

struct Line {
    std::vector<int> glyphs;
    float width = 0.0f;  // font units
};

// Always yields at least one line, empty for empty text. A carriage return is dropped so CRLF acts
// as LF, and prev resets at each line so kerning never spans lines; a width is the advances plus
// kerning between neighbours.
std::vector<Line> shape_lines(Face& face, const std::u32string& text) {
    std::vector<Line> lines(1);
    int prev = 0;
    for (char32_t cp : text) {
        if (cp == U'\n') {
            lines.emplace_back();
            prev = 0;
            continue;
        }
        if (cp == U'\r') continue;
        const int g = face.glyph_index(cp);
        Line& line = lines.back();
        if (prev) line.width += static_cast<float>(face.kern(prev, g));
        line.width += static_cast<float>(face.glyph(g).advance);
        line.glyphs.push_back(g);
        prev = g;
    }
    return lines;
}

}  // namespace

float measure_text_line(std::string_view utf8, float size) {
    Face* face = Face::get();
    if (!face) return 0.0f;
    const auto lines = shape_lines(*face, decode(utf8));
    float w = 0.0f;
    for (const Line& l : lines) w = std::max(w, l.width);
    return w * face->scale_for_em(size);
}

bool layout_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                 float tolerance, TextOutline& out) {
    Face* face = Face::get();
    if (!face) return false;
    const float scale = face->scale_for_em(format.size);
    const auto lines = shape_lines(*face, decode(utf8));
    // stb reports descent as negative, so subtracting it adds the depth below the baseline: ascent
    // 800, descent −200 and gap 100 at scale 0.02 give 22 per line.
    const float line_height =
        static_cast<float>(face->ascent_ - face->descent_ + face->line_gap_) * scale;
    const float block = line_height * static_cast<float>(lines.size());
    float top = layout.top;
    // Near leaves the block at the top; nothing clips it, so a block taller than the layout spills
    // outside.
    if (format.paragraph == ParagraphAlignment::Center)
        top = layout.top + (layout.height() - block) * 0.5f;
    else if (format.paragraph == ParagraphAlignment::Far)
        top = layout.bottom - block;
    out.polygons.clear();
    out.embolden = format.weight >= 600;
    out.embolden_width = format.size * (format.weight >= 700 ? 0.045f : 0.03f);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        const float w = line.width * scale;
        float pen = layout.left;
        if (format.alignment == TextAlignment::Center)
            pen = layout.left + (layout.width() - w) * 0.5f;
        else if (format.alignment == TextAlignment::Trailing)
            pen = layout.right - w;
        const float baseline =
            top + line_height * static_cast<float>(li) + static_cast<float>(face->ascent_) * scale;
        float x = pen;
        int prev = 0;
        for (int g : line.glyphs) {
            if (prev) x += static_cast<float>(face->kern(prev, g)) * scale;
            const GlyphShape& shape = face->glyph(g);
            auto map = [&](float gx, float gy) {
                return PointF{x + gx * scale, baseline - gy * scale};
            };
            Polygon* cur = nullptr;
            PointF last{};
            for (const stbtt_vertex& v : shape.vertices) {
                const PointF p = map(v.x, v.y);
                // Each move opens a polygon; a vertex before the first move is skipped because cur
                // is still null.
                if (v.type == STBTT_vmove) {
                    out.polygons.emplace_back();
                    cur = &out.polygons.back();
                    cur->push_back(p);
                } else if (cur && v.type == STBTT_vline) {
                    cur->push_back(p);
                } else if (cur && (v.type == STBTT_vcurve || v.type == STBTT_vcubic)) {
                    // TrueType outlines are quadratic; a cubic is reduced to its mid control.
                    PointF c = map(v.cx, v.cy);
                    if (v.type == STBTT_vcubic) {
                        const PointF c1 = map(v.cx1, v.cy1);
                        // This control gives the quadratic the cubic's midpoint: solving (p0 + 2c
                        // + p3)/4 = (p0 + 3c0 + 3c1 + p3)/8 for c yields this expression.
                        c = PointF{(3.0f * (c.x + c1.x) - last.x - p.x) * 0.25f,
                                   (3.0f * (c.y + c1.y) - last.y - p.y) * 0.25f};
                    }
                    // A quadratic cut into n equal parameter steps strays at most |last − 2c + p|
                    // / (4n²) from its chords, so n = √(|dd| / (4·tolerance)): |dd| = 16 at
                    // tolerance 0.25 gives 4 segments. A straight curve gives 0, raised to 1 by
                    // the clamp.
                    const float ddx = last.x - 2 * c.x + p.x, ddy = last.y - 2 * c.y + p.y;
                    int n = static_cast<int>(
                        std::ceil(std::sqrt(std::sqrt(ddx * ddx + ddy * ddy) / (4 * tolerance))));
                    n = std::clamp(n, 1, 256);
                    // Emits t = i/n from i = 1; the start point is already in the polygon and t =
                    // 1 lands on p.
                    for (int i = 1; i <= n; ++i) {
                        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
                        cur->push_back({u * u * last.x + 2 * u * t * c.x + t * t * p.x,
                                        u * u * last.y + 2 * u * t * c.y + t * t * p.y});
                    }
                }
                last = p;
            }
            x += static_cast<float>(shape.advance) * scale;
            prev = g;
        }
    }
    return true;
}

}  // namespace nivora::software
