// The part of a cached render's settings record that the overlay layers
// add: what the terrain draws from each layer, its colour table by the
// digest of its texels, so that equal layers made apart key alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/overlay/overlay_layer.hpp"

namespace qv::terrain::renderer {

// The layer count (u64), then for each layer in order its kind, table
// digest and blend mode (u64 length and text each), its domain, strength and
// offset (the bits of each 32-bit float, little-endian).
void append_overlay_layers_record(std::vector<std::uint8_t>& out,
                                  const std::vector<std::shared_ptr<const render::overlay::OverlayLayer>>& layers);

}  // namespace qv::terrain::renderer
