// The symbol decoder's table-guided search against the plain way of finding
// a symbol: a binary search on products of the range and the interval starts,
// with models that adapt by the same counts. Both must give the same symbols
// for every stream, as the writer's encoder fixed them; random bytes decode
// as valid streams and reach every symbol and quotient there is, those past
// the last interval start included.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/laz/arithmetic_decoder.hpp"

namespace qv::formats::laz {
namespace {

// An adaptive model and decoder as simple as they come: no tables.
struct PlainModel {
    explicit PlainModel(std::uint32_t n) : symbols(n), distribution(n), counts(n, 1) {
        cycle = n;
        update();
        left = cycle = (n + 6) >> 1;
    }
    void update() {
        if ((total += cycle) > (1u << 15)) {
            total = 0;
            for (auto& c : counts) total += (c = (c + 1) >> 1);
        }
        const std::uint32_t scale = 0x80000000u / total;
        std::uint32_t sum = 0;
        for (std::uint32_t k = 0; k < symbols; ++k) {
            distribution[k] = (scale * sum) >> 16;
            sum += counts[k];
        }
        cycle = std::min((5 * cycle) >> 2, (symbols + 6) << 3);
        left = cycle;
    }
    std::uint32_t symbols, total = 0, cycle = 0, left = 0;
    std::vector<std::uint32_t> distribution, counts;
};

struct PlainDecoder {
    explicit PlainDecoder(const std::vector<std::uint8_t>& b) : bytes(b) {
        for (int i = 0; i < 4; ++i) value = (value << 8) | next();
    }
    std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t decode(PlainModel& m) {
        std::uint32_t x = 0, symbol = 0, n = m.symbols, y = length;
        length >>= 15;
        std::uint32_t k = n >> 1;
        do {
            const std::uint32_t z = length * m.distribution[k];
            if (z > value) {
                n = k;
                y = z;
            } else {
                symbol = k;
                x = z;
            }
        } while ((k = (symbol + n) >> 1) != symbol);
        value -= x;
        length = y - x;
        while (length < (1u << 24)) {
            value = (value << 8) | next();
            length <<= 8;
        }
        ++m.counts[symbol];
        if (--m.left == 0) m.update();
        return symbol;
    }
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    std::uint32_t value = 0, length = 0xFFFFFFFFu;
};

TEST(ArithmeticDecoder, SymbolsEqualThePlainSearchOnRandomStreams) {
    // Small models are searched without a table, larger ones with one; the
    // largest is the GPS time's.
    const std::vector<std::uint32_t> sizes{2, 3, 5, 13, 16, 17, 33, 64, 128, 256, 516};
    std::mt19937 rng(2024);
    for (int stream = 0; stream < 4; ++stream) {
        std::vector<std::uint8_t> bytes(1 << 18);
        // Skewed bytes too: they drive the models far from uniform.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(stream % 2 == 0 ? rng() : (rng() % 7 == 0 ? rng() : 0));
        std::vector<ArithmeticSymbolModel> models;
        std::vector<PlainModel> plain;
        for (std::uint32_t n : sizes) {
            models.emplace_back(n);
            plain.emplace_back(n);
        }
        ArithmeticDecoder decoder(bytes);
        PlainDecoder reference(bytes);
        std::uniform_int_distribution<std::size_t> pick(0, sizes.size() - 1);
        for (int i = 0; i < 200000; ++i) {
            const std::size_t m = pick(rng);
            const std::uint32_t want = reference.decode(plain[m]);
            const std::uint32_t got = decoder.decode_symbol(models[m]);
            ASSERT_EQ(got, want) << "stream " << stream << ", symbol " << i << " of a " << sizes[m] << "-symbol model";
        }
        EXPECT_FALSE(decoder.corrupt()) << "stream " << stream;
    }
}

// A stream whose first four bytes are 0xFFFFFFFF puts the value at the top
// of the range, where no encoder leaves it; renormalising then lets the
// value run ahead of the range, and a quotient past every interval start
// once led the table-guided search to walk off the model's block (until the
// process died). Every size of model, with and without a table, and bytes
// after the first four that push the value up fast or slowly.
TEST(ArithmeticDecoder, AValueAboveItsRangeIsRefusedInsideTheModel) {
    for (const std::uint32_t symbols : {2u, 5u, 16u, 17u, 64u, 128u, 256u, 516u, 2048u}) {
        for (const std::uint8_t fill : {0x00, 0x11, 0x80, 0xFE, 0xFF}) {
            std::vector<std::uint8_t> bytes(4096, fill);
            bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
            ArithmeticDecoder decoder(bytes);
            ArithmeticSymbolModel model(symbols);
            EXPECT_FALSE(decoder.corrupt());
            for (int i = 0; i < 2000; ++i) {
                const std::uint32_t symbol = decoder.decode_symbol(model);
                ASSERT_LT(symbol, symbols) << "symbol " << i << ", fill " << int{fill};
            }
            EXPECT_TRUE(decoder.corrupt()) << symbols << " symbols, fill " << int{fill};
        }
    }
}

TEST(ArithmeticDecoder, UncodedBitsWiderThanAskedMarkTheStreamCorrupt) {
    // At the top of the range the quotient of 16 bits is 0x10001.
    const std::vector<std::uint8_t> top(16, 0xFF);
    ArithmeticDecoder decoder(top);
    EXPECT_GT(decoder.read_short(), 0xFFFFu);
    EXPECT_TRUE(decoder.corrupt());
    // An ordinary stream's bits stay within their width.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> random(1024);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    random[0] = 0x7F;
    ArithmeticDecoder plain(random);
    for (int i = 0; i < 200; ++i) {
        EXPECT_LT(plain.read_bits(11), 1u << 11);
        EXPECT_LT(plain.read_short(), 1u << 16);
    }
    EXPECT_FALSE(plain.corrupt());
}

}  // namespace
}  // namespace qv::formats::laz
