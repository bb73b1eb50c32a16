#pragma once
// The menu panel on the simulated desktop: a window record that keeps the panel's
// state and its place on the screen, driven by tests with clicks in DIPs, Escape and
// loss of focus, exactly as the panel's window procedure would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "menu/menu_keyboard.h"
#include "platform/menu.h"

namespace nivora {

class SimMenuHost;

class SimMenuWindow final : public MenuWindow {
  public:
    SimMenuWindow(SimMenuHost& host, MenuPanel panel, RectI rect);
    ~SimMenuWindow() override;

    MenuPanel& panel() override { return panel_; }
    void refresh(const PanelView& view, const std::optional<std::string>& update_version) override;

    // Input as the window receives it.
    void click(float x, float y);
    void move(float x, float y);
    void press_escape();
    void press(PanelKey key);
    void lose_focus();

    bool window_exists() const { return window_; }
    const RectI& rect() const { return rect_; }
    std::uint32_t repaints() const { return repaints_; }

  private:
    void react(PanelReaction reaction);
    SimMenuHost& host_;
    MenuPanel panel_;
    RectI rect_;
    bool window_ = true;
    std::uint32_t repaints_ = 1;
};

class SimMenuHost final : public MenuHost {
  public:
    // What the next panel finds when it opens.
    PointI cursor{1800, 1060};
    RectI work{0, 0, 1920, 1040};
    std::uint32_t dpi = 96;
    bool english = true;
    bool light = false;
    bool fail = false;

    std::unique_ptr<MenuWindow> open_menu(const MenuOpening& opening) override;

    // The panel whose window was opened last, while it is held by someone.
    SimMenuWindow* current() const { return current_; }
    std::uint32_t opened = 0;
    std::uint32_t destroyed = 0;

  private:
    friend class SimMenuWindow;
    SimMenuWindow* current_ = nullptr;
};

}  // namespace nivora
