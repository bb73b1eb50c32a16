// The icons family: the program's file icon and the two tray pictures (white for a dark
// taskbar, blue-rimmed for a light one), each drawn at every size Windows asks for and
// packed into an .ico file with PNG-compressed images. The resource script compiles
// them into nivora.exe as icon groups 1, 2 and 3. The file icon's pictures at the sizes
// the freedesktop hicolor theme has folders for are also written as plain PNGs under
// icons/hicolor/, laid out as that theme is, for the Linux package.
#include <cstdio>
#include <fstream>

#include "family.h"
#include "menu/snowball.h"
#include "render/ico.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

namespace nivora::assetgen {

namespace {

struct IconFile {
    const char* name;
    SnowballStyle style;
    std::vector<std::uint32_t> sizes;
    const char* theme_name = nullptr;  // also written into the hicolor theme under this name
};

// The sizes the hicolor theme has folders for; 20 and 40 are not among them, and an icon
// theme looks nowhere else.
bool hicolor_size(std::uint32_t size) {
    for (const std::uint32_t s :
         {16u, 22u, 24u, 32u, 36u, 48u, 64u, 72u, 96u, 128u, 192u, 256u, 512u})
        if (s == size) return true;
    return false;
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int fail_with(const std::string& what) {
    std::fprintf(stderr, "icons: %s\n", what.c_str());
    return 1;
}

int generate(const std::filesystem::path& folder) {
    const IconFile files[] = {
        {"nivora.ico", SnowballStyle::AppIcon, {16, 20, 24, 32, 40, 48, 64, 128, 256}, "nivora"},
        {"tray-dark.ico", SnowballStyle::Plain, {16, 20, 24, 32, 40, 48, 64}},
        {"tray-light.ico", SnowballStyle::Outlined, {16, 20, 24, 32, 40, 48, 64}},
    };
    std::error_code ec;
    std::filesystem::create_directories(folder / "icons", ec);
    for (const IconFile& file : files) {
        std::vector<IcoImage> images;
        for (std::uint32_t size : file.sizes) {
            auto canvas = create_software_canvas({size, size});
            auto bitmap = snowball_bitmap(*canvas, size, file.style);
            if (!bitmap) return fail_with(bitmap.error().describe());
            auto pixels = (*bitmap)->read_back();
            if (!pixels) return fail_with(pixels.error().describe());
            auto png = encode_png(*pixels);
            if (!png) return fail_with(png.error().describe());
            if (file.theme_name && hicolor_size(size)) {
                const std::string dim = std::to_string(size) + "x" + std::to_string(size);
                const std::filesystem::path apps = folder / "icons" / "hicolor" / dim / "apps";
                std::filesystem::create_directories(apps, ec);
                const std::filesystem::path path = apps / (std::string(file.theme_name) + ".png");
                if (!write_file(path, *png)) return fail_with("cannot write " + path.string());
            }
            images.push_back({size, std::move(*png)});
        }
        auto ico = pack_ico(images);
        if (!ico) return fail_with(ico.error().describe());
        const std::filesystem::path path = folder / "icons" / file.name;
        if (!write_file(path, *ico)) return fail_with("cannot write " + path.string());
    }
    return 0;
}

const FamilyRegistration icons_family{
    {"icons", "the file icon and the tray pictures as .ico files, the file icon in icons/hicolor/",
     generate}};

}  // namespace

}  // namespace nivora::assetgen
