#pragma once
// The autostart entry of an X desktop: a desktop entry file in the user's autostart
// folder that starts the program at log-in, written whole or not at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nivora {

// The program's path as the Exec key's value: `%` doubled (it starts field codes);
// a path holding a reserved character (space, tab, newline, quotes, backslash, <, >,
// ~, |, &, ;, $, *, ?, #, parentheses, backtick) enclosed in double quotes with ", `,
// $ and \ escaped by a backslash; then the string escapes every value has, so each
// backslash doubles. nullopt for a path no desktop entry can hold: empty, not valid
// UTF-8, with a control character, or with '=' (not allowed in the program's name).
// (GLib 2.74 looks the program up before it undoes the doubled '%', so GNOME skips an
// entry whose path holds one; other desktops read it as written.)
std::optional<std::string> exec_value(std::string_view program);

// The whole entry: Type=Application, Name=Nivora, Exec= as above, no terminal,
// X-GNOME-Autostart-enabled=true; nullopt when the path cannot be written.
std::optional<std::string> autostart_entry(std::string_view program);

// Enabled with a program: the entry is written to `file` through a temporary file in
// the same folder and a rename, so a reader never sees half of it; the folder is made
// when missing. Disabled: `file` is removed (already gone is fine). Enabled with no
// usable program path: the file is left as it is and an error says why.
Result<> write_autostart_entry(const std::filesystem::path& file, bool enabled,
                               const std::optional<std::string>& program);

}  // namespace nivora
