// nivora on an X11 desktop: start-up and the main loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "headless/http_curl.h"
#include "linux/computer_facts.h"
#include "linux/menu_request.h"
#include "linux/paths.h"
#include "linux/ports_linux.h"
#include "linux/pulse_audio.h"
#include "linux/session_watch.h"
#include "linux/single_instance.h"
#include "linux/x_connection.h"
#include "linux/x_system.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "maintenance/perf_csv.h"
#include "maintenance/report.h"
#include "menu/texts.h"

namespace nivora {
namespace {

std::optional<std::string> read_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Start-up failures before the log exists go to the standard error stream.
int fail_start(const std::string& what) {
    std::fprintf(stderr, "nivora: %s\n", what.c_str());
    return 1;
}

// A second start's request opens the menu with its focus ring shown, as on Windows.
std::unique_ptr<MenuRequestListener> listen_for_menu_requests(
    const std::optional<std::filesystem::path>& socket) {
    if (!socket) {
        log_line("menu request: no runtime folder; a second start cannot open the menu");
        return nullptr;
    }
    MenuRequestListener::Events events;
    events.menu = [] {
        log_line("menu request: from a second start");
        raise_flag(signal_flags().menu_by_keyboard);
        raise_flag(signal_flags().menu_requested);
    };
    events.refused = [](std::string_view why) {
        log_line("menu request: refused: " + std::string(why));
    };
    auto listener = MenuRequestListener::listen(*socket, std::move(events));
    if (!listener) {
        log_line("menu request: " + listener.error().describe());
        return nullptr;
    }
    return std::move(*listener);
}

int run() {
    // A quit signal during start-up ends the first pass.
    install_quit_signals();
    const bool development = read_env("SNOW_DEV_PROFILE").has_value();
    const bool english =
        ui_language(read_env("SNOW_DEV_PROFILE"), read_env("SNOW_LANG"),
                    ui_language_id(read_env("LC_ALL"), read_env("LC_MESSAGES"), read_env("LANG")));

    XdgEnvironment env;
    env.home = read_env("HOME");
    env.config_home = read_env("XDG_CONFIG_HOME");
    env.state_home = read_env("XDG_STATE_HOME");
    env.runtime_dir = read_env("XDG_RUNTIME_DIR");
    env.display = read_env("DISPLAY");
    const std::optional<LinuxPaths> paths = linux_paths(env, development);
    if (!paths) return fail_start("neither $HOME nor the XDG folders are absolute paths");

    // One copy per user and display.
    switch (acquire_instance_lock(paths->lock_file)) {
        case InstanceLock::Acquired:
            break;
        case InstanceLock::Taken:
            // The running copy opens its menu, and this start has nothing more to do.
            if (paths->menu_socket) {
                if (const Result<> sent = send_menu_request(*paths->menu_socket); !sent)
                    std::fprintf(stderr,
                                 "nivora: already running; cannot ask it for its menu: %s\n",
                                 sent.error().describe().c_str());
            }
            return 0;
        case InstanceLock::Failed:
            return fail_start("cannot lock " + paths->lock_file.string());
    }

    std::string error;
    std::unique_ptr<XConnection> x = XConnection::open(error);
    if (!x) return fail_start(error);

    log_init(paths->data_folder);
    set_main_stage(MainStageId::Start);
    if (!x->has_shm()) log_line("display: no MIT-SHM, frames go as plain images");
    // The lock screen, a user switch and sleep, from logind; it ends with run().
    SessionWatch session(read_env("XDG_SESSION_ID"));

    LoopConfig config;
    config.development = development;
    config.english = english;
    config.data_folder = paths->data_folder;
    config.settings_path = paths->settings_file;
    std::error_code ec;
    config.first_run = !std::filesystem::exists(paths->settings_file, ec) && !ec;
    config.frost_now = read_env("SNOW_FROST_NOW");
    config.midnight_in = read_env("SNOW_MIDNIGHT_IN");
    if (auto perf = read_env("SNOW_PERF"); perf && development)
        configure_perf_csv(std::filesystem::path(*perf));

    // The executable's own path, for the autostart entry; a build in the build tree is
    // a development build and leaves the desktop's autostart folder alone.
    std::optional<std::string> exe;
    if (auto link = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) exe = link.string();
    config.installed = is_installed_linux_build(exe);

    LinuxPorts linux_ports(*x, english, paths->autostart_file, exe);
    const std::unique_ptr<MenuRequestListener> requests =
        listen_for_menu_requests(paths->menu_socket);
    if (requests) linux_ports.pump().add_source(*requests);
    Ports ports = linux_ports.ports();
    // Lives as long as the process: the sound thread may still be using it at the end.
    static PulseAudio audio;
    ports.audio = &audio;
    // Problem reports go to the report service over libcurl, with the system's
    // certificate store; the loop notices a finished send at its next pass.
    ProblemReporter reporter(default_report_config(), std::make_shared<CurlHttpClient>(),
                             [] { raise_flag(signal_flags().report_finished); });
    LoopServices services;
    services.reporter = &reporter;
    services.computer_facts = &sample_linux_computer_facts;
    LoopState state = start_loop(config, ports, std::move(services));
    const int code = run_loop(state, ports);
    return code;
}

}  // namespace
}  // namespace nivora

int main() {
    return nivora::run();
}
