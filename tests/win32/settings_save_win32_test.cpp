// A settings save while another program holds settings.json open without delete sharing
// (a backup tool, a virus scanner): the replace waits for it to let go, for up to a
// second, and the change reaches the disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "base/file.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

fs::path beside_this_test(const wchar_t* name) {
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}

TEST(SettingsSaveWin32, HeldOpenMeansASharingViolationOrAccessDenied) {
    EXPECT_TRUE(held_open_error(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(held_open_error(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(held_open_error(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(held_open_error(ERROR_DISK_FULL));
}

TEST(SettingsSaveWin32, ASaveOutlastsAReaderThatHoldsTheFile) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    ASSERT_TRUE(save_settings(file, Settings{}).has_value());

    const std::wstring event_name =
        L"Local\\nivora-hold-file-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(held, nullptr);
    std::wstring command = L"\"" + beside_this_test(L"nivora-hold-file.exe").wstring() + L"\" \"" +
                           file.wstring() + L"\" 300 " + event_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION reader{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &reader))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0) << "the reader never held the file";

    // The reader is in the way: a replace now is refused.
    const fs::path other = dir.path() / "other.json";
    std::ofstream(other, std::ios::binary) << "{}";
    EXPECT_FALSE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(held_open_error(GetLastError())) << GetLastError();

    // A setting changes meanwhile: the save waits for the reader and succeeds.
    Settings changed;
    changed.frost = false;
    changed.intensity = Intensity::High;
    const Result<> saved = save_settings(file, changed);
    ASSERT_TRUE(saved.has_value()) << saved.error().describe();
    EXPECT_EQ(load_settings(file), changed);
    EXPECT_EQ(read_file_bytes(file), serialize_settings(changed));
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));

    EXPECT_EQ(WaitForSingleObject(reader.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(reader.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(reader.hThread);
    CloseHandle(reader.hProcess);
    CloseHandle(held);
}

}  // namespace
}  // namespace nivora
