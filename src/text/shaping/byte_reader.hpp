// Big-endian reads inside one table, every one tested against its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/core/result.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const noexcept { return data_.size(); }
    bool fits(std::size_t offset, std::size_t length) const noexcept {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    // Unchecked: callers test `fits` first.
    std::uint16_t u16_at(std::size_t offset) const noexcept {
        return static_cast<std::uint16_t>((data_[offset] << 8) | data_[offset + 1]);
    }
    std::uint32_t u32_at(std::size_t offset) const noexcept {
        return (std::uint32_t(u16_at(offset)) << 16) | u16_at(offset + 2);
    }
    Result<std::uint16_t, TextError> u16(std::size_t offset) const {
        if (!fits(offset, 2)) return unexpected(TextError::out_of_bounds(offset, 2));
        return u16_at(offset);
    }
    Result<std::uint32_t, TextError> u32(std::size_t offset) const {
        if (!fits(offset, 4)) return unexpected(TextError::out_of_bounds(offset, 4));
        return u32_at(offset);
    }
    Result<void, TextError> need(std::size_t offset, std::size_t length) const {
        if (!fits(offset, length)) return unexpected(TextError::out_of_bounds(offset, length));
        return {};
    }
    std::span<const std::uint8_t> bytes() const noexcept { return data_; }

private:
    std::span<const std::uint8_t> data_;
};

}  // namespace qv::text::shaping
