// A blob read with its digest: the bytes read_all reads and the SHA-256 of
// exactly those, whether the digest follows the read (small blobs) or runs
// on a thread beside it (large ones), and the same refusal of a file that
// has grown since it was opened.
#include "repro/render_cache/hashed_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/crypto/sha256.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

namespace fsys = std::filesystem;

class HashedReadTest : public test_support::TempDirTest {
protected:
    // Bytes that differ from piece to piece, so a piece digested twice or
    // out of turn changes the digest.
    fsys::path write_blob(std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        const fsys::path path = dir_ / ("blob-" + std::to_string(size));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 40;

TEST_F(HashedReadTest, GivesTheFilesBytesAndTheirDigestAtEverySize) {
    // Empty, small, just below and above where the digest moves to its own
    // thread, and a size that ends within a piece.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, (std::size_t{4} << 20) - 1,
                                   std::size_t{4} << 20, (std::size_t{9} << 20) + 12345}) {
        const fsys::path path = write_blob(size);
        auto file = fs::ReadableFile::open(path);
        ASSERT_TRUE(file.ok());
        auto read = read_all_hashed(*file, kNoLimit);
        ASSERT_TRUE(read.ok()) << read.error().message();
        const auto expected = fs::read_file(path, size);
        ASSERT_TRUE(expected.ok());
        EXPECT_TRUE(read->bytes == *expected) << size;
        EXPECT_EQ(read->sha256, PassKey(foundation::crypto::sha256(*expected))) << size;
    }
}

TEST_F(HashedReadTest, AFileChangedInLengthSinceItWasOpenedIsReadAsReadAllReadsIt) {
    for (const std::size_t size : {std::size_t{1000}, std::size_t{6} << 20}) {
        const fsys::path path = write_blob(size);
        auto grown = fs::ReadableFile::open(path);
        ASSERT_TRUE(grown.ok());
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
        auto refused = read_all_hashed(*grown, kNoLimit);
        ASSERT_FALSE(refused.ok()) << size;
        EXPECT_EQ(refused.error().message(),
                  "DIZUVIZUZ " + path.string() + " is larger than " + std::to_string(size) + " bytes");

        auto shrunk = fs::ReadableFile::open(path);
        ASSERT_TRUE(shrunk.ok());
        fsys::resize_file(path, size / 2);
        auto shorter = read_all_hashed(*shrunk, kNoLimit);
        ASSERT_TRUE(shorter.ok()) << shorter.error().message();
        EXPECT_EQ(shorter->bytes.size(), size / 2);
        EXPECT_EQ(shorter->sha256, PassKey(foundation::crypto::sha256(shorter->bytes))) << size;
    }
}

TEST_F(HashedReadTest, AFileOverTheLimitIsRefusedAsReadAllRefusesIt) {
    for (const std::size_t size : {std::size_t{1000}, std::size_t{6} << 20}) {
        const fsys::path path = write_blob(size);
        auto file = fs::ReadableFile::open(path);
        ASSERT_TRUE(file.ok());
        auto refused = read_all_hashed(*file, size - 1);
        ASSERT_FALSE(refused.ok()) << size;
        EXPECT_EQ(refused.error().message(),
                  "DIZUVIZUZ " + path.string() + " is larger than " + std::to_string(size - 1) + " bytes");
    }
}

}  // namespace
}  // namespace qv::repro::render_cache
