// The WAV reader (our own sounds, and a table of malformed files it must refuse without
// reading past the input), the embedded sounds, and the sound thread: what it plays and
// in which order, and what happens without an audio device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fireworks/sound.h"
#include "fireworks/sound_assets.h"
#include "fireworks/sound_player.h"
#include "fireworks/wav.h"

namespace nivora {
namespace {

// ---- the WAV reader ------------------------------------------------------------------

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void tag(std::vector<std::uint8_t>& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}

struct WavLayout {
    std::uint16_t format = 1, channels = 1, bits = 16, block = 2;
    std::uint32_t rate = 44'100, byte_rate = 88'200;
    std::uint32_t fmt_size = 16;
    std::uint32_t samples = 6;                    // bytes of data = 2 · samples
    std::uint32_t step = 1000;                    // sample i is step · i
    std::vector<std::uint8_t> extra_before_data;  // a whole chunk
    bool data_first = false;
};

std::vector<std::uint8_t> make_wav(const WavLayout& s) {
    std::vector<std::uint8_t> fmt, data, b;
    tag(fmt, "fmt ");
    put32(fmt, s.fmt_size);
    put16(fmt, s.format);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    put32(fmt, s.byte_rate);
    put16(fmt, s.block);
    put16(fmt, s.bits);
    for (std::uint32_t i = 16; i < s.fmt_size; ++i) fmt.push_back(0);
    tag(data, "data");
    put32(data, s.samples * 2);
    for (std::uint32_t i = 0; i < s.samples; ++i) put16(data, s.step * i);
    std::vector<std::uint8_t> body;
    tag(body, "WAVE");
    const auto& first = s.data_first ? data : fmt;
    const auto& second = s.data_first ? fmt : data;
    body.insert(body.end(), first.begin(), first.end());
    body.insert(body.end(), s.extra_before_data.begin(), s.extra_before_data.end());
    body.insert(body.end(), second.begin(), second.end());
    tag(b, "RIFF");
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(WavReader, ReadsSixteenBitPcmAndSkipsOtherChunks) {
    WavLayout layout;
    layout.extra_before_data = {'L', 'I', 'S', 'T', 3,   0,
                                0,   0,   'a', 'b', 'c', 0};  // odd size, padded
    const std::vector<std::uint8_t> bytes = make_wav(layout);
    const Result<PcmSound> sound = read_wav(bytes);
    ASSERT_TRUE(sound.has_value()) << sound.error().describe();
    EXPECT_EQ(sound->sample_rate, 44'100u);
    EXPECT_EQ(sound->channels, 1u);
    ASSERT_EQ(sound->samples.size(), 12u);
    EXPECT_EQ(sound->samples.data(), bytes.data() + bytes.size() - 12);  // a view, no copy
    EXPECT_EQ(sound->samples[2], 1000 & 0xFF);

    WavLayout stereo;
    stereo.channels = 2;
    stereo.block = 4;
    stereo.byte_rate = 176'400;
    stereo.fmt_size = 18;  // an extension size field is allowed
    const std::vector<std::uint8_t> stereo_bytes = make_wav(stereo);
    const Result<PcmSound> two = read_wav(stereo_bytes);
    ASSERT_TRUE(two.has_value());
    EXPECT_DOUBLE_EQ(pcm_seconds(*two), 3.0 / 44'100.0);  // 12 bytes: three stereo frames
    EXPECT_DOUBLE_EQ(pcm_seconds(*sound), 6.0 / 44'100.0);

    WavLayout many;  // 128 channels: sizes above one byte
    many.channels = 128;
    many.block = 256;
    many.byte_rate = 44'100u * 256u;
    many.samples = 128;
    ASSERT_TRUE(read_wav(make_wav(many)).has_value());

    WavLayout silent;  // a data chunk of no samples, ending the file
    silent.samples = 0;
    const Result<PcmSound> none = read_wav(make_wav(silent));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->samples.empty());
}

TEST(WavReader, RefusesMalformedInput) {
    auto with = [](auto change) {
        WavLayout s;
        change(s);
        return make_wav(s);
    };
    const std::vector<std::uint8_t> good = make_wav({});
    auto edited = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"only RIFF", {'R', 'I', 'F', 'F'}},
        {"not RIFF", edited(0, 'X')},
        {"not WAVE", edited(8, 'X')},
        {"RIFF size past the end", edited(4, good[4] + 2)},
        {"RIFF size below WAVE",
         [&] {
             auto b = good;
             b[4] = 3;
             b[5] = b[6] = b[7] = 0;
             return b;
         }()},
        {"RIFF size huge",
         [&] {
             auto b = good;
             b[7] = 0xFF;
             return b;
         }()},
        {"truncated data", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"data size past the end", edited(40, good[40] + 2)},
        {"data size huge",
         [&] {
             auto b = good;
             b[43] = 0xFF;
             return b;
         }()},
        {"format chunk size huge",
         [&] {
             auto b = good;
             b[19] = 0x80;
             return b;
         }()},
        {"format chunk too short", with([](WavLayout& s) { s.fmt_size = 14; })},
        {"IEEE float", with([](WavLayout& s) { s.format = 3; })},
        {"extensible", with([](WavLayout& s) { s.format = 0xFFFE; })},
        {"8-bit", with([](WavLayout& s) {
             s.bits = 8;
             s.block = 1;
             s.byte_rate = 44'100;
         })},
        {"no channels", with([](WavLayout& s) {
             s.channels = 0;
             s.block = 0;
             s.byte_rate = 0;
         })},
        {"no sample rate", with([](WavLayout& s) {
             s.rate = 0;
             s.byte_rate = 0;
         })},
        {"block size wrong", with([](WavLayout& s) { s.block = 4; })},
        {"byte rate wrong", with([](WavLayout& s) { s.byte_rate = 44'100; })},
        {"data before format", with([](WavLayout& s) { s.data_first = true; })},
        {"half a sample frame",
         [&] {
             WavLayout s;
             s.channels = 2;
             s.block = 4;
             s.byte_rate = 176'400;
             s.samples = 3;  // 6 bytes: one and a half stereo frames
             return make_wav(s);
         }()},
        {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 36)},
    };
    for (Case& c : cases) {
        // Shrink the RIFF size along with a truncation where it still fits, so the case
        // tests what it names.
        if (std::string(c.what) == "no data chunk") c.bytes[4] = 28;
        // The exact bytes, in a buffer of their own size, so a read past the end is a
        // fault that sanitizers see.
        auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size());
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(read_wav(std::span<const std::uint8_t>(exact.get(), c.bytes.size())))
            << c.what;
    }
}

// ---- the embedded sounds -------------------------------------------------------------

TEST(EmbeddedSounds, ElevenDifferentBangsAndACrackleOfTheirLengths) {
    const SoundBank bank = embedded_sound_bank();
    const double seconds[11] = {2.37, 1.87, 2.39, 1.85, 2.37, 2.42, 2.30, 2.07, 1.87, 2.44, 1.30};
    for (std::size_t i = 0; i < 11; ++i) {
        const Result<PcmSound> s = read_wav(bank.bangs[i]);
        ASSERT_TRUE(s.has_value()) << i;
        EXPECT_EQ(s->channels, 1u);
        EXPECT_EQ(s->sample_rate, 44'100u);
        EXPECT_EQ(s->samples.size(),
                  2u * static_cast<std::size_t>(std::lround(seconds[i] * 44'100)))
            << i;
        for (std::size_t j = 0; j < i; ++j) {
            const std::size_t n = std::min(bank.bangs[i].size(), bank.bangs[j].size());
            EXPECT_NE(std::memcmp(bank.bangs[i].data() + 44, bank.bangs[j].data() + 44, n - 44), 0)
                << i << " and " << j;
        }
    }
    const Result<PcmSound> crackle = read_wav(bank.crackle);
    ASSERT_TRUE(crackle.has_value());
    EXPECT_EQ(crackle->samples.size(), 2u * 177'282u);  // 4.02 s
}

// ---- the sound thread ----------------------------------------------------------------

// A clock the test sets; the sound thread reads it, so it is atomic. With a step, every
// reading moves it on by that much (a thread that is slow between its steps).
struct TestClock final : Clock {
    std::atomic<std::int64_t> ns{1'000'000'000};
    std::atomic<std::int64_t> step{0};
    Instant now() override { return Instant(Duration(ns.fetch_add(step.load()))); }
    std::chrono::nanoseconds wall_clock() override { return {}; }
    LocalDateTime local_time() override { return {}; }
};

// Records what the thread plays, by the sample rate of a tiny WAV per sound.
struct FakeAudio final : Audio {
    struct Output final : AudioOutput {
        FakeAudio& audio;
        explicit Output(FakeAudio& a) : audio(a) {}
        ~Output() override {
            std::lock_guard lock(audio.mutex);
            ++audio.closes;
            audio.closed.notify_all();
        }
        Result<> play(const PcmSound& sound, float volume) override {
            std::lock_guard lock(audio.mutex);
            audio.played.push_back(sound.sample_rate);
            audio.volumes.push_back(volume);
            return {};
        }
        bool lost() const override { return audio.lost; }
    };
    Result<std::unique_ptr<AudioOutput>> open_default_output() override {
        ++opens;
        if (!device) return fail("no audio endpoint");
        lost = false;  // a new engine on the device there is now
        return std::unique_ptr<AudioOutput>(std::make_unique<Output>(*this));
    }
    std::atomic<bool> device = true;
    std::atomic<bool> lost = false;
    std::atomic<int> opens = 0;
    std::atomic<int> closes = 0;
    std::mutex mutex;
    std::condition_variable closed;
    // Waits until `n` outputs have closed, 30 s at most (a thread that never closes one
    // fails the test instead of hanging it).
    bool wait_for_closes(int n) {
        std::unique_lock lock(mutex);
        return closed.wait_for(lock, std::chrono::seconds(30), [&] { return closes >= n; });
    }
    std::vector<std::uint32_t> played;
    std::vector<float> volumes;
};

// Bang i is a WAV of six samples at 1000 + i samples a second, the crackle at 2000;
// bang 3 is broken. They are nearly silent, so the mix has room for any number of them.
struct TestBank {
    std::vector<std::vector<std::uint8_t>> files;
    SoundBank bank;
    TestBank() {
        for (std::uint32_t rate :
             {1000u, 1001u, 1002u, 1003u, 1004u, 1005u, 1006u, 1007u, 1008u, 1009u, 1010u, 2000u}) {
            WavLayout s;
            s.rate = rate;
            s.byte_rate = rate * 2;
            s.step = 1;
            files.push_back(make_wav(s));
        }
        files[3][8] = 'X';
        for (std::size_t i = 0; i < 11; ++i) bank.bangs[i] = files[i];
        bank.crackle = files[11];
    }
};

TEST(SoundService, PlaysEveryRequestInOrderAndSkipsWhatCannotBeRead) {
    TestBank sounds;
    FakeAudio audio;
    TestClock clock;
    {
        SoundService service;
        EXPECT_FALSE(service.started());
        service.start(&audio, clock, sounds.bank);
        service.start(&audio, clock, sounds.bank);  // once per process
        EXPECT_TRUE(service.started());
        BangCounter counter;
        counter.count = 9;
        // Three bursts, one of them glitter: bangs 9, 10, 0 (bang 3 never comes up
        // here), then the crackle; then bangs 1, 2, 3 (unreadable, skipped), 4.
        post_step_sounds({3, 1}, counter, [&](SoundRequest r) { service.post(r); });
        post_step_sounds({4, 0}, counter, [&](SoundRequest r) { service.post(r); });
        for (int i = 0; i < 100; ++i)
            service.post(SoundRequest::crackle());  // more than the queue holds
        service.close_and_wait();                   // everything posted has been played
    }
    EXPECT_EQ(audio.opens, 1);
    EXPECT_EQ(audio.closes, 1);  // closed when the thread ended
    ASSERT_EQ(audio.played.size(), 4u + 3u + 100u);
    const std::vector<std::uint32_t> first(audio.played.begin(), audio.played.begin() + 7);
    EXPECT_EQ(first, (std::vector<std::uint32_t>{1009, 1010, 1000, 2000, 1001, 1002, 1004}));
}

TEST(SoundService, OpensTheOutputOnlyWhenAShowWantsSound) {
    TestBank sounds;
    FakeAudio audio;
    TestClock clock;
    SoundService service;
    service.start(&audio, clock, sounds.bank);
    service.hold(true);  // a show began: the output opens before its first bang
    service.post(SoundRequest::bang(0));
    service.hold(false);
    service.close_and_wait();
    EXPECT_EQ(audio.opens, 1);
    EXPECT_EQ(audio.closes, 1);
    EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1000}));

    // Started and ended without a show: the device was never opened.
    FakeAudio idle;
    SoundService unused;
    unused.start(&idle, clock, sounds.bank);
    unused.close_and_wait();
    EXPECT_EQ(idle.opens, 0);
}

TEST(SoundService, AnOutputClosedAfterItsSoundsLeavesTheThreadServing) {
    TestBank sounds;
    // The idle timer: every reading of the clock is 11 s later, so the output's close
    // delay has passed whenever the thread looks.
    {
        FakeAudio audio;
        TestClock clock;
        clock.step = seconds(11).count();
        SoundService service;
        service.start(&audio, clock, sounds.bank);
        service.post(SoundRequest::bang(0));
        ASSERT_TRUE(audio.wait_for_closes(1));  // closed by its timer, not by the end
        service.post(SoundRequest::bang(1));    // opens a new one
        service.close_and_wait();
        EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1000, 1001}));
        EXPECT_EQ(audio.opens, 2);
        EXPECT_EQ(audio.closes, 2);
    }
    // The end of a show, 11 s after its only bang: the output it held closes at once, as
    // that bang has rung out, and the next sound opens a new one.
    {
        FakeAudio audio;
        TestClock clock;
        clock.step = seconds(11).count();
        SoundService service;
        service.start(&audio, clock, sounds.bank);
        service.hold(true);
        service.post(SoundRequest::bang(0));
        service.hold(false);
        service.post(SoundRequest::bang(1));
        service.close_and_wait();
        EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1000, 1001}));
        EXPECT_EQ(audio.opens, 2);
    }
}

TEST(SoundService, WithoutADeviceTheThreadGoesOnAndPlaysOnceOneAppears) {
    TestBank sounds;
    FakeAudio audio;
    audio.device = false;
    TestClock clock;  // stands still: no second try within the retry delay
    SoundService service;
    service.start(&audio, clock, sounds.bank);
    EXPECT_TRUE(service.started());
    for (int i = 0; i < 200; ++i) service.post(SoundRequest::bang(i));  // never blocks
    service.close_and_wait();
    EXPECT_EQ(audio.opens, 1);
    EXPECT_TRUE(audio.played.empty());

    SoundService silent;  // no audio port at all: the thread ends, posts go nowhere
    silent.start(nullptr, clock, sounds.bank);
    for (int i = 0; i < 200; ++i) silent.post(SoundRequest::crackle());
}

// An output whose closing the test can hold back and watch.
struct Closing {
    std::mutex mutex;
    std::condition_variable changed;
    bool may_close = true;
    bool closed = false;
};

struct ClosingAudio final : Audio {
    struct Output final : AudioOutput {
        std::shared_ptr<Closing> closing;
        explicit Output(std::shared_ptr<Closing> c) : closing(std::move(c)) {}
        ~Output() override {
            std::unique_lock lock(closing->mutex);
            closing->changed.wait(lock, [&] { return closing->may_close; });
            closing->closed = true;
            closing->changed.notify_all();
        }
        Result<> play(const PcmSound&, float) override { return {}; }
    };
    Result<std::unique_ptr<AudioOutput>> open_default_output() override {
        return std::unique_ptr<AudioOutput>(std::make_unique<Output>(closing));
    }
    std::shared_ptr<Closing> closing = std::make_shared<Closing>();
};

TEST(SoundService, EndingTheServiceClosesTheOutputBeforeItReturns) {
    TestBank sounds;
    ClosingAudio audio;
    TestClock clock;
    {
        SoundService service;
        service.start(&audio, clock, sounds.bank);
        service.post(SoundRequest::bang(0));
    }
    {
        std::lock_guard lock(audio.closing->mutex);
        EXPECT_TRUE(audio.closing->closed);
    }
    // Closed by hand during a show, it says the thread has ended.
    ClosingAudio again;
    SoundService service;
    service.start(&again, clock, sounds.bank);
    service.hold(true);
    EXPECT_TRUE(service.close_within(kSoundCloseLimit));
    std::lock_guard lock(again.closing->mutex);
    EXPECT_TRUE(again.closing->closed);
}

TEST(SoundService, AnOutputThatWillNotCloseIsLeftBehindAfterTheLimit) {
    TestBank sounds;
    ClosingAudio audio;
    audio.closing->may_close = false;
    TestClock clock;
    SoundService service;
    service.start(&audio, clock, sounds.bank);
    service.post(SoundRequest::bang(0));
    EXPECT_FALSE(service.close_within(std::chrono::milliseconds(20)));
    EXPECT_TRUE(service.close_within(std::chrono::milliseconds(0)));  // nothing left to wait for

    // Let the left thread finish before the test's objects go.
    std::unique_lock lock(audio.closing->mutex);
    audio.closing->may_close = true;
    audio.closing->changed.notify_all();
    audio.closing->changed.wait(lock, [&] { return audio.closing->closed; });
}

// A sound thread the test holds just before its reply, and a wait for that reply that
// runs on the test's clock: the thread either answers at once or not before the test
// lets it, and a wait that gets no answer moves the clock by the whole time it waited.
struct HeldStart {
    explicit HeldStart(TestClock& c, bool answers) : clock(c), open(answers) {}

    SoundStartSeams seams() {
        SoundStartSeams s;
        s.before_reply = [this] {
            std::unique_lock lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        };
        s.wait_for_reply = [this](Channel<bool>& reply, std::chrono::milliseconds limit) {
            std::unique_lock lock(mutex);
            ++waits;
            changed.wait(lock, [&] { return reached; });
            if (open) {
                lock.unlock();
                return reply.receive().has_value();  // on its way
            }
            clock.ns += std::chrono::nanoseconds(limit).count();
            return false;
        };
        return s;
    }

    void let_go() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    TestClock& clock;
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;  // the thread stands before its reply
    bool open;             // the thread may reply
    int waits = 0;
};

TEST(SoundService, StartWaitsTwoSecondsAtMostForTheThreadsReply) {
    EXPECT_EQ(kSoundStartLimit, std::chrono::seconds(2));
    struct Case {
        const char* what;
        bool answers;
        std::int64_t waited_ns;  // on the test's clock
    } cases[] = {
        {"a thread that replies at once", true, 0},
        {"a thread that does not reply: start gives up after the limit", false, 2'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBank sounds;
        FakeAudio audio;
        TestClock clock;
        const std::int64_t before = clock.ns;
        HeldStart held(clock, c.answers);
        SoundService service(held.seams());
        service.start(&audio, clock, sounds.bank);
        EXPECT_TRUE(service.started());
        EXPECT_EQ(held.waits, 1);
        EXPECT_EQ(clock.ns - before, c.waited_ns);
        service.start(&audio, clock, sounds.bank);  // started once: no second wait
        EXPECT_EQ(held.waits, 1);

        // A full queue of posts while the thread may still be held does not block; once
        // it comes up it plays every one, in order.
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < kSoundQueue; ++i) {
            service.post(SoundRequest::bang(i % 2));
            expected.push_back(1000 + i % 2);
        }
        held.let_go();
        service.close_and_wait();
        EXPECT_EQ(audio.played, expected);
        EXPECT_EQ(audio.closes, audio.opens);
    }
}

// Counts voices as an audio engine holds them: a voice sounds until the fake engine
// finishes it (at once, or when the test says), and an ended voice is held until the
// output is asked to release it or is closed. One output at a time.
struct VoiceAudio final : Audio {
    struct Output final : AudioOutput {
        VoiceAudio& audio;
        explicit Output(VoiceAudio& a) : audio(a) {}
        ~Output() override {
            std::lock_guard lock(audio.mutex);
            audio.live_at_close.push_back(audio.sounding + audio.ended);
            audio.sounding = audio.ended = 0;
        }
        Result<> play(const PcmSound&, float) override {
            std::lock_guard lock(audio.mutex);
            ++(audio.end_at_once ? audio.ended : audio.sounding);
            return {};
        }
        void release_ended() override {
            std::lock_guard lock(audio.mutex);
            audio.ended = 0;
        }
    };
    Result<std::unique_ptr<AudioOutput>> open_default_output() override {
        return std::unique_ptr<AudioOutput>(std::make_unique<Output>(*this));
    }
    std::size_t live_voices() const override {
        std::lock_guard lock(mutex);
        return sounding + ended;
    }
    void finish_sounds() {
        std::lock_guard lock(mutex);
        ended += sounding;
        sounding = 0;
    }
    mutable std::mutex mutex;
    bool end_at_once = false;
    std::size_t sounding = 0;
    std::size_t ended = 0;
    std::vector<std::size_t> live_at_close;  // voices still held when an output closed
};

TEST(SoundService, EveryVoiceIsReleasedAfterItsSoundEndsWhileTheOutputStaysOpen) {
    TestBank sounds;
    VoiceAudio audio;
    audio.end_at_once = true;
    TestClock clock;
    SoundService service;
    service.start(&audio, clock, sounds.bank);
    service.hold(true);  // a show keeps the output open: only the release can free voices
    constexpr std::size_t kSounds = 40;  // more than the queue holds
    for (std::size_t i = 0; i < kSounds; ++i)
        service.post(i % 3 ? SoundRequest::bang(i) : SoundRequest::crackle());
    service.close_and_wait();
    // Nothing was left for the closing to free, so the count was 0 before it.
    EXPECT_EQ(audio.live_at_close, (std::vector<std::size_t>{0}));
    EXPECT_EQ(audio.live_voices(), 0u);
}

TEST(SoundService, PicksTheBangInTurnAndTheCrackleApart) {
    TestBank sounds;
    EXPECT_EQ(pick_sound(sounds.bank, SoundRequest::bang(4)).data(), sounds.files[4].data());
    EXPECT_EQ(pick_sound(sounds.bank, SoundRequest::bang(15)).data(), sounds.files[4].data());
    EXPECT_EQ(pick_sound(sounds.bank, SoundRequest::crackle()).data(), sounds.files[11].data());
}

// ---- the audio output's lifetime -------------------------------------------------------

namespace timing {

Instant at_ms(std::int64_t ms) {
    return Instant(Duration(millis(ms)));
}

struct Event {
    enum class Kind { Hold, Release, Bang, Crackle, Tidy } kind;
    std::int64_t ms;
    bool open_after;  // whether the output is open right after this event
};

void run(SoundPlayer& player, const Event& e) {
    const Instant now = at_ms(e.ms);
    switch (e.kind) {
        case Event::Kind::Hold:
            player.hold(now);
            break;
        case Event::Kind::Release:
            player.release(now);
            break;
        case Event::Kind::Bang:
            player.play(SoundRequest::bang(0), now);
            break;
        case Event::Kind::Crackle:
            player.play(SoundRequest::crackle(), now);
            break;
        case Event::Kind::Tidy:
            player.tidy(now);
            break;
    }
}

}  // namespace timing

TEST(SoundPlayer, TheOutputClosesTenSecondsAfterTheLastVoiceAndNotDuringAShow) {
    using timing::Event;
    using K = Event::Kind;
    // Bang 0 of the test bank lasts 6 ms (6 samples at 1000 Hz), the crackle 3 ms (6 at
    // 2000 Hz). The output closes at the later of the release and 10 s after the end of
    // the voice that ends last (or after the opening when nothing played).
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::int64_t close_ms;
    } cases[] = {
        {"a show released before its last voice has rung out for 10 s",
         {{K::Hold, 0, true}, {K::Bang, 1000, true}, {K::Release, 5000, true}},
         11'006},
        {"a show released long after its last voice: closes at the release",
         {{K::Hold, 0, true},
          {K::Bang, 1000, true},
          {K::Tidy, 20'000, true},
          {K::Release, 30'000, false}},
         30'000},
        {"no show: the first sound opens",
         {{K::Tidy, 500, false}, {K::Bang, 1000, true}, {K::Tidy, 11'005, true}},
         11'006},
        {"a show without a sound", {{K::Hold, 0, true}, {K::Release, 3000, true}}, 10'000},
        {"a later voice puts the closing off",
         {{K::Bang, 1000, true}, {K::Tidy, 8000, true}, {K::Crackle, 9000, true}},
         19'003},
        {"the voice that ends last counts, not the one started last",
         {{K::Bang, 1000, true}, {K::Crackle, 1002, true}},
         11'006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBank sounds;
        FakeAudio audio;
        SoundPlayer player(&audio, sounds.bank);
        for (const Event& e : c.events) {
            timing::run(player, e);
            EXPECT_EQ(player.is_open(), e.open_after) << e.ms;
        }
        const Instant close = timing::at_ms(c.close_ms);
        if (player.is_open()) {
            EXPECT_EQ(player.wake_at(), close);
            player.tidy(close - Duration(1));
            EXPECT_TRUE(player.is_open());
            player.tidy(close);
        }
        EXPECT_FALSE(player.is_open());
        EXPECT_FALSE(player.wake_at().has_value());
        EXPECT_EQ(audio.opens, 1);
        EXPECT_EQ(audio.closes, 1);
        for (float v : audio.volumes) EXPECT_EQ(v, kMixBaseLevel);

        // The next sound opens it again.
        player.play(SoundRequest::bang(1), close + seconds(60));
        EXPECT_TRUE(player.is_open());
        EXPECT_EQ(audio.opens, 2);
    }
}

TEST(SoundPlayer, AHeldOutputStaysOpenAndNeedsNoTimer) {
    TestBank sounds;
    FakeAudio audio;
    SoundPlayer player(&audio, sounds.bank);
    player.hold(timing::at_ms(0));
    player.play(SoundRequest::bang(0), timing::at_ms(10));
    EXPECT_FALSE(player.wake_at().has_value());
    player.tidy(timing::at_ms(3'600'000));
    EXPECT_TRUE(player.is_open());
    player.release(timing::at_ms(3'600'001));  // the bang ended an hour ago
    EXPECT_FALSE(player.is_open());
    EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1000}));
}

TEST(SoundPlayer, ADeviceLostMidShowIsDroppedAndOpenedAnewAtTheNextSound) {
    TestBank sounds;
    FakeAudio audio;
    SoundPlayer player(&audio, sounds.bank);
    player.hold(timing::at_ms(0));
    player.play(SoundRequest::bang(0), timing::at_ms(100));
    ASSERT_EQ(audio.opens, 1);

    audio.lost = true;  // the engine reported a critical error
    player.tidy(timing::at_ms(200));
    EXPECT_FALSE(player.is_open());
    EXPECT_EQ(audio.closes, 1);
    player.play(SoundRequest::bang(1), timing::at_ms(300));  // at once, no retry delay
    EXPECT_TRUE(player.is_open());
    EXPECT_EQ(audio.opens, 2);

    audio.lost = true;  // lost again, seen only when the next sound comes
    player.play(SoundRequest::bang(2), timing::at_ms(400));
    EXPECT_EQ(audio.closes, 2);
    EXPECT_EQ(audio.opens, 3);
    EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1000, 1001, 1002}));
    // Still held for the show: no timer, stays open.
    EXPECT_FALSE(player.wake_at().has_value());
}

TEST(SoundPlayer, NoDeviceIsNotFatalAndIsTriedAgainAfterTheRetryDelay) {
    TestBank sounds;
    FakeAudio audio;
    audio.device = false;
    SoundPlayer player(&audio, sounds.bank);
    player.hold(timing::at_ms(0));  // at sign-in, no device
    EXPECT_FALSE(player.is_open());
    EXPECT_EQ(audio.opens, 1);
    EXPECT_FALSE(player.wake_at().has_value());  // nothing open, nothing to close

    const Instant retry = timing::at_ms(0) + kSoundRetryDelay;
    player.play(SoundRequest::bang(0), timing::at_ms(1000));
    audio.device = true;  // plugged in
    player.play(SoundRequest::bang(1), retry - Duration(1));
    EXPECT_EQ(audio.opens, 1);  // too soon to try again
    EXPECT_TRUE(audio.played.empty());
    player.play(SoundRequest::bang(2), retry);
    EXPECT_EQ(audio.opens, 2);
    EXPECT_EQ(audio.played, (std::vector<std::uint32_t>{1002}));

    SoundPlayer silent(nullptr, sounds.bank);  // no audio port at all
    silent.hold(timing::at_ms(0));
    silent.play(SoundRequest::bang(0), timing::at_ms(1));
    EXPECT_FALSE(silent.is_open());
}

TEST(SoundPlayer, VoicesGetTheGainTheMixLeavesAndNoneIsStartedSilent) {
    // Every bang is two samples, 0 and half of full scale, at 1000 Hz.
    TestBank sounds;
    WavLayout loud;
    loud.rate = 1000;
    loud.byte_rate = 2000;
    loud.samples = 2;
    loud.step = 16384;
    const std::vector<std::uint8_t> half = make_wav(loud);
    for (auto& bang : sounds.bank.bangs) bang = half;
    FakeAudio audio;
    SoundPlayer player(&audio, sounds.bank);
    for (int i = 0; i < 6; ++i) player.play(SoundRequest::bang(0), timing::at_ms(5));
    // At the same moment: three at the base level (0.25 each), the fourth gets what is
    // left under the ceiling, the rest nothing and are not started.
    const float fourth = (kMixCeiling - 3 * kMixBaseLevel * 0.5f) / 0.5f;
    ASSERT_EQ(audio.volumes.size(), 4u);
    EXPECT_EQ(audio.volumes[0], kMixBaseLevel);
    EXPECT_EQ(audio.volumes[2], kMixBaseLevel);
    EXPECT_FLOAT_EQ(audio.volumes[3], fourth);
    EXPECT_EQ(player.last_gain(), 0.0f);
    // A new output starts a new ledger: after a loss the first voice is at the base level.
    audio.lost = true;
    player.play(SoundRequest::bang(0), timing::at_ms(6));
    ASSERT_EQ(audio.volumes.size(), 5u);
    EXPECT_EQ(audio.volumes[4], kMixBaseLevel);
}

TEST(SoundPlayer, AVoiceIsReleasedAtTheFirstTidyAfterItsSoundEnded) {
    TestBank sounds;
    VoiceAudio audio;
    SoundPlayer player(&audio, sounds.bank);
    player.hold(timing::at_ms(0));
    for (std::size_t i = 0; i < 3; ++i) player.play(SoundRequest::bang(i), timing::at_ms(10));
    player.tidy(timing::at_ms(20));
    EXPECT_EQ(audio.live_voices(), 3u);  // still sounding: kept

    audio.finish_sounds();
    player.play(SoundRequest::crackle(), timing::at_ms(30));
    EXPECT_EQ(audio.live_voices(), 4u);  // ended, not yet released
    player.tidy(timing::at_ms(30));
    EXPECT_EQ(audio.live_voices(), 1u);  // the crackle still sounds

    audio.finish_sounds();
    player.tidy(timing::at_ms(40));
    EXPECT_EQ(audio.live_voices(), 0u);
    EXPECT_TRUE(player.is_open());  // released by the output, not by closing it
    EXPECT_TRUE(audio.live_at_close.empty());
}

TEST(SoundPlayer, LengthsAreRoundedUpToTheNanosecond) {
    const std::uint8_t bytes[12] = {};
    EXPECT_EQ(sound_length(PcmSound{1000, 1, bytes}), millis(6));
    EXPECT_EQ(sound_length(PcmSound{1000, 2, bytes}), millis(3));
    EXPECT_EQ(sound_length(PcmSound{44'100, 1, bytes}),
              Duration(136'055));  // 6e9 / 44100 = 136054.4…
    EXPECT_EQ(sound_length(PcmSound{0, 1, bytes}), Duration::zero());
}

}  // namespace
}  // namespace nivora
