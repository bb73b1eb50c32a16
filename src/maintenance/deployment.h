#pragma once
// Where this build looks for updates and reports: fixed when the program is built
// (cmake/deployment.cmake), never read from the environment.
#include <optional>
#include <string>
#include <string_view>

namespace nivora {

struct Deployment {
    std::string_view site_origin_ru;  // also serves the update manifest
    std::string_view site_origin_en;
    std::string_view report_origin;
    std::string_view news_channel_url;
    std::string_view update_signed_prefix;
    std::string_view update_public_key_pem;
    // Built with NIVORA_RELEASE: the key above is a release key, never the development
    // key (the configuration refuses that).
    bool release = false;
    // From start-up to the first periodic update check; only test builds shorten it.
    int update_first_check_seconds = 120;
};

const Deployment& deployment();

// Names an update key in the log: the first 16 hexadecimal characters of the SHA-256
// of its 32 raw bytes. Nothing when the PEM text holds no key.
std::optional<std::string> update_key_fingerprint(std::string_view public_key_pem);

// For the start-up log of a development build, which trusts a key whose private half
// anybody may have: "development build, update key <fingerprint>". Nothing for a
// release build.
std::optional<std::string> development_build_notice(const Deployment& deployment);

// The web site origin for the interface language.
inline std::string_view site_origin(bool english) {
    return english ? deployment().site_origin_en : deployment().site_origin_ru;
}

}  // namespace nivora
