// The rANS entropy layer: a byte string coded with 12-bit frequencies over the
// 256 byte values and two interleaved states (byte j goes to lane j AND 1), in
// a self-describing layer of a 32-byte header, a compact frequency table and
// the two lanes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

inline constexpr std::uint32_t kRansScaleBits = 12;
inline constexpr std::uint32_t kRansTotal = 1u << kRansScaleBits;
inline constexpr std::uint32_t kRansLowerBound = 1u << 23;
inline constexpr std::size_t kRansHeaderLength = 32;

using RansFrequencies = std::array<std::uint16_t, 256>;

struct RansEncoded {
    std::vector<std::uint8_t> lane0;
    std::vector<std::uint8_t> lane1;
    std::uint32_t state0 = kRansLowerBound;
    std::uint32_t state1 = kRansLowerBound;
    RansFrequencies frequencies{};
    std::uint32_t decoded_length = 0;
    std::uint64_t layer_length = 0;  // bytes the layer occupies

    // The layer bytes coding `data`.
    static QvxzResult<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> data);
    static QvxzResult<RansEncoded> from_bytes(std::span<const std::uint8_t> bytes);
};

namespace rans {

// A parsed layer that refers to the caller's bytes.
struct LayerView {
    std::span<const std::uint8_t> lane0;
    std::span<const std::uint8_t> lane1;
    std::uint32_t state0 = kRansLowerBound;
    std::uint32_t state1 = kRansLowerBound;
    // Both tables are written by parse_layer_into, the first whole, the
    // second up to symbol_count: left unset here, as a view is made for
    // every layer a decode reads.
    RansFrequencies frequencies;
    // The values of non-zero frequency, in increasing order: a table of a
    // few symbols is built without visiting the 256 values.
    std::array<std::uint8_t, 256> symbols;
    std::uint16_t symbol_count = 0;
    std::uint32_t decoded_length = 0;
    std::uint64_t layer_length = 0;
};
QvxzResult<LayerView> parse_layer(std::span<const std::uint8_t> bytes);
// parse_layer into the caller's view (left in any state where it fails).
QvxzResult<void> parse_layer_into(std::span<const std::uint8_t> bytes, LayerView& layer);
// decode_layer_bytes into a caller's buffer, which is resized to fit. A layer
// that declares more than `max_length` bytes is refused before any is decoded
// ("rANS decoded {} bytes, expected 1..={}", the token stream's own limit), so
// that a damaged length cannot make the decoder allocate and run for
// gigabytes that the page's tokens could never use.
QvxzResult<void> decode_layer_bytes_into(std::span<const std::uint8_t> layer, std::vector<std::uint8_t>& out,
                                         std::uint64_t max_length);

// Two layers decoded together, as decode_layer_bytes_into would decode each:
// their four states are independent chains of dependent steps, which keep a
// core busier than the two of one layer. False where either would fail (ask
// decode_layer_bytes_into for the reason).
bool decode_layer_pair_into(std::span<const std::uint8_t> first, std::vector<std::uint8_t>& first_out,
                            std::span<const std::uint8_t> second, std::vector<std::uint8_t>& second_out,
                            std::uint64_t max_length);

// Several layers decoded at once, each as decode_layer_bytes_into would
// decode it (`decoded` false where that would fail: ask it for the reason).
// Their states step together: with `vector` (avx2_decoding_enabled()) eight
// in the lanes of an AVX2 vector, four layers a group and up to three groups
// interleaved (a step waits on its slot look-ups; three groups' steps keep
// the core busy meanwhile, a fourth runs out of vector registers), else four at
// a time; the bytes are the same either way.
struct LayerJob {
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t>* out = nullptr;
    // The end of the memory readable from `bytes` on (the container's end,
    // say), or null for the layer's own end. Four bytes past the layer let
    // the vector lanes run to the last symbols.
    const std::uint8_t* readable_end = nullptr;
    bool decoded = false;
};
class LayerBatchDecoder {
public:
    static constexpr std::size_t kMaxLayers = 12;
    // Layers past the first kMaxLayers are not decoded.
    void decode(std::span<LayerJob> jobs, std::uint64_t max_length, bool vector);
    // Whether vector groups of few-symbol layers find their slots' entries by
    // comparison rather than in the slot tables (on by default; the same
    // bytes either way, which the tests check by turning it off).
    void search_few_symbols(bool on) { search_ = on; }
    // Whether vector groups of layers whose symbols are all frequent step a
    // byte at a time (on by default; the same bytes either way, which the
    // tests check by turning it off).
    void step_bytewise(bool on) { bytewise_ = on; }

private:
    bool search_ = true;
    bool bytewise_ = true;
    // A slot table per layer, reused from batch to batch; not zeroed, as a
    // layer's table is written whole before it is read.
    std::unique_ptr<std::uint32_t[]> tables_;
    std::vector<std::uint8_t> sink_;     // the output of vector lanes whose layer has finished
};

// Frequencies of `data` scaled to sum to 4096, every present value at least 1.
RansFrequencies normalize_frequencies(std::span<const std::uint8_t> data);
QvxzResult<void> validate_frequencies(const RansFrequencies& frequencies);
QvxzResult<std::vector<std::uint16_t>> unpack_12bit_frequencies(std::span<const std::uint8_t> packed,
                                                                std::size_t count);
// The rANS-decoded bytes of a whole layer, checked to end exactly where the
// encoder started.
QvxzResult<std::vector<std::uint8_t>> decode_layer_bytes(std::span<const std::uint8_t> layer);

}  // namespace rans

}  // namespace qv::formats::height_codec
