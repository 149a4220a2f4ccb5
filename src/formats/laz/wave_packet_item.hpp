// The waveform packet descriptor that LAS point formats 4, 5, 9 and 10
// carry after their other fields (29 bytes: descriptor index, byte offset of
// the samples, their size, the return point's location and the waveform's
// direction x, y, z as 32-bit floats), and its decoding: the index as a
// symbol, the offset by how it follows the last packet (same, contiguous, a
// coded difference or stored whole), the other fields as integer corrections
// of the last values. The point-wise and the layered decoders share it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/laz/arithmetic_decoder.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::laz {

inline constexpr std::size_t kWavePacketBytes = 29;

struct WavePacket {
    std::uint8_t index = 0;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    // The float fields are coded by their bit patterns.
    std::uint32_t return_point = 0;
    std::array<std::uint32_t, 3> xyz{};

    static WavePacket load(const std::uint8_t* p) {
        WavePacket w;
        w.index = p[0];
        w.offset = foundation::util::load_le<std::uint64_t>(p + 1);
        w.size = foundation::util::load_le<std::uint32_t>(p + 9);
        w.return_point = foundation::util::load_le<std::uint32_t>(p + 13);
        for (std::size_t i = 0; i < 3; ++i) w.xyz[i] = foundation::util::load_le<std::uint32_t>(p + 17 + 4 * i);
        return w;
    }

    void store(std::uint8_t* p) const {
        p[0] = index;
        foundation::util::store_le<std::uint64_t>(p + 1, offset);
        foundation::util::store_le<std::uint32_t>(p + 9, size);
        foundation::util::store_le<std::uint32_t>(p + 13, return_point);
        for (std::size_t i = 0; i < 3; ++i) foundation::util::store_le<std::uint32_t>(p + 17 + 4 * i, xyz[i]);
    }
};

struct WavePacketModels {
    ArithmeticSymbolModel index{256};
    // How the offset follows the last packet, in the context of how the last one did.
    std::vector<ArithmeticSymbolModel> offset_kind = std::vector<ArithmeticSymbolModel>(4, ArithmeticSymbolModel(4));
    IntegerCorrector offset_diff{32, 1}, size{32, 1}, return_point{32, 1}, xyz{32, 3};
    std::uint32_t last_offset_kind = 0;
    std::int32_t last_offset_diff = 0;
};

inline WavePacket decode_wave_packet(ArithmeticDecoder& d, WavePacketModels& m, const WavePacket& last) {
    WavePacket w;
    w.index = static_cast<std::uint8_t>(d.decode_symbol(m.index));
    m.last_offset_kind = d.decode_symbol(m.offset_kind[m.last_offset_kind]);
    switch (m.last_offset_kind) {
        case 0: w.offset = last.offset; break;
        case 1: w.offset = last.offset + last.size; break;
        case 2:
            m.last_offset_diff = m.offset_diff.decompress(d, m.last_offset_diff);
            w.offset = last.offset + static_cast<std::uint64_t>(static_cast<std::int64_t>(m.last_offset_diff));
            break;
        default: {
            const std::uint64_t low = d.read_int();
            const std::uint64_t high = d.read_int();
            w.offset = (high << 32) | low;
        }
    }
    w.size = static_cast<std::uint32_t>(m.size.decompress(d, static_cast<std::int32_t>(last.size)));
    w.return_point = static_cast<std::uint32_t>(m.return_point.decompress(d, static_cast<std::int32_t>(last.return_point)));
    for (std::uint32_t i = 0; i < 3; ++i)
        w.xyz[i] = static_cast<std::uint32_t>(m.xyz.decompress(d, static_cast<std::int32_t>(last.xyz[i]), i));
    return w;
}

}  // namespace qv::formats::laz
