// Texels of a texture that the host also holds: the bytes it wrote into the
// texture, so that reading the texture back can be answered without the GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/files/png_writer.hpp"

namespace qv::render::frames {

// Tight rows, top row first, of the whole of mip level 0, in the texture's
// own format; a part of `owner` (a stored blob, say, after its header).
struct HostTexels {
    std::shared_ptr<const std::vector<std::uint8_t>> owner;
    std::size_t offset = 0;
    std::size_t size = 0;
    // These texels as a PNG, when their producer had the time to encode them
    // ahead of a save (from these same bytes); a save with its settings
    // then writes it instead of encoding again.
    std::shared_ptr<const formats::files::EncodedPng> png;

    std::span<const std::uint8_t> bytes() const noexcept {
        return owner ? std::span<const std::uint8_t>(owner->data() + offset, size) : std::span<const std::uint8_t>();
    }
};

}  // namespace qv::render::frames
