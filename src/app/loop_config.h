#pragma once
// What the loop is given when it starts: facts fixed for the run and the maintenance
// services. The layers read them as inputs; only the loop owns them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "maintenance/report.h"
#include "maintenance/update.h"

namespace nivora {

// Facts fixed at start-up that the loop needs.
struct LoopConfig {
    bool development = false;
    bool english = true;
    bool installed = false;
    bool first_run = false;
    std::filesystem::path data_folder;
    std::filesystem::path settings_path;
    // SNOW_FROST_NOW and SNOW_MIDNIGHT_IN as read from the environment.
    std::optional<std::string> frost_now;
    std::optional<std::string> midnight_in;
};

// The maintenance services of the process, owned by whoever starts the loop; any of
// them may be absent (the development profile runs no updater).
struct LoopServices {
    Updater* updater = nullptr;
    ProblemReporter* reporter = nullptr;
    // What the platform knows about the computer; the loop adds the displays.
    std::function<ComputerFacts()> computer_facts;
};

}  // namespace nivora
