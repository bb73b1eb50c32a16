// The update manifest comes from the network. The first byte chooses how the rest is
// used:
//  - even: the body exactly as a server might send it; nothing but a manifest signed
//    with the key may pass.
//  - odd: the body's version, url and sha256 are signed with the development key
//    first, so that the checks after the signature are explored too; the outcome must
//    then be exactly what the url and digest rules say.
#include <nlohmann/json.hpp>

#include "maintenance/crypto.h"
#include "maintenance/deployment.h"
#include "maintenance/update.h"
#include "support.h"
#include "update_signing.h"

using namespace nivora;

namespace {

const UpdateTrust& trust() {
    static const UpdateTrust t = [] {
        // The deployment's origins and tag with the development key, whose private half
        // the harness signs with (a release build's key has no private half here).
        const auto config = default_update_config();
        auto key = read_ed25519_public_pem(
            fuzz::read_source_file("tests/maintenance/fixtures/dev-update-public.pem"));
        if (!key) fuzz::fail("the development public key does not read");
        return UpdateTrust{config.site_origins, config.signed_prefix, *key};
    }();
    return t;
}

bool on_a_site(std::string_view url) {
    return fuzz::on_a_site(url, trust().site_origins);
}

bool is_digest_text(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

void check_accepted(const UpdateManifest& m) {
    fuzz::check(on_a_site(m.url), "accepted a url off the product's sites");
    fuzz::check(is_digest_text(m.sha256), "accepted a digest that is not 64 hex digits");
    fuzz::check(verify_manifest(m, trust()).has_value(), "accepted but does not verify");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool resign = (data[0] & 1) != 0;
    std::string body(fuzz::as_text(data + 1, size - 1));

    if (!resign) {
        const auto manifest = parse_manifest(body, trust());
        if (manifest) check_accepted(*manifest);
        return 0;
    }

    auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        fuzz::check(!parse_manifest(body, trust()), "accepted a body that is no JSON object");
        return 0;
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto version = text("version"), url = text("url"), sha256 = text("sha256");
    if (!version || !url || !sha256) {
        fuzz::check(!parse_manifest(body, trust()), "accepted a manifest missing a key");
        return 0;
    }
    const auto signature =
        ed25519_sign(fuzz::signing_seed(),
                     signed_update_message(trust().signed_prefix, *version, *url, *sha256));
    if (!signature) fuzz::fail("signing failed");
    doc["signature"] = base64url_encode(*signature);
    const std::string signed_body = doc.dump();
    if (signed_body.size() > kManifestLimit) return 0;

    const auto manifest = parse_manifest(signed_body, trust());
    const bool expected = on_a_site(*url) && is_digest_text(*sha256);
    fuzz::check(manifest.has_value() == expected, "verdict differs from the url and digest rules");
    if (manifest) {
        fuzz::check(
            manifest->version == *version && manifest->url == *url && manifest->sha256 == *sha256,
            "fields changed on the way");
        check_accepted(*manifest);
    }
    return 0;
}
