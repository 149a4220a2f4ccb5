// Decoding of one chunk of point records compressed point by point (the
// items of LAS point formats 0 to 5): the first record stored raw, then one
// arithmetic-coded stream in which every record's items follow each other.
// Records come out one per call, in file order, in the raw layout of the
// item list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/laz/laz_vlr.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::laz {

class PointwiseChunkDecoder {
public:
    // Takes the chunk's bytes; `point_count` records will be asked for.
    // Errors are plain texts ("failed to fill whole buffer", ...).
    static Result<PointwiseChunkDecoder, std::string> open(std::vector<std::uint8_t> chunk,
                                                           std::span<const LazItem> items, std::uint64_t point_count);
    ~PointwiseChunkDecoder();
    PointwiseChunkDecoder(PointwiseChunkDecoder&&) noexcept;
    PointwiseChunkDecoder& operator=(PointwiseChunkDecoder&&) noexcept;

    std::uint32_t record_length() const noexcept;
    // Records not yet asked for.
    std::uint64_t remaining() const noexcept;
    // Writes the next record into `out` (record_length() bytes).
    Result<void, std::string> next(std::span<std::uint8_t> out);

    struct State;

private:
    explicit PointwiseChunkDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// All `point_count` records of a chunk, back to back. Failures name the record
// ("record {i}: {reason}").
Result<std::vector<std::uint8_t>, std::string> decode_pointwise_chunk(std::span<const std::uint8_t> chunk,
                                                                      std::span<const LazItem> items,
                                                                      std::uint32_t point_count);

}  // namespace qv::formats::laz
