// WGSL source text through the shader front end's lexer and parser: a text
// parses into a tree whose every span lies inside the text and whose depth
// stays within the parser's bound, or gives one error whose span lies inside
// the text and whose report can be rendered. The shader library's own
// include lines (resolved by its assembler, not WGSL) are blanked first, so
// its texts, the seeds, reach the parser whole; offsets stay as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/wgsl_text.hpp"
#include "shader_check/wgsl/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = qv::fuzz::wgsl_text_without_includes(data, size);
    const std::string_view source(text);
    const auto tree = qv::shader_check::wgsl::parse(source);
    if (!tree) {
        const qv::shader_check::wgsl::ParseError& error = tree.error();
        QV_FUZZ_CHECK(!error.message.empty());
        QV_FUZZ_CHECK(error.span.begin <= error.span.end && error.span.end <= size);
        QV_FUZZ_CHECK(!qv::shader_check::wgsl::render_report(source, error).empty());
        return 0;
    }
    for (const qv::shader_check::wgsl::Node& node : tree->nodes) {
        QV_FUZZ_CHECK(node.span.begin <= node.span.end && node.span.end <= size);
        QV_FUZZ_CHECK(node.depth <= qv::shader_check::wgsl::kMaxTreeDepth);
    }
    for (const qv::shader_check::wgsl::NodeId id : tree->declarations) QV_FUZZ_CHECK(id < tree->nodes.size());
    return 0;
}
