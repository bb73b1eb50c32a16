// nivora-preview desktop: runs the program's real main loop on the simulated desktop for
// some seconds and writes what each monitor shows: the desktop colour, the windows as
// plain panels and the overlays at their place in the z-order (the snow beneath the
// windows unless it falls over them, frost over everything). With --idle-minutes the
// user left the computer that long before the run began, so frost may be growing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/frost_layer.h"
#include "app/loop.h"
#include "app/signal_flags.h"
#include "commands.h"
#include "headless/sim_desktop.h"
#include "paths.h"
#include "render/canvas.h"
#include "render/png.h"

namespace nivora::preview {

namespace {

bool bad(const char* what) {
    std::fprintf(stderr, "desktop: %s\n", what);
    return false;
}

// "W,H" or "W,H,X,Y" or with a scale "W,H,X,Y,S".
bool parse_monitor(std::string_view text, MonitorInfo& out) {
    double v[5] = {0, 0, 0, 0, 1.0};
    int n = 0;
    while (n < 5) {
        const std::size_t cut = text.find(',');
        if (!parse_number(text.substr(0, cut), v[n])) return false;
        ++n;
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    if (n != 2 && n != 4 && n != 5) return false;
    if (!(v[0] >= 64 && v[1] >= 64 && v[0] <= 8192 && v[1] <= 8192 && v[4] >= 0.5 && v[4] <= 4))
        return false;
    out = SimDesktop::make_monitor(RectD{v[2], v[3], v[2] + v[0], v[3] + v[1]}, v[4]);
    return true;
}

bool parse_window(std::string_view text, RectD& out) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = i < 3 ? text.find(',') : text.size();
        if (cut == std::string_view::npos || !parse_number(text.substr(0, cut), v[i])) return false;
        text = cut < text.size() ? text.substr(cut + 1) : std::string_view{};
    }
    if (!(v[2] >= 1 && v[3] >= 1)) return false;
    out = RectD{v[0], v[1], v[0] + v[2], v[1] + v[3]};
    return true;
}

struct Rgb {
    float b, g, r;
};

void fill(PixelBuffer& px, RectD area, RectD r, Rgb c) {
    const auto x0 = static_cast<std::int64_t>(std::max(r.left, area.left) - area.left);
    const auto y0 = static_cast<std::int64_t>(std::max(r.top, area.top) - area.top);
    const auto x1 = static_cast<std::int64_t>(std::min(r.right, area.right) - area.left);
    const auto y1 = static_cast<std::int64_t>(std::min(r.bottom, area.bottom) - area.top);
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
            std::uint8_t* p = px.bytes.data() + y * px.pitch + x * 4;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
            p[3] = 255;
        }
}

// Premultiplied overlay pixels over the picture, at the window's alpha.
void blend(PixelBuffer& px, const PixelBuffer& overlay, std::int64_t dx, std::int64_t dy,
           float alpha) {
    for (std::uint32_t y = 0; y < overlay.size.height; ++y) {
        const std::int64_t ty = dy + y;
        if (ty < 0 || ty >= px.size.height) continue;
        for (std::uint32_t x = 0; x < overlay.size.width; ++x) {
            const std::int64_t tx = dx + x;
            if (tx < 0 || tx >= px.size.width) continue;
            const std::uint8_t* s = overlay.bytes.data() + y * overlay.pitch + x * 4;
            std::uint8_t* d = px.bytes.data() + ty * px.pitch + tx * 4;
            const float a = s[3] / 255.0f * alpha;
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>(
                    std::min(255.0f, s[k] * alpha + d[k] * (1 - a) + 0.5f));
        }
    }
}

}  // namespace

int desktop(const std::vector<std::string_view>& args) {
    SimDesktop desk;
    for (const std::string& m : options(args, "--monitor")) {
        MonitorInfo info;
        if (!parse_monitor(m, info)) return bad("--monitor wants W,H[,X,Y[,SCALE]] in pixels"), 2;
        desk.monitors.push_back(info);
    }
    if (desk.monitors.empty())
        desk.monitors.push_back(SimDesktop::make_monitor(RectD{0, 0, 1920, 1080}));
    WindowHandle handle = 0x20010;
    for (const std::string& w : options(args, "--window")) {
        RectD r;
        if (!parse_window(w, r)) return bad("--window wants LEFT,TOP,WIDTH,HEIGHT"), 2;
        desk.windows.push_back(SimWindow{handle, r, "window"});
        handle += 0x10;
    }
    double seconds_to_run = 60;
    if (const std::string v = option(args, "--seconds"); !v.empty())
        if (!parse_number(std::string_view(v), seconds_to_run) || seconds_to_run < 0 ||
            seconds_to_run > 3600)
            return bad("--seconds wants 0 to 3600"), 2;
    const std::string prefix = option(args, "--out");
    if (prefix.empty()) return bad("--out PREFIX is required (writes PREFIX-N.png)"), 2;
    const bool over = std::find(args.begin(), args.end(), "--over-windows") != args.end();
    double idle_minutes = 0;
    if (const std::string v = option(args, "--idle-minutes"); !v.empty())
        if (!parse_number(std::string_view(v), idle_minutes) || idle_minutes < 0 ||
            idle_minutes > 1440)
            return bad("--idle-minutes wants 0 to 1440"), 2;

    // A development run with its settings in a scratch folder.
    const auto folder = std::filesystem::temp_directory_path() / "nivora-preview-desktop";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (over) {
        Settings s;
        s.over_windows = true;
        (void)save_settings(folder / "settings.json", s);
    }
    LoopConfig config;
    config.development = true;
    config.data_folder = folder;
    config.settings_path = folder / "settings.json";
    Ports ports = desk.ports();
    // The last input lies that far back (the tick counter wraps like the system's).
    desk.last_input = desk.tick_count() - static_cast<std::uint32_t>(idle_minutes * 60000.0 + 0.5);
    LoopState state = start_loop(config, ports);
    const Instant end = desk.now() + std::chrono::duration_cast<Duration>(
                                         std::chrono::duration<double>(seconds_to_run));
    // The frost pattern grows on a thread of its own. The simulated clock waits for it,
    // so the picture does not depend on how fast this machine generates it.
    auto pattern_pending = [&state] {
        return std::any_of(state.slots.begin(), state.slots.end(), [](const MonitorSlot& slot) {
            return slot.frost && slot.frost->painter->pattern_pending();
        });
    };
    while (desk.now() < end) {
        while (pattern_pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run_pass(state, ports);
    }

    int index = 0;
    for (const MonitorInfo& m : desk.monitors) {
        // Every overlay on this monitor: the snow's and, while there is frost, the frost's.
        std::vector<SimOverlayWindow*> overlays;
        for (SimOverlayWindow* o : desk.overlays())
            if (o->display().monitor.left == m.monitor.left &&
                o->display().monitor.top == m.monitor.top)
                overlays.push_back(o);
        if (overlays.empty()) continue;
        PixelBuffer picture;
        picture.size = SizeU{static_cast<std::uint32_t>(m.monitor.width()),
                             static_cast<std::uint32_t>(m.monitor.height())};
        picture.pitch = picture.size.width * 4;
        picture.bytes.assign(static_cast<std::size_t>(picture.pitch) * picture.size.height, 0);
        fill(picture, m.monitor, m.monitor, Rgb{70, 40, 25});  // a dark blue desktop
        // The taskbar below the work area.
        fill(picture, m.monitor,
             RectD{m.monitor.left, m.work.bottom, m.monitor.right, m.monitor.bottom},
             Rgb{40, 30, 28});
        auto draw_windows = [&] {
            for (auto it = desk.windows.rbegin(); it != desk.windows.rend(); ++it) {
                fill(picture, m.monitor, it->rect, Rgb{150, 140, 130});
                fill(picture, m.monitor,
                     RectD{it->rect.left, it->rect.top, it->rect.right, it->rect.top + 30},
                     Rgb{110, 95, 80});
            }
        };
        auto draw_overlay = [&](SimOverlayWindow* overlay) {
            if (!overlay->shown()) return;
            const MonitorInfo& d = overlay->display();
            auto pixels = overlay->canvas().target()->read_back();
            if (pixels)
                blend(picture, *pixels, static_cast<std::int64_t>(d.work.left - d.monitor.left),
                      static_cast<std::int64_t>(d.work.top - d.monitor.top),
                      overlay->alpha() / 255.0f);
        };
        // Beneath the windows first, then the windows, then what lies over them, each
        // group in the order the overlays were made (snow before frost).
        for (SimOverlayWindow* o : overlays)
            if (!o->topmost()) draw_overlay(o);
        draw_windows();
        for (SimOverlayWindow* o : overlays)
            if (o->topmost()) draw_overlay(o);
        const std::string file = prefix + "-" + std::to_string(index++) + ".png";
        if (auto r = write_png_file(file, picture); !r) {
            std::fprintf(stderr, "desktop: %s\n", r.error().describe().c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }
    // The overlays open at the end, each over its whole life.
    PathReport paths(args);
    for (SimOverlayWindow* o : desk.overlays()) paths.add(o->canvas());
    paths.print();
    shut_down(state);
    std::filesystem::remove_all(folder, ec);
    return 0;
}

}  // namespace nivora::preview
