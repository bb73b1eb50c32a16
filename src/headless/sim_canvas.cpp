/*
 * Wraps the software canvas so that end_draw can fail on demand. The fault is read through a
 * reference on every call, so changing it at its owner takes effect at the next end_draw; the
 * inner end_draw still runs first, so drawing lands and only its result is replaced.
 */
#include "headless/sim_canvas.h"

#include "render/forwarding_canvas.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

class SimCanvas final : public ForwardingCanvas {
  public:
    SimCanvas(SizeU size, const CanvasFault& fault)
        : ForwardingCanvas(create_software_canvas(size)), frame_(inner().target()), fault_(fault) {}

    Result<void> end_draw() override {
        const bool frame = inner().target() == frame_;
        Result<void> r = inner().end_draw();
        if ((fault_ == CanvasFault::Frame && frame) || (fault_ == CanvasFault::Images && !frame))
            return fail("simulated device loss", kCanvasFaultCode);
        return r;
    }

  private:
    Bitmap* frame_;
    const CanvasFault& fault_;
};

}  // namespace

std::unique_ptr<Canvas> create_sim_canvas(SizeU size, const CanvasFault& fault) {
    return std::make_unique<SimCanvas>(size, fault);
}

}  // namespace nivora
