// A layer's codes of one or two bytes (what a fine step over noise writes)
// read thirty-two, sixteen or eight bytes at a time without a serial chain
// through the codes: in a stream of such codes a byte starts a code exactly
// when the byte before it has its top bit clear, so every code's start,
// length and value follow from the bytes around it, and the codes of each
// eight bytes are packed together by a table of shuffles. Internal to the
// decoder's fast route.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::formats::height_codec::decode {

// Reads codes from p[at] on (a code starts there) while the next eight
// bytes hold only token codes of one or two bytes (3..127, or a first byte
// ≥ 0x80 and a second in 1..127), writing each as
// unzigzag(value − 3) × scale (wrapping) to out[produced], produced < n.
// Stops with `at` at the first code of a group that holds anything else (a
// raw or nodata code, a longer code, a zero second byte), or where fewer
// than 17 bytes or 8 values remain; everything before it is written as the
// general reader would write it. The CPU has AVX2 and BMI2.
//
// A run code does not stop it where its token and length have one or two
// bytes each, its token is not nodata's and its samples fit in n: they are
// written as the general reader expands them. A refining layer over noise a
// step resolves coarsely has a run every one or two codes; ending the vector
// step at each would leave most codes to the general reader. Any other run
// stops it, the general reader reading (or refusing) that run.
//
// With `raws`, a raw code among them does not stop it either: its four
// bytes (when they are a finite float's) go to out as the sample's stored
// bits, as the general reader stores them, its sample is marked raw in
// raws->kinds (n entries, already holding the layer's kinds) and counted in
// raws->count. Layers whose heights sit on the error bound have a raw code
// every few samples; handing each to the general reader would end every
// vector step within a few codes.
struct RawEscapes {
    std::uint8_t* kinds = nullptr;
    std::uint32_t count = 0;
};
void short_codes_avx2(const std::uint8_t* p, std::size_t size, std::int32_t scale, std::int32_t* out, std::uint32_t n,
                      std::size_t& at, std::uint32_t& produced, RawEscapes* raws = nullptr);

}  // namespace qv::formats::height_codec::decode
