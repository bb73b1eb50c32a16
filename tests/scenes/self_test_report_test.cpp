// The self-test's verdicts, exit code and the words of its two reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "scenes/self_test_report.h"

namespace nivora {
namespace {

TEST(SelfTestReport, MissingFacilitiesAreNotSupportedOtherErrorsFail) {
    struct Case {
        std::uint32_t code;
        SceneVerdict verdict;
    };
    // Zero comes last in the table: an outcome with no error code at all still counts as a
    // failure, not as unsupported.
    const Case cases[] = {
        {0x80004001, SceneVerdict::NotSupported},  // E_NOTIMPL
        {0x80004002, SceneVerdict::NotSupported},  // E_NOINTERFACE
        {0x88990003, SceneVerdict::NotSupported},  // D2DERR_UNSUPPORTED_OPERATION
        {0x88990028, SceneVerdict::NotSupported},  // D2DERR_EFFECT_IS_NOT_REGISTERED
        {0x887A0004, SceneVerdict::NotSupported},  // DXGI_ERROR_UNSUPPORTED
        {0x80070057, SceneVerdict::Failed},        // E_INVALIDARG
        {0x8899000C, SceneVerdict::Failed},        // D2DERR_RECREATE_TARGET
        {0x887A0005, SceneVerdict::Failed},        // DXGI_ERROR_DEVICE_REMOVED
        {0, SceneVerdict::Failed},
    };
    // std::hex prints a failing case's code in the same hex form the table and its names use.
    for (const Case& c : cases)
        EXPECT_EQ(verdict_for_error(c.code), c.verdict) << std::hex << c.code;
}

// The cases show that an empty list exits 0, and that NotSupported beside Same still exits 0. A
// single Differs or Failed among the others makes it 1, so a scene that could not run never fails
// the run by itself.
TEST(SelfTestReport, ExitCodeIsZeroOnlyWhenNothingDiffersOrFailed) {
    struct Case {
        std::vector<SceneVerdict> verdicts;
        int code;
    };
    const Case cases[] = {
        {{}, 0},
        {{SceneVerdict::Same, SceneVerdict::NotSupported}, 0},
        {{SceneVerdict::Same, SceneVerdict::Differs}, 1},
        {{SceneVerdict::NotSupported, SceneVerdict::Failed}, 1},
    };
    for (const Case& c : cases) {
        std::vector<SceneOutcome> outcomes;
        // Every outcome gets the same name and default fields, so only the verdicts differ between
        // cases.
        for (SceneVerdict v : c.verdicts) outcomes.push_back({.name = "x", .verdict = v});
        // The vector's size is streamed so a failure shows which case broke.
        EXPECT_EQ(self_test_exit_code(outcomes), c.code) << c.verdicts.size();
    }
}

// These machine facts are shared by the text and JSON tests: WARP after a hardware failure, and
// native sprites. The facilities array is in the reports' order (antialiased, primitive blends,
// composite, tinted sprites, radial), so its two trues are composite modes and tinted sprites.
SelfTestFacts facts() {
    SelfTestFacts f;
    f.program_version = "1.0.4";
    f.windows_build = 22631;
    f.windows_display_version = "23H2";
    f.adapter = "Example Graphics \xE2\x84\xA2";
    f.vendor_id = 0x10DE;
    f.device_id = 0x2484;
    f.driver_version = "31.0.15.3623";
    f.feature_level = "11_1";
    f.warp = true;
    // The reports print this back as a hex string in both text and JSON.
    f.hardware_failure = 0x887A0004;
    f.native_sprites = true;
    f.facilities = {false, false, true, true, false};
    return f;
}

// There is one outcome for each verdict except Failed: a Same with all four timings, a Differs
// with a filled difference and no timings, and a NotSupported with a code and a detail.
std::vector<SceneOutcome> outcomes() {
    PictureDifference d;
    d.largest = 40;
    d.largest_x = 12;
    d.largest_y = 30;
    d.mean = 0.5234;
    d.beyond = 130;
    d.pixels = 9216;
    d.beyond_box = {10, 20, 40, 50};
    // A default difference with only its pixel count set stands for identical pictures: largest 0,
    // mean 0.
    PictureDifference none;
    none.pixels = 6144;
    return {
        {.name = "rectangles",
         .verdict = SceneVerdict::Same,
         .tolerance = {1, 0.0f, "aligned"},
         .difference = none,
         .d2d_first_ms = 12.34,
         .d2d_warm_ms = 0.8,
         .software_first_ms = 0.31,
         .software_warm_ms = 0.2},
        {.name = "blur-speed",
         .verdict = SceneVerdict::Differs,
         .tolerance = {8, 0.02f, "a blur"},
         .difference = d},
        {.name = "frost-100",
         .verdict = SceneVerdict::NotSupported,
         .tolerance = {8, 0.005f, "frost"},
         .code = 0x88990028,
         .detail = "CreateEffect"},
    };
}

// Each expected piece is searched for anywhere in the text, so the order between pieces is not
// checked. On a miss the whole text is printed after a separator.
TEST(SelfTestReport, TextNamesTheMachineAndEachScenesFinding) {
    const std::vector<SceneOutcome> o = outcomes();
    const std::string text = self_test_report_text(facts(), o);
    // Worked roundings: share 0.02 shows as "2 %" and 0.005 as "0.5 %", mean 0.5234 as "0.523",
    // and 12.34 ms as "12.3". Unset timings print as "-".
    for (const char* line : {
             "Nivora 1.0.4 self-test: Direct2D held against the software renderer\n",
             "Windows:        build 22631 (23H2)\n",
             "Adapter:        Example Graphics \xE2\x84\xA2 (vendor 0x10DE, device 0x2484)\n",
             "Driver:         31.0.15.3623\n",
             "Feature level:  11_1\n",
             "Device:         WARP, the software rasterizer (the hardware device failed: "
             "0x887A0004)\n",
             "Sprite batches: drawn by Direct2D (ID2D1DeviceContext3)\n",
             "Drawn as asked (probes):\n  antialiased edges: no\n  primitive blends: no\n"
             "  composite modes: yes\n  tinted sprites: yes\n  radial gradients: no\n",
             "Scenes: 3; same 1, differ 1, not supported 1, failed 0\n",
             "Result: some scenes differ or failed",
             "rectangles: same: largest difference 0, mean 0.000\n",
             "  tolerance 1 levels (aligned)\n",
             "  Direct2D first 12.3 ms, warm 0.8 ms; software first 0.3 ms, warm 0.2 ms\n",
             "blur-speed: differs: largest difference 40 at (12, 30), mean 0.523; 130 pixels "
             "beyond 8 "
             "levels in (10, 20)-(40, 50)\n",
             "  tolerance 8 levels, beyond that at most 2 % of the pixels (a blur)\n",
             "  Direct2D first -, warm -; software first -, warm -\n",
             "frost-100: not supported by this Direct2D (0x88990028): CreateEffect\n",
             "  tolerance 8 levels, beyond that at most 0.5 % of the pixels (frost)\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

// The words name the facility as the probes list in the text report does.
TEST(SelfTestReport, AMissingFacilityIsNamed) {
    EXPECT_EQ(missing_facility_detail(Facility::TintedSprites),
              "it needs tinted sprites, which this Direct2D does not draw as asked");
    EXPECT_EQ(missing_facility_detail(Facility::Antialiasing),
              "it needs antialiased edges, which this Direct2D does not draw as asked");
}

// A single copy of the facts is changed step by step: hardware first, then WARP asked for on the
// command line.
TEST(SelfTestReport, TextSaysHowTheDeviceWasChosen) {
    SelfTestFacts f = facts();
    f.warp = false;
    EXPECT_NE(self_test_report_text(f, {}).find("Device:         hardware\n"), std::string::npos);
    f.warp = true;
    f.warp_asked = true;
    EXPECT_NE(self_test_report_text(f, {}).find("(asked for with --warp)"), std::string::npos);
    // An empty outcome list gives the passing result line, in step with exit code 0 for no
    // verdicts.
    EXPECT_NE(self_test_report_text(f, {}).find("Result: no scene differs.\n"), std::string::npos);
}

TEST(SelfTestReport, JsonCarriesTheSameFindings) {
    const std::vector<SceneOutcome> o = outcomes();
    // With exceptions off, bad JSON comes back as a discarded value, which the assert rejects
    // before any field is read.
    const auto j = nlohmann::json::parse(self_test_report_json(facts(), o), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["windows_build"], 22631);
    EXPECT_EQ(j["adapter"], "Example Graphics \xE2\x84\xA2");
    // Ids and error codes are written as hex strings, while the Windows build stays a number.
    EXPECT_EQ(j["vendor_id"], "0x10DE");
    EXPECT_EQ(j["warp"], true);
    EXPECT_EQ(j["warp_asked"], false);
    EXPECT_EQ(j["hardware_failure"], "0x887A0004");
    EXPECT_EQ(j["drawn_as_asked"],
              nlohmann::json::parse(R"({"antialiased_edges": false, "primitive_blends": false,
                  "composite_modes": true, "tinted_sprites": true, "radial_gradients": false})"));
    // It is 1 because one scene differs, the same value self_test_exit_code gives for these
    // verdicts.
    EXPECT_EQ(j["exit_code"], 1);
    ASSERT_EQ(j["scenes"].size(), 3u);
    const auto& same = j["scenes"][0];
    EXPECT_EQ(same["name"], "rectangles");
    EXPECT_EQ(same["verdict"], "same");
    EXPECT_EQ(same["largest"], 0);
    EXPECT_DOUBLE_EQ(same["d2d_first_ms"].get<double>(), 12.34);
    const auto& differs = j["scenes"][1];
    EXPECT_EQ(differs["verdict"], "differs");
    EXPECT_EQ(differs["largest"], 40);
    EXPECT_EQ(differs["largest_at"], nlohmann::json::array({12, 30}));
    EXPECT_EQ(differs["beyond"], 130);
    EXPECT_EQ(differs["beyond_box"], nlohmann::json::array({10, 20, 40, 50}));
    EXPECT_EQ(differs["tolerance"]["level"], 8);
    // Timings left unset come out as null rather than being dropped.
    EXPECT_TRUE(differs["d2d_first_ms"].is_null());
    const auto& missing = j["scenes"][2];
    EXPECT_EQ(missing["verdict"], "not supported by this Direct2D");
    EXPECT_EQ(missing["hresult"], "0x88990028");
    EXPECT_EQ(missing["detail"], "CreateEffect");
    // A scene that was never compared carries no difference fields at all.
    EXPECT_FALSE(missing.contains("largest"));
}

}  // namespace
}  // namespace nivora
