/*
 * Loads a splat cloud from a PLY file and saves one as little-endian binary PLY. Loading reads
 * everything as one chunk and moves its arrays into the cloud. Saving writes a text header, then
 * one fixed-size record per splat, with opacities as logits and scales as logarithms. The header's
 * property order and the record loop must change together, because the records carry no field
 * names.
 */
#include "points/splat/cloud_ply_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/output_file.hpp"
#include "points/splat/ply_reader.hpp"

namespace qv::points::splat {
namespace {

constexpr std::size_t kPlyWriteBufferBytes = 8192;

// Here k is the number of higher-order coefficients per colour channel; k = 3 declares f_rest_0 to
// f_rest_8.
std::string ply_header(std::size_t count, std::uint32_t k) {
    std::string header = "ply\nformat binary_little_endian 1.0\ncomment quarvex gaussian splat cloud\n";
    header += "element vertex " + std::to_string(count) + "\n";
    const auto property = [&](std::string_view name) {
        header += "property float ";
        header += name;
        header += '\n';
    };
    for (const char* name : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2"}) property(name);
    for (std::uint32_t i = 0; i < 3 * k; ++i) property("f_rest_" + std::to_string(i));
    for (const char* name : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"}) {
        property(name);
    }
    return header + "end_header\n";
}

void put_le_f32(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Shifting makes the byte order independent of the host: 1.0 is written as 00 00 80 3F.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The clamp keeps 0 and 1 finite; the bounds are not symmetric in 32 bits.
float opacity_logit(float opacity) {
    // Opacity 0.5 gives 0, while 0 and 1 give about -13.8 and 13.8. The argument order matters for
    // NaN: max returns its first argument when the comparison fails, so NaN becomes 1e-6.
    const float p = std::min(0.999999f, std::max(1e-6f, opacity));
    return std::log(p / (1.0f - p));
}

}  // namespace

Result<GaussianSplatCloud> load_splat_ply(std::string_view path) {
    auto reader = SplatPlyReader::open(path);
    QV_TRY(reader);
    const std::uint32_t degree = reader->sh_degree();
    auto chunk = reader->read_chunk(std::numeric_limits<std::uint64_t>::max());
    QV_TRY(chunk);
    std::optional<ShRest> bands;
    // At degree 0 the bands stay absent instead of becoming an empty set.
    if (degree != 0) bands = ShRest{std::move(chunk->sh_rest), degree};
    return GaussianSplatCloud::from_parts(std::move(chunk->positions), std::move(chunk->scales),
                                          std::move(chunk->rotations), std::move(chunk->opacities),
                                          std::move(chunk->sh0), std::move(bands));
}

Result<void> save_splat_ply(const GaussianSplatCloud& cloud, std::string_view path) {
    // open() would stop at the NUL and write another file.
    if (path.find('\0') != std::string_view::npos) {
        return unexpected(Error::io("file name contained an unexpected NUL byte"));
    }
    auto output = formats::files::ReplacingOutput::begin(path);
    QV_TRY(output);
    formats::files::BufferedWriter writer(output->file(), kPlyWriteBufferBytes);
    const std::uint32_t k = cloud.sh_degree() == 0 ? 0 : sh_rest_coefficients(cloud.sh_degree());
    const std::string header = ply_header(cloud.count(), k);
    QV_TRY(writer.write({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}));
    std::vector<std::uint8_t> record;
    // The 14 fixed floats are position 3, base colour 3, opacity 1, scale 3 and rotation 4; with k
    // = 3 a record is 23 floats, or 92 bytes.
    record.reserve(4 * (14 + 3 * k));
    for (std::size_t i = 0; i < cloud.count(); ++i) {
        record.clear();
        for (const float v : cloud.positions()[i]) put_le_f32(record, v);
        for (const float v : cloud.sh0()[i]) put_le_f32(record, v);
        for (int channel = 0; channel < 3; ++channel) {
            // Memory groups the three channels per coefficient, but the file lists all k values of
            // one channel before the next. With k = 3, f_rest_3 is therefore channel 1 of
            // coefficient 0. At k = 0 the loop body never runs, so sh_rest() is not dereferenced.
            for (std::uint32_t j = 0; j < k; ++j) put_le_f32(record, cloud.sh_rest()->triples[i * k + j][channel]);
        }
        put_le_f32(record, opacity_logit(cloud.opacities()[i]));
        for (const float s : cloud.scales()[i]) put_le_f32(record, std::log(s));
        for (const float q : cloud.rotations()[i]) put_le_f32(record, q);
        QV_TRY(writer.write(record));
    }
    // The order is essential: bytes still held by the writer must reach the file before it is
    // synced, and commit comes last so that any earlier failure returns without it.
    QV_TRY(writer.flush());
    QV_TRY(output->file().sync());
    return output->commit();
}

}  // namespace qv::points::splat
