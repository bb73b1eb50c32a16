#include "win32/overlay_window_win32.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_3.h>

#include <cstring>
#include <mutex>

#include "app/signal_flags.h"
#include "maintenance/log.h"
#include "render/software/software_canvas.h"
#include "win32/capture_exclusion.h"
#include "win32/com_ptr.h"
#include "win32/composition_win32.h"
#include "win32/d2d_canvas.h"
#include "win32/device_health.h"
#include "win32/displays_win32.h"
#include "win32/layered_bitmap.h"

namespace nivora {
namespace {

std::optional<OverlayPath> g_path;
// Set once composition (or a required effect) reported that it is not implemented:
// the answer does not change while the process runs, so later overlays skip the try.
bool g_composition_missing = false;

void note_path(OverlayPath path) {
    if (g_path == path) return;
    g_path = path;
    log_line(path == OverlayPath::Composition
                 ? "overlay: direct composition"
                 : "overlay: layered window (composition not available)");
}

// Posted by a layered overlay whose opacity changed; see LayeredOverlay::set_alpha.
constexpr UINT kMsgApplyAlpha = WM_APP + 0x10;
void apply_pending_alpha(HWND hwnd);

LRESULT CALLBACK overlay_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kMsgApplyAlpha:
            apply_pending_alpha(hwnd);
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_DPICHANGED:
            raise_flag(signal_flags().display_changed);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void register_class_once(HINSTANCE module) {
    static std::once_flag once;
    std::call_once(once, [module] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = overlay_procedure;
        wc.hInstance = module;
        wc.lpszClassName = kOverlayClass;
        RegisterClassExW(&wc);  // a failure shows in CreateWindowExW
    });
}

Error hr_error(const char* what, HRESULT hr) {
    return Error{static_cast<std::uint32_t>(hr), what};
}

// ---- what both kinds of overlay share: the window ---------------------------------

class OverlayBase : public OverlayWindow {
  public:
    OverlayBase(HWND window, WindowPlacement placement) : window_(window), placement_(placement) {}
    ~OverlayBase() override {
        if (window_) DestroyWindow(window_);
    }

    WindowHandle handle() const override { return reinterpret_cast<WindowHandle>(window_); }
    void show() override { ShowWindow(window_, SW_SHOWNOACTIVATE); }
    void hide() override { ShowWindow(window_, SW_HIDE); }
    void set_topmost(bool topmost) override {
        SetWindowPos(window_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void place_below(WindowHandle window) override {
        SetWindowPos(window_, reinterpret_cast<HWND>(window), 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    WindowHandle window_above() const override {
        return reinterpret_cast<WindowHandle>(GetWindow(window_, GW_HWNDPREV));
    }
    Result<> set_capture_visible(bool visible) override {
        if (!SetWindowDisplayAffinity(window_, capture_affinity(visible, running_windows_build())))
            return fail("SetWindowDisplayAffinity", GetLastError());
        return {};
    }

  protected:
    HWND window_;
    WindowPlacement placement_;
};

// ---- the specified path: Direct2D into a composition swap chain --------------------

struct CompositionParts {
    Com<ID3D11Device> d3d;
    DeviceAdapter adapter;
    std::optional<HardwareRetryPlan> hardware_try;  // on WARP with hardware present
    std::uint64_t hardware_try_at = 0;              // GetTickCount64 time of that try
    Com<IDXGISwapChain1> swap_chain;
    CompositionVisual shown;
    std::unique_ptr<Canvas> canvas;
};

class CompositionOverlay final : public OverlayBase {
  public:
    CompositionOverlay(HWND window, WindowPlacement placement, CompositionParts parts)
        : OverlayBase(window, placement), parts_(std::move(parts)) {}
    ~CompositionOverlay() override {
        // A rebuild after a failed draw drops the overlay: say why its device was lost.
        if (!loss_logged_) log_device_removed(parts_.d3d.get(), parts_.adapter);
        // The drawing and composition objects go before the window they show on.
        parts_ = {};
    }

    void set_alpha(std::uint8_t alpha) override {
        SetLayeredWindowAttributes(window_, 0, alpha, LWA_ALPHA);
    }
    Canvas& canvas() override { return *parts_.canvas; }
    Result<> present() override {
        const HRESULT hr = parts_.swap_chain->Present(0, 0);
        if (FAILED(hr)) {
            if (!loss_logged_) log_device_removed(parts_.d3d.get(), parts_.adapter);
            loss_logged_ = true;
            return std::unexpected(hr_error("IDXGISwapChain1::Present", hr));
        }
        if (parts_.hardware_try && GetTickCount64() >= parts_.hardware_try_at) {
            const HardwareRetryPlan plan = *parts_.hardware_try;
            parts_.hardware_try.reset();
            // The rebuild makes every overlay afresh, and a new device tries the
            // hardware first. One overlay makes each try; the others' plans lapse.
            if (hardware_adapter_present() && hardware_try_due(plan)) {
                log_line("overlay: on WARP while a hardware adapter is present: rebuilding");
                raise_flag(signal_flags().display_changed);
            }
        }
        return {};
    }

  private:
    CompositionParts parts_;
    bool loss_logged_ = false;
};

// The composition set-up and the device bookkeeping of the overlays. `missing` tells a
// caller that a step reported it is not implemented, which selects the layered
// substitute instead of failing.
Result<CompositionParts> create_composition(HWND window, WindowPlacement placement, bool& missing) {
    auto stack =
        create_composition_stack(window, static_cast<std::uint32_t>(std::max(placement.width, 1)),
                                 static_cast<std::uint32_t>(std::max(placement.height, 1)));
    missing = !stack && stack.error().not_implemented;
    if (!stack) return std::unexpected(stack.error().error);
    CompositionParts parts;
    parts.swap_chain = std::move(stack->swap_chain);
    parts.shown = std::move(stack->shown);
    parts.canvas = std::move(stack->canvas);
    parts.d3d = std::move(stack->d3d);
    parts.adapter = device_adapter(parts.d3d.get());
    const bool hardware_present = parts.adapter.warp && hardware_adapter_present();
    parts.hardware_try = note_device_adapter(parts.adapter, hardware_present);
    if (parts.hardware_try) parts.hardware_try_at = GetTickCount64() + parts.hardware_try->delay_ms;
    return parts;
}

// ---- the substitute: software canvas through UpdateLayeredWindow -------------------

class LayeredOverlay final : public OverlayBase {
  public:
    LayeredOverlay(HWND window, WindowPlacement placement)
        : OverlayBase(window, placement),
          width_(static_cast<std::uint32_t>(std::max(placement.width, 1))),
          height_(static_cast<std::uint32_t>(std::max(placement.height, 1))) {}

    ~LayeredOverlay() override { SetWindowLongPtrW(window_, GWLP_USERDATA, 0); }

    Result<> init() {
        canvas_ = create_software_canvas(SizeU{width_, height_});
        back_buffer_ = canvas_->target();
        if (auto made = picture_.create(width_, height_); !made) return made;
        // A window whose alpha was set with SetLayeredWindowAttributes refuses
        // UpdateLayeredWindow until its layered style is set anew.
        const LONG_PTR ex = GetWindowLongPtrW(window_, GWL_EXSTYLE);
        SetWindowLongPtrW(window_, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        SetWindowLongPtrW(window_, GWL_EXSTYLE, ex);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return {};
    }

    // Whole-window opacity travels with the picture in UpdateLayeredWindow (an update of
    // the opacity alone is ignored by Wine). A fade step therefore posts itself and is
    // applied when the messages are next pumped, unless a present has shown the new
    // alpha by then: at most one upload per pass, and the opacity still changes when
    // nothing is drawn.
    void set_alpha(std::uint8_t alpha) override {
        alpha_ = alpha;
        if (alpha_ == shown_alpha_ || alpha_posted_) return;
        alpha_posted_ = PostMessageW(window_, kMsgApplyAlpha, 0, 0) != FALSE;
        if (!alpha_posted_) (void)update_window();
    }
    void apply_pending_alpha() {
        alpha_posted_ = false;
        if (alpha_ != shown_alpha_) (void)update_window();
    }
    std::uint8_t shown_alpha() const { return shown_alpha_; }
    Canvas& canvas() override { return *canvas_; }

    Result<> present() override {
        auto pixels = back_buffer_->read_back();
        if (!pixels) return std::unexpected(pixels.error());
        picture_.copy_from(*pixels);
        return update_window();
    }

    PixelBuffer dib_pixels() const { return picture_.pixels(); }

  private:
    Result<> update_window() {
        // A zero-sized work area has nothing to show.
        if (placement_.width <= 0 || placement_.height <= 0) return {};
        if (auto shown = picture_.show(window_, POINT{placement_.x, placement_.y},
                                       SIZE{placement_.width, placement_.height}, alpha_);
            !shown)
            return shown;
        shown_alpha_ = alpha_;
        return {};
    }

    std::uint32_t width_, height_;
    std::unique_ptr<Canvas> canvas_;
    Bitmap* back_buffer_ = nullptr;
    LayeredBitmap picture_;
    std::uint8_t alpha_ = 255;
    std::uint8_t shown_alpha_ = 255;
    bool alpha_posted_ = false;
};

void apply_pending_alpha(HWND hwnd) {
    if (auto* overlay = reinterpret_cast<LayeredOverlay*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        overlay->apply_pending_alpha();
}

}  // namespace

std::optional<OverlayPath> overlay_path() {
    return g_path;
}

std::optional<std::uint8_t> layered_overlay_alpha(const OverlayWindow& overlay) {
    if (auto* layered = dynamic_cast<const LayeredOverlay*>(&overlay))
        return layered->shown_alpha();
    return std::nullopt;
}

std::optional<PixelBuffer> layered_overlay_pixels(const OverlayWindow& overlay) {
    if (auto* layered = dynamic_cast<const LayeredOverlay*>(&overlay)) return layered->dib_pixels();
    return std::nullopt;
}

Result<std::unique_ptr<OverlayWindow>> create_overlay_window_win32(const MonitorInfo& display,
                                                                   bool topmost,
                                                                   bool exclude_from_capture) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    register_class_once(module);
    const WindowPlacement placement = overlay_placement(display.work);
    const DWORD ex = kOverlayExStyle | (topmost ? WS_EX_TOPMOST : 0);
    HWND window =
        CreateWindowExW(ex, kOverlayClass, L"snow", WS_POPUP, placement.x, placement.y,
                        placement.width, placement.height, nullptr, nullptr, module, nullptr);
    if (!window) return fail("CreateWindowExW", GetLastError());
    SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    if (exclude_from_capture && !level(signal_flags().capture_visible) &&
        capture_exclusion_available(running_windows_build()))
        SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);

    if (!g_composition_missing) {
        bool missing = false;
        auto parts = create_composition(window, placement, missing);
        if (parts) {
            note_path(OverlayPath::Composition);
            return std::make_unique<CompositionOverlay>(window, placement, std::move(*parts));
        }
        if (!missing) {
            DestroyWindow(window);
            return std::unexpected(parts.error());
        }
        g_composition_missing = true;
    }

    auto overlay = std::make_unique<LayeredOverlay>(window, placement);
    if (auto ok = overlay->init(); !ok) return std::unexpected(ok.error());  // destroys the window
    note_path(OverlayPath::Layered);
    return overlay;
}

std::vector<MonitorInfo> Win32Displays::enumerate_monitors() {
    return enumerate_monitors_win32();
}

Result<std::unique_ptr<OverlayWindow>> Win32Displays::create_overlay_window(
    const MonitorInfo& display, bool topmost, bool exclude_from_capture) {
    return create_overlay_window_win32(display, topmost, exclude_from_capture);
}

}  // namespace nivora
