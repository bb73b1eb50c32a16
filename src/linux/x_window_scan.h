#pragma once
// The user's windows from the window manager's _NET_CLIENT_LIST_STACKING, with their
// frames, states and types; the rules of which count are in window_rules.
#include "linux/x_connection.h"
#include "platform/windows_scan.h"

namespace nivora {

class XWindowScanner final : public WindowScanner {
  public:
    explicit XWindowScanner(XConnection& x) : x_(x) {}
    WindowSnapshot scan_windows(std::span<const WindowHandle> own) override;

  private:
    XConnection& x_;
};

}  // namespace nivora
