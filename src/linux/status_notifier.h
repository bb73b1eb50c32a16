#pragma once
// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus (the
// org.kde.StatusNotifierItem interface that panels of most desktops show), registered
// with the status notifier watcher and again whenever a new watcher takes its name. A
// click on it opens the menu panel at the click. Notifications go to the log, and to
// the desktop's notification service when there is one. Without a session bus or a
// watcher the icon docks in an XEmbed system tray when there is one; the log says which,
// and a second start still opens the menu.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "linux/pump_source.h"
#include "platform/system.h"

struct sd_bus;
struct sd_bus_slot;

namespace nivora {

class XEmbedTray;
class XMenuHost;

class StatusNotifierTray final : public Tray, public PumpSource {
  public:
    // Connects to the session bus; the icon appears with add_icon, in `fallback` while
    // no watcher takes it.
    StatusNotifierTray(XMenuHost& menu, XEmbedTray& fallback);
    ~StatusNotifierTray() override;
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    // True whenever the program can go on: an icon that no panel shows yet appears
    // when a watcher comes, and notifications never wait for it.
    bool add_icon() override;
    void remove_icon() override;
    void show_balloon(std::string_view title, std::string_view text) override;

    void add_poll_fds(std::vector<pollfd>& fds) const override;
    void dispatch() override;

    // The picture at the sizes offered, each as status notifier pixels.
    struct Pixmap {
        std::int32_t size = 0;
        std::vector<std::uint8_t> argb;
    };

  private:
    friend struct StatusNotifierCalls;
    void register_with_watcher();
    void release_item();
    void drop_bus();
    // No watcher (or no bus): the XEmbed tray, or waiting for either.
    void fall_back();

    XMenuHost& menu_;
    XEmbedTray& fallback_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* object_ = nullptr;
    sd_bus_slot* watcher_match_ = nullptr;
    std::string name_;
    std::vector<Pixmap> pixmaps_;
    bool told_no_bus_ = false;
    bool told_fallback_ = false;
    bool told_no_notifications_ = false;
};

}  // namespace nivora
