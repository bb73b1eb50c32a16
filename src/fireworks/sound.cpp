#include "fireworks/sound.h"

#include <chrono>

#include "base/thread.h"
#include "fireworks/wav.h"

namespace nivora {
namespace {

void play_requests(Audio* audio, const SoundBank& bank, Channel<SoundRequest>& requests,
                   Channel<bool>& reply) {
    Result<std::unique_ptr<AudioOutput>> output =
        audio ? audio->open_default_output() : fail("sound: no audio port");
    reply.send(output.has_value());
    if (!output) {
        requests.close_receiver();
        return;
    }
    while (const std::optional<SoundRequest> request = requests.receive()) {
        const Result<PcmSound> sound = read_wav(pick_sound(bank, *request));
        if (!sound) continue;  // a sound that cannot be read is skipped
        (void)(*output)->play(*sound);
    }
}

void sound_thread(Audio* audio, SoundBank bank, std::shared_ptr<Channel<SoundRequest>> requests,
                  std::shared_ptr<Channel<bool>> reply, std::promise<void> ended) {
    setup_current_thread("nivora-sound");
    play_requests(audio, bank, *requests, *reply);  // the output is closed when it returns
    ended.set_value();
}

}  // namespace

std::span<const std::uint8_t> pick_sound(const SoundBank& bank, SoundRequest request) {
    if (request.kind == SoundRequest::Kind::Crackle) return bank.crackle;
    return bank.bangs[request.index % BANG_SOUNDS];
}

SoundService::~SoundService() { (void)close_within(SOUND_CLOSE_LIMIT); }

bool SoundService::close_within(std::chrono::milliseconds limit) {
    if (requests_) requests_->close_senders();
    if (!thread_.joinable()) return true;
    if (ended_.wait_for(limit) != std::future_status::ready) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

void SoundService::close_and_wait() {
    if (requests_) requests_->close_senders();
    if (thread_.joinable()) thread_.join();
}

void SoundService::start(Audio* audio, SoundBank bank) {
    if (requests_) return;
    requests_ = std::make_shared<Channel<SoundRequest>>(SOUND_QUEUE);
    auto reply = std::make_shared<Channel<bool>>(1);
    std::promise<void> ended;
    ended_ = ended.get_future();
    thread_ = std::thread(sound_thread, audio, bank, requests_, reply, std::move(ended));
    // The answer itself does not matter: a failed output just ends the thread.
    (void)reply->receive_for(std::chrono::seconds(2));
}

void SoundService::post(SoundRequest request) {
    if (requests_) (void)requests_->send(request);
}

}  // namespace nivora
