// nivora-sign: the publishing side of the updater.
//
//   nivora-sign keygen [--force] PRIVATE.pem PUBLIC.pem
//       Makes an Ed25519 key pair. The public file is what the build embeds
//       (NIVORA_UPDATE_PUBLIC_KEY_FILE); keep the private one offline. An existing
//       private key is never overwritten, an existing public key only with --force,
//       and the two paths must name two different files.
//   nivora-sign manifest --key PRIVATE.pem --version 1.0.5 --url URL --installer FILE
//                        [--public PUBLIC.pem] [--prefix TAG] [--origin ORIGIN]...
//                        [--out version.json]
//       Digests the installer and writes the signed manifest for /version.json. The
//       key must be an Ed25519 PKCS#8 private key. With --public, refuses unless the
//       private key belongs to that public key (the one the release build embeds).
//       The url must lie on one of the https origins the program accepts: those
//       given with --origin (dist.sh passes the release build's), or this build's.
//   nivora-sign pair PRIVATE.pem PUBLIC.pem
//       Succeeds when both are exactly Ed25519 keys of their kind and of one pair.
//   nivora-sign fingerprint PUBLIC.pem
//       Prints the key's fingerprint as the program logs it.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "maintenance/crypto.h"
#include "maintenance/deployment.h"
#include "maintenance/update.h"

namespace {

using namespace nivora;

int usage() {
    std::cerr << "usage: nivora-sign keygen [--force] PRIVATE.pem PUBLIC.pem\n"
                 "       nivora-sign manifest --key PRIVATE.pem --version V --url URL "
                 "--installer FILE [--public PUBLIC.pem] [--prefix TAG] [--origin ORIGIN]... "
                 "[--out FILE]\n"
                 "       nivora-sign pair PRIVATE.pem PUBLIC.pem\n"
                 "       nivora-sign fingerprint PUBLIC.pem\n";
    return 2;
}

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// A PEM text reduced to what identifies it: its BEGIN label and its base64 characters.
// Two texts of the same key compare equal however they are wrapped or line-ended.
std::optional<std::string> pem_essence(std::string_view pem) {
    constexpr std::string_view begin_marker = "-----BEGIN ";
    const auto begin = pem.find(begin_marker);
    if (begin == std::string_view::npos) return std::nullopt;
    const auto label_end = pem.find("-----", begin + begin_marker.size());
    if (label_end == std::string_view::npos) return std::nullopt;
    const std::string label(
        pem.substr(begin + begin_marker.size(), label_end - begin - begin_marker.size()));
    const auto end = pem.find("-----END " + label + "-----", label_end + 5);
    if (end == std::string_view::npos) return std::nullopt;
    std::string essence = label + ":";
    for (char c : pem.substr(label_end + 5, end - label_end - 5)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        essence += c;
    }
    return essence;
}

// The seed of an Ed25519 private key, only from exactly the PKCS#8 form this tool
// writes (label "PRIVATE KEY", 48 bytes of DER). Anything else, a public key above
// all, would otherwise yield 32 bytes of something and a signature nobody can check.
std::optional<std::array<std::uint8_t, 32>> strict_private_key(std::string_view pem) {
    auto seed = read_ed25519_private_pem(pem);
    auto essence = pem_essence(pem);
    if (!seed || !essence || *essence != pem_essence(ed25519_private_pem(*seed)))
        return std::nullopt;
    return seed;
}

// An Ed25519 public key, only from exactly its SubjectPublicKeyInfo form (label
// "PUBLIC KEY", 44 bytes of DER).
std::optional<Ed25519PublicKey> strict_public_key(std::string_view pem) {
    auto key = read_ed25519_public_pem(pem);
    auto essence = pem_essence(pem);
    if (!key || !essence || *essence != pem_essence(ed25519_public_pem(*key))) return std::nullopt;
    return key;
}

// "https://host[:port]" with nothing after it: the form the program's url check
// puts in front of "/".
bool is_https_origin(std::string_view origin) {
    constexpr std::string_view scheme = "https://";
    if (!origin.starts_with(scheme) || origin.size() == scheme.size()) return false;
    for (char c : origin.substr(scheme.size()))
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || c == '\\') return false;
    return true;
}

// A secret file is created with owner-only permissions from the start, and never
// over an existing file: there is no moment at which others could open it.
bool write_secret_file(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.close();
    return !out.fail();
}

int keygen(const std::string& private_path, const std::string& public_path, bool force) {
    std::error_code ec_private, ec_public;
    const auto private_file = std::filesystem::weakly_canonical(private_path, ec_private);
    const auto public_file = std::filesystem::weakly_canonical(public_path, ec_public);
    if (ec_private || ec_public || private_file == public_file) {
        std::cerr << "nivora-sign: the private and the public key need two different files\n";
        return 1;
    }
    if (std::filesystem::exists(private_path)) {
        std::cerr << "nivora-sign: " << private_path << " exists; not overwriting a key\n";
        return 1;
    }
    if (std::filesystem::exists(public_path) && !force) {
        std::cerr << "nivora-sign: " << public_path
                  << " exists; --force replaces it (builds that embed it will no longer "
                     "accept manifests signed with its key)\n";
        return 1;
    }
    auto pair = ed25519_generate();
    if (!pair) {
        std::cerr << "nivora-sign: key generation failed\n";
        return 1;
    }
    if (!write_secret_file(private_path, ed25519_private_pem(pair->seed))) {
        std::error_code ec;
        if (errno != EEXIST) std::filesystem::remove(private_path, ec);
        std::cerr << "nivora-sign: cannot write " << private_path << "\n";
        return 1;
    }
    if (!write_file(public_path, ed25519_public_pem(pair->public_key))) {
        std::cerr << "nivora-sign: cannot write " << public_path << "\n";
        return 1;
    }
    return 0;
}

int manifest(const std::map<std::string, std::string>& opt,
             const std::vector<std::string>& origins) {
    for (const char* required : {"--key", "--version", "--url", "--installer"})
        if (!opt.count(required)) return usage();
    auto pem = read_text(opt.at("--key"));
    auto seed = pem ? strict_private_key(*pem) : std::nullopt;
    if (!seed) {
        if (pem && pem_essence(*pem).value_or("").starts_with("PUBLIC KEY:"))
            std::cerr << "nivora-sign: " << opt.at("--key")
                      << " holds a public key; --key needs the private key\n";
        else
            std::cerr << "nivora-sign: no Ed25519 private key in " << opt.at("--key") << "\n";
        return 1;
    }
    if (opt.count("--public")) {
        auto public_pem = read_text(opt.at("--public"));
        auto expected = public_pem ? strict_public_key(*public_pem) : std::nullopt;
        if (!expected || ed25519_public_from_seed(*seed) != expected) {
            std::cerr << "nivora-sign: " << opt.at("--key") << " is not the private half of "
                      << opt.at("--public") << "\n";
            return 1;
        }
    }
    UpdateTrust trust;
    if (origins.empty()) {
        trust.site_origins = {std::string(deployment().site_origin_ru),
                              std::string(deployment().site_origin_en)};
    } else {
        trust.site_origins = origins;
    }
    for (const auto& origin : trust.site_origins) {
        if (!is_https_origin(origin)) {
            std::cerr << "nivora-sign: " << origin << " is not an https origin (https://host)\n";
            return 1;
        }
    }
    const std::string& version = opt.at("--version");
    const std::string& url = opt.at("--url");
    if (!version_fits_file_name(version)) {
        std::cerr << "nivora-sign: the program refuses versions with characters other than "
                     "0-9 A-Z a-z . + - _\n";
        return 1;
    }
    auto digest = file_sha256_hex(opt.at("--installer"));
    if (!digest) {
        std::cerr << "nivora-sign: cannot read " << opt.at("--installer") << "\n";
        return 1;
    }
    std::string prefix =
        opt.count("--prefix") ? opt.at("--prefix") : std::string(deployment().update_signed_prefix);
    auto sig = ed25519_sign(*seed, signed_update_message(prefix, version, url, *digest));
    auto pub = ed25519_public_from_seed(*seed);
    if (!sig || !pub) {
        std::cerr << "nivora-sign: signing failed\n";
        return 1;
    }
    // The program's own check of what it downloads: a manifest it would refuse (a url
    // that is not https or lies on another site) is never written.
    trust.signed_prefix = prefix;
    trust.public_key = *pub;
    const UpdateManifest signed_manifest{version, url, *digest, base64url_encode(*sig)};
    if (!verify_manifest(signed_manifest, trust)) {
        if (!url.starts_with("https://")) {
            std::cerr << "nivora-sign: " << url
                      << " is not an https address; the program "
                         "downloads only over https\n";
        } else {
            std::cerr << "nivora-sign: " << url << " is not on ";
            for (std::size_t i = 0; i < trust.site_origins.size(); ++i)
                std::cerr << (i ? " or " : "") << trust.site_origins[i] << "/";
            std::cerr << "; the program downloads only from its own sites\n";
        }
        return 1;
    }
    nlohmann::json m = {{"version", version},
                        {"url", url},
                        {"sha256", *digest},
                        {"signature", signed_manifest.signature}};
    std::string text = m.dump(2) + "\n";
    if (opt.count("--out")) {
        if (!write_file(opt.at("--out"), text)) {
            std::cerr << "nivora-sign: cannot write " << opt.at("--out") << "\n";
            return 1;
        }
    } else {
        std::cout << text;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "keygen") {
        bool force = false;
        std::vector<std::string> paths;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--force") {
                force = true;
            } else if (arg.starts_with("-")) {
                std::cerr << "nivora-sign: unknown option " << arg << "\n";
                return usage();
            } else {
                paths.push_back(arg);
            }
        }
        if (paths.size() != 2) return usage();
        return keygen(paths[0], paths[1], force);
    }
    if (command == "manifest") {
        static const std::set<std::string> known = {"--key",    "--version", "--url", "--installer",
                                                    "--public", "--prefix",  "--out"};
        if ((argc - 2) % 2 != 0) return usage();
        std::map<std::string, std::string> opt;
        std::vector<std::string> origins;  // the one option that may be repeated
        for (int i = 2; i + 1 < argc; i += 2) {
            const std::string name = argv[i];
            if (name == "--origin") {
                origins.push_back(argv[i + 1]);
                continue;
            }
            if (!known.count(name)) {
                std::cerr << "nivora-sign: unknown option " << name << "\n";
                return usage();
            }
            if (!opt.emplace(name, argv[i + 1]).second) {
                std::cerr << "nivora-sign: " << name << " given twice\n";
                return usage();
            }
        }
        return manifest(opt, origins);
    }
    if (command == "pair") {
        if (argc != 4) return usage();
        auto private_pem = read_text(argv[2]);
        auto public_pem = read_text(argv[3]);
        auto seed = private_pem ? strict_private_key(*private_pem) : std::nullopt;
        auto key = public_pem ? strict_public_key(*public_pem) : std::nullopt;
        if (!seed) {
            std::cerr << "nivora-sign: no Ed25519 private key in " << argv[2] << "\n";
            return 1;
        }
        if (!key) {
            std::cerr << "nivora-sign: no Ed25519 public key in " << argv[3] << "\n";
            return 1;
        }
        if (ed25519_public_from_seed(*seed) != key) {
            std::cerr << "nivora-sign: " << argv[2] << " is not the private half of " << argv[3]
                      << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "fingerprint") {
        if (argc != 3) return usage();
        auto pem = read_text(argv[2]);
        auto key = pem ? strict_public_key(*pem) : std::nullopt;
        auto fingerprint = key ? update_key_fingerprint(*pem) : std::nullopt;
        if (!fingerprint) {
            std::cerr << "nivora-sign: no Ed25519 public key in " << argv[2] << "\n";
            return 1;
        }
        std::cout << *fingerprint << "\n";
        return 0;
    }
    return usage();
}
