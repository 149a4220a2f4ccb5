#include "formats/tiff/lzw_encoder.hpp"

#include "formats/tiff/lzw_codes.hpp"

#include <array>

namespace qv::formats::tiff {

namespace {

constexpr std::uint32_t kLzwClear = lzw::kClearCode;
constexpr std::uint32_t kLzwEnd = lzw::kEndCode;
constexpr std::uint32_t kLzwFirstFree = lzw::kFirstFreeCode;
// The encoder clears before its table reaches 4094 entries, so the reader,
// one entry behind, never holds more than 4093 and no code needs 13 bits.
constexpr std::uint32_t kLzwTableLimit = 4094;

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void write(std::uint32_t code, unsigned width) {
        accumulator_ = (accumulator_ << width) | code;
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(accumulator_ >> bits_));
        }
        accumulator_ &= (1u << bits_) - 1u;
    }
    void flush() {
        if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(accumulator_ << (8 - bits_)));
        bits_ = 0;
        accumulator_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t accumulator_ = 0;
    unsigned bits_ = 0;
};

// (prefix code, next byte) -> code, open addressing; cleared in O(size)
// whenever the LZW table restarts.
class StringTable {
public:
    void clear() { keys_.fill(kEmpty); }
    // The code of the string, or 0 when it is not in the table.
    std::uint32_t find(std::uint32_t prefix, std::uint8_t byte) const {
        const std::uint32_t key = (prefix << 8) | byte;
        for (std::uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
            if (keys_[slot] == kEmpty) return 0;
            if (keys_[slot] == key) return codes_[slot];
        }
    }
    void insert(std::uint32_t prefix, std::uint8_t byte, std::uint32_t code) {
        const std::uint32_t key = (prefix << 8) | byte;
        std::uint32_t slot = hash(key);
        while (keys_[slot] != kEmpty) slot = (slot + 1) & kMask;
        keys_[slot] = key;
        codes_[slot] = static_cast<std::uint16_t>(code);
    }

private:
    static constexpr std::uint32_t kSize = 8192;  // twice the table, so probes stay short
    static constexpr std::uint32_t kMask = kSize - 1;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static std::uint32_t hash(std::uint32_t key) { return (key * 2654435761u) >> 19; }
    std::array<std::uint32_t, kSize> keys_{};
    std::array<std::uint16_t, kSize> codes_{};
};

}  // namespace

std::vector<std::uint8_t> encode_lzw(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 2 + 16);
    BitWriter bits(out);
    StringTable table;
    table.clear();
    std::uint32_t next_code = kLzwFirstFree;
    unsigned width = 9;
    bits.write(kLzwClear, width);

    // The reader adds its entry one code later than the encoder, and widens
    // when its table reaches 2^width - 1: so the encoder widens at 2^width.
    const auto grow = [&] {
        ++next_code;
        if (next_code == (1u << width) && width < 12) ++width;
    };

    if (!input.empty()) {
        std::uint32_t current = input[0];
        for (std::size_t i = 1; i < input.size(); ++i) {
            const std::uint8_t byte = input[i];
            if (const std::uint32_t code = table.find(current, byte); code != 0) {
                current = code;
                continue;
            }
            bits.write(current, width);
            table.insert(current, byte, next_code);
            grow();
            if (next_code == kLzwTableLimit) {
                bits.write(kLzwClear, width);
                table.clear();
                next_code = kLzwFirstFree;
                width = 9;
            }
            current = byte;
        }
        bits.write(current, width);
        // The reader adds an entry for this last code too, and may widen
        // before it reads the end code.
        grow();
    }
    bits.write(kLzwEnd, width);
    bits.flush();
    return out;
}

}  // namespace qv::formats::tiff
