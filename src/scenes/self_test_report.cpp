/*
 * Turns the self-test's findings into its verdicts, exit code and two reports. verdict_for_error
 * maps a Direct2D error code to NotSupported or Failed. self_test_exit_code counts only Differs
 * and Failed as failure. self_test_report_text and self_test_report_json write the same
 * SelfTestFacts and SceneOutcome records, one for a person and one for a program. The local
 * helpers format hex codes, fixed decimals, percentages and timings so both reports share one
 * spelling of each value.
 */
#include "scenes/self_test_report.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace nivora {
namespace {

// The codes of a facility this Direct2D does not have.
constexpr std::uint32_t kNotImplemented = 0x80004001;        // E_NOTIMPL
constexpr std::uint32_t kNoInterface = 0x80004002;           // E_NOINTERFACE
constexpr std::uint32_t kUnsupportedOperation = 0x88990003;  // D2DERR_UNSUPPORTED_OPERATION
constexpr std::uint32_t kEffectNotRegistered = 0x88990028;   // D2DERR_EFFECT_IS_NOT_REGISTERED
constexpr std::uint32_t kDxgiUnsupported = 0x887A0004;       // DXGI_ERROR_UNSUPPORTED

// Upper-case hex, zero-padded to `digits`, with a 0x prefix: hex(0x3F, 4) gives "0x003F".
std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string percent(float share) {
    return fixed(static_cast<double>(share) * 100.0,
                 share * 100.0f < 1.0f && share > 0.0f ? 1 : 0) +
           " %";
}

// A timing that was not measured is written as "-".
std::string ms(const std::optional<double>& v) {
    return v ? fixed(*v, 1) + " ms" : std::string("-");
}

// Explains why WARP was used: because it was asked for, or with the hardware device's failure
// code.
std::string device_line(const SelfTestFacts& f) {
    if (!f.warp) return "hardware";
    if (f.warp_asked) return "WARP, the software rasterizer (asked for with --warp)";
    return "WARP, the software rasterizer (the hardware device failed: " +
           hex(f.hardware_failure, 8) + ")";
}

std::string windows_line(const SelfTestFacts& f) {
    std::string s = f.windows_build ? "build " + std::to_string(f.windows_build) : "build unknown";
    if (!f.windows_display_version.empty()) s += " (" + f.windows_display_version + ")";
    return s;
}

// One scene's finding in words, without its name.
std::string finding(const SceneOutcome& o) {
    // Same and Differs print the measured difference. NotSupported and Failed print the error code
    // and detail instead.
    switch (o.verdict) {
        case SceneVerdict::Same:
        case SceneVerdict::Differs: {
            // A verdict without a difference record is reported by its bare text.
            if (!o.difference) return std::string(verdict_text(o.verdict));
            const PictureDifference& d = *o.difference;
            if (!d.same_size) return "differs: the pictures are of different sizes";
            std::string s = std::string(verdict_text(o.verdict)) + ": largest difference " +
                            std::to_string(d.largest);
            // The position is shown only when some pixel differs, since the position of a zero
            // largest difference says nothing.
            if (d.largest)
                s += " at (" + std::to_string(d.largest_x) + ", " + std::to_string(d.largest_y) +
                     ")";
            s += ", mean " + fixed(d.mean, 3);
            // The count and box are added only when some pixel lies beyond the level, because the
            // box is empty otherwise.
            if (d.beyond) {
                s += "; " + std::to_string(d.beyond) + " pixels beyond " +
                     std::to_string(o.tolerance.level) + " levels in (" +
                     std::to_string(d.beyond_box.left) + ", " + std::to_string(d.beyond_box.top) +
                     ")-(" + std::to_string(d.beyond_box.right) + ", " +
                     std::to_string(d.beyond_box.bottom) + ")";
            }
            return s;
        }
        case SceneVerdict::NotSupported:
        case SceneVerdict::Failed: {
            std::string s(verdict_text(o.verdict));
            // A zero code or an empty detail is left out, so a Failed with neither reads just
            // "failed".
            if (o.code) s += " (" + hex(o.code, 8) + ")";
            if (!o.detail.empty()) s += ": " + o.detail;
            return s;
        }
    }
    // Reached only for a verdict outside the enumerators.
    return {};
}

// A zero share leaves out the second clause: level 8, share 0.005 and reason "edges" give "8
// levels, beyond that at most 0.5 % of the pixels (edges)".
std::string tolerance_line(const SceneTolerance& t) {
    std::string s = std::to_string(t.level) + " levels";
    if (t.share > 0.0f) s += ", beyond that at most " + percent(t.share) + " of the pixels";
    return s + " (" + std::string(t.reason) + ")";
}

}  // namespace

// Exactly the five codes above mean a missing facility; any other code, zero included, is Failed.
SceneVerdict verdict_for_error(std::uint32_t code) {
    switch (code) {
        case kNotImplemented:
        case kNoInterface:
        case kUnsupportedOperation:
        case kEffectNotRegistered:
        case kDxgiUnsupported:
            return SceneVerdict::NotSupported;
        default:
            return SceneVerdict::Failed;
    }
}

// Builds the sentence from facility_name, for example "it needs radial gradients, which this
// Direct2D does not draw as asked".
std::string missing_facility_detail(Facility missing) {
    return "it needs " + std::string(facility_name(missing)) +
           ", which this Direct2D does not draw as asked";
}

std::string_view verdict_text(SceneVerdict verdict) {
    switch (verdict) {
        case SceneVerdict::Same:
            return "same";
        case SceneVerdict::Differs:
            return "differs";
        case SceneVerdict::NotSupported:
            return "not supported by this Direct2D";
        case SceneVerdict::Failed:
            return "failed";
    }
    return "failed";
}

// Same and NotSupported both count as success, so an empty list also gives 0.
int self_test_exit_code(std::span<const SceneOutcome> outcomes) {
    for (const SceneOutcome& o : outcomes)
        if (o.verdict == SceneVerdict::Differs || o.verdict == SceneVerdict::Failed) return 1;
    return 0;
}

std::string self_test_report_text(const SelfTestFacts& f, std::span<const SceneOutcome> outcomes) {
    // Indexed by the verdict's value, so the enumerators' order Same, Differs, NotSupported,
    // Failed must match the labels written below.
    std::size_t counts[4] = {};
    for (const SceneOutcome& o : outcomes) ++counts[static_cast<std::size_t>(o.verdict)];
    std::string s;
    s += "Nivora " + f.program_version +
         " self-test: Direct2D held against the software renderer\n\n";
    s += "Windows:        " + windows_line(f) + "\n";
    // Missing texts read "unknown"; the ids always appear as four hex digits.
    s += "Adapter:        " + (f.adapter.empty() ? std::string("unknown") : f.adapter) +
         " (vendor " + hex(f.vendor_id, 4) + ", device " + hex(f.device_id, 4) + ")\n";
    s += "Driver:         " +
         (f.driver_version.empty() ? std::string("unknown") : f.driver_version) + "\n";
    s += "Feature level:  " + (f.feature_level.empty() ? std::string("unknown") : f.feature_level) +
         "\n";
    s += "Device:         " + device_line(f) + "\n";
    s += std::string("Sprite batches: ") +
         (f.native_sprites ? "drawn by Direct2D (ID2D1DeviceContext3)"
                           : "drawn one bitmap at a time (no ID2D1DeviceContext3)") +
         "\n";
    s += "Drawn as asked (probes):\n";
    // Walks the facilities by index, relying on Facility's enumerators being 0 to kFacilityCount -
    // 1 in order.
    for (std::size_t i = 0; i < kFacilityCount; ++i)
        s += "  " + std::string(facility_name(static_cast<Facility>(i))) + ": " +
             (f.facilities[i] ? "yes" : "no") + "\n";
    s += "\n";
    s += "Scenes: " + std::to_string(outcomes.size()) + "; same " + std::to_string(counts[0]) +
         ", differ " + std::to_string(counts[1]) + ", not supported " + std::to_string(counts[2]) +
         ", failed " + std::to_string(counts[3]) + "\n";
    // The result line follows the exit code, so scenes that are only not supported do not make it
    // report failure.
    s += self_test_exit_code(outcomes) == 0
             ? "Result: no scene differs.\n\n"
             : "Result: some scenes differ or failed; their pictures are in this folder.\n\n";
    // Each scene takes three lines: its finding, its tolerance, and its four timings.
    for (const SceneOutcome& o : outcomes) {
        s += o.name + ": " + finding(o) + "\n";
        s += "  tolerance " + tolerance_line(o.tolerance) + "\n";
        s += "  Direct2D first " + ms(o.d2d_first_ms) + ", warm " + ms(o.d2d_warm_ms) +
             "; software first " + ms(o.software_first_ms) + ", warm " + ms(o.software_warm_ms) +
             "\n";
    }
    return s;
}

std::string self_test_report_json(const SelfTestFacts& f, std::span<const SceneOutcome> outcomes) {
    using nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so the file reads in the same order as the text
    // report.
    ordered_json j;
    j["program_version"] = f.program_version;
    j["windows_build"] = f.windows_build;
    j["windows_display_version"] = f.windows_display_version;
    j["adapter"] = f.adapter;
    j["vendor_id"] = hex(f.vendor_id, 4);
    j["device_id"] = hex(f.device_id, 4);
    j["driver_version"] = f.driver_version;
    j["feature_level"] = f.feature_level;
    j["warp"] = f.warp;
    j["warp_asked"] = f.warp_asked;
    // An empty string stands for no hardware failure, instead of a code of zero.
    j["hardware_failure"] = f.hardware_failure ? hex(f.hardware_failure, 8) : std::string();
    j["native_sprite_batches"] = f.native_sprites;
    ordered_json facilities = ordered_json::object();
    for (std::size_t i = 0; i < kFacilityCount; ++i) {
        std::string key(facility_name(static_cast<Facility>(i)));
        // Facility names become keys with underscores, so "antialiased edges" is written as
        // "antialiased_edges".
        std::replace(key.begin(), key.end(), ' ', '_');
        facilities[key] = f.facilities[i];
    }
    j["drawn_as_asked"] = std::move(facilities);
    j["exit_code"] = self_test_exit_code(outcomes);
    ordered_json scenes = ordered_json::array();
    for (const SceneOutcome& o : outcomes) {
        ordered_json s;
        s["name"] = o.name;
        s["verdict"] = std::string(verdict_text(o.verdict));
        s["tolerance"] = {{"level", o.tolerance.level},
                          {"share", o.tolerance.share},
                          {"reason", std::string(o.tolerance.reason)}};
        // The difference fields are written only for pictures that could be compared, so a size
        // mismatch leaves them out.
        if (o.difference && o.difference->same_size) {
            const PictureDifference& d = *o.difference;
            s["largest"] = d.largest;
            // Positions are written as [x, y] and the box as [left, top, right, bottom].
            s["largest_at"] = {d.largest_x, d.largest_y};
            s["mean"] = d.mean;
            s["beyond"] = d.beyond;
            s["beyond_box"] = {d.beyond_box.left, d.beyond_box.top, d.beyond_box.right,
                               d.beyond_box.bottom};
        }
        if (o.code) s["hresult"] = hex(o.code, 8);
        if (!o.detail.empty()) s["detail"] = o.detail;
        // A timing that was not measured is written as null, keeping every timing key present.
        auto time = [](const std::optional<double>& v) {
            return v ? ordered_json(*v) : ordered_json();
        };
        s["d2d_first_ms"] = time(o.d2d_first_ms);
        s["d2d_warm_ms"] = time(o.d2d_warm_ms);
        s["software_first_ms"] = time(o.software_first_ms);
        s["software_warm_ms"] = time(o.software_warm_ms);
        scenes.push_back(std::move(s));
    }
    j["scenes"] = std::move(scenes);
    // Names come from the system; a broken one is mended rather than refused.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace nivora
