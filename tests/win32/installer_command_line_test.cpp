// The installer's command line: each argument quoted so that the C runtime splits it
// back exactly. Its rules: inside quotes, 2n backslashes before a quote are n
// backslashes and the quote ends the argument; 2n + 1 backslashes before a quote are n
// backslashes and a literal quote; backslashes before anything else are literal.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "win32/installer_start.h"

namespace nivora {
namespace {

TEST(InstallerCommandLine, QuotesOnlyWhatNeedsQuotingByTheRuntimesRules) {
    struct Case {
        std::wstring arg, quoted;
    };
    const Case cases[] = {
        {L"/S", L"/S"},
        {L"nivora-update-now", L"nivora-update-now"},
        {L"C:\\Users\\Ann\\Nivora-Setup-1.0.5.exe", L"C:\\Users\\Ann\\Nivora-Setup-1.0.5.exe"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},  // 1 backslash before the end: 2
        {L"a\\\\ b", L"\"a\\\\ b\""},                            // not before a quote: as is
        {L"a\\\"b", L"\"a\\\\\\\"b\""},                          // 1 before a quote: 3
        {L"x\\\\\" y", L"\"x\\\\\\\\\\\" y\""},                  // 2 before a quote: 5
    };
    for (const Case& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted);
}

TEST(InstallerCommandLine, TheSystemSplitsTheLineBackIntoTheSameArguments) {
    const std::vector<std::wstring> args = {L"C:\\Users\\Ann Lee\\AppData\\Nivora-Setup.exe",
                                            L"/S",
                                            L"nivora-update-now",
                                            L"ends in a backslash\\",
                                            L"has \"quotes\" and \\\" both",
                                            L""};
    std::wstring line;
    for (const auto& a : args) line += (line.empty() ? L"" : L" ") + quote_argument(a);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(args.size())) << std::string(line.begin(), line.end());
    for (int i = 1; i < count; ++i) EXPECT_EQ(std::wstring(split[i]), args[i]) << i;
    LocalFree(split);
}

}  // namespace
}  // namespace nivora
