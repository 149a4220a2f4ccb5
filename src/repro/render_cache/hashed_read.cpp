#include "repro/render_cache/hashed_read.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/crypto/sha256.hpp"

namespace qv::repro::render_cache {

namespace {

// What the reader hands the digest at a time, and the size below which a
// second thread is not worth starting.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::uint64_t kDigestBesideFrom = 4 * kPieceBytes;

// How far the reader has got, for the thread digesting behind it.
class ReadProgress {
public:
    void advance(std::size_t read) {
        {
            std::lock_guard lock(mutex_);
            read_ = read;
        }
        changed_.notify_one();
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
    }
    // The bytes read past `digested`, waiting for some; nothing more once
    // the read has ended.
    std::size_t wait_past(std::size_t digested) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return read_ > digested || ended_; });
        return read_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t read_ = 0;
    bool ended_ = false;
};

Error grown_past(const fs::ReadableFile& file) {
    return Error::invalid_data("DIZUVIZUZ " + file.path().string() + " is larger than " +
                               std::to_string(file.size()) + " bytes");
}

Result<HashedBytes> read_in_turn(fs::ReadableFile& file, std::uint64_t limit) {
    auto bytes = file.read_all(limit);
    QV_TRY(bytes);
    PassKey digest(foundation::crypto::sha256(*bytes));
    return HashedBytes{std::move(*bytes), digest};
}

}  // namespace

Result<HashedBytes> read_all_hashed(fs::ReadableFile& file, std::uint64_t limit) {
    const std::uint64_t size = file.size();
    // read_all refuses a size over the limit before it allocates; within
    // it, what the file held when it was opened is read and growth refused.
    if (size < kDigestBesideFrom || size > limit) return read_in_turn(file, std::min(size, limit));

    // The buffer never moves: the digest reads the part already read while
    // the reader fills (and first zeroes) the part after it.
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    const std::uint8_t* const data = bytes.data();
    ReadProgress progress;
    foundation::crypto::Sha256Hasher hasher;
    std::exception_ptr digest_failure;
    std::thread digest;
    try {
        digest = std::thread([&] {
            try {
                for (std::size_t digested = 0;;) {
                    const std::size_t read = progress.wait_past(digested);
                    if (read == digested) return;
                    hasher.update(std::span(data + digested, read - digested));
                    digested = read;
                }
            } catch (...) {
                digest_failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the digest follows the read instead.
        return read_in_turn(file, size);
    }
    // Whatever leaves this function, the digest thread is told the read
    // has ended and is joined first: it reads the buffer and the progress.
    struct JoinDigest {
        ReadProgress& progress;
        std::thread& thread;
        void operator()() {
            if (!thread.joinable()) return;
            progress.end();
            thread.join();
        }
        ~JoinDigest() { (*this)(); }
    } join_digest{progress, digest};

    Result<void> outcome;
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t piece = std::min<std::uint64_t>(kPieceBytes, size - filled);
        bytes.resize(filled + piece);
        auto n = file.read_some(std::span(bytes.data() + filled, piece));
        if (!n) {
            outcome = unexpected(std::move(n).error());
            break;
        }
        if (*n == 0) break;  // shorter now than when it was opened
        filled += *n;
        progress.advance(filled);
    }
    if (outcome && filled == size) {
        std::uint8_t probe;
        auto n = file.read_some({&probe, 1});
        if (!n) {
            outcome = unexpected(std::move(n).error());
        } else if (*n != 0) {
            outcome = unexpected(grown_past(file));
        }
    }
    join_digest();
    QV_TRY(outcome);
    bytes.resize(filled);
    // A digest that failed beside the read is made again in turn.
    PassKey digest_key(digest_failure ? foundation::crypto::sha256(bytes) : hasher.finish());
    return HashedBytes{std::move(bytes), digest_key};
}

}  // namespace qv::repro::render_cache
