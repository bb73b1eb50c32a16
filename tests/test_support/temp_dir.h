#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace nivora {

class TempDir {
  public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            // create_directory is atomic: a name taken by another test process
            // (or left behind by one) is simply skipped.
            path_ = base / ("nivora-test-" + std::to_string(counter.fetch_add(1)));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) break;
            if (ec) std::abort();  // no usable temporary folder: nothing can be tested
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace nivora
