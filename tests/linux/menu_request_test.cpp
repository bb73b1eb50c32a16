#include "linux/menu_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace nivora {
namespace {

sockaddr_un unix_address(const std::filesystem::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    return a;
}

TEST(MenuRequest, ParsesOneLine) {
    using P = MenuRequestParse;
    const std::string long_start(kMaxMenuRequestBytes - 1, 'm');
    const std::string too_long(kMaxMenuRequestBytes, 'm');
    struct Case {
        std::string received;
        P expected;
    };
    const Case cases[] = {
        {"", P::Incomplete},
        {"me", P::Incomplete},
        {"menu", P::Incomplete},
        {"menu\n", P::Menu},
        {"menu\nmenu\n", P::Menu},  // one request per connection: the rest is ignored
        {"menu\r\n", P::Invalid},
        {"Menu\n", P::Invalid},
        {"menus\n", P::Invalid},
        {" menu\n", P::Invalid},
        {"\n", P::Invalid},
        {std::string("me\0nu\n", 6), P::Invalid},
        {"quit\n", P::Invalid},
        {long_start, P::Incomplete},  // one byte short of the limit: may still end
        {too_long, P::Invalid},       // the limit reached without a line end
        {too_long + "\n", P::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_menu_request(c.received), c.expected) << '"' << c.received << '"';
}

// A listener in a fresh folder and the events it reported.
class MenuRequestSockets : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nivora-menu-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "nivora-0.sock";
    }
    void TearDown() override {
        listener_.reset();
        std::filesystem::remove_all(dir_);
    }
    Result<std::unique_ptr<MenuRequestListener>> listen() {
        return MenuRequestListener::listen(
            path_,
            {[this] { ++menus_; }, [this](std::string_view why) { refused_.emplace_back(why); }});
    }
    // A raw client that writes `bytes` and stays connected until dropped.
    int connect_raw(std::string_view bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = unix_address(path_);
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
        return fd;
    }

    std::filesystem::path dir_, path_;
    std::unique_ptr<MenuRequestListener> listener_;
    int menus_ = 0;
    std::vector<std::string> refused_;
    std::chrono::steady_clock::time_point t0_{};
};

TEST_F(MenuRequestSockets, ASecondStartsRequestReachesTheListener) {
    auto made = listen();
    ASSERT_TRUE(made) << made.error().describe();
    listener_ = std::move(*made);
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(send_menu_request(path_));
    ASSERT_TRUE(send_menu_request(path_));
    listener_->take(t0_);
    EXPECT_EQ(menus_, 2);
    EXPECT_TRUE(refused_.empty());
    EXPECT_EQ(listener_->open_connections(), 0u);

    // The listener's end takes the socket file with it: a later start finds no one.
    listener_.reset();
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(send_menu_request(path_));
}

TEST_F(MenuRequestSockets, BadPeersAreDroppedWithoutBlockingTheRequestAfterThem) {
    auto made = listen();
    ASSERT_TRUE(made);
    listener_ = std::move(*made);
    const int silent = connect_raw("");
    const int half = connect_raw("me");  // a start of the line, then nothing
    const int other = connect_raw("quit\n");
    const int flood = connect_raw(std::string(4096, 'x'));
    const int closed = connect_raw("menu");
    close(closed);  // gone before its line end
    ASSERT_TRUE(send_menu_request(path_));

    listener_->take(t0_);
    EXPECT_EQ(menus_, 1);
    EXPECT_EQ(refused_.size(), 3u);                // the other line, the flood, the unfinished line
    EXPECT_EQ(listener_->open_connections(), 2u);  // the silent and the half line wait

    // Still quiet when their time is up: dropped, and the peers see the end.
    listener_->take(t0_ + MenuRequestListener::kSilentPeerLimit);
    EXPECT_EQ(listener_->open_connections(), 0u);
    EXPECT_EQ(refused_.size(), 5u);
    char byte = 0;
    EXPECT_EQ(read(silent, &byte, 1), 0);
    EXPECT_EQ(menus_, 1);
    for (const int fd : {silent, half, other, flood}) close(fd);
}

TEST_F(MenuRequestSockets, TooManyConnectionsAtOnceAreRefusedNotQueued) {
    auto made = listen();
    ASSERT_TRUE(made);
    listener_ = std::move(*made);
    std::vector<int> fds;
    for (std::size_t i = 0; i < MenuRequestListener::kMaxConnections; ++i)
        fds.push_back(connect_raw(""));
    listener_->take(t0_);
    EXPECT_EQ(listener_->open_connections(), MenuRequestListener::kMaxConnections);
    ASSERT_TRUE(send_menu_request(path_));
    listener_->take(t0_);
    EXPECT_EQ(menus_, 0);
    ASSERT_EQ(refused_.size(), 1u);
    EXPECT_EQ(refused_[0], "too many connections at once");
    for (const int fd : fds) close(fd);
    listener_->take(t0_);  // the closed ones go
    EXPECT_EQ(listener_->open_connections(), 0u);
    ASSERT_TRUE(send_menu_request(path_));
    listener_->take(t0_);
    EXPECT_EQ(menus_, 1);
}

TEST_F(MenuRequestSockets, AnOldSocketIsReplacedButNothingElse) {
    // A socket file left by a copy that ended (bound, never removed).
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = unix_address(path_);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    auto made = listen();
    ASSERT_TRUE(made) << made.error().describe();
    made->reset();

    // A plain file and a link at the path stay as they are.
    std::ofstream(path_) << "mine";
    EXPECT_FALSE(listen());
    EXPECT_TRUE(std::filesystem::is_regular_file(path_));
    std::filesystem::remove(path_);
    std::filesystem::create_symlink(dir_ / "elsewhere", path_);
    EXPECT_FALSE(listen());
    EXPECT_TRUE(std::filesystem::is_symlink(path_));

    // A path longer than a Unix socket takes fails clearly on both sides.
    const std::filesystem::path long_path = dir_ / std::string(120, 'a');
    auto too_long = MenuRequestListener::listen(long_path, {});
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().message.find("too long"), std::string::npos);
    EXPECT_FALSE(send_menu_request(long_path));
}

}  // namespace
}  // namespace nivora
