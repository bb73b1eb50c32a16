/*
 * Serves the menu panel to UI Automation clients. MenuAutomation owns one RootProvider for the
 * panel window and hands it out on WM_GETOBJECT. That root and every ElementProvider it creates
 * share one AutomationLink, so once detach() clears the target, each of them answers "not
 * available" even while clients still hold them. An element provider stores only a page and an
 * index, and re-reads the panel's accessible description on every call. The automation core's
 * functions are found at run time in uia_api(). Each caller checks for a missing one, and
 * focus_changed and values_changed raise events only when their function exists and clients
 * listen.
 */
#include "win32/menu_automation_win32.h"

#include <oleauto.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <type_traits>

#include "win32/wide.h"

namespace nivora {

// Shared by the window's automation and every provider object a client still holds:
// once the window is gone, target is null and the providers answer "not available".
struct AutomationLink {
    // Set in the MenuAutomation constructor and cleared by detach(). Every provider method checks
    // it before it touches the window or the panel.
    AutomationTarget* target = nullptr;
    IRawElementProviderFragmentRoot* root = nullptr;  // owned by MenuAutomation
};

namespace {

// UIAutomationCore.dll, looked up once; any missing function leaves that part out.
struct UiaApi {
    using ReturnFn = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    using HostFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
    using EventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
    using PropertyFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT);
    using ListeningFn = BOOL(WINAPI*)();
    // Each pointer stays null when the library or that export is missing, and every caller checks
    // its pointer before calling through it.
    ReturnFn return_provider = nullptr;
    HostFn host_from_hwnd = nullptr;
    EventFn raise_event = nullptr;
    PropertyFn raise_property = nullptr;
    ListeningFn listening = nullptr;

    // Without UiaClientsAreListening the answer is true, so events are still raised rather than
    // dropped.
    bool clients_listening() const { return listening ? listening() != FALSE : true; }
};

template <class F>
F lookup(HMODULE module, const char* name) {
    // A null module makes every lookup null, so a failed load leaves the whole table empty. The
    // cast through void* turns GetProcAddress's generic function pointer into the typed one.
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

const UiaApi& uia_api() {
    // The lambda runs once, on first use, under the rules for function-local statics. No
    // FreeLibrary follows, so the pointers stay valid for the rest of the process.
    static const UiaApi api = [] {
        UiaApi a;
        // Only from the system folder: never a same-named file beside the program.
        HMODULE core =
            LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        a.return_provider = lookup<UiaApi::ReturnFn>(core, "UiaReturnRawElementProvider");
        a.host_from_hwnd = lookup<UiaApi::HostFn>(core, "UiaHostProviderFromHwnd");
        a.raise_event = lookup<UiaApi::EventFn>(core, "UiaRaiseAutomationEvent");
        a.raise_property =
            lookup<UiaApi::PropertyFn>(core, "UiaRaiseAutomationPropertyChangedEvent");
        a.listening = lookup<UiaApi::ListeningFn>(core, "UiaClientsAreListening");
        return a;
    }();
    return api;
}

// Maps a panel role to its UIA control type id. A role value outside the switch falls back to the
// text control type.
long control_type(AccessRole role) {
    switch (role) {
        case AccessRole::Button:
            return uia::kButtonControl;
        case AccessRole::CheckBox:
            return uia::kCheckBoxControl;
        case AccessRole::Slider:
            return uia::kSliderControl;
        case AccessRole::Hyperlink:
            return uia::kHyperlinkControl;
        case AccessRole::Text:
            return uia::kTextControl;
    }
    return uia::kTextControl;
}

// The BSTR now belongs to the VARIANT, and whoever holds it must VariantClear it, as
// values_changed does. The explicit length copies exactly the widened characters.
HRESULT put_text(VARIANT* out, std::string_view text) {
    const std::wstring wide = widen(text);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

void put_bool(VARIANT* out, bool value) {
    out->vt = VT_BOOL;
    // VARIANT_BOOL uses VARIANT_TRUE, with all bits set, for true rather than 1.
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void put_long(VARIANT* out, long value) {
    out->vt = VT_I4;
    out->lVal = value;
}

// A fixed answer through an out-parameter the caller may have left null.
template <class T>
HRESULT answer(T* out, std::type_identity_t<T> value) {
    // type_identity_t keeps the second argument out of deduction, so T comes from the out-pointer
    // alone and a literal such as nullptr or 1.0 converts to it. A null out gives E_POINTER and
    // writes nothing.
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Reference counting shared by the provider classes.
class RefCounted {
  protected:
    ULONG add_ref() { return ++refs_; }
    ULONG release_ref() {
        const ULONG left = --refs_;
        // delete this reaches the most derived provider's destructor because ~RefCounted is
        // virtual.
        if (left == 0) delete this;
        return left;
    }
    virtual ~RefCounted() = default;

  private:
    // Starts at one: the creator owns the first reference and hands it on, as make_element does to
    // its caller and the MenuAutomation constructor does to link_->root. It is atomic so that
    // AddRef and Release may come from several threads.
    std::atomic<ULONG> refs_{1};
};

// The interface id a provider answers QueryInterface with for each pattern or root
// interface it offers.
template <class Interface>
const GUID& iid_of();
// Each specialisation ties an interface type to its IID, and Provider's QueryInterface calls
// iid_of once for every Extra type.
template <>
const GUID& iid_of<IRawElementProviderFragmentRoot>() {
    return uia::kIidFragmentRoot;
}
template <>
const GUID& iid_of<uia::InvokeProvider>() {
    return uia::kIidInvoke;
}
template <>
const GUID& iid_of<uia::ToggleProvider>() {
    return uia::kIidToggle;
}
template <>
const GUID& iid_of<uia::RangeValueProvider>() {
    return uia::kIidRangeValue;
}

// What every provider of the panel says alike: its COM identity over the simple and
// fragment interfaces and the `Extra` ones it lists, its reference count, that it is
// served from this process, and that no fragment roots are embedded in it.
template <class... Extra>
class Provider : public IRawElementProviderSimple,
                 public IRawElementProviderFragment,
                 public Extra...,
                 public RefCounted {
  public:
    // The provider shares ownership of the link, so the link lives on after MenuAutomation for as
    // long as any client still holds a provider.
    explicit Provider(std::shared_ptr<AutomationLink> link) : link_(std::move(link)) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // offer fills *out only while nothing has matched, so the first match wins. IUnknown and
        // the simple IID both give the same IRawElementProviderSimple base, which keeps the
        // object's COM identity single.
        const auto offer = [&](const GUID& known, void* as) {
            if (!*out && iid == known) *out = as;
        };
        offer(IID_IUnknown, static_cast<IRawElementProviderSimple*>(this));
        offer(uia::kIidSimple, static_cast<IRawElementProviderSimple*>(this));
        offer(uia::kIidFragment, static_cast<IRawElementProviderFragment*>(this));
        (offer(iid_of<Extra>(), static_cast<Extra*>(this)), ...);
        if (!*out) return E_NOINTERFACE;
        // The returned pointer carries its own reference, as QueryInterface must.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        // Server side: the provider lives in this process, and UIA calls into it.
        return answer(out, ProviderOptions_ServerSideProvider);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        return answer(out, nullptr);
    }

  protected:
    std::shared_ptr<AutomationLink> link_;
};

class ElementProvider;
// Declared ahead because RootProvider creates elements before ElementProvider is defined. It
// returns a new provider whose single starting reference passes to the caller.
IRawElementProviderFragment* make_element(const std::shared_ptr<AutomationLink>& link,
                                          MenuPage page, std::size_t index);

// The panel's window: the fragment root, hosted by the window's own provider.
class RootProvider final : public Provider<IRawElementProviderFragmentRoot> {
  public:
    using Provider::Provider;

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
        // The root offers no control patterns: null with S_OK.
        return answer(out, nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        // After detach every call fails with the not-available code instead of reaching a
        // destroyed window.
        if (!link_->target) return uia::kElementNotAvailable;
        if (id == uia::kNameProperty) return put_text(out, "Nivora");
        // Any other property leaves the VARIANT empty with S_OK, which tells UIA this provider has
        // no value of its own for it.
        if (id == uia::kControlTypeProperty) put_long(out, uia::kWindowControl);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!link_->target) return uia::kElementNotAvailable;
        const UiaApi& api = uia_api();
        // Without UiaHostProviderFromHwnd the root reports no host and still succeeds.
        if (!api.host_from_hwnd) return S_OK;
        return api.host_from_hwnd(link_->target->automation_window(), out);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!link_->target) return uia::kElementNotAvailable;
        MenuPanel& panel = link_->target->automation_panel();
        // The children are the panel's accessible elements in order, index 0 first. An empty list
        // gives no children.
        const std::size_t count = accessible_elements(panel).size();
        if (count == 0) return S_OK;
        if (direction == NavigateDirection_FirstChild)
            *out = make_element(link_, panel.page, 0);
        else if (direction == NavigateDirection_LastChild)
            *out = make_element(link_, panel.page, count - 1);
        return S_OK;  // the window's host answers for parent and siblings
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        return answer(out, nullptr);  // the window's host gives the root its id
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        return answer(out, UiaRect{});  // the window's host gives the root its rectangle
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        AddRef();
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!link_->target) return uia::kElementNotAvailable;
        MenuPanel& panel = link_->target->automation_panel();
        POINT origin{0, 0};
        // ClientToScreen on (0,0) yields the screen position of the client area's top-left corner.
        ClientToScreen(link_->target->automation_window(), &origin);
        // Screen pixels to panel DIPs. With origin x 1000, point x 1150 and scale 1.5, dx is 100.
        const float dx = static_cast<float>((x - origin.x) / panel.scale);
        const float dy = static_cast<float>((y - origin.y) / panel.scale);
        const std::vector<AccessibleElement> elements = accessible_elements(panel);
        // Later elements lie on earlier ones (the sound button on its tile).
        for (std::size_t i = elements.size(); i-- > 0;) {
            if (elements[i].bounds.contains(dx, dy)) {
                *out = make_element(link_, panel.page, i);
                return S_OK;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!link_->target) return uia::kElementNotAvailable;
        MenuPanel& panel = link_->target->automation_panel();
        const std::vector<AccessibleElement> elements = accessible_elements(panel);
        // If several elements report focus, the last one wins. If none does, *out stays null with
        // S_OK.
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i].focused) *out = make_element(link_, panel.page, i);
        return S_OK;
    }
};

// One element of the current page, known by its page and its place on it; when the
// page has changed or the window is gone it is no longer available.
class ElementProvider final
    : public Provider<uia::InvokeProvider, uia::ToggleProvider, uia::RangeValueProvider> {
  public:
    // Page and index identify the element. Its data is fetched again through element() on each
    // call, never stored.
    ElementProvider(std::shared_ptr<AutomationLink> link, MenuPage page, std::size_t index)
        : Provider(std::move(link)), page_(page), index_(index) {}

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID id, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        const AccessRole role = e->role;
        // Buttons and hyperlinks get Invoke, check boxes get Toggle and sliders get RangeValue.
        // Any other pairing returns null with S_OK, which means the pattern is not supported.
        if (id == uia::kInvokePattern &&
            (role == AccessRole::Button || role == AccessRole::Hyperlink))
            *out = static_cast<uia::InvokeProvider*>(this);
        else if (id == uia::kTogglePattern && role == AccessRole::CheckBox)
            *out = static_cast<uia::ToggleProvider*>(this);
        else if (id == uia::kRangeValuePattern && role == AccessRole::Slider)
            *out = static_cast<uia::RangeValueProvider*>(this);
        // The caller receives a reference along with the pattern pointer.
        if (*out) AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        // Properties outside this switch leave the VARIANT empty. So do the toggle and value
        // properties of elements that have no toggle state or are not sliders.
        switch (id) {
            case uia::kNameProperty:
                return put_text(out, e->name);
            case uia::kControlTypeProperty:
                put_long(out, control_type(e->role));
                break;
            case uia::kHasKeyboardFocusProperty:
                put_bool(out, e->focused);
                break;
            case uia::kIsKeyboardFocusableProperty:
                // Focusable exactly when the panel gave the element a place in its focus order.
                put_bool(out, e->focus_index.has_value());
                break;
            case uia::kIsEnabledProperty:
                put_bool(out, e->enabled);
                break;
            case uia::kToggleStateProperty:
                if (e->toggled) put_long(out, *e->toggled ? uia::kToggleOn : uia::kToggleOff);
                break;
            case uia::kRangeValueValueProperty:
                if (e->role == AccessRole::Slider) {
                    out->vt = VT_R8;
                    out->dblVal = e->value;
                }
                break;
            default:
                break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        return answer(out, nullptr);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!element()) return uia::kElementNotAvailable;
        // element() succeeded, so the target is set and this count belongs to the same page that
        // index_ refers to.
        const std::size_t count = accessible_elements(link_->target->automation_panel()).size();
        switch (direction) {
            case NavigateDirection_Parent:
                // The parent is the shared root, and QueryInterface adds the reference the caller
                // receives.
                return link_->root->QueryInterface(uia::kIidFragment,
                                                   reinterpret_cast<void**>(out));
            case NavigateDirection_NextSibling:
                // Siblings are the neighbouring indices on the same page. The last element has no
                // next sibling and the first has no previous one.
                if (index_ + 1 < count) *out = make_element(link_, page_, index_ + 1);
                break;
            case NavigateDirection_PreviousSibling:
                if (index_ > 0) *out = make_element(link_, page_, index_ - 1);
                break;
            default:
                break;  // no children
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!element()) return uia::kElementNotAvailable;
        // Two entries: first the append marker, which has UIA put the host window's runtime id in
        // front, then a value that tells elements within the window apart.
        SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!ids) return E_OUTOFMEMORY;
        LONG at = 0;
        LONG value = uia::kAppendRuntimeId;
        SafeArrayPutElement(ids, &at, &value);
        at = 1;
        // The page goes above the low eight bits and the index in them. Page value 1 with index 3
        // gives 259.
        value = static_cast<LONG>((static_cast<unsigned>(page_) << 8) | index_);
        SafeArrayPutElement(ids, &at, &value);
        *out = ids;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        if (!out) return E_POINTER;
        *out = UiaRect{};
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        const float scale = link_->target->automation_panel().scale;
        POINT origin{0, 0};
        ClientToScreen(link_->target->automation_window(), &origin);
        // Panel DIPs to screen pixels. Origin x 1000, bounds.x 10 and scale 1.5 give left 1015.
        out->left = origin.x + static_cast<double>(e->bounds.x) * scale;
        out->top = origin.y + static_cast<double>(e->bounds.y) * scale;
        out->width = static_cast<double>(e->bounds.w) * scale;
        out->height = static_cast<double>(e->bounds.h) * scale;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        // When focus_element returns false the element stays unfocused and the client gets the
        // not-supported code. Only on success does the window repaint.
        if (!focus_element(link_->target->automation_panel(), *e)) return uia::kNotSupported;
        link_->target->automation_changed(PanelReaction::Repaint);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!link_->target) return uia::kElementNotAvailable;
        *out = link_->root;
        (*out)->AddRef();
        return S_OK;
    }

    // IInvokeProvider; IToggleProvider::Toggle runs the same click.
    HRESULT STDMETHODCALLTYPE Invoke() override { return act(); }
    HRESULT STDMETHODCALLTYPE Toggle() override { return act(); }
    HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
        if (!out) return E_POINTER;
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        *out = e->toggled.value_or(false) ? uia::kToggleOn : uia::kToggleOff;
        return S_OK;
    }

    // IRangeValueProvider: the density level 0..2 in whole steps.
    HRESULT STDMETHODCALLTYPE SetValue(double value) override {
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        // The test is written negated so that NaN, for which both comparisons are false, is
        // rejected too.
        if (!(value >= kDensityMinimum && value <= kDensityMaximum)) return E_INVALIDARG;
        // Rounded to the nearest whole level: 1.4 sets level 1 and 1.6 sets level 2.
        const auto level = static_cast<std::uint8_t>(std::lround(value));
        // set_density may still refuse the level, and that refusal is reported as E_INVALIDARG.
        if (!set_density(link_->target->automation_panel(), level)) return E_INVALIDARG;
        link_->target->automation_changed(PanelReaction::Repaint);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
        if (!out) return E_POINTER;
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        *out = e->value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override { return answer(out, FALSE); }
    HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override {
        return answer(out, kDensityMaximum);
    }
    HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override {
        return answer(out, kDensityMinimum);
    }
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override { return answer(out, 1.0); }
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override { return answer(out, 1.0); }

  private:
    // The element as the panel describes it now, or nothing when it is gone.
    std::optional<AccessibleElement> element() const {
        if (!link_->target) return std::nullopt;
        const MenuPanel& panel = link_->target->automation_panel();
        // A closed panel or a changed page makes the stored index mean nothing, so the element
        // counts as gone.
        if (panel.closed || panel.page != page_) return std::nullopt;
        std::vector<AccessibleElement> elements = accessible_elements(panel);
        // The index can fall past the end when the same page now lists fewer elements.
        if (index_ >= elements.size()) return std::nullopt;
        return std::move(elements[index_]);
    }
    // Shared by Invoke and Toggle. The panel runs the element's command and returns what the
    // window must do, and None means the element had no command to run.
    HRESULT act() {
        const auto e = element();
        if (!e) return uia::kElementNotAvailable;
        const PanelReaction r = invoke_element(link_->target->automation_panel(), *e);
        if (r == PanelReaction::None) return uia::kNotSupported;
        // The window repaints, or posts WM_CLOSE so that it closes after this call returns.
        link_->target->automation_changed(r);
        return S_OK;
    }

    MenuPage page_;
    std::size_t index_;
};

IRawElementProviderFragment* make_element(const std::shared_ptr<AutomationLink>& link,
                                          MenuPage page, std::size_t index) {
    // The cast picks the fragment base. The provider's starting reference goes to the caller.
    return static_cast<IRawElementProviderFragment*>(new ElementProvider(link, page, index));
}

// The Com takes over the reference make_element handed out, as root() relies on. The query adds
// the simple interface's own reference, and the fragment reference ends with owned, so the result
// holds the only one.
Com<IRawElementProviderSimple> simple_of(IRawElementProviderFragment* fragment) {
    Com<IRawElementProviderFragment> owned(fragment);
    return owned.query<IRawElementProviderSimple>(uia::kIidSimple);
}

// A VT_I4 VARIANT owns no allocation, so it needs no VariantClear after use.
VARIANT long_variant(long v) {
    VARIANT out;
    VariantInit(&out);
    put_long(&out, v);
    return out;
}

}  // namespace

MenuAutomation::MenuAutomation(AutomationTarget& target)
    : link_(std::make_shared<AutomationLink>()) {
    link_->target = &target;
    // The root starts with its single reference, which the destructor releases.
    link_->root = new RootProvider(link_);
}

MenuAutomation::~MenuAutomation() {
    // detach() runs first so the automation core drops the window's provider before the root loses
    // MenuAutomation's reference. Clients still holding the root keep it alive through their own
    // references.
    detach();
    if (link_->root) std::exchange(link_->root, nullptr)->Release();
}

std::optional<LRESULT> MenuAutomation::get_object(WPARAM wparam, LPARAM lparam) {
    // lparam is compared in its 32-bit form, the width of the object id that WM_GETOBJECT carries.
    // Other ids and a detached window fall through to the default window procedure.
    if (static_cast<LONG>(lparam) != uia::kRootObjectId || !link_->target) return std::nullopt;
    const UiaApi& api = uia_api();
    if (!api.return_provider) return std::nullopt;
    Com<IRawElementProviderSimple> simple =
        root().query<IRawElementProviderSimple>(uia::kIidSimple);
    return api.return_provider(link_->target->automation_window(), wparam, lparam, simple.get());
}

Com<IRawElementProviderFragmentRoot> MenuAutomation::root() const {
    // Empty after detach or destruction, so a caller in this process gets no root for a closed
    // window.
    if (!link_->root || !link_->target) return {};
    link_->root->AddRef();
    return Com<IRawElementProviderFragmentRoot>(link_->root);
}

void MenuAutomation::detach() {
    // A second call does nothing, so both WM_DESTROY and the window's destructor may call it.
    if (!link_->target) return;
    const UiaApi& api = uia_api();
    // Tells the automation core that the window's provider is gone.
    if (api.return_provider) api.return_provider(link_->target->automation_window(), 0, 0, nullptr);
    // From here on, every provider answers "not available".
    link_->target = nullptr;
}

void MenuAutomation::focus_changed() {
    const UiaApi& api = uia_api();
    // Nothing is raised for a detached window, when the export is missing, or when no client is
    // listening.
    if (!link_->target || !api.raise_event || !api.clients_listening()) return;
    const MenuPanel& panel = link_->target->automation_panel();
    const std::vector<AccessibleElement> elements = accessible_elements(panel);
    // One event for each element marked focused. Each provider is a temporary, released once its
    // event is raised.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].focused) continue;
        Com<IRawElementProviderSimple> e = simple_of(make_element(link_, panel.page, i));
        api.raise_event(e.get(), uia::kFocusChangedEvent);
    }
}

// before is the caller's snapshot, taken on page_before ahead of the refresh. Indices are compared
// pairwise, only up to the shorter of the two lists.
void MenuAutomation::values_changed(MenuPage page_before,
                                    const std::vector<AccessibleElement>& before) {
    const UiaApi& api = uia_api();
    if (!link_->target || !api.raise_property || !api.clients_listening()) return;
    const MenuPanel& panel = link_->target->automation_panel();
    // After a page change the same indices name other elements, so no value events are raised.
    if (panel.page != page_before) return;
    const std::vector<AccessibleElement> after = accessible_elements(panel);
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        const AccessibleElement& was = before[i];
        const AccessibleElement& now = after[i];
        if (was.role != now.role) continue;  // rows moved: a different element
        Com<IRawElementProviderSimple> e;
        // An index's provider is made at most once, and only when one of its events needs it.
        const auto provider = [&] {
            if (!e) e = simple_of(make_element(link_, panel.page, i));
            return e.get();
        };
        // Raised only when both snapshots carry a toggle state and the two differ.
        if (was.toggled && now.toggled && *was.toggled != *now.toggled)
            api.raise_property(provider(), uia::kToggleStateProperty,
                               long_variant(*was.toggled ? uia::kToggleOn : uia::kToggleOff),
                               long_variant(*now.toggled ? uia::kToggleOn : uia::kToggleOff));
        if (now.role == AccessRole::Slider && was.value != now.value) {
            VARIANT old_value, new_value;
            VariantInit(&old_value);
            VariantInit(&new_value);
            // Doubles own no memory, so these two need no VariantClear.
            old_value.vt = new_value.vt = VT_R8;
            old_value.dblVal = was.value;
            new_value.dblVal = now.value;
            api.raise_property(provider(), uia::kRangeValueValueProperty, old_value, new_value);
        }
        if (was.name != now.name) {
            VARIANT old_name, new_name;
            VariantInit(&old_name);
            VariantInit(&new_name);
            // Each put_text allocates a BSTR, and the VariantClear calls free both after the
            // event.
            put_text(&old_name, was.name);
            put_text(&new_name, now.name);
            api.raise_property(provider(), uia::kNameProperty, old_name, new_name);
            VariantClear(&old_name);
            VariantClear(&new_name);
        }
    }
}

}  // namespace nivora
