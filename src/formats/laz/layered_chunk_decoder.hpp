// Decoding of one chunk of LAS 1.4 point records compressed in layers: the
// first record stored raw, then the point count, the byte size of every
// layer (one per attribute group of each item), and the layers, each its
// own arithmetic-coded stream. Records come out one per call, in file order,
// in the raw layout of the item list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/laz/laz_vlr.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::laz {

class LayeredChunkDecoder {
public:
    // Reads the chunk's header and layers; `point_count` records will be
    // asked for. Errors are plain texts ("failed to fill whole buffer", ...).
    static Result<LayeredChunkDecoder, std::string> open(std::span<const std::uint8_t> chunk,
                                                         std::span<const LazItem> items, std::uint32_t point_count);
    ~LayeredChunkDecoder();
    LayeredChunkDecoder(LayeredChunkDecoder&&) noexcept;
    LayeredChunkDecoder& operator=(LayeredChunkDecoder&&) noexcept;

    // Bytes of one record.
    std::uint32_t record_length() const noexcept;
    // Writes the next record into `out` (record_length() bytes).
    Result<void, std::string> next(std::span<std::uint8_t> out);

    struct State;

private:
    explicit LayeredChunkDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// All `point_count` records of a chunk, back to back. Failures name the record
// ("record {i}: {reason}").
Result<std::vector<std::uint8_t>, std::string> decode_layered_chunk(std::span<const std::uint8_t> chunk,
                                                                    std::span<const LazItem> items,
                                                                    std::uint32_t point_count);

}  // namespace qv::formats::laz
