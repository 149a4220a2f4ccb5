/*
 * Writes a triangle mesh as binary STL and, on request, reports whether its surface is closed. The
 * order in export_stl matters: check_stl_input runs first, because write_stl then looks up
 * positions and narrows the triangle count without tests of its own. Triangles pass one by one
 * through a single reused record into a buffered writer, and the output is committed only after
 * the flush. The edge count needs the indices alone and comes last.
 */
#include "mesh/files/stl_write.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "formats/files/output_file.hpp"

namespace qv::mesh::files {

namespace {

constexpr std::size_t kStlBufferBytes = 8 * 1024;
constexpr std::size_t kStlRecordBytes = 50;
constexpr std::string_view kStlHeaderText = "quarvex stl export";

using Vec3 = std::array<float, 3>;

// The cross product of the two edges leaving p0, scaled to length 1. Corners (0,0,0), (1,0,0),
// (0,1,0) give (0,0,1); swapping two corners flips the sign.
Vec3 facet_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const Vec3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float s = (n[0] * n[0] + n[1] * n[1]) + n[2] * n[2];
    // Also false for a NaN sum: such a triangle has no direction either.
    if (!(s > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const float length = std::sqrt(s);
    return {n[0] / length, n[1] / length, n[2] / length};
}

// Shifting instead of copying memory fixes the byte order on any host: 0x01020304 is stored as 04
// 03 02 01.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_vec3(std::uint8_t* at, const Vec3& v) {
    for (int i = 0; i < 3; ++i) {
        std::uint32_t bits;
        // Copying the bits avoids reading a float through an integer pointer, which the language
        // does not allow.
        std::memcpy(&bits, &v[i], sizeof bits);
        put_u32(at + 4 * i, bits);
    }
}

Result<void> check_stl_input(const mesh::TriangleMesh& mesh) {
    const std::size_t triangles = mesh.triangle_count();
    if (triangles > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::render("export: " + std::to_string(triangles) +
                                        " triangles do not fit the STL count (at most 4294967295)"));
    const std::size_t n = mesh.vertex_count();
    // c counts corners, not triangles, so c / 3 names the triangle in the message: corner 5
    // belongs to triangle 1.
    for (std::size_t c = 0; c < triangles * 3; ++c)
        if (mesh.indices[c] >= n)
            return unexpected(Error::render("export: triangle " + std::to_string(c / 3) + " references vertex " +
                                            std::to_string(mesh.indices[c]) + " (out of " + std::to_string(n) +
                                            ")"));
    return {};
}

Result<void> write_stl(formats::files::OutputFile& file, const mesh::TriangleMesh& mesh) {
    formats::files::BufferedWriter writer(file, kStlBufferBytes);
    // 80 bytes of text and 4 of count; zero-filled, so the bytes after the text are 0.
    std::array<std::uint8_t, 84> header{};
    std::memcpy(header.data(), kStlHeaderText.data(), kStlHeaderText.size());
    const std::size_t triangles = mesh.triangle_count();
    put_u32(header.data() + 80, static_cast<std::uint32_t>(triangles));
    QV_TRY(writer.write(header));
    // 12 bytes of normal, 36 of corners and 2 of attribute count make 50. Each triangle overwrites
    // the first 48.
    std::array<std::uint8_t, kStlRecordBytes> record{};
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3& p0 = mesh.positions[mesh.indices[3 * t]];
        const Vec3& p1 = mesh.positions[mesh.indices[3 * t + 1]];
        const Vec3& p2 = mesh.positions[mesh.indices[3 * t + 2]];
        put_vec3(record.data(), facet_normal(p0, p1, p2));
        put_vec3(record.data() + 12, p0);
        put_vec3(record.data() + 24, p1);
        put_vec3(record.data() + 36, p2);
        // The attribute byte count, bytes 48 and 49, stays 0.
        QV_TRY(writer.write(record));
    }
    return writer.flush();
}

}  // namespace

bool is_watertight(std::span<const std::uint32_t> indices) {
    const std::size_t triangles = indices.size() / 3;
    std::unordered_map<std::uint64_t, std::uint32_t> uses;
    uses.reserve(triangles * 3);
    for (std::size_t t = 0; t < triangles; ++t)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            const std::uint64_t low = std::min(a, b), high = std::max(a, b);
            // Ordering the ends gives both directions one key: 5 to 2 and 2 to 5 both become (2 <<
            // 32) | 5. A new key starts at 0.
            std::uint32_t& count = uses[(low << 32) | high];
            // Saturating: a count past 2 is already an answer.
            if (count < 3) ++count;
        }
    // A count of 1 is an open border, 3 stands for three or more uses of one edge.
    for (const auto& [edge, count] : uses)
        if (count != 2) return false;
    return true;
}

Result<bool> export_stl(std::string_view path, const mesh::TriangleMesh& mesh, bool validate) {
    QV_TRY(check_stl_input(mesh));
    auto output = formats::files::ReplacingOutput::begin(path);
    QV_TRY(output);
    QV_TRY(write_stl(output->file(), mesh));
    QV_TRY(output->commit());
    // An open mesh is still written: the answer comes after the commit and undoes nothing. Without
    // validate the edge map is not built.
    return validate && is_watertight(std::span(mesh.indices).first(mesh.triangle_count() * 3));
}

}  // namespace qv::mesh::files
