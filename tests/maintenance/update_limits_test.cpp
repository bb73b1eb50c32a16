// The updater's fixed figures: 60 s for every request, at most 16,384 manifest bytes
// and 64 MiB of installer; the first periodic check after 120 s, then every 6 hours;
// the manifest asked for with the running version; and which versions may name the
// installer file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "maintenance/crypto.h"
#include "maintenance/deployment.h"
#include "maintenance/update.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// Serves fixed bodies by url and records what each request asked for. Like the real
// clients it hands at most max_body bytes to the sink, from resume_from on (206, or
// 416 when nothing is left there).
class RecordingClient : public HttpClient {
  public:
    struct Request {
        std::string url;
        HttpLimits limits;
    };
    std::map<std::string, std::string> bodies;
    std::vector<Request> requests;

    Result<int> get(const std::string& url, const HttpLimits& limits,
                    const HttpBodySink& sink) override {
        requests.push_back({url, limits});
        auto it = bodies.find(url);
        if (it == bodies.end()) return 404;
        std::string_view body(it->second);
        if (limits.resume_from > 0 && limits.resume_from >= body.size()) return 416;
        body.remove_prefix(static_cast<std::size_t>(limits.resume_from));
        if (!sink(body.substr(0, std::min(body.size(), limits.max_body)))) return fail("sink");
        return limits.resume_from > 0 ? 206 : 200;
    }
    Result<int> post(const std::string&, const HttpHeader&, std::string_view, const HttpLimits&,
                     const HttpBodySink&) override {
        return fail("not used");
    }
};

constexpr std::string_view kOrigin = "https://updates.example";

std::string signed_manifest(const std::string& version, const std::string& url,
                            const std::string& sha256, std::size_t padding = 0) {
    const auto seed = read_ed25519_private_pem([] {
        std::ifstream in(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/dev-update-private.pem");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    EXPECT_TRUE(seed);
    const UpdateConfig config = default_update_config();
    const auto signature =
        ed25519_sign(*seed, signed_update_message(config.signed_prefix, version, url, sha256));
    EXPECT_TRUE(signature);
    const nlohmann::json doc = {{"version", version},
                                {"url", url},
                                {"sha256", sha256},
                                {"signature", base64url_encode(*signature)}};
    // White space before the object: the manifest is still the same JSON, only longer.
    return std::string(padding, ' ') + doc.dump();
}

struct Check {
    TempDir data;
    std::shared_ptr<RecordingClient> http = std::make_shared<RecordingClient>();
    std::unique_ptr<Updater> updater;

    Check() {
        UpdateConfig config = default_update_config();
        config.manifest_origin = std::string(kOrigin);
        config.site_origins = {std::string(kOrigin)};
        // The manifests here are signed with the fixture pair, whatever key this build
        // embeds.
        std::ifstream key(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/dev-update-public.pem");
        config.public_key_pem.assign(std::istreambuf_iterator<char>(key), {});
        // These checks never reach an install: nothing can be opened.
        updater = std::make_unique<Updater>(
            config, http,
            [](const std::filesystem::path&) -> std::unique_ptr<HeldInstaller> { return nullptr; });
    }
};

TEST(UpdateLimits, TheDeploymentsFiguresAreTheFixedOnes) {
    const UpdateConfig c = default_update_config();
    EXPECT_EQ(c.timeout, std::chrono::seconds(60));
    EXPECT_EQ(c.download_stall_timeout, std::chrono::seconds(60));
    EXPECT_EQ(c.download_timeout, std::chrono::minutes(30));
    EXPECT_EQ(c.first_check_delay, std::chrono::seconds(120));
    EXPECT_EQ(c.check_interval, std::chrono::hours(6));
    EXPECT_EQ(c.running_version, "1.0.4");
    EXPECT_EQ(kManifestLimit, 16384u);
    EXPECT_EQ(kDownloadLimit, 67'108'864u);
}

TEST(UpdateLimits, EachRequestCarriesItsTimeOutAndBodyLimit) {
    Check check;
    const std::string installer = "an installer";
    const std::string url = std::string(kOrigin) + "/files/Nivora-Setup-1.0.5.exe";
    const std::string manifest_url = std::string(kOrigin) + "/version.json?v=1.0.4";
    check.http->bodies[manifest_url] = signed_manifest("1.0.5", url, sha256_hex(installer));
    check.http->bodies[url] = installer;

    EXPECT_EQ(check.updater->check_for_update(check.data.path()), CheckResult::Ready);
    ASSERT_EQ(check.http->requests.size(), 2u);
    EXPECT_EQ(check.http->requests[0].url, manifest_url);
    EXPECT_EQ(check.http->requests[0].limits.timeout, std::chrono::seconds(60));
    EXPECT_EQ(check.http->requests[0].limits.max_body, 16384u);
    EXPECT_EQ(check.http->requests[0].limits.stall_timeout, Duration::zero());
    EXPECT_EQ(check.http->requests[0].limits.resume_from, 0u);
    // The installer: no progress for 60 s or 30 min in all end it.
    EXPECT_EQ(check.http->requests[1].url, url);
    EXPECT_EQ(check.http->requests[1].limits.timeout, std::chrono::minutes(30));
    EXPECT_EQ(check.http->requests[1].limits.stall_timeout, std::chrono::seconds(60));
    EXPECT_EQ(check.http->requests[1].limits.max_body, 64u * 1024 * 1024);
    EXPECT_EQ(check.http->requests[1].limits.resume_from, 0u);
}

TEST(UpdateResumedDownload, ThePartFileDecidesWhereTheDownloadGoesOn) {
    const std::string installer = "the installer, long enough to be cut somewhere";
    const std::string url = std::string(kOrigin) + "/files/Nivora-Setup-1.0.5.exe";
    const std::string manifest_url = std::string(kOrigin) + "/version.json?v=1.0.4";
    const std::uint64_t limit = kDownloadLimit;
    struct Case {
        const char* what;
        std::string part;         // what an earlier check left; "-": no part file
        std::uint64_t part_size;  // > part.size(): grown to this size with zeros
        std::uint64_t asked_from;
        CheckResult result;
    };
    const Case cases[] = {
        {"no part file", "-", 0, 0, CheckResult::Ready},
        {"an empty part file", "", 0, 0, CheckResult::Ready},
        {"the first 10 bytes", installer.substr(0, 10), 10, 10, CheckResult::Ready},
        {"all but the last byte", installer.substr(0, installer.size() - 1), installer.size() - 1,
         installer.size() - 1, CheckResult::Ready},
        // The server has nothing after it (416): the bytes at hand are the installer.
        {"the whole installer", installer, installer.size(), installer.size(), CheckResult::Ready},
        // Bytes of another build: the joined file fails its digest and goes.
        {"a start that is not this installer's", "THE", 3, 3, CheckResult::Failed},
        {"longer than this installer", installer + "!", installer.size() + 1, installer.size() + 1,
         CheckResult::Failed},
        {"as large as the limit", "", limit, 0, CheckResult::Ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Check check;
        check.http->bodies[manifest_url] = signed_manifest("1.0.5", url, sha256_hex(installer));
        check.http->bodies[url] = installer;
        const fs::path updates = check.data.path() / "updates";
        const fs::path part = updates / "Nivora-Setup-1.0.5.part";
        if (c.part != "-") {
            fs::create_directories(updates);
            std::ofstream(part, std::ios::binary) << c.part;
            if (c.part_size > c.part.size()) fs::resize_file(part, c.part_size);
        }
        EXPECT_EQ(check.updater->check_for_update(check.data.path()), c.result);
        ASSERT_EQ(check.http->requests.size(), 2u);
        const HttpLimits& asked = check.http->requests[1].limits;
        EXPECT_EQ(asked.resume_from, c.asked_from);
        EXPECT_EQ(asked.max_body, limit - c.asked_from) << "64 MiB for the whole file";
        EXPECT_FALSE(fs::exists(part)) << "used or deleted";
        const fs::path exe = updates / "Nivora-Setup-1.0.5.exe";
        EXPECT_EQ(fs::exists(exe), c.result == CheckResult::Ready);
        if (fs::exists(exe)) {
            std::ifstream in(exe, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installer);
        }
    }
}

TEST(UpdateLimits, OnlyTheFirst16384ManifestBytesAreRead) {
    const std::string url = std::string(kOrigin) + "/files/setup.exe";
    const std::string manifest_url = std::string(kOrigin) + "/version.json?v=1.0.4";
    const std::string digest(64, 'a');
    const std::size_t object = signed_manifest("1.0.4", url, digest).size();
    // A manifest of exactly 16,384 bytes is read whole; one byte more is cut and no
    // longer parses.
    for (const auto& [padding, result] : {std::pair{16384 - object, CheckResult::NoUpdate},
                                          std::pair{16385 - object, CheckResult::Failed}}) {
        Check check;
        check.http->bodies[manifest_url] = signed_manifest("1.0.4", url, digest, padding);
        EXPECT_EQ(check.updater->check_for_update(check.data.path()), result) << padding;
    }
}

TEST(UpdateFileNameGuard, EveryAllowedCharacterAndItsNeighboursOutside) {
    // 0-9, A-Z, a-z, ".", "+", "-", "_", 1 to 64 of them.
    for (std::string_view ok : {"0", "9", "A", "Z", "a", "z", ".", "+", "-", "_"})
        EXPECT_TRUE(version_fits_file_name(ok)) << ok;
    // The characters just past each allowed range, and the ones between the four signs.
    for (std::string_view bad : {"/", ":", "@", "[", "`", "{", ",", "*", "^", "\\", "%", "\x7f"})
        EXPECT_FALSE(version_fits_file_name(bad)) << bad;
    EXPECT_TRUE(version_fits_file_name(std::string(64, '9')));
    EXPECT_FALSE(version_fits_file_name(std::string(65, '9')));
}

TEST(UpdateFileNameGuard, ANewerVersionThatCannotNameAFileDownloadsNothing) {
    Check check;
    const std::string url = std::string(kOrigin) + "/files/setup.exe";
    const std::string manifest_url = std::string(kOrigin) + "/version.json?v=1.0.4";
    check.http->bodies[manifest_url] = signed_manifest("2.0/../../x", url, std::string(64, 'a'));
    EXPECT_EQ(check.updater->check_for_update(check.data.path()), CheckResult::Failed);
    EXPECT_EQ(check.http->requests.size(), 1u);
    EXPECT_FALSE(fs::exists(check.data.path() / "updates"));
}

}  // namespace
}  // namespace nivora
