#include "formats/laz/layered_chunk_decoder.hpp"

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
namespace layered_detail {

using foundation::util::load_le;
using foundation::util::store_le;

constexpr std::uint32_t kScannerChannels = 4;

// The point record's fields as the coder predicts them.
struct Point14 {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t return_number = 0, number_of_returns = 0;
    std::uint8_t classification_flags = 0, scanner_channel = 0, scan_direction = 0, edge_of_flight_line = 0;
    std::uint8_t classification = 0, user_data = 0;
    std::int16_t scan_angle = 0;
    std::uint16_t point_source_id = 0;
    std::uint64_t gps_time_bits = 0;  // the double's bits; differences are coded on them as integers
    bool gps_time_change = false;
};

Point14 point14_from_raw(const std::uint8_t* p) {
    Point14 q;
    q.x = static_cast<std::int32_t>(load_le<std::uint32_t>(p));
    q.y = static_cast<std::int32_t>(load_le<std::uint32_t>(p + 4));
    q.z = static_cast<std::int32_t>(load_le<std::uint32_t>(p + 8));
    q.intensity = load_le<std::uint16_t>(p + 12);
    q.return_number = p[14] & 0x0F;
    q.number_of_returns = p[14] >> 4;
    q.classification_flags = p[15] & 0x0F;
    q.scanner_channel = (p[15] >> 4) & 0x03;
    q.scan_direction = (p[15] >> 6) & 1;
    q.edge_of_flight_line = p[15] >> 7;
    q.classification = p[16];
    q.user_data = p[17];
    q.scan_angle = static_cast<std::int16_t>(load_le<std::uint16_t>(p + 18));
    q.point_source_id = load_le<std::uint16_t>(p + 20);
    q.gps_time_bits = load_le<std::uint64_t>(p + 22);
    return q;
}

void point14_to_raw(const Point14& q, std::uint8_t* p) {
    store_le<std::uint32_t>(p, static_cast<std::uint32_t>(q.x));
    store_le<std::uint32_t>(p + 4, static_cast<std::uint32_t>(q.y));
    store_le<std::uint32_t>(p + 8, static_cast<std::uint32_t>(q.z));
    store_le<std::uint16_t>(p + 12, q.intensity);
    p[14] = static_cast<std::uint8_t>((q.return_number & 0x0F) | (q.number_of_returns << 4));
    p[15] = static_cast<std::uint8_t>((q.classification_flags & 0x0F) | ((q.scanner_channel & 3) << 4) |
                                      ((q.scan_direction & 1) << 6) | ((q.edge_of_flight_line & 1) << 7));
    p[16] = q.classification;
    p[17] = q.user_data;
    store_le<std::uint16_t>(p + 18, static_cast<std::uint16_t>(q.scan_angle));
    store_le<std::uint16_t>(p + 20, q.point_source_id);
    store_le<std::uint64_t>(p + 22, q.gps_time_bits);
}

// Contexts of the coordinate predictions from the pair (number of returns n,
// return number r), indexed [n][r], as writers assign them to all 256 pairs:
// also r = 0 and r > n, which files do hold.
std::uint32_t return_map_context(std::uint32_t n, std::uint32_t r) {
    static constexpr std::uint8_t kMap[16][16] = {
        {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5},
        {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},
        {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
        {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
        {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
        {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
        {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
        {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4},
        {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
        {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4},
        {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
        {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4},
        {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
        {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5},
        {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5},
    };
    return kMap[n & 15][r & 15];
}

// How far a return is from the last one, capped at 7.
std::uint32_t return_level_context(std::uint32_t n, std::uint32_t r) {
    const std::uint32_t level = n > r ? n - r : r - n;
    return std::min<std::uint32_t>(level, 7);
}

// A model created the first time its context is met, in the array itself:
// a decode then follows one pointer less to its counts.
template <std::size_t N>
using LazyModels = std::array<std::optional<ArithmeticSymbolModel>, N>;

template <std::size_t N>
ArithmeticSymbolModel& lazy_model(LazyModels<N>& models, std::size_t index, std::uint32_t symbols) {
    auto& slot = models[index];
    if (!slot) slot.emplace(symbols);
    return *slot;
}

// One layer: its stream, or none when the chunk stored nothing for it (its
// values then stay those of the first record).
struct Layer {
    std::optional<ArithmeticDecoder> decoder;
    bool overrun() const { return decoder && decoder->overrun(); }
    bool corrupt() const { return decoder && decoder->corrupt(); }
};

constexpr std::int32_t kGpsMulti = 500;
constexpr std::int32_t kGpsMultiMinus = -10;
constexpr std::int32_t kGpsMultiCodeFull = kGpsMulti - kGpsMultiMinus + 1;
constexpr std::uint32_t kGpsMultiTotal = kGpsMulti - kGpsMultiMinus + 5;

struct Point14Context {
    Point14 last;
    std::array<std::uint16_t, 8> last_intensity{};
    std::array<StreamingMedian5, 12> last_x_diff{}, last_y_diff{};
    std::array<std::int32_t, 8> last_z{};
    std::vector<ArithmeticSymbolModel> changed_values;
    ArithmeticSymbolModel scanner_channel{3};
    LazyModels<16> number_of_returns, return_number;
    ArithmeticSymbolModel return_number_gps_same{13};
    IntegerCorrector dx{32, 2}, dy{32, 22}, z{32, 20};
    LazyModels<64> classification, flags, user_data;
    IntegerCorrector intensity{16, 4}, scan_angle{16, 2}, point_source{16, 1};
    std::uint32_t gps_last = 0, gps_next = 0;
    std::array<std::uint64_t, 4> gps_time{};
    std::array<std::int32_t, 4> gps_diff{};
    std::array<std::int32_t, 4> gps_extreme_count{};
    ArithmeticSymbolModel gps_multi{kGpsMultiTotal}, gps_zero_diff{5};
    IntegerCorrector gps{32, 9};

    explicit Point14Context(const Point14& seed) : last(seed) {
        for (int i = 0; i < 8; ++i) changed_values.emplace_back(128);
        last_z.fill(seed.z);
        last_intensity.fill(seed.intensity);
        gps_time[0] = seed.gps_time_bits;
        last.gps_time_change = false;
    }
};

class Point14Decoder {
public:
    static constexpr std::size_t kLayers = 9;
    enum LayerIndex { kXy, kZ, kClass, kFlags, kIntensity, kScanAngle, kUserData, kPointSource, kGpsTime };

    void start(const std::uint8_t* raw) {
        const Point14 first = point14_from_raw(raw);
        current_ = first.scanner_channel;
        contexts_[current_] = std::make_unique<Point14Context>(first);
    }
    std::uint32_t context() const { return current_; }

    Result<void, std::string> decode(std::uint8_t* out);

    std::array<Layer, kLayers> layers;

private:
    Result<void, std::string> decode_gps_time(Point14Context& c, ArithmeticDecoder& d);
    std::array<std::unique_ptr<Point14Context>, kScannerChannels> contexts_;
    std::uint32_t current_ = 0;
};

Result<void, std::string> Point14Decoder::decode_gps_time(Point14Context& c, ArithmeticDecoder& d) {
    // A switch to another of the four time sequences is followed by the
    // difference in that sequence; a hostile stream could switch forever.
    for (int switches = 0; switches < 8; ++switches) {
        auto& last = c.gps_last;
        if (c.gps_diff[last] == 0) {
            const auto multi = static_cast<std::int32_t>(d.decode_symbol(c.gps_zero_diff));
            if (multi == 0) {
                c.gps_diff[last] = c.gps.decompress(d, 0, 0);
                c.gps_time[last] += static_cast<std::uint64_t>(static_cast<std::int64_t>(c.gps_diff[last]));
                c.gps_extreme_count[last] = 0;
            } else if (multi == 1) {
                c.gps_next = (c.gps_next + 1) & 3;
                const auto high = static_cast<std::uint32_t>(
                    c.gps.decompress(d, static_cast<std::int32_t>(c.gps_time[last] >> 32), 8));
                c.gps_time[c.gps_next] = (std::uint64_t{high} << 32) | d.read_int();
                last = c.gps_next;
                c.gps_diff[last] = 0;
                c.gps_extreme_count[last] = 0;
            } else {
                last = (last + static_cast<std::uint32_t>(multi) - 1) & 3;
                continue;
            }
            return {};
        }
        auto multi = static_cast<std::int32_t>(d.decode_symbol(c.gps_multi));
        const std::int32_t diff = c.gps_diff[last];
        auto wrapping_times = [](std::int32_t a, std::int32_t b) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
        };
        if (multi == 1) {
            c.gps_time[last] += static_cast<std::uint64_t>(static_cast<std::int64_t>(c.gps.decompress(d, diff, 1)));
            c.gps_extreme_count[last] = 0;
        } else if (multi < kGpsMultiCodeFull) {
            std::int32_t gps_diff;
            auto count_extreme = [&](std::int32_t value) {
                if (++c.gps_extreme_count[last] > 3) {
                    c.gps_diff[last] = value;
                    c.gps_extreme_count[last] = 0;
                }
            };
            if (multi == 0) {
                gps_diff = c.gps.decompress(d, 0, 7);
                count_extreme(gps_diff);
            } else if (multi < kGpsMulti) {
                gps_diff = c.gps.decompress(d, wrapping_times(multi, diff), multi < 10 ? 2 : 3);
            } else if (multi == kGpsMulti) {
                gps_diff = c.gps.decompress(d, wrapping_times(kGpsMulti, diff), 4);
                count_extreme(gps_diff);
            } else {
                multi = kGpsMulti - multi;
                if (multi > kGpsMultiMinus) {
                    gps_diff = c.gps.decompress(d, wrapping_times(multi, diff), 5);
                } else {
                    gps_diff = c.gps.decompress(d, wrapping_times(kGpsMultiMinus, diff), 6);
                    count_extreme(gps_diff);
                }
            }
            c.gps_time[last] += static_cast<std::uint64_t>(static_cast<std::int64_t>(gps_diff));
        } else if (multi == kGpsMultiCodeFull) {
            c.gps_next = (c.gps_next + 1) & 3;
            const auto high = static_cast<std::uint32_t>(
                c.gps.decompress(d, static_cast<std::int32_t>(c.gps_time[last] >> 32), 8));
            c.gps_time[c.gps_next] = (std::uint64_t{high} << 32) | d.read_int();
            last = c.gps_next;
            c.gps_diff[last] = 0;
            c.gps_extreme_count[last] = 0;
        } else {
            last = (last + static_cast<std::uint32_t>(multi - kGpsMultiCodeFull)) & 3;
            continue;
        }
        return {};
    }
    return unexpected(std::string("the GPS time switches sequences without end"));
}

Result<void, std::string> Point14Decoder::decode(std::uint8_t* out) {
    auto& xy = *layers[kXy].decoder;
    Point14Context* c = contexts_[current_].get();
    // Which attributes changed, in the context of how the last point ended.
    std::uint32_t lpr = c->last.return_number == 1 ? 1 : 0;
    lpr += c->last.return_number >= c->last.number_of_returns ? 2 : 0;
    lpr += c->last.gps_time_change ? 4 : 0;
    const std::uint32_t changed = xy.decode_symbol(c->changed_values[lpr]);
    if (changed & (1u << 6)) {
        const std::uint32_t diff = xy.decode_symbol(c->scanner_channel);
        const std::uint32_t channel = (current_ + diff + 1) % kScannerChannels;
        if (!contexts_[channel]) contexts_[channel] = std::make_unique<Point14Context>(c->last);
        current_ = channel;
        c = contexts_[current_].get();
        c->last.scanner_channel = static_cast<std::uint8_t>(channel);
    }
    Point14& p = c->last;
    const bool point_source_change = (changed & (1u << 5)) != 0;
    const bool gps_time_change = (changed & (1u << 4)) != 0;
    const bool scan_angle_change = (changed & (1u << 3)) != 0;
    const std::uint32_t last_n = p.number_of_returns;
    const std::uint32_t last_r = p.return_number;
    std::uint32_t n = last_n;
    if (changed & (1u << 2)) {
        n = xy.decode_symbol(lazy_model(c->number_of_returns, last_n, 16));
        p.number_of_returns = static_cast<std::uint8_t>(n);
    }
    std::uint32_t r = last_r;
    switch (changed & 3) {
        case 0: break;
        case 1: r = (last_r + 1) % 16; break;
        case 2: r = (last_r + 15) % 16; break;
        default:
            if (gps_time_change)
                r = xy.decode_symbol(lazy_model(c->return_number, last_r, 16));
            else
                r = (last_r + xy.decode_symbol(c->return_number_gps_same) + 2) % 16;
            break;
    }
    p.return_number = static_cast<std::uint8_t>(r);
    const std::uint32_t m = return_map_context(n, r);
    const std::uint32_t l = return_level_context(n, r);
    std::uint32_t cpr = r == 1 ? 2 : 0;
    cpr += r >= n ? 1 : 0;
    const std::uint32_t single = n == 1 ? 1 : 0;
    const std::uint32_t median_slot = (m << 1) | (gps_time_change ? 1 : 0);

    std::int32_t diff = c->dx.decompress(xy, c->last_x_diff[median_slot].get(), single);
    p.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.x) + static_cast<std::uint32_t>(diff));
    c->last_x_diff[median_slot].add(diff);
    std::uint32_t k_bits = c->dx.k();
    diff = c->dy.decompress(xy, c->last_y_diff[median_slot].get(), single + (k_bits < 20 ? (k_bits & ~1u) : 20));
    p.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.y) + static_cast<std::uint32_t>(diff));
    c->last_y_diff[median_slot].add(diff);

    if (auto& d = layers[kZ].decoder) {
        k_bits = (c->dx.k() + c->dy.k()) / 2;
        p.z = c->z.decompress(*d, c->last_z[l], single + (k_bits < 18 ? (k_bits & ~1u) : 18));
        c->last_z[l] = p.z;
    }
    if (auto& d = layers[kClass].decoder) {
        const std::uint32_t ccc = ((p.classification & 0x1Fu) << 1) + (cpr == 3 ? 1 : 0);
        p.classification = static_cast<std::uint8_t>(d->decode_symbol(lazy_model(c->classification, ccc, 256)));
    }
    if (auto& d = layers[kFlags].decoder) {
        const std::uint32_t last_flags =
            (std::uint32_t{p.edge_of_flight_line} << 5) | (std::uint32_t{p.scan_direction} << 4) | p.classification_flags;
        const std::uint32_t flags = d->decode_symbol(lazy_model(c->flags, last_flags, 64));
        p.edge_of_flight_line = (flags >> 5) & 1;
        p.scan_direction = (flags >> 4) & 1;
        p.classification_flags = flags & 0x0F;
    }
    if (auto& d = layers[kIntensity].decoder) {
        const std::uint32_t slot = (cpr << 1) | (gps_time_change ? 1 : 0);
        const auto value = static_cast<std::uint16_t>(c->intensity.decompress(*d, c->last_intensity[slot], cpr));
        c->last_intensity[slot] = value;
        p.intensity = value;
    }
    if (auto& d = layers[kScanAngle].decoder; d && scan_angle_change)
        p.scan_angle = static_cast<std::int16_t>(c->scan_angle.decompress(*d, p.scan_angle, gps_time_change ? 1 : 0));
    if (auto& d = layers[kUserData].decoder)
        p.user_data = static_cast<std::uint8_t>(d->decode_symbol(lazy_model(c->user_data, p.user_data / 4u, 256)));
    if (auto& d = layers[kPointSource].decoder; d && point_source_change)
        p.point_source_id = static_cast<std::uint16_t>(c->point_source.decompress(*d, p.point_source_id));
    if (auto& d = layers[kGpsTime].decoder; d && gps_time_change) {
        if (auto done = decode_gps_time(*c, *d); !done) return done;
        p.gps_time_bits = c->gps_time[c->gps_last];
    }
    point14_to_raw(p, out);
    p.gps_time_change = gps_time_change;
    return {};
}

// The colour and extra-bytes items keep models and last values per scanner
// channel, and follow the channel the point item hands them: the new channel
// on a record where it changes, 0 on every other record. The models are
// always the handed channel's. The last values predicted from (and then
// overwritten) are those in use before the record, unless the handed channel
// is met for the first time: it then starts from a copy of them and is used
// at once. Writers code it so; decoding must take the same steps.
template <class Context>
struct SelectedContext {
    Context& models;
    decltype(Context::last)& last;
};

template <class Context>
SelectedContext<Context> select_context(std::array<std::unique_ptr<Context>, kScannerChannels>& contexts,
                                        std::uint32_t& current, std::uint32_t handed) {
    Context* in_use = contexts[current].get();
    if (handed != current) {
        if (!contexts[handed]) {
            contexts[handed] = std::make_unique<Context>(in_use->last);
            in_use = contexts[handed].get();
        }
        current = handed;
    }
    return {*contexts[current], in_use->last};
}

// Colours (and near infrared) per scanner channel: each byte coded as a
// difference, green and blue predicted from red's change.
struct ColourContext {
    std::array<std::uint16_t, 4> last{};
    RgbModels rgb;
    ArithmeticSymbolModel nir_bytes_used{4};
    std::vector<ArithmeticSymbolModel> nir_diff;
    explicit ColourContext(const std::array<std::uint16_t, 4>& seed) : last(seed) {
        for (int i = 0; i < 2; ++i) nir_diff.emplace_back(256);
    }
};

class ColourDecoder {
public:
    explicit ColourDecoder(bool nir) : nir_(nir) {}
    std::size_t layer_count() const { return nir_ ? 2 : 1; }
    std::size_t size() const { return nir_ ? 8 : 6; }

    void start(const std::uint8_t* raw, std::uint32_t context) {
        std::array<std::uint16_t, 4> seed{};
        for (std::size_t i = 0; i < size() / 2; ++i) seed[i] = load_le<std::uint16_t>(raw + 2 * i);
        current_ = context;
        contexts_[context] = std::make_unique<ColourContext>(seed);
    }

    void decode(std::uint8_t* out, std::uint32_t context) {
        auto selected = select_context(contexts_, current_, context);
        ColourContext* c = &selected.models;
        auto& last = selected.last;
        std::array<std::uint16_t, 4> item = last;
        if (auto& d = layers[0].decoder) {
            const auto rgb = decode_rgb(*d, c->rgb, {last[0], last[1], last[2]});
            std::copy(rgb.begin(), rgb.end(), item.begin());
        }
        if (nir_) {
            if (auto& d = layers[1].decoder) {
                const std::uint32_t sym = d->decode_symbol(c->nir_bytes_used);
                std::uint16_t v = (sym & 1) ? fold_u8(static_cast<std::int32_t>(d->decode_symbol(c->nir_diff[0])) +
                                                      (last[3] & 0xFF))
                                            : (last[3] & 0xFF);
                v |= (sym & 2) ? std::uint16_t(fold_u8(static_cast<std::int32_t>(d->decode_symbol(c->nir_diff[1])) +
                                                       (last[3] >> 8))
                                               << 8)
                               : (last[3] & 0xFF00);
                item[3] = v;
            }
        }
        last = item;
        for (std::size_t i = 0; i < size() / 2; ++i) store_le<std::uint16_t>(out + 2 * i, item[i]);
    }

    std::array<Layer, 2> layers;

private:
    bool nir_;
    std::array<std::unique_ptr<ColourContext>, kScannerChannels> contexts_;
    std::uint32_t current_ = 0;
};

// Extra bytes: each byte its own layer, coded as a difference to the last.
struct ExtraBytesContext {
    std::vector<std::uint8_t> last;
    std::vector<ArithmeticSymbolModel> models;
    explicit ExtraBytesContext(std::vector<std::uint8_t> seed) : last(std::move(seed)) {
        for (std::size_t i = 0; i < last.size(); ++i) models.emplace_back(256);
    }
};

class ExtraBytesDecoder {
public:
    explicit ExtraBytesDecoder(std::size_t count) : layers(count) {}
    std::size_t size() const { return layers.size(); }

    void start(const std::uint8_t* raw, std::uint32_t context) {
        current_ = context;
        contexts_[context] = std::make_unique<ExtraBytesContext>(std::vector<std::uint8_t>(raw, raw + size()));
    }

    void decode(std::uint8_t* out, std::uint32_t context) {
        auto selected = select_context(contexts_, current_, context);
        ExtraBytesContext* c = &selected.models;
        auto& last = selected.last;
        for (std::size_t i = 0; i < size(); ++i) {
            if (auto& d = layers[i].decoder)
                last[i] = fold_u8(last[i] + static_cast<std::int32_t>(d->decode_symbol(c->models[i])));
            out[i] = last[i];
        }
    }

    std::vector<Layer> layers;

private:
    std::array<std::unique_ptr<ExtraBytesContext>, kScannerChannels> contexts_;
    std::uint32_t current_ = 0;
};

// The waveform packet per scanner channel, in a layer of its own.
struct WavePacketContext {
    WavePacket last;
    WavePacketModels models;
    explicit WavePacketContext(const WavePacket& seed) : last(seed) {}
};

class WavePacketDecoder {
public:
    void start(const std::uint8_t* raw, std::uint32_t context) {
        current_ = context;
        contexts_[context] = std::make_unique<WavePacketContext>(WavePacket::load(raw));
    }

    void decode(std::uint8_t* out, std::uint32_t context) {
        auto selected = select_context(contexts_, current_, context);
        auto& last = selected.last;
        if (auto& d = layer.decoder) last = decode_wave_packet(*d, selected.models.models, last);
        last.store(out);
    }

    Layer layer;

private:
    std::array<std::unique_ptr<WavePacketContext>, kScannerChannels> contexts_;
    std::uint32_t current_ = 0;
};

}  // namespace layered_detail


struct LayeredChunkDecoder::State {
    std::vector<LazItem> items;
    std::uint32_t record_length = 0;
    std::uint32_t point_count = 0;
    std::uint32_t decoded = 0;
    std::vector<std::uint8_t> first_record;
    layered_detail::Point14Decoder point;
    std::optional<layered_detail::ColourDecoder> colour;
    std::optional<layered_detail::WavePacketDecoder> wave;
    std::optional<layered_detail::ExtraBytesDecoder> extra;
    std::size_t colour_offset = 0, wave_offset = 0, extra_offset = 0;
    std::uint32_t last_channel = 0;

    // Whether any layer's stream meets `test` (overrun or corrupt).
    template <class Test>
    bool any_layer(Test test) const {
        auto any = [&](const auto& layers) { return std::any_of(layers.begin(), layers.end(), test); };
        return any(point.layers) || (colour && any(colour->layers)) || (wave && test(wave->layer)) ||
               (extra && any(extra->layers));
    }
};

LayeredChunkDecoder::LayeredChunkDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
LayeredChunkDecoder::~LayeredChunkDecoder() = default;
LayeredChunkDecoder::LayeredChunkDecoder(LayeredChunkDecoder&&) noexcept = default;
LayeredChunkDecoder& LayeredChunkDecoder::operator=(LayeredChunkDecoder&&) noexcept = default;

std::uint32_t LayeredChunkDecoder::record_length() const noexcept { return state_->record_length; }

Result<LayeredChunkDecoder, std::string> LayeredChunkDecoder::open(std::span<const std::uint8_t> chunk,
                                                                   std::span<const LazItem> items,
                                                                   std::uint32_t point_count) {
    auto state = std::make_unique<State>();
    state->items.assign(items.begin(), items.end());
    state->point_count = point_count;
    if (items.empty() || items[0].type != ItemType::Point14 || items[0].size != 30)
        return unexpected(std::string("the item list does not begin with POINT14"));
    auto length = lay_out_items(items, [&](const LazItem& item, std::size_t offset) -> Result<void, std::string> {
        switch (item.type) {
            case ItemType::Point14:
                if (offset != 0) return unexpected(std::string("POINT14 twice"));
                return {};
            case ItemType::Rgb14:
            case ItemType::RgbNir14:
                return claim_item(state->colour, state->colour_offset, offset, "colour", item.type == ItemType::RgbNir14);
            case ItemType::Wavepacket14: return claim_item(state->wave, state->wave_offset, offset, "wave packet");
            case ItemType::Byte14: return claim_item(state->extra, state->extra_offset, offset, "extra-bytes", item.size);
            default: return unexpected("unsupported item " + item_type_name(static_cast<std::uint16_t>(item.type)));
        }
    });
    if (!length) return unexpected(std::move(length).error());
    state->record_length = *length;
    if (point_count == 0) return LayeredChunkDecoder(std::move(state));

    const auto fail_short = [] { return unexpected(std::string("failed to fill whole buffer")); };
    std::size_t at = 0;
    if (chunk.size() < state->record_length + 4) return fail_short();
    state->first_record.assign(chunk.begin(), chunk.begin() + state->record_length);
    at = state->record_length;
    const std::uint32_t stored_count = foundation::util::load_le<std::uint32_t>(chunk.data() + at);
    at += 4;
    if (stored_count < point_count)
        return unexpected("the chunk holds " + std::to_string(stored_count) + " points, not " +
                          std::to_string(point_count));

    // The layers' sizes, then their bytes, follow the order of the items.
    std::vector<layered_detail::Layer*> layers;
    for (const LazItem& item : items) {
        switch (item.type) {
            case ItemType::Point14:
                for (auto& l : state->point.layers) layers.push_back(&l);
                break;
            case ItemType::Rgb14:
            case ItemType::RgbNir14:
                for (std::size_t i = 0; i < state->colour->layer_count(); ++i) layers.push_back(&state->colour->layers[i]);
                break;
            case ItemType::Wavepacket14: layers.push_back(&state->wave->layer); break;
            default:
                for (auto& l : state->extra->layers) layers.push_back(&l);
        }
    }
    std::vector<std::uint32_t> sizes(layers.size());
    for (auto& size : sizes) {
        if (chunk.size() - at < 4) return fail_short();
        size = foundation::util::load_le<std::uint32_t>(chunk.data() + at);
        at += 4;
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (chunk.size() - at < sizes[i]) return fail_short();
        if (sizes[i] != 0) layers[i]->decoder.emplace(chunk.subspan(at, sizes[i]));
        at += sizes[i];
    }
    if (point_count > 1 && !state->point.layers[layered_detail::Point14Decoder::kXy].decoder)
        return unexpected(std::string("the chunk has no coordinates after its first point"));
    return LayeredChunkDecoder(std::move(state));
}

Result<void, std::string> LayeredChunkDecoder::next(std::span<std::uint8_t> out) {
    State& s = *state_;
    if (out.size() < s.record_length) return unexpected(std::string("record buffer too small"));
    if (s.decoded >= s.point_count) return unexpected(std::string("no more records in the chunk"));
    if (s.decoded == 0) {
        std::memcpy(out.data(), s.first_record.data(), s.record_length);
        s.point.start(s.first_record.data());
        const std::uint32_t context = s.last_channel = s.point.context();
        if (s.colour) s.colour->start(s.first_record.data() + s.colour_offset, context);
        if (s.wave) s.wave->start(s.first_record.data() + s.wave_offset, context);
        if (s.extra) s.extra->start(s.first_record.data() + s.extra_offset, context);
    } else {
        if (auto done = s.point.decode(out.data()); !done) return done;
        // The other items are handed the channel only where it changes.
        const std::uint32_t channel = s.point.context();
        const std::uint32_t handed = channel != s.last_channel ? channel : 0;
        s.last_channel = channel;
        if (s.colour) s.colour->decode(out.data() + s.colour_offset, handed);
        if (s.wave) s.wave->decode(out.data() + s.wave_offset, handed);
        if (s.extra) s.extra->decode(out.data() + s.extra_offset, handed);
        // One pass over the layers per record; which refusal, only once one is due.
        if (s.any_layer([](const layered_detail::Layer& l) { return l.corrupt() || l.overrun(); })) {
            if (s.any_layer([](const layered_detail::Layer& l) { return l.corrupt(); }))
                return unexpected(std::string("a layer's coded stream is corrupt"));
            return unexpected(std::string("the layers end before the record"));
        }
    }
    ++s.decoded;
    return {};
}

Result<std::vector<std::uint8_t>, std::string> decode_layered_chunk(std::span<const std::uint8_t> chunk,
                                                                    std::span<const LazItem> items,
                                                                    std::uint32_t point_count) {
    auto decoder = LayeredChunkDecoder::open(chunk, items, point_count);
    if (!decoder) return unexpected(std::move(decoder).error());
    return decode_records(*decoder, point_count);
}

}  // namespace qv::formats::laz
