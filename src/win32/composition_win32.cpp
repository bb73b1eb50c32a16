#include "win32/composition_win32.h"

#include <algorithm>

namespace nivora {

namespace {

// A call that failed, or succeeded without giving what it was asked for.
std::unexpected<CompositionFailure> failed(const char* what, HRESULT hr) {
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
    desc.Width = std::max<std::uint32_t>(width, 1);
    desc.Height = std::max<std::uint32_t>(height, 1);
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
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
    d2d.context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);

    Com<IDXGISurface> surface;
    hr = swap_chain->GetBuffer(0, IID_IDXGISurface, surface.put_void());
    if (FAILED(hr) || !surface) return failed("IDXGISwapChain1::GetBuffer", hr);
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    hr = d2d.context->CreateBitmapFromDxgiSurface(surface.get(), &props, d2d.back_buffer.put());
    if (FAILED(hr) || !d2d.back_buffer) return failed("CreateBitmapFromDxgiSurface", hr);
    return d2d;
}

CompositionStep<CompositionVisual> show_in_window(IDXGIDevice* dxgi, HWND window,
                                                  IDXGISwapChain1* swap_chain) {
    CompositionVisual v;
    HRESULT hr =
        DCompositionCreateDevice(dxgi, __uuidof(IDCompositionDevice), v.device.put_void());
    if (FAILED(hr) || !v.device) return failed("DCompositionCreateDevice", hr);
    hr = v.device->CreateTargetForHwnd(window, TRUE, v.target.put());
    if (FAILED(hr) || !v.target) return failed("CreateTargetForHwnd", hr);
    hr = v.device->CreateVisual(v.visual.put());
    if (FAILED(hr) || !v.visual) return failed("CreateVisual", hr);
    hr = v.visual->SetContent(swap_chain);
    if (FAILED(hr)) return failed("IDCompositionVisual::SetContent", hr);
    hr = v.target->SetRoot(v.visual.get());
    if (FAILED(hr)) return failed("IDCompositionTarget::SetRoot", hr);
    hr = v.device->Commit();
    if (FAILED(hr)) return failed("IDCompositionDevice::Commit", hr);
    return v;
}

}  // namespace nivora
