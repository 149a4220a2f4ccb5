#include "text/font/readiness_flag.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#if defined(__linux__) && __has_include(<linux/io_uring.h>)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/types.h>
#endif

namespace qv::text::font {

#if defined(__linux__) && defined(IORING_SETUP_DEFER_TASKRUN) && defined(__NR_io_uring_setup)

namespace {

// The one request the ring ever carries.
constexpr std::uint64_t kPollRequest = 1;

// Deferred work only runs when the ring's own thread asks for it, so the
// flag stays up until then, and no other thread is ever interrupted for it.
constexpr unsigned kRingSetup = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_TASKRUN_FLAG;

// Under a system call filter the ring is not tried: a filter may end the
// process for a call it does not list, where asking the kernel once per hit
// costs only time.
bool runs_unfiltered() {
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (status < 0) return false;
    char text[16384];
    std::size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(status, text + size, sizeof text - 1 - size);
        if (got > 0 && (size += static_cast<std::size_t>(got)) < sizeof text - 1) continue;
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    ::close(status);
    text[size] = '\0';
    const char* line = std::strstr(text, "\nSeccomp:");
    if (line == nullptr) return false;
    line += std::strlen("\nSeccomp:");
    while (*line == ' ' || *line == '\t') ++line;
    return line[0] == '0' && (line[1] == '\n' || line[1] == '\0');
}

int enter(int ring, unsigned submit, unsigned flags) {
    for (;;) {
        const long done = ::syscall(__NR_io_uring_enter, ring, submit, 0u, flags, nullptr, std::size_t{0});
        if (done >= 0 || errno != EINTR) return static_cast<int>(done);
    }
}

}  // namespace

struct ReadinessFlag::Ring {
    int fd = -1;
    int watched = -1;
    void* rings = MAP_FAILED;
    std::size_t rings_size = 0;
    void* sqes = MAP_FAILED;
    std::size_t sqes_size = 0;
    // Views into the shared rings.
    unsigned* sq_flags = nullptr;
    unsigned* sq_tail = nullptr;
    unsigned sq_mask = 0;
    unsigned* sq_array = nullptr;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned cq_mask = 0;
    io_uring_cqe* cqes = nullptr;

    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        if (sqes != MAP_FAILED) ::munmap(sqes, sqes_size);
        if (rings != MAP_FAILED) ::munmap(rings, rings_size);
        if (fd >= 0) ::close(fd);
    }
};

std::unique_ptr<ReadinessFlag> ReadinessFlag::arm(int fd) {
    if (fd < 0 || !runs_unfiltered()) return nullptr;
    io_uring_params params{};
    params.flags = kRingSetup;
    auto ring = std::make_unique<Ring>();
    ring->watched = fd;
    ring->fd = static_cast<int>(::syscall(__NR_io_uring_setup, 2u, &params));
    if (ring->fd < 0) return nullptr;
    // One mapping holds both rings on every kernel that defers task work;
    // anything else is not a kernel this was written for.
    if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0 || params.sq_entries == 0 || params.cq_entries == 0)
        return nullptr;
    const std::size_t sq_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const std::size_t cq_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    ring->rings_size = sq_size > cq_size ? sq_size : cq_size;
    ring->rings = ::mmap(nullptr, ring->rings_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring->fd,
                         IORING_OFF_SQ_RING);
    if (ring->rings == MAP_FAILED) return nullptr;
    ring->sqes_size = params.sq_entries * sizeof(io_uring_sqe);
    ring->sqes = ::mmap(nullptr, ring->sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring->fd,
                        IORING_OFF_SQES);
    if (ring->sqes == MAP_FAILED) return nullptr;
    auto* base = static_cast<char*>(ring->rings);
    const auto at = [base](std::uint32_t offset) { return reinterpret_cast<unsigned*>(base + offset); };
    ring->sq_flags = at(params.sq_off.flags);
    ring->sq_tail = at(params.sq_off.tail);
    ring->sq_mask = *at(params.sq_off.ring_mask);
    ring->sq_array = at(params.sq_off.array);
    ring->cq_head = at(params.cq_off.head);
    ring->cq_tail = at(params.cq_off.tail);
    ring->cq_mask = *at(params.cq_off.ring_mask);
    ring->cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);

    std::unique_ptr<ReadinessFlag> flag(new ReadinessFlag(std::move(ring)));
    // Armed before anyone is told of the flag: a descriptor that is already
    // readable completes the poll at once, which raises the flag.
    if (!flag->submit_poll()) return nullptr;
    return flag;
}

ReadinessFlag::ReadinessFlag(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}
ReadinessFlag::~ReadinessFlag() = default;

bool ReadinessFlag::raised() const noexcept {
    const Ring& ring = *ring_;
    const unsigned flags = std::atomic_ref<unsigned>(*ring.sq_flags).load(std::memory_order_acquire);
    // An overflowing completion queue would hide a completion: counted as up.
    if ((flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) != 0) return true;
    const unsigned tail = std::atomic_ref<unsigned>(*ring.cq_tail).load(std::memory_order_acquire);
    return tail != std::atomic_ref<unsigned>(*ring.cq_head).load(std::memory_order_acquire);
}

bool ReadinessFlag::submit_poll() {
    Ring& ring = *ring_;
    std::atomic_ref<unsigned> tail(*ring.sq_tail);
    const unsigned at = tail.load(std::memory_order_relaxed);
    const unsigned slot = at & ring.sq_mask;
    io_uring_sqe& request = static_cast<io_uring_sqe*>(ring.sqes)[slot];
    std::memset(&request, 0, sizeof request);
    request.opcode = IORING_OP_POLL_ADD;
    request.fd = ring.watched;
    // The kernel reads the 32-bit event mask with its 16-bit halves swapped
    // on big-endian machines.
    std::uint32_t events = POLLIN;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    events = (events << 16) | (events >> 16);
#endif
    request.poll32_events = events;
    request.user_data = kPollRequest;
    ring.sq_array[slot] = slot;
    tail.store(at + 1, std::memory_order_release);
    return enter(ring.fd, 1, 0) == 1;
}

bool ReadinessFlag::settle() {
    Ring& ring = *ring_;
    if (ring.fd < 0) return false;
    // Runs the deferred work: this lowers the task-work flag, and the poll,
    // woken, looks at the descriptor again and ends only if it is readable.
    if (enter(ring.fd, 0, IORING_ENTER_GETEVENTS) < 0) return false;
    if ((std::atomic_ref<unsigned>(*ring.sq_flags).load(std::memory_order_acquire) & IORING_SQ_CQ_OVERFLOW) != 0)
        return false;
    std::atomic_ref<unsigned> head(*ring.cq_head);
    const unsigned tail = std::atomic_ref<unsigned>(*ring.cq_tail).load(std::memory_order_acquire);
    bool ended = false;
    for (unsigned at = head.load(std::memory_order_relaxed); at != tail; ++at)
        ended = ended || ring.cqes[at & ring.cq_mask].user_data == kPollRequest;
    head.store(tail, std::memory_order_release);
    // Armed again before the caller lowers its own guard: if the descriptor
    // is readable by now, the new poll ends at once and its completion
    // keeps the flag up.
    return !ended || submit_poll();
}

void ReadinessFlag::forsake() noexcept {
    if (ring_->fd >= 0) ::close(ring_->fd);
    ring_->fd = -1;
}

#else

struct ReadinessFlag::Ring {};

std::unique_ptr<ReadinessFlag> ReadinessFlag::arm(int) { return nullptr; }
ReadinessFlag::ReadinessFlag(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}
ReadinessFlag::~ReadinessFlag() = default;
bool ReadinessFlag::raised() const noexcept { return true; }
bool ReadinessFlag::submit_poll() { return false; }
bool ReadinessFlag::settle() { return false; }
void ReadinessFlag::forsake() noexcept {}

#endif

}  // namespace qv::text::font
