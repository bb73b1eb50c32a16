/*
 * Wraps libgcrypt for SHA-256 digests and for Ed25519 key derivation, signing and verification,
 * and adds base64 in two alphabets and PEM armour for Ed25519 keys. Every entry point that touches
 * libgcrypt first passes through a one-time set-up, and the S-expressions built for a call are
 * freed by a small owning wrapper when the call returns. PEM keys are written as a fixed DER
 * prefix followed by the 32 key bytes, and read back by taking the last 32 bytes of the decoded
 * body. A test switch makes new digest contexts fail, so callers see no digest rather than a wrong
 * one.
 */
#include "maintenance/crypto.h"

#include <gcrypt.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

#include "base/file.h"

namespace nivora {

namespace {

void ensure_gcrypt() {
    static std::once_flag once;
    // call_once runs the set-up a single time even when several threads reach it together.
    std::call_once(once, [] {
        // The version check comes first because it initialises the library;
        // INITIALIZATION_FINISHED closes the set-up after the secure-memory setting.
        gcry_check_version(nullptr);
        // Only public data and verification go through here; secure memory would
        // need privileges the program does not have.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Owns an S-expression.
struct Sexp {
    gcry_sexp_t s = nullptr;
    Sexp() = default;
    // Copying is deleted so that two objects never release the same expression.
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(s); }
};

// The data of the token `name` inside `outer`, as raw bytes.
std::optional<Bytes> token_bytes(gcry_sexp_t outer, const char* name) {
    Sexp token;
    token.s = gcry_sexp_find_token(outer, name, 0);
    if (!token.s) return std::nullopt;
    size_t length = 0;
    // Element 0 of the found list is the token's name and element 1 its value; a token without a
    // data value yields nothing.
    const char* data = gcry_sexp_nth_data(token.s, 1, &length);
    if (!data) return std::nullopt;
    return Bytes(data, data + length);
}

constexpr std::string_view kStd =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Four symbols for each started group of three bytes: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit value, cut into four 6-bit indices into the alphabet.
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // A lone trailing byte gives two symbols: 0x41 becomes 0x410000, indices 16 and 16, so
        // "QQ", followed by "==" when padding.
        std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        // Two trailing bytes give three symbols and one padding sign.
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Decodes unpadded base64 symbols; rejects impossible lengths and stray bits.
std::optional<Bytes> decode_symbols(std::string_view text, std::string_view alphabet) {
    // Four symbols carry three bytes, so remainders of 2 and 3 give one and two bytes; a remainder
    // of 1 (6 bits) cannot hold a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        auto pos = alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Only the low bits are ever read, so older bits shifting out of the 32-bit accumulator do
        // no harm.
        acc = (acc << 6) | static_cast<std::uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    // Bits left over below a full byte must be zero: "QQ" leaves 4 zero bits and decodes to 0x41,
    // while "QR" leaves a 1 and is rejected.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// DER prefixes that the writers below place before the 32 key or seed bytes; the readers skip past
// them by keeping only the last 32 bytes.
constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::uint8_t kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

std::string armour(std::string_view label, const Bytes& der) {
    std::string b64 = base64_encode(der);
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    // Body lines hold at most 64 base64 characters, and each ends in a line feed.
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    out += "-----END " + std::string(label) + "-----\n";
    return out;
}

// The base64 characters between the first "-----BEGIN ...-----" line and the
// following "-----END", decoded with the standard alphabet.
std::optional<Bytes> dearmour(std::string_view pem) {
    auto begin = pem.find("-----BEGIN ");
    if (begin == std::string_view::npos) return std::nullopt;
    // Finds the closing dashes of the BEGIN line, searching after the 11 characters of "-----BEGIN
    // "; the body starts right after them.
    auto body = pem.find("-----", begin + 11);
    if (body == std::string_view::npos) return std::nullopt;
    body += 5;
    auto end = pem.find("-----END ", body);
    if (end == std::string_view::npos) return std::nullopt;
    std::string kept;
    // Line feeds and any other characters outside the standard alphabet and "=" are dropped before
    // decoding.
    for (char c : pem.substr(body, end - body)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/' || c == '=')
            kept += c;
    }
    return base64_decode(kept);
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> last_bytes(const std::optional<Bytes>& bytes) {
    if (!bytes || bytes->size() < N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    // Copies the final N bytes, whatever comes before them.
    std::memcpy(out.data(), bytes->data() + bytes->size() - N, N);
    return out;
}

std::atomic<bool> g_fail_digest_contexts{false};

}  // namespace

void fail_digest_contexts_for_testing(bool fail) {
    g_fail_digest_contexts.store(fail);
}

Sha256::Sha256() {
    ensure_gcrypt();
    // With the test switch on, handle_ stays null: update then does nothing and finish returns
    // nothing.
    if (g_fail_digest_contexts.load()) return;
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_SHA256, 0) == 0) handle_ = h;
}

Sha256::~Sha256() {
    gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha256::update(std::span<const std::uint8_t> data) {
    if (handle_ && !data.empty())
        gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data.data(), data.size());
}

void Sha256::update(std::string_view data) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::optional<std::array<std::uint8_t, 32>> Sha256::finish() {
    if (!handle_) return std::nullopt;
    // Reading finalises the digest inside the context; the 32 bytes are copied out before the
    // context can be closed.
    const unsigned char* d = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
    if (!d) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    std::memcpy(out.data(), d, out.size());
    return out;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High nibble first: 0xab gives "ab".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    Sha256 sha;
    sha.update(data);
    auto digest = sha.finish();
    return digest ? lower_hex(*digest) : std::string{};
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
    Sha256 sha;
    // Each piece that is read goes into the digest; a failed open or read discards the partial
    // digest.
    if (!read_file_pieces(path, [&](std::string_view piece) { sha.update(piece); }))
        return std::nullopt;
    auto digest = sha.finish();
    if (!digest) return std::nullopt;
    return lower_hex(*digest);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kStd, true);
}

std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    return decode_symbols(text.substr(0, text.size() - pad), kStd);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kUrl, false);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
    // No padding is accepted here, because "=" is not in the URL alphabet.
    return decode_symbols(text, kUrl);
}

std::optional<Ed25519PublicKey> read_ed25519_public_pem(std::string_view pem) {
    return last_bytes<32>(dearmour(pem));
}

std::optional<std::array<std::uint8_t, 32>> read_ed25519_private_pem(std::string_view pem) {
    return last_bytes<32>(dearmour(pem));
}

std::string ed25519_public_pem(const Ed25519PublicKey& key) {
    Bytes der(std::begin(kSpkiPrefix), std::end(kSpkiPrefix));
    der.insert(der.end(), key.begin(), key.end());
    return armour("PUBLIC KEY", der);
}

std::string ed25519_private_pem(const std::array<std::uint8_t, 32>& seed) {
    Bytes der(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix));
    der.insert(der.end(), seed.begin(), seed.end());
    return armour("PRIVATE KEY", der);
}

bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature) {
    ensure_gcrypt();
    Sexp pub, sig, data;
    // If any expression fails to build, the signature counts as invalid.
    if (gcry_sexp_build(&pub.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0)
        return false;
    // The 64-byte signature splits into r, its first 32 bytes, and s, its last 32.
    if (gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                        32, signature.data() + 32) != 0)
        return false;
    // The message goes in whole rather than pre-hashed, since Ed25519 hashes it internally with
    // SHA-512.
    if (gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    // Verification succeeds only when libgcrypt returns no error.
    return gcry_pk_verify(sig.s, data.s, pub.s) == 0;
}

std::optional<Ed25519PublicKey> ed25519_public_from_seed(const std::array<std::uint8_t, 32>& seed) {
    ensure_gcrypt();
    Sexp key;
    if (gcry_sexp_build(&key.s, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        32, seed.data()) != 0)
        return std::nullopt;
    gcry_ctx_t ctx = nullptr;
    // An elliptic-curve context built from the private key yields the public point as "q@eddsa".
    if (gcry_mpi_ec_new(&ctx, key.s, nullptr) != 0) return std::nullopt;
    gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
    std::optional<Ed25519PublicKey> out;
    if (q) {
        unsigned int nbits = 0;
        auto* raw = static_cast<const std::uint8_t*>(gcry_mpi_get_opaque(q, &nbits));
        // The bit length is rounded up to whole bytes: 256 bits give 32, and 264 give 33.
        std::size_t n = (nbits + 7) / 8;
        // Some versions prefix the compressed point with 0x40.
        if (raw && n == 33 && raw[0] == 0x40) {
            ++raw;
            --n;
        }
        // A point of any other size yields nothing.
        if (raw && n == 32) {
            out.emplace();
            std::memcpy(out->data(), raw, 32);
        }
        gcry_mpi_release(q);
    }
    // The context is released on every path once it has been created.
    gcry_ctx_release(ctx);
    return out;
}

std::optional<Ed25519KeyPair> ed25519_generate() {
    ensure_gcrypt();
    Ed25519KeyPair pair;
    // The seed comes from libgcrypt's strongest random level; the public key is derived from it.
    gcry_randomize(pair.seed.data(), pair.seed.size(), GCRY_VERY_STRONG_RANDOM);
    auto pub = ed25519_public_from_seed(pair.seed);
    if (!pub) return std::nullopt;
    pair.public_key = *pub;
    return pair;
}

std::optional<Ed25519Signature> ed25519_sign(const std::array<std::uint8_t, 32>& seed,
                                             std::string_view message) {
    ensure_gcrypt();
    Sexp key, data, sig;
    if (gcry_sexp_build(&key.s, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        32, seed.data()) != 0)
        return std::nullopt;
    if (gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return std::nullopt;
    if (gcry_pk_sign(&sig.s, data.s, key.s) != 0) return std::nullopt;
    auto r = token_bytes(sig.s, "r");
    auto s = token_bytes(sig.s, "s");
    // r and s must each be exactly 32 bytes to fill the signature; any other size yields nothing.
    if (!r || !s || r->size() != 32 || s->size() != 32) return std::nullopt;
    Ed25519Signature out{};
    std::memcpy(out.data(), r->data(), 32);
    std::memcpy(out.data() + 32, s->data(), 32);
    return out;
}

}  // namespace nivora
