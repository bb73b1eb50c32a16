// "ready.json" sits in a folder any program of the user can write, and the start-up
// believes it only as far as the signature of the manifest it came from. The first
// byte chooses how the rest is used:
//  - even: the record exactly as found on disk, with no installer beside it: nothing
//    may ever be returned.
//  - odd: when the record names a version that can be a file name and a url, an
//    installer is put beside it and the record's digest and signature are made to
//    match, so that the later rules are explored; the outcome must then be exactly
//    what the url and version rules say.
// Either way a record that reads as JSON is gone afterwards unless it is a signed record
// of a newer version, which keeps its count of installer starts.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "maintenance/crypto.h"
#include "maintenance/update.h"
#include "support.h"
#include "update_signing.h"

using namespace nivora;
namespace fs = std::filesystem;

namespace {

const fs::path& data_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "nivora-fuzz-ready-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fuzz::fail("no temporary folder");
        return fs::path(pattern);
    }();
    // Registered once the path exists, so it runs before the path is destroyed.
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code ec;
                                            fs::remove_all(folder, ec);
                                        }) == 0;
    (void)removed_at_exit;
    return folder;
}

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz::fail("cannot write the fixture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const UpdateConfig config = [] {
        // The development key, whose private half the harness signs with.
        UpdateConfig c = default_update_config();
        c.public_key_pem =
            fuzz::read_source_file("tests/maintenance/fixtures/dev-update-public.pem");
        return c;
    }();
    const fs::path updates = data_folder() / "updates";
    std::error_code ec;
    fs::remove_all(updates, ec);
    fs::create_directories(updates, ec);
    if (ec) fuzz::fail("cannot make the updates folder");
    const fs::path record_file = updates / "ready.json";
    std::string record(fuzz::as_text(data + 1, size - 1));
    const bool forge = (data[0] & 1) != 0;

    auto doc = nlohmann::json::parse(record, nullptr, false);
    const bool is_json = !doc.is_discarded();
    std::optional<bool> expected;  // set when the harness made a matching installer
    bool verified = false;         // its record is signed, newer and on a site
    fs::path installer;
    if (forge && is_json && doc.is_object() && doc.contains("version") &&
        doc["version"].is_string() && doc.contains("url") && doc["url"].is_string()) {
        const std::string version = doc["version"].get<std::string>();
        const std::string url = doc["url"].get<std::string>();
        if (version_fits_file_name(version)) {
            installer = installer_path(data_folder(), version);
            write(installer, "installer " + version);
            const std::string digest = sha256_hex("installer " + version);
            const auto signature =
                ed25519_sign(fuzz::signing_seed(),
                             signed_update_message(config.signed_prefix, version, url, digest));
            if (!signature) fuzz::fail("signing failed");
            doc["sha256"] = digest;
            doc["signature"] = base64url_encode(*signature);
            record = doc.dump();
            verified = version_is_newer(version, config.running_version) &&
                       fuzz::on_a_site(url, config.site_origins) && record.size() <= kManifestLimit;
            // A count that is not a whole number >= 0 is taken as used up.
            int attempts = 0;
            if (doc.contains("attempts")) {
                const auto& a = doc["attempts"];
                attempts =
                    a.is_number_unsigned()
                        ? static_cast<int>(std::min<std::uint64_t>(a.get<std::uint64_t>(), 1000))
                    : a.is_number_integer() && a.get<std::int64_t>() >= 0
                        ? static_cast<int>(std::min<std::int64_t>(a.get<std::int64_t>(), 1000))
                        : kUnattendedInstallAttempts;
            }
            expected = verified && unattended_install_allowed(attempts);
        }
    }
    write(record_file, record);

    const auto found = resume_pending_update(data_folder(), config);
    // A record stays only when it is a signed record of a newer version (its count of
    // installer starts must survive); every other record that reads as JSON goes.
    if (is_json && record.size() <= kManifestLimit && !verified)
        fuzz::check(!fs::exists(record_file), "a record that reads as JSON was kept");
    if (!expected) {
        fuzz::check(!found, "an installer nobody verified was returned");
    } else {
        fuzz::check(found.has_value() == *expected,
                    "verdict differs from the version and url rules");
        if (found)
            fuzz::check(found->installer == installer, "another file than the verified installer");
    }
    return 0;
}
