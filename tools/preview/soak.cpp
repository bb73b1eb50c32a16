// nivora-preview soak: runs the program's real main loop on the simulated desktop for a
// long stretch of simulated time, much faster than real time, with every effect cycling
// on a seeded schedule (snow on and off, density and mode, frost freezing, wiped, melting
// and growing again, fireworks with a silent audio port, the live wallpaper on and off,
// the menu opened, clicked and closed, displays added, removed and rescaled, a lost
// graphics device, settings written, the clock crossing midnight and New Year), and ends
// with one JSON line of what the process holds: resident and allocated memory, threads
// and open files after the warm-up and at the end. With --max-growth-kb it fails when the
// end has more memory allocated than the warm-up did by that much, or more threads or
// open files.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/frost_layer.h"
#include "app/loop.h"
#include "app/signal_flags.h"
#include "base/rng.h"
#include "commands.h"
#include "headless/sim_desktop.h"
#include "menu/menu_panel.h"
#include "platform/audio.h"
#include "platform/wallpaper_host.h"
#include "render/canvas.h"
#include "render/software/software_canvas.h"

namespace nivora::preview {

namespace {

bool bad(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    return false;
}

// What the process holds, from /proc/self and the allocator.
struct Holdings {
    std::uint64_t rss_kb = 0, peak_rss_kb = 0, heap_kb = 0, threads = 0, open_files = 0;
};

Holdings holdings() {
    Holdings h;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> h.rss_kb;
        else if (key == "VmHWM:")
            status >> h.peak_rss_kb;
        else if (key == "Threads:")
            status >> h.threads;
        std::string rest;
        std::getline(status, rest);
    }
    const struct mallinfo2 m = mallinfo2();
    h.heap_kb = (m.uordblks + m.hblkhd) / 1024;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++h.open_files;
    return h;
}

// A silent audio device: every sound "plays" and ends at once.
struct SilentAudio final : Audio {
    struct Output final : AudioOutput {
        Result<> play(const PcmSound&, float) override { return {}; }
    };
    Result<std::unique_ptr<AudioOutput>> open_default_output() override {
        return std::unique_ptr<AudioOutput>(std::make_unique<Output>());
    }
};

// A wallpaper layer of software canvases, drawn by the real wallpaper thread in real time.
struct SoftSurface final : WallpaperSurface {
    explicit SoftSurface(SizeU size) : size_(size), canvas_(create_software_canvas(size)) {}
    std::uint32_t width() const override { return size_.width; }
    std::uint32_t height() const override { return size_.height; }
    Canvas& canvas() override { return *canvas_; }
    Result<void> present() override { return {}; }
    void destroy_window() override {}

    SizeU size_;
    std::unique_ptr<Canvas> canvas_;
};

struct SoftLayerHost final : WallpaperHost {
    bool find_desktop_layer() override { return true; }
    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo& m) override {
        const SizeU size{static_cast<std::uint32_t>(m.monitor.width()),
                         static_cast<std::uint32_t>(m.monitor.height())};
        return std::unique_ptr<WallpaperSurface>(std::make_unique<SoftSurface>(size));
    }
    void restore_wallpaper() override {}
    void pump_messages() override {}
    Instant now() override { return Instant{std::chrono::steady_clock::now().time_since_epoch()}; }
    void sleep_until(Instant deadline) override {
        const Duration d = deadline - now();
        if (d > Duration::zero()) std::this_thread::sleep_for(d);
    }
    std::optional<std::uint64_t> unix_nanos() override { return std::nullopt; }
    void diagnostic(const std::string&) override {}
};

struct SoftLayer final : WallpaperPlatform {
    std::unique_ptr<WallpaperHost> make_host() override {
        return std::make_unique<SoftLayerHost>();
    }
};

struct SoakOptions {
    double seconds = 600;
    std::uint64_t seed = 1;
    std::optional<std::uint64_t> max_growth_kb;
};

bool read_options(const std::vector<std::string_view>& args, SoakOptions& o) {
    if (const std::string v = option(args, "--seconds"); !v.empty())
        if (!parse_number(std::string_view(v), o.seconds) || !(o.seconds >= 10 && o.seconds <= 1e6))
            return bad("--seconds wants 10 to 1000000");
    if (const std::string v = option(args, "--seed"); !v.empty())
        if (!parse_number(std::string_view(v), o.seed)) return bad("--seed wants a whole number");
    if (const std::string v = option(args, "--max-growth-kb"); !v.empty()) {
        std::uint64_t k = 0;
        if (!parse_number(std::string_view(v), k))
            return bad("--max-growth-kb wants a whole number");
        o.max_growth_kb = k;
    }
    return true;
}

// The displays the schedule moves between: one, two, and the first at another scale.
const MonitorInfo kFirst = SimDesktop::make_monitor(RectD{0, 0, 480, 300});
const MonitorInfo kFirstScaled = SimDesktop::make_monitor(RectD{0, 0, 480, 300}, 1.5);
const MonitorInfo kSecond = SimDesktop::make_monitor(RectD{480, 0, 800, 240});

// One soak: the desktop, the loop and the schedule that drives them.
class Soak {
  public:
    explicit Soak(const SoakOptions& o) : rng_(o.seed ? o.seed : 1) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("nivora-preview-soak-" + std::to_string(o.seed));
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::create_directories(folder_, ec);
        desk_.monitors = {kFirst, kSecond};
        desk_.windows = {SimWindow{1, RectD{60, 80, 300, 220}},
                         SimWindow{2, RectD{520, 40, 760, 200}}};
        // New Year's midnight five simulated minutes in (local time is UTC here).
        desk_.wall_start = std::chrono::seconds(std::int64_t{1767225600} - 300);
        config_.development = true;
        config_.first_run = false;
        config_.data_folder = folder_;
        config_.settings_path = folder_ / "settings.json";
        ports_.audio = &audio_;
        ports_.wallpaper = &layer_;
    }
    ~Soak() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    int run(const SoakOptions& o) {
        state_.emplace(start_loop(config_, ports_));
        const Duration total =
            std::chrono::duration_cast<Duration>(std::chrono::duration<double>(o.seconds));
        const Duration warmup = std::min<Duration>(seconds(3600), total / 10);
        const Instant began = desk_.now();
        // A show first: the sound thread, started once per process at the first show
        // with sound, is then part of the warm-up.
        command(cmd::Salute{});
        Instant next_event = began + seconds(2);
        std::optional<Holdings> after_warmup;
        while (desk_.now() - began < total) {
            if (run_pass(*state_, ports_) != PassOutcome::Continue) {
                std::fprintf(stderr, "soak: the loop ended on its own\n");
                return 1;
            }
            end_device_loss();
            if (desk_.now() >= next_event) {
                act();
                next_event =
                    desk_.now() + millis(500 + static_cast<std::int64_t>(rng_.unit() * 14500.0f));
            }
            if (!after_warmup && desk_.now() - began >= warmup) {
                after_warmup = checkpoint();
                next_event = desk_.now() + seconds(1);
            }
            // The simulated desktop's own records of what happened are not the program's.
            if (desk_.events.size() > 4096) desk_.events.clear();
            desk_.urls.clear();
            desk_.autostart_writes.clear();
        }
        const Holdings end = checkpoint();
        const double simulated = to_seconds(desk_.now() - began);
        shut_down(*state_);
        std::printf(
            "{\"simulated_seconds\": %.0f, \"rss_kb_after_warmup\": %llu, \"rss_kb_end\": %llu, "
            "\"peak_rss_kb\": %llu, \"heap_kb_after_warmup\": %llu, \"heap_kb_end\": %llu, "
            "\"threads\": %llu, \"open_files\": %llu, \"actions\": %llu}\n",
            simulated, static_cast<unsigned long long>(after_warmup->rss_kb),
            static_cast<unsigned long long>(end.rss_kb),
            static_cast<unsigned long long>(end.peak_rss_kb),
            static_cast<unsigned long long>(after_warmup->heap_kb),
            static_cast<unsigned long long>(end.heap_kb),
            static_cast<unsigned long long>(end.threads),
            static_cast<unsigned long long>(end.open_files),
            static_cast<unsigned long long>(actions_));
        if (o.max_growth_kb) {
            bool ok = true;
            // The allocator's own count of what is in use, not the resident size: glibc
            // keeps freed pages of a thread's arena resident by tens of megabytes, more or
            // less from run to run, while a leak always shows in the bytes still allocated.
            if (end.heap_kb > after_warmup->heap_kb + *o.max_growth_kb)
                ok = bad("memory in use grew past its warm-up");
            if (end.threads > after_warmup->threads + 1) ok = bad("threads grew past the warm-up");
            if (end.open_files > after_warmup->open_files)
                ok = bad("open files grew past the warm-up");
            if (!ok) return 1;
        }
        return 0;
    }

  private:
    void command(TrayCommand c) { state_->pending_command = std::move(c); }
    void pass() { (void)run_pass(*state_, ports_); }
    void run_for(Duration d) {
        const Instant end = desk_.now() + d;
        while (desk_.now() < end) pass();
    }

    // Brings the program to the same quiet state each time before measuring it: snow on
    // both displays at the first scale, no frost, no show, no wallpaper, no menu; the
    // allocator's free memory is handed back so that only what is held counts.
    Holdings checkpoint() {
        end_device_loss();
        if (desk_.menu.current()) desk_.menu.current()->press_escape();
        desk_.monitors = {kFirst, kSecond};
        raise_flag(signal_flags().display_changed);
        pass();
        if (!state_->settings.enabled) command(cmd::Toggle{});
        pass();
        if (state_->settings.wallpaper) command(cmd::Wallpaper{});
        pass();
        desk_.last_input = desk_.tick_count();  // melts any frost
        auto quiet = [&] {
            if (state_->fireworks.show || state_->wallpaper.handle ||
                !state_->wallpaper.leaving.empty())
                return false;
            for (const MonitorSlot& slot : state_->slots)
                if (slot.frost && frost_phase(slot) != FrostPhase::None) return false;
            return true;
        };
        // The wallpaper's thread ends in real time: give it real moments to finish.
        for (int i = 0; i < 200 && !quiet(); ++i) {
            run_for(seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run_for(seconds(5));
        malloc_trim(0);
        return holdings();
    }

    // One step of the schedule, chosen by the seeded generator.
    void act() {
        ++actions_;
        const auto pick = static_cast<int>(rng_.unit() * 13.0f);
        switch (pick) {
            case 0:
                command(cmd::Toggle{});
                break;
            case 1:
                command(cmd::SetIntensity{
                    static_cast<Intensity>(static_cast<int>(rng_.unit() * 3.0f) % 3)});
                break;
            case 2:
                command(cmd::OverWindows{});
                break;
            case 3:
                command(cmd::FreezeNow{});
                break;
            case 4:
                wipe();
                break;
            case 5:
                desk_.last_input = desk_.tick_count();
                break;  // a key: melts the frost
            case 6:
                command(cmd::Salute{});
                break;
            case 7:
                command(cmd::Wallpaper{});
                break;
            case 8:
                menu();
                break;
            case 9:
                displays();
                break;
            case 10:
                lose_device();
                break;
            case 11:
                command(cmd::SaluteSound{});
                break;
            default:
                command(cmd::Clear{});
                break;
        }
    }

    // The pointer crosses the first display, as a user wiping frosted glass.
    void wipe() {
        for (int x = 10; x < 470; x += 15) {
            desk_.cursor_pos = PointI{x, 150};
            desk_.last_input = desk_.tick_count();
            (void)run_pass(*state_, ports_);
            desk_.advance(millis(16));
        }
        desk_.cursor_pos = PointI{-10000, -10000};
    }

    // Opens the panel, clicks a tile and closes it again.
    void menu() {
        raise_flag(signal_flags().menu_requested);
        (void)run_pass(*state_, ports_);
        SimMenuWindow* w = desk_.menu.current();
        if (!w) return;
        const PanelLayout l = layout(w->panel());
        for (const MenuRow& row : l.rows)
            if (row.action.kind == RowAction::Kind::Command &&
                row.action.request.command == PanelCommand::OverWindows) {
                w->click(row.rect.x + row.rect.w / 2, row.rect.y + row.rect.h / 2);
                break;
            }
        (void)run_pass(*state_, ports_);
        if (desk_.menu.current()) desk_.menu.current()->press_escape();
    }

    // A display added or removed, or the first one rescaled.
    void displays() {
        switch (static_cast<int>(rng_.unit() * 3.0f)) {
            case 0:
                desk_.monitors = {kFirst};
                break;
            case 1:
                desk_.monitors = {kFirst, kSecond};
                break;
            default:
                desk_.monitors = {desk_.monitors.front().scale == 1.0 ? kFirstScaled : kFirst,
                                  kSecond};
                break;
        }
        raise_flag(signal_flags().display_changed);
    }

    // Every overlay's device is lost for a moment; the program must rebuild what it drew.
    void lose_device() {
        for (SimOverlayWindow* w : desk_.overlays()) w->set_canvas_fault(CanvasFault::Frame);
        lost_ = true;
    }
    void end_device_loss() {
        if (!lost_) return;
        for (SimOverlayWindow* w : desk_.overlays()) w->set_canvas_fault(CanvasFault::None);
        lost_ = false;
    }

    XorShift64 rng_;
    std::filesystem::path folder_;
    SilentAudio audio_;
    SoftLayer layer_;  // outlives the loop, which may still hold its thread
    SimDesktop desk_;
    Ports ports_ = desk_.ports();
    LoopConfig config_;
    std::optional<LoopState> state_;  // last: dropped before the desktop
    std::uint64_t actions_ = 0;
    bool lost_ = false;
};

int soak(const std::vector<std::string_view>& args) {
    SoakOptions o;
    if (!read_options(args, o)) return 2;
    Soak s(o);
    return s.run(o);
}

const Registration registration{
    {"soak",
     "[--seconds SIMULATED] [--seed N] [--max-growth-kb K]\n"
     "      runs the main loop with every effect cycling; prints what the process holds",
     &soak}};

}  // namespace

}  // namespace nivora::preview
