/*
 * Expands an LZW stream by rebuilding its string table code by code. decode_lzw pulls codes of the
 * current width from BitReader, writes out the string each one names, and adds an entry made of
 * the previous string and the first byte of the current one. Width, table size and previous code
 * must change in step, as nothing in the stream announces a wider code.
 */
#include "formats/tiff/lzw_decoder.hpp"

#include "formats/tiff/lzw_codes.hpp"

#include <array>
#include <string>

namespace qv::formats::tiff {

namespace {

using lzw::kClearCode;
using lzw::kEndCode;
using lzw::kFirstFreeCode;
using lzw::kMaxTableSize;

// The table keeps each string as (prefix code, last byte, first byte,
// length), so that adding an entry costs O(1) and no string is copied.
struct LzwTable {
    // Leads from a string to the one shorter by its last byte. Walks stop by length, so the 0 held
    // by single-byte codes is not a link.
    std::array<std::uint16_t, kMaxTableSize> prefix{};
    std::array<std::uint8_t, kMaxTableSize> last{};
    std::array<std::uint8_t, kMaxTableSize> first{};
    std::array<std::uint16_t, kMaxTableSize> length{};
    std::uint32_t size = kFirstFreeCode;

    // Codes 0 to 255 survive a clear, which only resets size; older entries above that are out of
    // reach until overwritten.
    LzwTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            last[i] = first[i] = static_cast<std::uint8_t>(i);
            length[i] = 1;
        }
    }
};

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}
    // False when fewer than `width` bits are left.
    bool read(unsigned width, std::uint32_t& code) {
        // A failed read consumes nothing, so bit_ never passes the end and the subtraction cannot
        // wrap.
        if ((input_.size() * 8) - bit_ < width) return false;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i, ++bit_) {
            const std::uint8_t byte = input_[bit_ >> 3];
            value = (value << 1) | ((byte >> (7 - (bit_ & 7))) & 1u);
        }
        code = value;
        return true;
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t bit_ = 0;
};

}  // namespace

TiffResult<std::vector<std::uint8_t>> decode_lzw(std::span<const std::uint8_t> input, std::uint64_t max_output) {
    LzwTable table;
    BitReader bits(input);
    std::vector<std::uint8_t> out;
    unsigned width = 9;
    bool has_previous = false;
    std::uint32_t previous = 0;
    std::vector<std::uint8_t> scratch;

    while (out.size() < max_output) {
        std::uint32_t code = 0;
        if (!bits.read(width, code)) {
            return fail(TiffError::malformed("LZW: stream ends before its end code after " +
                                                std::to_string(out.size()) + " bytes"));
        }
        if (code == kEndCode) break;
        if (code == kClearCode) {
            table.size = kFirstFreeCode;
            width = 9;
            has_previous = false;
            continue;
        }
        std::uint8_t first_byte = 0;
        if (code < table.size) {
            first_byte = table.first[code];
        } else if (code == table.size) {
            // A code equal to table.size names the entry this very step will add, so it needs a
            // previous string. On a fresh table, 65 then 258 writes one byte 65, then two more.
            if (!has_previous) return fail(TiffError::malformed("LZW: invalid code sequence"));
            first_byte = table.first[previous];
        } else {
            return fail(TiffError::malformed("LZW: code " + std::to_string(code) + " out of range (table size " +
                                                std::to_string(table.size) + ")"));
        }
        // The string of `code`, or for the code being defined right now the
        // previous string and its own first byte.
        const std::uint32_t source = code < table.size ? code : previous;
        const std::size_t length = table.length[source];
        scratch.resize(length);
        std::uint32_t walk = source;
        // The links run from last byte to first, so scratch is filled from its end.
        for (std::size_t i = length; i-- > 0;) {
            scratch[i] = table.last[walk];
            walk = table.prefix[walk];
        }
        out.insert(out.end(), scratch.begin(), scratch.end());
        if (code == table.size) out.push_back(first_byte);

        // The first code after a clear has nothing to extend and adds no entry. A full table stays
        // in use unchanged until a clear.
        if (has_previous && table.size < kMaxTableSize) {
            const std::uint32_t entry = table.size++;
            table.prefix[entry] = static_cast<std::uint16_t>(previous);
            table.last[entry] = first_byte;
            table.first[entry] = table.first[previous];
            table.length[entry] = static_cast<std::uint16_t>(table.length[previous] + 1);
            // Adding entry 510 makes the size 511, so the next code is read with 10 bits.
            if (table.size == (1u << width) - 1 && width < 12) ++width;
        }
        // Even a code that was undefined when read has its entry by now, so previous can be looked
        // up next time.
        previous = code;
        has_previous = true;
    }
    // The limit is tested only between codes, so the last string may run past it.
    if (out.size() > max_output) out.resize(static_cast<std::size_t>(max_output));
    return out;
}

}  // namespace qv::formats::tiff
