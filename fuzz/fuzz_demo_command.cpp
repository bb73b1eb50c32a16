// The development profile's demo-command file: any text, of which only the trimmed
// words "freeze" and "salute" are commands.
#include <variant>

#include "app/commands.h"
#include "support.h"

using namespace nivora;

namespace {

// These six characters are the white space the checks below expect trimming to remove from the
// ends.
bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// Checks trim_white_space against is_white, then checks that parse_demo_command returns a command
// only when the trimmed text is exactly one of the two words.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    const std::string_view trimmed = trim_white_space(text);
    // An empty result has no first or last character to check.
    if (!trimmed.empty()) {
        fuzz::check(trimmed.data() >= text.data() &&
                        trimmed.data() + trimmed.size() <= text.data() + text.size(),
                    "trimmed text lies outside the text");
        fuzz::check(!is_white(trimmed.front()) && !is_white(trimmed.back()),
                    "trimmed text keeps white space at an end");
    }
    // Every character skipped at the front must be white space.
    for (const char* p = text.data(); p < trimmed.data(); ++p)
        fuzz::check(is_white(*p), "trimming dropped more than white space");

    const auto command = parse_demo_command(text);
    // For example, " freeze\r\n" trims to "freeze" and must give FreezeNow.
    if (trimmed == "freeze") {
        fuzz::check(command && std::holds_alternative<cmd::FreezeNow>(*command), "freeze");
    } else if (trimmed == "salute") {
        fuzz::check(command && std::holds_alternative<cmd::Salute>(*command), "salute");
    } else {
        // Any other text, including empty text or "freeze now", must give no command.
        fuzz::check(!command, "a command from text that names none");
    }
    return 0;
}
