#pragma once
// The Direct2D backend of Canvas: a thin mapping onto an ID2D1DeviceContext, its
// built-in effects and (where the system has them) sprite batches.
#include <d2d1_1.h>
#include <d3d11.h>

#include <memory>

#include "base/result.h"
#include "render/canvas.h"
#include "win32/com_ptr.h"

namespace nivora {

struct D2dCanvasParts {
    Com<ID2D1Factory1> factory;
    Com<ID2D1DeviceContext> context;
    // The canvas's own back buffer and first target.
    Com<ID2D1Bitmap1> back_buffer;
};

std::unique_ptr<Canvas> create_d2d_canvas(D2dCanvasParts parts);

// Creates each built-in effect the painters use once; the first failure's HRESULT,
// S_OK when all of them exist.
HRESULT probe_d2d_effects(ID2D1DeviceContext* context);

// Direct3D 11 with BGRA support: the hardware driver, or WARP when that fails.
Result<Com<ID3D11Device>> create_d3d_device();

// A Direct2D canvas drawing into a bitmap of its own (no window): for work that is
// read back, and for tests of the mapping.
Result<std::unique_ptr<Canvas>> create_d2d_offscreen_canvas(SizeU size);

// The colour handed to ID2D1SpriteBatch for a sprite's straight colour: premultiplied,
// because Direct2D multiplies it into the bitmap's premultiplied texels as it is.
D2D1_COLOR_F sprite_tint(Color c);

// True when the context offers ID2D1DeviceContext3, so sprite batches are native.
bool has_native_sprite_batches(ID2D1DeviceContext* context);

}  // namespace nivora
