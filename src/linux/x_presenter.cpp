#include "linux/x_presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

#include "render/software/bitmap.h"

namespace nivora {
namespace {

// Rows compared together when looking for what changed, and the unchanged columns that
// keep two changed runs apart: small enough that a few flakes do not resend the screen
// (the compositor redraws what was sent), large enough to keep the request count low.
constexpr std::uint32_t kDamageBandRows = 32;
constexpr std::uint32_t kDamageJoinGap = 64;

}  // namespace

XPresenter::XPresenter(XConnection& x, xcb_window_t window, std::uint8_t depth, std::uint32_t width,
                       std::uint32_t height)
    : x_(x), window_(window), depth_(depth), width_(width), height_(height) {
    gc_ = xcb_generate_id(x_.c());
    xcb_create_gc(x_.c(), gc_, window_, 0, nullptr);
    attach_shm();
    if (!shm_) plain_.assign(bytes(), 0);
}

XPresenter::~XPresenter() {
    xcb_connection_t* c = x_.c();
    if (shm_pending_) xcb_discard_reply(c, shm_sync_.sequence);
    if (shm_) {
        xcb_shm_detach(c, shm_seg_);
        shmdt(shm_data_);
    }
    xcb_free_gc(c, gc_);
    xcb_flush(c);
}

std::span<const std::uint8_t> XPresenter::shown() const {
    return {shm_ ? shm_data_ : plain_.data(), bytes()};
}

void XPresenter::forget_shown() {
    wait_for_shm();
    std::memset(shown_bytes(), 0, bytes());
    drawn_shown_ = block_mask(width_, height_);
}

Result<std::vector<RectI>> XPresenter::take_frame(const Bitmap& target) {
    // The software target's own rows are read in place, and only where this frame or
    // the one shown may hold anything: reading back a copy of the whole frame and
    // comparing all of it cost more than drawing the snow.
    const auto* software = dynamic_cast<const software::SoftwareBitmap*>(&target);
    std::optional<PixelBuffer> copy;
    std::span<const std::uint8_t> frame;
    std::uint32_t pitch = width_ * 4;
    const BlockMask* where = nullptr;
    if (software != nullptr && software->format() == PixelFormat::Bgra8 &&
        software->size().width == width_ && software->size().height == height_) {
        frame = std::span<const std::uint8_t>(software->row_bytes(0), bytes());
        where = &where_to_look(*software);
    } else {
        auto pixels = target.read_back();
        if (!pixels) return std::unexpected(pixels.error());
        if (pixels->size.width != width_ || pixels->size.height != height_)
            return fail("frame of the wrong size");
        copy = std::move(*pixels);
        frame = copy->bytes;
        pitch = copy->pitch;
    }
    wait_for_shm();
    const std::vector<RectI> rects = changed_rects(shown(), frame, width_, height_, pitch,
                                                   kDamageBandRows, kDamageJoinGap, where);
    const std::uint32_t row = width_ * 4;
    for (const RectI& r : rects) {
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            std::memcpy(shown_bytes() + std::size_t{row} * y + r.left * 4u,
                        frame.data() + std::size_t{pitch} * y + r.left * 4u,
                        static_cast<std::size_t>(r.width()) * 4);
        }
    }
    // What is shown now may hold anything only where this frame may; a frame read
    // back whole says nothing, so every block may.
    if (where != nullptr)
        std::swap(drawn_shown_, drawn_now_);
    else
        drawn_shown_ = BlockMask{};
    return rects;
}

const BlockMask& XPresenter::where_to_look(const software::SoftwareBitmap& target) {
    if (drawn_now_.width != width_ || drawn_now_.height != height_)
        drawn_now_ = block_mask(width_, height_);
    else
        clear_marks(drawn_now_);
    for (std::uint32_t y = 0; y < height_; ++y)
        target.content_runs(
            static_cast<std::int32_t>(y), 0, static_cast<std::int32_t>(width_),
            [&](std::int32_t a, std::int32_t b) { mark_columns(drawn_now_, y, a, b); });
    look_.bits.assign(drawn_now_.bits.begin(), drawn_now_.bits.end());
    look_.width = width_;
    look_.height = height_;
    look_.words = drawn_now_.words;
    add_marks(look_, drawn_shown_);
    return look_;
}

void XPresenter::finish(bool sent_any) {
    if (!sent_any) return;
    // The round trip that sees the server done with the shared memory is asked now and
    // its answer taken before the next frame writes there: by then it has long come,
    // and the frame does not wait for the server.
    // An answer still awaited is dropped: the new request's answer covers it too.
    if (shm_) {
        if (shm_pending_) xcb_discard_reply(x_.c(), shm_sync_.sequence);
        shm_sync_ = xcb_get_input_focus(x_.c());
        shm_pending_ = true;
    }
    xcb_flush(x_.c());
}

void XPresenter::wait_for_shm() {
    if (!shm_pending_) return;
    std::free(xcb_get_input_focus_reply(x_.c(), shm_sync_, nullptr));
    shm_pending_ = false;
}

void XPresenter::attach_shm() {
    if (!x_.has_shm() || bytes() == 0) return;
    const int id = shmget(IPC_PRIVATE, bytes(), IPC_CREAT | 0600);
    if (id < 0) return;
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(x_.c());
    xcb_generic_error_t* error = xcb_request_check(
        x_.c(), xcb_shm_attach_checked(x_.c(), seg, static_cast<std::uint32_t>(id), 0));
    // Marked for removal now: the segment goes when both sides have detached, even
    // if the program dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        // A server on another machine cannot share memory with us.
        std::free(error);
        shmdt(data);
        return;
    }
    shm_ = true;
    shm_seg_ = seg;
    shm_data_ = static_cast<std::uint8_t*>(data);
    std::memset(shm_data_, 0, bytes());
}

void XPresenter::send(const RectI& r) {
    xcb_connection_t* c = x_.c();
    if (shm_) {
        xcb_shm_put_image(c, window_, gc_, static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), static_cast<std::uint16_t>(r.left),
                          static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), static_cast<std::int16_t>(r.left),
                          static_cast<std::int16_t>(r.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          shm_seg_, 0);
        return;
    }
    // PutImage: as many rows per request as the server's request size allows.
    const std::size_t row_bytes = static_cast<std::size_t>(r.width()) * 4;
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    const std::int32_t rows_per = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(max_bytes / std::max<std::size_t>(row_bytes, 1)));
    std::vector<std::uint8_t> chunk;
    for (std::int32_t y0 = r.top; y0 < r.bottom; y0 += rows_per) {
        const std::int32_t y1 = std::min(r.bottom, y0 + rows_per);
        chunk.resize(row_bytes * static_cast<std::size_t>(y1 - y0));
        for (std::int32_t y = y0; y < y1; ++y)
            std::memcpy(chunk.data() + row_bytes * static_cast<std::size_t>(y - y0),
                        plain_.data() + std::size_t{width_} * 4 * y + r.left * 4u, row_bytes);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                      static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(y1 - y0),
                      static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(y0), 0, depth_,
                      static_cast<std::uint32_t>(chunk.size()), chunk.data());
    }
}

std::optional<std::string> plain_visual_problem(const XConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.c());
    const xcb_screen_t* screen = x.screen();
    if (screen->root_depth != 24) return "the X screen is not 24 bits deep";
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return "the X server takes pixels in the other byte order";
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == 24) packed = f.data->bits_per_pixel == 32;
    if (!packed) return "the X screen does not keep 24-bit pixels in 32 bits";
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff)
                return std::nullopt;
            return "the X screen's colours are not plain 8-bit red, green and blue";
        }
    }
    return "the X screen's visual is not listed";
}

}  // namespace nivora
