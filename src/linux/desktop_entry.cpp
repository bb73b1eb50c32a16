/*
 * Turns a program path into the Exec value of a desktop entry, wraps that value in a whole
 * autostart entry, and writes or removes the entry on disk. exec_value escapes in two passes: it
 * quotes the path for the command line, then escapes the result again as a value. autostart_entry
 * returns nothing when exec_value does, and write_autostart_entry then fails before it touches the
 * folder. Writing goes to a temporary file named after the process and then takes the entry's name
 * by a rename.
 */
#include "linux/desktop_entry.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "base/text.h"

namespace nivora {
namespace {

// A single one of these anywhere in the path is enough to put the whole path in double quotes.
bool reserved(char c) {
    return std::string_view(" \t\n\"'\\<>~|&;$*?#()`").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> exec_value(std::string_view program) {
    // A path that sanitize_utf8 leaves unchanged is taken as valid UTF-8.
    if (program.empty() || sanitize_utf8(program) != program) return std::nullopt;
    bool quote = false;
    for (const char c : program) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '=') return std::nullopt;
        quote = quote || reserved(c);
    }
    // The quoting of the command line first ...
    std::string quoted;
    if (quote) quoted.push_back('"');
    for (const char c : program) {
        // Example: "/opt/a b$c" has a space, so this pass gives "/opt/a b\$c" in quotes, and the
        // second pass doubles the backslash to give "/opt/a b\\$c" in quotes.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
        // '%' is doubled whether or not the path is quoted, so "/x/50%" gives "/x/50%%".
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    if (quote) quoted.push_back('"');
    // ... then the value's own escapes, which a reader undoes before the quoting; with
    // no control characters left only the backslash needs one.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

std::optional<std::string> autostart_entry(std::string_view program) {
    const std::optional<std::string> exec = exec_value(program);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nivora\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<> write_autostart_entry(const std::filesystem::path& file, bool enabled,
                               const std::optional<std::string>& program) {
    std::error_code ec;
    if (!enabled) {
        // A file that is already gone makes remove return false without setting ec, so only a real
        // failure reaches the error.
        std::filesystem::remove(file, ec);
        if (ec) return fail("cannot remove " + file.string() + ": " + ec.message());
        return {};
    }
    if (!program) return fail("the program's path is not known");
    const std::optional<std::string> text = autostart_entry(*program);
    if (!text) return fail("the program's path cannot be written in a desktop entry");
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail("cannot make " + file.parent_path().string() + ": " + ec.message());
    // A name of its own per process: two copies on two displays never share it.
    std::filesystem::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << *text;
        out.flush();
        // The stream is flushed before its state is checked, so a failed write of buffered text
        // shows up here rather than only at close.
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            return fail("cannot write " + temp.string());
        }
    }
    // The temporary file sits in the same folder, so the rename replaces any old entry in one
    // step.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // The rename's message is kept first because the cleanup remove reuses ec and would
        // overwrite it.
        const std::string why = ec.message();
        std::filesystem::remove(temp, ec);
        return fail("cannot rename to " + file.string() + ": " + why);
    }
    return {};
}

}  // namespace nivora
