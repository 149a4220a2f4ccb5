// The EGM96 coefficient asset committed under data/, assembled into the
// library at build time: the module never looks for it on disk. Its size is
// checked when the build is configured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::geo::vertical_datum::embedded {

inline constexpr std::size_t kEgm96AssetBytes = 236168;

std::span<const std::uint8_t> egm96_asset() noexcept;

}  // namespace qv::geo::vertical_datum::embedded
