#pragma once
// The cryptography of the updater: SHA-256, Ed25519 verification (libgcrypt),
// base64 in both alphabets, and reading a PEM-armoured Ed25519 public key.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nivora {

using Bytes = std::vector<std::uint8_t>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Incremental SHA-256. Owns a libgcrypt digest context; when the context cannot be
// created there is no digest at all (never a digest of zeros that could match).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);
    // The 32-byte digest, or nothing without a context; the object must not be
    // updated afterwards.
    std::optional<std::array<std::uint8_t, 32>> finish();

  private:
    void* handle_ = nullptr;
};

std::string lower_hex(std::span<const std::uint8_t> bytes);

// SHA-256 of a text as 64 lowercase hexadecimal characters; empty when there is no
// digest context (an empty text never equals a digest).
std::string sha256_hex(std::string_view data);

// SHA-256 of a file, read in 64 KiB pieces, as 64 lowercase hexadecimal characters.
// Nothing when the file cannot be opened or read, or there is no digest context.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

// For tests: makes every new digest context fail to open, as libgcrypt does when it
// runs out of memory or refuses the algorithm.
void fail_digest_contexts_for_testing(bool fail);

// Base64 with the standard alphabet ("+", "/") and "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<Bytes> base64_decode(std::string_view text);

// Base64 with the URL-safe alphabet ("-", "_") and no padding. Decoding rejects "=",
// the standard alphabet's "+" and "/", impossible lengths and non-zero trailing bits.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::optional<Bytes> base64url_decode(std::string_view text);

// The raw key from PEM text: the base64 characters between the BEGIN and END markers,
// decoded with the standard alphabet; at least 32 bytes, of which the last 32 are the
// key. Nothing when the markers are missing or the rule fails.
std::optional<Ed25519PublicKey> read_ed25519_public_pem(std::string_view pem);

// The 32-byte seed from a PKCS#8 PEM private key (the last 32 bytes of its DER).
std::optional<std::array<std::uint8_t, 32>> read_ed25519_private_pem(std::string_view pem);

// PEM texts of an Ed25519 key: SubjectPublicKeyInfo and PKCS#8, each line of base64
// no longer than 64 characters, ending with a line feed.
std::string ed25519_public_pem(const Ed25519PublicKey& key);
std::string ed25519_private_pem(const std::array<std::uint8_t, 32>& seed);

bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature);

// Signing and key generation, for the signing tool and the tests.
struct Ed25519KeyPair {
    std::array<std::uint8_t, 32> seed{};
    Ed25519PublicKey public_key{};
};
std::optional<Ed25519KeyPair> ed25519_generate();
std::optional<Ed25519PublicKey> ed25519_public_from_seed(const std::array<std::uint8_t, 32>& seed);
std::optional<Ed25519Signature> ed25519_sign(const std::array<std::uint8_t, 32>& seed,
                                             std::string_view message);

}  // namespace nivora
