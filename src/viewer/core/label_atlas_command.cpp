#include "viewer/core/label_atlas_command.hpp"

#include <cstring>
#include <iterator>

#include "formats/files/regular_file.hpp"
#include "formats/image/image_file.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/labels/atlas_build.hpp"
#include "viewer/labels/font_sources.hpp"

namespace qv::viewer {

namespace {

// Atlas metrics are a few megabytes at most; anything far larger is refused
// before it is read.
constexpr std::uint64_t kMaxMetricsBytes = 256ull << 20;
// A viewer client names the atlas image: its header is read first, and an
// image the device cannot hold as one texture, or of more than 2^26 pixels
// (256 MiB as RGBA), is refused before a pixel is decoded.
constexpr std::uint64_t kMaxAtlasPixels = std::uint64_t{1} << 26;

Result<void, std::string> check_atlas_size(const Viewer& viewer, const std::string& path) {
    auto size = image::read_image_size(path);
    if (!size) return unexpected(size.error().display());
    const std::uint32_t side = viewer.max_texture_dimension_2d();
    if (size->width > side || size->height > side ||
        std::uint64_t{size->width} * size->height > kMaxAtlasPixels)
        return unexpected("image of " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                          " pixels exceeds the atlas limit");
    return {};
}

Result<std::string, std::string> read_text(const std::string& path) {
    auto text = formats::read_regular_file(path, kMaxMetricsBytes, "metrics file");
    if (!text) {
        // The system's own words for a file it could not open, as the
        // console prints them.
        if (const auto code = text.error().os_code()) return unexpected(std::string(std::strerror(*code)));
        return unexpected(text.error().message());
    }
    return std::move(*text);
}

Result<void, std::string> load_all(Viewer& viewer, const cmd::LoadLabelAtlas& command) {
    if (auto fits = check_atlas_size(viewer, command.atlas_png_path); !fits)
        return unexpected("Failed to load atlas PNG: " + fits.error());
    auto image = image::read_image_file(command.atlas_png_path);
    if (!image) return unexpected("Failed to load atlas PNG: " + image.error().display());
    auto metrics_text = read_text(command.metrics_json_path);
    if (!metrics_text) return unexpected("Failed to read metrics JSON: " + metrics_text.error());
    auto metrics = label_atlas::decode_atlas_metrics(*metrics_text);
    if (!metrics) return unexpected("Invalid atlas metrics JSON: " + metrics.error());
    auto built = label_atlas::build_atlas(*metrics, image->width, image->height, image->pixels);
    if (!built) return unexpected(std::move(built).error());
    image->pixels = {};

    const std::uint32_t width = built->tables.width;
    const std::uint32_t height = built->tables.height;
    gpu::TextureSpec spec = gpu::texture_2d("msdf_atlas", width, height, WGPUTextureFormat_RGBA8Unorm,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    auto texture = resources::tracked_create_texture(viewer.device(), spec);
    if (!texture) return unexpected(texture.error().display());
    gpu::write_texture(viewer.queue(), {texture->texture()}, built->rgba, {0, 4 * width, height}, {width, height, 1});
    gpu::TextureView view = gpu::whole_view(texture->texture());

    // The document is read again for its fonts: whatever it holds now
    // decides them.
    auto font_text = read_text(command.metrics_json_path);
    if (!font_text) return unexpected("Failed to read atlas font metadata: " + font_text.error());
    auto sources = label_atlas::atlas_font_sources(*font_text);
    if (!sources) return unexpected(std::move(sources).error());
    auto fonts = label_atlas::load_atlas_fonts(*sources, command.metrics_json_path);
    if (!fonts) return unexpected(std::move(fonts).error());

    viewer.install_label_atlas(LabelAtlasTexture{std::move(texture).value(), std::move(view)},
                               std::move(built->tables), std::move(fonts).value());
    return {};
}

}  // namespace

void load_label_atlas(Viewer& viewer, const cmd::LoadLabelAtlas& command) {
    auto loaded = load_all(viewer, command);
    if (!loaded) {
        print_line_err("[label] failed to load atlas: " + loaded.error());
        viewer.reject_command("label_atlas_execution_failed: " + loaded.error());
        return;
    }
    print_line_out("[label] atlas loaded from " + command.atlas_png_path);
}

}  // namespace qv::viewer
