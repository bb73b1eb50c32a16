/*
 * Formats an Error for log lines: message "x" with code 5 gives "x (0x00000005)", and code 0 gives
 * the message alone.
 */
#include "base/result.h"

#include "base/text.h"

namespace nivora {

std::string Error::describe() const {
    if (code == 0) return message;
    std::string out = message;
    if (!out.empty()) out += ' ';
    out += "(0x";
    out += to_hex(code, 8);
    out += ')';
    return out;
}

}  // namespace nivora
