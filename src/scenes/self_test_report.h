#pragma once
// What the Windows self-test found, as records, and the two forms it is written in:
// report.txt for a person and report.json for a program. Kept apart from the Windows
// code that measures it, so the wording and the verdicts are tested everywhere.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "scenes/picture_compare.h"
#include "scenes/scene_list.h"

namespace nivora {

// The machine and the Direct2D stack the scenes were drawn with.
struct SelfTestFacts {
    std::string program_version;
    std::uint32_t windows_build = 0;      // 0 when unknown
    std::string windows_display_version;  // "23H2"; empty when unknown
    std::string adapter;                  // the adapter's description
    std::uint32_t vendor_id = 0, device_id = 0;
    std::string driver_version;          // "31.0.15.3623"; empty when unknown
    std::string feature_level;           // "11_1"
    bool warp = false;                   // the device is WARP, the software rasterizer
    bool warp_asked = false;             // because --warp asked for it
    std::uint32_t hardware_failure = 0;  // HRESULT of the hardware device, when WARP stood in
    bool native_sprites = false;         // ID2D1DeviceContext3: sprite batches drawn by Direct2D
    // Per facility (indexed by Facility): whether a probe found this Direct2D drawing it
    // as asked. A scene that needs a missing one is not held against software.
    std::array<bool, kFacilityCount> facilities{true, true, true, true, true};
};

enum class SceneVerdict : std::uint8_t {
    Same,          // within the scene's tolerance
    Differs,       // beyond it
    NotSupported,  // this Direct2D lacks something the scene needs
    Failed,        // an error that a complete Direct2D should not give
};

struct SceneOutcome {
    std::string name;
    SceneVerdict verdict = SceneVerdict::Same;
    SceneTolerance tolerance;
    std::optional<PictureDifference> difference;  // when both pictures were made
    std::uint32_t code = 0;                       // the HRESULT of NotSupported or Failed
    std::string detail;  // what failed, or why the scene cannot be held against software
    // Milliseconds: the first draw (with everything made afresh) and a second, warm one,
    // each until its picture was read back.
    std::optional<double> d2d_first_ms, d2d_warm_ms, software_first_ms, software_warm_ms;
};

// The verdict for a Direct2D drawing error: NotSupported for the codes of a missing
// facility (not implemented, no such interface, effect not registered, unsupported
// operation), Failed for every other.
SceneVerdict verdict_for_error(std::uint32_t code);

// Why a scene needing `missing` cannot be held against software here.
std::string missing_facility_detail(Facility missing);

// "same", "differs", "not supported by this Direct2D", "failed".
std::string_view verdict_text(SceneVerdict verdict);

// The process's exit code: success when no scene differs or failed, else 1.
int self_test_exit_code(std::span<const SceneOutcome> outcomes);

std::string self_test_report_text(const SelfTestFacts& facts,
                                  std::span<const SceneOutcome> outcomes);
std::string self_test_report_json(const SelfTestFacts& facts,
                                  std::span<const SceneOutcome> outcomes);

}  // namespace nivora
