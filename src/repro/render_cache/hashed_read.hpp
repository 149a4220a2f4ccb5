// Reading a stored blob together with its SHA-256. Checking an entry means
// digesting its whole blob, which takes several times longer than reading
// it: a large blob is digested on a second thread a piece behind the read,
// so that reading it costs little beyond its digest.
#pragma once

#include "foundation/core/error.hpp"
#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/key.hpp"

namespace qv::render_cache {

struct HashedBytes {
    Bytes bytes;
    PassKey sha256;  // of `bytes`
};

// What file.read_all(limit) reads, with the same refusals (a file whose size
// passes `limit`, before anything is allocated for it; one that has grown
// since it was opened; a shorter one gives what it holds), and the digest of
// exactly those bytes.
Result<HashedBytes> read_all_hashed(fs::ReadableFile& file, std::uint64_t limit);

}  // namespace qv::render_cache
