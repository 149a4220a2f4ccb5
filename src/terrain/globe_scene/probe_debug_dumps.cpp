#include "terrain/globe_scene/probe_debug_dumps.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/util/private_files.hpp"

namespace qv::terrain::globe_scene {

namespace {

bool dumps_fit(const CrackImages& im) {
    return im.depth_row_pitch >= std::uint64_t{im.width} * 4 && im.coverage_row_pitch >= im.width &&
           im.depth.size() >= std::uint64_t{im.depth_row_pitch} * im.height &&
           im.coverage.size() >= std::uint64_t{im.coverage_row_pitch} * im.height;
}

float dump_depth_at(const CrackImages& im, std::uint32_t x, std::uint32_t y) {
    float z = 0.0f;
    std::memcpy(&z, im.depth.data() + std::size_t{y} * im.depth_row_pitch + 4 * std::size_t{x}, 4);
    return z;
}

void append_text(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

std::vector<std::uint8_t> pgm_header(const CrackImages& im, const char* max_value) {
    std::vector<std::uint8_t> out;
    append_text(out, "P2\n" + std::to_string(im.width) + " " + std::to_string(im.height) + "\n" + max_value + "\n");
    return out;
}

}  // namespace

std::vector<std::uint8_t> debug_depth_pgm(const CrackImages& im) {
    auto out = pgm_header(im, "65535");
    if (!dumps_fit(im)) return out;
    for (std::uint32_t y = 0; y < im.height; ++y) {
        for (std::uint32_t x = 0; x < im.width; ++x) {
            const float z = dump_depth_at(im, x, y);
            const double clamped = std::isnan(z) ? 0.0 : std::fmin(std::fmax(double{z}, 0.0), 1.0);
            append_text(out, std::to_string(static_cast<std::uint32_t>(clamped * 65535.0)) + " ");
        }
        out.push_back('\n');
    }
    return out;
}

std::vector<std::uint8_t> debug_depth_f32(const CrackImages& im) {
    std::vector<std::uint8_t> out;
    if (!dumps_fit(im)) return out;
    out.reserve(std::size_t{im.width} * im.height * 4);
    for (std::uint32_t y = 0; y < im.height; ++y) {
        const auto* row = im.depth.data() + std::size_t{y} * im.depth_row_pitch;
        out.insert(out.end(), row, row + 4 * std::size_t{im.width});
    }
    return out;
}

std::vector<std::uint8_t> debug_coverage_pgm(const CrackImages& im) {
    auto out = pgm_header(im, "255");
    if (!dumps_fit(im)) return out;
    for (std::uint32_t y = 0; y < im.height; ++y) {
        for (std::uint32_t x = 0; x < im.width; ++x)
            append_text(out, std::to_string(im.coverage[std::size_t{y} * im.coverage_row_pitch + x]) + " ");
        out.push_back('\n');
    }
    return out;
}

void write_probe_debug_dumps(const std::filesystem::path& folder, const CrackImages& images) {
    if (std::getenv(kCrackDebugVariable) == nullptr) return;
    static std::atomic<std::uint64_t> serial{0};
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string temp = std::string(".") + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(serial.fetch_add(1));
        (void)foundation::util::replace_private_file(folder / name, folder / temp, bytes);
    };
    write(kDebugDepthPgmName, debug_depth_pgm(images));
    write(kDebugDepthF32Name, debug_depth_f32(images));
    write(kDebugCoveragePgmName, debug_coverage_pgm(images));
}

}  // namespace qv::terrain::globe_scene
