// The settings reader takes whatever bytes are in settings.json. Whatever it makes of
// them, writing that back and reading it again must give the same settings and the
// same bytes: the store never drifts from one start to the next.
#include "app/settings.h"
#include "support.h"

using namespace nivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Settings first = parse_settings(fuzz::as_text(data, size));
    const std::string written = serialize_settings(first);
    const Settings second = parse_settings(written);
    fuzz::check(second == first, "settings read back differ from those written");
    fuzz::check(serialize_settings(second) == written, "settings written twice differ");
    return 0;
}
