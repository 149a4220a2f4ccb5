// The host half of the GPU height decoder: validated pages turned into the
// fixed 40-word descriptors, lane words and lookup tables the decode shader
// reads, grouped into batches of at most 512 pages. Pure CPU work, so it is
// tested without a device.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/qvxz_error.hpp"
#include "formats/height_codec/rans.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;

inline constexpr std::uint32_t kDescriptorWords = 40;
inline constexpr std::uint32_t kTableWords = 4608;
inline constexpr std::uint32_t kMaxBatchPages = 512;
// A page's samples live in one workgroup's memory.
inline constexpr std::uint32_t kMaxPageSamples = 4096;
inline constexpr std::uint32_t kBaseLayerWord = 15;
inline constexpr std::uint32_t kEnhancementLayerWord = 24;

// One rANS layer, checked as the shader needs it: its bytes are exactly the
// layer, it decodes to 1 ..= 5 × samples bytes and both states are
// normalised.
struct PreparedLayer {
    rans::LayerView layer;
};

struct PreparedBatch {
    std::vector<std::uint32_t> compressed;   // one lane byte per word
    std::vector<std::uint32_t> descriptors;  // kDescriptorWords per page
    std::vector<std::uint32_t> tables;       // kTableWords per layer
    std::uint32_t byte_scratch_words = 0;
    std::uint32_t sample_words = 0;
    std::uint32_t page_count = 0;
    std::uint32_t first_page = 0;
    bool all_low_barrier = true;  // every page may take the running-sum path
};

QvxzResult<PreparedLayer> parse_layer(std::span<const std::uint8_t> bytes, std::uint32_t expected_samples,
                                      std::uint64_t page);

// Appends the layer's lanes and tables to the batch and fills the nine layer
// words of `descriptor` from `first_word` (15 or 24).
QvxzResult<void> pack_layer(const PreparedLayer& layer, std::uint32_t first_word, std::span<std::uint32_t> descriptor,
                            PreparedBatch& batch);

// The shader evaluates the plane in wrapping i32 arithmetic; this refuses a
// page whose plane leaves i32 anywhere over it, which makes that exact.
QvxzResult<void> check_plane_fits_i32(const PageView& page, std::uint64_t index);

// Every validated page of the container, in index order, in batches of at
// most kMaxBatchPages.
QvxzResult<std::vector<PreparedBatch>> prepare_batches(const ContainerHeader& header, std::span<const PageView> pages);

}  // namespace qv::render::height_decode
