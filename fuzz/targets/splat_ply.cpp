// Gaussian splat PLY files: the header grammar and the vertex records of
// all three encodings, read in small chunks as the store builder does, then
// all in one chunk as loading a cloud does (whose reservation must follow
// the file's length, not the declared count).
#include <cstddef>
#include <cstdint>

#include "points/splat/ply_reader.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    auto reader = qv::points::splat::SplatPlyReader::open(path);
    if (!reader) return 0;
    const std::uint64_t k = reader->sh_degree() == 0 ? 0 : qv::points::splat::sh_rest_coefficients(reader->sh_degree());
    // A declared count can be anything; the records end with the file.
    while (reader->remaining() > 0) {
        const std::uint64_t before = reader->remaining();
        auto chunk = reader->read_chunk(64);
        if (!chunk) break;
        const std::size_t n = chunk->positions.size();
        QV_FUZZ_CHECK(n > 0 && n <= 64 && before - reader->remaining() == n);
        QV_FUZZ_CHECK(chunk->scales.size() == n && chunk->rotations.size() == n && chunk->opacities.size() == n &&
                      chunk->sh0.size() == n && chunk->sh_rest.size() == n * k);
        for (const float opacity : chunk->opacities) QV_FUZZ_CHECK(!(opacity < 0.0f) && !(opacity > 1.0f));
    }
    auto whole = qv::points::splat::SplatPlyReader::open(path);
    QV_FUZZ_CHECK(whole.ok());
    const std::uint64_t declared = whole->count();
    auto everything = whole->read_chunk(UINT64_MAX);
    if (everything) QV_FUZZ_CHECK(everything->positions.size() == declared && whole->remaining() == 0);
    return 0;
}
