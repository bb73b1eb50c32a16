#include "maintenance/deployment.h"

namespace nivora {

const Deployment& deployment() {
    static const Deployment value{
        NIVORA_SITE_ORIGIN_RU,   NIVORA_SITE_ORIGIN_EN,       NIVORA_REPORT_ORIGIN,
        NIVORA_NEWS_CHANNEL_URL, NIVORA_UPDATE_SIGNED_PREFIX, NIVORA_UPDATE_PUBLIC_KEY_PEM,
    };
    return value;
}

}  // namespace nivora
