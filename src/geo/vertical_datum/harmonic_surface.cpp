/*
 * Turns an untrusted byte span into a coefficient surface, or into an InvalidData error naming the
 * first check that failed. The header is settled first, then the record counts against the degree,
 * then the byte total against the asset's length; read_records does no bounds checks and relies on
 * that order. The finished value can be adjusted only by with_added_potential_c, which consumes
 * it.
 */
#include "geo/vertical_datum/harmonic_surface.hpp"

#include <bit>
#include <cstring>

#include "foundation/util/le_bytes.hpp"

namespace qv::geo::vertical_datum {

namespace {

constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kRecordBytes = 16;

Result<SphericalHarmonicSurface> refuse(std::string_view check) { return unexpected(Error::invalid_data(check)); }

// Records in the triangle of degrees from..to (inclusive); 0 when to < from.
// Exact in 64 bits for every 32-bit degree.
std::uint64_t triangle_records(std::uint64_t from, std::uint64_t to) {
    // Without this test the unsigned subtraction could wrap: degrees 2..0 would give 1 - 3. For
    // 2..120 the result is 7381 - 3 = 7378 records.
    if (to < from) return 0;
    return (to + 1) * (to + 2) / 2 - from * (from + 1) / 2;
}

std::vector<HarmonicCoefficient> read_records(const std::uint8_t* at, std::size_t count) {
    std::vector<HarmonicCoefficient> records(count);
    for (std::size_t i = 0; i < count; ++i, at += kRecordBytes) {
        records[i].c = std::bit_cast<double>(foundation::util::load_le<std::uint64_t>(at));
        records[i].s = std::bit_cast<double>(foundation::util::load_le<std::uint64_t>(at + 8));
    }
    return records;
}

}  // namespace

Result<SphericalHarmonicSurface> SphericalHarmonicSurface::parse(std::span<const std::uint8_t> asset,
                                                                 std::string_view magic, std::uint32_t lowest_degree) {
    // The size is tested first so that memcmp never reads past a short asset.
    if (asset.size() < magic.size() || std::memcmp(asset.data(), magic.data(), magic.size()) != 0) {
        return refuse("harmonic surface asset magic mismatch");
    }
    const auto version = foundation::util::read_le<std::uint32_t>(asset, 8);
    if (!version) return refuse("harmonic surface asset truncated");
    if (*version != 1) return refuse("harmonic surface asset version mismatch");
    const auto degree = foundation::util::read_le<std::uint32_t>(asset, 12);
    const auto potential_count = foundation::util::read_le<std::uint32_t>(asset, 16);
    const auto correction_count = foundation::util::read_le<std::uint32_t>(asset, 20);
    if (!degree || !potential_count || !correction_count) return refuse("harmonic surface asset truncated");
    if (*potential_count != triangle_records(lowest_degree, *degree)) return refuse("harmonic coefficient count");
    if (*correction_count != 0 && *correction_count != triangle_records(0, *degree)) {
        return refuse("harmonic correction coefficient count");
    }
    // Both counts are below 2^32, so the byte total cannot overflow 64 bits;
    // comparing it with the asset's length first means nothing is allocated
    // for records the asset does not hold.
    const std::uint64_t record_bytes =
        (std::uint64_t{*potential_count} + std::uint64_t{*correction_count}) * kRecordBytes;
    // The field at offset 20 has been read by now, so the asset holds at least the 24 header bytes
    // and this cannot wrap. At degree 120 from degree 2 with corrections, (7378 + 7381) * 16 =
    // 236144 bytes must follow the header.
    const std::uint64_t available = asset.size() - kHeaderBytes;
    if (record_bytes > available) return refuse("harmonic surface asset truncated");
    if (record_bytes != available) return refuse("harmonic surface asset trailing bytes");

    SphericalHarmonicSurface surface;
    surface.max_degree_ = *degree;
    surface.lowest_degree_ = lowest_degree;
    const std::uint8_t* at = asset.data() + kHeaderBytes;
    surface.potential_ = read_records(at, *potential_count);
    surface.correction_ = read_records(at + std::size_t{*potential_count} * kRecordBytes, *correction_count);
    return surface;
}

SphericalHarmonicSurface SphericalHarmonicSurface::with_added_potential_c(
    std::span<const std::pair<std::size_t, double>> added) && {
    // `at` throws std::out_of_range for an index with no record, and an index listed twice is
    // added twice. Only C changes.
    for (const auto& [index, value] : added) potential_.at(index).c += value;
    return std::move(*this);
}

}  // namespace qv::geo::vertical_datum
