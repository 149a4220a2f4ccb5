// Filling a buffer from a file offset with positional reads: several
// readers can share one descriptor without a file-position lock.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::terrain::material_vt {

// Retries interrupted reads; an end of file before the buffer is full is
// "unexpected EOF in VT store".
Result<void> read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);

// The message of a read that ran past the end of the store file, also used
// when a length is seen to overrun the file before anything is read.
inline constexpr const char* kStoreEofMessage = "unexpected EOF in VT store";

}  // namespace qv::terrain::material_vt
