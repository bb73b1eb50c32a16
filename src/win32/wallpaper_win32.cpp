#include "win32/wallpaper_win32.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_3.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "base/numeric.h"
#include "maintenance/log.h"
#include "maintenance/perf_csv.h"
#include "render/software/software_canvas.h"
#include "win32/com_ptr.h"
#include "win32/composition_win32.h"
#include "win32/d2d_canvas.h"
#include "win32/environment.h"
#include "win32/layered_bitmap.h"
#include "win32/system_win32.h"

namespace nivora {

namespace {

constexpr UINT kSpawnWorker = 0x052C;

// Set once composition has reported that it is not implemented (Wine): the wallpaper
// threads that follow go straight to the substitute, without making a child window in
// the shell's layer and a device only to see the same failure again.
std::atomic<bool> g_composition_missing{false};

Error hr_error(const char* what, HRESULT hr) {
    return Error{static_cast<std::uint32_t>(hr), what};
}

// "TaskbarCreated" reached this thread's watch window since the host last asked. The
// windows of the class belong to the wallpaper thread, so the flag is the thread's own.
thread_local bool t_shell_restarted = false;
UINT g_taskbar_created = 0;

// The procedure of every "NivoraWallpaper" window: the default processing, and a note
// when a new shell announces itself (a broadcast reaches only top-level windows: the
// thread's hidden watch window).
LRESULT CALLBACK wallpaper_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (g_taskbar_created != 0 && message == g_taskbar_created) t_shell_restarted = true;
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_class_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = wallpaper_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWallpaperClass;
        RegisterClassExW(&wc);  // a failure shows in CreateWindowExW
    });
}

BOOL CALLBACK find_behind_icons(HWND top, LPARAM out) {
    if (FindWindowExW(top, nullptr, L"SHELLDLL_DefView", nullptr)) {
        // The wallpaper window is the next "WorkerW" after the one holding the icons.
        if (HWND worker = FindWindowExW(nullptr, top, L"WorkerW", nullptr))
            *reinterpret_cast<HWND*>(out) = worker;  // the last match wins
    }
    return TRUE;
}

// ---- surfaces ----------------------------------------------------------------------

class SurfaceBase : public WallpaperSurface {
  public:
    // `home` is the window the surface's window must stay in: its parent (a child in the
    // layer) or its owner (the substitute's popup); `layer` is the shell's layer.
    SurfaceBase(HWND window, HWND home, HWND layer, std::uint32_t w, std::uint32_t h)
        : window_(window), home_(home), layer_(layer), w_(w), h_(h) {}
    ~SurfaceBase() override { destroy_window(); }
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    void destroy_window() override {
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        window_ = nullptr;
    }
    // None of these calls sends a message: a hung shell cannot hold them.
    bool attached() const override {
        if (!window_ || !IsWindow(window_) || !IsWindow(home_) || !IsWindow(layer_)) return false;
        const bool child = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CHILD) != 0;
        return (child ? GetAncestor(window_, GA_PARENT) : GetWindow(window_, GW_OWNER)) == home_;
    }

  protected:
    HWND window_;
    HWND home_, layer_;
    std::uint32_t w_, h_;
};

class CompositionSurface final : public SurfaceBase {
  public:
    CompositionSurface(HWND window, HWND layer, std::uint32_t w, std::uint32_t h,
                       CompositionStack stack)
        : SurfaceBase(window, layer, layer, w, h), stack_(std::move(stack)) {}
    ~CompositionSurface() override {
        destroy_window();
        stack_ = {};
    }
    Canvas& canvas() override { return *stack_.canvas; }
    Result<void> present() override {
        const HRESULT hr = stack_.swap_chain->Present(0, 0);
        if (FAILED(hr)) return std::unexpected(hr_error("IDXGISwapChain1::Present", hr));
        return {};
    }
    bool device_lost() const override {
        return stack_.d3d && stack_.d3d->GetDeviceRemovedReason() != S_OK;
    }

  private:
    CompositionStack stack_;
};

// The substitute where composition is not implemented: the frame is drawn on the CPU
// and handed to a layered window with its alpha, so that a fading scene shows the
// shell's own wallpaper through it as the composed swap chain would.
class SoftwareSurface final : public SurfaceBase {
  public:
    SoftwareSurface(HWND window, HWND owner, HWND layer, POINT at, std::uint32_t w, std::uint32_t h)
        : SurfaceBase(window, owner, layer, w, h),
          at_(at),
          canvas_(create_software_canvas({w, h})) {}
    ~SoftwareSurface() override { destroy_window(); }

    Result<void> init() { return picture_.create(w_, h_); }

    Canvas& canvas() override { return *canvas_; }

    Result<void> present() override {
        if (!window_) return fail("present: no window");
        auto px = canvas_->target()->read_back();
        if (!px) return std::unexpected(px.error());
        picture_.copy_from(*px);
        if (auto shown = picture_.show(window_, at_,
                                       SIZE{static_cast<LONG>(w_), static_cast<LONG>(h_)}, 255);
            !shown)
            return shown;
        if (!shown_) {
            ShowWindow(window_, SW_SHOWNOACTIVATE);
            shown_ = true;
        }
        return {};
    }

  private:
    POINT at_;
    std::unique_ptr<Canvas> canvas_;
    LayeredBitmap picture_;
    bool shown_ = false;
};

// ---- the host ----------------------------------------------------------------------

class Win32WallpaperHost final : public WallpaperHost {
  public:
    Win32WallpaperHost() {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        register_class_once();
        t_shell_restarted = false;
        // A hidden top-level window of this thread hears the shell's broadcasts.
        watch_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWallpaperClass, L"wallpaper",
                                 WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr);
    }
    ~Win32WallpaperHost() override {
        if (watch_) DestroyWindow(watch_);
        if (com_) CoUninitialize();
    }

    bool find_desktop_layer() override {
        layer_ = find_wallpaper_layer();
        return layer_ != nullptr;
    }

    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo& m) override {
        register_class_once();
        RECT lr{};
        GetWindowRect(layer_, &lr);
        const std::int32_t x = to_i32(m.monitor.left - lr.left);
        const std::int32_t y = to_i32(m.monitor.top - lr.top);
        const std::int32_t w = to_i32(m.monitor.right - m.monitor.left);
        const std::int32_t h = to_i32(m.monitor.bottom - m.monitor.top);
        if (w <= 0 || h <= 0) return fail("create_surface: empty monitor");
        const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
        if (!g_composition_missing.load()) {
            // The layer belongs to the shell: no notification of this child's coming and
            // going may wait on the shell's thread.
            HWND window = CreateWindowExW(kWallpaperChildExStyle, kWallpaperClass, L"wallpaper",
                                          WS_CHILD | WS_VISIBLE, x, y, w, h, layer_, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
            if (!window) return fail("CreateWindowExW", GetLastError());
            auto stack = create_composition_stack(window, uw, uh);
            if (stack)
                return std::unique_ptr<WallpaperSurface>(std::make_unique<CompositionSurface>(
                    window, layer_, uw, uh, std::move(*stack)));
            DestroyWindow(window);
            if (!stack.error().not_implemented) return std::unexpected(stack.error().error);
            g_composition_missing.store(true);
        }
        // Composition is not implemented (Wine). A child window whose parent belongs to
        // another process is not shown there when drawn from this one, so the picture
        // goes into a window of this process instead: a layered popup owned by the
        // layer's top-level window, over the monitor and just above that owner. Like
        // the wallpaper it stands for, it lets every click through. It is shown with
        // its first picture.
        HWND owner = GetAncestor(layer_, GA_ROOT);
        HWND popup = CreateWindowExW(
            WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
            kWallpaperClass, L"wallpaper", WS_POPUP, to_i32(m.monitor.left), to_i32(m.monitor.top),
            w, h, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!popup) return fail("CreateWindowExW", GetLastError());
        SetWindowPos(popup,
                     GetWindow(owner, GW_HWNDPREV) ? GetWindow(owner, GW_HWNDPREV) : HWND_BOTTOM, 0,
                     0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        auto surface = std::make_unique<SoftwareSurface>(
            popup, owner, layer_, POINT{to_i32(m.monitor.left), to_i32(m.monitor.top)}, uw, uh);
        if (auto made = surface->init(); !made) return std::unexpected(made.error());
        return std::unique_ptr<WallpaperSurface>(std::move(surface));
    }

    void restore_wallpaper() override {
        SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, nullptr, 0);
    }

    void pump_messages() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    bool shell_restarted() override { return std::exchange(t_shell_restarted, false); }

    void write_log(const std::string& line) override { log_line(line); }

    Instant now() override { return clock_.now(); }

    void sleep_until(Instant deadline) override {
        const Duration left = deadline - clock_.now();
        if (left <= Duration{}) return;
        Sleep(static_cast<DWORD>(std::min<std::int64_t>(to_millis(left), 10'000)));
    }

    std::optional<std::uint64_t> unix_nanos() override {
        const auto ns = clock_.wall_clock().count();
        if (ns < 0) return std::nullopt;
        return static_cast<std::uint64_t>(ns);
    }

    void diagnostic(const std::string& line) override {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void frame_done(float interval_ms, float work_ms) override {
        perf_row(clock_.now(), PerfRow{"wallpaper", interval_ms, work_ms, 0, 0, 0});
    }

  private:
    bool com_ = false;
    HWND layer_ = nullptr;
    HWND watch_ = nullptr;
    Win32Clock clock_;
};

}  // namespace

HWND find_wallpaper_layer() {
    HWND progman = FindWindowW(L"Progman", nullptr);
    if (!progman) return nullptr;
    // A hung shell answers nothing: give up on it at once rather than after the time-out.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(progman, kSpawnWorker, 0x0D, 1, kShellSendFlags, kShellSendTimeoutMs,
                        &result);
    SendMessageTimeoutW(progman, kSpawnWorker, 0, 0, kShellSendFlags, kShellSendTimeoutMs, &result);
    if (HWND child = FindWindowExW(progman, nullptr, L"WorkerW", nullptr)) return child;
    HWND found = nullptr;
    EnumWindows(find_behind_icons, reinterpret_cast<LPARAM>(&found));
    return found;
}

Result<DecodedImage> decode_image_wic(std::span<const std::uint8_t> bytes, bool grey) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<DWORD>::max())
        return fail("decode: no data");
    Com<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.put_void());
    if (FAILED(hr)) return std::unexpected(hr_error("CoCreateInstance(WICImagingFactory)", hr));
    Com<IWICStream> stream;
    hr = factory->CreateStream(stream.put());
    if (FAILED(hr)) return std::unexpected(hr_error("IWICImagingFactory::CreateStream", hr));
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
    if (FAILED(hr)) return std::unexpected(hr_error("IWICStream::InitializeFromMemory", hr));
    Com<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
    if (FAILED(hr)) return std::unexpected(hr_error("CreateDecoderFromStream", hr));
    Com<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(0, frame.put());
    if (FAILED(hr)) return std::unexpected(hr_error("IWICBitmapDecoder::GetFrame", hr));
    Com<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.put());
    if (FAILED(hr)) return std::unexpected(hr_error("CreateFormatConverter", hr));
    hr = converter->Initialize(frame.get(),
                               grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppRGBA,
                               WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return std::unexpected(hr_error("IWICFormatConverter::Initialize", hr));
    UINT w = 0, h = 0;
    hr = converter->GetSize(&w, &h);
    if (FAILED(hr) || w == 0 || h == 0 || w > 16384 || h > 16384)
        return std::unexpected(hr_error("IWICBitmapSource::GetSize", FAILED(hr) ? hr : E_FAIL));
    DecodedImage out;
    out.size = {w, h};
    out.channels = grey ? 1 : 4;
    const UINT stride = w * out.channels;
    out.pixels.resize(static_cast<std::size_t>(stride) * h);
    hr = converter->CopyPixels(nullptr, stride, static_cast<UINT>(out.pixels.size()),
                               out.pixels.data());
    if (FAILED(hr)) return std::unexpected(hr_error("IWICBitmapSource::CopyPixels", hr));
    return out;
}

std::unique_ptr<WallpaperHost> Win32WallpaperPlatform::make_host() {
    return std::make_unique<Win32WallpaperHost>();
}

WallpaperImageDecoder Win32WallpaperPlatform::decoder() {
    return &decode_image_wic;
}

bool Win32WallpaperPlatform::quick_santa() {
    return read_env(L"SNOW_SANTA").has_value();
}

}  // namespace nivora
