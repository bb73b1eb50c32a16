#pragma once
// UI Automation declarations that the MinGW-w64 headers do not carry: the Invoke,
// Toggle and RangeValue pattern interfaces, the control type and event ids, and the
// interface ids we answer QueryInterface with. Written from the documented interface
// definitions (ids and vtable order). The core functions of UIAutomationCore.dll are
// looked up at run time, so a system without them simply has no provider.
#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

// uiautomationcoreapi.h of MinGW-w64 names a parameter "new" and cannot be included
// from C++; the few values we need from it follow.
namespace nivora::uia {

inline constexpr LONG kRootObjectId = -25;  // UiaRootObjectId: WM_GETOBJECT's object id
inline constexpr int kAppendRuntimeId = 3;  // UiaAppendRuntimeId
inline constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT kNotSupported = static_cast<HRESULT>(0x80040204);

// {d6dd68d1-86fd-4332-8666-9abedea2d24c}
inline constexpr GUID kIidSimple = {
    0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};
// {f7063da8-8359-439c-9297-bbc5299a7d87}
inline constexpr GUID kIidFragment = {
    0xf7063da8, 0x8359, 0x439c, {0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87}};
// {620ce2a5-ab8f-40a9-86cb-de3c75599b58}
inline constexpr GUID kIidFragmentRoot = {
    0x620ce2a5, 0xab8f, 0x40a9, {0x86, 0xcb, 0xde, 0x3c, 0x75, 0x59, 0x9b, 0x58}};
// {54fcb24b-e18e-47a2-b4d3-eccbe77599a2}
inline constexpr GUID kIidInvoke = {
    0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
// {56d00bd0-c4f4-433c-a836-1a52a57e0892}
inline constexpr GUID kIidToggle = {
    0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};
// {36dc7aef-33e6-4691-afe1-2be7274b3d33}
inline constexpr GUID kIidRangeValue = {
    0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};

// IInvokeProvider : IUnknown.
struct InvokeProvider : public IUnknown {
    STDMETHOD(Invoke)() PURE;
};

// ToggleState.
enum ToggleStateValue : int { kToggleOff = 0, kToggleOn = 1, kToggleIndeterminate = 2 };

// IToggleProvider : IUnknown.
struct ToggleProvider : public IUnknown {
    STDMETHOD(Toggle)() PURE;
    STDMETHOD(get_ToggleState)(int* state) PURE;
};

// IRangeValueProvider : IUnknown.
struct RangeValueProvider : public IUnknown {
    STDMETHOD(SetValue)(double value) PURE;
    STDMETHOD(get_Value)(double* value) PURE;
    STDMETHOD(get_IsReadOnly)(BOOL* read_only) PURE;
    STDMETHOD(get_Maximum)(double* value) PURE;
    STDMETHOD(get_Minimum)(double* value) PURE;
    STDMETHOD(get_LargeChange)(double* value) PURE;
    STDMETHOD(get_SmallChange)(double* value) PURE;
};

// Pattern ids.
inline constexpr PATTERNID kInvokePattern = 10000;
inline constexpr PATTERNID kRangeValuePattern = 10003;
inline constexpr PATTERNID kTogglePattern = 10015;

// Property ids.
inline constexpr PROPERTYID kControlTypeProperty = 30003;
inline constexpr PROPERTYID kNameProperty = 30005;
inline constexpr PROPERTYID kHasKeyboardFocusProperty = 30008;
inline constexpr PROPERTYID kIsKeyboardFocusableProperty = 30009;
inline constexpr PROPERTYID kIsEnabledProperty = 30010;
inline constexpr PROPERTYID kRangeValueValueProperty = 30047;
inline constexpr PROPERTYID kToggleStateProperty = 30086;

// Control type ids.
inline constexpr long kButtonControl = 50000;
inline constexpr long kCheckBoxControl = 50002;
inline constexpr long kHyperlinkControl = 50005;
inline constexpr long kSliderControl = 50015;
inline constexpr long kTextControl = 50020;
inline constexpr long kWindowControl = 50032;

// Event ids.
inline constexpr EVENTID kFocusChangedEvent = 20005;

}  // namespace nivora::uia
