// The astronomy tables committed under data/, assembled into the library at
// build time: the program never looks for them on disk, so a moved or
// installed module carries them with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::geo::astro::embedded {

inline constexpr std::size_t kVsopBytes = 356356;
inline constexpr std::size_t kLunarBytes = 1216;
inline constexpr std::size_t kCatalogBytes = 145548;

std::string_view leap_seconds_text() noexcept;
std::string_view delta_t_fit_text() noexcept;
std::span<const std::uint8_t> vsop87d() noexcept;
std::span<const std::uint8_t, kLunarBytes> lunar_terms() noexcept;
std::span<const std::uint8_t> bright_stars() noexcept;

}  // namespace qv::geo::astro::embedded
