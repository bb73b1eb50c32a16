/*
 * Plays fireworks sound on a thread of its own. SoundService::start creates a bounded message
 * channel, a closing flag and a one-slot reply channel, shares them with the thread, and waits
 * briefly for the thread's reply. The loop in play_requests passes each Play, Hold or Release
 * message to a SoundPlayer and otherwise sleeps until the player's next timer. Closing sets the
 * flag before closing the senders, then waits for the ended promise within a time limit.
 */
#include "fireworks/sound.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/thread.h"
#include "fireworks/sound_player.h"

namespace nivora {
namespace {

void handle(SoundPlayer& player, const SoundMessage& message, Instant now) {
    switch (message.kind) {
        case SoundMessage::Kind::Play:
            player.play(message.request, now);
            break;
        case SoundMessage::Kind::Hold:
            player.hold(now);
            break;
        case SoundMessage::Kind::Release:
            player.release(now);
            break;
    }
}

// The reply says only whether audio exists; without audio the receiving end is closed at once so
// the thread can end while posts are dropped.
void play_requests(Audio* audio, Clock& clock, const SoundBank& bank,
                   Channel<SoundMessage>& requests, const std::atomic<bool>& closing,
                   Channel<bool>& reply, const std::function<void()>& before_reply) {
    if (before_reply) before_reply();
    reply.send(audio != nullptr);
    if (!audio) {
        requests.close_receiver();
        return;
    }
    SoundPlayer player(audio, bank);  // the output it holds is closed when it goes
    for (;;) {
        std::optional<SoundMessage> message;
        if (const std::optional<Instant> due = player.wake_at()) {
            // An overdue timer gives a zero wait rather than a negative one, so it is served at
            // once.
            const Duration wait = std::max(*due - clock.now(), Duration::zero());
            message = requests.receive_for(wait);
            // Nothing came: either the time is up or every sender has gone.
            if (!message && closing.load(std::memory_order_acquire)) return;
        } else {
            message = requests.receive();
            if (!message) return;  // every sender has gone
        }
        const Instant now = clock.now();
        // tidy runs after every wake, whether a message came or the wait timed out, so timers fire
        // without any message.
        if (message) handle(player, *message, now);
        player.tidy(now);
    }
}

void sound_thread(Audio* audio, Clock* clock, SoundBank bank,
                  std::shared_ptr<Channel<SoundMessage>> requests,
                  std::shared_ptr<std::atomic<bool>> closing, std::shared_ptr<Channel<bool>> reply,
                  std::function<void()> before_reply, std::promise<void> ended) {
    setup_current_thread("nivora-sound");
    play_requests(audio, *clock, bank, *requests, *closing, *reply, before_reply);
    // The promise is set only after play_requests returns, when the SoundPlayer and its output are
    // already gone; close_within waits on it.
    ended.set_value();
}

}  // namespace

std::span<const std::uint8_t> pick_sound(const SoundBank& bank, SoundRequest request) {
    if (request.kind == SoundRequest::Kind::Crackle) return bank.crackle;
    // Bang indices wrap modulo kBangSounds, so index 13 with eleven bangs plays bang 2.
    return bank.bangs[request.index % kBangSounds];
}

SoundService::~SoundService() {
    (void)close_within(kSoundCloseLimit);
}

void SoundService::close_channel() {
    if (!requests_) return;
    // Stored with release before the senders close; the thread reads it with acquire after an
    // empty timed receive to tell a closed channel from an expired timer.
    closing_->store(true, std::memory_order_release);
    requests_->close_senders();
}

bool SoundService::close_within(std::chrono::milliseconds limit) {
    close_channel();
    if (!thread_.joinable()) return true;
    // Detaching keeps std::thread's destructor from terminating the program; the thread keeps its
    // own shared copies of the channels.
    if (ended_.wait_for(limit) != std::future_status::ready) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

void SoundService::close_and_wait() {
    close_channel();
    if (thread_.joinable()) thread_.join();
}

void SoundService::start(Audio* audio, Clock& clock, SoundBank bank) {
    // requests_ doubles as the started flag, so a second call returns here.
    if (requests_) return;
    requests_ = std::make_shared<Channel<SoundMessage>>(kSoundQueue);
    closing_ = std::make_shared<std::atomic<bool>>(false);
    auto reply = std::make_shared<Channel<bool>>(1);
    std::promise<void> ended;
    ended_ = ended.get_future();
    // The clock is passed by address and must outlive the thread, while the bank is copied into
    // it.
    thread_ = std::thread(sound_thread, audio, &clock, bank, requests_, closing_, reply,
                          seams_.before_reply, std::move(ended));
    // The answer itself does not matter: without an audio port the thread just ends.
    if (seams_.wait_for_reply)
        (void)seams_.wait_for_reply(*reply, kSoundStartLimit);
    else
        (void)reply->receive_for(kSoundStartLimit);
}

void SoundService::post(SoundRequest request) {
    // Before start, requests_ is null and the request is dropped.
    if (requests_) (void)requests_->send({SoundMessage::Kind::Play, request});
}

void SoundService::hold(bool on) {
    if (requests_)
        (void)requests_->send({on ? SoundMessage::Kind::Hold : SoundMessage::Kind::Release, {}});
}

}  // namespace nivora
