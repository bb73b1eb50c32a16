// A frost overlay whose graphics device stops working: the failure of prepare (drawing
// into the painter's images) or of draw (the overlay's own frame) is logged with its
// error, and the displays' layers are rebuilt one second later, which drops the frost.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/commands.h"
#include "app/frost_layer.h"
#include "app/loop.h"
#include "base/file.h"
#include "frost/frostdraw.h"
#include "loop_harness.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

TEST(FrostFaults, ACanvasFailureIsLoggedAndTheLayersAreRebuiltASecondLater) {
    struct Case {
        const char* name;
        CanvasFault fault;
        const char* line;
    } cases[] = {
        {"prepare", CanvasFault::Images,
         "frost: prepare failed: simulated device loss (0x8899000c)"},
        {"draw", CanvasFault::Frame, "frost: draw failed: simulated device loss (0x8899000c)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LoopHarness t;
        const auto log = t.dir.path() / "nivora.log";
        set_log_path_for_testing(log);
        t.config.first_run = false;
        t.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 240, 160})};
        t.start();
        t.run_for(seconds(2));
        t.state->pending_command = cmd::FreezeNow{};
        t.run_for(millis(20));
        ASSERT_TRUE(t.state->slots.at(0).frost);
        FrostLayer& layer = *t.state->slots.at(0).frost;
        // The pattern comes from a generator thread: wait (in real time) until the
        // painter has taken it and draws.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (layer.painter->counters().restarts == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no frost pattern";
            t.run_for(millis(17));
        }
        ASSERT_FALSE(t.state->rebuild_at);
        auto* window = dynamic_cast<SimOverlayWindow*>(layer.overlay.window.get());
        ASSERT_NE(window, nullptr);
        window->set_canvas_fault(c.fault);

        // The next frame of the growing frost fails.
        const auto before = t.desk.now();
        t.next_frame();
        const auto after = t.desk.now();
        ASSERT_TRUE(t.state->rebuild_at);
        EXPECT_GT(*t.state->rebuild_at, before + millis(999));
        EXPECT_LE(*t.state->rebuild_at, after + seconds(1));
        const std::string text = read_file_bytes(log).value_or("");
        EXPECT_NE(text.find(c.line), std::string::npos) << text;

        // Until then the layer stays; the rebuild drops it.
        t.run_until(before.time_since_epoch() + millis(950));
        EXPECT_TRUE(t.state->slots.at(0).frost);
        t.run_until(after.time_since_epoch() + millis(1050));
        EXPECT_FALSE(t.state->slots.at(0).frost);
        EXPECT_FALSE(t.state->rebuild_at);
        set_log_path_for_testing({});
    }
}

}  // namespace
}  // namespace nivora
