/*
 * Reads a frame's auxiliary textures back from the GPU and delivers them as plain arrays, PNG
 * files or one EXR with a layer per texture. Albedo, normal and depth come through read_rgba as
 * four floats a texel, of which the array getters keep three or, for depth, the first; source ids
 * use a separate integer readback. The PNG writers reduce the floats to bytes, while save_exr
 * keeps them as floats and splits them into planes. Nothing read is kept in the object, so a
 * repeated call reads the texture again. Errors are wrapped with the step that failed.
 */
#include "render/frames/aov_frame.hpp"

#include <filesystem>
#include <system_error>

#include "foundation/core/error.hpp"
#include "formats/files/exr_writer.hpp"
#include "render/frames/frame_files.hpp"
#include "gpu/readback/texture_readback.hpp"

namespace qv::render::frames {
namespace {

const char* kAlbedoMissing = "Albedo AOV not available";
const char* kNormalMissing = "Normal AOV not available";
const char* kDepthMissing = "Depth AOV not available";

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return "(" + std::to_string(width) + ", " + std::to_string(height) + ")";
}

// R, G, B of each complete RGBA texel, mapped by `to_unit` and then to bytes.
template <class ToUnit>
std::vector<std::uint8_t> rgb_png_bytes(const std::vector<float>& rgba, ToUnit to_unit) {
    // Integer division leaves out an incomplete last texel, so the loop cannot read past the end
    // of the input.
    const std::size_t texels = rgba.size() / 4;
    std::vector<std::uint8_t> bytes(texels * 4);
    for (std::size_t i = 0; i < texels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) bytes[4 * i + c] = unit_to_byte(to_unit(rgba[4 * i + c]));
        // The fourth float of the texture is ignored and the image made opaque.
        bytes[4 * i + 3] = 255;
    }
    return bytes;
}

// Drops the fourth float of each texel and checks that the buffer holds exactly one texel per
// pixel. A 2 x 1 frame needs 8 floats and returns 6.
Result<std::vector<float>> rgba_to_rgb(const std::vector<float>& rgba, std::uint32_t width, std::uint32_t height) {
    const std::size_t texels = rgba.size() / 4;
    // Widening to 64 bits before multiplying keeps width * height from wrapping in 32 bits, which
    // could let a wrong size pass the check.
    if (texels * 3 != std::uint64_t{width} * height * 3)
        return unexpected(Error::readback("failed to reshape RGBA buffer into RGB array"));
    std::vector<float> rgb(texels * 3);
    for (std::size_t i = 0; i < texels; ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = rgba[4 * i + c];
    return rgb;
}

// Appends the first three floats of every RGBA group as three channels
// named "{layer}.{name}".
Result<void> extend_rgb_channels(std::vector<formats::files::ExrChannelData>& channels, std::string_view layer,
                                 const std::vector<float>& rgba, const char* const (&names)[3], bool linear) {
    // Unlike the PNG path, a partial texel is an error here instead of being dropped.
    if (rgba.size() % 4 != 0) return unexpected(Error::invalid_data("expected RGBA buffer for EXR export"));
    const std::size_t texels = rgba.size() / 4;
    for (std::size_t c = 0; c < 3; ++c) {
        // EXR samples are passed as one plane per component, so the interleaved floats are picked
        // apart with a stride of 4: for c = 1 the plane takes elements 1, 5, 9 and so on.
        formats::files::ExrChannelData channel{std::string(layer) + "." + names[c], std::vector<float>(texels), linear};
        for (std::size_t i = 0; i < texels; ++i) channel.samples[i] = rgba[4 * i + c];
        channels.push_back(std::move(channel));
    }
    return {};
}

}  // namespace

AovFrame::AovFrame(gpu::Device device, gpu::Queue queue, AovTextures textures, std::uint32_t width,
                   std::uint32_t height)
    : device_(std::move(device)), queue_(std::move(queue)), textures_(std::move(textures)), width_(width), height_(height) {}

std::string AovFrame::repr() const {
    return "AovFrame(width=" + std::to_string(width_) + ", height=" + std::to_string(height_) +
           ", albedo=" + bool_text(has_albedo()) + ", normal=" + bool_text(has_normal()) +
           ", depth=" + bool_text(has_depth()) + ", source_id=" + bool_text(has_source_id()) + ")";
}

// Common entry for the RGBA16F layers. A texture that was not rendered gives an unsupported error
// with the layer's own message, before the GPU is touched.
Result<std::vector<float>> AovFrame::read_rgba(const std::optional<gpu::resources::TrackedTexture>& texture,
                                               const char* missing) const {
    if (!texture) return unexpected(Error::unsupported(missing));
    return gpu::readback::read_hdr_texture(device_, queue_, *texture, width_, height_, WGPUTextureFormat_RGBA16Float);
}

// Depth sits in the red component of an RGBA16F texture, so this keeps elements 0, 4, 8 and so on.
// Array, PNG and EXR output all start from this list.
Result<std::vector<float>> AovFrame::read_depth_data() const {
    auto rgba = read_rgba(textures_.depth, kDepthMissing);
    QV_TRY(rgba);
    std::vector<float> depth(rgba->size() / 4);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = (*rgba)[4 * i];
    return depth;
}

// Returns three floats per pixel, row lengths implied by the frame width. A failed read and a
// failed size check carry different messages, with the cause attached.
Result<std::vector<float>> AovFrame::albedo() const {
    auto rgba = read_rgba(textures_.albedo, kAlbedoMissing);
    if (!rgba) return unexpected(readback_failure("readback failed", std::move(rgba).error()));
    auto rgb = rgba_to_rgb(*rgba, width_, height_);
    if (!rgb) return unexpected(Error::readback("reshape failed").caused_by(std::move(rgb).error()));
    return std::move(*rgb);
}

// The components are returned as stored, without the remapping that save_normal applies for PNG.
Result<std::vector<float>> AovFrame::normal() const {
    auto rgba = read_rgba(textures_.normal, kNormalMissing);
    if (!rgba) return unexpected(readback_failure("readback failed", std::move(rgba).error()));
    auto rgb = rgba_to_rgb(*rgba, width_, height_);
    if (!rgb) return unexpected(Error::readback("reshape failed").caused_by(std::move(rgb).error()));
    return std::move(*rgb);
}

Result<std::vector<float>> AovFrame::depth() const {
    auto depth = read_depth_data();
    if (!depth) return unexpected(readback_failure("readback failed", std::move(depth).error()));
    // read_depth_data does not compare its length with the frame, so the check is made here, in 64
    // bits as in rgba_to_rgb.
    if (depth->size() != std::uint64_t{width_} * height_)
        return unexpected(Error::readback("failed to reshape depth buffer into numpy array"));
    return std::move(*depth);
}

// Ids are read as unsigned integers from their own texture format; passing them through the float
// path could lose exact values.
Result<std::vector<std::uint32_t>> AovFrame::source_id() const {
    if (!textures_.source_id) {
        return unexpected(
            Error::unsupported("Source-id AOV not available (enable AovSettings.source_id before rendering)"));
    }
    auto ids = gpu::readback::read_r32_uint_texture(device_, queue_, *textures_.source_id, width_, height_);
    if (!ids) return unexpected(readback_failure("readback failed", std::move(ids).error()));
    if (ids->size() != std::uint64_t{width_} * height_)
        return unexpected(Error::readback("failed to reshape source-id buffer into numpy array"));
    return std::move(*ids);
}

Result<void> AovFrame::save_albedo(std::string_view path) const {
    auto rgba = read_rgba(textures_.albedo, kAlbedoMissing);
    if (!rgba) return unexpected(readback_failure("readback failed", std::move(rgba).error()));
    // The identity mapping hands albedo to unit_to_byte unchanged; no tone curve is applied at
    // this point.
    return write_frame_png(path, rgb_png_bytes(*rgba, [](float v) { return v; }), width_, height_);
}

Result<void> AovFrame::save_normal(std::string_view path) const {
    auto rgba = read_rgba(textures_.normal, kNormalMissing);
    if (!rgba) return unexpected(readback_failure("readback failed", std::move(rgba).error()));
    // Maps a component from [-1, 1] to [0, 1] so that negative directions survive in bytes: -1
    // becomes 0, 0 becomes 0.5 and 1 stays 1.
    return write_frame_png(path, rgb_png_bytes(*rgba, [](float n) { return n * 0.5f + 0.5f; }), width_, height_);
}

// Writes depth as opaque grey. The values go to unit_to_byte as they are, with no rescaling to the
// nearest and farthest depth of the frame.
Result<void> AovFrame::save_depth(std::string_view path) const {
    auto depth = read_depth_data();
    if (!depth) return unexpected(readback_failure("readback failed", std::move(depth).error()));
    std::vector<std::uint8_t> bytes(depth->size() * 4);
    for (std::size_t i = 0; i < depth->size(); ++i) {
        const std::uint8_t grey = unit_to_byte((*depth)[i]);
        bytes[4 * i] = bytes[4 * i + 1] = bytes[4 * i + 2] = grey;
        bytes[4 * i + 3] = 255;
    }
    return write_frame_png(path, bytes, width_, height_);
}

// Writes the albedo, normal and depth layers the frame has, as "{base}_albedo.png" and so on, and
// skips the others; source ids are not saved. The first failure ends the call, leaving files
// written before it on disk. A frame with none of the three still gets its folder and returns
// success.
Result<void> AovFrame::save_all(std::string_view output_dir, std::string_view base_name) const {
    const std::filesystem::path folder{std::string(output_dir)};
    // An empty folder name means the current directory, which exists.
    if (!folder.empty()) {
        std::error_code ec;
        // The error_code overload reports failure without throwing, and a folder that already
        // exists is not an error.
        std::filesystem::create_directories(folder, ec);
        if (ec) return unexpected(Error::io("failed to create directory").caused_by(Error::from_os(ec.value())));
    }
    const std::string base(base_name);
    if (has_albedo()) QV_TRY(save_albedo((folder / (base + "_albedo.png")).string()));
    if (has_normal()) QV_TRY(save_normal((folder / (base + "_normal.png")).string()));
    if (has_depth()) QV_TRY(save_depth((folder / (base + "_depth.png")).string()));
    return {};
}

// Works in three stages: read the textures, build the channel list, write the file. A failed read
// or build therefore returns before the writer is called.
Result<void> AovFrame::save_exr(std::string_view path, const Frame& beauty) const {
    // The channels share one width and height in the file, so a beauty frame of another size is
    // refused before any readback is paid for.
    if (beauty.width() != width_ || beauty.height() != height_) {
        return unexpected(Error::invalid_argument("beauty frame size " + size_text(beauty.width(), beauty.height()) +
                                                  " does not match AOV size " + size_text(width_, height_)));
    }
    auto beauty_rgba = beauty.read_rgba_f32();
    if (!beauty_rgba) return unexpected(readback_failure("beauty readback failed", std::move(beauty_rgba).error()));

    // An empty optional means the layer is absent and adds no channels, which differs from a layer
    // whose read failed and ends the call.
    std::optional<std::vector<float>> albedo, normal, depth;
    if (has_albedo()) {
        auto read = read_rgba(textures_.albedo, kAlbedoMissing);
        if (!read) return unexpected(readback_failure("albedo readback failed", std::move(read).error()));
        albedo = std::move(*read);
    }
    if (has_normal()) {
        auto read = read_rgba(textures_.normal, kNormalMissing);
        if (!read) return unexpected(readback_failure("normal readback failed", std::move(read).error()));
        normal = std::move(*read);
    }
    if (has_depth()) {
        auto read = read_depth_data();
        if (!read) return unexpected(readback_failure("depth readback failed", std::move(read).error()));
        depth = std::move(*read);
    }

    std::vector<formats::files::ExrChannelData> channels;
    // Wrapping the steps in a lambda lets the several early returns inside share one "EXR channel
    // build failed" wrapper below.
    auto build = [&]() -> Result<void> {
        const std::vector<float>& rgba = *beauty_rgba;
        if (rgba.size() % 4 != 0) return unexpected(Error::invalid_data("expected RGBA buffer for EXR export"));
        const std::size_t texels = rgba.size() / 4;
        const char* const names[4] = {"R", "G", "B", "A"};
        for (std::size_t c = 0; c < 4; ++c) {
            // Alpha alone among the beauty channels gets the linear flag, as do normals and depth
            // further down; beauty and albedo colours do not.
            formats::files::ExrChannelData channel{std::string("beauty.") + names[c], std::vector<float>(texels), c == 3};
            for (std::size_t i = 0; i < texels; ++i) channel.samples[i] = rgba[4 * i + c];
            channels.push_back(std::move(channel));
        }
        static const char* const rgb[3] = {"R", "G", "B"};
        static const char* const xyz[3] = {"X", "Y", "Z"};
        // Albedo components are named R, G, B and normal components X, Y, Z. With the three
        // optional layers present the list holds 4 + 3 + 3 + 1 = 11 channels.
        if (albedo) QV_TRY(extend_rgb_channels(channels, "albedo", *albedo, rgb, false));
        if (normal) QV_TRY(extend_rgb_channels(channels, "normal", *normal, xyz, true));
        if (depth) channels.push_back(formats::files::ExrChannelData{"depth.Z", *depth, true});
        return {};
    };
    if (auto built = build(); !built)
        return unexpected(Error::io("EXR channel build failed").caused_by(std::move(built).error()));

    auto written = formats::files::write_exr_f32_channels(path, width_, height_, std::move(channels));
    if (!written) return unexpected(write_failure("failed to write EXR", std::move(written).error()));
    return {};
}

}  // namespace qv::render::frames
