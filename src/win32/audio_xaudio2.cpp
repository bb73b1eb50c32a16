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

class XAudio2Output final : public AudioOutput {
  public:
    XAudio2Output(bool com_initialised, HMODULE library, Com<IXAudio2> engine,
                  IXAudio2MasteringVoice* master)
        : com_(com_initialised), library_(library), engine_(std::move(engine)), master_(master) {}

    ~XAudio2Output() override {
        for (const auto& v : voices_) v->voice->DestroyVoice();
        voices_.clear();
        if (master_) master_->DestroyVoice();
        engine_.reset();
        // The library stays loaded: the engine's threads may still be winding down.
        (void)library_;
        if (com_) CoUninitialize();
    }

    Result<> play(const PcmSound& sound) override {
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
        if (auto r = check(engine_->CreateSourceVoice(&voice->voice, &format, 0, 2.0f, &callback_),
                           "CreateSourceVoice");
            !r)
            return r;
        XAUDIO2_BUFFER buffer{};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = static_cast<UINT32>(sound.samples.size());
        buffer.pAudioData = sound.samples.data();
        buffer.pContext = voice.get();
        HRESULT hr = voice->voice->SubmitSourceBuffer(&buffer, nullptr);
        if (SUCCEEDED(hr)) hr = voice->voice->Start(0, 0);
        if (FAILED(hr)) {
            voice->voice->DestroyVoice();
            return check(hr, "SubmitSourceBuffer");
        }
        voices_.push_back(std::move(voice));
        return {};
    }

  private:
    void release_finished() {
        for (auto it = voices_.begin(); it != voices_.end();) {
            if ((*it)->done.load(std::memory_order_acquire)) {
                (*it)->voice->DestroyVoice();
                it = voices_.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool com_;
    HMODULE library_;
    Com<IXAudio2> engine_;
    IXAudio2MasteringVoice* master_;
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
    auto give_up = [&](const char* what, std::uint32_t code) -> Result<std::unique_ptr<AudioOutput>> {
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
    HRESULT hr = create(engine.put(), 0, kProcessor1);
    if (FAILED(hr)) return give_up("XAudio2Create", static_cast<std::uint32_t>(hr));
    IXAudio2MasteringVoice* master = nullptr;
    hr = engine->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE,
                                      0, nullptr, nullptr, AudioCategory_GameEffects);
    if (FAILED(hr)) {
        engine.reset();
        return give_up("CreateMasteringVoice", static_cast<std::uint32_t>(hr));
    }
    return std::unique_ptr<AudioOutput>(
        std::make_unique<XAudio2Output>(com, library, std::move(engine), master));
}

}  // namespace nivora
