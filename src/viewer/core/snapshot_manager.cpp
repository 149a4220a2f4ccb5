// Writing a requested snapshot: the frame's picture at the snapshot size,
// read back, put in RGBA order with opaque alpha and written as a PNG.
#include "viewer/core/snapshot_manager.hpp"

#include "foundation/util/console_lines.hpp"
#include "formats/files/png_writer.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "viewer/core/rgba_order.hpp"

namespace qv::viewer {

namespace {

Result<std::vector<std::uint8_t>> snapshot_pixels(const gpu::Device& device, const gpu::Queue& queue,
                                                  const gpu::resources::TrackedTexture& target) {
    const WGPUTextureFormat format = target.format();
    if (!gpu::readback::is_rgba8_family(format))
        return unexpected(Error::unsupported("snapshot only supports RGBA8/BGRA8 surfaces (got " +
                                             gpu::readback::texture_format_name(format) + ")"));
    const std::uint32_t w = target.size().width, h = target.size().height;
    auto bytes = gpu::readback::read_texture_tight(device, queue, target, w, h, format);
    if (!bytes) return unexpected(Error::readback("readback failed").caused_by(std::move(bytes).error()));
    to_opaque_rgba(*bytes, format);
    return bytes;
}

}  // namespace

bool SnapshotManager::take_auto_request() {
    if (pending_ || auto_consumed_ || !auto_path_) return false;
    pending_ = *auto_path_;
    pending_serial_ = 0;
    auto_consumed_ = true;
    return true;
}

void SnapshotManager::fail(std::string line) {
    outcome_ = SnapshotOutcome{pending_serial_, std::move(line)};
    pending_.reset();
}

void SnapshotManager::write(const gpu::Device& device, const gpu::Queue& queue) {
    (void)take_auto_request();
    if (!pending_) return;
    if (!target_) return;
    gpu::resources::TrackedTexture target = std::move(*target_);
    target_.reset();
    const std::string path = std::move(*pending_);
    pending_.reset();

    auto pixels = snapshot_pixels(device, queue, target);
    Result<void> written = pixels ? Result<void>{} : Result<void>(unexpected(pixels.error()));
    if (pixels) {
        formats::files::PngWriteSettings settings;
        settings.fast_compression = true;
        settings.filter = formats::files::PngFilter::None;
        auto png = formats::files::write_png_rgba8_with_settings(path, *pixels, target.size().width, target.size().height,
                                                          settings);
        if (!png) written = unexpected(Error::io("failed to write PNG").caused_by(std::move(png).error()));
    }
    if (written) {
        foundation::util::print_line_out("Saved snapshot to " + path);
        outcome_ = SnapshotOutcome{pending_serial_, std::nullopt};
    } else {
        const std::string line = "Snapshot failed: " + written.error().message();
        foundation::util::print_line_err(line);
        outcome_ = SnapshotOutcome{pending_serial_, line};
    }
}

}  // namespace qv::viewer
