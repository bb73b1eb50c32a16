#include "maintenance/update.h"

#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file.h"
#include "base/thread.h"
#include "maintenance/deployment.h"
#include "maintenance/log.h"

namespace nivora {

namespace fs = std::filesystem;

namespace {

std::uint64_t version_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return 0;
    return value;
}

std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool is_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool url_on_site(std::string_view url, const std::vector<std::string>& origins) {
    for (const auto& origin : origins) {
        if (origin.empty()) continue;
        if (url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/')
            return true;
    }
    return false;
}

// A string member of a JSON object, or nothing when it is missing or not a string.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<UpdateTrust> trust_from(const UpdateConfig& config) {
    auto key = read_ed25519_public_pem(config.public_key_pem);
    if (!key) return std::nullopt;
    return UpdateTrust{config.site_origins, config.signed_prefix, *key};
}

bool write_json_file(const fs::path& file, const nlohmann::json& value) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << value.dump();
    out.close();
    return !out.fail();
}

bool write_ready_record(const fs::path& file, const UpdateManifest& manifest, int attempts) {
    return write_json_file(file, {{"version", manifest.version},
                                  {"sha256", manifest.sha256},
                                  {"url", manifest.url},
                                  {"signature", manifest.signature},
                                  {"attempts", attempts}});
}

// The installer starts a record counts. Records without a count were written before
// anything was started; a count that is not a whole number >= 0 was not written by
// us and is taken as used up, so that nothing starts on its word.
int record_attempts(const nlohmann::json& record) {
    auto it = record.find("attempts");
    if (it == record.end()) return 0;
    if (it->is_number_unsigned()) {
        return static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1u << 30));
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<int>(std::min<std::int64_t>(it->get<std::int64_t>(), 1 << 30));
    }
    return kUnattendedInstallAttempts;
}

std::optional<std::string> read_small_file(const fs::path& file, std::size_t limit) {
    return read_file_at_most(file, limit);
}

// "ready.json" when it is a record of this very installer (same version and digest).
std::optional<nlohmann::json> record_of(const fs::path& record_file, std::string_view version,
                                        std::string_view sha256) {
    auto text = read_small_file(record_file, kManifestLimit);
    if (!text) return std::nullopt;
    auto record = nlohmann::json::parse(*text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    if (string_member(record, "version") != version || string_member(record, "sha256") != sha256)
        return std::nullopt;
    return record;
}

}  // namespace

bool version_is_newer(std::string_view candidate, std::string_view running) {
    auto a = version_parts(candidate);
    auto b = version_parts(running);
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t x = i < a.size() ? a[i] : 0;
        std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

std::string signed_update_message(std::string_view prefix, std::string_view version,
                                  std::string_view url, std::string_view sha256) {
    std::string message;
    message.reserve(prefix.size() + version.size() + url.size() + sha256.size() + 2);
    message.append(prefix).append(version).append(":").append(url).append(":").append(sha256);
    return message;
}

Result<> verify_manifest(const UpdateManifest& manifest, const UpdateTrust& trust) {
    if (!url_on_site(manifest.url, trust.site_origins)) return fail("url is not on the web site");
    if (!is_hex_digest(manifest.sha256)) return fail("sha256 is not a digest");
    auto raw = base64url_decode(manifest.signature);
    if (!raw || raw->size() != 64) return fail("signature is not 64 bytes of base64url");
    Ed25519Signature signature{};
    std::copy(raw->begin(), raw->end(), signature.begin());
    auto message =
        signed_update_message(trust.signed_prefix, manifest.version, manifest.url, manifest.sha256);
    if (!ed25519_verify(trust.public_key, message, signature)) return fail("bad signature");
    return {};
}

Result<UpdateManifest> parse_manifest(std::string_view body, const UpdateTrust& trust) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("manifest is not a JSON object");
    auto version = string_member(json, "version");
    auto url = string_member(json, "url");
    auto sha256 = string_member(json, "sha256");
    auto signature = string_member(json, "signature");
    if (!version || !url || !sha256 || !signature) return fail("manifest lacks a field");
    UpdateManifest manifest{*version, *url, *sha256, *signature};
    if (auto ok = verify_manifest(manifest, trust); !ok) return std::unexpected(ok.error());
    return manifest;
}

bool version_fits_file_name(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (char c : version) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '.' || c == '+' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

fs::path installer_path(const fs::path& data_folder, std::string_view version) {
    return data_folder / "updates" / ("Nivora-Setup-" + std::string(version) + ".exe");
}

UpdateConfig default_update_config() {
    const auto& d = deployment();
    UpdateConfig config;
    config.manifest_origin = std::string(d.site_origin_ru);
    config.site_origins = {std::string(d.site_origin_ru), std::string(d.site_origin_en)};
    config.signed_prefix = std::string(d.update_signed_prefix);
    config.public_key_pem = std::string(d.update_public_key_pem);
    config.first_check_delay = seconds(d.update_first_check_seconds);
    return config;
}

namespace {

// The digest of what the held file holds now; nothing on a read error or without a
// digest context.
std::optional<std::string> held_sha256_hex(HeldInstaller& held) {
    Sha256 sha;
    std::vector<std::uint8_t> piece(64 * 1024);
    while (true) {
        auto got = held.read(piece);
        if (!got || *got > piece.size()) return std::nullopt;
        if (*got == 0) break;
        sha.update(std::span<const std::uint8_t>(piece.data(), *got));
    }
    auto digest = sha.finish();
    if (!digest) return std::nullopt;
    return lower_hex(*digest);
}

}  // namespace

namespace {

// Counts the start in the record and starts the held, verified installer.
bool count_and_start(HeldInstaller& held, const ReadyUpdate& update, InstallOrigin origin) {
    const fs::path record_file = update.installer.parent_path() / "ready.json";
    auto record = record_of(record_file, update.version, update.sha256);
    const int attempts = record ? record_attempts(*record) : 0;
    if (origin == InstallOrigin::Unattended) {
        if (!record) {
            log_line("update: no record of the installer for " + update.version +
                     "; not started unasked");
            return false;
        }
        if (!unattended_install_allowed(attempts)) {
            log_line("update: the installer for " + update.version + " was started " +
                     std::to_string(attempts) + " times; now only from the menu");
            return false;
        }
    }
    bool counted = false;
    if (record) {
        (*record)["attempts"] = attempts + 1;
        counted = write_json_file(record_file, *record);
    }
    // Without the count nothing would stop an installer that fails from being started
    // at every start of the program; only the user may still ask for it.
    if (!counted && origin == InstallOrigin::Unattended) {
        log_line("update: cannot count the start of the installer for " + update.version +
                 "; not started unasked");
        return false;
    }
    log_line("update: starting installer for " + update.version);
    return held.start({"/S", "nivora-update-now"});
}

}  // namespace

bool start_verified_installer(const InstallerOpener& open, const ReadyUpdate& update,
                              InstallOrigin origin) {
    if (!open) return false;
    {
        auto opened = open(update.installer);
        if (!opened && opened.error() == InstallerOpenFailure::InUse) {
            // A scanner or a backup reading it is no sign of tampering: the file and its
            // record stay for the next try.
            log_line("update: the installer is in use by another program; trying again later");
            return false;
        }
        HeldInstaller* held = opened ? opened->get() : nullptr;
        if (held && held_sha256_hex(*held) == update.sha256) {
            // Still held: the file cannot change between the digest and the start.
            return count_and_start(*held, update, origin);
        }
    }
    // Released before deleting, or Windows would refuse to delete a file we hold.
    std::error_code ec;
    fs::remove(update.installer, ec);
    fs::remove(update.installer.parent_path() / "ready.json", ec);
    log_line("update: the installer no longer matches its digest; deleted it");
    return false;
}

// ---------------------------------------------------------------------------------

struct Updater::Shared {
    UpdateConfig config;
    std::shared_ptr<HttpClient> http;
    InstallerOpener opener;
    std::function<void()> on_state_changed;

    std::mutex update_lock;

    mutable std::mutex ready_lock;
    std::optional<ReadyUpdate> ready;

    std::atomic<std::uint8_t> status{0};
    std::atomic<std::uint8_t> refresh{0};

    std::mutex stop_lock;
    std::condition_variable stop_signal;
    bool stopping = false;

    CheckResult check(const fs::path& data_folder);
    CheckResult check_locked(const fs::path& data_folder);
    bool download_installer(HttpClient& client, const std::string& url, const fs::path& part);
    // Waits for `d` or until stopped; false when stopped.
    bool pause(Duration d) {
        std::unique_lock lock(stop_lock);
        return !stop_signal.wait_for(lock, d, [&] { return stopping; });
    }
};

// Fetches the installer into the part file, continuing a download that an earlier
// check left there. True when the part file may hold the whole installer: the caller
// checks its digest either way.
bool Updater::Shared::download_installer(HttpClient& client, const std::string& url,
                                         const fs::path& part) {
    std::error_code ec;
    std::uint64_t have = fs::is_regular_file(part, ec) ? fs::file_size(part, ec) : 0;
    // A part file as large as the limit can only be finished by starting over.
    if (ec || have >= kDownloadLimit) have = 0;
    std::ofstream out(part, std::ios::binary | (have > 0 ? std::ios::app : std::ios::trunc));
    if (!out) return false;
    HttpLimits limits;
    limits.timeout = config.download_timeout;
    limits.stall_timeout = config.download_stall_timeout;
    limits.max_body = kDownloadLimit - static_cast<std::size_t>(have);
    limits.resume_from = have;
    bool write_failed = false;
    auto status = client.get(url, limits, [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        write_failed = !out;
        return !write_failed;
    });
    out.close();
    if (write_failed || out.fail() || !status) return false;
    // Nothing after the bytes at hand: they may be the whole installer already (the
    // last check ended before its digest); if not, the digest deletes them and the
    // next check starts from the beginning.
    if (have > 0 && *status == 416) return true;
    return http_status_ok(*status);
}

CheckResult Updater::Shared::check(const fs::path& data_folder) {
    std::lock_guard lock(update_lock);
    return check_locked(data_folder);
}

CheckResult Updater::Shared::check_locked(const fs::path& data_folder) {
    auto trust = trust_from(config);
    if (!trust || !http) return CheckResult::Failed;

    HttpLimits manifest_limits{config.timeout, kManifestLimit};
    auto body =
        http_get_text(*http, config.manifest_origin + "/version.json?v=" + config.running_version,
                      manifest_limits);
    if (!body) return CheckResult::Failed;
    auto manifest = parse_manifest(*body, *trust);
    if (!manifest) return CheckResult::Failed;

    if (!version_is_newer(manifest->version, config.running_version)) return CheckResult::NoUpdate;
    // The version names the installer file; it must not be able to name a place.
    if (!version_fits_file_name(manifest->version)) return CheckResult::Failed;

    std::error_code ec;
    fs::path updates = data_folder / "updates";
    fs::create_directories(updates, ec);
    if (ec || !fs::is_directory(updates, ec)) return CheckResult::Failed;

    fs::path exe = installer_path(data_folder, manifest->version);
    if (file_sha256_hex(exe) != manifest->sha256) {
        fs::path part = exe;
        part.replace_extension(".part");
        if (!download_installer(*http, manifest->url, part)) return CheckResult::Failed;
        // Resumed or not, only the whole file's digest lets it become the installer.
        if (file_sha256_hex(part) != manifest->sha256) {
            fs::remove(part, ec);
            return CheckResult::Failed;
        }
        fs::remove(exe, ec);
        fs::rename(part, exe, ec);
        if (ec) return CheckResult::Failed;
    }

    // The same installer found again keeps its count of starts; a newer one begins anew.
    const fs::path record_file = updates / "ready.json";
    const auto earlier = record_of(record_file, manifest->version, manifest->sha256);
    const int attempts = earlier ? record_attempts(*earlier) : 0;
    if (!write_ready_record(record_file, *manifest, attempts)) return CheckResult::Failed;

    std::lock_guard ready_guard(ready_lock);
    ready = ReadyUpdate{manifest->version, exe, manifest->sha256, attempts};
    return CheckResult::Ready;
}

Updater::Updater(UpdateConfig config, std::shared_ptr<HttpClient> http, InstallerOpener opener,
                 std::function<void()> on_state_changed)
    : shared_(std::make_shared<Shared>()) {
    shared_->config = std::move(config);
    shared_->http = std::move(http);
    shared_->opener = std::move(opener);
    shared_->on_state_changed = std::move(on_state_changed);
}

Updater::~Updater() {
    stop();
}

CheckResult Updater::check_for_update(const fs::path& data_folder) {
    return shared_->check(data_folder);
}

void Updater::start_update_thread(const fs::path& data_folder) {
    const bool started = start_detached_thread([shared = shared_, data_folder] {
        setup_current_thread("nivora-update");
        if (!shared->pause(shared->config.first_check_delay)) return;
        while (true) {
            shared->check(data_folder);
            if (!shared->pause(shared->config.check_interval)) return;
        }
    });
    if (!started) log_line("update: cannot start the update thread");
}

namespace {

CheckStatus status_after(CheckResult result) {
    switch (result) {
        case CheckResult::Failed:
            return CheckStatus::NoConnection;
        case CheckResult::NoUpdate:
            return CheckStatus::UpToDate;
        case CheckResult::Ready:
            break;  // the ready update has a menu row of its own
    }
    return CheckStatus::Nothing;
}

}  // namespace

void Updater::request_update_check(const fs::path& data_folder) {
    if (shared_->status.exchange(static_cast<std::uint8_t>(CheckStatus::Checking)) ==
        static_cast<std::uint8_t>(CheckStatus::Checking))
        return;
    auto finish = [](Shared& shared, CheckStatus next) {
        shared.status.store(static_cast<std::uint8_t>(next));
        shared.refresh.store(1);
        if (shared.on_state_changed) shared.on_state_changed();
    };
    const bool started = start_detached_thread([shared = shared_, data_folder, finish] {
        setup_current_thread("nivora-update-now");
        finish(*shared, status_after(shared->check(data_folder)));
    });
    if (!started) {
        // No check will run: say so rather than show "checking…" for ever.
        log_line("update: cannot start the check thread");
        finish(*shared_, CheckStatus::NoConnection);
    }
}

std::optional<ReadyUpdate> Updater::ready_update() const {
    std::lock_guard lock(shared_->ready_lock);
    return shared_->ready;
}

std::optional<std::string> Updater::ready_update_version() const {
    auto ready = ready_update();
    if (!ready) return std::nullopt;
    return ready->version;
}

bool Updater::ready_update_may_start_unattended() const {
    auto ready = ready_update();
    return ready && unattended_install_allowed(ready->attempts);
}

bool Updater::install_ready_update(InstallOrigin origin) {
    auto ready = ready_update();
    if (!ready) return false;
    if (start_verified_installer(shared_->opener, *ready, origin)) {
        std::lock_guard lock(shared_->ready_lock);
        if (shared_->ready && shared_->ready->installer == ready->installer)
            ++shared_->ready->attempts;
        return true;
    }
    // A changed installer was deleted and is no longer offered; one that merely failed
    // to start stays on offer.
    std::error_code ec;
    if (fs::exists(ready->installer, ec)) return false;
    std::lock_guard lock(shared_->ready_lock);
    if (shared_->ready && shared_->ready->installer == ready->installer) shared_->ready.reset();
    return false;
}

CheckStatus Updater::check_status() const {
    return static_cast<CheckStatus>(shared_->status.load());
}

bool Updater::take_refresh_flag() {
    return shared_->refresh.exchange(0) != 0;
}

void Updater::stop() {
    {
        std::lock_guard lock(shared_->stop_lock);
        shared_->stopping = true;
    }
    shared_->stop_signal.notify_all();
}

namespace {

// The start-up hand-over deletes the record before the installer runs, so the copy
// that the installer starts finds no record saying its version has arrived. Without a
// record, downloads ("Nivora-Setup-<version>.exe" or ".part") of versions that are not
// newer than the running one have served their purpose and are deleted, and the folder
// with them once nothing else is left in it.
void remove_installed_downloads(const fs::path& updates, std::string_view running_version) {
    constexpr std::string_view kPrefix = "Nivora-Setup-";
    std::vector<fs::path> installed;
    std::error_code ec;
    for (fs::directory_iterator it(updates, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string_view version = name;
        if (!version.starts_with(kPrefix)) continue;
        version.remove_prefix(kPrefix.size());
        if (version.ends_with(".exe")) {
            version.remove_suffix(4);
        } else if (version.ends_with(".part")) {
            version.remove_suffix(5);
        } else {
            continue;
        }
        if (!version_is_newer(version, running_version)) installed.push_back(it->path());
    }
    for (const auto& path : installed) fs::remove(path, ec);
    fs::remove(updates, ec);  // fails, as it should, while anything else is left
}

}  // namespace

std::optional<ReadyUpdate> resume_pending_update(const fs::path& data_folder,
                                                 const UpdateConfig& config) {
    fs::path updates = data_folder / "updates";
    fs::path record_file = updates / "ready.json";
    auto text = read_small_file(record_file, kManifestLimit);
    if (!text) {
        remove_installed_downloads(updates, config.running_version);
        return std::nullopt;
    }
    auto record = nlohmann::json::parse(*text, nullptr, false);
    if (record.is_discarded()) return std::nullopt;
    // A record that cannot lead to a start goes; the next check writes a good one.
    std::error_code ec;
    auto dropped = [&] {
        fs::remove(record_file, ec);
        return std::nullopt;
    };
    if (!record.is_object()) return dropped();

    auto version = string_member(record, "version");
    auto sha256 = string_member(record, "sha256");
    if (!version || !sha256) return dropped();
    if (!version_is_newer(*version, config.running_version)) {
        fs::remove_all(updates, ec);
        return std::nullopt;
    }

    // The record lives in a folder anybody running as this user can write, so it is
    // believed only with the signature of the manifest it came from.
    auto url = string_member(record, "url");
    auto signature = string_member(record, "signature");
    auto trust = trust_from(config);
    if (!url || !signature || !trust) return dropped();
    if (!verify_manifest(UpdateManifest{*version, *url, *sha256, *signature}, *trust))
        return dropped();
    if (!version_fits_file_name(*version)) return dropped();

    // Its count stays with the record: the installer may have been started and failed.
    const int attempts = record_attempts(record);
    if (!unattended_install_allowed(attempts)) {
        log_line("update: the installer for " + *version + " was started " +
                 std::to_string(attempts) + " times; now only from the menu");
        return std::nullopt;
    }
    fs::path exe = installer_path(data_folder, *version);
    if (file_sha256_hex(exe) != *sha256) return dropped();
    return ReadyUpdate{*version, exe, *sha256, attempts};
}

}  // namespace nivora
