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
    // Models have at most this many symbols (the counts' width holds them).
    static constexpr std::uint32_t kMaxSymbols = 2048;
    explicit ArithmeticSymbolModel(std::uint32_t symbols);

private:
    friend class ArithmeticDecoder;
    void update() noexcept;
    std::uint32_t symbols_, last_symbol_, table_size_ = 0, table_shift_ = 0;
    std::uint32_t total_count_ = 0, update_cycle_ = 0, symbols_until_update_ = 0;
    // One block of 16-bit words per model, so that a model's lookups meet
    // in one allocation. First, per symbol, where its interval starts and
    // how often it came, side by side (words 2k and 2k + 1): a decode then
    // reads one cache line of them, not two. Both fit: starts lie below
    // 2^15, and the counts sum to at most 2^15 plus one update cycle,
    // (symbols + 6) * 8, before they are halved. One pair more than there
    // are symbols, starting above every quotient (the decoder keeps value
    // below length, so the quotient below 2^15 + 2^6), so that the search
    // up from the table's guess stops at the last symbol without an end
    // test.
    // Then, for models of more than 16 symbols, the table from word
    // table_at_: entry t is the last symbol whose interval starts below
    // t << table_shift_ (a lower bound of the symbol of every quotient in
    // cell t).
    std::uint32_t table_at_ = 0;
    std::vector<std::uint16_t> words_;
    std::uint16_t& start(std::uint32_t k) noexcept { return words_[2 * k]; }
    std::uint16_t& count(std::uint32_t k) noexcept { return words_[2 * k + 1]; }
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
    // Whether the stream left the states an encoder can write: its value
    // reached its range (a coded stream never starts at 0xFFFFFFFF, nor
    // gets there), or uncoded bits came out wider than asked. Decoding goes
    // on inside the models' tables, and the caller refuses the records.
    bool corrupt() const noexcept { return corrupt_; }

private:
    void renormalize() noexcept;
    ByteSource source_;
    std::uint32_t value_ = 0, length_ = 0xFFFFFFFFu;
    bool corrupt_ = false;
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

// The symbol and bit decoders run a dozen times per point: inlined always
// (the compiler's own measure leaves them calls), so that the item decoders'
// calls cost no call and a decoder's value and length stay in registers
// between its symbols rather than going through memory.
inline void ArithmeticDecoder::renormalize() noexcept {
    do {
        value_ = (value_ << 8) | source_.next();
    } while ((length_ <<= 8) < arithmetic_coding::kMinLength);
}

[[gnu::always_inline]] inline std::uint32_t ArithmeticDecoder::decode_bit(ArithmeticBitModel& m) noexcept {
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

[[gnu::always_inline]] inline std::uint32_t ArithmeticDecoder::decode_symbol(ArithmeticSymbolModel& m) noexcept {
    // The symbol is the last one whose interval starts at or below the
    // quotient value / (length >> 15). On busy data which symbol comes is a
    // coin toss for the processor's predictor, so the search keeps jumps
    // few: a fine table lands on or just below the symbol, and small models
    // are counted through without any.
    const std::uint32_t y0 = length_;
    if (value_ >= y0) [[unlikely]] {
        // Only a corrupt stream gets here. Held just below its range, the
        // value gives a quotient below the sentinel start past the last
        // symbol, so that the search below ends on one of the model's
        // symbols and every read and count stays inside its block.
        corrupt_ = true;
        value_ = y0 - 1;
    }
    length_ >>= arithmetic_coding::kSymbolLengthShift;
    const std::uint32_t dv = value_ / length_;
    std::uint16_t* intervals = m.words_.data();  // start, count of each symbol
    std::uint32_t symbol;
    if (m.table_size_ != 0) {
        // Quotients from 2^15 on (up to 2^15 + 2^6) fall past the table's
        // last cell; they belong to the last symbol, as that cell does.
        const std::uint32_t t = std::min(dv >> m.table_shift_, m.table_size_);
        symbol = intervals[m.table_at_ + t];
        // The table has two cells a symbol: the guess is mostly the symbol,
        // else the one below it.
        while (intervals[2 * symbol + 2] <= dv) ++symbol;
    } else {
        // Few symbols: count the intervals that start at or below the
        // quotient (the first starts at 0).
        symbol = 0;
        for (std::uint32_t k = 1; k < m.symbols_; ++k) symbol += intervals[2 * k] <= dv ? 1u : 0u;
    }
    const std::uint32_t x = intervals[2 * symbol] * length_;
    // The last symbol's interval runs to the end of the range.
    const std::uint32_t y = symbol != m.last_symbol_ ? intervals[2 * symbol + 2] * length_ : y0;
    value_ -= x;
    length_ = y - x;
    if (length_ < arithmetic_coding::kMinLength) renormalize();
    ++intervals[2 * symbol + 1];
    if (--m.symbols_until_update_ == 0) m.update();
    return symbol;
}

// A corrector is two or three symbols of one stream: inline too.
inline std::int32_t IntegerCorrector::read_corrector(ArithmeticDecoder& decoder, ArithmeticSymbolModel& bits_model) {
    k_ = decoder.decode_symbol(bits_model);
    if (k_ == 0) return static_cast<std::int32_t>(decoder.decode_bit(zero_corrector_));
    if (k_ >= 32) return corr_min_;
    std::uint32_t c;
    if (k_ <= bits_high_) {
        c = decoder.decode_symbol(correctors_[k_ - 1]);
    } else {
        const std::uint32_t low_bits = k_ - bits_high_;
        c = decoder.decode_symbol(correctors_[k_ - 1]);
        c = (c << low_bits) | decoder.read_bits(low_bits);
    }
    // Corrector values of bit length k are the ranges [-(2^k - 1), -2^(k-1)]
    // and [2^(k-1) + 1, 2^k]; c counts through them in order.
    if (c >= (1u << (k_ - 1)))
        c += 1;
    else
        c -= (1u << k_) - 1;
    return static_cast<std::int32_t>(c);
}

inline std::int32_t IntegerCorrector::decompress(ArithmeticDecoder& decoder, std::int32_t prediction, std::uint32_t context) {
    const std::int32_t corrector = read_corrector(decoder, bit_length_models_[context]);
    auto real = static_cast<std::int32_t>(static_cast<std::uint32_t>(prediction) + static_cast<std::uint32_t>(corrector));
    if (corr_range_ != 0) {
        if (real < 0)
            real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) + corr_range_);
        else if (static_cast<std::uint32_t>(real) >= corr_range_)
            real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - corr_range_);
    }
    return real;
}

}  // namespace qv::formats::laz
