// The canonical bytes of one terrain render's decoded settings: every value
// the frame reads, written from the native records rather than from the
// Python object they were decoded from, so that a value reaches the bytes
// however it was given (a declared field, an attribute set later, a section
// object of any kind) and two settings that decode alike write alike.
//
// Every member of every record is written, in declaration order: a record
// that gains a member does not compile here until the writer binds it. The
// layout is a stored format (cache keys written by one process are looked
// up by another), identified by kSettingsRecordId: integers little-endian
// in their own width, floats by their bits, texts and lists length-prefixed
// (u64), optional values and shared tables behind a 0 or 1 byte, the
// atmosphere tables by their digest and the compiled frame by its canonical
// text. The overlay layers are the renderer's to write (their tables live
// with the GPU layer).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::params {

inline constexpr std::string_view kSettingsRecordId = "quarvex.terrain.settings-record/v1";

// The identifier, a 0 byte, the core values, the compiled frame, every
// decoded group and the water optics.
std::vector<std::uint8_t> settings_record(const TerrainParams& params);

// The values the shadow pass reads: the output size, the terrain's extent
// and height scale, the orbit camera (its target, radius, angles, roll and
// mode), the field of view and clip distances, the light, the shadow
// settings, the clamp ranges and the height curve with its table.
std::vector<std::uint8_t> shadow_settings_record(const TerrainParams& params);

}  // namespace qv::terrain::params
