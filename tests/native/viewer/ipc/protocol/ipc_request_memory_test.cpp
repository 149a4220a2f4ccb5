// The heap a request takes while it is decoded, counted by replacing the
// global allocation functions of this test program.
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "viewer/ipc/protocol/ipc_request.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void count_allocation(void* block) {
    const std::size_t live = g_live += malloc_usable_size(block);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void count_release(void* block) { g_live -= malloc_usable_size(block); }

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    count_allocation(block);
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    count_release(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace qv::viewer::ipc::protocol {
namespace {

// A vector overlay of `vertices` vertices written as a client writes them.
std::string vector_overlay_line(std::size_t vertices) {
    std::string line = R"({"cmd":"add_vector_overlay","name":"bulk","vertices":[)";
    for (std::size_t i = 0; i < vertices; ++i) {
        if (i) line += ',';
        line += "[1234.567,89.125,-4321.5,0.25,0.5,0.75,1," + std::to_string(i) + "]";
    }
    line += R"(],"indices":[)";
    for (std::size_t i = 0; i < vertices; ++i) {
        if (i) line += ',';
        line += std::to_string(i);
    }
    line += "]}";
    return line;
}

TEST(IpcRequestMemory, ALongListTakesAboutWhatItsDecodedElementsTake) {
    const std::string line = vector_overlay_line(40'000);
    const std::size_t before = g_live.load();
    g_peak = before;
    auto request = decode_ipc_request(line);
    const std::size_t peak = g_peak.load() - before;
    ASSERT_TRUE(request.ok()) << request.error();
    const auto& overlay = std::get<commands::cmd::AddVectorOverlay>(request->members);
    ASSERT_EQ(overlay.vertices.size(), 40'000u);
    EXPECT_EQ(overlay.vertices.back().feature_id, 39'999u);
    ASSERT_EQ(overlay.indices.size(), 40'000u);
    // The decoded lists themselves are about 0.9 bytes per byte of this line
    // (twice that while a list grows); a parsed tree of the line would be
    // some twenty.
    EXPECT_LT(peak, 2 * line.size()) << peak << " bytes for a line of " << line.size();
}

// The heap that decoding `line` takes at its peak.
std::size_t decoding_peak(const std::string& line, IpcRequest* out = nullptr) {
    const std::size_t before = g_live.load();
    g_peak = before;
    auto request = decode_ipc_request(line);
    const std::size_t peak = g_peak.load() - before;
    EXPECT_TRUE(request.ok()) << request.error();
    if (out && request.ok()) *out = std::move(request).value();
    return peak;
}

std::string transforms(std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        out += "[1,0,0," + std::to_string(i) + ",0,1,0,2.5,0,0,1,-3.25,0,0,0,1]";
    }
    return out + "]";
}

TEST(IpcRequestMemory, NestedListsAreWalkedInTheTextToo) {
    // A scatter batch's instance transforms, and a review layer's vector
    // overlay, each inside records inside a list.
    const std::string scatter =
        R"({"cmd":"set_terrain_scatter","batches":[{"name":"trees","transforms":)" + transforms(30'000) + "}]}";
    IpcRequest request;
    std::size_t peak = decoding_peak(scatter, &request);
    ASSERT_EQ(std::get<remote::RecordOf<commands::cmd::SetTerrainScatter>>(request.members).batches.at(0).transforms.size(), 30'000u);
    // 64 decoded bytes per transform of about 45 text bytes, twice that
    // while the list grows.
    EXPECT_LT(peak, 3 * scatter.size()) << peak << " bytes for a line of " << scatter.size();

    std::string overlay = vector_overlay_line(30'000);
    const std::string vertices = overlay.substr(overlay.find("\"vertices\""));
    const std::string review = R"({"cmd":"set_scene_review_state","state":{"review_layers":[{"id":"roads",)"
                               R"("vector_overlays":[{"name":"r",)" +
                               vertices.substr(0, vertices.size() - 1) + "}]}]}}";
    peak = decoding_peak(review, &request);
    const auto& state = std::get<remote::RecordOf<commands::cmd::SetSceneReviewState>>(request.members).state;
    ASSERT_EQ(state.review_layers.at(0).vector_overlays.at(0).vertices.size(), 30'000u);
    EXPECT_LT(peak, 3 * review.size()) << peak << " bytes for a line of " << review.size();
}

TEST(IpcRequestMemory, ARunOfTinyBadElementsReservesNothingLarge) {
    // A million one-byte elements would be 48 MB of vertices if their count
    // alone sized the list; the first of them is refused.
    std::string line = R"({"cmd":"add_vector_overlay","name":"bulk","indices":[],"vertices":[)";
    for (int i = 0; i < 1'000'000; ++i) line += i ? ",1" : "1";
    line += "]}";
    const std::size_t before = g_live.load();
    g_peak = before;
    auto request = decode_ipc_request(line);
    const std::size_t peak = g_peak.load() - before;
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error(), "invalid type: integer `1`, expected a sequence");
    EXPECT_LT(peak, line.size()) << peak << " bytes for a line of " << line.size();
}

std::string repeated(std::string_view head, std::string_view item, std::size_t count, std::string_view tail) {
    std::string out(head);
    for (std::size_t i = 0; i < count; ++i) out += item;
    out += tail;
    return out;
}

TEST(IpcRequestMemory, ValuesACommandCannotUseAreNotBuffered) {
    struct Case {
        std::string line;
        std::string outcome;
        std::size_t bytes_per_line_byte;
    };
    const Case cases[] = {
        // Elements past the command's last position are only counted.
        {repeated(R"(["get_stats")", ",1", 500'000, "]"), "invalid length 500000, expected 0 elements in sequence", 1},
        {repeated(R"(["remove_overlay",7)", ",1", 500'000, "]"),
         "invalid length 500001, expected 1 element in sequence", 1},
        // Names the command does not declare, once the tag has named it.
        {repeated(R"({"cmd":"remove_overlay")", R"(,"a":1)", 200'000, R"(,"id":7})"), "decoded", 1},
        // Before the tag, names no command declares, and a declared name
        // past its second time (a duplicate already).
        {repeated(R"({)", R"("a":1,)", 200'000, R"("cmd":"get_stats"})"), "decoded", 1},
        {repeated(R"({)", R"("id":1,)", 200'000, R"("cmd":"get_stats"})"), "decoded", 1},
        {repeated(R"({)", R"("id":1,)", 200'000, R"("cmd":"remove_overlay"})"), "duplicate field `id`", 1},
        // A list where a number or a short array is due is named or counted,
        // not parsed.
        {repeated(R"({"cmd":"set_fov","deg":[)", "[1],", 300'000, "[1]]}"), "invalid type: sequence, expected f32", 1},
        {repeated(R"({"cmd":"cam_lookat","target":[0,0,0],"eye":[1)", ",1", 500'000, "]}"),
         "invalid length 500001, expected 3 elements in sequence", 1},
    };
    for (const Case& c : cases) {
        const std::size_t before = g_live.load();
        g_peak = before;
        auto request = decode_ipc_request(c.line);
        const std::size_t peak = g_peak.load() - before;
        EXPECT_EQ(request.ok() ? std::string("decoded") : request.error(), c.outcome) << c.line.substr(0, 40);
        EXPECT_LT(peak, c.bytes_per_line_byte * c.line.size()) << peak << " bytes for " << c.line.substr(0, 40);
    }
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
