#include "viewer/core/msdf_atlas_load.hpp"

#include <cstring>
#include <utility>

#include "formats/files/regular_file.hpp"
#include "formats/image/image_file.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "viewer/labels/atlas_build.hpp"

namespace qv::viewer {

namespace {

// Atlas metrics are a few megabytes at most; anything far larger is refused
// before it is read.
constexpr std::uint64_t kMaxAtlasMetricsBytes = 256ull << 20;
// A viewer client names the atlas image: its header is read first, and an
// image the device cannot hold as one texture, or of more than 2^26 pixels
// (256 MiB as RGBA), is refused before a pixel is decoded.
constexpr std::uint64_t kMaxAtlasImagePixels = std::uint64_t{1} << 26;

Result<void, std::string> check_atlas_image_size(std::uint32_t max_texture_side, const std::string& path) {
    auto size = formats::image::read_image_size(path);
    if (!size) return unexpected(size.error().display());
    if (size->width > max_texture_side || size->height > max_texture_side ||
        std::uint64_t{size->width} * size->height > kMaxAtlasImagePixels)
        return unexpected("image of " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                          " pixels exceeds the atlas limit");
    return {};
}

}  // namespace

Result<std::string, std::string> read_atlas_metrics_text(const std::string& path) {
    auto text = formats::files::read_regular_file(path, kMaxAtlasMetricsBytes, "metrics file");
    if (!text) {
        // The system's own words for a file it could not open, as the
        // console prints them.
        if (const auto code = text.error().os_code()) return unexpected(std::string(std::strerror(*code)));
        return unexpected(text.error().message());
    }
    return std::move(*text);
}

Result<MsdfAtlas, std::string> load_msdf_atlas(const gpu::Device& device, const gpu::Queue& queue,
                                               std::uint32_t max_texture_side, const std::string& png_path,
                                               const std::string& metrics_path) {
    if (auto fits = check_atlas_image_size(max_texture_side, png_path); !fits)
        return unexpected("Failed to load atlas PNG: " + fits.error());
    auto image = formats::image::read_image_file(png_path);
    if (!image) return unexpected("Failed to load atlas PNG: " + image.error().display());
    auto metrics_text = read_atlas_metrics_text(metrics_path);
    if (!metrics_text) return unexpected("Failed to read metrics JSON: " + metrics_text.error());
    auto metrics = labels::decode_atlas_metrics(*metrics_text);
    if (!metrics) return unexpected("Invalid atlas metrics JSON: " + metrics.error());
    auto built = labels::build_atlas(*metrics, image->width, image->height, image->pixels);
    if (!built) return unexpected(std::move(built).error());
    image->pixels = {};

    const std::uint32_t width = built->tables.width;
    const std::uint32_t height = built->tables.height;
    gpu::TextureSpec spec = gpu::texture_2d("msdf_atlas", width, height, WGPUTextureFormat_RGBA8Unorm,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    if (!texture) return unexpected(texture.error().display());
    gpu::write_texture(queue, {texture->texture()}, built->rgba, {0, 4 * width, height}, {width, height, 1});
    gpu::TextureView view = gpu::whole_view(texture->texture());
    return MsdfAtlas{LabelAtlasTexture{std::move(texture).value(), std::move(view)}, std::move(built->tables)};
}

}  // namespace qv::viewer
