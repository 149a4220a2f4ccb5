// Every WGSL text of the shader library parses, as the engine hands it to
// the device: each text with the texts its include lines name assembled in
// front of it, and the terrain program in both of its forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "wgsl_corpus.hpp"

namespace qv::wgsl {
namespace {

TEST(WgslCorpus, EveryAssembledLibraryTextParses) {
    const std::vector<testing::CorpusText> corpus = testing::assembled_corpus();
    ASSERT_GT(corpus.size(), 150u);
    for (const testing::CorpusText& text : corpus) {
        const auto tree = parse(text.source);
        EXPECT_TRUE(tree.ok()) << text.name << ": " << (tree.ok() ? "" : render_report(text.source, tree.error()));
        if (tree.ok()) {
            EXPECT_FALSE(tree->declarations.empty()) << text.name;
        }
    }
}

TEST(WgslCorpus, ParsesTheWholeCorpusQuickly) {
    const std::vector<testing::CorpusText> corpus = testing::assembled_corpus();
    std::size_t bytes = 0;
    for (const auto& text : corpus) bytes += text.source.size();
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t nodes = 0;
        for (const auto& text : corpus) {
            const auto tree = parse(text.source);
            if (tree.ok()) nodes += tree->nodes.size();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ASSERT_GT(nodes, 0u);
    }
    std::printf("parsed %zu texts (%zu bytes) in %.4f s (best of 3)\n", corpus.size(), bytes, best);
#ifdef NDEBUG
    EXPECT_LT(best, 0.3);
#endif
}

}  // namespace
}  // namespace qv::wgsl
