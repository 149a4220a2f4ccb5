// Integers of a TIFF file in its byte order, read from a buffer that may
// hold fewer bytes than a field needs: a value lying past the bytes that
// were read is 0, never a read past the buffer.
#pragma once

#include <cstdint>
#include <span>

namespace qv::formats::tiff {

inline std::uint64_t read_uint(std::span<const std::uint8_t> bytes, std::uint64_t pos, unsigned width,
                               bool big_endian) {
    if (pos > bytes.size() || bytes.size() - pos < width) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::uint64_t byte = bytes[pos + (big_endian ? i : width - 1 - i)];
        value = (value << 8) | byte;
    }
    return value;
}

inline std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::uint64_t pos, bool big_endian) {
    return static_cast<std::uint16_t>(read_uint(bytes, pos, 2, big_endian));
}
inline std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::uint64_t pos, bool big_endian) {
    return static_cast<std::uint32_t>(read_uint(bytes, pos, 4, big_endian));
}
inline std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::uint64_t pos, bool big_endian) {
    return read_uint(bytes, pos, 8, big_endian);
}

// Bytes of one value of a TIFF field type; unknown types count as 4.
inline std::uint64_t field_type_size(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 4;
    }
}

}  // namespace qv::formats::tiff
