/*
 * Runs the command-line self-test: it checks the arguments and the folder, builds one Direct2D
 * device and context, and probes which drawing facilities that context renders as asked. Each
 * scene is then drawn twice by the software renderer and twice by Direct2D, and the two pictures
 * are compared into a verdict. Pictures, difference pictures and the two reports go into the
 * folder. Failed writes are collected and printed at the end instead of stopping the run. When
 * Direct2D cannot be made, every scene is still drawn in software and recorded with a "no Direct2D
 * device" error.
 */
#include "win32/self_test.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <shellapi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "base/file_access.h"
#include "base/version.h"
#include "render/png.h"
#include "render/software/software_canvas.h"
#include "scenes/scene_list.h"
#include "scenes/self_test_report.h"
#include "win32/com_ptr.h"
#include "win32/computer_info.h"
#include "win32/d2d_canvas.h"
#include "win32/wide.h"

namespace nivora {
namespace {

// Exit code for a command line or folder that cannot be used; scenes that differ or fail give 1
// instead.
constexpr int kUsage = 2;
constexpr const char* kUsageText = "usage: nivora.exe --self-test FOLDER [--warp]";

// Messages for the person at the console. A windowed program has no console of its
// own: it writes to the one it was started from, or to its standard output when that
// is a file or a pipe.
class Console {
  public:
    // Standard output is used when it is valid, whether a file, a pipe or an inherited console.
    // Only otherwise is the parent's console attached and CONOUT$ opened, the one handle this
    // object closes. If neither works, out_ stays null and say() writes nothing.
    Console() {
        out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        if (!out_ || out_ == INVALID_HANDLE_VALUE) {
            out_ = nullptr;
            if (AttachConsole(ATTACH_PARENT_PROCESS)) {
                out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
                if (out_ == INVALID_HANDLE_VALUE) out_ = nullptr;
                owned_ = out_ != nullptr;
            }
        }
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle, which chooses between the two write
        // paths in say().
        console_ = out_ && GetConsoleMode(out_, &mode);
    }
    ~Console() {
        if (owned_) CloseHandle(out_);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void say(const std::string& line) {
        if (!out_) return;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        // A console takes UTF-16 through WriteConsoleW; a file or pipe gets the line's bytes
        // unchanged, CRLF included.
        if (console_) {
            const std::wstring wide = widen(text);
            WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        } else {
            WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
    }

  private:
    HANDLE out_ = nullptr;
    bool owned_ = false;
    bool console_ = false;
};

// Always eight hex digits after 0x, e.g. 255 becomes "0x000000FF".
std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// ---- the Direct2D stack --------------------------------------------------------------

struct Direct2D {
    // One device and one context serve every probe and every scene canvas.
    Com<ID3D11Device> device;
    Com<ID2D1Factory1> factory;
    Com<ID2D1DeviceContext> context;
};

std::string feature_level_text(D3D_FEATURE_LEVEL level) {
    // Major and minor sit in bits 12–15 and 8–11: 0xB000 gives "11_0", 0xA100 gives "10_1".
    const auto v = static_cast<unsigned>(level);
    return std::to_string((v >> 12) & 0xF) + "_" + std::to_string((v >> 8) & 0xF);
}

// The driver's user-mode version as Windows shows it: four 16-bit parts.
std::string driver_version_text(LARGE_INTEGER umd) {
    const auto high = static_cast<std::uint32_t>(umd.HighPart);
    const auto low = static_cast<std::uint32_t>(umd.LowPart);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

HRESULT create_device(D3D_DRIVER_TYPE type, Com<ID3D11Device>& device) {
    // BGRA support is what lets Direct2D draw on the device; no feature levels are passed, so the
    // runtime's default list is tried.
    return D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                             D3D11_SDK_VERSION, device.put(), nullptr, nullptr);
}

// The device the way the overlays make theirs: the hardware driver with BGRA support,
// WARP when that fails; WARP at once when asked for. Fills in what it learns.
Result<Direct2D> make_direct2d(bool warp, SelfTestFacts& facts) {
    Direct2D d;
    facts.warp_asked = warp;
    HRESULT hr = E_FAIL;
    if (!warp) {
        hr = create_device(D3D_DRIVER_TYPE_HARDWARE, d.device);
        // A call that succeeds but yields no device is recorded as E_POINTER. The hardware failure
        // stays in the facts even when WARP then works.
        if (FAILED(hr) || !d.device)
            facts.hardware_failure = static_cast<std::uint32_t>(FAILED(hr) ? hr : E_POINTER);
    }
    // Reached when WARP was asked for or the hardware attempt failed; only a WARP failure ends the
    // stack.
    if (warp || FAILED(hr) || !d.device) {
        facts.warp = true;
        hr = create_device(D3D_DRIVER_TYPE_WARP, d.device);
        if (FAILED(hr) || !d.device)
            return fail("D3D11CreateDevice",
                        static_cast<std::uint32_t>(FAILED(hr) ? hr : E_POINTER));
    }
    facts.feature_level = feature_level_text(d.device->GetFeatureLevel());
    Com<IDXGIDevice> dxgi = d.device.query<IDXGIDevice>(IID_IDXGIDevice);
    if (!dxgi) return fail("IDXGIDevice", static_cast<std::uint32_t>(E_NOINTERFACE));
    Com<IDXGIAdapter> adapter;
    if (SUCCEEDED(dxgi->GetAdapter(adapter.put())) && adapter) {
        DXGI_ADAPTER_DESC desc{};
        if (SUCCEEDED(adapter->GetDesc(&desc))) {
            // Description is a fixed array of 128 wide characters; wcsnlen stops at its terminator
            // or at the end of the array.
            facts.adapter =
                narrow(std::wstring_view(desc.Description, wcsnlen(desc.Description, 128)));
            facts.vendor_id = desc.VendorId;
            facts.device_id = desc.DeviceId;
        }
        LARGE_INTEGER umd{};
        // Asked about IDXGIDevice, DXGI answers with the user-mode driver version in umd; on
        // failure the version stays unset.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd)))
            facts.driver_version = driver_version_text(umd);
    }
    D2D1_FACTORY_OPTIONS options{};
    hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, &options,
                           d.factory.put_void());
    if (FAILED(hr) || !d.factory) return fail("D2D1CreateFactory", static_cast<std::uint32_t>(hr));
    Com<ID2D1Device> device;
    hr = d.factory->CreateDevice(dxgi.get(), device.put());
    if (FAILED(hr) || !device)
        return fail("ID2D1Factory1::CreateDevice", static_cast<std::uint32_t>(hr));
    hr = device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, d.context.put());
    if (FAILED(hr) || !d.context)
        return fail("CreateDeviceContext", static_cast<std::uint32_t>(hr));
    d.context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    facts.native_sprites = has_native_sprite_batches(d.context.get());
    return d;
}

// A Direct2D canvas on the shared context, drawing into a transparent bitmap of `size`.
Result<std::unique_ptr<Canvas>> d2d_canvas(const Direct2D& d, SizeU size) {
    D2dCanvasParts parts{d.factory, d.context, {}};
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    // The width is widened to size_t before multiplying, so the product cannot wrap. E.g. 24 × 24
    // gives 2304 zero bytes, a fully transparent start.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size.width) * size.height * 4, 0);
    const HRESULT hr = d.context->CreateBitmap(D2D1::SizeU(size.width, size.height), zeros.data(),
                                               size.width * 4, &props, parts.back_buffer.put());
    if (FAILED(hr) || !parts.back_buffer)
        return fail("CreateBitmap (target)",
                    static_cast<std::uint32_t>(FAILED(hr) ? hr : E_POINTER));
    return create_d2d_canvas(std::move(parts));
}

// ---- probes: does this Direct2D draw each facility as asked? --------------------------

// A small picture drawn on the shared context; nothing when it cannot be made (then no
// verdict: the scenes are held against software anyway).
std::optional<PixelBuffer> probe(const Direct2D& d, SizeU size,
                                 const std::function<void(Canvas&)>& draw) {
    auto canvas = d2d_canvas(d, size);
    if (!canvas) return std::nullopt;
    Canvas& c = **canvas;
    c.begin_draw();
    c.clear({0, 0, 0, 0});
    draw(c);
    if (!c.end_draw()) return std::nullopt;
    auto px = c.target()->read_back();
    // The checks index into the picture, so it must hold at least width × height × 4 bytes.
    if (!px || px->bytes.size() < static_cast<std::size_t>(size.width) * size.height * 4)
        return std::nullopt;
    return std::move(*px);
}

// BGRA of pixel x of the first row.
const std::uint8_t* first_row(const PixelBuffer& px, std::uint32_t x) {
    return px.bytes.data() + x * 4;
}

// An ellipse off the pixel grid leaves some pixel partly covered.
bool draws_antialiased_edges(const Direct2D& d) {
    auto px = probe(d, {24, 24}, [](Canvas& c) {
        c.fill_ellipse({{12.3f, 11.7f}, 8.4f, 7.9f}, Brush::solid({1, 1, 1, 1}));
    });
    // No picture means no verdict, counted as drawn; every probe below does the same.
    if (!px) return true;
    // From index 3 in steps of 4 reads only alpha; any alpha strictly between 0 and 255 is a
    // partly covered pixel.
    for (std::size_t i = 3; i < px->bytes.size(); i += 4)
        if (px->bytes[i] != 0 && px->bytes[i] != 255) return true;
    return false;
}

// Green added over red keeps the red, where source-over would replace it.
bool draws_primitive_blends(const Direct2D& d) {
    auto px = probe(d, {4, 1}, [](Canvas& c) {
        // With aliased edges the rectangle covers each pixel fully, so only the blend decides the
        // colour.
        c.set_antialias_mode(AntialiasMode::Aliased);
        c.fill_rectangle({0, 0, 4, 1}, Brush::solid({0.5f, 0.0f, 0.0f, 1.0f}));
        c.set_primitive_blend(PrimitiveBlend::Add);
        c.fill_rectangle({0, 0, 4, 1}, Brush::solid({0.0f, 0.5f, 0.0f, 1.0f}));
        c.set_primitive_blend(PrimitiveBlend::SourceOver);
    });
    // Byte 2 is red. 0.5 red is about 128, and adding green keeps it; source-over would leave 0.
    // Hence the threshold of 64 at pixel 1.
    return !px || first_row(*px, 1)[2] > 64;
}

// A transparent image copied over red leaves the pixels transparent.
bool draws_composite_modes(const Direct2D& d) {
    auto px = probe(d, {4, 1}, [](Canvas& c) {
        c.fill_rectangle({0, 0, 4, 1}, Brush::solid({1.0f, 0.0f, 0.0f, 1.0f}));
        auto clear = c.create_bitmap({4, 1}, PixelFormat::Bgra8, {});
        if (clear) c.draw_image(**clear, {0, 0}, Interpolation::Nearest, CompositeMode::Copy);
    });
    // Source-over would have kept the red's alpha of 255, so alpha under 64 shows the copy took
    // effect.
    return !px || first_row(*px, 1)[3] < 64;
}

// A white texel drawn as a blue sprite comes out blue.
bool draws_tinted_sprites(const Direct2D& d) {
    auto px = probe(d, {4, 4}, [](Canvas& c) {
        const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
        // Pitch 16 is four pixels of four bytes, so the 64 bytes fill the 4 × 4 bitmap with opaque
        // white.
        auto bitmap = c.create_bitmap({4, 4}, PixelFormat::Bgra8, {}, white.data(), 16);
        auto batch = c.create_sprite_batch();
        // If either part cannot be made, nothing is drawn and the check below finds no blue,
        // reporting the facility missing.
        if (!bitmap || !batch) return;
        const Sprite blue{
            {0, 0, 4, 4}, {0, 0, 4, 4}, {0.0f, 0.0f, 1.0f, 1.0f}, Matrix3x2::identity()};
        (*batch)->add_sprites({&blue, 1});
        c.set_antialias_mode(AntialiasMode::Aliased);
        c.draw_sprites(**batch, 0, 1, **bitmap, Interpolation::Nearest);
    });
    if (!px) return true;
    // Row 1 starts one pitch in, and pixel 1 lies four bytes further.
    const std::uint8_t* p = px->bytes.data() + (px->pitch + 4) * 1;  // pixel (1, 1)
    // An untinted white texel fails on red; the tint must leave strong blue and near-opaque alpha.
    return p[0] > 192 && p[2] < 64 && p[3] > 192;
}

// A gradient from red to half-transparent blue, its origin moved off the centre, is
// that blue beyond its ellipse, after one from white to transparent was drawn first
// (the painters switch between gradients as the scenes do).
bool draws_radial_gradients(const Direct2D& d) {
    auto px = probe(d, {8, 1}, [](Canvas& c) {
        RadialGradient glow;
        glow.radius_x = glow.radius_y = 2.0f;
        glow.stops = {{0.0f, {1, 1, 1, 1}}, {1.0f, {1, 1, 1, 0}}};
        c.fill_rectangle({0, 0, 8, 1}, Brush::radial_gradient(glow));
        RadialGradient g;
        g.radius_x = g.radius_y = 4.0f;
        g.origin_offset = {-1.0f, 0.0f};
        g.stops = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 0.5f}}};
        c.fill_rectangle({0, 0, 8, 1}, Brush::radial_gradient(g));
    });
    if (!px) return true;
    // Premultiplied: blue 0.5 at alpha 0.5, no red.
    const std::uint8_t* p = first_row(*px, 7);
    // Both blue and alpha must fall near half of 255, within 96 to 160. Red under 32 rules out the
    // first stop reaching the edge.
    return p[0] > 96 && p[0] < 160 && p[2] < 32 && p[3] > 96 && p[3] < 160;
}

void probe_facilities(const Direct2D& d, SelfTestFacts& facts) {
    // Each verdict is stored at the facility's enum value, the same index run_scene reads.
    auto set = [&](Facility f, bool drawn) {
        facts.facilities[static_cast<std::size_t>(f)] = drawn;
    };
    set(Facility::Antialiasing, draws_antialiased_edges(d));
    set(Facility::PrimitiveBlends, draws_primitive_blends(d));
    set(Facility::CompositeModes, draws_composite_modes(d));
    set(Facility::TintedSprites, draws_tinted_sprites(d));
    set(Facility::RadialGradients, draws_radial_gradients(d));
}

// ---- one scene ----------------------------------------------------------------------

struct Drawing {
    // pixels holds the last picture read back and can be set together with error when the second
    // pass fails. A time is set only for a pass that finished.
    std::optional<PixelBuffer> pixels;
    std::optional<Error> error;
    std::optional<double> first_ms, warm_ms;
};

// The scene drawn twice on the canvas, each time until its picture is read back (which
// waits for the graphics processor); the picture is the warm one's.
Drawing draw_twice(Canvas& canvas, const Scene& scene) {
    Drawing out;
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        if (auto drawn = scene.draw(canvas); !drawn) {
            out.error = drawn.error();
            return out;
        }
        auto pixels = canvas.target()->read_back();
        if (!pixels) {
            out.error = pixels.error();
            return out;
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        (pass == 0 ? out.first_ms : out.warm_ms) = took.count();
        out.pixels = std::move(*pixels);
    }
    return out;
}

// fclose flushes what fwrite buffered, so both must succeed; either failure gives one message
// naming the path.
Result<void> write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::FILE* f = file_access::open_for_writing(path);
    if (!f) return fail("cannot open " + narrow(path.wstring()));
    const bool ok = std::fwrite(data, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) return fail("cannot write " + narrow(path.wstring()));
    return {};
}

Result<void> write_png(const std::filesystem::path& path, const PixelBuffer& pixels) {
    auto png = encode_png(pixels);
    if (!png) return std::unexpected(png.error());
    return write_file(path, png->data(), png->size());
}

// Picture write failures are appended to write_errors and never change the verdict.
SceneOutcome run_scene(const Scene& scene, const std::optional<Direct2D>& d2d,
                       const SelfTestFacts& facts, const std::filesystem::path& folder,
                       std::vector<std::string>& write_errors) {
    SceneOutcome o;
    o.name = std::string(scene.name);
    o.tolerance = scene.tolerance;
    const std::wstring base = widen(scene.name);
    // A scene named "glow" gives glow-software.png, glow-d2d.png and glow-diff.png.
    auto keep = [&](const std::wstring& suffix, const PixelBuffer& px) {
        if (auto r = write_png(folder / (base + suffix), px); !r)
            write_errors.push_back(r.error().describe());
    };
    // A difference picture left by an earlier run must not outlive its finding.
    std::error_code ignored;
    std::filesystem::remove(folder / (base + L"-diff.png"), ignored);

    // The software picture is the reference, so it is drawn first and always, even without
    // Direct2D.
    auto software = create_software_canvas(scene.size);
    const Drawing soft = draw_twice(*software, scene);
    o.software_first_ms = soft.first_ms;
    o.software_warm_ms = soft.warm_ms;
    if (soft.pixels) keep(L"-software.png", *soft.pixels);

    Drawing hard;
    // Without a device or a target bitmap, the Direct2D side has an error and no picture or times.
    if (!d2d) {
        hard.error = Error{0, "no Direct2D device"};
    } else if (auto canvas = d2d_canvas(*d2d, scene.size); !canvas) {
        hard.error = canvas.error();
    } else {
        hard = draw_twice(**canvas, scene);
    }
    o.d2d_first_ms = hard.first_ms;
    o.d2d_warm_ms = hard.warm_ms;
    if (hard.pixels) keep(L"-d2d.png", *hard.pixels);

    // Verdicts go in this order: a software failure, a Direct2D failure, a missing facility, then
    // the tolerance. Each case returns before the later ones are looked at.
    if (soft.error) {
        // The reference itself failed: nothing to hold Direct2D against.
        o.verdict = SceneVerdict::Failed;
        o.code = soft.error->code;
        o.detail = "the software renderer: " + soft.error->describe();
        return o;
    }
    if (hard.error) {
        o.verdict = verdict_for_error(hard.error->code);
        o.code = hard.error->code;
        o.detail = hard.error->message;
        return o;
    }
    // The difference is computed before the facility check, so a NotSupported scene still carries
    // its numbers.
    o.difference = compare_pictures(*hard.pixels, *soft.pixels, scene.tolerance.level);
    for (std::size_t i = 0; i < kFacilityCount; ++i) {
        const auto f = static_cast<Facility>(i);
        // Only facilities the scene needs count, and a probe without a verdict was counted as
        // drawn.
        if (scene.needs.has(f) && !facts.facilities[i]) {
            o.verdict = SceneVerdict::NotSupported;
            o.detail = missing_facility_detail(f);
            return o;
        }
    }
    o.verdict = within_tolerance(*o.difference, scene.tolerance) ? SceneVerdict::Same
                                                                 : SceneVerdict::Differs;
    // Together with the removal above, this keeps a diff picture in the folder only for a scene
    // that differs now.
    if (o.verdict == SceneVerdict::Differs)
        keep(L"-diff.png", difference_picture(*hard.pixels, *soft.pixels, scene.tolerance.level));
    return o;
}

std::string summary_line(const SceneOutcome& o) {
    std::string s = o.name + ": " + std::string(verdict_text(o.verdict));
    // A nonzero code is shown in hex, e.g. 5 as " (0x00000005)"; the largest difference is added
    // only for Differs.
    if (o.code) s += " (" + hex32(o.code) + ")";
    if (o.difference && o.verdict == SceneVerdict::Differs)
        s += ", largest difference " + std::to_string(o.difference->largest);
    return s;
}

}  // namespace

std::optional<SelfTestArguments> parse_self_test_arguments(std::span<const std::wstring> args) {
    // Only an exact first argument --self-test selects the self-test; otherwise nothing is
    // returned.
    if (args.empty() || args[0] != L"--self-test") return std::nullopt;
    SelfTestArguments out;
    SelfTestRequest request;
    bool have_folder = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // --warp may come anywhere and more than once; any other argument starting with -- is
        // refused.
        if (a == L"--warp") {
            request.warp = true;
        } else if (a.rfind(L"--", 0) == 0) {
            out.error = "unknown option " + narrow(a) + "\n" + kUsageText;
            return out;
        } else if (!have_folder && !a.empty()) {
            request.folder = a;
            have_folder = true;
        } else {
            out.error = std::string("one folder only\n") + kUsageText;
            return out;
        }
    }
    if (!have_folder) {
        out.error = std::string("name the folder for the pictures and the report\n") + kUsageText;
        return out;
    }
    out.request = std::move(request);
    return out;
}

std::optional<SelfTestArguments> self_test_arguments_of_process() {
    int argc = 0;
    // A command line that cannot be split is treated like no self-test at all.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return std::nullopt;
    std::vector<std::wstring> args;
    // Argument 0, the program's path, is left out, as the parser expects.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    return parse_self_test_arguments(args);
}

int run_self_test(const SelfTestArguments& arguments) {
    Console console;
    if (!arguments.request) {
        console.say("nivora: " + arguments.error);
        return kUsage;
    }
    const SelfTestRequest& request = *arguments.request;

    // The folder: relative to the current one, made when missing, never a file.
    std::error_code ec;
    // A relative folder is resolved against the current directory; if that fails, the folder is
    // used as given.
    std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(request.folder), ec);
    if (ec) folder = std::filesystem::path(request.folder);
    const std::string shown = narrow(folder.wstring());
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
        console.say("nivora: \"" + shown +
                    "\" is a file, not a folder; name a folder for the self-test (it is made when "
                    "missing)");
        return kUsage;
    }
    // create_directories is quiet when the folder exists, and the is_directory check confirms the
    // result.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        console.say("nivora: cannot make the folder \"" + shown + "\": " + ec.message());
        return kUsage;
    }

    SelfTestFacts facts;
    facts.program_version = std::string(kProductVersion);
    const ComputerFacts computer = sample_computer_facts();
    facts.windows_build = computer.build_number;
    facts.windows_display_version = computer.display_version;

    console.say(
        "Nivora self-test: drawing every scene with Direct2D and with the software renderer");
    // A missing Direct2D stack does not stop the run; each scene then carries the error and the
    // exit code is forced to 1 below.
    std::optional<Direct2D> d2d;
    if (auto made = make_direct2d(request.warp, facts)) {
        d2d = std::move(*made);
        // Facilities are probed once, before any scene, because run_scene reads them for each
        // scene.
        probe_facilities(*d2d, facts);
    } else {
        console.say("nivora: Direct2D is not available: " + made.error().describe());
    }

    std::vector<SceneOutcome> outcomes;
    std::vector<std::string> write_errors;
    for (const Scene& scene : scene_list()) {
        outcomes.push_back(run_scene(scene, d2d, facts, folder, write_errors));
        console.say("  " + summary_line(outcomes.back()));
    }

    const std::string text = self_test_report_text(facts, outcomes);
    const std::string json = self_test_report_json(facts, outcomes);
    if (auto r = write_file(folder / L"report.txt", text.data(), text.size()); !r)
        write_errors.push_back(r.error().describe());
    if (auto r = write_file(folder / L"report.json", json.data(), json.size()); !r)
        write_errors.push_back(r.error().describe());
    for (const std::string& e : write_errors) console.say("nivora: " + e);

    int code = self_test_exit_code(outcomes);
    // self_test_exit_code looks only at the verdicts; no Direct2D stack or any write error makes
    // the run fail anyway.
    if (!d2d || !write_errors.empty()) code = 1;
    console.say(code == 0
                    ? "No scene differs. The report is in " + shown
                    : "Some scenes differ or failed. The report and the pictures are in " + shown);
    return code;
}

}  // namespace nivora
