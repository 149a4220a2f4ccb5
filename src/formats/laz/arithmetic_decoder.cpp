/*
 * Rebuilds the adaptive models, reads uncoded bits and sets up the corrector's models. The inline
 * decoders in the header count each symbol as it comes and call update() when the model's
 * countdown reaches zero, which turns the counts into new intervals. Symbols must therefore be
 * decoded in stream order with the same models, or later intervals no longer match.
 */
#include "formats/laz/arithmetic_decoder.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

namespace qv::formats::laz {

namespace {
constexpr std::uint32_t kBitMaxCount = 1u << arithmetic_coding::kBitLengthShift;
constexpr std::uint32_t kSymbolMaxCount = 1u << arithmetic_coding::kSymbolLengthShift;
using arithmetic_coding::kBitLengthShift;
using arithmetic_coding::kMinLength;
using arithmetic_coding::kSymbolLengthShift;
}  // namespace

ArithmeticBitModel::ArithmeticBitModel() noexcept
    : bit_0_prob_(1u << (kBitLengthShift - 1)), bit_0_count_(1), bit_count_(2), update_cycle_(4),
      bits_until_update_(4) {}

void ArithmeticBitModel::update() noexcept {
    if ((bit_count_ += update_cycle_) > kBitMaxCount) {
        bit_count_ = (bit_count_ + 1) >> 1;
        bit_0_count_ = (bit_0_count_ + 1) >> 1;
        // Ones must keep a count: a total of 8194 with 8193 zeros halves to 4097 and 4097, so the
        // total becomes 4098.
        if (bit_0_count_ == bit_count_) ++bit_count_;
    }
    const std::uint32_t scale = 0x80000000u / bit_count_;
    // Three zeros in the first four bits make 4 of 6, so 5461 of 8192.
    bit_0_prob_ = (bit_0_count_ * scale) >> (31 - kBitLengthShift);
    update_cycle_ = (5 * update_cycle_) >> 2;
    if (update_cycle_ > 64) update_cycle_ = 64;
    bits_until_update_ = update_cycle_;
}

ArithmeticSymbolModel::ArithmeticSymbolModel(std::uint32_t symbols)
    : symbols_(symbols), last_symbol_(symbols - 1), table_at_(2 * (symbols + 1)) {
    assert(symbols >= 2 && symbols <= kMaxSymbols);
    if (symbols > 16) {
        // About two cells a symbol, so that the guess of a cell is mostly
        // the symbol itself and the search rarely steps (one cell a symbol
        // decodes 2-3% slower, four no faster); the table stays small
        // enough for the cache beside the intervals.
        std::uint32_t table_bits = 5;
        while ((1u << table_bits) < 2 * symbols && table_bits < kSymbolLengthShift) ++table_bits;
        table_size_ = 1u << table_bits;
        table_shift_ = kSymbolLengthShift - table_bits;
    }
    // Two words beyond the table's cells: the first is the cell decode_symbol clamps to, the
    // second takes the unconditional writes of update().
    words_.assign(table_at_ + (table_size_ != 0 ? table_size_ + 2 : 0), 0);
    for (std::uint32_t k = 0; k < symbols; ++k) count(k) = 1;
    start(symbols) = std::numeric_limits<std::uint16_t>::max();
    // With every count at 1, this lets update() add exactly their sum to the total; the real
    // starting cycle is set after it.
    update_cycle_ = symbols;
    update();
    symbols_until_update_ = update_cycle_ = (symbols + 6) >> 1;
}

void ArithmeticSymbolModel::update() noexcept {
    if ((total_count_ += update_cycle_) > kSymbolMaxCount) {
        total_count_ = 0;
        // Rounding up keeps every count at 1 or more, so no symbol loses its interval; the total
        // is summed anew because it is no longer exactly half.
        for (std::uint32_t k = 0; k < symbols_; ++k)
            total_count_ += (count(k) = static_cast<std::uint16_t>((count(k) + 1) >> 1));
    }
    const std::uint32_t scale = 0x80000000u / total_count_;
    std::uint32_t sum = 0;
    if (table_size_ == 0) {
        for (std::uint32_t k = 0; k < symbols_; ++k) {
            start(k) = static_cast<std::uint16_t>((scale * sum) >> (31 - kSymbolLengthShift));
            sum += count(k);
        }
    } else {
        std::uint16_t* table = words_.data() + table_at_;
        std::uint32_t s = 0;
        for (std::uint32_t k = 0; k < symbols_; ++k) {
            start(k) = static_cast<std::uint16_t>((scale * sum) >> (31 - kSymbolLengthShift));
            sum += count(k);
            // Cells s + 1 to w belong to symbol k - 1. Two are written
            // whether or not they do, without a jump: a cell written too
            // early is written again by the symbol it belongs to.
            const std::uint32_t w = start(k) >> table_shift_;
            // For k = 0 this wraps to 65535, but symbol 1 rewrites both cells.
            const auto below = static_cast<std::uint16_t>(k - 1);
            table[s + 1] = below;
            table[s + 2] = below;
            if (w > s + 2)
                for (std::uint32_t t = s + 3; t <= w; ++t) table[t] = below;
            s = std::max(s, w);
        }
        table[0] = 0;
        while (s <= table_size_) table[++s] = static_cast<std::uint16_t>(symbols_ - 1);
    }
    update_cycle_ = (5 * update_cycle_) >> 2;
    const std::uint32_t max_cycle = (symbols_ + 6) << 3;
    if (update_cycle_ > max_cycle) update_cycle_ = max_cycle;
    symbols_until_update_ = update_cycle_;
}

ArithmeticDecoder::ArithmeticDecoder(std::span<const std::uint8_t> bytes) : source_(bytes) {
    for (int i = 0; i < 4; ++i) value_ = (value_ << 8) | source_.next();
}

std::uint32_t ArithmeticDecoder::read_bits(std::uint32_t bits) noexcept {
    // After renormalizing, length_ is at least 2^24, so a shift by 19 leaves 32 or more to divide
    // by, while a shift by 32 could not work. Wider reads take the low 16 bits first: 20 bits are
    // read as 16 and 4.
    if (bits > 19) {
        const std::uint32_t lower = read_short();
        const std::uint32_t upper = read_bits(bits - 16);  // at most once more: bits <= 32
        return (upper << 16) | lower;
    }
    length_ >>= bits;
    const std::uint32_t symbol = value_ / length_;
    value_ -= length_ * symbol;
    if (length_ < kMinLength) renormalize();
    // The shift drops the length's low bits, so a value near the top of the range can give 2^bits
    // itself.
    if (symbol >> bits != 0) corrupt_ = true;
    return symbol;
}

std::uint32_t ArithmeticDecoder::read_short() noexcept {
    length_ >>= 16;
    const std::uint32_t symbol = value_ / length_;
    value_ -= length_ * symbol;
    if (length_ < kMinLength) renormalize();
    if (symbol >> 16 != 0) corrupt_ = true;
    return symbol;
}

std::uint32_t ArithmeticDecoder::read_int() noexcept {
    const std::uint32_t lower = read_short();
    const std::uint32_t upper = read_short();
    return (upper << 16) | lower;
}

IntegerCorrector::IntegerCorrector(std::uint32_t bits, std::uint32_t contexts, std::uint32_t bits_high)
    : bits_high_(bits_high) {
    // 16 bits give a range of 65536 and a minimum of -32768. A range of 0 makes decompress skip
    // the folding, as 32-bit sums wrap by themselves.
    if (bits != 0 && bits < 32) {
        corr_bits_ = bits;
        corr_range_ = 1u << bits;
        corr_min_ = -static_cast<std::int32_t>(corr_range_ / 2);
    } else {
        corr_bits_ = 32;
        corr_range_ = 0;
        corr_min_ = std::numeric_limits<std::int32_t>::min();
    }
    bit_length_models_.reserve(contexts);
    for (std::uint32_t c = 0; c < contexts; ++c) bit_length_models_.emplace_back(corr_bits_ + 1);
    correctors_.reserve(corr_bits_);
    // Up to bits_high_ bits the corrector is one symbol; beyond that only its top bits are. With
    // 8, length 10 takes one of 256 symbols and 2 uncoded bits.
    for (std::uint32_t k = 1; k <= corr_bits_; ++k)
        correctors_.emplace_back(k <= bits_high_ ? (1u << k) : (1u << bits_high_));
}

}  // namespace qv::formats::laz
