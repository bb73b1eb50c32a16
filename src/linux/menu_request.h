#pragma once
// A second start asks the running copy for its menu: the running copy listens on a Unix
// socket next to its instance lock, and the second start connects, writes one line,
// "menu\n", and ends. The running copy reads without ever waiting, so a peer that
// writes something else, too much, or nothing at all costs it nothing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "linux/pump_source.h"

namespace nivora {

enum class MenuRequestParse { Incomplete, Menu, Invalid };

// The longest request line read, its newline included; more is refused.
inline constexpr std::size_t kMaxMenuRequestBytes = 64;

// What the bytes received so far on one connection say: the line "menu" ends with its
// newline; any other line, or more than kMaxMenuRequestBytes without a newline, is
// invalid; a start of a line within the limit waits for more.
MenuRequestParse parse_menu_request(std::string_view received);

// The second start's side: connects to `socket`, writes the request and closes. Never
// waits for a busy listener (a full queue fails at once).
Result<> send_menu_request(const std::filesystem::path& socket);

class MenuRequestListener final : public PumpSource {
  public:
    struct Events {
        std::function<void()> menu;                     // a whole, valid request
        std::function<void(std::string_view)> refused;  // why a connection was dropped
    };
    // How long a connection may stay without a whole line, and how many may be open.
    static constexpr std::chrono::milliseconds kSilentPeerLimit{2000};
    static constexpr std::size_t kMaxConnections = 8;

    // Listens on `socket` (mode 0600). A socket file left by a copy that ended is
    // replaced; anything else at that path is left alone and listening fails.
    static Result<std::unique_ptr<MenuRequestListener>> listen(const std::filesystem::path& socket,
                                                               Events events);
    ~MenuRequestListener() override;
    MenuRequestListener(const MenuRequestListener&) = delete;
    MenuRequestListener& operator=(const MenuRequestListener&) = delete;

    void add_poll_fds(std::vector<pollfd>& fds) const override;
    void dispatch() override { take(std::chrono::steady_clock::now()); }
    // Accepts and reads what is ready at `now`; drops connections silent for too long.
    void take(std::chrono::steady_clock::time_point now);
    std::size_t open_connections() const { return connections_.size(); }

  private:
    struct Connection {
        int fd = -1;
        std::chrono::steady_clock::time_point opened;
        std::string received;
    };
    MenuRequestListener(int fd, std::filesystem::path socket, Events events)
        : fd_(fd), socket_(std::move(socket)), events_(std::move(events)) {}
    // Reads what is there; true when the connection is finished with.
    bool read_from(Connection& connection);
    void refuse(std::string_view why);

    int fd_;
    std::filesystem::path socket_;
    Events events_;
    std::vector<Connection> connections_;
};

}  // namespace nivora
