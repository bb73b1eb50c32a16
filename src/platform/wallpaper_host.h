#pragma once
// What the wallpaper thread asks of the desktop: the wallpaper layer behind the icons,
// one child window with a drawing surface per display, the user's own wallpaper back,
// its message queue and its clock. A host is made on the wallpaper thread itself (the
// windows belong to the thread that creates them) and used only there.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "platform/displays.h"
#include "platform/wallpaper_block.h"

namespace nivora {

class Canvas;
struct DecodedImage;

// One display's child window in the wallpaper layer and the canvas that draws into it.
class WallpaperSurface {
  public:
    virtual ~WallpaperSurface() = default;  // releases the device objects
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual Canvas& canvas() = 0;
    // Shows what was drawn since the last present; a failure changes nothing.
    virtual Result<void> present() = 0;
    // Destroys the child window (before the user's wallpaper is repainted).
    virtual void destroy_window() = 0;
    // The window still exists and is still in the layer it was made in. Asked on every
    // pass: it must not wait on any other program.
    virtual bool attached() const { return true; }
    // The graphics device is gone (after a failed frame or present).
    virtual bool device_lost() const { return false; }
};

class WallpaperHost {
  public:
    virtual ~WallpaperHost() = default;
    // Looks for the desktop's wallpaper layer; false when there is none. Asked again
    // whenever the thread re-attaches.
    virtual bool find_desktop_layer() = 0;
    // After find_desktop_layer found none: whether the menu should say why.
    virtual WallpaperBlock why_no_layer() { return WallpaperBlock::None; }
    virtual Result<std::unique_ptr<WallpaperSurface>> create_surface(
        const MonitorInfo& monitor) = 0;
    // Asks the shell to repaint the user's own wallpaper.
    virtual void restore_wallpaper() = 0;
    // Removes and dispatches every message waiting for this thread.
    virtual void pump_messages() = 0;
    // A new shell announced itself ("TaskbarCreated") since the last call.
    virtual bool shell_restarted() { return false; }
    virtual Instant now() = 0;
    virtual void sleep_until(Instant deadline) = 0;
    // Nanoseconds since 1970-01-01 UTC, or none when the clock reads earlier.
    virtual std::optional<std::uint64_t> unix_nanos() = 0;
    // A development-profile line for the standard error stream.
    virtual void diagnostic(const std::string& line) = 0;
    // A line for the program's log.
    virtual void write_log(const std::string& /*line*/) {}
    // One drawn frame: its interval and the time spent drawing, in milliseconds.
    virtual void frame_done(float /*interval_ms*/, float /*work_ms*/) {}
};

using WallpaperImageDecoder = Result<DecodedImage> (*)(std::span<const std::uint8_t> bytes,
                                                       bool grey);

// The platform's side of starting a wallpaper thread.
class WallpaperPlatform {
  public:
    virtual ~WallpaperPlatform() = default;
    // Called on the new wallpaper thread.
    virtual std::unique_ptr<WallpaperHost> make_host() = 0;
    // How the embedded pictures are decoded (none: the portable decoder).
    virtual WallpaperImageDecoder decoder() { return nullptr; }
    // SNOW_SANTA is set.
    virtual bool quick_santa() { return false; }
};

}  // namespace nivora
