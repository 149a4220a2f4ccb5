// The entropy decoding under every LAZ item: an adaptive arithmetic decoder
// over an in-memory byte source, its adaptive bit and symbol models, and the
// integer corrector that decodes a value as a prediction plus a corrector
// whose bit length is coded first. Integer arithmetic throughout, so that
// decoding is exactly what the writer's encoder mirrored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::formats::laz {

namespace arithmetic_coding {
constexpr std::uint32_t kMinLength = 0x01000000u;
constexpr std::uint32_t kBitLengthShift = 13;
constexpr std::uint32_t kSymbolLengthShift = 15;
}  // namespace arithmetic_coding

// Bytes of one coded stream. Reading past the end yields zeros and is
// remembered: a stream cut short decodes to garbage that the caller refuses.
class ByteSource {
public:
    ByteSource() = default;
    explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t next() noexcept {
        if (at_ < bytes_.size()) return bytes_[at_++];
        overrun_ = true;
        return 0;
    }
    bool overrun() const noexcept { return overrun_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool overrun_ = false;
};

class ArithmeticBitModel {
public:
    ArithmeticBitModel() noexcept;

private:
    friend class ArithmeticDecoder;
    void update() noexcept;
    std::uint32_t bit_0_prob_, bit_0_count_, bit_count_, update_cycle_, bits_until_update_;
};

class ArithmeticSymbolModel {
public:
    explicit ArithmeticSymbolModel(std::uint32_t symbols);

private:
    friend class ArithmeticDecoder;
    void update() noexcept;
    std::uint32_t symbols_, last_symbol_, table_size_ = 0, table_shift_ = 0;
    std::uint32_t total_count_ = 0, update_cycle_ = 0, symbols_until_update_ = 0;
    std::vector<std::uint32_t> distribution_, symbol_count_, decoder_table_;
};

class ArithmeticDecoder {
public:
    ArithmeticDecoder() = default;
    // Starts decoding `bytes` (reads the first four).
    explicit ArithmeticDecoder(std::span<const std::uint8_t> bytes);

    std::uint32_t decode_bit(ArithmeticBitModel& model) noexcept;
    std::uint32_t decode_symbol(ArithmeticSymbolModel& model) noexcept;
    // Uncoded bits, 0 < bits <= 32.
    std::uint32_t read_bits(std::uint32_t bits) noexcept;
    std::uint32_t read_short() noexcept;
    std::uint32_t read_int() noexcept;
    bool overrun() const noexcept { return source_.overrun(); }

private:
    void renormalize() noexcept;
    ByteSource source_;
    std::uint32_t value_ = 0, length_ = 0xFFFFFFFFu;
};

// Decodes integers of `bits` bits as prediction + corrector, with `contexts`
// separate models for the corrector's bit length.
class IntegerCorrector {
public:
    IntegerCorrector(std::uint32_t bits, std::uint32_t contexts, std::uint32_t bits_high = 8);
    std::int32_t decompress(ArithmeticDecoder& decoder, std::int32_t prediction, std::uint32_t context = 0);
    // The bit length of the last corrector (a context for later values).
    std::uint32_t k() const noexcept { return k_; }

private:
    std::int32_t read_corrector(ArithmeticDecoder& decoder, ArithmeticSymbolModel& bits_model);
    std::uint32_t corr_bits_, corr_range_, bits_high_, k_ = 0;
    std::int32_t corr_min_;
    std::vector<ArithmeticSymbolModel> bit_length_models_;
    ArithmeticBitModel zero_corrector_;
    std::vector<ArithmeticSymbolModel> correctors_;  // index k - 1 for bit length k
};

// The symbol and bit decoders run a dozen times per point: inline, so the
// item decoders' calls cost no call.
inline void ArithmeticDecoder::renormalize() noexcept {
    do {
        value_ = (value_ << 8) | source_.next();
    } while ((length_ <<= 8) < arithmetic_coding::kMinLength);
}

inline std::uint32_t ArithmeticDecoder::decode_bit(ArithmeticBitModel& m) noexcept {
    const std::uint32_t x = m.bit_0_prob_ * (length_ >> arithmetic_coding::kBitLengthShift);
    const std::uint32_t bit = value_ >= x ? 1u : 0u;
    if (bit == 0) {
        length_ = x;
        ++m.bit_0_count_;
    } else {
        value_ -= x;
        length_ -= x;
    }
    if (length_ < arithmetic_coding::kMinLength) renormalize();
    if (--m.bits_until_update_ == 0) m.update();
    return bit;
}

inline std::uint32_t ArithmeticDecoder::decode_symbol(ArithmeticSymbolModel& m) noexcept {
    std::uint32_t n, symbol, x, y = length_;
    if (m.table_size_ != 0) {
        length_ >>= arithmetic_coding::kSymbolLengthShift;
        const std::uint32_t dv = value_ / length_;
        // A coded stream keeps value below length; a corrupt one need not,
        // and its quotient may then point past the table.
        const std::uint32_t t = std::min(dv >> m.table_shift_, m.table_size_);
        symbol = m.decoder_table_[t];
        n = m.decoder_table_[t + 1] + 1;
        // Without branches: which half holds the symbol is a coin toss for
        // the processor's predictor, so selects beat jumps.
        const std::uint32_t* distribution = m.distribution_.data();
        while (n > symbol + 1) {
            const std::uint32_t k = (symbol + n) >> 1;
            const std::uint32_t above = 0u - static_cast<std::uint32_t>(distribution[k] > dv);
            n = (k & above) | (n & ~above);
            symbol = (symbol & above) | (k & ~above);
        }
        x = m.distribution_[symbol] * length_;
        if (symbol != m.last_symbol_) y = m.distribution_[symbol + 1] * length_;
    } else {
        x = symbol = 0;
        length_ >>= arithmetic_coding::kSymbolLengthShift;
        n = m.symbols_;
        std::uint32_t k = n >> 1;
        do {
            const std::uint32_t z = length_ * m.distribution_[k];
            if (z > value_) {
                n = k;
                y = z;
            } else {
                symbol = k;
                x = z;
            }
        } while ((k = (symbol + n) >> 1) != symbol);
    }
    value_ -= x;
    length_ = y - x;
    if (length_ < arithmetic_coding::kMinLength) renormalize();
    ++m.symbol_count_[symbol];
    if (--m.symbols_until_update_ == 0) m.update();
    return symbol;
}

}  // namespace qv::formats::laz
