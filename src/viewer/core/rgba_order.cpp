#include "viewer/core/rgba_order.hpp"

#include <utility>

#include "gpu/readback/texture_formats.hpp"

namespace qv::viewer {

void to_opaque_rgba(std::vector<std::uint8_t>& pixels, WGPUTextureFormat format) {
    const bool bgra = gpu::readback::is_bgra8(format);
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (bgra) std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
    }
}

}  // namespace qv::viewer
