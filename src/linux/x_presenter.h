#pragma once
// A software canvas's frames on an X window: through a MIT-SHM segment when the server
// can share memory with us (plain PutImage when it cannot), and only the rectangles that
// changed since the frame before. The overlays and the live wallpaper both present this
// way.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/result.h"
#include "linux/damage.h"
#include "linux/x_connection.h"
#include "render/canvas.h"

namespace nivora {

namespace software {
class SoftwareBitmap;
}

class XPresenter {
  public:
    // Sends to `window`, whose depth is `depth` (32, or the screen's 24 when its pixels
    // take the canvas's bytes as they are: see plain_visual_problem).
    XPresenter(XConnection& x, xcb_window_t window, std::uint8_t depth, std::uint32_t width,
               std::uint32_t height);
    ~XPresenter();  // detaches the segment and frees the graphics context
    XPresenter(const XPresenter&) = delete;
    XPresenter& operator=(const XPresenter&) = delete;

    // What the window was last sent, rows width · 4 bytes apart.
    std::span<const std::uint8_t> shown() const;
    // The window shows nothing of ours yet (newly mapped): the whole next frame goes out.
    void forget_shown();
    // Takes a frame: its changed rectangles are copied into the shown pixels and
    // returned, to be sent one by one with `send`, then `finish`. A frame of another
    // size is refused. A software target is read in place, and compared only where it
    // or the frame shown may hold anything; any other is read back whole.
    Result<std::vector<RectI>> take_frame(const Bitmap& frame);
    // Sends a rectangle of the shown pixels (a changed one, or one the server lost).
    void send(const RectI& r);
    // After the rectangles were sent: the server reads the segment from here on.
    void finish(bool sent_any);

  private:
    // The server may still be reading the shared memory for the previous frame; the
    // answer to a request sent after its puts says it is done with them.
    void wait_for_shm();
    // The blocks a software target's frame may hold anything in, with those of the frame
    // shown: where the two may differ.
    const BlockMask& where_to_look(const software::SoftwareBitmap& target);
    void attach_shm();
    std::uint8_t* shown_bytes() { return shm_ ? shm_data_ : plain_.data(); }
    std::size_t bytes() const { return std::size_t{width_} * height_ * 4; }

    XConnection& x_;
    xcb_window_t window_;
    std::uint8_t depth_;
    std::uint32_t width_, height_;
    xcb_gcontext_t gc_ = 0;
    bool shm_ = false;
    bool shm_pending_ = false;
    xcb_get_input_focus_cookie_t shm_sync_{};
    xcb_shm_seg_t shm_seg_ = 0;
    std::uint8_t* shm_data_ = nullptr;
    std::vector<std::uint8_t> plain_;  // the shown pixels without shared memory
    // Blocks of the shown pixels that may hold anything (no marks and no size: anything
    // anywhere), of the frame being taken, and where the two may differ.
    BlockMask drawn_shown_;
    BlockMask drawn_now_;
    BlockMask look_;
};

// Why the canvas's BGRA bytes cannot go as they are to a window of the screen's own
// visual (it must take 32-bit pixels with red, green and blue in the low three bytes, in
// this byte order); none when they can.
std::optional<std::string> plain_visual_problem(const XConnection& x);

}  // namespace nivora
