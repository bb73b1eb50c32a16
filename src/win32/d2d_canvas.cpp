/*
 * Implements the Canvas drawing interface on a Direct2D device context. Bitmaps, path geometries,
 * effects and sprite batches are wrapped in local classes, and the canvas recovers them with
 * dynamic_cast; a drawing call given a bitmap, geometry, image or batch it cannot recover is
 * skipped and noted as misuse. Drawing sits between begin_draw and end_draw. Failures inside a
 * draw are not returned per call; the first one is kept and end_draw reports it. Brushes, stroke
 * styles and text formats are cached per canvas and rebuilt only when their fixed parts change.
 * Sprite batches use ID2D1DeviceContext3 when the context has it and otherwise fall back to one
 * bitmap draw per sprite.
 */
#include "win32/d2d_canvas.h"

#include <d2d1effects.h>
#include <dwrite.h>
#include <dxgi.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "win32/d2d_missing.h"
#include "win32/wide.h"

namespace nivora {
namespace {

// Property indices of the scale effect (d2d1effects.h of this toolchain lacks them).
constexpr UINT32 kScaleScale = 0, kScaleCenter = 1, kScaleInterpolation = 2;
constexpr UINT32 kScaleInterpolationNearest = 0, kScaleInterpolationLinear = 1;

// The message is built from the operation's name alone; the HRESULT travels beside it as the
// Error's code.
std::string hr_text(const char* what) {
    return std::string(what);
}

// The HRESULT is cast bit for bit to an unsigned code, so failure codes, which have the top bit
// set, keep their bits rather than turning negative.
Error hr_error(const char* what, HRESULT hr) {
    return Error{static_cast<std::uint32_t>(hr), hr_text(what)};
}

// Picks the DXGI format behind each PixelFormat; Bgra8 and any value not listed fall to B8G8R8A8,
// the format of the back buffer and of read-back output.
DXGI_FORMAT dxgi_format(PixelFormat f) {
    switch (f) {
        case PixelFormat::A8:
            return DXGI_FORMAT_A8_UNORM;
        case PixelFormat::Float:
            return DXGI_FORMAT_R16G16B16A16_FLOAT;
        case PixelFormat::Bgra8:
            break;
    }
    return DXGI_FORMAT_B8G8R8A8_UNORM;
}

// Texel size of the matching DXGI format: one byte for A8, four 16-bit halves (eight bytes) for
// Float, four bytes for BGRA. create_bitmap uses it to size the zero-filled start image.
std::uint32_t bytes_per_pixel(PixelFormat f) {
    switch (f) {
        case PixelFormat::A8:
            return 1;
        case PixelFormat::Float:
            return 8;
        case PixelFormat::Bgra8:
            break;
    }
    return 4;
}

// Every bitmap is premultiplied at 96 DPI, which makes one device-independent pixel equal one
// texel, so canvas coordinates and bitmap sizes pass through unscaled.
D2D1_BITMAP_PROPERTIES1 bitmap_properties(PixelFormat f, D2D1_BITMAP_OPTIONS options) {
    D2D1_BITMAP_PROPERTIES1 p{};
    p.pixelFormat = {dxgi_format(f), D2D1_ALPHA_MODE_PREMULTIPLIED};
    p.dpiX = 96.0f;
    p.dpiY = 96.0f;
    p.bitmapOptions = options;
    return p;
}

// These converters copy field by field between the canvas's types and Direct2D's structs; the
// sprite batch instead reinterprets some of the same types in place, which the static_assert
// further down guards.
D2D1_RECT_F rect(const RectF& r) {
    return {r.left, r.top, r.right, r.bottom};
}
D2D1_POINT_2F point(PointF p) {
    return {p.x, p.y};
}
D2D1_COLOR_F color(Color c) {
    return {c.r, c.g, c.b, c.a};
}
// m11..dy go to _11.._32 in order, so dx and dy land in Direct2D's translation row; the overload
// below reverses it.
D2D1_MATRIX_3X2_F matrix(const Matrix3x2& m) {
    return {{{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}}};
}
Matrix3x2 matrix(const D2D1_MATRIX_3X2_F& m) {
    return {m._11, m._12, m._21, m._22, m._31, m._32};
}
D2D1_ELLIPSE ellipse(const Ellipse& e) {
    return {point(e.center), e.radius_x, e.radius_y};
}
D2D1_ROUNDED_RECT rounded(const RoundedRect& r) {
    return {rect(r.rect), r.radius_x, r.radius_y};
}

// Only Nearest selects nearest-neighbour; every other value filters linearly. antialias below
// treats Aliased the same way, with per-primitive as the fallback.
D2D1_INTERPOLATION_MODE interpolation(Interpolation i) {
    return i == Interpolation::Nearest ? D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                       : D2D1_INTERPOLATION_MODE_LINEAR;
}

D2D1_ANTIALIAS_MODE antialias(AntialiasMode m) {
    return m == AntialiasMode::Aliased ? D2D1_ANTIALIAS_MODE_ALIASED
                                       : D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
}

// Any value not listed gives flat caps, Direct2D's default; join below falls back to mitred joins
// in the same way.
D2D1_CAP_STYLE cap(CapStyle c) {
    switch (c) {
        case CapStyle::Square:
            return D2D1_CAP_STYLE_SQUARE;
        case CapStyle::Round:
            return D2D1_CAP_STYLE_ROUND;
        case CapStyle::Flat:
            break;
    }
    return D2D1_CAP_STYLE_FLAT;
}

D2D1_LINE_JOIN join(LineJoin j) {
    switch (j) {
        case LineJoin::Bevel:
            return D2D1_LINE_JOIN_BEVEL;
        case LineJoin::Round:
            return D2D1_LINE_JOIN_ROUND;
        case LineJoin::Miter:
            break;
    }
    return D2D1_LINE_JOIN_MITER;
}

// Decodes an IEEE half: 1 sign bit, 5 exponent bits biased by 15, 10 mantissa bits. Example:
// 0x3C00 has exp 15, mant 0, so (0x400) * 2^(15-25) = 1024 / 1024 = 1.0; 0x3800 gives 0.5.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
    float v;
    // Exponent 0 is zero or subnormal, scaled by 2^-24 with no implicit leading bit; exponent 31
    // is infinity or NaN.
    if (exp == 0)
        v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31)
        v = mant ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
    return sign ? -v : v;
}

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5, which truncates to 128. NaN fails
// the v > 0 test and becomes 0.
std::uint8_t unit_to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// ---- resources ---------------------------------------------------------------------

class D2dBitmap final : public Bitmap {
  public:
    // Keeps the context that made the bitmap, because read_back needs it to create a staging copy.
    // target records whether the bitmap was made with the target option, which set_target
    // requires.
    D2dBitmap(Com<ID2D1Bitmap1> bitmap, Com<ID2D1DeviceContext> context, SizeU size,
              PixelFormat format, bool target)
        : bitmap_(std::move(bitmap)),
          context_(std::move(context)),
          size_(size),
          format_(format),
          target_(target) {}

    SizeU size() const override { return size_; }
    PixelFormat format() const override { return format_; }
    bool is_target() const override { return target_; }

    // A null area writes the whole bitmap; pitch is the byte step between source rows. Example: a
    // tightly packed 4x2 BGRA block takes pitch 16.
    Result<void> copy_from_memory(const void* data, std::uint32_t pitch,
                                  std::optional<RectU> area) override {
        D2D1_RECT_U r{};
        if (area) r = {area->left, area->top, area->right, area->bottom};
        const HRESULT hr = bitmap_->CopyFromMemory(area ? &r : nullptr, data, pitch);
        if (FAILED(hr)) return std::unexpected(hr_error("CopyFromMemory", hr));
        return {};
    }

    // Direct2D can only map a bitmap created with CPU_READ and CANNOT_DRAW, so the pixels are
    // copied into such a bitmap first, mapped, and converted row by row into packed BGRA8 whatever
    // the source format.
    Result<PixelBuffer> read_back() const override {
        Com<ID2D1Bitmap1> copy;
        const auto props = bitmap_properties(
            format_, D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
        HRESULT hr = context_->CreateBitmap(D2D1::SizeU(size_.width, size_.height), nullptr, 0,
                                            &props, copy.put());
        if (FAILED(hr)) return std::unexpected(hr_error("CreateBitmap (read-back)", hr));
        hr = copy->CopyFromBitmap(nullptr, bitmap_.get(), nullptr);
        if (FAILED(hr)) return std::unexpected(hr_error("CopyFromBitmap", hr));
        // Mapped rows are stepped by mapped.pitch, which can be wider than width times texel size;
        // output rows are packed at width * 4, so 10 texels wide gives pitch 40.
        D2D1_MAPPED_RECT mapped{};
        hr = copy->Map(D2D1_MAP_OPTIONS_READ, &mapped);
        if (FAILED(hr)) return std::unexpected(hr_error("Map", hr));
        PixelBuffer out;
        out.size = size_;
        out.format = PixelFormat::Bgra8;
        out.pitch = size_.width * 4;
        out.bytes.resize(static_cast<std::size_t>(out.pitch) * size_.height);
        for (std::uint32_t y = 0; y < size_.height; ++y) {
            const BYTE* src = mapped.bits + static_cast<std::size_t>(y) * mapped.pitch;
            std::uint8_t* dst = out.bytes.data() + static_cast<std::size_t>(y) * out.pitch;
            for (std::uint32_t x = 0; x < size_.width; ++x, dst += 4) {
                if (format_ == PixelFormat::Bgra8) {
                    std::memcpy(dst, src + x * 4, 4);
                } else if (format_ == PixelFormat::A8) {
                    // An A8 texel becomes black carrying its coverage in alpha, which is still
                    // valid premultiplied BGRA.
                    dst[0] = dst[1] = dst[2] = 0;
                    dst[3] = src[x];
                } else {
                    // The float format stores R, G, B, A as halves in that order, so indices 2, 1,
                    // 0, 3 yield B, G, R, A; values outside 0..1 clamp to 0 or 255.
                    std::uint16_t h[4];
                    std::memcpy(h, src + x * 8, 8);
                    dst[0] = unit_to_byte(half_to_float(h[2]));
                    dst[1] = unit_to_byte(half_to_float(h[1]));
                    dst[2] = unit_to_byte(half_to_float(h[0]));
                    dst[3] = unit_to_byte(half_to_float(h[3]));
                }
            }
        }
        // The staging copy is unmapped once all rows are copied; out owns its bytes and does not
        // depend on the mapping.
        copy->Unmap();
        return out;
    }

    ID2D1Bitmap1* native() const { return bitmap_.get(); }

  private:
    Com<ID2D1Bitmap1> bitmap_;
    Com<ID2D1DeviceContext> context_;
    SizeU size_;
    PixelFormat format_;
    bool target_;
};

// Holds the geometry closed by create_path_geometry; fill_geometry and draw_geometry recover it
// with dynamic_cast and draw its Direct2D geometry.
class D2dPath final : public PathGeometry {
  public:
    explicit D2dPath(Com<ID2D1PathGeometry> g) : geometry(std::move(g)) {}
    Com<ID2D1PathGeometry> geometry;
};

// The Direct2D class of each kind of effect, chosen by the parameters' type: a kind
// added to EffectParams without a class here does not compile.
const GUID& d2d_class(const GaussianBlurEffect&) {
    return CLSID_D2D1GaussianBlur;
}
const GUID& d2d_class(const ColorMatrixEffect&) {
    return CLSID_D2D1ColorMatrix;
}
const GUID& d2d_class(const TableTransferEffect&) {
    return CLSID_D2D1TableTransfer;
}
const GUID& d2d_class(const AlphaMaskEffect&) {
    return d2d::kClsidAlphaMask;
}
const GUID& d2d_class(const ScaleEffect&) {
    return CLSID_D2D1Scale;
}
const GUID& d2d_class(const DistantDiffuseEffect&) {
    return CLSID_D2D1DistantDiffuse;
}
const GUID& d2d_class(const DistantSpecularEffect&) {
    return CLSID_D2D1DistantSpecular;
}

// Resolves the Direct2D class for whichever alternative params holds at run time; create_effect
// passes the result straight to CreateEffect.
const GUID& effect_class(const EffectParams& p) {
    return std::visit([](const auto& params) -> const GUID& { return d2d_class(params); }, p);
}

// Sends the value's raw bytes with sizeof(T), so T must have exactly the layout Direct2D expects
// for the property type: a UINT32 for an ENUM, two floats for a VECTOR2, three for a VECTOR3.
template <class T>
HRESULT set_value(ID2D1Effect* e, UINT32 index, D2D1_PROPERTY_TYPE type, const T& value) {
    return e->SetValue(index, type, reinterpret_cast<const BYTE*>(&value), sizeof(T));
}

// Direct2D's BOOL property is a 4-byte integer, so the C++ bool is widened to BOOL before its
// bytes are sent.
HRESULT set_bool(ID2D1Effect* e, UINT32 index, bool v) {
    const BOOL b = v ? TRUE : FALSE;
    return set_value(e, index, D2D1_PROPERTY_TYPE_BOOL, b);
}

HRESULT set_float(ID2D1Effect* e, UINT32 index, float v) {
    return set_value(e, index, D2D1_PROPERTY_TYPE_FLOAT, v);
}

// A table of n floats goes out as n * 4 bytes; 256 entries, for example, make 1024 bytes.
HRESULT set_table(ID2D1Effect* e, UINT32 index, const std::vector<float>& table) {
    // An empty table keeps the effect's identity default.
    if (table.empty()) return S_OK;
    return e->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN,
                       reinterpret_cast<const BYTE*>(table.data()),
                       static_cast<UINT32>(table.size() * sizeof(float)));
}

// Writes every property of the held kind. step keeps the first failing HRESULT but lets the later
// setters run, so the result is S_OK only when every call succeeded. AlphaMaskEffect has no
// branch, so nothing is set for it and S_OK returns.
HRESULT apply_params(ID2D1Effect* e, const EffectParams& params) {
    HRESULT hr = S_OK;
    auto step = [&](HRESULT r) {
        if (SUCCEEDED(hr)) hr = r;
    };
    if (auto* p = std::get_if<GaussianBlurEffect>(&params)) {
        step(set_float(e, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, p->standard_deviation));
        // D2D1_GAUSSIANBLUR_OPTIMIZATION: speed 0, balanced 1, quality 2.
        const UINT32 optimization = static_cast<UINT32>(p->optimization);
        step(set_value(e, D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION, D2D1_PROPERTY_TYPE_ENUM,
                       optimization));
    } else if (auto* p = std::get_if<ColorMatrixEffect>(&params)) {
        // Copied through memcpy because the parameters keep the 5x4 matrix as their own array; the
        // static_assert ties its size to D2D1_MATRIX_5X4_F.
        D2D1_MATRIX_5X4_F m;
        static_assert(sizeof(m) == sizeof(p->m));
        std::memcpy(&m, p->m, sizeof(m));
        step(set_value(e, D2D1_COLORMATRIX_PROP_COLOR_MATRIX, D2D1_PROPERTY_TYPE_MATRIX_5X4, m));
        step(set_bool(e, D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT, p->clamp_output));
        // With unpremultiply set, Direct2D's premultiplied mode is chosen, in which the effect
        // unpremultiplies the input, applies the matrix and premultiplies the result; straight
        // mode applies the matrix directly to the input.
        const UINT32 alpha_mode = p->unpremultiply ? D2D1_COLORMATRIX_ALPHA_MODE_PREMULTIPLIED
                                                   : D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT;
        step(set_value(e, D2D1_COLORMATRIX_PROP_ALPHA_MODE, D2D1_PROPERTY_TYPE_ENUM, alpha_mode));
    } else if (auto* p = std::get_if<TableTransferEffect>(&params)) {
        step(set_table(e, D2D1_TABLETRANSFER_PROP_RED_TABLE, p->red));
        step(set_table(e, D2D1_TABLETRANSFER_PROP_GREEN_TABLE, p->green));
        step(set_table(e, D2D1_TABLETRANSFER_PROP_BLUE_TABLE, p->blue));
        step(set_table(e, D2D1_TABLETRANSFER_PROP_ALPHA_TABLE, p->alpha));
        step(set_bool(e, D2D1_TABLETRANSFER_PROP_RED_DISABLE, p->red_disable));
        step(set_bool(e, D2D1_TABLETRANSFER_PROP_GREEN_DISABLE, p->green_disable));
        step(set_bool(e, D2D1_TABLETRANSFER_PROP_BLUE_DISABLE, p->blue_disable));
        step(set_bool(e, D2D1_TABLETRANSFER_PROP_ALPHA_DISABLE, p->alpha_disable));
        step(set_bool(e, D2D1_TABLETRANSFER_PROP_CLAMP_OUTPUT, p->clamp_output));
    } else if (auto* p = std::get_if<ScaleEffect>(&params)) {
        const D2D1_VECTOR_2F scale{p->scale.x, p->scale.y};
        const D2D1_VECTOR_2F center{p->center.x, p->center.y};
        // The scale effect's interpolation enum uses the local values above; Nearest maps to 0 and
        // every other mode maps to 1, linear.
        const UINT32 mode = p->interpolation == Interpolation::Nearest ? kScaleInterpolationNearest
                                                                       : kScaleInterpolationLinear;
        step(set_value(e, kScaleScale, D2D1_PROPERTY_TYPE_VECTOR2, scale));
        step(set_value(e, kScaleCenter, D2D1_PROPERTY_TYPE_VECTOR2, center));
        step(set_value(e, kScaleInterpolation, D2D1_PROPERTY_TYPE_ENUM, mode));
    } else if (auto* p = std::get_if<DistantDiffuseEffect>(&params)) {
        // Only the RGB of the light colour is sent; the property is a three-float vector, so alpha
        // is dropped.
        const D2D1_VECTOR_3F c{p->color.r, p->color.g, p->color.b};
        step(set_float(e, D2D1_DISTANTDIFFUSE_PROP_AZIMUTH, p->azimuth));
        step(set_float(e, D2D1_DISTANTDIFFUSE_PROP_ELEVATION, p->elevation));
        step(set_float(e, D2D1_DISTANTDIFFUSE_PROP_DIFFUSE_CONSTANT, p->diffuse_constant));
        step(set_float(e, D2D1_DISTANTDIFFUSE_PROP_SURFACE_SCALE, p->surface_scale));
        step(set_value(e, D2D1_DISTANTDIFFUSE_PROP_COLOR, D2D1_PROPERTY_TYPE_VECTOR3, c));
    } else if (auto* p = std::get_if<DistantSpecularEffect>(&params)) {
        const D2D1_VECTOR_3F c{p->color.r, p->color.g, p->color.b};
        step(set_float(e, D2D1_DISTANTSPECULAR_PROP_AZIMUTH, p->azimuth));
        step(set_float(e, D2D1_DISTANTSPECULAR_PROP_ELEVATION, p->elevation));
        step(set_float(e, D2D1_DISTANTSPECULAR_PROP_SPECULAR_EXPONENT, p->specular_exponent));
        step(set_float(e, D2D1_DISTANTSPECULAR_PROP_SPECULAR_CONSTANT, p->specular_constant));
        step(set_float(e, D2D1_DISTANTSPECULAR_PROP_SURFACE_SCALE, p->surface_scale));
        step(set_value(e, D2D1_DISTANTSPECULAR_PROP_COLOR, D2D1_PROPERTY_TYPE_VECTOR3, c));
    }
    return hr;
}

// Declared ahead because D2dEffect::set_input needs it, while its definition needs D2dEffect to be
// complete for the dynamic_cast.
ID2D1Image* native_image(const Image* image);

// The Direct2D class is fixed at creation and params_ mirrors the properties last applied. output_
// is fetched once in the constructor and is what draw_image and other effects' inputs draw.
class D2dEffect final : public Effect {
  public:
    D2dEffect(Com<ID2D1Effect> effect, EffectParams params)
        : effect_(std::move(effect)), params_(std::move(params)) {
        effect_->GetOutput(output_.put());
    }

    // An alpha mask takes the image and its mask; every other kind takes one input.
    std::uint32_t input_count() const override {
        return std::holds_alternative<AlphaMaskEffect>(params_) ? 2 : 1;
    }
    // Indices at or past input_count are ignored. The final TRUE asks Direct2D to invalidate the
    // effect so its output is recomputed with the new input.
    void set_input(std::uint32_t index, const Image* input) override {
        if (index >= input_count()) return;
        effect_->SetInput(index, native_image(input), TRUE);
    }
    Result<void> set_params(const EffectParams& params) override {
        // Parameters of another alternative would target another Direct2D class, so only the same
        // variant index is accepted; params_ changes only after every setter succeeds.
        if (params.index() != params_.index()) return fail("effect parameters of another kind");
        const HRESULT hr = apply_params(effect_.get(), params);
        if (FAILED(hr)) return std::unexpected(hr_error("effect SetValue", hr));
        params_ = params;
        return {};
    }
    const EffectParams& params() const override { return params_; }

    ID2D1Image* output() const { return output_.get(); }

  private:
    Com<ID2D1Effect> effect_;
    Com<ID2D1Image> output_;
    EffectParams params_;
};

// A bitmap is drawn as itself and an effect as its output image; anything else yields null, which
// draw_image reports as misuse.
ID2D1Image* native_image(const Image* image) {
    if (auto* b = dynamic_cast<const D2dBitmap*>(image)) return b->native();
    if (auto* e = dynamic_cast<const D2dEffect*>(image)) return e->output();
    return nullptr;
}

}  // namespace

// The colour Direct2D's sprite batch is handed for a straight sprite colour: the same
// colour premultiplied by its alpha.
D2D1_COLOR_F sprite_tint(Color c) {
    // Example: straight (1, 0.5, 0, 0.4) becomes (0.4, 0.2, 0, 0.4).
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

namespace {

// Native batches where the context has them; otherwise the sprites are kept and drawn
// one bitmap at a time.
class D2dSpriteBatch final : public SpriteBatch {
  public:
    // native is empty when the context has no native sprite batches; every member then uses the
    // sprites_ copy instead.
    explicit D2dSpriteBatch(Com<d2d::SpriteBatch> native) : native_(std::move(native)) {}

    void add_sprites(std::span<const Sprite> sprites) override {
        if (sprites.empty()) return;
        if (native_) {
            // Direct2D multiplies the bitmap's premultiplied texels by the sprite colour
            // component by component and takes the product as premultiplied. Our sprite
            // colours are straight tints, so they are premultiplied here: a white dot at
            // alpha 0.4 then lays down 0.4 of white over 0.4 of coverage, as the software
            // canvas draws it, instead of full white with only 0.4 of its cover.
            tints_.resize(sprites.size());
            for (std::size_t i = 0; i < sprites.size(); ++i)
                tints_[i] = sprite_tint(sprites[i].color);
            // All four arrays are read from the span's own Sprite records: each pointer starts at
            // a field of the first sprite and steps sizeof(Sprite), so Direct2D walks the fields
            // in place. Only the colours come from tints_, spaced one D2D1_COLOR_F apart.
            const Sprite& s = sprites.front();
            const auto stride = static_cast<UINT32>(sizeof(Sprite));
            native_->AddSprites(static_cast<UINT32>(sprites.size()),
                                reinterpret_cast<const D2D1_RECT_F*>(&s.destination),
                                reinterpret_cast<const D2D1_RECT_U*>(&s.source), tints_.data(),
                                reinterpret_cast<const D2D1_MATRIX_3X2_F*>(&s.transform), stride,
                                stride, static_cast<UINT32>(sizeof(D2D1_COLOR_F)), stride);
        } else {
            // The fallback keeps copies, appended after earlier calls' sprites, so indices given
            // to draw_sprites count across all calls since the last clear.
            sprites_.insert(sprites_.end(), sprites.begin(), sprites.end());
        }
    }
    // Both stores are emptied; only one of them is ever filled, depending on native_.
    void clear() override {
        if (native_) native_->Clear();
        sprites_.clear();
    }
    std::uint32_t sprite_count() const override {
        return native_ ? native_->GetSpriteCount() : static_cast<std::uint32_t>(sprites_.size());
    }

    d2d::SpriteBatch* native() const { return native_.get(); }
    const std::vector<Sprite>& sprites() const { return sprites_; }

  private:
    Com<d2d::SpriteBatch> native_;
    std::vector<Sprite> sprites_;
    std::vector<D2D1_COLOR_F> tints_;  // one call's colours, premultiplied; storage reused
};

// The sprite batch reinterprets these types as their Direct2D counterparts, so a size mismatch
// stops the build rather than shifting every later field.
static_assert(sizeof(RectF) == sizeof(D2D1_RECT_F) && sizeof(RectU) == sizeof(D2D1_RECT_U) &&
              sizeof(Color) == sizeof(D2D1_COLOR_F) &&
              sizeof(Matrix3x2) == sizeof(D2D1_MATRIX_3X2_F));

// ---- the canvas --------------------------------------------------------------------

using StrokeKey = std::tuple<int, int, int, float>;
using FormatKey = std::tuple<std::string, float, int, int, int, std::string>;

// Owns a Direct2D device context and draws into a current target, which starts as the back buffer
// it was given; target_ points either at back_buffer_ or at a caller's bitmap.
class D2dCanvas final : public Canvas {
  public:
    // The back buffer is wrapped as a target bitmap so set_target(nullptr) can return to it. DPI
    // 96 keeps coordinates in pixels, and per-primitive antialiasing is the starting mode.
    explicit D2dCanvas(D2dCanvasParts parts)
        : factory_(std::move(parts.factory)), context_(std::move(parts.context)) {
        D2D1_SIZE_U size = parts.back_buffer->GetPixelSize();
        back_buffer_ = std::make_unique<D2dBitmap>(
            parts.back_buffer, context_, SizeU{size.width, size.height}, PixelFormat::Bgra8, true);
        target_ = back_buffer_.get();
        context_->SetTarget(back_buffer_->native());
        context_->SetDpi(96.0f, 96.0f);
        context_->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        // dc3_ can be empty on contexts without ID2D1DeviceContext3; every use checks it first.
        dc3_ = context_.query<d2d::DeviceContext3>(d2d::kIidDeviceContext3);
    }

    Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat format,
                                                  BitmapOptions options, const void* data,
                                                  std::uint32_t pitch) override {
        // Example: a 10x4 A8 bitmap without data gets pitch 10 and 40 zero bytes, so it starts
        // fully transparent.
        std::vector<std::uint8_t> zeros;
        if (!data) {
            // Direct2D leaves a bitmap without data undefined; ours start transparent.
            pitch = size.width * bytes_per_pixel(format);
            zeros.assign(static_cast<std::size_t>(pitch) * size.height, 0);
            // A zero-area size leaves the vector empty, and null data is passed rather than a
            // pointer to no bytes.
            data = zeros.empty() ? nullptr : zeros.data();
        }
        const auto props = bitmap_properties(
            format, options.target ? D2D1_BITMAP_OPTIONS_TARGET : D2D1_BITMAP_OPTIONS_NONE);
        Com<ID2D1Bitmap1> bitmap;
        const HRESULT hr = context_->CreateBitmap(D2D1::SizeU(size.width, size.height), data, pitch,
                                                  &props, bitmap.put());
        if (FAILED(hr) || !bitmap) return std::unexpected(hr_error("CreateBitmap", hr));
        return std::make_unique<D2dBitmap>(bitmap, context_, size, format, options.target);
    }

    // Replays the commands into a geometry sink in order. Begin and End must pair as Direct2D's
    // sink requires, and the geometry is usable only after Close succeeds, which also reports
    // errors from the figures.
    Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) override {
        Com<ID2D1PathGeometry> geometry;
        HRESULT hr = factory_->CreatePathGeometry(geometry.put());
        if (FAILED(hr)) return std::unexpected(hr_error("CreatePathGeometry", hr));
        Com<ID2D1GeometrySink> sink;
        hr = geometry->Open(sink.put());
        if (FAILED(hr)) return std::unexpected(hr_error("ID2D1PathGeometry::Open", hr));
        sink->SetFillMode(path.fill_mode == FillMode::Alternate ? D2D1_FILL_MODE_ALTERNATE
                                                                : D2D1_FILL_MODE_WINDING);
        for (const PathCommand& c : path.commands) {
            switch (c.verb) {
                case PathVerb::Begin:
                    // Any flag other than Hollow starts a filled figure.
                    sink->BeginFigure(point(c.p0),
                                      c.flag == static_cast<std::uint8_t>(FigureBegin::Hollow)
                                          ? D2D1_FIGURE_BEGIN_HOLLOW
                                          : D2D1_FIGURE_BEGIN_FILLED);
                    break;
                case PathVerb::Line:
                    sink->AddLine(point(c.p0));
                    break;
                case PathVerb::Quadratic: {
                    // p0 is the control point and p1 the end point; the start is where the
                    // previous segment ended.
                    const D2D1_QUADRATIC_BEZIER_SEGMENT q{point(c.p0), point(c.p1)};
                    sink->AddQuadraticBezier(&q);
                    break;
                }
                case PathVerb::End:
                    // Any flag other than Open closes the figure back to its start point.
                    sink->EndFigure(c.flag == static_cast<std::uint8_t>(FigureEnd::Open)
                                        ? D2D1_FIGURE_END_OPEN
                                        : D2D1_FIGURE_END_CLOSED);
                    break;
            }
        }
        hr = sink->Close();
        if (FAILED(hr)) return std::unexpected(hr_error("ID2D1GeometrySink::Close", hr));
        return std::make_unique<D2dPath>(geometry);
    }

    // Parameters are applied before wrapping, so a new effect's params() already matches its
    // Direct2D properties.
    Result<std::unique_ptr<Effect>> create_effect(const EffectParams& params) override {
        Com<ID2D1Effect> effect;
        HRESULT hr = context_->CreateEffect(effect_class(params), effect.put());
        if (FAILED(hr) || !effect) return std::unexpected(hr_error("CreateEffect", hr));
        hr = apply_params(effect.get(), params);
        if (FAILED(hr)) return std::unexpected(hr_error("effect SetValue", hr));
        return std::make_unique<D2dEffect>(effect, params);
    }

    // A failed native batch is not an error: the batch is made without one and falls back to
    // keeping sprites, which draw_sprites handles.
    Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() override {
        Com<d2d::SpriteBatch> native;
        if (dc3_) {
            const HRESULT hr = dc3_->CreateSpriteBatch(native.put());
            if (FAILED(hr)) native.reset();
        }
        return std::make_unique<D2dSpriteBatch>(native);
    }

    Result<void> set_target(Bitmap* target) override {
        // Null selects the back buffer. Any other bitmap must belong to this canvas and have been
        // made as a target, because Direct2D can only render into target bitmaps.
        D2dBitmap* t = target ? dynamic_cast<D2dBitmap*>(target) : back_buffer_.get();
        if (!t || !t->is_target()) return fail("set_target: not a target bitmap of this canvas");
        context_->SetTarget(t->native());
        target_ = t;
        return {};
    }
    Bitmap* target() const override { return target_; }

    void begin_draw() override {
        // A stale failure from the previous frame must not be reported for this one.
        failure_.reset();
        context_->BeginDraw();
    }

    Result<void> end_draw() override {
        // EndDraw runs first even when a failure is pending, so the context always leaves the
        // drawing state. A noted failure then takes priority over EndDraw's own result and is
        // cleared.
        const HRESULT hr = context_->EndDraw(nullptr, nullptr);
        if (failure_) return std::unexpected(*std::exchange(failure_, std::nullopt));
        if (FAILED(hr)) return std::unexpected(hr_error("EndDraw", hr));
        return {};
    }

    void clear(Color c) override {
        const D2D1_COLOR_F col = color(c);
        context_->Clear(&col);
    }

    void set_transform(const Matrix3x2& t) override {
        const auto m = matrix(t);
        context_->SetTransform(&m);
    }
    Matrix3x2 transform() const override {
        D2D1_MATRIX_3X2_F m;
        context_->GetTransform(&m);
        return matrix(m);
    }

    // Direct2D needs each push matched by a pop within the same draw.
    void push_axis_aligned_clip(const RectF& r, AntialiasMode mode) override {
        const auto rr = rect(r);
        context_->PushAxisAlignedClip(&rr, antialias(mode));
    }
    void pop_axis_aligned_clip() override { context_->PopAxisAlignedClip(); }

    void set_primitive_blend(PrimitiveBlend blend) override {
        // The requested value is stored for primitive_blend; any value not listed maps to
        // source-over.
        blend_ = blend;
        D2D1_PRIMITIVE_BLEND b = D2D1_PRIMITIVE_BLEND_SOURCE_OVER;
        switch (blend) {
            case PrimitiveBlend::Add:
                b = D2D1_PRIMITIVE_BLEND_ADD;
                break;
            case PrimitiveBlend::Min:
                b = D2D1_PRIMITIVE_BLEND_MIN;
                break;
            case PrimitiveBlend::Copy:
                b = D2D1_PRIMITIVE_BLEND_COPY;
                break;
            case PrimitiveBlend::SourceOver:
                break;
        }
        context_->SetPrimitiveBlend(b);
    }
    PrimitiveBlend primitive_blend() const override { return blend_; }

    void set_antialias_mode(AntialiasMode mode) override {
        context_->SetAntialiasMode(antialias(mode));
    }
    AntialiasMode antialias_mode() const override {
        // Read back from the context; any mode other than aliased reports as per-primitive.
        return context_->GetAntialiasMode() == D2D1_ANTIALIAS_MODE_ALIASED
                   ? AntialiasMode::Aliased
                   : AntialiasMode::PerPrimitive;
    }

    BufferPrecision buffer_precision() const override {
        D2D1_RENDERING_CONTROLS controls{};
        context_->GetRenderingControls(&controls);
        // Direct2D's unknown precision, where the context chooses, is reported as Default, and
        // set_buffer_precision maps Default back to it.
        switch (controls.bufferPrecision) {
            case D2D1_BUFFER_PRECISION_8BPC_UNORM:
                return BufferPrecision::Unorm8;
            case D2D1_BUFFER_PRECISION_16BPC_FLOAT:
                return BufferPrecision::Float16;
            case D2D1_BUFFER_PRECISION_32BPC_FLOAT:
                return BufferPrecision::Float32;
            default:
                return BufferPrecision::Default;
        }
    }
    void set_buffer_precision(BufferPrecision precision) override {
        // Only the precision changes; the tile size stays what the context has.
        D2D1_RENDERING_CONTROLS controls{};
        context_->GetRenderingControls(&controls);
        switch (precision) {
            case BufferPrecision::Unorm8:
                controls.bufferPrecision = D2D1_BUFFER_PRECISION_8BPC_UNORM;
                break;
            case BufferPrecision::Float16:
                controls.bufferPrecision = D2D1_BUFFER_PRECISION_16BPC_FLOAT;
                break;
            case BufferPrecision::Float32:
                controls.bufferPrecision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
                break;
            case BufferPrecision::Default:
                controls.bufferPrecision = D2D1_BUFFER_PRECISION_UNKNOWN;
                break;
        }
        context_->SetRenderingControls(&controls);
    }

    // Each draw builds its brush for this call; when it cannot be made the primitive is skipped
    // and make_brush has already noted the failure.
    void fill_rectangle(const RectF& r, const Brush& b) override {
        if (auto brush = make_brush(b)) {
            const auto rr = rect(r);
            context_->FillRectangle(&rr, brush);
        }
    }
    void fill_rounded_rectangle(const RoundedRect& r, const Brush& b) override {
        if (auto brush = make_brush(b)) {
            const auto rr = rounded(r);
            context_->FillRoundedRectangle(&rr, brush);
        }
    }
    void draw_rounded_rectangle(const RoundedRect& r, const Brush& b, float width,
                                const StrokeStyle& style) override {
        // Brush and stroke are both attempted before the test, so the first of their failures is
        // what end_draw reports. A null stroke style is valid and means Direct2D's default.
        auto brush = make_brush(b);
        auto st = stroke(style);
        if (brush && st) {
            const auto rr = rounded(r);
            context_->DrawRoundedRectangle(&rr, brush, width, *st);
        }
    }
    void fill_ellipse(const Ellipse& e, const Brush& b) override {
        if (auto brush = make_brush(b)) {
            const auto ee = ellipse(e);
            context_->FillEllipse(&ee, brush);
        }
    }
    void draw_ellipse(const Ellipse& e, const Brush& b, float width,
                      const StrokeStyle& style) override {
        auto brush = make_brush(b);
        auto st = stroke(style);
        if (brush && st) {
            const auto ee = ellipse(e);
            context_->DrawEllipse(&ee, brush, width, *st);
        }
    }
    void draw_line(PointF p0, PointF p1, const Brush& b, float width,
                   const StrokeStyle& style) override {
        auto brush = make_brush(b);
        auto st = stroke(style);
        if (brush && st) context_->DrawLine(point(p0), point(p1), brush, width, *st);
    }
    void fill_geometry(const PathGeometry& g, const Brush& b) override {
        // Only geometries made by a D2D canvas carry a Direct2D geometry; anything else is noted
        // as misuse and draws nothing.
        auto* path = dynamic_cast<const D2dPath*>(&g);
        if (!path) return note_misuse("fill_geometry: geometry of another canvas");
        if (auto brush = make_brush(b)) context_->FillGeometry(path->geometry.get(), brush);
    }
    void draw_geometry(const PathGeometry& g, const Brush& b, float width,
                       const StrokeStyle& style) override {
        auto* path = dynamic_cast<const D2dPath*>(&g);
        if (!path) return note_misuse("draw_geometry: geometry of another canvas");
        auto brush = make_brush(b);
        auto st = stroke(style);
        if (brush && st) context_->DrawGeometry(path->geometry.get(), brush, width, *st);
    }

    void draw_bitmap(const Bitmap& bitmap, const RectF& destination, float opacity,
                     Interpolation interp, std::optional<RectF> source) override {
        auto* b = dynamic_cast<const D2dBitmap*>(&bitmap);
        if (!b) return note_misuse("draw_bitmap: bitmap of another canvas");
        const auto dst = rect(destination);
        // Without a source rectangle the whole bitmap is drawn; opacity multiplies every texel.
        D2D1_RECT_F src{};
        if (source) src = rect(*source);
        context_->DrawBitmap(b->native(), &dst, opacity, interpolation(interp),
                             source ? &src : nullptr, nullptr);
    }

    void draw_image(const Image& image, PointF offset, Interpolation interp, CompositeMode mode,
                    std::optional<RectF> image_rect) override {
        ID2D1Image* native = native_image(&image);
        if (!native) return note_misuse("draw_image: image of another canvas");
        // Source-over applies to SourceOver and to any value not listed.
        D2D1_COMPOSITE_MODE composite = D2D1_COMPOSITE_MODE_SOURCE_OVER;
        if (mode == CompositeMode::Plus) composite = D2D1_COMPOSITE_MODE_PLUS;
        if (mode == CompositeMode::Copy) composite = D2D1_COMPOSITE_MODE_SOURCE_COPY;
        const auto at = point(offset);
        D2D1_RECT_F r{};
        if (image_rect) r = rect(*image_rect);
        context_->DrawImage(native, &at, image_rect ? &r : nullptr, interpolation(interp),
                            composite);
    }

    // draw_sprites draws count sprites from index start. With a native batch Direct2D draws them;
    // otherwise the copied sprites are drawn one by one under each sprite's transform.
    void draw_sprites(const SpriteBatch& batch, std::uint32_t start, std::uint32_t count,
                      const Bitmap& bitmap, Interpolation interp) override {
        auto* sb = dynamic_cast<const D2dSpriteBatch*>(&batch);
        auto* b = dynamic_cast<const D2dBitmap*>(&bitmap);
        if (!sb || !b) return note_misuse("draw_sprites: batch or bitmap of another canvas");
        if (dc3_ && sb->native()) {
            dc3_->DrawSpriteBatch(sb->native(), start, count, b->native(),
                                  interp == Interpolation::Nearest
                                      ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                      : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                                  d2d::kSpriteOptionsNone);
            return;
        }
        // Without native batches (systems before ID2D1DeviceContext3, Wine): the same rule
        // as Direct2D, then one bitmap per sprite.
        if (antialias_mode() != AntialiasMode::Aliased)
            return note_misuse("draw_sprites needs the aliased antialias mode");
        const auto& sprites = sb->sprites();
        const Matrix3x2 base = transform();
        // Stops at the end of the list or after count sprites: start 2 and count 3 on four sprites
        // draw indices 2 and 3.
        for (std::uint32_t i = start; i < sprites.size() && i - start < count; ++i) {
            const Sprite& s = sprites[i];
            // Each sprite's transform is combined with the canvas's transform at entry; that
            // transform is restored after the loop, even when it ends early.
            set_transform(s.transform * base);
            const auto dst = rect(s.destination);
            const D2D1_RECT_F src{
                static_cast<float>(s.source.left), static_cast<float>(s.source.top),
                static_cast<float>(s.source.right), static_cast<float>(s.source.bottom)};
            // Exact white is tested on the straight colour; any other colour takes the tint path.
            if (s.color.r == 1.0f && s.color.g == 1.0f && s.color.b == 1.0f) {
                // White at alpha a: the texels times a, as the native batch draws them.
                context_->DrawBitmap(b->native(), &dst, s.color.a, interpolation(interp), &src,
                                     nullptr);
            } else {
                // A tint: the colour, premultiplied, through the bitmap's alpha, which is
                // exactly the native result for the white sprites the painters draw.
                ID2D1SolidColorBrush* tint = solid_brush();
                // Without the brush the remaining sprites are skipped; solid_brush has noted the
                // failure.
                if (!tint) break;
                tint->SetColor(color(s.color));
                // The shared brush may carry a Brush's opacity from make_brush, so it is reset;
                // the tint's alpha alone sets the strength.
                tint->SetOpacity(1.0f);
                context_->FillOpacityMask(b->native(), tint, &dst, &src);
            }
        }
        set_transform(base);
    }

    void draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                   const Brush& b, bool clip) override {
        // Formats, like brushes, come from the canvas's cache; when either cannot be made the text
        // is skipped and the failure has been noted.
        IDWriteTextFormat* f = text_format(format);
        if (!f) return;
        ID2D1Brush* brush = make_brush(b);
        if (!brush) return;
        // DirectWrite takes UTF-16, so the length passed is the count of wide characters, not of
        // UTF-8 bytes.
        const std::wstring text = widen(utf8);
        const auto r = rect(layout);
        context_->DrawText(text.c_str(), static_cast<UINT32>(text.size()), f, &r, brush,
                           clip ? D2D1_DRAW_TEXT_OPTIONS_CLIP : D2D1_DRAW_TEXT_OPTIONS_NONE,
                           DWRITE_MEASURING_MODE_NATURAL);
    }

  private:
    // The first failure since begin_draw is what end_draw reports; a failed resource
    // draws nothing rather than something else.
    void note_failure(const char* what, HRESULT hr) {
        if (!failure_) failure_ = hr_error(what, hr);
    }
    // Misuse is recorded like a failure, with E_INVALIDARG as its code.
    void note_misuse(const char* what) { note_failure(what, E_INVALIDARG); }

    // One white solid brush is created on first use and shared by make_brush and the sprite
    // fallback; each user sets colour and opacity before drawing.
    ID2D1SolidColorBrush* solid_brush() {
        if (!solid_) {
            const HRESULT hr =
                context_->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), solid_.put());
            if (FAILED(hr) || !solid_) {
                solid_.reset();
                note_failure("CreateSolidColorBrush", FAILED(hr) ? hr : E_POINTER);
                return nullptr;
            }
        }
        return solid_.get();
    }

    // The canvas's brush for `b`, set up for this draw; null (and the failure noted)
    // when it cannot be made.
    ID2D1Brush* make_brush(const Brush& b) {
        // A brush without a radial gradient is a solid colour: the shared solid brush gets the
        // colour and opacity.
        if (!b.radial) {
            ID2D1SolidColorBrush* solid = solid_brush();
            if (!solid) return nullptr;
            solid->SetColor(color(b.color));
            solid->SetOpacity(b.opacity);
            return solid;
        }
        const RadialGradient& g = *b.radial;
        // One gradient brush per canvas: its stops are fixed when it is made, everything
        // else changes in place, so only a new set of stops makes a new brush.
        if (!radial_ || !same_stops(g.stops, radial_stops_)) {
            // The old brush goes first, so a failed rebuild leaves none and the next call tries
            // again; radial_stops_ changes only once a new brush exists.
            radial_.reset();
            std::vector<D2D1_GRADIENT_STOP> stops;
            stops.reserve(g.stops.size());
            // Stops are interpolated in gamma 2.2 and clamp past the first and last stop.
            for (const GradientStop& s : g.stops) stops.push_back({s.position, color(s.color)});
            Com<ID2D1GradientStopCollection> collection;
            HRESULT hr = context_->CreateGradientStopCollection(
                stops.data(), static_cast<UINT32>(stops.size()), D2D1_GAMMA_2_2,
                D2D1_EXTEND_MODE_CLAMP, collection.put());
            if (FAILED(hr) || !collection) {
                note_failure("CreateGradientStopCollection", FAILED(hr) ? hr : E_POINTER);
                return nullptr;
            }
            const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES props{
                point(g.center), point(g.origin_offset), g.radius_x, g.radius_y};
            // The opacity is set at creation here; the reuse path below sets it with SetOpacity.
            const D2D1_BRUSH_PROPERTIES brush_props{b.opacity, D2D1::IdentityMatrix()};
            hr = context_->CreateRadialGradientBrush(&props, &brush_props, collection.get(),
                                                     radial_.put());
            if (FAILED(hr) || !radial_) {
                radial_.reset();
                note_failure("CreateRadialGradientBrush", FAILED(hr) ? hr : E_POINTER);
                return nullptr;
            }
            radial_stops_ = g.stops;
            return radial_.get();
        }
        // Same stops: only the geometry and opacity change, in place on the cached brush.
        radial_->SetCenter(point(g.center));
        radial_->SetGradientOriginOffset(point(g.origin_offset));
        radial_->SetRadiusX(g.radius_x);
        radial_->SetRadiusY(g.radius_y);
        radial_->SetOpacity(b.opacity);
        return radial_.get();
    }

    // Stops compare by exact float equality of position and all four colour channels, in order;
    // any difference, including a changed count, makes a new brush.
    static bool same_stops(const std::vector<GradientStop>& a, const std::vector<GradientStop>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Color &x = a[i].color, &y = b[i].color;
            if (a[i].position != b[i].position || x.r != y.r || x.g != y.g || x.b != y.b ||
                x.a != y.a)
                return false;
        }
        return true;
    }

    // The stroke style for `s`: null for Direct2D's default (flat caps, mitred joins,
    // limit 10); nullopt, with the failure noted, when it cannot be made.
    std::optional<ID2D1StrokeStyle*> stroke(const StrokeStyle& s) {
        // Flat caps, mitred joins and limit 10 together are Direct2D's default, so no style object
        // is needed; null inside the optional tells the caller to pass none.
        if (s.start_cap == CapStyle::Flat && s.end_cap == CapStyle::Flat &&
            s.line_join == LineJoin::Miter && s.miter_limit == 10.0f)
            return nullptr;
        // Styles are cached by start cap, end cap, join and miter limit, so each distinct
        // combination is created once per canvas.
        const StrokeKey key{static_cast<int>(s.start_cap), static_cast<int>(s.end_cap),
                            static_cast<int>(s.line_join), s.miter_limit};
        auto it = strokes_.find(key);
        if (it != strokes_.end()) return it->second.get();
        const D2D1_STROKE_STYLE_PROPERTIES props{cap(s.start_cap),
                                                 cap(s.end_cap),
                                                 cap(s.end_cap),
                                                 join(s.line_join),
                                                 s.miter_limit,
                                                 D2D1_DASH_STYLE_SOLID,
                                                 0.0f};
        Com<ID2D1StrokeStyle> style;
        const HRESULT hr = factory_->CreateStrokeStyle(&props, nullptr, 0, style.put());
        if (FAILED(hr) || !style) {
            note_failure("CreateStrokeStyle", FAILED(hr) ? hr : E_POINTER);
            return std::nullopt;
        }
        // emplace stores the new style and returns the pointer the map now owns.
        return strokes_.emplace(key, style).first->second.get();
    }

    // The text format for `f`; null, with the failure noted, when it cannot be made.
    IDWriteTextFormat* text_format(const TextFormat& f) {
        // The shared DirectWrite factory is created on the first text draw and kept for the
        // canvas's life.
        if (!dwrite_) {
            const HRESULT hr =
                DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                    reinterpret_cast<IUnknown**>(dwrite_.put()));
            if (FAILED(hr) || !dwrite_) {
                dwrite_.reset();
                note_failure("DWriteCreateFactory", FAILED(hr) ? hr : E_POINTER);
                return nullptr;
            }
        }
        // Formats are cached by family, size, weight, both alignments and locale, the settings
        // that make one format differ from another.
        const FormatKey key{f.family,
                            f.size,
                            f.weight,
                            static_cast<int>(f.alignment),
                            static_cast<int>(f.paragraph),
                            f.locale};
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second.get();
        Com<IDWriteTextFormat> format;
        const std::wstring family = widen(f.family);
        // An empty locale falls back to en-us.
        const std::wstring locale = f.locale.empty() ? std::wstring(L"en-us") : widen(f.locale);
        const HRESULT hr = dwrite_->CreateTextFormat(
            family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(f.weight),
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, f.size, locale.c_str(),
            format.put());
        if (FAILED(hr) || !format) {
            note_failure("CreateTextFormat", FAILED(hr) ? hr : E_POINTER);
            return nullptr;
        }
        // Text never wraps; alignment maps Center and Trailing and leaves leading for any other
        // value, and the paragraph maps Center and Far and leaves near otherwise.
        format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        format->SetTextAlignment(f.alignment == TextAlignment::Center ? DWRITE_TEXT_ALIGNMENT_CENTER
                                 : f.alignment == TextAlignment::Trailing
                                     ? DWRITE_TEXT_ALIGNMENT_TRAILING
                                     : DWRITE_TEXT_ALIGNMENT_LEADING);
        format->SetParagraphAlignment(
            f.paragraph == ParagraphAlignment::Center ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER
            : f.paragraph == ParagraphAlignment::Far  ? DWRITE_PARAGRAPH_ALIGNMENT_FAR
                                                      : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        return formats_.emplace(key, format).first->second.get();
    }

    Com<ID2D1Factory1> factory_;
    Com<ID2D1DeviceContext> context_;
    // The ID2D1DeviceContext3 view of context_, empty when the context lacks it; it is what gives
    // native sprite batches.
    Com<d2d::DeviceContext3> dc3_;
    // The shared solid brush, made lazily by solid_brush.
    Com<ID2D1SolidColorBrush> solid_;
    Com<ID2D1RadialGradientBrush> radial_;
    std::vector<GradientStop> radial_stops_;  // the stops radial_ was made with
    Com<IDWriteFactory> dwrite_;
    std::unique_ptr<D2dBitmap> back_buffer_;
    // Not owned: points at back_buffer_ or at a caller's bitmap set through set_target.
    D2dBitmap* target_ = nullptr;
    // Kept so primitive_blend returns what was requested.
    PrimitiveBlend blend_ = PrimitiveBlend::SourceOver;
    // The first failure since begin_draw; end_draw returns and clears it.
    std::optional<Error> failure_;
    // Stroke styles by their key, made with factory_ and kept for the canvas's life; formats_
    // holds text formats the same way.
    std::map<StrokeKey, Com<ID2D1StrokeStyle>> strokes_;
    std::map<FormatKey, Com<IDWriteTextFormat>> formats_;
};

}  // namespace

// parts must carry the factory, the device context and a back buffer, which the constructor makes
// the starting target.
std::unique_ptr<Canvas> create_d2d_canvas(D2dCanvasParts parts) {
    return std::make_unique<D2dCanvas>(std::move(parts));
}

// True only when the context exists and yields an ID2D1DeviceContext3, the interface behind native
// sprite batches.
bool has_native_sprite_batches(ID2D1DeviceContext* context) {
    Com<d2d::DeviceContext3> dc3;
    return context && SUCCEEDED(context->QueryInterface(d2d::kIidDeviceContext3, dc3.put_void())) &&
           dc3;
}

// Creates, then releases, one effect of every class the canvas uses and returns the first failing
// HRESULT, so missing effects show up before any drawing.
HRESULT probe_d2d_effects(ID2D1DeviceContext* context) {
    const GUID* required[] = {&CLSID_D2D1GaussianBlur,   &CLSID_D2D1ColorMatrix,
                              &CLSID_D2D1TableTransfer,  &d2d::kClsidAlphaMask,
                              &CLSID_D2D1Scale,          &CLSID_D2D1DistantDiffuse,
                              &CLSID_D2D1DistantSpecular};
    for (const GUID* id : required) {
        Com<ID2D1Effect> effect;
        const HRESULT hr = context->CreateEffect(*id, effect.put());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Tries a hardware device first, then the WARP software rasteriser; BGRA support is what Direct2D
// needs to draw on a D3D11 device.
Result<Com<ID3D11Device>> create_d3d_device() {
    Com<ID3D11Device> device;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                   D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                   device.put(), nullptr, nullptr);
    // A hardware attempt that fails or returns no device falls back to WARP, so a failure reported
    // below is WARP's.
    if (FAILED(hr) || !device)
        hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr,
                               D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                               device.put(), nullptr, nullptr);
    if (FAILED(hr)) return std::unexpected(hr_error("D3D11CreateDevice", hr));
    // Creation can report success without a device; that is returned as an error with E_POINTER
    // rather than an empty device.
    if (!device)
        return fail("D3D11CreateDevice returned no device", static_cast<std::uint32_t>(E_POINTER));
    return device;
}

// Builds an offscreen canvas: a D3D11 device, its DXGI view, a single-threaded Direct2D factory,
// device and context, and a zero-filled BGRA target bitmap as the back buffer. Each step stops at
// its first failure.
Result<std::unique_ptr<Canvas>> create_d2d_offscreen_canvas(SizeU size) {
    auto device = create_d3d_device();
    if (!device) return std::unexpected(device.error());
    Com<IDXGIDevice> dxgi = device->query<IDXGIDevice>(IID_IDXGIDevice);
    if (!dxgi) return fail("IDXGIDevice", static_cast<std::uint32_t>(E_NOINTERFACE));
    D2dCanvasParts parts;
    // Default factory options, with no debug layer requested.
    D2D1_FACTORY_OPTIONS options{};
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, &options,
                                   parts.factory.put_void());
    if (FAILED(hr)) return std::unexpected(hr_error("D2D1CreateFactory", hr));
    Com<ID2D1Device> d2d_device;
    hr = parts.factory->CreateDevice(dxgi.get(), d2d_device.put());
    if (FAILED(hr)) return std::unexpected(hr_error("ID2D1Factory1::CreateDevice", hr));
    hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, parts.context.put());
    if (FAILED(hr)) return std::unexpected(hr_error("CreateDeviceContext", hr));
    const auto props = bitmap_properties(PixelFormat::Bgra8, D2D1_BITMAP_OPTIONS_TARGET);
    // Width * height * 4 zero bytes start the target fully transparent: 800x600 needs 1,920,000
    // bytes at pitch 3200.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size.width) * size.height * 4, 0);
    hr = parts.context->CreateBitmap(D2D1::SizeU(size.width, size.height), zeros.data(),
                                     size.width * 4, &props, parts.back_buffer.put());
    if (FAILED(hr)) return std::unexpected(hr_error("CreateBitmap (target)", hr));
    return create_d2d_canvas(std::move(parts));
}

}  // namespace nivora
