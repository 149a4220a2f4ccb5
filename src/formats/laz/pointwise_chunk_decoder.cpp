/*
 * Decodes one chunk of point-wise compressed LAS records, where the first record is raw and the
 * later ones are coded as changes from what came before, all in a single arithmetic-coded stream.
 * Opening a chunk checks the item list, works out where each item sits in the record and creates a
 * decoder for each optional item present. The first call for a record copies the raw bytes, seeds
 * the item decoders from them and sets the arithmetic decoder on the bytes that follow. Later
 * calls run the item decoders one after another over that shared stream, each writing at its own
 * offset. Since every value depends on state left by earlier records, records can only be read in
 * order, from the first.
 */
#include "formats/laz/pointwise_chunk_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/item_prediction.hpp"
#include "formats/laz/item_slot.hpp"
#include "formats/laz/wave_packet_item.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::laz {

// Named, not anonymous: the decoder's state type holds these.
namespace pointwise_detail {

using foundation::util::load_le;
using foundation::util::store_le;

// A model created the first time its context is met. The models sit in
// the array itself: a decode then follows one pointer less to its counts.
class LazyModels256 {
public:
    // The model is built in place on first use, with 256 symbols, one for each byte value. The
    // point decoder passes the field's previous value as the context, so a chunk that meets few
    // distinct values builds few models.
    ArithmeticSymbolModel& at(std::uint8_t context) {
        auto& slot = models_[context];
        if (!slot) slot.emplace(256);
        return *slot;
    }

private:
    std::array<std::optional<ArithmeticSymbolModel>, 256> models_;
};

// Contexts of the coordinate and intensity predictions from the pair
// (number of returns n, return number r), indexed [n][r]: single returns,
// first, middle and last returns of few and of many each get their own.
constexpr std::uint8_t kReturnMap[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},   {13, 1, 2, 4, 7, 11, 11, 10},
    {12, 3, 4, 5, 8, 12, 12, 11},    {11, 6, 7, 8, 9, 13, 13, 12},  {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15},
};

// The 20 bytes of a point of formats 0 to 5: X, Y, Z, intensity, the return
// byte (return number, number of returns, scan direction, edge of flight
// line), the class byte, scan angle rank, user data, point source.
class Point10Decoder {
public:
    static constexpr std::size_t kSize = 20;

    // Seeds only the previous record. The height, intensity and difference histories keep their
    // initial state, so the second record's Z is predicted from 0 and not from the raw Z.
    void start(const std::uint8_t* raw) {
        std::memcpy(last_.data(), raw, kSize);
        // Intensity is predicted per return context, never from the record.
        last_[12] = last_[13] = 0;
    }

    // Fields are updated in place in `last_`, which is then copied out whole, so a field whose bit
    // is clear repeats its previous value; intensity alone is taken from its context's history.
    // The bits of `changed` are 32 return byte, 16 intensity, 8 class, 4 scan angle, 2 user data,
    // 1 point source. X, Y and Z have no bit and are decoded for each record.
    void decode(ArithmeticDecoder& d, std::uint8_t* out) {
        std::uint8_t* p = last_.data();
        const std::uint32_t changed = d.decode_symbol(changed_values_);
        // This comes first because the contexts below are taken from the new return byte. The
        // argument `p[14]` is still the old byte, which selects the model.
        if (changed & 32) p[14] = static_cast<std::uint8_t>(d.decode_symbol(return_byte_.at(p[14])));
        const std::uint32_t r = p[14] & 7;
        const std::uint32_t n = (p[14] >> 3) & 7;
        // `m` picks the history for intensity, X and Y, and `l` the one for Z. A return byte of
        // 0x11 is return 1 of 2, so r = 1, n = 2, m = kReturnMap[2][1] = 1 and l = 1.
        const std::uint32_t m = kReturnMap[n][r];
        const std::uint32_t l = n > r ? n - r : r - n;
        // With no bit set the return byte is unchanged, so `m` is too, and bytes 12 and 13 already
        // hold `last_intensity_[m]`. Nothing needs to be written.
        if (changed != 0) {
            if (changed & 16) {
                const auto value = static_cast<std::uint16_t>(
                    intensity_.decompress(d, last_intensity_[m], m < 3 ? m : 3));
                last_intensity_[m] = value;
                store_le<std::uint16_t>(p + 12, value);
            } else {
                // Unchanged means unchanged within the return context, not since the previous
                // record: if the return byte moved to another `m`, the intensity last seen there
                // has to be put back.
                store_le<std::uint16_t>(p + 12, last_intensity_[m]);
            }
            if (changed & 8) p[15] = static_cast<std::uint8_t>(d.decode_symbol(classification_.at(p[15])));
            if (changed & 4) {
                // The scan direction bit chooses between two models. The symbol is a difference to
                // the previous angle, not the angle itself.
                const auto diff = static_cast<std::int32_t>(d.decode_symbol(scan_angle_[(p[14] >> 6) & 1]));
                p[16] = fold_u8(diff + p[16]);
            }
            if (changed & 2) p[17] = static_cast<std::uint8_t>(d.decode_symbol(user_data_.at(p[17])));
            if (changed & 1) {
                const auto source = static_cast<std::int32_t>(load_le<std::uint16_t>(p + 18));
                store_le<std::uint16_t>(p + 18, static_cast<std::uint16_t>(point_source_.decompress(d, source)));
            }
        }
        const std::uint32_t single = n == 1 ? 1 : 0;
        // Adds in unsigned arithmetic, so a coordinate that passes the 32-bit limit wraps around
        // instead of overflowing a signed integer, which would be undefined.
        auto add = [](std::uint8_t* at, std::int32_t diff) {
            store_le<std::uint32_t>(at, load_le<std::uint32_t>(at) + static_cast<std::uint32_t>(diff));
        };
        std::int32_t diff = dx_.decompress(d, last_x_diff_[m].get(), single);
        add(p, diff);
        last_x_diff_[m].add(diff);
        std::uint32_t k_bits = dx_.k();
        // The context joins the `k()` of the X corrector, read after this record's X was decoded,
        // with the single-return flag. Clearing the low bit leaves room for the flag: k = 7 on a
        // single return gives 6 + 1 = 7. The cap of 20 makes 21 the highest context, hence the 22
        // contexts of `dy_`.
        diff = dy_.decompress(d, last_y_diff_[m].get(), single + (k_bits < 20 ? (k_bits & ~1u) : 20));
        add(p + 4, diff);
        last_y_diff_[m].add(diff);
        k_bits = (dx_.k() + dy_.k()) / 2;
        // Z is predicted from the last height at the same `l`, not from the previous record's Z.
        // The cap of 18 plus the flag gives at most 19, within the 20 contexts of `z_`.
        const std::int32_t z = z_.decompress(d, last_height_[l], single + (k_bits < 18 ? (k_bits & ~1u) : 18));
        store_le<std::uint32_t>(p + 8, static_cast<std::uint32_t>(z));
        last_height_[l] = z;
        std::memcpy(out, p, kSize);
    }

private:
    std::array<std::uint8_t, kSize> last_{};
    std::array<std::uint16_t, 16> last_intensity_{};
    // Sixteen entries because kReturnMap yields 0 to 15. The heights below need only eight, as |n
    // - r| of two 3-bit numbers is at most 7.
    std::array<StreamingMedian5, 16> last_x_diff_{}, last_y_diff_{};
    std::array<std::int32_t, 8> last_height_{};
    ArithmeticSymbolModel changed_values_{64};
    IntegerCorrector intensity_{16, 4};
    std::array<ArithmeticSymbolModel, 2> scan_angle_{ArithmeticSymbolModel(256), ArithmeticSymbolModel(256)};
    IntegerCorrector point_source_{16, 1};
    LazyModels256 return_byte_, classification_, user_data_;
    IntegerCorrector dx_{32, 2}, dy_{32, 22}, z_{32, 20};
};

// GPS time as the double's bits, coded as integer differences that are
// predicted as multiples of the last difference, in up to four sequences
// (interleaved flight lines) between which the stream switches.
class GpsTime11Decoder {
public:
    static constexpr std::size_t kSize = 8;

    // Only sequence 0 gets a time from the raw record. Its difference stays 0, so the next record
    // is read through `zero_diff_`.
    void start(const std::uint8_t* raw) { time_[0] = load_le<std::uint64_t>(raw); }

    // Writes the time of whichever sequence is current once a step has produced a value. A step
    // that only switches sequences writes nothing and is followed by another.
    Result<void, std::string> decode(ArithmeticDecoder& d, std::uint8_t* out) {
        // A switch to another sequence is followed by the record's value in
        // that sequence; a hostile stream could switch forever.
        for (int switches = 0; switches < 8; ++switches) {
            if (decode_step(d)) {
                store_le<std::uint64_t>(out, time_[last_]);
                return {};
            }
        }
        return unexpected(std::string("the GPS time switches sequences without end"));
    }

private:
    // These split the symbols of `multi_`, 0 to 515: 0 to 500 are multiples of the last
    // difference, 501 to 510 stand for -1 to -10, 511 repeats the time, 512 opens a sequence, and
    // 513 to 515 switch to the one 1 to 3 places on.
    static constexpr std::int32_t kMulti = 500;
    static constexpr std::int32_t kMultiMinus = -10;
    static constexpr std::int32_t kMultiUnchanged = kMulti - kMultiMinus + 1;
    static constexpr std::int32_t kMultiCodeFull = kMulti - kMultiMinus + 2;
    static constexpr std::uint32_t kMultiTotal = kMulti - kMultiMinus + 6;

    // Multiplies as unsigned so that a large product wraps instead of being undefined: 500 times
    // 5,000,000 is 2,500,000,000, beyond a signed 32-bit integer, and becomes -1,794,967,296.
    static std::int32_t times(std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
    }
    // The difference is widened as a signed value first, so that -1 takes one off the 64-bit time
    // rather than adding 4,294,967,295.
    void add(std::int32_t diff) { time_[last_] += static_cast<std::uint64_t>(static_cast<std::int64_t>(diff)); }
    // A difference far from the prediction becomes the new one once it recurs.
    void count_extreme(std::int32_t diff) {
        // The fourth extreme difference since the last reset is adopted. Ordinary multiples in
        // between do not reset the count; a symbol of 1 or a new sequence does.
        if (++extreme_count_[last_] > 3) {
            diff_[last_] = diff;
            extreme_count_[last_] = 0;
        }
    }
    // A time whose difference does not fit 32 bits opens a new sequence.
    void start_sequence(ArithmeticDecoder& d) {
        // `next_` walks round the four slots independently of switches, so a fifth sequence
        // overwrites slot 0. The upper half of the time is predicted from the current sequence and
        // the lower half read as is, so `last_` may move only after that. The zero difference
        // sends the next record to the `zero_diff_` branch.
        next_ = (next_ + 1) & 3;
        const auto high = static_cast<std::uint32_t>(gps_.decompress(d, static_cast<std::int32_t>(time_[last_] >> 32), 8));
        time_[next_] = (std::uint64_t{high} << 32) | d.read_int();
        last_ = next_;
        diff_[last_] = 0;
        extreme_count_[last_] = 0;
    }

    // False when the stream switched sequences and the value follows.
    bool decode_step(ArithmeticDecoder& d) {
        // With no difference to multiply, a smaller alphabet applies: 0 repeats the time, 1 brings
        // a new difference, 2 opens a sequence and 3 to 5 switch. From sequence 3, symbol 4 leads
        // to (3 + 4 - 2) & 3 = 1.
        if (diff_[last_] == 0) {
            const auto multi = static_cast<std::int32_t>(d.decode_symbol(zero_diff_));
            if (multi == 1) {
                diff_[last_] = gps_.decompress(d, 0, 0);
                add(diff_[last_]);
                extreme_count_[last_] = 0;
            } else if (multi == 2) {
                start_sequence(d);
            } else if (multi > 2) {
                last_ = (last_ + static_cast<std::uint32_t>(multi) - 2) & 3;
                return false;
            }
            return true;
        }
        auto multi = static_cast<std::int32_t>(d.decode_symbol(multi_));
        const std::int32_t diff = diff_[last_];
        if (multi == 1) {
            // The time moves by the corrected difference, but `diff_` keeps its value as the base
            // for later predictions.
            add(gps_.decompress(d, diff, 1));
            extreme_count_[last_] = 0;
        } else if (multi < kMultiUnchanged) {
            std::int32_t value;
            if (multi == 0) {
                value = gps_.decompress(d, 0, 7);
                count_extreme(value);
            } else if (multi < kMulti) {
                // With a last difference of 10, symbol 3 predicts 30 and the corrector supplies
                // the rest. Each range of multiples has its own corrector context, 1 to 7;
                // contexts 0 and 8 serve new differences and upper halves, making the nine of
                // `gps_`.
                value = gps_.decompress(d, times(multi, diff), multi < 10 ? 2 : 3);
            } else if (multi == kMulti) {
                value = gps_.decompress(d, times(kMulti, diff), 4);
                count_extreme(value);
            } else {
                // Turns the symbol into its negative multiple: 503 becomes -3, and 510 becomes
                // -10, the last one, which counts as extreme.
                multi = kMulti - multi;
                if (multi > kMultiMinus) {
                    value = gps_.decompress(d, times(multi, diff), 5);
                } else {
                    value = gps_.decompress(d, times(kMultiMinus, diff), 6);
                    count_extreme(value);
                }
            }
            add(value);
        } else if (multi == kMultiCodeFull) {
            start_sequence(d);
        } else if (multi > kMultiCodeFull) {
            last_ = (last_ + static_cast<std::uint32_t>(multi - kMultiCodeFull)) & 3;
            return false;
        }
        return true;
    }

    std::uint32_t last_ = 0, next_ = 0;
    std::array<std::uint64_t, 4> time_{};
    std::array<std::int32_t, 4> diff_{};
    std::array<std::int32_t, 4> extreme_count_{};
    ArithmeticSymbolModel multi_{kMultiTotal}, zero_diff_{6};
    IntegerCorrector gps_{32, 9};
};

class Rgb12Decoder {
public:
    static constexpr std::size_t kSize = 6;

    void start(const std::uint8_t* raw) {
        for (std::size_t i = 0; i < 3; ++i) last_[i] = load_le<std::uint16_t>(raw + 2 * i);
    }
    // The decoded colour is both the output and the base for the next record, so the three
    // channels are kept as numbers and stored little-endian only on the way out.
    void decode(ArithmeticDecoder& d, std::uint8_t* out) {
        last_ = decode_rgb(d, models_, last_);
        for (std::size_t i = 0; i < 3; ++i) store_le<std::uint16_t>(out + 2 * i, last_[i]);
    }

private:
    std::array<std::uint16_t, 3> last_{};
    RgbModels models_;
};

// Extra bytes: each byte a difference to its last value, with its own model.
class ExtraBytesDecoder {
public:
    // `count` fixes the number of bytes that `start` reads and `decode` writes for each record,
    // and with it the number of models.
    explicit ExtraBytesDecoder(std::size_t count) : last_(count) {
        models_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) models_.emplace_back(256);
    }
    std::size_t size() const { return last_.size(); }
    void start(const std::uint8_t* raw) { std::memcpy(last_.data(), raw, last_.size()); }
    void decode(ArithmeticDecoder& d, std::uint8_t* out) {
        for (std::size_t i = 0; i < last_.size(); ++i) {
            last_[i] = fold_u8(last_[i] + static_cast<std::int32_t>(d.decode_symbol(models_[i])));
            out[i] = last_[i];
        }
    }

private:
    std::vector<std::uint8_t> last_;
    std::vector<ArithmeticSymbolModel> models_;
};

// The waveform packet, coded against the last record's.
class WavePacketDecoder {
public:
    void start(const std::uint8_t* raw) { last_ = WavePacket::load(raw); }
    void decode(ArithmeticDecoder& d, std::uint8_t* out) {
        last_ = decode_wave_packet(d, models_, last_);
        last_.store(out);
    }

private:
    WavePacket last_;
    WavePacketModels models_;
};

}  // namespace pointwise_detail

struct PointwiseChunkDecoder::State {
    // Owned here because the arithmetic decoder is given a span into it. The bytes must stay in
    // place and unresized while records are being read.
    std::vector<std::uint8_t> chunk;
    std::uint32_t record_length = 0;
    std::uint64_t point_count = 0;
    std::uint64_t decoded = 0;
    ArithmeticDecoder decoder;
    pointwise_detail::Point10Decoder point;
    // An optional item is engaged only if the item list names it, and its offset below has meaning
    // only then.
    std::optional<pointwise_detail::GpsTime11Decoder> gps_time;
    std::optional<pointwise_detail::Rgb12Decoder> rgb;
    std::optional<pointwise_detail::WavePacketDecoder> wave;
    std::optional<pointwise_detail::ExtraBytesDecoder> extra;
    std::size_t gps_time_offset = 0, rgb_offset = 0, wave_offset = 0, extra_offset = 0;
};

PointwiseChunkDecoder::PointwiseChunkDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
PointwiseChunkDecoder::~PointwiseChunkDecoder() = default;
PointwiseChunkDecoder::PointwiseChunkDecoder(PointwiseChunkDecoder&&) noexcept = default;
PointwiseChunkDecoder& PointwiseChunkDecoder::operator=(PointwiseChunkDecoder&&) noexcept = default;

std::uint32_t PointwiseChunkDecoder::record_length() const noexcept { return state_->record_length; }
// Cannot wrap below zero, since `next` refuses to go past `point_count`.
std::uint64_t PointwiseChunkDecoder::remaining() const noexcept { return state_->point_count - state_->decoded; }

Result<PointwiseChunkDecoder, std::string> PointwiseChunkDecoder::open(std::vector<std::uint8_t> chunk,
                                                                       std::span<const LazItem> items,
                                                                       std::uint64_t point_count) {
    auto state = std::make_unique<State>();
    state->point_count = point_count;
    if (items.empty() || items[0].type != ItemType::Point10 || items[0].size != 20)
        return unexpected(std::string("the item list does not begin with POINT10"));
    auto length = lay_out_items(items, [&](const LazItem& item, std::size_t offset) -> Result<void, std::string> {
        switch (item.type) {
            case ItemType::Point10:
                // The first item lies at offset 0, so a point at any other offset is a second one.
                if (offset != 0) return unexpected(std::string("POINT10 twice"));
                return {};
            case ItemType::GpsTime11: return claim_item(state->gps_time, state->gps_time_offset, offset, "GPS time");
            case ItemType::Rgb12: return claim_item(state->rgb, state->rgb_offset, offset, "colour");
            case ItemType::Wavepacket13: return claim_item(state->wave, state->wave_offset, offset, "wave packet");
            case ItemType::Byte: return claim_item(state->extra, state->extra_offset, offset, "extra-bytes", item.size);
            default: return unexpected("unsupported item " + item_type_name(static_cast<std::uint16_t>(item.type)));
        }
    });
    if (!length) return unexpected(std::move(length).error());
    state->record_length = *length;
    // Only the raw first record must be present in full here; a shortage in the coded bytes shows
    // up while decoding. A chunk of no points may be empty.
    if (point_count != 0 && chunk.size() < state->record_length)
        return unexpected(std::string("failed to fill whole buffer"));
    state->chunk = std::move(chunk);
    return PointwiseChunkDecoder(std::move(state));
}

Result<void, std::string> PointwiseChunkDecoder::next(std::span<std::uint8_t> out) {
    State& s = *state_;
    if (out.size() < s.record_length) return unexpected(std::string("record buffer too small"));
    if (s.decoded >= s.point_count) return unexpected(std::string("no more records in the chunk"));
    std::uint8_t* record = out.data();
    if (s.decoded == 0) {
        // The first record is stored raw; the coded stream follows it.
        const std::uint8_t* raw = s.chunk.data();
        std::memcpy(record, raw, s.record_length);
        s.point.start(raw);
        if (s.gps_time) s.gps_time->start(raw + s.gps_time_offset);
        if (s.rgb) s.rgb->start(raw + s.rgb_offset);
        if (s.wave) s.wave->start(raw + s.wave_offset);
        if (s.extra) s.extra->start(raw + s.extra_offset);
        s.decoder = ArithmeticDecoder(std::span<const std::uint8_t>(s.chunk).subspan(s.record_length));
    } else {
        // Each call takes its symbols from the same stream, so this order is part of the coding:
        // swapping two calls would make each read the other's symbols. The offsets decide only
        // where the bytes land in the record.
        s.point.decode(s.decoder, record);
        if (s.gps_time)
            if (auto done = s.gps_time->decode(s.decoder, record + s.gps_time_offset); !done) return done;
        if (s.rgb) s.rgb->decode(s.decoder, record + s.rgb_offset);
        if (s.wave) s.wave->decode(s.decoder, record + s.wave_offset);
        if (s.extra) s.extra->decode(s.decoder, record + s.extra_offset);
        // The stream is checked once all items are decoded, so on failure `out` may already hold
        // partial data. The predictors have moved on while `decoded` has not, so a failed call
        // cannot be repeated to get the record.
        if (s.decoder.corrupt()) return unexpected(std::string("the chunk's coded stream is corrupt"));
        if (s.decoder.overrun()) return unexpected(std::string("the chunk ends before the record"));
    }
    ++s.decoded;
    return {};
}

Result<std::vector<std::uint8_t>, std::string> decode_pointwise_chunk(std::span<const std::uint8_t> chunk,
                                                                      std::span<const LazItem> items,
                                                                      std::uint32_t point_count) {
    // The bytes are copied because `open` takes ownership of its chunk, while the caller here
    // passes only a view.
    auto decoder = PointwiseChunkDecoder::open(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), items, point_count);
    if (!decoder) return unexpected(std::move(decoder).error());
    return decode_records(*decoder, point_count);
}

}  // namespace qv::formats::laz
