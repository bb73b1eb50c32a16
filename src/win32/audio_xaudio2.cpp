#include "win32/audio_xaudio2.h"

#include <windows.h>

#include <mmdeviceapi.h>
#include <objbase.h>
#include <xaudio2.h>

#include <atomic>
#include <list>
#include <memory>

#include "win32/com_ptr.h"

namespace nivora {
namespace {

// The system's device enumerator class (MMDeviceEnumerator); the import libraries of
// the cross toolchain do not carry it.
constexpr CLSID kDeviceEnumerator = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};

constexpr UINT32 kProcessor1 = 0x00000001;  // XAUDIO2_DEFAULT_PROCESSOR of the 2.8/2.9 API
// The engine's "the device is gone" error (XAUDIO2_E_DEVICE_INVALIDATED).
constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88960004u);

using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, UINT32);

Result<void> check(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return {};
    return fail(std::string("audio: ") + what, static_cast<std::uint32_t>(hr));
}

// Playing voices; the engine marks a voice done from its own thread, the sound thread
// destroys it (a voice must not be destroyed from inside its callback).
struct Voice {
    IXAudio2SourceVoice* voice = nullptr;
    std::atomic<bool> done{false};
};

class EndOfSound final : public IXAudio2VoiceCallback {
  public:
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32) override {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void*) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void* context) override {
        static_cast<Voice*>(context)->done.store(true, std::memory_order_release);
    }
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void* context, HRESULT) override {
        static_cast<Voice*>(context)->done.store(true, std::memory_order_release);
    }
};

// The engine reports from its own thread that it has stopped for good: the device went
// away, or (where the engine does not follow the default device by itself) the default
// device changed. Every later call fails; only a new engine plays again.
class EngineFailure final : public IXAudio2EngineCallback {
  public:
    void STDMETHODCALLTYPE OnProcessingPassStart() override {}
    void STDMETHODCALLTYPE OnProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnCriticalError(HRESULT) override {
        failed.store(true, std::memory_order_release);
    }
    std::atomic<bool> failed{false};
};

class XAudio2Output final : public AudioOutput {
  public:
    XAudio2Output(bool com_initialised, HMODULE library, Com<IXAudio2> engine,
                  std::shared_ptr<std::atomic<std::size_t>> live)
        : com_(com_initialised),
          library_(library),
          live_(std::move(live)),
          engine_(std::move(engine)) {
        // Registered before the mastering voice exists, so no failure goes unseen.
        registered_ = SUCCEEDED(engine_->RegisterForCallbacks(&failure_));
    }

    // The mastering voice, made after the failure callback is in place.
    Result<> open_master() {
        return check(engine_->CreateMasteringVoice(&master_, XAUDIO2_DEFAULT_CHANNELS,
                                                   XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                                   AudioCategory_GameEffects),
                     "CreateMasteringVoice");
    }

    ~XAudio2Output() override {
        for (const auto& v : voices_) destroy(*v);
        voices_.clear();
        if (master_) master_->DestroyVoice();
        if (registered_) engine_->UnregisterForCallbacks(&failure_);
        engine_.reset();
        // The library stays loaded: the engine's threads may still be winding down.
        (void)library_;
        if (com_) CoUninitialize();
    }

    bool lost() const override { return failure_.failed.load(std::memory_order_acquire); }

    Result<> play(const PcmSound& sound, float volume) override {
        release_finished();
        if (sound.samples.empty() || sound.samples.size() > 0x7fffffffu)
            return fail("audio: empty or oversized sound");
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = sound.channels;
        format.nSamplesPerSec = sound.sample_rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = static_cast<WORD>(sound.channels * 2);
        format.nAvgBytesPerSec = sound.sample_rate * format.nBlockAlign;

        auto voice = std::make_unique<Voice>();
        const HRESULT created =
            engine_->CreateSourceVoice(&voice->voice, &format, 0, 2.0f, &callback_);
        if (created == kDeviceInvalidated) failure_.failed.store(true, std::memory_order_release);
        if (auto r = check(created, "CreateSourceVoice"); !r) return r;
        live_->fetch_add(1, std::memory_order_relaxed);
        XAUDIO2_BUFFER buffer{};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = static_cast<UINT32>(sound.samples.size());
        buffer.pAudioData = sound.samples.data();
        buffer.pContext = voice.get();
        // The volume is set while the voice has not started, so its very first sample
        // already plays at that level.
        HRESULT hr = voice->voice->SetVolume(volume, XAUDIO2_COMMIT_NOW);
        if (SUCCEEDED(hr)) hr = voice->voice->SubmitSourceBuffer(&buffer, nullptr);
        if (SUCCEEDED(hr)) hr = voice->voice->Start(0, XAUDIO2_COMMIT_NOW);
        if (FAILED(hr)) {
            destroy(*voice);
            return check(hr, "SubmitSourceBuffer");
        }
        voices_.push_back(std::move(voice));
        return {};
    }

    void release_ended() override { release_finished(); }

  private:
    void destroy(Voice& v) {
        v.voice->DestroyVoice();
        live_->fetch_sub(1, std::memory_order_relaxed);
    }

    void release_finished() {
        for (auto it = voices_.begin(); it != voices_.end();) {
            if ((*it)->done.load(std::memory_order_acquire)) {
                destroy(**it);
                it = voices_.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool com_;
    HMODULE library_;
    std::shared_ptr<std::atomic<std::size_t>> live_;  // the port's count of live voices
    EngineFailure failure_;
    bool registered_ = false;
    Com<IXAudio2> engine_;
    IXAudio2MasteringVoice* master_ = nullptr;
    EndOfSound callback_;
    std::list<std::unique_ptr<Voice>> voices_;
};

bool default_endpoint_exists() {
    Com<IMMDeviceEnumerator> devices;
    if (FAILED(CoCreateInstance(kDeviceEnumerator, nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), devices.put_void())))
        return false;
    Com<IMMDevice> endpoint;
    return SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.put()));
}

}  // namespace

Result<std::unique_ptr<AudioOutput>> XAudio2Audio::open_default_output() {
    const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool com = SUCCEEDED(co);
    auto give_up = [&](const char* what,
                       std::uint32_t code) -> Result<std::unique_ptr<AudioOutput>> {
        if (com) CoUninitialize();
        return fail(std::string("audio: ") + what, code);
    };
    if (!default_endpoint_exists()) return give_up("no default output device", 0x80070490u);

    // XAudio2 2.9 ships with Windows 10; 2.8 with Windows 8.
    HMODULE library = LoadLibraryExW(L"xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) library = LoadLibraryExW(L"xaudio2_8.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return give_up("no XAudio2", static_cast<std::uint32_t>(GetLastError()));
    auto create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "XAudio2Create")));
    if (!create) return give_up("no XAudio2Create", static_cast<std::uint32_t>(GetLastError()));

    Com<IXAudio2> engine;
    const HRESULT hr = create(engine.put(), 0, kProcessor1);
    if (FAILED(hr)) return give_up("XAudio2Create", static_cast<std::uint32_t>(hr));
    // From here the output owns the COM initialisation and the engine, and gives both
    // back when it is dropped.
    auto output = std::make_unique<XAudio2Output>(com, library, std::move(engine), voices_);
    if (auto opened = output->open_master(); !opened) return std::unexpected(opened.error());
    return std::unique_ptr<AudioOutput>(std::move(output));
}

std::size_t XAudio2Audio::live_voices() const {
    return voices_->load(std::memory_order_relaxed);
}

}  // namespace nivora
