// nivora.exe: start-up on Windows and the main loop.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include <memory>

#include "app/autostart.h"
#include "app/loop.h"
#include "app/settings.h"
#include "app/signal_flags.h"
#include "maintenance/deployment.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "maintenance/perf_csv.h"
#include "maintenance/report.h"
#include "maintenance/update.h"
#include "win32/app_window.h"
#include "win32/audio_xaudio2.h"
#include "win32/computer_info.h"
#include "win32/dpi_awareness.h"
#include "win32/environment.h"
#include "win32/guards.h"
#include "win32/http_winhttp.h"
#include "win32/installer_start.h"
#include "win32/ports_win32.h"
#include "win32/resource_report.h"
#include "win32/self_test.h"
#include "win32/single_instance.h"
#include "win32/wallpaper_win32.h"
#include "win32/wide.h"

namespace nivora {
namespace {

// Start-up failures before the log exists go to the standard error stream (seen when
// started from a console or under a debugger) and end the process with the error.
int fail_start(const char* what, DWORD error) {
    std::fprintf(stderr, "nivora: %s failed (error %lu)\n", what, error);
    return error != 0 ? static_cast<int>(error) : 1;
}

int run() {
    // No "Runtime Error!" box and no half-ended process after a fatal error.
    install_fail_fast_exit();
    // A check of this PC's Direct2D: no window, no tray icon, no single-instance lock.
    if (auto self_test = self_test_arguments_of_process()) return run_self_test(*self_test);

    // Per-monitor DPI awareness before any window exists.
    if (const DWORD error = make_per_monitor_dpi_aware(system_dpi_awareness_calls()); error != 0)
        return fail_start("SetProcessDpiAwarenessContext", error);
    install_thread_setup();
    // The shell (links opened from the menu) expects COM on the thread that calls it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    // Language and data folder.
    const bool development = development_profile();
    const bool english = choose_ui_language();
    const BaseFolder base_choice = data_base_folder();
    const std::filesystem::path& base = base_choice.path;
    const std::filesystem::path settings_file = settings_path(base, development);

    // One copy per user.
    if (!acquire_single_instance(development, started_after_update())) return 0;

    // The hidden application window.
    auto app_window = create_app_window();
    if (!app_window) return fail_start("create_app_window", app_window.error().code);

    // Log and guards.
    install_crash_filter();
    const std::filesystem::path data = data_folder(base, development);
    log_init(data);
    if (base_choice.notice) log_line(*base_choice.notice);
    if (auto notice = development_build_notice(deployment())) log_line(*notice);
    if (development) start_resource_report();
    set_main_stage(MainStageId::Start);
    if (const DWORD error = session_registration_error(); error != 0)
        log_line("session: notifications unavailable, error " + std::to_string(error));

    // Outside development: a verified update left by an earlier run is installed now,
    // and the periodic check starts.
    auto http = std::make_shared<WinHttpClient>();
    std::unique_ptr<Updater> updater;
    if (!development) {
        const UpdateConfig update_config = default_update_config();
        if (auto pending = resume_pending_update(data, update_config)) {
            if (start_verified_installer(&open_installer_held, *pending)) return 0;
        }
        updater = std::make_unique<Updater>(update_config, http, &open_installer_held, [] {
            raise_flag(signal_flags().update_state_changed);
        });
        updater->start_update_thread(data);
    }
    ProblemReporter reporter(default_report_config(), http,
                             [] { raise_flag(signal_flags().report_finished); });

    // Whether this is the first start.
    LoopConfig config;
    config.development = development;
    config.english = english;
    config.data_folder = data;
    config.settings_path = settings_file;
    const FirstRun first_run = first_run_of(settings_file);
    if (first_run.notice) log_line(*first_run.notice);
    config.first_run = first_run.first_run;
    std::optional<std::string> exe;
    if (auto path = executable_path()) exe = narrow(path->wstring());
    config.installed = is_installed_build(exe);
    config.frost_now = read_env(L"SNOW_FROST_NOW");
    config.midnight_in = read_env(L"SNOW_MIDNIGHT_IN");
    if (auto perf = read_env(L"SNOW_PERF"); perf && development)
        configure_perf_csv(std::filesystem::path(widen(*perf)));

    // Settings, slots, tray icon and the rest of start-up, then the loop.
    Win32Ports win32(*app_window);
    install_tray_hooks(win32.tray());
    Ports ports = win32.ports();
    // Lives as long as the process: the sound thread may still be using it at the end.
    static XAudio2Audio audio;
    ports.audio = &audio;
    Win32WallpaperPlatform wallpaper;
    ports.wallpaper = &wallpaper;
    LoopServices services;
    services.updater = updater.get();
    services.reporter = &reporter;
    services.computer_facts = &sample_computer_facts;
    LoopState state = start_loop(config, ports, std::move(services));
    const int code = run_loop(state, ports);
    if (updater) updater->stop();
    return code;
}

}  // namespace
}  // namespace nivora

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return nivora::run();
}
