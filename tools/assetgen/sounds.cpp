// nivora-assetgen sounds: the eleven bangs and the crackle of the fireworks, synthesised
// from seeded noise and sines. A bang is a sharp noise transient, a low thump that
// sinks in pitch, a rumbling noise tail and a softer echo off distant walls; every bang
// draws its own pitch, brightness, length of tail and echo delay, so consecutive bursts
// sound different. The crackle is hundreds of tiny random snaps that thin out over four
// seconds. Mono, 16-bit, 44 100 samples a second, as RIFF/WAVE.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/pi.h"
#include "base/rng.h"
#include "family.h"

namespace nivora::assetgen {
namespace {

constexpr double kRate = 44'100.0;

// Lengths in seconds, bang 0 to bang 10.
constexpr std::array<double, 11> kBangSeconds = {2.37, 1.87, 2.39, 1.85, 2.37, 2.42,
                                                 2.30, 2.07, 1.87, 2.44, 1.30};
constexpr double kCrackleSeconds = 4.02;

std::size_t samples_for(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * kRate));
}

struct Noise {
    XorShift64 rng;
    explicit Noise(std::uint64_t seed) : rng{seed | 1u} {}
    double uniform() { return static_cast<double>(rng.unit()); }  // [0, 1)
    double white() { return 2.0 * uniform() - 1.0; }              // [−1, 1)
    double between(double a, double b) { return a + (b - a) * uniform(); }
};

// One-pole low-pass, cut-off in hertz.
struct LowPass {
    double a = 0.0, y = 0.0;
    explicit LowPass(double cutoff) : a(1.0 - std::exp(-2.0 * kPiDouble * cutoff / kRate)) {}
    double operator()(double x) { return y += a * (x - y); }
};

struct BangVoice {
    double thump_from, thump_to, thump_decay;  // Hz, Hz, s
    double crack_decay, crack_level;           // s, gain
    double tail_cutoff, tail_decay, tail_level;
    double echo_delay, echo_gain, echo2_delay, echo2_gain;
};

BangVoice voice_for(std::size_t index, Noise& n) {
    BangVoice v;
    v.thump_from = n.between(85.0, 150.0);
    v.thump_to = n.between(34.0, 52.0);
    v.thump_decay = n.between(0.07, 0.19);
    v.crack_decay = n.between(0.0015, 0.0045);
    v.crack_level = n.between(0.7, 1.0);
    v.tail_cutoff = n.between(700.0, 2600.0);
    v.tail_decay = n.between(0.22, 0.5);
    v.tail_level = n.between(0.35, 0.6);
    v.echo_delay = n.between(0.16, 0.42);
    v.echo_gain = n.between(0.22, 0.38);
    v.echo2_delay = v.echo_delay + n.between(0.25, 0.6);
    v.echo2_gain = v.echo_gain * n.between(0.35, 0.6);
    // The short last bang is a small, bright report.
    if (index == 10) {
        v.thump_from += 40.0;
        v.tail_decay *= 0.6;
    }
    return v;
}

void normalise(std::vector<double>& s, double peak) {
    double top = 0.0;
    for (double x : s) top = std::max(top, std::fabs(x));
    if (top > 0.0)
        for (double& x : s) x *= peak / top;
}

// The last `seconds` fade to zero so the sound ends without a click.
void fade_out(std::vector<double>& s, double seconds) {
    const std::size_t n = std::min(s.size(), samples_for(seconds));
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i) / static_cast<double>(n);
        s[s.size() - 1 - i] *= k * k;
    }
}

std::vector<double> bang(std::size_t index) {
    Noise n(0x6a09e667f3bcc909ULL + index * 0x9e3779b97f4a7c15ULL);
    const BangVoice v = voice_for(index, n);
    const std::size_t count = samples_for(kBangSeconds[index]);
    std::vector<double> dry(count, 0.0);

    LowPass tail_filter(v.tail_cutoff), rumble_filter(180.0), crack_filter(9000.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Sharp transient: bright noise gone within a few milliseconds.
        const double crack = v.crack_level * std::exp(-t / v.crack_decay) * crack_filter(n.white());
        // Low thump: a sine falling in pitch, with a 2 ms attack.
        const double f = v.thump_to + (v.thump_from - v.thump_to) * std::exp(-t / 0.06);
        phase += 2.0 * kPiDouble * f / kRate;
        const double attack = std::min(t / 0.002, 1.0);
        const double thump = 0.9 * attack * std::exp(-t / v.thump_decay) * std::sin(phase);
        // Noise tail: filtered noise, with a slow rumble under it.
        const double w = n.white();
        const double tail_env = std::min(t / 0.004, 1.0) * std::exp(-t / v.tail_decay);
        const double tail =
            v.tail_level * tail_env * (tail_filter(w) * 2.2 + rumble_filter(w) * 5.0);
        dry[i] = crack + thump + tail;
    }
    // Echoes: the dry sound again, later, softer and duller.
    std::vector<double> out = dry;
    LowPass echo_filter(900.0), echo2_filter(500.0);
    const std::size_t d1 = samples_for(v.echo_delay), d2 = samples_for(v.echo2_delay);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= d1) out[i] += v.echo_gain * echo_filter(dry[i - d1]);
        if (i >= d2) out[i] += v.echo2_gain * echo2_filter(dry[i - d2]);
    }
    fade_out(out, 0.25);
    normalise(out, 0.89);
    return out;
}

std::vector<double> crackle() {
    Noise n(0xbb67ae8584caa73bULL);
    const std::size_t count = samples_for(kCrackleSeconds);
    std::vector<double> out(count, 0.0);
    // A faint fizz under the snaps.
    LowPass fizz_filter(5000.0);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = 0.04 * std::exp(-t / 1.6) * (n.white() - fizz_filter(n.white()));
    }
    // The snaps: dense at first, thinning out; each a few milliseconds of bright noise.
    constexpr int kSnaps = 900;
    for (int s = 0; s < kSnaps; ++s) {
        const double u = n.uniform();
        const double at = (kCrackleSeconds - 0.3) * (1.0 - std::sqrt(1.0 - u));  // more early on
        const double length = n.between(0.0008, 0.006);
        const double level = n.between(0.15, 1.0) * std::exp(-at / 2.2);
        const double cutoff = n.between(2500.0, 12000.0);
        LowPass tone(cutoff);
        const std::size_t start = samples_for(at);
        const std::size_t len = std::max<std::size_t>(samples_for(length), 8);
        for (std::size_t k = 0; k < len && start + k < count; ++k) {
            const double env = std::exp(-static_cast<double>(k) / (static_cast<double>(len) * 0.3));
            out[start + k] += level * env * (n.white() - 0.6 * tone(n.white()));
        }
    }
    fade_out(out, 0.2);
    normalise(out, 0.85);
    return out;
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

std::vector<std::uint8_t> wav_bytes(const std::vector<double>& samples) {
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> b;
    b.reserve(44 + data_size);
    put_tag(b, "RIFF");
    put32(b, 36 + data_size);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 1);  // mono
    put32(b, static_cast<std::uint32_t>(kRate));
    put32(b, static_cast<std::uint32_t>(kRate) * 2);
    put16(b, 2);
    put16(b, 16);
    put_tag(b, "data");
    put32(b, data_size);
    for (double x : samples) {
        const long v = std::lround(std::clamp(x, -1.0, 1.0) * 32767.0);
        put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
    return b;
}

bool write(const std::filesystem::path& path, const std::vector<double>& samples) {
    const std::vector<std::uint8_t> bytes = wav_bytes(samples);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "sounds: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

int generate(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder / "sounds";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (std::size_t i = 0; i < kBangSeconds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bang-%02zu.wav", i);
        if (!write(dir / name, bang(i))) return 1;
    }
    return write(dir / "crackle.wav", crackle()) ? 0 : 1;
}

const FamilyRegistration sounds_family{
    {"sounds", "the eleven firework bangs and the crackle (assets/sounds/*.wav)", generate}};

}  // namespace
}  // namespace nivora::assetgen
