/*
 * Checks which addresses may be handed to the desktop's opener and how the opener is started.
 * openable_url is run against a table of accepted and refused strings. spawn_url_opener is run
 * with PATH pointed at a fake xdg-open that records its arguments, so each test can see exactly
 * what the child received. A refused address must start no process, and a PATH without any opener
 * must make spawning fail.
 */
#include "linux/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/temp_dir.h"

namespace nivora {
namespace {

TEST(OpenUrl, OnlyHttpAndHttpsAddressesWithAHost) {
    struct Case {
        const char* url;
        bool openable;
    };
    // Scheme case does not matter, but only http and https pass, and a host must follow the two
    // slashes; a bare path, an option-like string and the empty string are all refused.
    const Case cases[] = {
        {"https://nivora.app/", true},
        {"http://nivora.ru/chat?code=AB12#top", true},
        {"HTTPS://NIVORA.APP", true},
        {"https://nivora.app/\xd1\x81\xd0\xbd\xd0\xb5\xd0\xb3", true},  // Cyrillic path
        // Other schemes could run or read something local.
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://nivora.app/", false},
        {"httpx://nivora.app/", false},
        {"/usr/bin/nivora", false},
        {"-h", false},
        {"", false},
        // No host.
        {"https://", false},
        {"http:///etc/passwd", false},
        {"https://?q", false},
        {"https://#x", false},
        // Spaces, control characters and broken UTF-8 are no part of an address.
        {"https://nivora.app/a b", false},
        {"https://nivora.app/\n", false},
        {"https://nivora.app/\x7f", false},
        {"https://nivora.app/\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(openable_url(c.url), c.openable) << c.url;
    // The explicit length of 11 keeps the NUL inside the view; read as a C string, the address
    // would stop at the NUL.
    EXPECT_FALSE(openable_url(std::string_view("https://a\0b", 11)));
}

// PATH points at a folder whose xdg-open writes its arguments, one a line, to a file.
class FakeOpener : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        const auto script = dir_.path() / "xdg-open";
        // The script writes every argument on its own line into the args file, so a URL that
        // arrived as exactly one argument reads back as the URL plus a single newline.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << (dir_.path() / "args").string() << "\"\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    // Puts back the PATH saved in SetUp; a PATH that was unset comes back as an empty one.
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
    std::string arguments() const {
        std::ifstream in(dir_.path() / "args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    TempDir dir_;
    std::string old_path_;
};

TEST_F(FakeOpener, TheAddressIsOneArgumentNoShellReads) {
    // Characters a shell would act on stay part of the one argument.
    const std::string url = "https://nivora.app/?a=1&b=$(touch${IFS}x);c=`id`|d'e\"";
    const Result<pid_t> pid = spawn_url_opener(url);
    ASSERT_TRUE(pid) << pid.error().describe();
    int status = 0;
    // Waiting on the returned pid reaps the child and makes sure the args file is complete before
    // it is read.
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(arguments(), url + "\n");
    // A shell that expanded the $(...) part would have created a file named x in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(FakeOpener, ARefusedAddressStartsNothing) {
    EXPECT_FALSE(spawn_url_opener("file:///etc/passwd"));
    // No args file means the fake opener never ran.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "args"));
}

TEST(OpenUrl, NoOpenerOnPathIsAnError) {
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    const Result<pid_t> pid = spawn_url_opener("https://nivora.app/");
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(pid);
}

}  // namespace
}  // namespace nivora
