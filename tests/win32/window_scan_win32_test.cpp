/*
 * Runs Win32WindowScanner over real top-level windows the test creates and checks which ones a
 * snapshot keeps, the frame rectangle it reports, its topmost-first order and the anchor it picks.
 * The fixture's make() creates and shows each window, and the destructor destroys them after every
 * test. A fake DWM attribute query can be passed to the scanner's constructor to simulate cloaked
 * windows and frames that cannot be read.
 */
#include <gtest/gtest.h>

#include <dwmapi.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "app/monitors.h"
#include "snow/surfaces.h"
#include "win32/window_scan_win32.h"

namespace nivora {
namespace {

const wchar_t* test_class() {
    // The class is registered once, on the first call, by a function-local static initialiser. A
    // failed registration is not checked here. It would show up as the EXPECT_NE failure in
    // make().
    static const wchar_t* name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NivoraScanTest";
        RegisterClassExW(&wc);
        return L"NivoraScanTest";
    }();
    return name;
}

// A window of the test, destroyed with the fixture.
class ScanTest : public ::testing::Test {
  protected:
    ~ScanTest() override {
        for (HWND w : windows_) DestroyWindow(w);
    }

    // `r` gives edges, not a size: {100, 100, 500, 400} becomes a 400×300 window at (100, 100). By
    // default the window is shown without being activated. Every handle is kept for the
    // destructor.
    HWND make(const wchar_t* title, RECT r, DWORD ex = 0, int show = SW_SHOWNOACTIVATE) {
        HWND w =
            CreateWindowExW(ex, test_class(), title, WS_POPUP, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(w, nullptr);
        ShowWindow(w, show);
        windows_.push_back(w);
        return w;
    }

    // Returns a pointer into the snapshot's vector. It stays valid only while `s` lives. Comparing
    // two of these pointers compares the order of the entries.
    static const WindowRect* find(const WindowSnapshot& s, HWND w) {
        auto it = std::find_if(s.windows.begin(), s.windows.end(), [&](const WindowRect& r) {
            return r.hwnd == reinterpret_cast<WindowHandle>(w);
        });
        return it == s.windows.end() ? nullptr : &*it;
    }

    std::vector<HWND> windows_;
};

TEST_F(ScanTest, KeepsOnlyVisibleTitledOrdinaryWindowsWithTheirFrames) {
    HWND normal = make(L"normal", {100, 100, 500, 400});
    HWND tool = make(L"tool", {100, 100, 500, 400}, WS_EX_TOOLWINDOW);
    HWND noactivate = make(L"noactivate", {100, 100, 500, 400}, WS_EX_NOACTIVATE);
    HWND untitled = make(L"", {100, 100, 500, 400});
    HWND hidden = make(L"hidden", {100, 100, 500, 400}, 0, SW_HIDE);
    HWND minimised = make(L"minimised", {100, 100, 500, 400}, 0, SW_SHOWMINNOACTIVE);
    // One pixel wide: edges 100 to 101.
    HWND thin = make(L"thin", {100, 100, 101, 400});
    HWND own = make(L"own overlay", {100, 100, 500, 400});

    Win32WindowScanner scanner;
    // Passed as one of the scanner's own handles, so it is left out even though it is otherwise
    // ordinary.
    const WindowHandle own_handles[] = {reinterpret_cast<WindowHandle>(own)};
    const WindowSnapshot s = scanner.scan_windows(own_handles);

    const WindowRect* n = find(s, normal);
    ASSERT_NE(n, nullptr);
    // Without composition the window rectangle stands for the frame bounds.
    EXPECT_EQ(n->rect(), (RectD{100, 100, 500, 400}));
    for (HWND left_out : {tool, noactivate, untitled, hidden, minimised, thin, own})
        EXPECT_EQ(find(s, left_out), nullptr);
}

TEST_F(ScanTest, NarrowWindowsAreScannedAndTheEightyPixelRuleAppliesToTheirEdges) {
    // 79 and 80 pixels wide. The scanner keeps both. compute_surfaces alone drops the 79-pixel
    // one, yielding one surface keyed "<handle>:0" that is 80 wide.
    HWND w79 = make(L"w79", {200, 300, 279, 500});
    HWND w80 = make(L"w80", {600, 300, 680, 500});
    Win32WindowScanner scanner;
    const WindowSnapshot s = scanner.scan_windows({});
    ASSERT_NE(find(s, w79), nullptr);
    ASSERT_NE(find(s, w80), nullptr);
    std::vector<WindowRect> mine{*find(s, w79), *find(s, w80)};
    const auto surfaces = compute_surfaces(mine, RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1080});
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0].key, std::to_string(reinterpret_cast<WindowHandle>(w80)) + ":0");
    EXPECT_EQ(surfaces[0].width, 80.0);
}

TEST_F(ScanTest, TopmostFirstAndStableAcrossScans) {
    HWND lower = make(L"lower", {100, 100, 500, 400});
    HWND upper = make(L"upper", {150, 150, 550, 450});
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Win32WindowScanner scanner;
    const WindowSnapshot a = scanner.scan_windows({});
    const WindowSnapshot b = scanner.scan_windows({});
    EXPECT_EQ(a.windows, b.windows);
    EXPECT_EQ(a.anchor, b.anchor);
    EXPECT_LT(find(a, upper), find(a, lower));
}

// Stands in for the window manager: one window cloaked, one whose frame cannot be
// read, every other query unimplemented.
HWND g_cloaked = nullptr;
HWND g_no_frame = nullptr;
// Has the signature of a DWM attribute query. It reports cloak value 2 for `g_cloaked` and refuses
// the frame of `g_no_frame`. Other windows get the window rectangle inset by 7 on the left, right
// and bottom: {100, 100, 500, 400} becomes {107, 100, 493, 393}. Every other query gets E_NOTIMPL.
// The test still expects `plain` to be kept, so a failed cloak query counts as not cloaked.
HRESULT WINAPI fake_dwm(HWND w, DWORD attribute, PVOID out, DWORD size) {
    if (attribute == DWMWA_CLOAKED && w == g_cloaked) {
        *static_cast<DWORD*>(out) = 2;  // DWM_CLOAKED_SHELL
        return S_OK;
    }
    if (attribute == DWMWA_EXTENDED_FRAME_BOUNDS && w == g_no_frame) return E_ACCESSDENIED;
    // The size check keeps it from writing a RECT into a smaller buffer.
    if (attribute == DWMWA_EXTENDED_FRAME_BOUNDS && size == sizeof(RECT) && w != g_cloaked) {
        // A frame inset by the invisible resize borders.
        RECT r;
        GetWindowRect(w, &r);
        *static_cast<RECT*>(out) = RECT{r.left + 7, r.top, r.right - 7, r.bottom - 7};
        return S_OK;
    }
    return E_NOTIMPL;
}

TEST_F(ScanTest, CloakedWindowsAndUnreadableFramesAreLeftOut) {
    HWND plain = make(L"plain", {100, 100, 500, 400});
    g_cloaked = make(L"cloaked", {100, 100, 500, 400});
    g_no_frame = make(L"no frame", {100, 100, 500, 400});
    Win32WindowScanner scanner(&fake_dwm);
    const WindowSnapshot s = scanner.scan_windows({});
    ASSERT_NE(find(s, plain), nullptr);
    EXPECT_EQ(find(s, plain)->rect(), (RectD{107, 100, 493, 393}));
    EXPECT_EQ(find(s, g_cloaked), nullptr);
    EXPECT_EQ(find(s, g_no_frame), nullptr);
    EXPECT_NE(s.anchor, reinterpret_cast<WindowHandle>(g_cloaked));
}

TEST_F(ScanTest, AnchorIsTheLowestOrdinaryWindowThatIsNotOurs) {
    // The anchor does not need a title, unlike windows in the snapshot list. HWND_BOTTOM puts this
    // window below all the others.
    HWND bottom = make(L"", {10, 10, 60, 60});  // no title needed for the anchor
    SetWindowPos(bottom, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Win32WindowScanner scanner;
    EXPECT_EQ(scanner.scan_windows({}).anchor, reinterpret_cast<WindowHandle>(bottom));

    const WindowHandle own[] = {reinterpret_cast<WindowHandle>(bottom)};
    // Once the bottom window is one of our own, the anchor must move to another window.
    const WindowHandle anchor = scanner.scan_windows(own).anchor;
    EXPECT_NE(anchor, reinterpret_cast<WindowHandle>(bottom));

    // A topmost window never anchors.
    HWND topmost = make(L"top", {10, 10, 60, 60}, WS_EX_TOPMOST);
    // `bottom` is raised but stays non-topmost. The WS_EX_TOPMOST window still sits above it and
    // must not be chosen.
    SetWindowPos(bottom, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_NE(scanner.scan_windows({}).anchor, reinterpret_cast<WindowHandle>(topmost));
}

}  // namespace
}  // namespace nivora
