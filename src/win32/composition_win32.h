#pragma once
// What every window shown through DirectComposition builds: a premultiplied flip-model
// swap chain, Direct2D drawing into its back buffer, and the visual that puts the chain
// into the window. Each step says which call failed and with what HRESULT, so that a
// caller can tell "not implemented" (and take its substitute) from a real failure.
#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_3.h>

#include <cstdint>
#include <expected>
#include <memory>

#include "win32/com_ptr.h"
#include "win32/d2d_canvas.h"

namespace nivora {

struct CompositionFailure {
    const char* what;
    HRESULT hr;
};

template <typename T>
using CompositionStep = std::expected<T, CompositionFailure>;

// A swap chain for composition of `width` x `height` pixels (at least 1 x 1), two BGRA
// buffers with premultiplied alpha.
CompositionStep<Com<IDXGISwapChain1>> create_composition_swap_chain(ID3D11Device* device,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height);

// A Direct2D device context on the DXGI device, antialiased per primitive, with the swap
// chain's back buffer as its bitmap: the parts a Direct2D canvas is made of.
CompositionStep<D2dCanvasParts> create_d2d_on_swap_chain(IDXGIDevice* dxgi,
                                                         IDXGISwapChain1* swap_chain);

struct CompositionVisual {
    Com<IDCompositionDevice> device;
    Com<IDCompositionTarget> target;
    Com<IDCompositionVisual> visual;
};

// The swap chain as the content of the window's one visual, topmost, committed.
CompositionStep<CompositionVisual> show_in_window(IDXGIDevice* dxgi, HWND window,
                                                  IDXGISwapChain1* swap_chain);

// A failure that means this system does not implement composition or one of the
// built-in Direct2D effects the painters use (E_NOTIMPL, D2DERR_EFFECT_IS_NOT_REGISTERED):
// the caller draws with the software canvas instead, as a whole.
bool composition_not_implemented(HRESULT hr);

// Everything a composed window draws with: the device (hardware, WARP when that fails),
// the swap chain, the visual that shows it in the window, and a Direct2D canvas on its
// back buffer. The overlays and the live wallpaper both build it here.
struct CompositionStack {
    Com<ID3D11Device> d3d;
    Com<IDXGISwapChain1> swap_chain;
    CompositionVisual shown;
    std::unique_ptr<Canvas> canvas;
};

struct CompositionStackFailure {
    Error error;
    bool not_implemented = false;  // take the software substitute
};

// The stack for `window` of `width` x `height` pixels. A Direct2D without every effect
// the painters use counts as not implemented, like composition itself.
std::expected<CompositionStack, CompositionStackFailure> create_composition_stack(
    HWND window, std::uint32_t width, std::uint32_t height);

}  // namespace nivora
