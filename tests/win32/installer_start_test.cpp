/*
 * Tests opening the downloaded installer so that it stays unchanged until it starts, classifying
 * failures to open it, and starting only a file whose digest matches. The fixture gives each
 * process its own temporary folder and writes small files into it. `open_installer_held` returns a
 * held file that can be read in pieces, started, or released with `reset`.
 * `start_verified_installer` combines opening, checking the digest and starting, and the tests
 * check which files it leaves behind.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "maintenance/crypto.h"
#include "maintenance/update.h"
#include "win32/installer_start.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

class HeldInstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps concurrent test runs from sharing a folder.
        folder_ = fs::path(temp) / ("nivora-held-" + std::to_string(GetCurrentProcessId()));
        // Leftovers from an earlier run are removed first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error-code overload keeps teardown from throwing when something still holds a file.
        fs::remove_all(folder_, ec);
    }

    fs::path write(const char* name, const std::string& bytes) {
        fs::path file = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete and
        // unlocked before the test opens it.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path folder_;
};

std::string read_all(HeldInstaller& held) {
    std::string out;
    std::uint8_t piece[7];  // small, so the end arrives after several reads
    // The 36-byte text in the first test arrives as five reads of 7 bytes and one of 1, then a
    // read of 0 ends the loop; a failed read also ends it.
    while (auto got = held.read(piece)) {
        if (*got == 0) break;
        out.append(reinterpret_cast<const char*>(piece), *got);
    }
    return out;
}

TEST_F(HeldInstallerTest, NobodyCanWriteRenameOrDeleteTheHeldFile) {
    const fs::path file = write("setup.exe", "installer bytes, more than one piece");
    auto opened = open_installer_held(file);
    ASSERT_TRUE(opened && *opened);
    auto& held = *opened;
    EXPECT_EQ(read_all(*held), "installer bytes, more than one piece");

    // The writer offers every kind of sharing, so its failure can only come from the held handle
    // refusing write access to others.
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    const fs::path moved = folder_ / "moved.exe";
    EXPECT_FALSE(MoveFileExW(file.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Other readers are fine.
    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

    held.reset();
    // Once the held file is released, it can be deleted again.
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST_F(HeldInstallerTest, AFileOpenElsewhereIsInUseAndAMissingOneMissing) {
    const fs::path file = write("setup.exe", "x");
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
    };
    // Both a writer and a reader that shares nothing block the held open, and each must be
    // reported as in use rather than missing.
    const Case cases[] = {
        {"open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"read without sharing", GENERIC_READ, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE other =
            CreateFileW(file.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        auto opened = open_installer_held(file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), InstallerOpenFailure::InUse);
        CloseHandle(other);
    }
    auto missing = open_installer_held(folder_ / "missing.exe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), InstallerOpenFailure::Missing);
}

TEST_F(HeldInstallerTest, AnInstallerInUseIsKeptWithItsRecord) {
    const std::string bytes = "the signed installer";
    const fs::path file = write("Nivora-Setup-1.0.6.exe", bytes);
    const fs::path record = write("ready.json", "{}");
    // A scanner reading it without letting anybody else in.
    HANDLE scanner = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
    // The digest matches the bytes, so the refusal comes from the file being in use, not from a
    // mismatch; both files must stay for a later attempt.
    ReadyUpdate update{"1.0.6", file, sha256_hex(bytes)};
    EXPECT_FALSE(start_verified_installer(&open_installer_held, update, InstallOrigin::UserAsked));
    CloseHandle(scanner);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(record));
}

TEST_F(HeldInstallerTest, StartsTheVerifiedFileAndDeletesAChangedOne) {
    // The installer is a copy of this test program, told to run no test.
    wchar_t self[MAX_PATH + 1] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const fs::path copy = folder_ / "Nivora-Setup-1.0.5.exe";
    // FALSE lets the copy overwrite an existing file.
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    auto digest = file_sha256_hex(copy);
    ASSERT_TRUE(digest);

    auto held = open_installer_held(copy);
    ASSERT_TRUE(held && *held);
    // The filter matches no test, so the started copy exits without running anything.
    EXPECT_TRUE((*held)->start({"--gtest_filter=NoSuchSuite.NoSuchTest"}));
    held->reset();

    // The started copy keeps its file busy; the changed installer is another file.
    const fs::path changed_file = write("Nivora-Setup-1.0.6.exe", "not what was signed");
    const fs::path record = write("ready.json", "{}");
    // The digest belongs to the copied program, not to these bytes, so verification fails, and the
    // installer and its record are both deleted.
    ReadyUpdate changed{"1.0.6", changed_file, *digest};
    EXPECT_FALSE(start_verified_installer(&open_installer_held, changed));
    EXPECT_FALSE(fs::exists(changed_file));
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace nivora
