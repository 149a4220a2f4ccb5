// Writing a requested snapshot: the frame's picture at the snapshot size,
// read back, put in RGBA order with opaque alpha and written as a PNG. One
// attempt per request; a failure is printed and the request dropped.
#include "formats/files/png_writer.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "viewer/core/rgba_order.hpp"
#include "viewer/core/viewer.hpp"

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

void Viewer::write_snapshot() {
    if (!pending_snapshot_ && auto_snapshot_path_ && !auto_snapshot_consumed_) {
        pending_snapshot_ = *auto_snapshot_path_;
        pending_snapshot_serial_ = 0;
        auto_snapshot_consumed_ = true;
    }
    if (!pending_snapshot_) return;
    // A frame that drew no snapshot picture leaves the request to a later one.
    if (!snapshot_target_) return;
    gpu::resources::TrackedTexture target = std::move(*snapshot_target_);
    snapshot_target_.reset();
    const std::string path = std::move(*pending_snapshot_);
    pending_snapshot_.reset();

    auto pixels = snapshot_pixels(device(), queue(), target);
    Result<void> written = pixels ? Result<void>{} : Result<void>(unexpected(pixels.error()));
    if (pixels) {
        formats::PngWriteSettings settings;
        settings.fast_compression = true;
        settings.filter = formats::PngFilter::None;
        auto png = formats::write_png_rgba8_with_settings(path, *pixels, target.size().width, target.size().height,
                                                          settings);
        if (!png) written = unexpected(Error::io("failed to write PNG").caused_by(std::move(png).error()));
    }
    if (written) {
        print_line_out("Saved snapshot to " + path);
        snapshot_outcome_ = SnapshotOutcome{pending_snapshot_serial_, std::nullopt};
    } else {
        const std::string line = "Snapshot failed: " + written.error().message();
        print_line_err(line);
        snapshot_outcome_ = SnapshotOutcome{pending_snapshot_serial_, line};
    }
}

}  // namespace qv::viewer
