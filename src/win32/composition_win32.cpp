/*
 * Builds the pieces of a DirectComposition window in a fixed order: a D3D device, a flip-model
 * swap chain on it, a Direct2D context that targets the chain's back buffer, a probe of the
 * built-in effects, and a visual that shows the chain in the window. Each step returns either its
 * COM objects or the name of the failed call with its HRESULT. create_composition_stack runs the
 * steps one after another and stops at the first failure. It also marks whether that failure means
 * the system lacks the feature, in which case the caller takes the software canvas.
 */
#include "win32/composition_win32.h"

#include <algorithm>

namespace nivora {

namespace {

// A call that failed, or succeeded without giving what it was asked for.
std::unexpected<CompositionFailure> failed(const char* what, HRESULT hr) {
    // A call that returns success but leaves its out-pointer empty is reported as E_POINTER, so a
    // failure here always carries a failing HRESULT.
    return std::unexpected(CompositionFailure{what, FAILED(hr) ? hr : E_POINTER});
}

}  // namespace

CompositionStep<Com<IDXGISwapChain1>> create_composition_swap_chain(ID3D11Device* device,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height) {
    Com<IDXGIFactory2> factory;
    HRESULT hr = CreateDXGIFactory2(0, IID_IDXGIFactory2, factory.put_void());
    if (FAILED(hr) || !factory) return failed("CreateDXGIFactory2", hr);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // A composition swap chain needs a nonzero size, so 0 is raised to 1: a 0 x 720 request
    // becomes 1 x 720.
    desc.Width = std::max<std::uint32_t>(width, 1);
    desc.Height = std::max<std::uint32_t>(height, 1);
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    // Composition swap chains must use a flip-model swap effect. Premultiplied alpha lets
    // transparent pixels show what lies beneath the window.
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
    desc.Flags = 0;
    Com<IDXGISwapChain1> swap_chain;
    hr = factory->CreateSwapChainForComposition(device, &desc, nullptr, swap_chain.put());
    if (FAILED(hr) || !swap_chain) return failed("CreateSwapChainForComposition", hr);
    return swap_chain;
}

CompositionStep<D2dCanvasParts> create_d2d_on_swap_chain(IDXGIDevice* dxgi,
                                                         IDXGISwapChain1* swap_chain) {
    D2dCanvasParts d2d;
    D2D1_FACTORY_OPTIONS options{};
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, &options,
                                   d2d.factory.put_void());
    if (FAILED(hr) || !d2d.factory) return failed("D2D1CreateFactory", hr);
    Com<ID2D1Device> d2d_device;
    hr = d2d.factory->CreateDevice(dxgi, d2d_device.put());
    if (FAILED(hr) || !d2d_device) return failed("ID2D1Factory1::CreateDevice", hr);
    hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, d2d.context.put());
    if (FAILED(hr) || !d2d.context) return failed("CreateDeviceContext", hr);
    // Per-primitive antialiasing smooths the edges of every shape drawn through this context.
    d2d.context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);

    Com<IDXGISurface> surface;
    hr = swap_chain->GetBuffer(0, IID_IDXGISurface, surface.put_void());
    if (FAILED(hr) || !surface) return failed("IDXGISwapChain1::GetBuffer", hr);
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96.0f;
    // The back buffer is only a render target. CANNOT_DRAW marks that it cannot be used as a
    // source image.
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    hr = d2d.context->CreateBitmapFromDxgiSurface(surface.get(), &props, d2d.back_buffer.put());
    if (FAILED(hr) || !d2d.back_buffer) return failed("CreateBitmapFromDxgiSurface", hr);
    return d2d;
}

CompositionStep<CompositionVisual> show_in_window(IDXGIDevice* dxgi, HWND window,
                                                  IDXGISwapChain1* swap_chain) {
    CompositionVisual v;
    HRESULT hr = DCompositionCreateDevice(dxgi, __uuidof(IDCompositionDevice), v.device.put_void());
    if (FAILED(hr) || !v.device) return failed("DCompositionCreateDevice", hr);
    // TRUE makes the visual tree topmost, above the window's own content.
    hr = v.device->CreateTargetForHwnd(window, TRUE, v.target.put());
    if (FAILED(hr) || !v.target) return failed("CreateTargetForHwnd", hr);
    hr = v.device->CreateVisual(v.visual.put());
    if (FAILED(hr) || !v.visual) return failed("CreateVisual", hr);
    hr = v.visual->SetContent(swap_chain);
    if (FAILED(hr)) return failed("IDCompositionVisual::SetContent", hr);
    hr = v.target->SetRoot(v.visual.get());
    if (FAILED(hr)) return failed("IDCompositionTarget::SetRoot", hr);
    // Nothing appears in the window until Commit. SetContent and SetRoot only queue their changes
    // for it.
    hr = v.device->Commit();
    if (FAILED(hr)) return failed("IDCompositionDevice::Commit", hr);
    return v;
}

bool composition_not_implemented(HRESULT hr) {
    constexpr HRESULT kEffectNotRegistered = static_cast<HRESULT>(0x88990028);
    return hr == E_NOTIMPL || hr == kEffectNotRegistered;
}

std::expected<CompositionStack, CompositionStackFailure> create_composition_stack(
    HWND window, std::uint32_t width, std::uint32_t height) {
    auto step_failed = [](const char* what, HRESULT hr) {
        return std::unexpected(CompositionStackFailure{Error{static_cast<std::uint32_t>(hr), what},
                                                       composition_not_implemented(hr)});
    };
    auto device = create_d3d_device();
    // A device failure never counts as not implemented, so the caller reports it as an error
    // instead of switching to the software canvas.
    if (!device) return std::unexpected(CompositionStackFailure{device.error(), false});
    Com<IDXGIDevice> dxgi = device->query<IDXGIDevice>(IID_IDXGIDevice);
    if (!dxgi) return step_failed("IDXGIDevice", E_NOINTERFACE);
    CompositionStack stack;
    auto swap_chain = create_composition_swap_chain(device->get(), width, height);
    // Each failing step's call name and HRESULT are passed on, so an E_NOTIMPL from any step marks
    // the whole stack as not implemented.
    if (!swap_chain) return step_failed(swap_chain.error().what, swap_chain.error().hr);
    stack.swap_chain = std::move(*swap_chain);
    auto d2d = create_d2d_on_swap_chain(dxgi.get(), stack.swap_chain.get());
    if (!d2d) return step_failed(d2d.error().what, d2d.error().hr);

    // The painters need every built-in effect; a system without them takes the
    // substitute as a whole rather than drawing half a picture.
    const HRESULT hr = probe_d2d_effects(d2d->context.get());
    if (FAILED(hr)) return step_failed("CreateEffect", hr);

    // The window is shown only after the effects probe has passed, so a system that ends up on the
    // substitute never gets a visual attached.
    auto shown = show_in_window(dxgi.get(), window, stack.swap_chain.get());
    if (!shown) return step_failed(shown.error().what, shown.error().hr);
    stack.shown = std::move(*shown);
    // The remaining parts move into the stack only after every fallible step has passed. On an
    // earlier return, everything built so far is released by the Com destructors.
    stack.canvas = create_d2d_canvas(std::move(*d2d));
    stack.d3d = std::move(*device);
    return stack;
}

}  // namespace nivora
