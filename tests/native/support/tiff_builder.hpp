// Hand-built TIFF files for the TIFF readers' tests: classic or BigTIFF, either
// byte order, a chain of IFDs whose entries hold exactly the given values
// (inline when they fit, otherwise after their IFD), and hooks to break the
// chain on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qv::formats::tiff::testing {

// The tags the reader's tests write.
namespace tiff_tags {
constexpr std::uint16_t kWidth = 256, kHeight = 257, kBits = 258, kCompression = 259, kStripOffsets = 273,
                        kRowsPerStrip = 278, kStripByteCounts = 279, kPredictor = 317, kTileWidth = 322,
                        kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325, kSampleFormat = 339,
                        kPixelScale = 33550, kTiepoint = 33922, kTransformation = 34264, kGeoKeys = 34735,
                        kNodata = 42113, kPhotometric = 262, kImageDescription = 270, kSamplesPerPixel = 277,
                        kPlanar = 284, kGeoAscii = 34737, kHeightSystem = 65001;
}  // namespace tiff_tags

struct TiffField {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::vector<std::uint8_t> values;  // little-endian encoding; swapped for big-endian files
    unsigned value_size;               // bytes of one value, for byte swapping
};

class TiffBuilder {
public:
    TiffBuilder(bool big_endian, bool bigtiff) : big_endian_(big_endian), bigtiff_(bigtiff) {}

    // Starts a new IFD; fields go to the last one started.
    TiffBuilder& ifd() {
        ifds_.emplace_back();
        return *this;
    }
    TiffBuilder& shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
        return add(tag, 3, values.size(), encode(values), 2);
    }
    TiffBuilder& longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
        return add(tag, 4, values.size(), encode(values), 4);
    }
    TiffBuilder& long8s(std::uint16_t tag, const std::vector<std::uint64_t>& values) {
        return add(tag, 16, values.size(), encode(values), 8);
    }
    TiffBuilder& doubles(std::uint16_t tag, const std::vector<double>& values, std::uint16_t type = 12) {
        std::vector<std::uint64_t> bits(values.size());
        std::memcpy(bits.data(), values.data(), values.size() * 8);
        return add(tag, type, values.size(), encode(bits), 8);
    }
    TiffBuilder& ascii(std::uint16_t tag, const std::string& text) {
        return add(tag, 2, text.size(), std::vector<std::uint8_t>(text.begin(), text.end()), 1);
    }
    // An entry whose count claims more values than the file holds.
    TiffBuilder& claimed(std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::uint64_t offset) {
        std::vector<std::uint8_t> field(bigtiff_ ? 8 : 4);
        for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        ifds_.back().push_back(TiffField{tag, type, count, field, static_cast<unsigned>(field.size())});
        raw_.insert({ifds_.size() - 1, ifds_.back().size() - 1});
        return *this;
    }
    // The next-IFD offset of IFD `index` points at IFD `target` instead.
    TiffBuilder& link(std::size_t index, std::size_t target) {
        links_[index] = target;
        return *this;
    }
    TiffBuilder& entry_count_override(std::size_t index, std::uint64_t count) {
        count_overrides_[index] = count;
        return *this;
    }

    std::vector<std::uint8_t> build(std::vector<std::uint64_t>* ifd_offsets = nullptr) const;

private:
    template <class T>
    static std::vector<std::uint8_t> encode(const std::vector<T>& values) {
        std::vector<std::uint8_t> bytes;
        for (T v : values) {
            for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(std::uint64_t(v) >> (8 * i)));
        }
        return bytes;
    }
    TiffBuilder& add(std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::vector<std::uint8_t> values,
                     unsigned size) {
        ifds_.back().push_back(TiffField{tag, type, count, std::move(values), size});
        return *this;
    }

    bool big_endian_;
    bool bigtiff_;
    std::vector<std::vector<TiffField>> ifds_;
    std::multimap<std::size_t, std::size_t> raw_;
    std::map<std::size_t, std::size_t> links_;
    std::map<std::size_t, std::uint64_t> count_overrides_;
};

inline std::vector<std::uint8_t> TiffBuilder::build(std::vector<std::uint64_t>* ifd_offsets) const {
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint64_t at, std::uint64_t value, unsigned width) {
        if (out.size() < at + width) out.resize(at + width);
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = 8 * (big_endian_ ? width - 1 - i : i);
            out[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    };
    // Values in file order: each of `size` bytes swapped as a unit.
    const auto put_values = [&](std::uint64_t at, const TiffField& f) {
        if (out.size() < at + f.values.size()) out.resize(at + f.values.size());
        for (std::size_t v = 0; v * f.value_size < f.values.size(); ++v) {
            for (unsigned i = 0; i < f.value_size; ++i) {
                const unsigned from = big_endian_ ? f.value_size - 1 - i : i;
                out[at + v * f.value_size + i] = f.values[v * f.value_size + from];
            }
        }
    };
    const unsigned count_width = bigtiff_ ? 8 : 2, entry_size = bigtiff_ ? 20 : 12, word = bigtiff_ ? 8 : 4;
    out.push_back(big_endian_ ? 'M' : 'I');
    out.push_back(big_endian_ ? 'M' : 'I');
    put(2, bigtiff_ ? 43 : 42, 2);
    if (bigtiff_) {
        put(4, 8, 2);
        put(6, 0, 2);
    }
    const std::uint64_t first_pointer = bigtiff_ ? 8 : 4;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> next_pointer_at;
    for (std::size_t n = 0; n < ifds_.size(); ++n) {
        if (out.size() < (bigtiff_ ? 16u : 8u)) out.resize(bigtiff_ ? 16 : 8);
        if (out.size() % 2) out.push_back(0);
        const std::uint64_t at = out.size();
        offsets.push_back(at);
        const auto& fields = ifds_[n];
        const auto override_it = count_overrides_.find(n);
        put(at, override_it != count_overrides_.end() ? override_it->second : fields.size(), count_width);
        const std::uint64_t table = at + count_width;
        out.resize(table + fields.size() * entry_size + word, 0);
        next_pointer_at.push_back(table + fields.size() * entry_size);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TiffField& f = fields[i];
            const std::uint64_t e = table + i * entry_size;
            put(e, f.tag, 2);
            put(e + 2, f.type, 2);
            put(e + 4, f.count, bigtiff_ ? 8 : 4);
            const std::uint64_t field = e + (bigtiff_ ? 12 : 8);
            bool is_raw = false;
            for (auto [it, end] = raw_.equal_range(n); it != end; ++it) is_raw |= it->second == i;
            if (is_raw) {
                std::uint64_t value = 0;
                for (std::size_t b = 0; b < f.values.size(); ++b) value |= std::uint64_t(f.values[b]) << (8 * b);
                put(field, value, word);
            } else if (f.values.size() <= word) {
                put_values(field, f);
            } else {
                const std::uint64_t data_at = out.size() + (out.size() % 2);
                put(field, data_at, word);
                put_values(data_at, f);
            }
        }
    }
    for (std::size_t n = 0; n < offsets.size(); ++n) {
        const bool linked = links_.count(n) > 0;
        const std::uint64_t next = linked ? offsets[links_.at(n)] : (n + 1 < offsets.size() ? offsets[n + 1] : 0);
        put(next_pointer_at[n], next, word);
    }
    put(first_pointer, offsets.empty() ? 0 : offsets[0], word);
    if (ifd_offsets) *ifd_offsets = offsets;
    return out;
}

}  // namespace qv::formats::tiff::testing
