// nivora-sign: the publishing side of the updater.
//
//   nivora-sign keygen [--force] PRIVATE.pem PUBLIC.pem
//       Makes an Ed25519 key pair. The public file is what the build embeds
//       (NIVORA_UPDATE_PUBLIC_KEY_FILE); keep the private one offline. An existing
//       private key is never overwritten, an existing public key only with --force.
//   nivora-sign manifest --key PRIVATE.pem --version 1.0.5 --url URL --installer FILE
//                        [--public PUBLIC.pem] [--prefix TAG] [--out version.json]
//       Digests the installer and writes the signed manifest for /version.json. With
//       --public, refuses unless the private key belongs to that public key (the one
//       the release build embeds).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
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
                 "--installer FILE [--public PUBLIC.pem] [--prefix TAG] [--out FILE]\n";
    return 2;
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

int manifest(const std::map<std::string, std::string>& opt) {
    for (const char* required : {"--key", "--version", "--url", "--installer"})
        if (!opt.count(required)) return usage();
    std::ifstream key_in(opt.at("--key"), std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(key_in)), std::istreambuf_iterator<char>());
    auto seed = read_ed25519_private_pem(pem);
    if (!seed) {
        std::cerr << "nivora-sign: no Ed25519 private key in " << opt.at("--key") << "\n";
        return 1;
    }
    if (opt.count("--public")) {
        std::ifstream public_in(opt.at("--public"), std::ios::binary);
        std::string public_pem((std::istreambuf_iterator<char>(public_in)),
                               std::istreambuf_iterator<char>());
        auto expected = read_ed25519_public_pem(public_pem);
        if (!expected || ed25519_public_from_seed(*seed) != expected) {
            std::cerr << "nivora-sign: " << opt.at("--key") << " is not the private half of "
                      << opt.at("--public") << "\n";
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
    if (!sig || !pub ||
        !ed25519_verify(*pub, signed_update_message(prefix, version, url, *digest), *sig)) {
        std::cerr << "nivora-sign: signing failed\n";
        return 1;
    }
    nlohmann::json m = {{"version", version},
                        {"url", url},
                        {"sha256", *digest},
                        {"signature", base64url_encode(*sig)}};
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
        static const std::set<std::string> known = {"--key",    "--version", "--url",
                                                    "--installer", "--public", "--prefix",
                                                    "--out"};
        if ((argc - 2) % 2 != 0) return usage();
        std::map<std::string, std::string> opt;
        for (int i = 2; i + 1 < argc; i += 2) {
            const std::string name = argv[i];
            if (!known.count(name)) {
                std::cerr << "nivora-sign: unknown option " << name << "\n";
                return usage();
            }
            if (!opt.emplace(name, argv[i + 1]).second) {
                std::cerr << "nivora-sign: " << name << " given twice\n";
                return usage();
            }
        }
        return manifest(opt);
    }
    return usage();
}
