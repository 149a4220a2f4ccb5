// Reading a stored blob together with its SHA-256. Checking an entry means
// digesting its whole blob, which takes several times longer than reading
// it: a large blob is digested on a second thread a piece behind the read,
// so that reading it costs little beyond its digest.
#pragma once

#include "foundation/core/error.hpp"
#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/key.hpp"

namespace qv::repro::render_cache {

struct HashedBytes {
    Bytes bytes;
    PassKey sha256;  // of `bytes`
};

// The file's bytes as it was when opened, with their digest: a file whose
// size passes `limit` is refused before anything is allocated for it, one
// that has grown since it was opened is refused (naming its size then), and
// one that has shrunk gives what it still holds.
Result<HashedBytes> read_all_hashed(fs::ReadableFile& file, std::uint64_t limit);

}  // namespace qv::repro::render_cache
