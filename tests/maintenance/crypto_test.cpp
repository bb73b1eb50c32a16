/*
 * Tests SHA-256 over strings and files, strict base64 in both alphabets, Ed25519 key derivation,
 * signing and verifying, and reading Ed25519 keys from PEM text. Hex helpers turn the published
 * vectors into byte arrays, and the temporary folders and text writers come from the loopback test
 * support. A global switch makes every digest context fail, and it must be switched back before
 * the checks so that later tests digest normally. The last test ties the built-in update key to
 * the fixture key pair by build kind.
 */
#include "maintenance/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "maintenance/deployment.h"
#include "maintenance/loopback.h"

namespace nivora {
namespace {

// Reads two hex digits at a time with base 16; the loop condition drops a lone trailing digit.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Copies the decoded bytes into a zero-filled array, so any bytes after the hex runs out stay
// zero.
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
    auto bytes = from_hex(hex);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(CryptoSha256, KnownDigestsAndFilesAcrossPieces) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // 200,001 bytes: three full 64 KiB pieces and a short one.
    test::TempFolder folder;
    std::string data;
    // The char cast wraps, so the pattern spreads over every byte value; 200001 is 3 x 65536 plus
    // 3393.
    for (int i = 0; i < 200001; ++i) data += static_cast<char>(i * 31 + 7);
    test::write_text(folder.path() / "blob", data);
    EXPECT_EQ(file_sha256_hex(folder.path() / "blob"), sha256_hex(data));
    // A missing file and a folder both give no digest rather than an empty one.
    EXPECT_EQ(file_sha256_hex(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(file_sha256_hex(folder.path()), std::nullopt) << "a folder has no digest";
}

TEST(CryptoSha256, AFailedContextGivesNoDigest) {
    test::TempFolder folder;
    test::write_text(folder.path() / "blob", "abc");
    // While the switch is on, a file digest is nullopt, a text digest is the empty string, and
    // Sha256::finish has no value; switching it off before the EXPECTs means a failing check
    // cannot leave it on.
    fail_digest_contexts_for_testing(true);
    const auto file_digest = file_sha256_hex(folder.path() / "blob");
    const auto text_digest = sha256_hex("abc");
    Sha256 sha;
    sha.update("abc");
    const bool finished = sha.finish().has_value();
    fail_digest_contexts_for_testing(false);
    EXPECT_EQ(file_digest, std::nullopt);
    EXPECT_EQ(text_digest, "");
    EXPECT_FALSE(finished);
    EXPECT_EQ(file_sha256_hex(folder.path() / "blob"), sha256_hex("abc"));
}

TEST(CryptoBase64, RoundTripsBothAlphabets) {
    // Lengths 0 to 69 go through every remainder of three many times; 250 - i*7 wraps when cast to
    // a byte.
    for (std::size_t n = 0; n < 70; ++n) {
        Bytes data;
        for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(250 - i * 7));
        EXPECT_EQ(base64_decode(base64_encode(data)), data) << n;
        EXPECT_EQ(base64url_decode(base64url_encode(data)), data) << n;
        EXPECT_EQ(base64url_encode(data).find('='), std::string::npos);
    }
    // 0xfb 0xff splits into the 6-bit groups 62, 63 and 60 (with two zero bits added), which are
    // '+', '/' and '8' plus one '=' of padding; the URL alphabet uses '-' and '_' and omits the
    // padding.
    EXPECT_EQ(base64_encode(Bytes{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(base64url_encode(Bytes{0xfb, 0xff}), "-_8");
}

TEST(CryptoBase64, RejectsMalformedText) {
    struct Case {
        std::string_view text;
        bool url;
    };
    // The URL decoder refuses padding and the standard decoder requires it; '9' leaves the bits 01
    // after the last full byte, which neither decoder accepts.
    const Case rejected[] = {
        {"-_8=", true},   // padding
        {"+/8", true},    // standard alphabet
        {"-_9", true},    // non-zero trailing bits
        {"A", true},      // impossible length
        {"ab c", true},   // space
        {"-_8=", false},  // URL-safe alphabet
        {"+/8", false},   // missing padding
        {"+/9=", false},  // non-zero trailing bits
        {"=AAA", false},  // padding first
    };
    for (const auto& c : rejected) {
        auto decoded = c.url ? base64url_decode(c.text) : base64_decode(c.text);
        EXPECT_FALSE(decoded.has_value()) << c.text << (c.url ? " url" : " std");
    }
}

// RFC 8032, section 7.1, test 1 and test 2.
TEST(CryptoEd25519, VerifiesTheRfcVectorsAndRejectsChanges) {
    auto seed =
        array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    auto pub =
        array_from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    auto sig = array_from_hex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
        "f"
        "9b46bd25bf5f0595bbe24655141438e7a100b");
    // The first vector signs the empty message.
    EXPECT_TRUE(ed25519_verify(pub, "", sig));
    EXPECT_EQ(ed25519_public_from_seed(seed), pub);
    // Signing is deterministic, so the seed and message reproduce the published signature byte for
    // byte.
    EXPECT_EQ(ed25519_sign(seed, ""), sig);

    auto pub2 =
        array_from_hex<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    auto sig2 = array_from_hex<64>(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
        "f"
        "11d8c387b2eaeb4302aeeb00d291612bb0c00");
    // The second vector's message is the single byte 0x72.
    std::string msg2(1, '\x72');
    EXPECT_TRUE(ed25519_verify(pub2, msg2, sig2));
    EXPECT_FALSE(ed25519_verify(pub2, "s", sig2)) << "other message";
    auto bent = sig2;
    // Byte 40 lies in the second 32-byte half of the signature.
    bent[40] ^= 1;
    EXPECT_FALSE(ed25519_verify(pub2, msg2, bent)) << "changed signature";
    EXPECT_FALSE(ed25519_verify(pub, msg2, sig2)) << "other key";
}

TEST(CryptoEd25519, GeneratedKeysSignAndTheirPemReadsBack) {
    auto pair = ed25519_generate();
    ASSERT_TRUE(pair);
    auto sig = ed25519_sign(pair->seed, "nivora-update-v1:1.0.5:u:d");
    ASSERT_TRUE(sig);
    EXPECT_TRUE(ed25519_verify(pair->public_key, "nivora-update-v1:1.0.5:u:d", *sig));

    std::string pem = ed25519_public_pem(pair->public_key);
    // Three lines: the markers around 60 base64 characters (44 bytes of DER).
    EXPECT_EQ(pem.size(), 26 + 60 + 24 + 3);
    EXPECT_EQ(read_ed25519_public_pem(pem), pair->public_key);
    EXPECT_EQ(read_ed25519_private_pem(ed25519_private_pem(pair->seed)), pair->seed);
}

TEST(CryptoPem, ReadsOnlyTheBase64BetweenTheMarkers) {
    auto pub =
        array_from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::string body = ed25519_public_pem(pub);
    // Carriage returns, indentation and text outside the markers change nothing.
    std::string messy = "junk !!\r\n-----BEGIN PUBLIC KEY-----\r\n  " + body.substr(27, 30) +
                        " \r\n" + body.substr(57, 30) + "\r\n-----END PUBLIC KEY-----\r\ntrailer";
    EXPECT_EQ(read_ed25519_public_pem(messy), pub);

    // Only the last 32 bytes count, whatever comes before them.
    Bytes raw(40 + pub.size(), 0x11);
    std::copy(pub.begin(), pub.end(), raw.begin() + 40);
    EXPECT_EQ(read_ed25519_public_pem("-----BEGIN PUBLIC KEY-----\n" + base64_encode(raw) +
                                      "\n-----END PUBLIC KEY-----\n"),
              pub);

    // The rejected texts are empty input, a body that decodes to only 12 bytes, base64 without
    // markers, and 59 characters, which is not a valid base64 length.
    const std::string rejected[] = {
        "",
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n",  // 12 bytes
        "MCowBQYDK2VwAyEA11111111111111111111111111111111111111111111",              // no markers
        "-----BEGIN PUBLIC KEY-----\n" + body.substr(27, 59) + "\n-----END PUBLIC KEY-----\n",
    };
    for (const auto& pem : rejected) EXPECT_FALSE(read_ed25519_public_pem(pem)) << pem;
}

TEST(CryptoPem, OnlyDevelopmentBuildsTrustTheFixtureKey) {
    auto built_in = read_ed25519_public_pem(deployment().update_public_key_pem);
    ASSERT_TRUE(built_in);
    auto fixture = read_ed25519_private_pem(
        test::read_text(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/dev-update-private.pem"));
    ASSERT_TRUE(fixture);
    // The fixture private key matches the built-in public key exactly when the build is not a
    // release.
    EXPECT_EQ(ed25519_public_from_seed(*fixture) == built_in, !deployment().release);
    // The built-in PEM has three lines, each ending in a newline.
    EXPECT_EQ(std::count(deployment().update_public_key_pem.begin(),
                         deployment().update_public_key_pem.end(), '\n'),
              3);
}

}  // namespace
}  // namespace nivora
