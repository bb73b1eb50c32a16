// nivora-settings-saver PATH: saves the two test records to PATH in turn, for ever,
// writing one byte to standard output after each completed save. The atomicity test
// kills it at seeded moments.
#include <unistd.h>

#include <cstdio>

#include "app/settings.h"
#include "settings_records.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const nivora::Settings records[] = {nivora::test::settings_record_a(),
                                        nivora::test::settings_record_b()};
    for (unsigned i = 1;; ++i) {
        if (!nivora::save_settings(argv[1], records[i % 2])) return 1;
        if (::write(1, "s", 1) != 1) return 1;
    }
}
