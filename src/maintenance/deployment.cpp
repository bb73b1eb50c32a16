/*
 * Builds this build's fixed deployment settings from compiled-in values and names the update key
 * for the start-up log.
 */
#include "maintenance/deployment.h"

#include "maintenance/crypto.h"

namespace nivora {

const Deployment& deployment() {
    // A function-local static, built on the first call, safely across threads, and the same object
    // on every later call.
    static const Deployment value{
        NIVORA_SITE_ORIGIN_RU,       NIVORA_SITE_ORIGIN_EN,
        NIVORA_REPORT_ORIGIN,        NIVORA_NEWS_CHANNEL_URL,
        NIVORA_UPDATE_SIGNED_PREFIX, NIVORA_UPDATE_PUBLIC_KEY_PEM,
        NIVORA_RELEASE_BUILD != 0,   NIVORA_UPDATE_FIRST_CHECK_SECONDS,
    };
    return value;
}

std::optional<std::string> update_key_fingerprint(std::string_view public_key_pem) {
    auto key = read_ed25519_public_pem(public_key_pem);
    if (!key) return std::nullopt;
    Sha256 sha;
    sha.update(*key);
    auto digest = sha.finish();
    if (!digest) return std::nullopt;
    // The first 8 digest bytes, as 16 hex characters.
    return lower_hex(std::span(*digest).first(8));
}

std::optional<std::string> development_build_notice(const Deployment& deployment) {
    if (deployment.release) return std::nullopt;
    // Shows "(none)" when the PEM text holds no readable key.
    return "development build, update key " +
           update_key_fingerprint(deployment.update_public_key_pem).value_or("(none)");
}

}  // namespace nivora
