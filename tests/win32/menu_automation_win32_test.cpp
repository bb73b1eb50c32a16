// The menu panel's keyboard wiring and its UI Automation provider, on a real panel
// window: the provider is called directly, as the automation core would call it.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <vector>

#include "menu/menu_accessible.h"
#include "win32/menu_window_win32.h"
#include "win32/uia_missing.h"

namespace nivora {
namespace {

// Drains every queued message without waiting, so work the panel leaves queued, such as destroying
// the window after an automation Invoke of a closing command, has run before the next check.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

using Fragment = Com<IRawElementProviderFragment>;

// Property and pattern queries are only on the simple-provider interface, so every helper below
// first queries the fragment for it by IID.
Com<IRawElementProviderSimple> simple(const Fragment& f) {
    return f.query<IRawElementProviderSimple>(uia::kIidSimple);
}

// Any reply that is not a non-null BSTR yields an empty string. The BSTR is copied into the
// wstring before VariantClear frees it.
std::wstring name_of(const Fragment& f) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(simple(f)->GetPropertyValue(uia::kNameProperty, &v), S_OK);
    std::wstring name = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return name;
}

// Any variant type other than VT_I4 gives -1, so a missing or mistyped property fails the caller's
// comparison instead of reading an unset lVal.
long long_property(const Fragment& f, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(simple(f)->GetPropertyValue(id, &v), S_OK);
    return v.vt == VT_I4 ? v.lVal : -1;
}

// Both the type and the value are checked. VARIANT_TRUE is -1, so the comparison is against it
// rather than against nonzero.
bool bool_property(const Fragment& f, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(simple(f)->GetPropertyValue(id, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    return v.boolVal == VARIANT_TRUE;
}

// Success with a null result means there is no element in that direction. That is how the sibling
// walk in children() and the previous-sibling check detect an end.
Fragment navigate(const Fragment& f, NavigateDirection d) {
    Fragment out;
    EXPECT_EQ(f->Navigate(d, out.put()), S_OK);
    return out;
}

// GetPatternProvider hands back an IUnknown, which is cast rather than queried, so the provider
// object must expose the pattern through that same pointer. The AddRef gives the returned Com a
// reference of its own, because unknown keeps the one it was given. A null provider, the answer
// for an unsupported pattern, gives an empty Com.
template <class T>
Com<T> pattern(const Fragment& f, PATTERNID id) {
    Com<IUnknown> unknown;
    EXPECT_EQ(simple(f)->GetPatternProvider(id, unknown.put()), S_OK);
    return Com<T>(
        static_cast<T*>(unknown.get() ? (unknown.get()->AddRef(), unknown.get()) : nullptr));
}

// Opens the menu as a keyboard opening, finds the panel window by its class and fetches the
// automation root for it. The first test shows that this opening puts the focus ring on control 0.
class MenuAutomationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Puts the pointer at the same spot before every opening, so each run starts alike.
        SetCursorPos(900, 1000);
        MenuOpening opening;
        opening.autostart_available = true;
        // The keyboard flag is what the ring test relies on to find focus already on control 0.
        opening.keyboard = true;
        window = host.open_menu(opening);
        ASSERT_NE(window, nullptr);
        // Lets the window's creation messages run before the window is looked up.
        pump();
        // FindWindowW returns the first window of the class, so a panel left over from another
        // test could be found instead of this one.
        hwnd = FindWindowW(kMenuPanelClass, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // The provider is taken from the window directly, not through WM_GETOBJECT, so these tests
        // do not depend on an automation core being present.
        root = menu_automation_root(hwnd);
        ASSERT_TRUE(root);
    }
    // The fragment root as a fragment.
    Fragment root_fragment() const {
        return root.query<IRawElementProviderFragment>(uia::kIidFragment);
    }
    // The children of the root, first to last.
    std::vector<Fragment> children() const {
        std::vector<Fragment> out;
        Fragment f = navigate(root_fragment(), NavigateDirection_FirstChild);
        // The walk stops after 40 elements even if sibling navigation were to loop, so a broken
        // chain fails the size checks instead of hanging the test.
        while (f && out.size() < 40) {
            out.push_back(f);
            f = navigate(f, NavigateDirection_NextSibling);
        }
        return out;
    }

    // Members are destroyed in reverse order: root is released first, then window, and host last.
    Win32MenuHost host;
    std::unique_ptr<MenuWindow> window;
    HWND hwnd = nullptr;
    // Kept across the window's life; the last test shows it still answers, with
    // element-not-available, once the window is gone.
    Com<IRawElementProviderFragmentRoot> root;
};

// panel_key maps a key message, a virtual key and a shift state to a panel key. In the rows below,
// Tab with shift becomes ShiftTab, Alt+Left arrives as WM_SYSKEYDOWN, and a letter, Alt+F4 or a
// key-up give nullopt.
TEST(MenuKeyMessages, VirtualKeysBecomePanelKeys) {
    struct Case {
        UINT message;
        UINT key;
        bool shift;
        std::optional<PanelKey> expected;
    } cases[] = {
        {WM_KEYDOWN, VK_TAB, false, PanelKey::Tab},
        {WM_KEYDOWN, VK_TAB, true, PanelKey::ShiftTab},
        {WM_KEYDOWN, VK_DOWN, false, PanelKey::Down},
        {WM_KEYDOWN, VK_UP, false, PanelKey::Up},
        {WM_KEYDOWN, VK_LEFT, false, PanelKey::Left},
        {WM_KEYDOWN, VK_RIGHT, false, PanelKey::Right},
        {WM_KEYDOWN, VK_HOME, false, PanelKey::Home},
        {WM_KEYDOWN, VK_END, false, PanelKey::End},
        {WM_KEYDOWN, VK_RETURN, false, PanelKey::Enter},
        {WM_KEYDOWN, VK_SPACE, false, PanelKey::Space},
        {WM_KEYDOWN, VK_ESCAPE, false, PanelKey::Escape},
        {WM_KEYDOWN, VK_BACK, false, PanelKey::Backspace},
        {WM_SYSKEYDOWN, VK_LEFT, false, PanelKey::AltLeft},
        {WM_SYSKEYDOWN, VK_F4, false, std::nullopt},
        {WM_KEYDOWN, 'A', false, std::nullopt},
        {WM_KEYUP, VK_RETURN, false, std::nullopt},
    };
    // The key code is streamed with each failure so that the failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(panel_key(c.message, c.key, c.shift), c.expected) << c.key;
}

TEST_F(MenuAutomationTest, KeyboardOpeningShowsTheRingAndKeysMoveAndAct) {
    EXPECT_EQ(window->panel().focus, std::optional<std::uint32_t>(0));
    window->panel().scale = 1.0f;
    // Tab steps the ring from control 0 to control 1.
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(window->panel().focus, std::optional<std::uint32_t>(1));
    SendMessageW(hwnd, WM_KEYDOWN, VK_END, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_UP, 0);  // the "About" footer button
    // Enter activates the focused control, so focus must be on the About button at this point.
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(window->panel().page, MenuPage::About);
    // Bit 29 of lParam is the context code, which is set when Alt is held, so this is how a real
    // Alt+Left arrives.
    SendMessageW(hwnd, WM_SYSKEYDOWN, VK_LEFT, 1 << 29);  // Alt+Left: back
    EXPECT_EQ(window->panel().page, MenuPage::Main);
    // Focus comes back as 13, the child index of the About footer in the pattern test, so
    // returning lands on the control that opened the page.
    EXPECT_EQ(window->panel().focus, std::optional<std::uint32_t>(13));
    // Space on "Over windows" keeps the panel open with the switch's command.
    window->panel().focus = 9;
    SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(window->panel().pending_command);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::OverWindows);
    // Space on a switch leaves the window in place even though SendMessage has already run the
    // whole handler.
    EXPECT_TRUE(IsWindow(hwnd));
    // Enter on "Quit" closes it.
    window->panel().focus = 12;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::Quit);
    // Quit through the keyboard destroys the window inside the SendMessage call itself, with no
    // pump needed.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MenuAutomationTest, TheWindowIsNamedNivoraAndHoldsOneElementPerControl) {
    const Fragment r = root_fragment();
    VARIANT v;
    VariantInit(&v);
    // The root's name is the window title.
    ASSERT_EQ(simple(r)->GetPropertyValue(uia::kNameProperty, &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_STREQ(v.bstrVal, L"Nivora");
    VariantClear(&v);

    // accessible_elements builds the expected list from the same panel state, so the provider's
    // children are compared with it one to one, in order.
    const std::vector<AccessibleElement> expected = accessible_elements(window->panel());
    const std::vector<Fragment> kids = children();
    ASSERT_EQ(kids.size(), expected.size());
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // Element bounds are DIPs relative to the client area, while the provider reports screen
    // pixels. Each expected edge is therefore the client origin plus bounds times scale: at scale
    // 1.5 with the client at screen x 500, an element at x 10 is expected at 515.
    const float scale = window->panel().scale;
    // This table is indexed by the numeric value of AccessibleRole, so its order must follow the
    // order of that enum.
    const long types[] = {uia::kButtonControl, uia::kCheckBoxControl, uia::kSliderControl,
                          uia::kHyperlinkControl, uia::kTextControl};
    for (std::size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        const AccessibleElement& e = expected[i];
        const std::wstring want(e.name.begin(), e.name.end());  // English names are ASCII
        EXPECT_EQ(name_of(kids[i]), want);
        EXPECT_EQ(long_property(kids[i], uia::kControlTypeProperty),
                  types[static_cast<int>(e.role)]);
        // An element is keyboard-focusable exactly when it has a focus index.
        EXPECT_EQ(bool_property(kids[i], uia::kIsKeyboardFocusableProperty),
                  e.focus_index.has_value());
        EXPECT_EQ(bool_property(kids[i], uia::kHasKeyboardFocusProperty), e.focused);
        UiaRect rect{};
        ASSERT_EQ(kids[i]->get_BoundingRectangle(&rect), S_OK);
        EXPECT_NEAR(rect.left, origin.x + e.bounds.x * scale, 0.01);
        EXPECT_NEAR(rect.top, origin.y + e.bounds.y * scale, 0.01);
        EXPECT_NEAR(rect.width, e.bounds.w * scale, 0.01);
        EXPECT_NEAR(rect.height, e.bounds.h * scale, 0.01);
        // Every element leads back to the root.
        Com<IRawElementProviderFragmentRoot> back;
        ASSERT_EQ(kids[i]->get_FragmentRoot(back.put()), S_OK);
        // The raw pointers are compared: every child must hand back the very root object, not
        // another wrapper.
        EXPECT_EQ(back.get(), root.get());
    }
    // The last child is the last element; the first has no previous sibling.
    Fragment last = navigate(r, NavigateDirection_LastChild);
    EXPECT_EQ(name_of(last), L"Support");
    EXPECT_FALSE(navigate(kids.front(), NavigateDirection_PreviousSibling));
    // The focused element is the snow tile; a point on the sound button finds it.
    Fragment focused;
    ASSERT_EQ(root->GetFocus(focused.put()), S_OK);
    ASSERT_TRUE(focused);
    // Because this is a keyboard opening, focus sits on control 0, which is the snow tile.
    EXPECT_EQ(name_of(focused), L"Snow, falling");
    UiaRect sound{};
    // Child 4 is the fireworks sound button. A point two pixels inside its top-left corner is
    // hit-tested in screen coordinates, the same space that get_BoundingRectangle reports.
    kids[4]->get_BoundingRectangle(&sound);
    Fragment hit;
    ASSERT_EQ(root->ElementProviderFromPoint(sound.left + 2, sound.top + 2, hit.put()), S_OK);
    ASSERT_TRUE(hit);
    EXPECT_EQ(name_of(hit), L"Fireworks sound");
}

TEST_F(MenuAutomationTest, PatternsRunTheCommandsOfClicks) {
    std::vector<Fragment> kids = children();
    // At least 15 children are required so that indexes 5, 9, 10 and 13 below exist.
    ASSERT_GE(kids.size(), 15u);
    // "Over windows" is a check box: Toggle sends its command and keeps the panel.
    auto toggle = pattern<uia::ToggleProvider>(kids[9], uia::kTogglePattern);
    ASSERT_TRUE(toggle);
    int state = -1;
    EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
    // The reported state follows view.over_windows_on, whichever way it starts.
    EXPECT_EQ(state, window->panel().view.over_windows_on ? uia::kToggleOn : uia::kToggleOff);
    // The check box offers Toggle only; Invoke comes back empty.
    EXPECT_FALSE(pattern<uia::InvokeProvider>(kids[9], uia::kInvokePattern));
    EXPECT_EQ(toggle->Toggle(), S_OK);
    ASSERT_TRUE(window->panel().pending_command);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::OverWindows);
    pump();
    // Even after the pump the window exists, so toggling queued no close.
    EXPECT_TRUE(IsWindow(hwnd));

    // The density slider: 0..2 in whole steps; outside the range is refused.
    auto range = pattern<uia::RangeValueProvider>(kids[5], uia::kRangeValuePattern);
    ASSERT_TRUE(range);
    double value = -1, low = -1, high = -1;
    range->get_Value(&value);
    range->get_Minimum(&low);
    range->get_Maximum(&high);
    // The value mirrors view.intensity.
    EXPECT_EQ(value, window->panel().view.intensity);
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 2.0);
    EXPECT_EQ(range->SetValue(2.0), S_OK);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::Intensity);
    // The accepted value becomes the command's argument, so 2.0 gives the argument 2.
    EXPECT_EQ(window->panel().pending_command->argument, 2u);
    // 3.0 is above the maximum of 2, so it is refused, and the pending command keeps the argument
    // of the last accepted value.
    EXPECT_EQ(range->SetValue(3.0), E_INVALIDARG);
    EXPECT_EQ(window->panel().pending_command->argument, 2u);

    // SetFocus moves the ring.
    EXPECT_EQ(kids[10]->SetFocus(), S_OK);
    // Child index and focus index agree here: child 10 takes focus 10.
    EXPECT_EQ(window->panel().focus, std::optional<std::uint32_t>(10));

    // Invoke on the "About" footer opens the page; the old elements are then gone.
    auto invoke = pattern<uia::InvokeProvider>(kids[13], uia::kInvokePattern);
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->Invoke(), S_OK);
    EXPECT_EQ(window->panel().page, MenuPage::About);
    // After the page change the old elements are no longer available, so a second Invoke through
    // the same pattern object returns the element-not-available code instead of acting.
    EXPECT_EQ(invoke->Invoke(), uia::kElementNotAvailable);
    kids = children();
    // Reading the children again gives the About page's five elements.
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(long_property(kids[2], uia::kControlTypeProperty), uia::kHyperlinkControl);
    EXPECT_EQ(long_property(kids[1], uia::kControlTypeProperty), uia::kTextControl);
    // Invoking a closing command closes the window once its messages run.
    auto quit_like = pattern<uia::InvokeProvider>(kids[2], uia::kInvokePattern);
    ASSERT_TRUE(quit_like);
    EXPECT_EQ(quit_like->Invoke(), S_OK);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::About);
    // Invoke only marks the panel closed at this point; the window still exists.
    EXPECT_TRUE(window->panel().closed);
    pump();
    // The window is gone only after the pump. This differs from Enter on Quit, which destroyed it
    // inside SendMessage.
    EXPECT_FALSE(IsWindow(hwnd));
    // A client that still holds an element is told it is gone.
    VARIANT v;
    VariantInit(&v);
    // kids[0] comes from the About page, whose window is now destroyed. Its provider still
    // answers, with the element-not-available code.
    EXPECT_EQ(simple(kids[0])->GetPropertyValue(uia::kNameProperty, &v), uia::kElementNotAvailable);
}

TEST_F(MenuAutomationTest, WindowAnswersTheAutomationRequest) {
    // Where the automation core exists, the window hands out its provider; elsewhere the
    // default processing answers. Either way the request is safe.
    SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::kRootObjectId));
    SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    EXPECT_TRUE(IsWindow(hwnd));
    // The provider outlives the window it describes.
    window.reset();
    pump();
    Fragment f;
    // Navigation from a root whose window is gone reports element-not-available instead of
    // reaching into the destroyed panel.
    EXPECT_EQ(root_fragment()->Navigate(NavigateDirection_FirstChild, f.put()),
              uia::kElementNotAvailable);
}

}  // namespace
}  // namespace nivora
