#pragma once
// Errors are values. An `Error` carries the Windows error code of the failing call
// (an HRESULT or a last-error value, 0 when there is none) and a short message.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace nivora {

struct Error {
    std::uint32_t code = 0;
    std::string message;

    // "what (0x80004001)" or just "what": the form used in log lines.
    std::string describe() const;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, std::uint32_t code = 0) {
    return std::unexpected(Error{code, std::move(message)});
}

}  // namespace nivora
