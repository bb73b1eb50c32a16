// nivora.exe: start-up on Windows and the main loop.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/autostart.h"
#include "app/settings.h"
#include "app/signal_flags.h"
#include "base/text.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "win32/app_window.h"
#include "win32/autostart_registry.h"
#include "win32/environment.h"
#include "win32/guards.h"
#include "win32/single_instance.h"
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
    // 1. Per-monitor DPI awareness before any window exists.
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        DWORD error = GetLastError();
        // Systems that do not know version 2 (Wine, Windows 10 before 1703) reject it
        // as an invalid parameter; version 1 still gives per-monitor pixels there, and
        // where the system has already fixed the process's awareness (Wine does) there
        // is nothing left to choose.
        if (error == ERROR_INVALID_PARAMETER) {
            SetLastError(0);
            if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) ||
                GetLastError() == ERROR_ACCESS_DENIED)
                error = 0;
        }
        if (error != 0) return fail_start("SetProcessDpiAwarenessContext", error);
    }
    install_thread_setup();

    // 2.–3. Language and data folder.
    const bool development = development_profile();
    const bool english = choose_ui_language();
    const std::filesystem::path base = data_base_folder();
    const std::filesystem::path settings_file = settings_path(base, development);

    // 4. One copy per user.
    if (!acquire_single_instance(development, started_after_update())) return 0;

    // 5. The hidden application window.
    auto app_window = create_app_window();
    if (!app_window) return fail_start("create_app_window", app_window.error().code);

    // 6. Log and guards.
    install_crash_filter();
    log_init(data_folder(base, development));
    set_main_stage(MainStageId::Start);

    // 8.–9. Settings.
    std::error_code ec;
    const bool first_run = !std::filesystem::exists(settings_file, ec) && !ec;
    Settings settings = load_settings(settings_file);

    // 11. Whether overlays may be hidden from screen capture.
    set_level(signal_flags().capture_visible, settings.screenshots);

    // 12. An installed copy keeps its autostart entry pointing at itself.
    std::optional<std::string> exe;
    if (auto path = executable_path()) exe = narrow(path->wstring());
    if (is_installed_build(exe)) write_autostart(settings.autostart);

    // 17. The first start leaves its settings file behind.
    if (first_run) (void)save_settings(settings_file, settings);
    (void)english;

    // The loop: pump messages, rest in message-aware waits while nothing is shown.
    for (;;) {
        set_main_stage(MainStageId::MainLoop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            set_main_detail(msg.message);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (take_flag(signal_flags().menu_requested)) log_line("menu: open");
        set_main_stage(MainStageId::Idle);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 250, QS_ALLINPUT);
    }
}

}  // namespace
}  // namespace nivora

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return nivora::run(); }
