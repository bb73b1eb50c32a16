#include "linux/menu_request.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nivora {
namespace {

constexpr std::string_view kRequestLine = "menu";

Result<sockaddr_un> socket_address(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return fail("the menu socket's path is too long for a Unix socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

Error errno_error(const std::string& what) {
    const int code = errno;
    return Error{static_cast<std::uint32_t>(code), what + ": " + std::strerror(code)};
}

}  // namespace

MenuRequestParse parse_menu_request(std::string_view received) {
    const std::size_t end = received.find('\n');
    if (end == std::string_view::npos)
        return received.size() >= kMaxMenuRequestBytes ? MenuRequestParse::Invalid
                                                       : MenuRequestParse::Incomplete;
    if (end + 1 > kMaxMenuRequestBytes) return MenuRequestParse::Invalid;
    // Anything after the line is ignored: the connection is done with once a line came.
    return received.substr(0, end) == kRequestLine ? MenuRequestParse::Menu
                                                   : MenuRequestParse::Invalid;
}

Result<> send_menu_request(const std::filesystem::path& socket) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno_error("socket"));
    Result<> result;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        result = std::unexpected(errno_error("connect to " + socket.string()));
    } else {
        const std::string line = std::string(kRequestLine) + "\n";
        // A few bytes into an empty socket buffer go at once; MSG_NOSIGNAL: a copy that
        // closed meanwhile gives an error, not a signal.
        const ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(line.size()))
            result = sent < 0 ? std::unexpected(errno_error("send the menu request"))
                              : fail("the menu request went out in part");
    }
    close(fd);
    return result;
}

Result<std::unique_ptr<MenuRequestListener>> MenuRequestListener::listen(
    const std::filesystem::path& socket, Events events) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    // We hold the instance lock, so a socket here was left by a copy that ended. Only a
    // socket is replaced: a file, a folder or a link planted at the path stays.
    struct stat st {};
    if (lstat(socket.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail("something other than a socket is at " + socket.string());
        if (unlink(socket.c_str()) != 0) return std::unexpected(errno_error("remove old socket"));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno_error("socket"));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        Error e = errno_error("bind " + socket.string());
        close(fd);
        return std::unexpected(e);
    }
    // Only this user may connect (the runtime folder is the user's own as well).
    if (chmod(socket.c_str(), 0600) != 0 || ::listen(fd, static_cast<int>(kMaxConnections)) != 0) {
        Error e = errno_error("listen on " + socket.string());
        close(fd);
        unlink(socket.c_str());
        return std::unexpected(e);
    }
    return std::unique_ptr<MenuRequestListener>(
        new MenuRequestListener(fd, socket, std::move(events)));
}

MenuRequestListener::~MenuRequestListener() {
    for (const Connection& c : connections_) close(c.fd);
    close(fd_);
    unlink(socket_.c_str());
}

void MenuRequestListener::add_poll_fds(std::vector<pollfd>& fds) const {
    fds.push_back({fd_, POLLIN, 0});
    for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
}

void MenuRequestListener::refuse(std::string_view why) {
    if (events_.refused) events_.refused(why);
}

bool MenuRequestListener::read_from(Connection& c) {
    char buffer[kMaxMenuRequestBytes];
    while (true) {
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            refuse("the connection failed");
            return true;
        }
        if (n == 0) {
            // The peer closed before a whole line.
            refuse(c.received.empty() ? "a connection closed without a request"
                                      : "a request without its line end");
            return true;
        }
        // Never more than one line's worth is kept: a peer cannot make us hold more.
        const std::size_t room = kMaxMenuRequestBytes - c.received.size();
        c.received.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        switch (parse_menu_request(c.received)) {
            case MenuRequestParse::Menu:
                if (events_.menu) events_.menu();
                return true;
            case MenuRequestParse::Invalid:
                refuse("not a menu request");
                return true;
            case MenuRequestParse::Incomplete:
                break;
        }
    }
}

void MenuRequestListener::take(std::chrono::steady_clock::time_point now) {
    while (true) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;  // nothing waiting (or a peer that went before we took it)
        }
        if (connections_.size() >= kMaxConnections) {
            close(fd);
            refuse("too many connections at once");
            continue;
        }
        connections_.push_back({fd, now, {}});
    }
    std::erase_if(connections_, [&](Connection& c) {
        bool done = read_from(c);
        if (!done && now - c.opened >= kSilentPeerLimit) {
            refuse("a connection sent no request in time");
            done = true;
        }
        if (done) close(c.fd);
        return done;
    });
}

}  // namespace nivora
