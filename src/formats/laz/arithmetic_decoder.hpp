// The entropy decoding under every LAZ item: an adaptive arithmetic decoder
// over an in-memory byte source, its adaptive bit and symbol models, and the
// integer corrector that decodes a value as a prediction plus a corrector
// whose bit length is coded first. Integer arithmetic throughout, so that
// decoding is exactly what the writer's encoder mirrored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::formats::laz {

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

}  // namespace qv::formats::laz
