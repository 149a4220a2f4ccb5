// Byte ranges of one source kept as files in a caller-chosen folder, so that
// a later process reads header, IFD and tile ranges without the network.
// The folder is flat: one file per range, named
// "{source key:016x}_{offset:016x}_{length:016x}.bin", holding the range's
// bytes followed by a 32-byte SHA-256 digest of them bound to the source key,
// offset and length. Many sources may share a folder; the budget covers the
// size of one source's files, and files of other sources are never counted,
// read or deleted.
//
// Trust: the folder is created private (0700) and files are written private
// (0600) under a temporary name, then renamed, so that a range never shows
// up half-written. Processes may share the folder: a file another one
// removed while this one listed the folder is skipped, and temporary names
// start with a dot, so that none is taken for an entry, counted or evicted
// by another reader. A file is served only when it is a regular file of this
// user of exactly the range's length plus the digest, and the digest it
// carries matches its bytes: anything else (a file cut short, damaged on the
// disk, of an older layout or copied under another range's name) is a miss,
// so the range is fetched again and the file rewritten. The digest travels
// with the file because the process that reads a range is often not the one
// that wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geo/cog/cog_error.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::geo::cog {

class DiskCache {
public:
    // Creates the folder (and missing parents) if needed, counts this
    // source's files and trims them to the budget at once.
    static CogResult<DiskCache> open(const std::filesystem::path& dir, std::string_view url,
                                     std::uint64_t budget_bytes);
    // The same for a source key given directly.
    static CogResult<DiskCache> open_with_key(const std::filesystem::path& dir, std::uint64_t source_key,
                                              std::uint64_t budget_bytes);

    // SipHash-1-3 under zero keys of the URL's bytes followed by 0xFF.
    static std::uint64_t source_key_of(std::string_view url);

    // Bytes a range's file holds beyond the range itself: its digest.
    static constexpr std::uint64_t kDigestBytes = 32;

    // The cached range, or nothing (a missing, foreign, resized or altered
    // file is a miss; a lookup never fails).
    std::optional<std::vector<std::uint8_t>> get(std::uint64_t offset, std::uint64_t length);
    std::filesystem::path path_for(std::uint64_t offset, std::uint64_t length) const;
    // Deletes this source's oldest files until `incoming` more bytes fit.
    CogResult<void> evict_to_budget(std::uint64_t incoming);
    // Keeps the range's bytes unless its file alone would exceed the budget.
    CogResult<void> store(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

    // A range file being written: ".tmp_{pid}_{counter}_{range file's name}",
    // which no source's prefix matches.
    static constexpr std::string_view kTemporaryPrefix = ".tmp_";
    static std::string temporary_name(long pid, std::uint64_t counter, const std::string& name);

    const std::filesystem::path& dir() const noexcept { return dir_; }
    std::uint64_t source_key() const noexcept { return source_key_; }
    std::uint64_t budget_bytes() const noexcept { return budget_bytes_; }
    std::uint64_t used_bytes() const noexcept { return used_bytes_; }

private:
    DiskCache(std::filesystem::path dir, std::uint64_t key, std::uint64_t budget)
        : dir_(std::move(dir)), source_key_(key), budget_bytes_(budget) {}
    std::string prefix() const;
    // The digest a range's file carries: SHA-256 over a domain tag, the
    // source key, offset and length (little-endian u64) and the bytes.
    foundation::crypto::Sha256Digest range_digest(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;

    std::filesystem::path dir_;
    std::uint64_t source_key_;
    std::uint64_t budget_bytes_;
    std::uint64_t used_bytes_ = 0;
};

}  // namespace qv::geo::cog
