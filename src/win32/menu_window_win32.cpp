/*
 * Opens and runs the tray menu panel as a topmost popup window. open_menu reads the cursor, the
 * monitor's DPI and the work area, builds a MenuPanel, places it, and creates the window with a
 * Win32MenuWindow as its creation parameter. panel_window_proc ties the HWND to that object
 * through GWLP_USERDATA and forwards messages to handle(), which turns mouse and key input into
 * panel calls and acts on each returned PanelReaction. Painting uses cached resources: a Direct2D
 * canvas on the window, or a software canvas copied to the window's DC where Direct2D cannot draw
 * there. The same object serves UI Automation through MenuAutomation, and both paths read and
 * change the one panel_.
 */
#include "win32/menu_window_win32.h"

#include <d2d1_1.h>
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "menu/menu_keyboard.h"
#include "menu/menu_paint.h"
#include "render/forwarding_canvas.h"
#include "render/software/software_canvas.h"
#include "win32/com_ptr.h"
#include "win32/d2d_canvas.h"
#include "win32/environment.h"
#include "win32/menu_automation_win32.h"
#include "win32/text_width_win32.h"
#include "win32/tray_win32.h"

namespace nivora {

namespace {

// Window attributes that the MinGW headers do not name yet (dwmapi.h of Windows 11).
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmCornerRound = 2;

// SetWindowCompositionAttribute and its records, as user32 exports them undocumented.
struct AccentPolicy {
    DWORD state;
    DWORD flags;
    DWORD gradient_color;  // ABGR
    DWORD animation_id;
};
// The record must match the layout user32 reads: four DWORDs, 16 bytes.
static_assert(sizeof(AccentPolicy) == 16);
struct CompositionAttributeData {
    DWORD attribute;
    void* data;
    SIZE_T size;
};
using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, CompositionAttributeData*);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
constexpr DWORD kAccentPolicyAttribute = 19;
constexpr DWORD kAccentAcrylicBlurBehind = 4;
constexpr DWORD kFirstBuildWithAcrylicPanels = 22621;  // Windows 11 22H2

// The HRESULT is kept bit for bit as the error code, so direct2d_missing can cast it back and
// compare.
Error hr_failure(const char* what, HRESULT hr) {
    return Error{static_cast<std::uint32_t>(hr), what};
}

// A canvas that draws through the Direct2D mapping on the render target's device
// context, but begins and ends drawing on the window render target itself: only its
// EndDraw presents the frame to the window.
class HwndTargetCanvas final : public ForwardingCanvas {
  public:
    // All drawing calls go to the inner Direct2D canvas. Only begin and end reach the window
    // target, whose EndDraw presents the frame.
    HwndTargetCanvas(std::unique_ptr<Canvas> inner, Com<ID2D1HwndRenderTarget> target)
        : ForwardingCanvas(std::move(inner)), target_(std::move(target)) {}

    void begin_draw() override { target_->BeginDraw(); }
    Result<void> end_draw() override {
        const HRESULT hr = target_->EndDraw(nullptr, nullptr);
        if (FAILED(hr)) return std::unexpected(hr_failure("EndDraw", hr));
        return {};
    }

  private:
    Com<ID2D1HwndRenderTarget> target_;
};

// The cached drawing resources of one panel window.
struct PanelResources {
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<Bitmap> small_icon;
    std::unique_ptr<Bitmap> large_icon;
    // Where Direct2D cannot draw into a window, the software canvas paints the frame
    // and it is copied into the window's device context.
    bool software = false;
};

// The tray picture at `pixels` as a bitmap of the canvas; nullptr when it cannot be made.
std::unique_ptr<Bitmap> icon_bitmap(Canvas& canvas, bool light, int pixels) {
    auto picture = tray_picture_pixels(light, pixels);
    if (!picture) return nullptr;
    auto made = canvas.create_bitmap(picture->size, PixelFormat::Bgra8, {}, picture->bytes.data(),
                                     picture->pitch);
    return made ? std::move(*made) : nullptr;
}

// The render target is as large as the client area in pixels, and its DPI of 96 makes one Direct2D
// unit one pixel. A failure to get the device context or its target bitmap is reported as
// E_NOINTERFACE, which paint() takes as a reason to fall back to software.
Result<PanelResources> create_d2d_resources(HWND window) {
    D2dCanvasParts parts;
    D2D1_FACTORY_OPTIONS options{};
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, &options,
                                   parts.factory.put_void());
    if (FAILED(hr)) return std::unexpected(hr_failure("D2D1CreateFactory", hr));
    RECT client{};
    GetClientRect(window, &client);
    const auto props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
    const auto hwnd_props = D2D1::HwndRenderTargetProperties(
        window, D2D1::SizeU(static_cast<UINT32>(client.right - client.left),
                            static_cast<UINT32>(client.bottom - client.top)));
    Com<ID2D1HwndRenderTarget> target;
    hr = parts.factory->CreateHwndRenderTarget(&props, &hwnd_props, target.put());
    if (FAILED(hr)) return std::unexpected(hr_failure("CreateHwndRenderTarget", hr));
    target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    parts.context = target.query<ID2D1DeviceContext>(IID_ID2D1DeviceContext);
    if (!parts.context)
        return std::unexpected(
            hr_failure("ID2D1DeviceContext of the window target", E_NOINTERFACE));
    Com<ID2D1Image> image;
    parts.context->GetTarget(image.put());
    parts.back_buffer = image.query<ID2D1Bitmap1>(IID_ID2D1Bitmap1);
    if (!parts.back_buffer)
        return std::unexpected(hr_failure("the window target's bitmap", E_NOINTERFACE));
    PanelResources r;
    r.canvas = std::make_unique<HwndTargetCanvas>(create_d2d_canvas(std::move(parts)), target);
    return r;
}

// Only these two codes switch the window to software drawing for good. Any other failure becomes a
// paint error, and the next paint tries Direct2D again.
bool direct2d_missing(const Error& e) {
    const auto hr = static_cast<HRESULT>(e.code);
    return hr == E_NOINTERFACE || hr == E_NOTIMPL;
}

class Win32MenuWindow final : public MenuWindow, public AutomationTarget {
  public:
    // panel_ is declared before automation_, so it is already built when MenuAutomation stores a
    // reference to this object.
    explicit Win32MenuWindow(MenuPanel panel)
        : panel_(std::move(panel)), automation_(std::make_unique<MenuAutomation>(*this)) {}
    ~Win32MenuWindow() override {
        // close() destroys the window, and WM_DESTROY already detaches. The second detach() then
        // does nothing, but it still covers a window that was never created.
        close();
        automation_->detach();
    }

    MenuPanel& panel() override { return panel_; }

    HWND automation_window() const override { return hwnd_; }
    MenuPanel& automation_panel() override { return panel_; }
    void automation_changed(PanelReaction reaction) override {
        if (!hwnd_) return;
        // A closing action must not destroy the window inside the automation call
        // that asked for it; the window closes as soon as its messages run.
        if (reaction == PanelReaction::Close) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        if (reaction == PanelReaction::Repaint) InvalidateRect(hwnd_, nullptr, FALSE);
    }
    MenuAutomation& automation() { return *automation_; }

    // The accessible snapshot is taken before the refresh so that values_changed can compare
    // before and after. A refused refresh, or one without a window, ends here.
    void refresh(const PanelView& view, const std::optional<std::string>& update_version) override {
        const MenuPage page_before = panel_.page;
        const std::vector<AccessibleElement> before =
            panel_.closed ? std::vector<AccessibleElement>{} : accessible_elements(panel_);
        if (!nivora::refresh(panel_, view, update_version) || !hwnd_) return;
        const std::int32_t height = panel_height_pixels(panel_);
        RECT frame{};
        GetWindowRect(hwnd_, &frame);
        const int left = frame.left, width = frame.right - frame.left;
        if (frame.bottom - frame.top != height) {
            // The panel grows or shrinks upward: its bottom edge stays above the icon.
            resources_.reset();
            // The top is bottom_ minus the new height. With bottom_ 1040 and height 500 the window
            // moves to top 540. The resources are dropped because their target has the old size.
            SetWindowPos(hwnd_, nullptr, left, bottom_ - height, width, height,
                         SWP_NOACTIVATE | SWP_NOZORDER);
        }
        InvalidateRect(hwnd_, nullptr, FALSE);
        automation_->values_changed(page_before, before);
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    HWND hwnd_ = nullptr;
    std::int32_t bottom_ = 0;

  private:
    void close() {
        panel_.closed = true;
        // DestroyWindow sends messages, such as WM_KILLFOCUS, that come back into close(). The
        // flag stops a second DestroyWindow for the same window.
        if (hwnd_ && !destroying_) {
            destroying_ = true;
            DestroyWindow(hwnd_);
        }
    }
    void react(PanelReaction reaction) {
        if (reaction == PanelReaction::Close) close();
        if (reaction == PanelReaction::Repaint && hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    }
    Result<void> paint(HDC dc);

    void key(PanelKey key) {
        const std::optional<std::uint32_t> focus_before = panel_.focus;
        const MenuPage page_before = panel_.page;
        // The focus event is raised only when the panel stays open, has a focus, and either that
        // focus or the page changed.
        react(key_down(panel_, key));
        if (!panel_.closed && panel_.focus &&
            (panel_.focus != focus_before || panel_.page != page_before))
            automation_->focus_changed();
    }
    void contrast_may_have_changed() {
        const std::optional<ContrastColors> now = system_contrast_colors();
        // Nothing is repainted when the contrast colours, or their absence, are unchanged.
        if (now == panel_.contrast) return;
        panel_.contrast = now;
        if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    }

    MenuPanel panel_;
    std::unique_ptr<MenuAutomation> automation_;
    std::unique_ptr<PanelResources> resources_;
    bool destroying_ = false;
    bool software_only_ = false;
    bool last_paint_failed_ = false;
};

Result<void> Win32MenuWindow::paint(HDC dc) {
    if (!resources_) {
        PanelResources made;
        // software_only_ is sticky: once Direct2D is found missing, later rebuilds go straight to
        // the software canvas.
        if (!software_only_) {
            auto d2d = create_d2d_resources(hwnd_);
            if (d2d) {
                made = std::move(*d2d);
            } else if (direct2d_missing(d2d.error())) {
                software_only_ = true;  // this system cannot draw into the window directly
            } else {
                return std::unexpected(d2d.error());
            }
        }
        if (software_only_) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            // The software canvas matches the client area, so its pixels map one to one onto the
            // window.
            made.canvas = create_software_canvas({static_cast<std::uint32_t>(client.right),
                                                  static_cast<std::uint32_t>(client.bottom)});
            made.software = true;
        }
        // Icons of 22 and 48 DIPs at the panel's scale. A failed icon stays null and is passed to
        // the painter as null.
        made.small_icon = icon_bitmap(*made.canvas, panel_.light, to_pixels(22, panel_.scale));
        made.large_icon = icon_bitmap(*made.canvas, panel_.light, to_pixels(48, panel_.scale));
        resources_ = std::make_unique<PanelResources>(std::move(made));
    }
    PanelResources& r = *resources_;
    // Labels are fitted with the widths of the text layout that draws them.
    const TextWidth measure = r.software ? software_text_width() : directwrite_text_width();
    if (auto drawn =
            paint_panel(*r.canvas, panel_, {r.small_icon.get(), r.large_icon.get()}, measure);
        !drawn)
        return drawn;
    // Direct2D frames were already presented by EndDraw. Only software frames are read back and
    // copied into the DC.
    if (!r.software) return {};
    auto pixels = r.canvas->target()->read_back();
    if (!pixels) return std::unexpected(pixels.error());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(pixels->size.width);
    // A negative height makes the bitmap top-down, the row order read_back returns.
    info.bmiHeader.biHeight = -static_cast<LONG>(pixels->size.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, pixels->size.width, pixels->size.height, 0, 0, 0,
                      pixels->size.height, pixels->bytes.data(), &info, DIB_RGB_COLORS);
    return {};
}

LRESULT Win32MenuWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const auto at = [&] {
        // Converts the client coordinates packed in lparam into panel DIPs by the panel's scale.
        return dips_from_message(static_cast<std::uint32_t>(lparam), panel_.scale);
    };
    switch (message) {
        case WM_MOUSEMOVE: {
            // Tracking has to be requested again after each leave, so it is renewed on every move
            // to keep WM_MOUSELEAVE arriving.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
            TrackMouseEvent(&track);
            const PointF p = at();
            react(mouse_move(panel_, p.x, p.y));
            return 0;
        }
        case WM_MOUSELEAVE:
            react(mouse_leave(panel_));
            return 0;
        case WM_LBUTTONUP: {
            const PointF p = at();
            react(click(panel_, p.x, p.y));
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const std::optional<PanelKey> k =
                panel_key(message, static_cast<UINT>(wparam), GetKeyState(VK_SHIFT) < 0);
            // Keys the panel does not use go to DefWindowProcW.
            if (!k) break;  // Alt+F4 and the rest take the default path
            key(*k);
            return 0;
        }
        case WM_GETOBJECT:
            // Only the UIA root object id is answered here. Every other request goes to the
            // default procedure.
            if (const std::optional<LRESULT> r = automation_->get_object(wparam, lparam)) return *r;
            break;
        case WM_SETTINGCHANGE:
        case WM_SYSCOLORCHANGE:
            // A contrast theme switched on or off, or its colours changed, while open.
            contrast_may_have_changed();
            break;
        case WM_KILLFOCUS:
        case WM_CLOSE:
            // Losing focus closes the panel, as a popup menu does.
            close();
            return 0;
        case WM_DESTROY:
            // Also reached when something other than close() destroys the window. It drops the
            // drawing resources and makes every automation provider unavailable.
            panel_.closed = true;
            resources_.reset();
            automation_->detach();
            return 0;
        case WM_SIZE:
            // A panel clipped to a rounded region (older Windows) needs the region of
            // its new size, or a grown panel loses its footer.
            if (HRGN probe = CreateRectRgn(0, 0, 0, 0)) {
                // GetWindowRgn returns ERROR when the window has no region, so only a window that
                // open_menu clipped gets clipped again.
                if (GetWindowRgn(hwnd_, probe) != ERROR)
                    clip_panel_to_rounded_region(hwnd_, panel_.scale);
                DeleteObject(probe);
            }
            break;
        case WM_PAINT: {
            // Marks the main thread's stage around painting, and the closing call restores the
            // message stage.
            set_main_stage(MainStageId::MenuPaint);
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd_, &ps);
            const auto painted = paint(dc);
            if (!painted) {
                log_line("menu: paint failed: " + painted.error().describe());
                // Dropping the resources forces a full rebuild, including a retry of Direct2D, on
                // the next paint.
                resources_.reset();
            }
            EndPaint(hwnd_, &ps);
            // EndPaint validated the window, so nothing would paint again until the
            // next hover. One more paint rebuilds the resources at once; a second
            // failure in a row waits for the next change, so that a lasting fault does
            // not repaint (and log) without end.
            if (!painted && !last_paint_failed_) InvalidateRect(hwnd_, nullptr, FALSE);
            last_paint_failed_ = !painted;
            set_main_stage(MainStageId::MenuMessage);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK panel_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message that carries the creation parameter, so the object is bound
    // here before any other handler runs.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32MenuWindow*>(create->lpCreateParams);
        self->hwnd_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32MenuWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE find no object and get default handling.
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The object is unbound before the window's last message, so its destructor sees hwnd_
        // null and destroys nothing a second time.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

void register_panel_class() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = panel_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kMenuPanelClass;
    // A failed registration leaves the flag false, so the next open tries again.
    registered = RegisterClassW(&wc) != 0;
}

// Acrylic behind the panel, on Windows 11 22H2 and later only; true when it took.
bool apply_acrylic(HWND window, bool light) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto set_attribute =
        user32 ? reinterpret_cast<SetWindowCompositionAttributeFn>(reinterpret_cast<void*>(
                     GetProcAddress(user32, "SetWindowCompositionAttribute")))
               : nullptr;
    auto get_version = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
    if (!set_attribute || !get_version) return false;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // A failing version query, or a build below the first one with acrylic panels, leaves the
    // window without acrylic.
    if (get_version(&version) != 0 || version.dwBuildNumber < kFirstBuildWithAcrylicPanels)
        return false;
    const BOOL dark = light ? FALSE : TRUE;
    // The dark-mode attribute follows the taskbar's theme so the window frame matches the tint.
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
    AccentPolicy accent{kAccentAcrylicBlurBehind, 0, light ? 0x99F2F3F3u : 0x8C1C1B1Au, 0};
    CompositionAttributeData data{kAccentPolicyAttribute, &accent, sizeof(accent)};
    return set_attribute(window, &data) != 0;
}

}  // namespace

std::optional<PanelKey> panel_key(UINT message, UINT virtual_key, bool shift) {
    // Alt with Left arrives as WM_SYSKEYDOWN. Every other system key returns nothing, so Alt+F4
    // still closes the window the default way.
    if (message == WM_SYSKEYDOWN) {
        if (virtual_key == VK_LEFT) return PanelKey::AltLeft;
        return std::nullopt;
    }
    if (message != WM_KEYDOWN) return std::nullopt;
    switch (virtual_key) {
        case VK_TAB:
            return shift ? PanelKey::ShiftTab : PanelKey::Tab;
        case VK_DOWN:
            return PanelKey::Down;
        case VK_UP:
            return PanelKey::Up;
        case VK_LEFT:
            return PanelKey::Left;
        case VK_RIGHT:
            return PanelKey::Right;
        case VK_HOME:
            return PanelKey::Home;
        case VK_END:
            return PanelKey::End;
        case VK_RETURN:
            return PanelKey::Enter;
        case VK_SPACE:
            return PanelKey::Space;
        case VK_ESCAPE:
            return PanelKey::Escape;
        case VK_BACK:
            return PanelKey::Backspace;
        default:
            return std::nullopt;
    }
}

std::optional<ContrastColors> system_contrast_colors() {
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof(hc);
    // No colours when the query fails or high contrast is off. The painter then uses its normal
    // palette.
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) ||
        !(hc.dwFlags & HCF_HIGHCONTRASTON))
        return std::nullopt;
    const auto rgb = [](int index) {
        const COLORREF c = GetSysColor(index);
        return Rgb8{GetRValue(c), GetGValue(c), GetBValue(c)};
    };
    ContrastColors colors;
    colors.window = rgb(COLOR_WINDOW);
    colors.window_text = rgb(COLOR_WINDOWTEXT);
    colors.highlight = rgb(COLOR_HIGHLIGHT);
    colors.highlight_text = rgb(COLOR_HIGHLIGHTTEXT);
    colors.gray_text = rgb(COLOR_GRAYTEXT);
    colors.hot_track = rgb(COLOR_HOTLIGHT);
    return colors;
}

Com<IRawElementProviderFragmentRoot> menu_automation_root(HWND panel_window) {
    if (!panel_window) return {};
    wchar_t name[32] = {};
    // The class name is checked before GWLP_USERDATA is read, so user data is cast to
    // Win32MenuWindow only for panel windows. A longer class name is cut at 32 characters and
    // fails the comparison.
    if (!GetClassNameW(panel_window, name, 32) || std::wcscmp(name, kMenuPanelClass) != 0)
        return {};
    auto* self = reinterpret_cast<Win32MenuWindow*>(GetWindowLongPtrW(panel_window, GWLP_USERDATA));
    return self ? self->automation().root() : Com<IRawElementProviderFragmentRoot>{};
}

void clip_panel_to_rounded_region(HWND window, float scale) {
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Corner radius of 16 DIPs at the panel's scale: at scale 1.5 it is 24 pixels. The extra pixel
    // on width and height covers the right and bottom edges, which the region leaves out.
    const int r = static_cast<int>(16.0f * scale);
    // The window owns the region once it is set.
    if (HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, r, r))
        if (!SetWindowRgn(window, region, TRUE)) DeleteObject(region);
}

std::unique_ptr<MenuWindow> Win32MenuHost::open_menu(const MenuOpening& opening) {
    register_panel_class();
    set_main_stage(MainStageId::MenuOpen);

    POINT cursor{};
    if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
    // Opened from the keyboard the pointer may be anywhere: the panel then stands by
    // the icon, on the icon's monitor.
    const PointI anchor = panel_anchor({cursor.x, cursor.y}, tray_icon_rect(icon_window_));
    HMONITOR monitor = MonitorFromPoint(POINT{anchor.x, anchor.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpi_x = 96, dpi_y = 96;
    // A failed DPI query falls back to 96, which is scale 1.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;

    MenuPanel panel;
    panel.view = opening.view;
    panel.update_version = opening.update_version;
    panel.autostart_available = opening.autostart_available;
    panel.facts = opening.facts;
    panel.scale = panel_scale(dpi_x);
    panel.light = taskbar_is_light();
    panel.english = choose_ui_language();
    panel.contrast = system_contrast_colors();
    // A panel opened from the keyboard shows its focus at once.
    if (opening.keyboard) show_focus(panel);

    const std::int32_t width = to_pixels(kPanelWidthDips, panel.scale);
    const std::int32_t height = panel_height_pixels(panel);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const RectI work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    // Placed within the monitor's work area, so the panel stays clear of the taskbar.
    const RectI place = place_panel(anchor, work, width, height);

    auto window = std::make_unique<Win32MenuWindow>(std::move(panel));
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kMenuPanelClass, L"Nivora",
                                WS_POPUP, place.left, place.top, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), window.get());
    // On failure the unique_ptr destroys the panel object, and no window was made.
    if (!hwnd) return nullptr;
    // Later refreshes keep this bottom edge when the panel's height changes.
    window->bottom_ = place.bottom;

    const DWORD round = kDwmCornerRound;
    // Windows without the corner preference fail this call.
    if (FAILED(DwmSetWindowAttribute(hwnd, kDwmWindowCornerPreference, &round, sizeof(round)))) {
        // Older Windows: clip the window to a rounded region; no acrylic there.
        clip_panel_to_rounded_region(hwnd, window->panel().scale);
    } else if (!window->panel().contrast) {
        // A contrast theme wants its own opaque window colour: no acrylic then.
        window->panel().acrylic = apply_acrylic(hwnd, window->panel().light);
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    // Erasing and then UpdateWindow paint the first frame before open_menu returns.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    return window;
}

}  // namespace nivora
