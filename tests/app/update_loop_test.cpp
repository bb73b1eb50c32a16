// The loop's install while nobody is at the computer, with a real updater: a verified
// installer recorded in the data folder is started through the process port once the
// computer has been idle for ten minutes, unless its unattended starts are used up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/loop.h"
#include "headless/sim_desktop.h"
#include "loop_harness.h"
#include "maintenance/crypto.h"
#include "maintenance/update.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrigin = "https://updates.nivora.test";
constexpr std::string_view kPrefix = "nivora-update-v1:";
constexpr std::string_view kVersion = "1.0.5";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The update tests' key pair.
fs::path fixture(const char* name) {
    return fs::path(NIVORA_TEST_DATA_DIR) / ".." / "maintenance" / "fixtures" / name;
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The manifest the server would send, signed with the fixture key.
std::string signed_manifest(const std::string& url, const std::string& sha256) {
    const auto seed = read_ed25519_private_pem(read_text(fixture("dev-update-private.pem")));
    EXPECT_TRUE(seed);
    const auto signature = ed25519_sign(seed.value_or(std::array<std::uint8_t, 32>{}),
                                        signed_update_message(kPrefix, kVersion, url, sha256));
    EXPECT_TRUE(signature);
    return "{\"version\":" + in_quotes(kVersion) + ",\"url\":" + in_quotes(url) +
           ",\"sha256\":" + in_quotes(sha256) +
           ",\"signature\":" + in_quotes(signature ? base64url_encode(*signature) : "") + "}";
}

// Serves the manifest and nothing else: the installer is already on disk.
struct ManifestOnly final : HttpClient {
    std::string manifest;
    std::vector<std::string> asked;
    Result<int> get(const std::string& url, const HttpLimits&, const HttpBodySink& sink) override {
        asked.push_back(url);
        if (url != std::string(kOrigin) + "/version.json?v=" + std::string(kRunningVersion))
            return 404;
        (void)sink(manifest);
        return 200;
    }
    Result<int> post(const std::string&, const HttpHeader&, std::string_view, const HttpLimits&,
                     const HttpBodySink&) override {
        return 404;
    }
};

// The process port: started installers are recorded, never run.
struct Started {
    fs::path program;
    std::vector<std::string> args;
};

struct RecordingInstaller final : HeldInstaller {
    RecordingInstaller(fs::path path, std::vector<Started>& started)
        : path_(std::move(path)), bytes_(read_text(path_)), started_(started) {}
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
        std::copy_n(bytes_.data() + offset_, n, buffer.data());
        offset_ += n;
        return n;
    }
    bool start(const std::vector<std::string>& args) override {
        started_.push_back({path_, args});
        return true;
    }

  private:
    fs::path path_;
    std::string bytes_;
    std::vector<Started>& started_;
    std::size_t offset_ = 0;
};

TEST(UpdateLoop, AReadyInstallerStartsWhileNobodyIsAtTheComputerUntilItsStartsAreUsedUp) {
    struct Case {
        const char* what;
        int attempts;  // unattended starts the record counts so far
        bool starts;
    } cases[] = {
        {"a fresh record", 0, true},
        {"one start left", kUnattendedInstallAttempts - 1, true},
        {"the starts used up: left to the menu", kUnattendedInstallAttempts, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::LoopHarness h;
        h.config.development = false;
        h.config.first_run = false;
        const fs::path data = h.dir.path();
        const fs::path updates = data / "updates";
        fs::create_directories(updates);
        const fs::path installer = installer_path(data, kVersion);
        const std::string bytes(4096, 'N');
        write_text(installer, bytes);
        const std::string sha256 = sha256_hex(bytes);
        const std::string url = std::string(kOrigin) + "/files/Nivora-Setup-1.0.5.exe";
        const std::string manifest = signed_manifest(url, sha256);
        write_text(updates / "ready.json", manifest.substr(0, manifest.size() - 1) +
                                               ",\"attempts\":" + std::to_string(c.attempts) + "}");

        UpdateConfig config;
        config.manifest_origin = std::string(kOrigin);
        config.site_origins = {std::string(kOrigin)};
        config.signed_prefix = std::string(kPrefix);
        config.public_key_pem = read_text(fixture("dev-update-public.pem"));
        auto http = std::make_shared<ManifestOnly>();
        http->manifest = manifest;
        std::vector<Started> started;
        Updater updater(config, http,
                        [&](const fs::path& path)
                            -> std::expected<std::unique_ptr<HeldInstaller>, InstallerOpenFailure> {
                            return std::make_unique<RecordingInstaller>(path, started);
                        });
        // The installer on disk already has the signed digest: no download, and the
        // record's count of starts carries over.
        ASSERT_EQ(updater.check_for_update(data), CheckResult::Ready);
        ASSERT_EQ(http->asked.size(), 1u);

        h.desk.monitors = {SimDesktop::make_monitor({0, 0, 1280, 800})};
        h.services.updater = &updater;
        h.start();
        SimDesktop& desk = h.desk;
        Ports& ports = h.ports;
        LoopState& state = *h.state;
        // Nobody has touched the computer for ten minutes.
        desk.last_input = desk.tick_count() - 600'000u;

        PassOutcome outcome = PassOutcome::Continue;
        while (outcome == PassOutcome::Continue && desk.now().time_since_epoch() < seconds(3))
            outcome = run_pass(state, ports);

        if (c.starts) {
            EXPECT_EQ(outcome, PassOutcome::Shutdown);
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].program, installer);
            EXPECT_EQ(started[0].args, (std::vector<std::string>{"/S", "nivora-update-now"}));
            EXPECT_FALSE(desk.tray_icon) << "the tray icon goes before the program ends";
            // The start is counted in the record before it is made.
            EXPECT_NE(read_text(updates / "ready.json")
                          .find("\"attempts\":" + std::to_string(c.attempts + 1)),
                      std::string::npos);
        } else {
            EXPECT_EQ(outcome, PassOutcome::Continue);
            EXPECT_TRUE(started.empty());
            EXPECT_FALSE(state.update_install_tried) << "the idle rule never saw it ready";
            EXPECT_EQ(updater.ready_update_version(), std::string(kVersion))
                << "the menu still offers it";
            // The menu's Update goes ahead whatever the count: the person asked for it.
            EXPECT_TRUE(desk.tray_icon);
            state.pending_command = cmd::Update{};
            EXPECT_EQ(run_pass(state, ports), PassOutcome::Shutdown);
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].program, installer);
            EXPECT_FALSE(desk.tray_icon) << "the tray icon goes before the program ends";
        }
        shut_down(state);
        h.state.reset();  // before the updater it was given
    }
}

}  // namespace
}  // namespace nivora
