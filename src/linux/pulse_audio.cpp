/*
 * PulseOutput owns a threaded main loop, its context and one playback stream. open() starts the
 * loop and then, holding its lock, waits for the context and then the stream to become ready,
 * within a time limit. play() adds voices under the loop lock. on_write mixes those voices on the
 * loop's thread, and release_ended drops the ones that have finished. The state callbacks set
 * failed_, which lost() reads from other threads. A counter shared with PulseAudio follows how
 * many voices are live across all outputs.
 */
#include "linux/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linux/pcm_mix.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

// The stream asks for about 50 ms of sound ahead: a bang is heard soon after it is
// played, and a busy machine still has time to mix the next piece.
constexpr pa_usec_t kTargetLatencyUs = 50'000;

class PulseOutput final : public AudioOutput {
  public:
    explicit PulseOutput(std::shared_ptr<std::atomic<std::size_t>> live) : live_(std::move(live)) {}

    // The loop is stopped first, so no callback runs while the stream and the context are torn
    // down. The loop is freed last.
    ~PulseOutput() override {
        // With the loop's thread stopped nothing else touches the objects.
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
        // Voices still held when the output goes are taken off the shared count here.
        live_->fetch_sub(voices_.size(), std::memory_order_relaxed);
    }

    // Any early return leaves the objects built so far in their fields, and the destructor frees
    // them.
    Result<> open() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return fail("audio: no PulseAudio main loop");
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        context_ = pa_context_new(api, "Nivora");
        if (!context_) return fail("audio: no PulseAudio context");
        // The state callback is set before connecting, so every state change wakes the wait in
        // connect_stream.
        pa_context_set_state_callback(context_, &PulseOutput::on_context_state, this);
        // No server of our own: without one the program stays silent.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(server_error("no sound server"));
        if (pa_threaded_mainloop_start(loop_) < 0)
            return fail("audio: the main loop did not start");

        // The lock is held through connect_stream. pa_threaded_mainloop_wait releases it while
        // waiting, so the callbacks can run meanwhile.
        Locked lock(loop_);
        // Fires kPulseOpenLimitMs after now: 3000 ms becomes 3,000,000 microseconds on the loop's
        // clock. If the event cannot be made, timed_out_ is never set.
        pa_time_event* limit = pa_context_rttime_new(
            context_, pa_rtclock_now() + static_cast<pa_usec_t>(kPulseOpenLimitMs) * 1000,
            &PulseOutput::on_time_limit, this);
        Result<> opened = connect_stream();
        // The event is freed whether or not it fired, so it cannot fire after open has returned.
        if (limit) api->time_free(limit);
        if (opened) {
            const char* server = pa_context_get_server(context_);
            server_ = server ? server : "?";
        }
        return opened;
    }

    // The server's address, once open.
    const std::string& server() const { return server_; }

    bool lost() const override { return failed_.load(std::memory_order_acquire); }

    Result<> play(const PcmSound& sound, float volume) override {
        // Finished voices are dropped first, so they do not count towards kPulseMaxVoices.
        release_ended();
        if (mixed_length(sound) == 0) return fail("audio: empty sound");
        if (lost()) return fail("audio: the sound server went away");
        Locked lock(loop_);
        if (voices_.size() >= kPulseMaxVoices) return fail("audio: too many sounds at once");
        voices_.push_back(MixVoice{sound, volume});
        // Each voice adds one to the shared count. release_ended and the destructor subtract the
        // same voices again.
        live_->fetch_add(1, std::memory_order_relaxed);
        return {};
    }

    void release_ended() override {
        Locked lock(loop_);
        // remove_if gathers the ended voices at the tail, and their number is taken off the count
        // before they are erased.
        const auto ended = std::remove_if(voices_.begin(), voices_.end(),
                                          [](const MixVoice& v) { return voice_ended(v); });
        live_->fetch_sub(static_cast<std::size_t>(voices_.end() - ended),
                         std::memory_order_relaxed);
        voices_.erase(ended, voices_.end());
    }

  private:
    // Holds the loop lock for one scope, so every early return in open and play also unlocks it.
    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop) : loop(loop) {
            pa_threaded_mainloop_lock(loop);
        }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        pa_threaded_mainloop* loop;
    };

    std::string server_error(const char* what) const {
        return std::string("audio: ") + what + " (" + pa_strerror(pa_context_errno(context_)) + ")";
    }

    // With the loop locked: the context ready, then the stream.
    Result<> connect_stream() {
        // READY is checked before timed_out_, so a context that became ready just as the limit
        // fired still counts as open. Each wake-up comes from on_context_state or on_time_limit.
        while (true) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) return fail(server_error("no sound server"));
            if (timed_out_) return fail("audio: the sound server did not answer");
            pa_threaded_mainloop_wait(loop_);
        }
        // The format matches what mix_voices writes: signed 16-bit little-endian samples,
        // kMixRate, two channels.
        const pa_sample_spec format{PA_SAMPLE_S16LE, kMixRate,
                                    static_cast<std::uint8_t>(kMixChannels)};
        stream_ = pa_stream_new(context_, "Fireworks", &format, nullptr);
        if (!stream_) return fail(server_error("no stream"));
        pa_stream_set_state_callback(stream_, &PulseOutput::on_stream_state, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::on_write, this);
        // Fields set to -1 leave the choice to the server. tlength is 50 ms, which at 44100 Hz and
        // 4 bytes a frame is 2205 frames, or 8820 bytes.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &format));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // PA_STREAM_ADJUST_LATENCY asks the server to fit its own buffering to tlength.
        if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr) < 0)
            return fail(server_error("the stream was refused"));
        while (true) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) return {};
            if (!PA_STREAM_IS_GOOD(state)) return fail(server_error("the stream failed"));
            if (timed_out_) return fail("audio: the sound server did not open the stream");
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // The callbacks run on the loop's thread with the loop locked.
    static void on_context_state(pa_context* context, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        // A failed or terminated state marks the output lost. The release store pairs with the
        // acquire load in lost().
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            out->failed_.store(true, std::memory_order_release);
        // Wakes the thread waiting in connect_stream. The 0 means that thread is not expected to
        // accept anything back.
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    static void on_stream_state(pa_stream* stream, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            out->failed_.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    static void on_time_limit(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        out->timed_out_ = true;
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    // The server wants `bytes` more: the mix of the voices from where each has got
    // to, silence where none plays.
    static void on_write(pa_stream* stream, std::size_t bytes, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        void* data = nullptr;
        std::size_t size = bytes;
        // The server may change `size`. If the buffer cannot be had, nothing is written this time.
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        constexpr std::size_t kFrameBytes = sizeof(std::int16_t) * kMixChannels;
        // Rounds down to whole frames: 8822 bytes becomes 8820.
        size -= size % kFrameBytes;
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        // The callback runs with the loop locked, which is the same lock play and release_ended
        // take before touching voices_.
        mix_voices(out->voices_, std::span<std::int16_t>(static_cast<std::int16_t*>(data),
                                                         size / sizeof(std::int16_t)));
        pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
    }

    std::shared_ptr<std::atomic<std::size_t>> live_;  // the port's count of live voices
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> failed_{false};
    std::string server_;
    bool timed_out_ = false;        // under the loop's lock
    std::vector<MixVoice> voices_;  // under the loop's lock
};

}  // namespace

Result<std::unique_ptr<AudioOutput>> PulseAudio::open_default_output() {
    // The output gets a share of the counter, so live_voices keeps seeing its voices wherever the
    // output lives.
    auto output = std::make_unique<PulseOutput>(voices_);
    if (Result<> opened = output->open(); !opened) {
        // The sound player tries again at later sounds; one line says why it is silent.
        log_line_once(opened.error().message, opened.error().message);
        return std::unexpected(opened.error());
    }
    log_line("audio: playing through the sound server at " + output->server());
    return std::unique_ptr<AudioOutput>(std::move(output));
}

std::size_t PulseAudio::live_voices() const {
    return voices_->load(std::memory_order_relaxed);
}

}  // namespace nivora
