/*
 * Checks how per-user file locations are built from XDG variables and HOME, and how a development
 * build gets its own names. It also checks how the display name becomes part of the lock and
 * socket names, whether the running binary counts as installed, and which interface language the
 * locale variables pick.
 */
#include "linux/paths.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

TEST(LinuxPaths, XdgVariablesWithHomeFallbacks) {
    XdgEnvironment env;
    env.home = "/home/ann";
    env.display = ":0";
    env.runtime_dir = "/run/user/1000";
    // With only HOME set, config and state fall back to ~/.config and ~/.local/state, and display
    // ":0" becomes the suffix 0 of the lock and socket names in the runtime folder.
    auto p = linux_paths(env, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->settings_file, "/home/ann/.config/nivora/settings.json");
    EXPECT_EQ(p->data_folder, "/home/ann/.local/state/nivora");
    EXPECT_EQ(p->lock_file, "/run/user/1000/nivora-0.lock");
    EXPECT_EQ(p->menu_socket, "/run/user/1000/nivora-0.sock");
    EXPECT_EQ(p->autostart_file, "/home/ann/.config/autostart/nivora.desktop");

    env.config_home = "/cfg";
    env.state_home = "/st";
    env.display = "host:10.0";
    // The dev flag turns nivora into nivora-dev in both folders and in the lock and socket names;
    // the autostart entry keeps its name and only follows config_home.
    p = linux_paths(env, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->settings_file, "/cfg/nivora-dev/settings.json");
    EXPECT_EQ(p->data_folder, "/st/nivora-dev");
    EXPECT_EQ(p->lock_file, "/run/user/1000/nivora-dev-host_10.0.lock");
    EXPECT_EQ(p->menu_socket, "/run/user/1000/nivora-dev-host_10.0.sock");
    EXPECT_EQ(p->autostart_file, "/cfg/autostart/nivora.desktop");

    // Relative or empty values do not count; no runtime folder: the lock in the data folder.
    env.config_home = "relative/cfg";
    env.state_home = "";
    env.runtime_dir = "run";
    env.display = ":1";
    p = linux_paths(env, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->settings_file, "/home/ann/.config/nivora/settings.json");
    EXPECT_EQ(p->data_folder, "/home/ann/.local/state/nivora");
    EXPECT_EQ(p->lock_file, "/home/ann/.local/state/nivora/nivora-1.lock");
    EXPECT_EQ(p->menu_socket, std::nullopt);  // never outside the runtime folder
    EXPECT_EQ(p->autostart_file, "/home/ann/.config/autostart/nivora.desktop");
}

TEST(LinuxPaths, NoUsableHome) {
    XdgEnvironment env;
    EXPECT_FALSE(linux_paths(env, false));
    env.home = "home";
    EXPECT_FALSE(linux_paths(env, false));
    env.config_home = "/cfg";  // the state folder is still missing
    EXPECT_FALSE(linux_paths(env, false));
    // With both an absolute config and an absolute state folder given, the relative HOME is no
    // longer needed.
    env.state_home = "/st";
    EXPECT_TRUE(linux_paths(env, false));
}

TEST(LinuxPaths, OnlyBuildsOutsideTheBuildTreeAreInstalled) {
    using O = std::optional<std::string>;
    // A build counts as not installed when some path component is exactly target, compared with
    // case; a similar name such as targets does not count, and an unknown path counts as not
    // installed.
    EXPECT_TRUE(is_installed_linux_build(O{"/usr/bin/nivora"}));
    EXPECT_TRUE(is_installed_linux_build(O{"/home/ann/targets/nivora"}));
    EXPECT_TRUE(is_installed_linux_build(O{"/opt/Target/nivora"}));  // case counts
    EXPECT_FALSE(is_installed_linux_build(O{"/work/nivora/target/native/src/linux/nivora"}));
    EXPECT_FALSE(is_installed_linux_build(O{"/target/nivora"}));
    EXPECT_FALSE(is_installed_linux_build(O{}));
}

TEST(LinuxPaths, DisplayNamesBecomePlainFileNameParts) {
    // A leading colon is dropped and an empty result becomes 0. Every other character outside a-z,
    // A-Z, 0-9, '-', '_' and '.' becomes '_', so a slash can never lead into another folder.
    EXPECT_EQ(display_file_part(":0"), "0");
    EXPECT_EQ(display_file_part(":1.0"), "1.0");
    EXPECT_EQ(display_file_part("localhost:10.0"), "localhost_10.0");
    EXPECT_EQ(display_file_part("../../etc/x:0"), ".._.._etc_x_0");
    EXPECT_EQ(display_file_part(""), "0");
    EXPECT_EQ(display_file_part(":"), "0");
    EXPECT_EQ(display_file_part("a b\n"), "a_b_");
    // The edges of the plain ranges and their neighbours.
    EXPECT_EQ(display_file_part("az-AZ_09.`{@[/:"), "az-AZ_09.______");
}

TEST(LinuxPaths, InterfaceLanguageFromTheLocale) {
    using O = std::optional<std::string>;
    struct Case {
        O all, messages, lang;
        std::uint16_t id;
    };
    // LC_ALL is read first, then LC_MESSAGES, then LANG, and the first non-empty one decides. Only
    // a language part of exactly ru, before any '_' or '.', gives 0x0419; anything else gives
    // 0x0409, so run_XX does not count.
    const Case cases[] = {
        {O{}, O{}, O{}, 0x0409},
        {O{}, O{}, O{"ru_RU.UTF-8"}, 0x0419},
        {O{}, O{}, O{"ru"}, 0x0419},
        {O{}, O{}, O{"ru.KOI8-R"}, 0x0419},
        {O{}, O{}, O{"run_XX"}, 0x0409},
        {O{}, O{}, O{"en_GB.UTF-8"}, 0x0409},
        {O{}, O{"en_US.UTF-8"}, O{"ru_RU.UTF-8"}, 0x0409},  // LC_MESSAGES before LANG
        {O{"ru_UA.UTF-8"}, O{"en_US.UTF-8"}, O{}, 0x0419},  // LC_ALL before both
        {O{""}, O{"ru_RU"}, O{}, 0x0419},                   // empty counts as unset
    };
    for (const Case& c : cases) EXPECT_EQ(ui_language_id(c.all, c.messages, c.lang), c.id);
}

}  // namespace
}  // namespace nivora
