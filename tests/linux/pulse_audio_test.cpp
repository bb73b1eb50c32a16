// The PulseAudio port against a private server with a null sink: what it counts, what
// it refuses, and that it notices the server going away.
#include "linux/pulse_audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

extern char** environ;

namespace nivora {
namespace {

// Waits for something another process does, at most `limit`.
bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    // done() is tested before the deadline, so a condition that turns true right at the limit
    // still counts; between tries the loop sleeps 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Looks in each PATH entry for an executable file of that name; empty entries are skipped rather
// than read as the current folder, and an unset PATH finds nothing.
bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest.erase(0, colon + 1);
    }
    return false;
}

// A PulseAudio server of the test's own, its socket in a temporary folder; the port
// finds it through PULSE_SERVER.
class PulseServer {
  public:
    // Writes a config that loads a null sink at 44.1 kHz and a native-protocol socket in the
    // temporary folder with anonymous access, makes the null sink the default, and starts the
    // server in the foreground with that config.
    PulseServer() {
        socket_ = (dir_.path() / "native").string();
        const std::string config = (dir_.path() / "pa.conf").string();
        std::ofstream(config) << "load-module module-null-sink sink_name=test_null rate=44100\n"
                              << "load-module module-native-protocol-unix socket=" << socket_
                              << " auth-anonymous=1\n"
                              << "set-default-sink test_null\n";
        // The child gets only HOME, XDG_RUNTIME_DIR and PATH, and the first two point into the
        // temporary folder, so whatever the server keeps under them lands there.
        const std::string home = "HOME=" + dir_.path().string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
        std::vector<std::string> args = {"pulseaudio",
                                         "-n",
                                         "-F",
                                         config,
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         "--disable-shm=yes",
                                         "--log-target=stderr"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = {home, runtime, "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard error goes to /dev/null, so the log asked for on stderr is
        // discarded.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at -1, so started() and wait_ready() report false;
        // PULSE_SERVER is set either way.
        if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        setenv("PULSE_SERVER", address().c_str(), 1);
    }
    // Clears PULSE_SERVER so tests after this one are not pointed at the removed socket.
    ~PulseServer() {
        stop();
        unsetenv("PULSE_SERVER");
    }
    // Copying is disabled because two copies would each signal and reap the same pid.
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool started() const { return pid_ > 0; }
    std::string address() const { return "unix:" + socket_; }
    // True once the server answers: its socket is there.
    bool wait_ready() const {
        // Waits up to 15 seconds for the socket file to appear; a server that never started fails
        // at once.
        return started() &&
               within(std::chrono::seconds(15), [&] { return access(socket_.c_str(), F_OK) == 0; });
    }
    // pid_ is reset afterwards, so a second call does nothing; waitpid reaps the child so it is
    // not left behind.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Samples of a quiet tone, `frames` long, mono at 44.1 kHz.
std::vector<std::uint8_t> tone(std::size_t frames) {
    // Frames alternate between -1000 and +1000, stored low byte first, two bytes per mono frame.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 2 ? 1000 : -1000));
        bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return bytes;
}

class PulseAudioPort : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test in this fixture is skipped where no pulseaudio binary is on PATH.
        if (!on_path("pulseaudio")) GTEST_SKIP() << "no pulseaudio";
    }
};

TEST_F(PulseAudioPort, WithoutAServerOpeningFailsAndCountsNothing) {
    TempDir dir;
    // PULSE_SERVER names a socket path that does not exist, so connecting must fail.
    setenv("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str(), 1);
    PulseAudio audio;
    auto output = audio.open_default_output();
    unsetenv("PULSE_SERVER");
    ASSERT_FALSE(output);
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(output.error().message.rfind("audio: no sound server", 0), 0u)
        << output.error().message;
    EXPECT_EQ(audio.live_voices(), 0u);
}

TEST_F(PulseAudioPort, CountsVoicesUntilTheyEndOrTheOutputGoes) {
    PulseServer server;
    ASSERT_TRUE(server.wait_ready());
    PulseAudio audio;
    auto output = audio.open_default_output();
    ASSERT_TRUE(output) << output.error().message;
    AudioOutput& out = **output;

    // A minute of tone keeps each voice playing for the whole test, so only refusals and the reset
    // change the count.
    const std::vector<std::uint8_t> long_sound = tone(44'100 * 60);
    const PcmSound minute{44'100, 1, long_sound};
    ASSERT_TRUE(out.play(minute, 0.5f));
    EXPECT_EQ(audio.live_voices(), 1u);
    // An empty sound is refused and counts for nothing.
    EXPECT_FALSE(out.play(PcmSound{44'100, 1, {}}, 1.0f));
    EXPECT_FALSE(out.play(PcmSound{44'100, 0, long_sound}, 1.0f));
    EXPECT_EQ(audio.live_voices(), 1u);
    // Up to the limit of voices at once, then refused.
    for (std::size_t i = 1; i < kPulseMaxVoices; ++i) ASSERT_TRUE(out.play(minute, 0.01f)) << i;
    // The loop started at 1 because the first voice already counted, so the count now sits exactly
    // at the limit.
    EXPECT_EQ(audio.live_voices(), kPulseMaxVoices);
    auto refused = out.play(minute, 0.01f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "audio: too many sounds at once");
    EXPECT_EQ(audio.live_voices(), kPulseMaxVoices);
    EXPECT_FALSE(out.lost());

    // Dropping the output lets every voice go.
    output->reset();
    EXPECT_EQ(audio.live_voices(), 0u);

    // A short sound is mixed out by the stream and then released.
    output = audio.open_default_output();
    ASSERT_TRUE(output) << output.error().message;
    // 441 frames last 10 ms at 44.1 kHz, so the stream plays them out quickly.
    const std::vector<std::uint8_t> short_sound = tone(441);
    ASSERT_TRUE((*output)->play(PcmSound{44'100, 1, short_sound}, 1.0f));
    EXPECT_EQ(audio.live_voices(), 1u);
    // Each poll calls release_ended before reading the count, so voices that have finished are let
    // go while the test waits.
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        (*output)->release_ended();
        return audio.live_voices() == 0;
    }));
    output->reset();  // before the sound's bytes go
}

TEST_F(PulseAudioPort, TheServerGoingAwayLosesTheOutput) {
    PulseServer server;
    ASSERT_TRUE(server.wait_ready());
    PulseAudio audio;
    auto output = audio.open_default_output();
    ASSERT_TRUE(output) << output.error().message;
    const std::vector<std::uint8_t> sound = tone(44'100);
    ASSERT_TRUE((*output)->play(PcmSound{44'100, 1, sound}, 1.0f));
    EXPECT_FALSE((*output)->lost());

    // Stopping the server drops its connection; lost() is polled for up to 10 seconds while the
    // output notices.
    server.stop();
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return (*output)->lost(); }));
    // A lost output refuses new sounds.
    EXPECT_FALSE((*output)->play(PcmSound{44'100, 1, sound}, 1.0f));
    output->reset();
    // Resetting even a lost output still releases its voice.
    EXPECT_EQ(audio.live_voices(), 0u);
}

}  // namespace
}  // namespace nivora
