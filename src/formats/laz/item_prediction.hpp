// Predictions shared by the point-wise and the layered item decoders: byte
// differences folded into a byte, the streaming median of the last five
// coordinate differences, and colours coded byte by byte as differences,
// green and blue predicted from red's change.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/laz/arithmetic_decoder.hpp"

namespace qv::formats::laz {

inline std::uint8_t fold_u8(std::int32_t n) {
    return static_cast<std::uint8_t>(n < 0 ? n + 256 : (n > 255 ? n - 256 : n));
}
inline std::int32_t clamp_u8(std::int32_t n) { return std::clamp(n, 0, 255); }

// The median of the last five values, kept in order as they stream in.
// Each new value takes the place of the largest while the values run high
// (the last one came below the median) and of the smallest while they run
// low, then goes to its sorted place. Written without jumps: coordinate
// differences of noisy points come above or below the median at random,
// and the branches would be mispredicted about every other point.
class StreamingMedian5 {
public:
    void add(std::int32_t v) {
        auto& a = values_;
        const std::int32_t median = a[2];
        // The four kept, in order: the largest or the smallest drops.
        std::array<std::int32_t, 4> b;
        for (std::size_t i = 0; i < 4; ++i) b[i] = high_ ? a[i] : a[i + 1];
        a[0] = std::min(b[0], v);
        a[1] = std::min(b[1], std::max(b[0], v));
        a[2] = std::min(b[2], std::max(b[1], v));
        a[3] = std::min(b[3], std::max(b[2], v));
        a[4] = std::max(b[3], v);
        high_ = high_ ? v < median : v <= median;
    }
    std::int32_t get() const { return values_[2]; }

private:
    std::array<std::int32_t, 5> values_{};
    bool high_ = true;
};

// The models of one colour stream: which bytes changed, then one model per
// byte of red, green and blue.
struct RgbModels {
    ArithmeticSymbolModel bytes_used{128};
    std::array<ArithmeticSymbolModel, 6> diff{ArithmeticSymbolModel(256), ArithmeticSymbolModel(256),
                                              ArithmeticSymbolModel(256), ArithmeticSymbolModel(256),
                                              ArithmeticSymbolModel(256), ArithmeticSymbolModel(256)};
};

// Red, green and blue of the next record from the last ones.
inline std::array<std::uint16_t, 3> decode_rgb(ArithmeticDecoder& d, RgbModels& m,
                                               const std::array<std::uint16_t, 3>& last) {
    std::array<std::uint16_t, 3> item{};
    const std::uint32_t sym = d.decode_symbol(m.bytes_used);
    auto byte_of = [&](std::size_t model, std::int32_t predicted) {
        return fold_u8(static_cast<std::int32_t>(d.decode_symbol(m.diff[model])) + predicted);
    };
    item[0] = (sym & 1) ? byte_of(0, last[0] & 0xFF) : (last[0] & 0xFF);
    item[0] |= (sym & 2) ? std::uint16_t(byte_of(1, last[0] >> 8) << 8) : (last[0] & 0xFF00);
    if (sym & (1u << 6)) {
        std::int32_t diff = (item[0] & 0xFF) - (last[0] & 0xFF);
        item[1] = (sym & 4) ? byte_of(2, clamp_u8(diff + (last[1] & 0xFF))) : (last[1] & 0xFF);
        if (sym & 16) {
            diff = (diff + ((item[1] & 0xFF) - (last[1] & 0xFF))) / 2;
            item[2] = byte_of(4, clamp_u8(diff + (last[2] & 0xFF)));
        } else {
            item[2] = last[2] & 0xFF;
        }
        diff = (item[0] >> 8) - (last[0] >> 8);
        item[1] |= (sym & 8) ? std::uint16_t(byte_of(3, clamp_u8(diff + (last[1] >> 8))) << 8) : (last[1] & 0xFF00);
        if (sym & 32) {
            diff = (diff + ((item[1] >> 8) - (last[1] >> 8))) / 2;
            item[2] |= std::uint16_t(byte_of(5, clamp_u8(diff + (last[2] >> 8))) << 8);
        } else {
            item[2] |= last[2] & 0xFF00;
        }
    } else {
        item[1] = item[0];
        item[2] = item[0];
    }
    return item;
}

}  // namespace qv::formats::laz
