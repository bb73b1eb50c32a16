/*
 * Tests the update path: ordering version strings, parsing signed manifests, naming installer
 * files, and running whole checks against a loopback HTTPS server. The whole checks download the
 * installer, keep it and a ready.json record in the data folder's "updates" subfolder, then hash
 * it again right before a fake process start. Start-up tests cover how resume_pending_update reads
 * that record to hand a verified installer over, counts starts, and clears stale downloads.
 * Several global test switches (digest contexts, thread starts, log path) are set around single
 * calls and must be reset afterwards, because they outlive each test.
 */
#include "maintenance/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/thread.h"
#include "maintenance/log.h"
#include "maintenance/loopback.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;
using test::GatedClient;
using test::read_text;
using test::write_text;

// Signing tag that every test signature is made under. A signature made under another tag fails
// verification even when the signed fields are unchanged.
constexpr std::string_view kPrefix = "nivora-update-v1:";
// Second trusted site origin. test_trust and config() both add it, so a link on this origin is
// accepted alongside the test server's own.
constexpr std::string_view kOtherOrigin = "https://nivora.app";

// The signature tests name their key: the fixture pair, whatever key this build embeds.
std::string fixture_public_pem() {
    // NIVORA_TEST_DATA_DIR comes from the build, so the fixture keys are found wherever the tests
    // run.
    return read_text(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/dev-update-public.pem");
}

// Returns the 32-byte Ed25519 private seed read from the fixture PEM. A parse failure is reported
// through EXPECT_TRUE, and the function still returns a zero seed so the caller can go on; any
// signature made from it then fails verification.
std::array<std::uint8_t, 32> fixture_seed() {
    auto seed = read_ed25519_private_pem(
        read_text(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/dev-update-private.pem"));
    EXPECT_TRUE(seed);
    return seed.value_or(std::array<std::uint8_t, 32>{});
}

// Signs the message that signed_update_message builds from the prefix and the three fields. The
// result is encoded as unpadded URL-safe base64, the only form the manifest parser accepts (see
// the padded and standard-alphabet cases).
std::string sign(std::string_view version, std::string_view url, std::string_view sha256,
                 std::string_view prefix = kPrefix) {
    // A fresh seed is read from disk on every call. That is cheap for tests and keeps each
    // signature independent of earlier state.
    auto sig = ed25519_sign(fixture_seed(), signed_update_message(prefix, version, url, sha256));
    EXPECT_TRUE(sig);
    return base64url_encode(*sig);
}

// Builds a manifest whose signature covers exactly these version, url and sha256 values. Changing
// any of them afterwards without calling this again leaves a stale signature.
nlohmann::json manifest_json(const std::string& version, const std::string& url,
                             const std::string& sha256) {
    return {{"version", version},
            {"url", url},
            {"sha256", sha256},
            {"signature", sign(version, url, sha256)}};
}

// Trusts the given origin plus kOtherOrigin, under kPrefix, with the fixture public key.
// Dereferencing the parse result assumes the fixture PEM is valid.
UpdateTrust test_trust(const std::string& origin) {
    return UpdateTrust{{origin, std::string(kOtherOrigin)},
                       std::string(kPrefix),
                       *read_ed25519_public_pem(fixture_public_pem())};
}

// The one-argument version_is_newer compares against the running build's version, which these
// cases show to be 1.0.4: "1.0.5" is newer, "1.0.4" is not.
TEST(UpdateVersion, ComparesPartByPart) {
    struct Case {
        std::string_view candidate;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.5", true},
        {"1.0.10", true},
        {"1.1", true},
        {"2", true},
        {"+1.+0.+5", true},
        {"1.0.4.1", true},
        {"1.0.4", false},
        {"1.0.4.0", false},
        {"1.0.3", false},
        {"1.0", false},
        {"1.1-beta", false},
        {"", false},
        {"1..5", true},
        {"1..4", false},
        {"1.0.++5", false},
        {"1.0.-5", false},
        {"1.0.18446744073709551616", false},
        {"1.0.18446744073709551615", true},
        {" 1.0.5", false},
        {"0.9.9", false},
    };
    // Streaming the candidate into the failure message names the failing case in gtest output.
    for (const auto& c : cases) EXPECT_EQ(version_is_newer(c.candidate), c.newer) << c.candidate;
    EXPECT_TRUE(version_is_newer("1.0.5", "1.0.4.9"));
    // An unparsable candidate is never newer, even against a lower baseline.
    EXPECT_FALSE(version_is_newer("1.1-beta", "1.0"));
}

// Each case feeds one JSON body to parse_manifest with the same trust, and only checks whether a
// manifest comes back.
TEST(UpdateManifest, AcceptsOnlySignedManifestsPointingAtTheSite) {
    const std::string origin = "https://nivora.ru";
    const std::string url = origin + "/files/Nivora-Setup-1.0.5.exe";
    // 64 hex characters, the length of a SHA-256 digest in hex. The "63 characters" case shows
    // that length is required.
    const std::string digest(64, 'a');
    const auto trust = test_trust(origin);
    auto good = manifest_json("1.0.5", url, digest);

    // Copies the valid manifest and replaces one key, leaving the signature as it was. It is used
    // both for unsigned fields and for changes the signature must catch.
    auto with = [&](const char* key, nlohmann::json value) {
        auto m = good;
        m[key] = std::move(value);
        return m;
    };
    // Re-signs with the new values, so these cases pass the signature check and test only the
    // origin, scheme and digest-format rules.
    auto resigned = [&](std::string version, std::string u, std::string d) {
        return manifest_json(version, u, d);
    };
    // Drops one key from a copy of the valid manifest, for the missing-field cases.
    auto without = [&](const char* key) {
        auto m = good;
        m.erase(key);
        return m;
    };
    // Raw signature bytes, used to re-encode them in other alphabets, truncate them, or flip a
    // bit.
    auto raw_sig = base64url_decode(good["signature"].get<std::string>()).value();
    auto bent = raw_sig;
    // Flipping the top bit of the first byte keeps the length and encoding valid, so only the
    // Ed25519 verification can reject it.
    bent[0] ^= 0x80;

    struct Case {
        const char* what;
        std::string body;
        bool accepted;
    };
    // The host rules traced here: the link must use https, sit on a trusted origin, and have a
    // path after it. The "prefix of another host" case shows the origin is not matched as a bare
    // string prefix. An uppercase digest passes parsing; the whole-check test shows it then fails
    // against the lowercase computed hash.
    const Case cases[] = {
        {"valid", good.dump(), true},
        {"extra keys ignored", with("notes", "hello").dump(), true},
        {"other site origin",
         resigned("1.0.5", std::string(kOtherOrigin) + "/x.exe", digest).dump(), true},
        {"uppercase digest still passes the text check",
         resigned("1.0.5", url, std::string(64, 'A')).dump(), true},
        {"not JSON", "{\"version\":", false},
        {"not an object", "[1,2]", false},
        {"version missing", without("version").dump(), false},
        {"url missing", without("url").dump(), false},
        {"sha256 missing", without("sha256").dump(), false},
        {"signature missing", without("signature").dump(), false},
        {"version not a string", with("version", 105).dump(), false},
        {"url not a string", with("url", nullptr).dump(), false},
        {"another host", resigned("1.0.5", "https://evil.example/s.exe", digest).dump(), false},
        {"site name as a prefix of another host",
         resigned("1.0.5", origin + ".evil.example/s.exe", digest).dump(), false},
        {"origin without a path", resigned("1.0.5", origin, digest).dump(), false},
        {"plain http", resigned("1.0.5", "http://nivora.ru/s.exe", digest).dump(), false},
        {"digest 63 characters", resigned("1.0.5", url, std::string(63, 'a')).dump(), false},
        {"digest not hex", resigned("1.0.5", url, std::string(63, 'a') + "g").dump(), false},
        {"signature padded", with("signature", good["signature"].get<std::string>() + "==").dump(),
         false},
        {"signature in the standard alphabet", with("signature", base64_encode(raw_sig)).dump(),
         false},
        {"signature 63 bytes",
         with("signature", base64url_encode(std::span(raw_sig).first(63))).dump(), false},
        {"signature changed", with("signature", base64url_encode(bent)).dump(), false},
        {"signed fields changed", with("version", "1.0.6").dump(), false},
        {"signed under another tag",
         with("signature", sign("1.0.5", url, digest, "other-v1:")).dump(), false},
    };
    for (const auto& c : cases) {
        // has_value() is all that is checked; each case's text is printed when it fails.
        EXPECT_EQ(parse_manifest(c.body, trust).has_value(), c.accepted) << c.what;
    }
}

// The manifest version becomes part of a file name, so only characters that cannot leave the
// updates folder or break a Windows name are allowed.
TEST(UpdateManifest, OnlyPlainVersionsNameTheInstallerFile) {
    for (std::string_view v : {"1.0.5", "1.0.5-rc_1+x", "A.b"})
        EXPECT_TRUE(version_fits_file_name(v)) << v;
    // Rejected: empty, slashes, backslashes, colons (drive letters and streams), spaces and
    // control characters.
    for (std::string_view v : {"", "1/../../x", "..\\..\\x", "1:0", "1 0", "c:x", "1.0\n"})
        EXPECT_FALSE(version_fits_file_name(v)) << v;
    // Length is bounded as well: a 65-character version is refused.
    EXPECT_FALSE(version_fits_file_name(std::string(65, '1')));
    // The installer lands in the "updates" subfolder of the data folder, with the version inside
    // the file name.
    EXPECT_EQ(installer_path("/data", "1.0.5"), fs::path("/data/updates/Nivora-Setup-1.0.5.exe"));
}

// ---------------------------------------------------------------------------------
// Whole checks against a loopback HTTPS server.

struct Started {
    // Each successful FakeHeld::start appends one of these, so tests can assert which file was
    // started and with which arguments.
    fs::path program;
    std::vector<std::string> args;
};

// The installer as the tests hold it: read from the file, started into a list. The
// file is read when it is opened, so a change after that cannot reach the start,
// like the Windows hold that keeps writers out.
class FakeHeld final : public HeldInstaller {
  public:
    // started is a reference into the fixture's vector, so the fixture must outlive every
    // FakeHeld. fail_read_at is a byte offset from which every read fails.
    FakeHeld(fs::path path, std::string bytes, std::vector<Started>& started, bool start_works,
             std::size_t fail_read_at)
        : path_(std::move(path)),
          bytes_(std::move(bytes)),
          started_(started),
          start_works_(start_works),
          fail_read_at_(fail_read_at) {}

    // Serves the bytes copied at open time, at most one buffer per call. It returns 0 once all
    // bytes are served, and nullopt once the offset has reached fail_read_at.
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // With fail_read_at equal to the file size, every byte is delivered and only the following
        // read fails. That is the read error after a full match which the ReadError case needs.
        if (offset_ >= fail_read_at_) return std::nullopt;
        // offset_ never exceeds bytes_.size(), so this subtraction cannot wrap.
        std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
        std::memcpy(buffer.data(), bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    // Records the start instead of running anything. With start_works false it reports a failed
    // process creation.
    bool start(const std::vector<std::string>& args) override {
        if (!start_works_) return false;
        started_.push_back({path_, args});
        return true;
    }

  private:
    fs::path path_;
    std::string bytes_;
    std::vector<Started>& started_;
    bool start_works_;
    std::size_t fail_read_at_;
    std::size_t offset_ = 0;
};

struct FakeOpener {
    std::vector<Started>* started;
    bool start_works = true;
    bool in_use = false;  // another process holds the file
    // The maximum size_t means reads never fail by default.
    std::size_t fail_read_at = std::numeric_limits<std::size_t>::max();
    // Counts every open attempt, including refused ones. The rehash test expects exactly one per
    // install.
    int opened = 0;

    InstallerOpener opener() {
        return [this](const fs::path& path)
                   -> std::expected<std::unique_ptr<HeldInstaller>, InstallerOpenFailure> {
            ++opened;
            // InUse is reported before the file is looked at, so it wins even when the file is
            // missing.
            if (in_use) return std::unexpected(InstallerOpenFailure::InUse);
            std::error_code ec;
            if (!fs::is_regular_file(path, ec))
                return std::unexpected(InstallerOpenFailure::Missing);
            // The file content is read here, once. Writes after this point are invisible to the
            // held installer, which stands in for an open that blocks writers.
            return std::make_unique<FakeHeld>(path, read_text(path), *started, start_works,
                                              fail_read_at);
        };
    }
};

// Fixture for whole update checks: a loopback server, a temporary data folder, a synthetic
// installer with its digest, and the fake opener. Members are constructed in declaration order,
// and opener_ points at started_, which is declared before it.
class UpdateFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        // 150000 bytes, larger than the 70000-byte cut and resume points used below, so a
        // truncated download is a real prefix.
        installer_.resize(150000);
        // A non-repeating byte pattern. For example i = 7 gives 7*13 + 1 = 92, and the cast keeps
        // only the low 8 bits. Any single changed byte therefore changes the digest.
        for (std::size_t i = 0; i < installer_.size(); ++i)
            installer_[i] = static_cast<char>(i * 13 + i / 7);
        // The digest every valid manifest below carries, in the lowercase form sha256_hex
        // produces.
        digest_ = sha256_hex(installer_);
        url_ = server_.origin() + "/files/setup.exe";
    }

    UpdateConfig config() const {
        UpdateConfig c;
        // The manifest is fetched from the loopback server, and installer links may point at it or
        // at kOtherOrigin.
        c.manifest_origin = server_.origin();
        c.site_origins = {server_.origin(), std::string(kOtherOrigin)};
        c.signed_prefix = std::string(kPrefix);
        c.public_key_pem = fixture_public_pem();
        return c;
    }

    // Without an explicit client the server's own client is used. Only that client trusts the
    // loopback certificate, as the curl-client test shows.
    std::unique_ptr<Updater> updater(std::shared_ptr<HttpClient> http = nullptr,
                                     std::function<void()> on_change = {}) {
        return std::make_unique<Updater>(config(), http ? http : server_.client(), opener_.opener(),
                                         std::move(on_change));
    }

    // Serves the manifest at /version.json and the installer at the fixed setup path. The
    // installer route may alter status or delivery, but its path is always overwritten.
    void serve(const nlohmann::json& manifest, test::Route installer = {}) {
        installer.path = "/files/setup.exe";
        // An empty body means the synthetic installer. A route that should serve nothing cannot be
        // expressed through serve and uses set_routes instead.
        if (installer.body.empty()) installer.body = installer_;
        server_.set_routes({{"/version.json", 200, manifest.dump()}, installer});
    }

    fs::path updates() const { return data_.path() / "updates"; }
    fs::path exe(std::string_view v = "1.0.5") const { return installer_path(data_.path(), v); }
    // The partial-download name for 1.0.5: the same stem as the installer with .part instead of
    // .exe.
    fs::path part() const { return updates() / "Nivora-Setup-1.0.5.part"; }

    test::LoopbackServer server_;
    test::TempFolder data_;
    std::string installer_;
    std::string digest_;
    std::string url_;
    std::vector<Started> started_;
    FakeOpener opener_{&started_};
};

// The whole path: fetch the manifest, download, verify, write the record, start, then hand over at
// the next start.
TEST_F(UpdateFlow, NewerVersionIsDownloadedVerifiedRecordedAndStartable) {
    serve(manifest_json("1.0.5", url_, digest_));
    auto u = updater();
    EXPECT_EQ(u->ready_update_version(), std::nullopt);
    // check_for_update runs synchronously on this thread and returns when the installer is either
    // verified or rejected.
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The manifest request carries the running version as a query parameter.
    EXPECT_EQ(requests[0].path, "/version.json?v=1.0.4");
    EXPECT_EQ(requests[1].path, "/files/setup.exe");

    EXPECT_EQ(read_text(exe()), installer_);
    // After verification the .part file has been renamed or removed, so only the final installer
    // remains.
    EXPECT_FALSE(fs::exists(part()));
    auto record = nlohmann::json::parse(read_text(updates() / "ready.json"));
    EXPECT_EQ(record["version"], "1.0.5");
    EXPECT_EQ(record["sha256"], digest_);
    EXPECT_EQ(u->ready_update_version(), "1.0.5");
    // Only menu-requested checks (request_update_check) change check_status; a direct
    // check_for_update leaves it at Nothing.
    EXPECT_EQ(u->check_status(), CheckStatus::Nothing)
        << "background checks leave the status alone";

    ASSERT_TRUE(u->install_ready_update());
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].program, exe());
    // "/S" and the update marker are passed to the installer on every start, in this order.
    EXPECT_EQ(started_[0].args, (std::vector<std::string>{"/S", "nivora-update-now"}));

    // The next start hands the verified installer over; the record stays and counts the
    // start made from the menu.
    auto pending = resume_pending_update(data_.path(), config());
    // resume_pending_update re-reads ready.json from disk rather than asking the Updater, so it
    // reflects the attempt counted by install_ready_update.
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->installer, exe());
    EXPECT_EQ(pending->version, "1.0.5");
    EXPECT_EQ(pending->sha256, digest_);
    EXPECT_EQ(pending->attempts, 1);
    EXPECT_EQ(nlohmann::json::parse(read_text(updates() / "ready.json"))["attempts"], 1);
}

// Each case downloads a fresh verified installer, then disturbs the file, the read, the hashing or
// the start before install_ready_update. kept records whether the installer, its record and the
// ready version survive.
TEST_F(UpdateFlow, TheInstallerIsHashedAgainRightBeforeItStarts) {
    enum class Change { None, Replaced, Deleted, ReadError, NoDigest, StartRefused, InUse };
    struct Case {
        const char* what;
        Change change;
        bool started;
        bool kept;  // installer, record and the menu's offer survive
    };
    const Case cases[] = {
        {"unchanged", Change::None, true, true},
        {"replaced after the download", Change::Replaced, false, false},
        {"deleted after the download", Change::Deleted, false, false},
        {"read error", Change::ReadError, false, false},
        {"no digest context", Change::NoDigest, false, false},
        {"process creation fails", Change::StartRefused, false, true},
        {"held open by another program", Change::InUse, false, true},
    };
    // Every iteration rebuilds the state it relies on: the updates folder, the start list, the
    // opener flags and the routes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(updates());
        started_.clear();
        // Assigning into the existing member keeps its address, so openers made from it still see
        // the reset flags.
        opener_ = FakeOpener{&started_};
        serve(manifest_json("1.0.5", url_, digest_));
        auto u = updater();
        ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);

        switch (c.change) {
            case Change::None:
                break;
            case Change::Replaced:
                write_text(exe(), "evil" + installer_.substr(4));
                break;
            case Change::Deleted:
                fs::remove(exe());
                break;
            // The read fails after the last byte: everything read matched, still no digest.
            case Change::ReadError:
                // Set after the download, so only the rehash before the start sees the failing
                // read.
                opener_.fail_read_at = installer_.size();
                break;
            case Change::NoDigest:
                fail_digest_contexts_for_testing(true);
                break;
            case Change::StartRefused:
                opener_.start_works = false;
                break;
            case Change::InUse:
                opener_.in_use = true;
                break;
        }
        // Logging goes to a file only around the install call, so the expected line can come only
        // from that call.
        set_log_path_for_testing(data_.path() / "nivora.log");
        EXPECT_EQ(u->install_ready_update(), c.started);
        set_log_path_for_testing({});
        fail_digest_contexts_for_testing(false);
        // When the rehash fails because the content cannot be confirmed, the installer is deleted
        // and this line is logged. A refused start or a file held by another program is not a
        // digest failure, and keeps everything.
        const bool logged =
            test::read_text(data_.path() / "nivora.log")
                .find("update: the installer no longer matches its digest; deleted it\n") !=
            std::string::npos;
        EXPECT_EQ(logged, !c.kept);
        fs::remove(data_.path() / "nivora.log");
        // Exactly one open per install, even when the file is missing or in use.
        EXPECT_EQ(opener_.opened, 1);
        ASSERT_EQ(started_.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(started_[0].program, exe());
            EXPECT_EQ(started_[0].args, (std::vector<std::string>{"/S", "nivora-update-now"}));
        }
        EXPECT_EQ(fs::exists(exe()), c.kept);
        EXPECT_EQ(fs::exists(updates() / "ready.json"), c.kept);
        EXPECT_EQ(u->ready_update_version().has_value(), c.kept);
    }
}

// Here the installer already sits on disk and the manifest digest is all '0' characters.
TEST_F(UpdateFlow, ADigestContextThatFailsMatchesNothing) {
    // Without a context there is no digest; it must not pass for a digest of zeros.
    const std::string zeros(64, '0');
    // Re-signed so that only the digest comparison can fail.
    serve(manifest_json("1.0.5", url_, zeros));
    fs::create_directories(updates());
    write_text(exe(), installer_);
    auto u = updater();
    fail_digest_contexts_for_testing(true);
    // With digest contexts failing, the file on disk is not accepted as matching, and the check
    // fails instead of reporting Ready.
    EXPECT_EQ(u->check_for_update(data_.path()), CheckResult::Failed);
    fail_digest_contexts_for_testing(false);
    EXPECT_FALSE(fs::exists(updates() / "ready.json"));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(u->ready_update_version(), std::nullopt);
}

// An installer already in place whose hash matches the manifest is reused without a request.
TEST_F(UpdateFlow, VerifiedInstallerOnDiskIsNotDownloadedAgain) {
    serve(manifest_json("1.0.5", url_, digest_));
    fs::create_directories(updates());
    write_text(exe(), installer_);
    auto u = updater();
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(server_.count("/files/setup.exe"), 0);
    EXPECT_TRUE(fs::exists(updates() / "ready.json"));
    EXPECT_EQ(u->ready_update_version(), "1.0.5");

    // A damaged copy on disk is replaced by a fresh download.
    write_text(exe(), "damaged");
    // The damaged file fails its hash, so the installer is fetched again and the server count
    // rises from 0 to 1.
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(server_.count("/files/setup.exe"), 1);
    EXPECT_EQ(read_text(exe()), installer_);
}

// A manifest version equal to the running 1.0.4 is not newer, so nothing is downloaded or written.
TEST_F(UpdateFlow, SameVersionMeansUpToDate) {
    serve(manifest_json("1.0.4", server_.origin() + "/files/setup.exe", digest_));
    auto u = updater();
    EXPECT_EQ(u->check_for_update(data_.path()), CheckResult::NoUpdate);
    EXPECT_EQ(server_.count("/files/setup.exe"), 0);
    // A check that finds nothing does not even create the updates folder.
    EXPECT_FALSE(fs::exists(updates()));
    EXPECT_EQ(u->ready_update_version(), std::nullopt);
    EXPECT_FALSE(u->install_ready_update());
    EXPECT_TRUE(started_.empty());
}

// Each case must fail the check without a record, a final installer, a ready version or a start.
// downloads counts installer requests made by that case, and part says whether a .part file
// remains for resuming.
TEST_F(UpdateFlow, EveryFailureRecordsNothing) {
    enum class PartFile { Absent, Kept, Any };
    auto tampered = manifest_json("1.0.5", url_, digest_);
    auto sig = base64url_decode(tampered["signature"].get<std::string>()).value();
    // Flips one bit inside the signature while keeping its length and encoding valid.
    sig[10] ^= 4;
    tampered["signature"] = base64url_encode(sig);
    // Valid and signed, but 17 KiB: only the first 16 KiB are read.
    nlohmann::json big = {{"a_notes", std::string(17 * 1024, 'n')}};
    // nlohmann::json keeps object keys sorted by default, so "a_notes" is dumped first. The signed
    // fields then fall after the first 16384 bytes, and a reader that stops at 16 KiB never sees
    // them.
    big.update(manifest_json("1.0.5", url_, digest_));
    // 17 * 1024 = 17408 bytes of notes alone, so the dump is over the limit.
    ASSERT_GT(big.dump().size(), 16384u);

    struct Case {
        const char* what;
        std::vector<test::Route> routes;
        int downloads;
        PartFile part;
    };
    // Shorthand for a 200 manifest route. file builds an installer route whose optional cut is the
    // byte count after which the body stops.
    auto m = [&](const nlohmann::json& j) { return test::Route{"/version.json", 200, j.dump()}; };
    auto file = [&](int status, std::string body, int cut = -1) {
        return test::Route{"/files/setup.exe", status, std::move(body), cut};
    };
    std::string upper = digest_;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Traced results. Rejected manifests and links never reach the installer (0 downloads). A cut
    // body or a 503 leaves a .part for resuming. A body that arrives whole but fails its digest,
    // including against the uppercase digest, is deleted.
    const Case cases[] = {
        {"link on another host",
         {m(manifest_json("1.0.5", "https://127.0.0.2:1/files/setup.exe", digest_)),
          file(200, installer_)},
         0,
         PartFile::Absent},
        {"uppercase digest",
         {m(manifest_json("1.0.5", url_, upper)), file(200, installer_)},
         1,
         PartFile::Absent},
        {"tampered signature", {m(tampered), file(200, installer_)}, 0, PartFile::Absent},
        {"manifest over 16 KiB", {m(big), file(200, installer_)}, 0, PartFile::Absent},
        {"manifest server error",
         {{"/version.json", 500, manifest_json("1.0.5", url_, digest_).dump()}},
         0,
         PartFile::Absent},
        {"manifest missing", {}, 0, PartFile::Absent},
        {"truncated download",
         {m(manifest_json("1.0.5", url_, digest_)), file(200, installer_, 70000)},
         1,
         PartFile::Kept},
        {"installer server error",
         {m(manifest_json("1.0.5", url_, digest_)), file(503, installer_)},
         1,
         PartFile::Kept},
        {"installer differs from its digest",
         {m(manifest_json("1.0.5", url_, digest_)), file(200, installer_ + "x")},
         1,
         PartFile::Absent},
        {"version names a path",
         {m(manifest_json("1.1.0/../../x", url_, digest_)), file(200, installer_)},
         0,
         PartFile::Any},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(updates());
        server_.set_routes(c.routes);
        // The server's count persists across set_routes, so each case measures only its own
        // requests.
        int before = server_.count("/files/setup.exe");
        auto u = updater();
        EXPECT_EQ(u->check_for_update(data_.path()), CheckResult::Failed);
        EXPECT_EQ(server_.count("/files/setup.exe") - before, c.downloads);
        EXPECT_FALSE(fs::exists(updates() / "ready.json"));
        EXPECT_FALSE(fs::exists(exe()));
        // With a path-like version the .part would carry another name, so part() says nothing
        // about that case.
        if (c.part != PartFile::Any) {
            EXPECT_EQ(fs::exists(part()), c.part == PartFile::Kept);
        }
        EXPECT_EQ(u->ready_update_version(), std::nullopt);
        EXPECT_FALSE(u->install_ready_update());
    }
    EXPECT_TRUE(started_.empty());
    // No file named x.exe may appear above the data folder after the path-like version.
    EXPECT_FALSE(fs::exists(data_.path().parent_path() / "x.exe"));
}

// A client limited to the system trust roots refuses the loopback server's certificate.
TEST_F(UpdateFlow, UntrustedCertificateIsNoConnection) {
    serve(manifest_json("1.0.5", url_, digest_));
    // CurlHttpClient is built with default settings, unlike the server's client that trusts the
    // test certificate.
    auto u = updater(std::make_shared<CurlHttpClient>());  // system roots only
    EXPECT_EQ(u->check_for_update(data_.path()), CheckResult::Failed);
    // The TLS handshake fails before any HTTP request is recorded.
    EXPECT_EQ(server_.count("/version.json"), 0);
}

// A menu check runs on a background thread. It shows Checking until it ends, ignores a second
// request meanwhile, then sets the status and a refresh flag and calls on_change.
TEST_F(UpdateFlow, MenuRequestedChecksSetTheStatusAndRunOneAtATime) {
    struct Case {
        const char* what;
        nlohmann::json manifest;
        CheckStatus status;
    };
    const Case cases[] = {
        {"up to date", manifest_json("1.0.4", url_, digest_), CheckStatus::UpToDate},
        {"newer", manifest_json("1.0.5", url_, digest_), CheckStatus::Nothing},
        {"failure", manifest_json("1.0.5", "https://evil.example/x", digest_),
         CheckStatus::NoConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.manifest);
        int before = server_.count("/version.json");
        // GatedClient holds requests until open(), so the Checking status can be observed before
        // the check finishes.
        auto gated = std::make_shared<GatedClient>(server_.client());
        // on_change fulfils this promise. u is declared after it and destroyed first, so the
        // callback never refers to a promise that is gone.
        std::promise<void> changed;
        auto u = updater(gated, [&] { changed.set_value(); });

        u->request_update_check(data_.path());
        EXPECT_EQ(u->check_status(), CheckStatus::Checking);
        // The second request arrives while the first is held at the gate. The single manifest
        // request counted below proves it started no second check.
        u->request_update_check(data_.path());  // still checking: changes nothing
        gated->open();
        ASSERT_EQ(changed.get_future().wait_for(std::chrono::seconds(30)),
                  std::future_status::ready);

        EXPECT_EQ(u->check_status(), c.status);
        EXPECT_TRUE(u->take_refresh_flag());
        EXPECT_FALSE(u->take_refresh_flag());
        // One manifest request per iteration, despite the two requests for a check.
        EXPECT_EQ(server_.count("/version.json") - before, 1);
    }
}

// When the check thread cannot be created, the status must not stay at Checking.
TEST_F(UpdateFlow, ACheckThreadThatCannotStartEndsInNoConnection) {
    serve(manifest_json("1.0.5", url_, digest_));
    int changes = 0;
    auto u = updater(nullptr, [&] { ++changes; });
    // The switch is global and is turned off right after the call, before any assertion can return
    // early.
    fail_thread_starts_for_testing(true);
    u->request_update_check(data_.path());
    fail_thread_starts_for_testing(false);
    EXPECT_EQ(u->check_status(), CheckStatus::NoConnection) << "never \"checking…\" for ever";
    EXPECT_TRUE(u->take_refresh_flag());
    // on_change is called once, synchronously, because no thread exists to call it.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(server_.count("/version.json"), 0);
}

// Separate limits: a short one for the manifest, a stall limit for time without any bytes, and a
// longer overall download limit.
TEST_F(UpdateFlow, ASlowInstallerDownloadGoesOnAndAStalledOneResumes) {
    UpdateConfig c = config();
    // seconds here is the name the shown code uses for the duration type of the timeout fields.
    c.timeout = seconds(1);  // the manifest's limit no longer bounds the installer
    c.download_stall_timeout = seconds(2);
    c.download_timeout = seconds(20);
    // No on_change callback is passed, so these checks notify nobody.
    auto u = std::make_unique<Updater>(c, server_.client(), opener_.opener());
    auto manifest = test::Route{"/version.json", 200, manifest_json("1.0.5", url_, digest_).dump()};

    // 2.5 s in all, never 2 s without a byte.
    test::Route slow{"/files/setup.exe", 200, installer_};
    slow.pieces = 5;
    slow.gap = 0.5;
    server_.set_routes({manifest, slow});
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(read_text(exe()), installer_);

    // The link stops after 70,000 bytes: the download ends at the stall limit and
    // keeps what came.
    fs::remove_all(updates());
    // The body stops after 70000 bytes. The hang of 8 s exceeds the 2 s stall limit, so the
    // download ends by stalling, not by the overall 20 s limit.
    test::Route stalled{"/files/setup.exe", 200, installer_, 70000};
    stalled.hang = 8;
    server_.set_routes({manifest, stalled});
    EXPECT_EQ(u->check_for_update(data_.path()), CheckResult::Failed);
    EXPECT_EQ(read_text(part()), installer_.substr(0, 70000));
    EXPECT_FALSE(fs::exists(exe()));

    // The next check asks only for the rest, and the joined file passes its digest.
    test::Route ranged{"/files/setup.exe", 200, installer_, -1, true};
    server_.set_routes({manifest, ranged});
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);
    // The range starts at the size of the kept .part (70000 bytes), so only the remaining 80000
    // bytes are requested.
    EXPECT_EQ(server_.headers_of("/files/setup.exe").back().at("range"), "bytes=70000-");
    EXPECT_EQ(read_text(exe()), installer_);
    EXPECT_FALSE(fs::exists(part()));
}

// Adds a helper that writes a ready.json record directly, without a check having produced it.
class UpdateResume : public UpdateFlow {
  protected:
    void record(const nlohmann::json& j) {
        fs::create_directories(updates());
        write_text(updates() / "ready.json", j.dump());
    }
};

// A record naming the running version (1.0.4) means the update has been installed. The whole
// updates folder goes, including unrelated installers and partial files.
TEST_F(UpdateResume, InstalledVersionClearsTheUpdatesFolder) {
    fs::create_directories(updates());
    write_text(exe("1.0.4"), installer_);
    write_text(part(), "partial");
    record({{"version", "1.0.4"}, {"sha256", digest_}});
    EXPECT_FALSE(resume_pending_update(data_.path(), config()).has_value());
    // Only the updates subfolder is removed; the data folder itself stays.
    EXPECT_FALSE(fs::exists(updates()));
    EXPECT_TRUE(fs::exists(data_.path()));
}

// With no record, installers and .part files are kept only if the version in their name is newer
// than the running one. Files not named like an installer or download are left alone, and the
// folder is removed only when it ends up empty.
TEST_F(UpdateResume, WithoutARecordDownloadsOfInstalledVersionsAreDeleted) {
    // The copy that an installer started at start-up finds no record (the hand-over
    // deleted it) but its own installer beside the others.
    UpdateConfig c = config();
    // Here the running version is 1.0.5, so a 1.0.5 installer is already installed.
    c.running_version = "1.0.5";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> kept;
    };
    // Traced: 1.0.10 is kept because versions compare part by part, and 10 > 5. A .msi file is
    // kept because only the installer's .exe and .part names are considered.
    const Case cases[] = {
        {"the installed version's installer", {"Nivora-Setup-1.0.5.exe"}, {}},
        {"older installers and downloads",
         {"Nivora-Setup-1.0.4.exe", "Nivora-Setup-1.0.5.part", "Nivora-Setup-1.0.4.part"},
         {}},
        {"a newer installer stays",
         {"Nivora-Setup-1.0.5.exe", "Nivora-Setup-1.0.10.exe", "Nivora-Setup-1.0.6.part"},
         {"Nivora-Setup-1.0.10.exe", "Nivora-Setup-1.0.6.part"}},
        {"other files stay",
         {"Nivora-Setup-1.0.5.exe", "notes.txt", "Nivora-Setup-1.0.4.msi"},
         {"notes.txt", "Nivora-Setup-1.0.4.msi"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(updates());
        fs::create_directories(updates());
        for (const auto& f : k.files) write_text(updates() / f, installer_);
        EXPECT_FALSE(resume_pending_update(data_.path(), c).has_value());
        for (const auto& f : k.files) {
            const bool kept = std::find(k.kept.begin(), k.kept.end(), f) != k.kept.end();
            EXPECT_EQ(fs::exists(updates() / f), kept) << f;
        }
        // The updates folder survives exactly when something in it was kept.
        EXPECT_EQ(fs::exists(updates()), !k.kept.empty());
        EXPECT_TRUE(fs::exists(data_.path()));
    }
    // No "updates" folder at all: nothing to do, nothing created.
    fs::remove_all(updates());
    // A missing updates folder is not an error, and the call does not create one.
    EXPECT_FALSE(resume_pending_update(data_.path(), c).has_value());
    EXPECT_FALSE(fs::exists(updates()));
}

// Only a record carrying a manifest signature that verifies under the trust, with an installer
// whose hash equals the record's digest, is handed over at start-up.
TEST_F(UpdateResume, HandsOverOnlyAVerifiedSignedRecord) {
    // The record has the same shape as a manifest: version, url, sha256 and signature.
    auto signed_record = manifest_json("1.0.5", url_, digest_);
    struct Case {
        const char* what;
        std::string record;  // empty: no file
        std::string installer;
        bool handed_over;
    };
    auto unsigned_record = nlohmann::json{{"version", "1.0.5"}, {"sha256", digest_}};
    // The digest is replaced while the old signature is kept. The installer "evil" matches the new
    // digest, so only the signature check can refuse it.
    auto forged = signed_record;
    forged["sha256"] = sha256_hex("evil");
    const Case cases[] = {
        {"signed record, matching installer", signed_record.dump(), installer_, true},
        {"no record", "", installer_, false},
        {"record not JSON", "{", installer_, false},
        {"installer changed", signed_record.dump(), installer_ + "!", false},
        {"installer missing", signed_record.dump(), "", false},
        {"record without a signature", unsigned_record.dump(), installer_, false},
        {"record with a link but no signature",
         nlohmann::json{{"version", "1.0.5"}, {"sha256", digest_}, {"url", url_}}.dump(),
         installer_, false},
        {"record for another installer", forged.dump(), "evil", false},
        {"version not a string", nlohmann::json{{"version", 2}, {"sha256", digest_}}.dump(),
         installer_, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(updates());
        fs::create_directories(updates());
        if (!c.record.empty()) write_text(updates() / "ready.json", c.record);
        if (!c.installer.empty()) write_text(exe(), c.installer);
        auto got = resume_pending_update(data_.path(), config());
        EXPECT_EQ(got.has_value(), c.handed_over);
        if (got) {
            EXPECT_EQ(got->installer, exe());
            EXPECT_EQ(got->sha256, digest_);
        }
        // A record that is not JSON is left for the next check to overwrite.
        // A handed-over record stays to count the start; one that is not JSON is left
        // for the next check to overwrite; every other one goes.
        EXPECT_EQ(fs::exists(updates() / "ready.json"), c.record == "{" || c.handed_over);
        EXPECT_TRUE(fs::exists(updates())) << "a newer record keeps the folder";
    }
}

// The hand-over verifies the installer once, and start_verified_installer hashes it again before
// the start. A swap in between is caught there.
TEST_F(UpdateResume, TheStartUpHandOverIsHashedAgainBeforeItStarts) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "unchanged");
        started_.clear();
        fs::remove_all(updates());
        fs::create_directories(updates());
        write_text(exe(), installer_);
        write_text(updates() / "ready.json", manifest_json("1.0.5", url_, digest_).dump());
        auto pending = resume_pending_update(data_.path(), config());
        ASSERT_TRUE(pending);
        // Between the hand-over and the start somebody swaps the file, and leaves a
        // record behind for the next start to find.
        if (replaced) {
            write_text(exe(), "evil");
            write_text(updates() / "ready.json", manifest_json("1.0.5", url_, digest_).dump());
        }
        // A replaced file fails the second hash, is not started, and is deleted together with any
        // record left in the folder.
        EXPECT_EQ(start_verified_installer(opener_.opener(), *pending), !replaced);
        EXPECT_EQ(started_.size(), replaced ? 0u : 1u);
        EXPECT_EQ(fs::exists(exe()), !replaced);
        // After a replacement no record may remain, so the next start has nothing to hand over.
        EXPECT_FALSE(fs::exists(updates() / "ready.json") && replaced);
    }
}

// Starts of the installer in the log.
int starts_logged(const fs::path& log, std::string_view version) {
    const std::string text = read_text(log);
    const std::string line = "update: starting installer for " + std::string(version) + "\n";
    int n = 0;
    // Counts every occurrence of the exact line. Searching on from at + 1 cannot count one line
    // twice, because the line ends in a newline.
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Starts without anybody asking are capped by the attempts count in ready.json. Two counted starts
// stop unattended ones, the menu can still start the installer, and a newer version resets the
// count.
TEST_F(UpdateResume, AnInstallerThatKeepsFailingIsLeftToTheMenuUntilANewerVersion) {
    const fs::path log = data_.path() / "nivora.log";
    set_log_path_for_testing(log);
    auto recorded = [&] {
        return nlohmann::json::parse(read_text(updates() / "ready.json"))["attempts"].get<int>();
    };
    serve(manifest_json("1.0.5", url_, digest_));
    auto u = updater();
    ASSERT_EQ(u->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(recorded(), 0);
    // A fresh record holds 0 attempts, so an unattended start is still allowed.
    EXPECT_TRUE(u->ready_update_may_start_unattended());

    // First start, while nobody is at the computer; the installer fails and the
    // program is started again.
    ASSERT_TRUE(u->install_ready_update(InstallOrigin::Unattended));
    EXPECT_EQ(recorded(), 1);
    // The count is written to the record and also shown by the in-memory ready update.
    EXPECT_EQ(u->ready_update()->attempts, 1);
    // Second start, the start-up hand-over; it fails as well.
    auto pending = resume_pending_update(data_.path(), config());
    ASSERT_TRUE(pending);
    ASSERT_TRUE(start_verified_installer(opener_.opener(), *pending));
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(started_.size(), 2u);
    EXPECT_EQ(starts_logged(log, "1.0.5"), 2);

    // Two unattended starts are used up: no hand-over at the next start, and the
    // check that finds the same installer again keeps the count.
    EXPECT_FALSE(resume_pending_update(data_.path(), config()));
    // With two attempts recorded the hand-over is refused, but the record stays so the menu can
    // still offer the installer.
    EXPECT_TRUE(fs::exists(updates() / "ready.json"));
    auto again = updater();
    // The check finds the same verified installer and keeps the record's count instead of
    // resetting it.
    ASSERT_EQ(again->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(server_.count("/files/setup.exe"), 1) << "the verified installer is reused";
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(again->ready_update_version(), "1.0.5") << "the menu row stays";
    EXPECT_FALSE(again->ready_update_may_start_unattended());
    EXPECT_FALSE(again->install_ready_update(InstallOrigin::Unattended));
    // The hand-over obtained earlier is refused now too, because the record holds two starts.
    EXPECT_FALSE(start_verified_installer(opener_.opener(), *pending));
    EXPECT_EQ(started_.size(), 2u);
    // The user still can.
    EXPECT_TRUE(again->install_ready_update(InstallOrigin::UserAsked));
    EXPECT_EQ(started_.size(), 3u);
    EXPECT_EQ(recorded(), 3);
    EXPECT_EQ(starts_logged(log, "1.0.5"), 3);

    // A newer version starts with a clean count.
    server_.set_routes({{"/version.json", 200, manifest_json("1.0.6", url_, digest_).dump()},
                        {"/files/setup.exe", 200, installer_}});
    // A newer version downloads again and writes a fresh record with attempts 0.
    ASSERT_EQ(again->check_for_update(data_.path()), CheckResult::Ready);
    EXPECT_EQ(again->ready_update_version(), "1.0.6");
    EXPECT_EQ(recorded(), 0);
    EXPECT_TRUE(again->ready_update_may_start_unattended());
    pending = resume_pending_update(data_.path(), config());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "1.0.6");
    set_log_path_for_testing({});
}

// Traced: a missing count reads as 0. Counts 0 and 1 are handed over, and 2 or more are not. A
// negative, text or fractional count is refused rather than guessed.
TEST_F(UpdateResume, TheRecordedCountDecidesTheHandOver) {
    struct Case {
        const char* what;
        nlohmann::json attempts;  // null: no count in the record
        bool handed_over;
    };
    const Case cases[] = {
        {"record without a count", nullptr, true},
        {"no start yet", 0, true},
        {"one start", 1, true},
        {"two starts", 2, false},
        {"many starts", 7, false},
        {"negative count", -1, false},
        {"count as text", "1", false},
        {"fractional count", 1.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(updates());
        auto r = manifest_json("1.0.5", url_, digest_);
        // A JSON null leaves the attempts key out of the record entirely.
        if (!c.attempts.is_null()) r["attempts"] = c.attempts;
        record(r);
        write_text(exe(), installer_);
        auto got = resume_pending_update(data_.path(), config());
        EXPECT_EQ(got.has_value(), c.handed_over);
        // A refused hand-over deletes neither the record nor the installer, whatever the count
        // holds.
        EXPECT_TRUE(fs::exists(updates() / "ready.json"));
        EXPECT_TRUE(fs::exists(exe()));
    }
}

// An unattended start needs a record for this very installer. A user-asked start needs none.
TEST_F(UpdateResume, OnlyTheUserStartsAnInstallerWithoutARecord) {
    fs::create_directories(updates());
    write_text(exe(), installer_);
    // A ReadyUpdate built directly, with no record behind it, holding version, installer path and
    // digest.
    const ReadyUpdate update{"1.0.5", exe(), digest_};
    struct Case {
        const char* what;
        std::string record;  // empty: no file
        InstallOrigin origin;
        bool started;
    };
    auto other = manifest_json("1.0.6", url_, digest_);
    // A record for another version, here 1.0.6, does not let 1.0.5 start unattended.
    const Case cases[] = {
        {"no record, unattended", "", InstallOrigin::Unattended, false},
        {"record of another version, unattended", other.dump(), InstallOrigin::Unattended, false},
        {"no record, asked", "", InstallOrigin::UserAsked, true},
        {"record of this installer, unattended", manifest_json("1.0.5", url_, digest_).dump(),
         InstallOrigin::Unattended, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        started_.clear();
        fs::remove(updates() / "ready.json");
        if (!c.record.empty()) write_text(updates() / "ready.json", c.record);
        // Passing the origin explicitly; the refused starts still leave the installer on disk.
        EXPECT_EQ(start_verified_installer(opener_.opener(), update, c.origin), c.started);
        EXPECT_EQ(started_.size(), c.started ? 1u : 0u);
        EXPECT_TRUE(fs::exists(exe()));
    }
}

}  // namespace
}  // namespace nivora
