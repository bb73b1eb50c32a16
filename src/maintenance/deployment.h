#pragma once
// Where this build looks for updates and reports: fixed when the program is built
// (cmake/deployment.cmake), never read from the environment.
#include <string_view>

namespace nivora {

struct Deployment {
    std::string_view site_origin_ru;  // also serves the update manifest
    std::string_view site_origin_en;
    std::string_view report_origin;
    std::string_view news_channel_url;
    std::string_view update_signed_prefix;
    std::string_view update_public_key_pem;
};

const Deployment& deployment();

// The web site origin for the interface language.
inline std::string_view site_origin(bool english) {
    return english ? deployment().site_origin_en : deployment().site_origin_ru;
}

}  // namespace nivora
