#pragma once
// The updater: a signed manifest from the product's web site names the newest
// version; a newer installer is downloaded into the data folder's "updates" folder,
// verified, recorded in "ready.json", and started silently at the next start, from the
// menu, or while nobody is at the computer.
//
// Nothing is ever started unless its SHA-256 digest matches a manifest whose Ed25519
// signature verified with the built-in key.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "base/version.h"
#include "maintenance/crypto.h"
#include "platform/http.h"

namespace nivora {

inline constexpr std::string_view kRunningVersion = kProductVersion;
inline constexpr std::size_t kManifestLimit = 16 * 1024;
inline constexpr std::size_t kDownloadLimit = 64 * 1024 * 1024;

// Whether `candidate` is a later version than `running`: dot-separated unsigned
// decimal parts, each with an optional leading "+"; a part that is empty, holds any
// other character or overflows counts as 0, a missing part too.
bool version_is_newer(std::string_view candidate, std::string_view running = kRunningVersion);

// What makes a manifest trustworthy.
struct UpdateTrust {
    std::vector<std::string> site_origins;  // "https://host"; a url must start with one + "/"
    std::string signed_prefix;              // e.g. "nivora-update-v1:"
    Ed25519PublicKey public_key{};
};

struct UpdateManifest {
    std::string version;
    std::string url;
    std::string sha256;
    std::string signature;  // as received: URL-safe base64 without padding
};

// prefix + version + ":" + url + ":" + sha256.
std::string signed_update_message(std::string_view prefix, std::string_view version,
                                  std::string_view url, std::string_view sha256);

// Checks a manifest's fields and signature (but not its version).
Result<> verify_manifest(const UpdateManifest& manifest, const UpdateTrust& trust);

// Parses the manifest body (a JSON object; other keys ignored) and verifies it.
Result<UpdateManifest> parse_manifest(std::string_view body, const UpdateTrust& trust);

// Whether a version can be part of the installer's file name: 1 to 64 characters from
// 0-9, A-Z, a-z, ".", "+", "-", "_". Anything else (path separators, drive colons)
// would let the manifest choose where a file is written.
bool version_fits_file_name(std::string_view version);

// "Nivora-Setup-" + version + ".exe" in the "updates" folder of the data folder.
std::filesystem::path installer_path(const std::filesystem::path& data_folder,
                                     std::string_view version);

struct UpdateConfig {
    std::string manifest_origin;            // serves "/version.json"
    std::vector<std::string> site_origins;  // accepted download origins
    std::string signed_prefix;
    std::string public_key_pem;
    std::string running_version{kRunningVersion};
    // Every request but the installer's: the whole exchange.
    Duration timeout = seconds(60);
    // The installer's download: ended when nothing arrives for `download_stall_timeout`
    // or the whole exchange outlasts `download_timeout`, which leaves half an hour for
    // a link below 1 Mbit/s. What arrived stays in the part file and the next check
    // asks only for the rest.
    Duration download_stall_timeout = seconds(60);
    Duration download_timeout = seconds(30 * 60);
    Duration first_check_delay = seconds(120);
    Duration check_interval = seconds(21600);
};

// The deployment's settings: the Russian site serves the manifest, either site may
// host the installer.
UpdateConfig default_update_config();

enum class CheckResult : int { NoUpdate = 0, Ready = 1, Failed = 2 };

// Shown on the About page; only menu-requested checks change it.
enum class CheckStatus : std::uint8_t { Nothing = 0, Checking = 1, UpToDate = 2, NoConnection = 3 };

struct ReadyUpdate {
    std::string version;
    std::filesystem::path installer;
    std::string sha256;  // the signed manifest's digest of the installer
    // Installers of this version started so far, as "ready.json" counts them. Every
    // start ends this program; a count that keeps growing means the installer fails.
    int attempts = 0;
};

// Starts that the program makes on its own (at start-up, while nobody is at the
// computer) for one version, before it leaves that version to the menu: an installer
// that fails must not make the program vanish at every start.
inline constexpr int kUnattendedInstallAttempts = 2;

// Whether a ready installer with this many recorded starts may still be started
// without the user asking.
inline bool unattended_install_allowed(int attempts) {
    return attempts < kUnattendedInstallAttempts;
}

// Who wants the installer started.
enum class InstallOrigin { Unattended, UserAsked };

// An installer opened so that nobody can write, rename or delete it until this object
// is destroyed: what is read through it is exactly what gets started.
class HeldInstaller {
  public:
    virtual ~HeldInstaller() = default;
    // The next bytes of the file into `buffer`: their count, 0 at the end, nothing on a
    // read error.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
    // Creates the installer's process with these arguments without waiting for it;
    // true when the process was created. Windows: CreateProcessW, handles closed at once.
    virtual bool start(const std::vector<std::string>& args) = 0;
};

// Why an installer could not be opened and held.
enum class InstallerOpenFailure {
    Missing,  // no such file (a null holder means the same)
    InUse,    // another process holds it (a virus scanner, a backup): try again later
};

// Opens an installer and holds it.
using InstallerOpener =
    std::function<std::expected<std::unique_ptr<HeldInstaller>, InstallerOpenFailure>(
        const std::filesystem::path& installer)>;

// Starts a ready installer silently (arguments "/S" and "nivora-update-now"), but only
// after hashing it again through the held file, immediately before the start: the
// file waited in a folder the user can write, maybe for hours. When it no longer has
// the recorded digest (or none at all), the installer and "ready.json" beside it are
// deleted and nothing is started. An installer that another process holds open is
// kept, with its record, for a later try.
//
// Before the start the attempt is counted in "ready.json" and logged as "update:
// starting installer for " + version. Unattended starts need a record of this version
// that says fewer than kUnattendedInstallAttempts starts, and a count written
// successfully: otherwise nothing is started. True when the process was created.
bool start_verified_installer(const InstallerOpener& open, const ReadyUpdate& update,
                              InstallOrigin origin = InstallOrigin::Unattended);

// The update service of one process. Owns the update lock, the ready update, the
// check status and the refresh flag; its threads share them and outlive nothing they
// need (the state is shared with each thread).
class Updater {
  public:
    // `on_state_changed` is called on the checking thread when a menu-requested check
    // has ended (after the refresh flag was raised); the loop wires it to its signal.
    Updater(UpdateConfig config, std::shared_ptr<HttpClient> http, InstallerOpener opener,
            std::function<void()> on_state_changed = {});
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // One check and download; serialised with every other check by the update lock.
    CheckResult check_for_update(const std::filesystem::path& data_folder);

    // The periodic checker: first after `first_check_delay`, then every
    // `check_interval`. Detached; ends when the Updater is destroyed or stop() is called.
    void start_update_thread(const std::filesystem::path& data_folder);

    // The CheckUpdates command: one check on a thread of its own, unless a check
    // requested this way is still running.
    void request_update_check(const std::filesystem::path& data_folder);

    std::optional<std::string> ready_update_version() const;
    std::optional<ReadyUpdate> ready_update() const;

    // Whether the ready update may be started without the user asking (see
    // unattended_install_allowed); false when none is ready.
    bool ready_update_may_start_unattended() const;

    // Starts the ready installer after hashing it again; true when it was started. An
    // installer that changed since its download is deleted and no longer offered.
    bool install_ready_update(InstallOrigin origin = InstallOrigin::UserAsked);

    CheckStatus check_status() const;
    // Takes the refresh flag (atomic exchange with 0).
    bool take_refresh_flag();

    // Wakes the periodic thread and lets it end.
    void stop();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The start-up hand-over: the verified installer recorded by an earlier run, or
// nothing. Removes the whole "updates" folder once the recorded version is no longer
// newer than the running one, and a record that cannot be believed. The record of a
// newer version stays: it counts the installer's starts, and once the unattended ones
// are used up nothing is handed over (the menu still offers the update after the next
// check). The caller starts the installer with start_verified_installer.
std::optional<ReadyUpdate> resume_pending_update(const std::filesystem::path& data_folder,
                                                 const UpdateConfig& config);

}  // namespace nivora
