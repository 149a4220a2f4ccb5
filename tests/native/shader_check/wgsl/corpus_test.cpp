// Every WGSL text of the shader library parses, as the engine hands it to
// the device: each text with the texts its include lines name assembled in
// front of it, and the terrain program in both of its forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "shader_check/wgsl/ir_render.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"
#include "support/time_limits.hpp"
#include "wgsl_corpus.hpp"

namespace qv::shader_check::wgsl {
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
        // The parser's own work on this thread: a busy machine stretches the
        // wall-clock time of the rounds, not the work they do.
        const qv::testing::ThreadCpuTimer timer;
        std::size_t nodes = 0;
        for (const auto& text : corpus) {
            const auto tree = parse(text.source);
            if (tree.ok()) nodes += tree->nodes.size();
        }
        best = std::min(best, timer.seconds());
        ASSERT_GT(nodes, 0u);
    }
    std::printf("parsed %zu texts (%zu bytes) in %.4f processor s (best of 3)\n", corpus.size(), bytes, best);
#ifdef NDEBUG
    EXPECT_LT(best, 0.3);
#endif
}

// The whole front end over the corpus as the texts stand (a text that
// misses a renderer's block stops at lowering): a proof report runs it
// twice per target, so it must stay well under a second on one core.
TEST(WgslCorpus, ValidatesTheWholeCorpusQuickly) {
    const std::vector<testing::CorpusText> corpus = testing::assembled_corpus();
    double best = 1e9;
    std::size_t validated = 0;
    for (int round = 0; round < 3; ++round) {
        const qv::testing::ThreadCpuTimer timer;
        validated = 0;
        for (const auto& text : corpus) {
            const auto tree = parse(text.source);
            if (!tree) continue;
            const auto module = lower_module(*tree);
            if (module && validate_module(*module).ok()) ++validated;
        }
        best = std::min(best, timer.seconds());
    }
    std::printf("parsed, lowered and validated %zu texts (%zu validate) in %.4f processor s (best of 3)\n", corpus.size(),
                validated, best);
    EXPECT_GT(validated, 80u);
#ifdef NDEBUG
    EXPECT_LT(best, 1.0);
#endif
}

// Names a text leaves to the blocks its renderer writes or picks in front
// of it: the only refusals a library text may meet.
bool names_a_host_part(const std::string& message) {
    for (const char* prefix : {"unknown name ", "unknown type ", "unknown function "})
        if (message.rfind(prefix, 0) == 0) return true;
    return false;
}

// The expressions a function's statements reach (evaluation points, the
// statements' operands, locals' initialisers, and what those use).
std::vector<ExpressionHandle> reached_expressions(const Function& f) {
    std::vector<bool> seen(f.expressions.size(), false);
    std::vector<ExpressionHandle> stack;
    const auto reach = [&](ExpressionHandle h) {
        if (h != kNoExpression && h < seen.size() && !seen[h]) {
            seen[h] = true;
            stack.push_back(h);
        }
    };
    for (const Block& block : f.blocks)
        for (const Statement& s : block) {
            if (s.kind == StatementKind::Emit)
                for (ExpressionHandle h = s.first; h < s.first + s.count; ++h) reach(h);
            for (const ExpressionHandle h : {s.condition, s.selector, s.break_if, s.value, s.pointer, s.image,
                                             s.coordinate, s.array_index, s.compare, s.result})
                reach(h);
            for (const ExpressionHandle h : s.arguments) reach(h);
        }
    for (const LocalVariable& local : f.locals) reach(local.init);
    std::vector<ExpressionHandle> out;
    while (!stack.empty()) {
        const ExpressionHandle h = stack.back();
        stack.pop_back();
        out.push_back(h);
        const Expression& e = f.expressions[h];
        for (const ExpressionHandle used : e.operands) reach(used);
        for (const ExpressionHandle used : {e.base, e.index_expression, e.operand, e.image, e.sampler, e.coordinate,
                                            e.array_index, e.offset, e.level, e.gradient_x, e.gradient_y, e.depth_ref,
                                            e.sample, e.condition, e.accept, e.reject})
            reach(used);
    }
    return out;
}

bool is_abstract(const Module& m, TypeHandle t) {
    const Type& type = m.types[t];
    const bool numeric = type.kind == TypeKind::Scalar || type.kind == TypeKind::Vector || type.kind == TypeKind::Matrix;
    return numeric && (type.scalar.kind == ScalarKind::AbstractInt || type.scalar.kind == ScalarKind::AbstractFloat);
}

// What a lowered text must hold beyond lowering: every expression a
// function reaches has a concrete type, and every module constant ends as a
// literal, a composition, a splat or a zero value (the forms constant
// evaluation reads).
void expect_evaluable(const std::string& name, const Module& m) {
    for (const Function& f : m.functions) {
        ASSERT_EQ(f.expression_types.size(), f.expressions.size()) << name;
        for (const TypeHandle t : f.expression_types) ASSERT_LT(t, m.types.size()) << name << " " << f.name;
        for (const ExpressionHandle h : reached_expressions(f))
            EXPECT_FALSE(is_abstract(m, f.expression_types[h]))
                << name << " " << f.name << " " << h << " " << expression_kind_name(f.expressions[h].kind) << ":"
                << m.types.render(f.expression_types[h]);
    }
    for (const NamedConstant& c : m.constants) {
        if (c.is_override || c.init == kNoExpression) continue;
        std::vector<ExpressionHandle> stack{c.init};
        while (!stack.empty()) {
            const Expression& e = m.constant_expressions[stack.back()];
            stack.pop_back();
            const bool evaluable = e.kind == ExpressionKind::Literal || e.kind == ExpressionKind::Compose ||
                                   e.kind == ExpressionKind::Splat || e.kind == ExpressionKind::ZeroValue ||
                                   e.kind == ExpressionKind::NamedConstant;
            EXPECT_TRUE(evaluable) << name << " constant " << c.name << ": " << expression_kind_name(e.kind);
            for (const ExpressionHandle used : e.operands) stack.push_back(used);
            if (e.operand != kNoExpression) stack.push_back(e.operand);
        }
    }
}

// The name an "unknown ..." refusal names.
std::string missing_name(const std::string& message) {
    const auto space = message.rfind(' ');
    return space == std::string::npos ? std::string() : message.substr(space + 1);
}

// Which library text declares each module-scope name (the first one, in
// library order).
std::map<std::string, std::string> declaring_texts() {
    std::map<std::string, std::string> out;
    for (const auto& text : shaders::library_texts()) {
        const auto tree = parse(text.text);
        if (!tree) continue;
        for (const NodeId d : tree->declarations)
            if (!tree->node(d).name.empty()) out.emplace(std::string(tree->node(d).name), std::string(text.path));
    }
    return out;
}

// Every expression and statement renders as its kind and fields.
void expect_rendered(const std::string& name, const Module& module) {
    for (const Function& f : module.functions) {
        for (ExpressionHandle h = 0; h < f.expressions.size(); ++h) {
            const std::string text = render_expression(module.types, f.expressions[h]);
            EXPECT_EQ(text.rfind(expression_kind_name(f.expressions[h].kind), 0), 0u) << name << ": " << text;
        }
        for (const Block& block : f.blocks)
            for (const Statement& s : block)
                EXPECT_EQ(render_statement(s).rfind(statement_kind_name(s.kind), 0), 0u) << name;
    }
}

// Every text lowers as the device gets it: alone, or after the texts that
// declare the names it leaves to its renderer (the determinism include, a
// settings block, the fullscreen triangle), found by name in the library as
// the renderer would pick them. A text whose renderer writes a block the
// library does not hold may only miss that name, never meet an unsupported
// construct.
TEST(WgslCorpus, EveryAssembledTextLowers) {
    const std::map<std::string, std::string> declared = declaring_texts();
    std::size_t alone = 0, with_parts = 0, needs_host_parts = 0;
    std::map<std::string, int> missing;
    std::set<std::string> shared_by_parts;
    for (const testing::CorpusText& text : testing::assembled_corpus()) {
        std::string source = text.source;
        std::set<std::string> added;
        std::string first_message, first_refusal;
        for (int attempt = 0;; ++attempt) {
            const auto tree = parse(source);
            ASSERT_TRUE(tree.ok()) << text.name << " with " << added.size() << " parts";
            const auto module = lower_module(*tree);
            if (module) {
                ++(added.empty() ? alone : with_parts);
                expect_evaluable(text.name, *module);
                const auto info = validate_module(*module);
                // An include or a part picked by name may bind what the
                // renderer moves elsewhere: such a text, assembled here
                // without its renderer, may meet a shared binding and
                // nothing else.
                const bool shared_binding_of_a_part =
                    !info && info.error().message.find(" are both @group(") != std::string::npos;
                if (shared_binding_of_a_part) shared_by_parts.insert(text.name);
                EXPECT_TRUE(info.ok() || shared_binding_of_a_part)
                    << text.name << ": " << (info ? "" : describe(source, info.error()));
                expect_rendered(text.name, *module);
                break;
            }
            const std::string& message = module.error().message;
            if (attempt == 0) {
                first_message = message;
                first_refusal = describe(source, module.error());
            }
            const auto part = declared.find(missing_name(message));
            if (names_a_host_part(message) && part != declared.end() && attempt < 16 && added.insert(part->second).second) {
                // A part goes after the text's directives, which lead a module.
                std::string with_part = testing::assembled_library_text(part->second) + "\n" + source;
                for (const NodeId d : tree->declarations) {
                    const Node& n = tree->node(d);
                    if (n.kind != NodeKind::Enable && n.kind != NodeKind::Requires && n.kind != NodeKind::Diagnostic) {
                        std::uint32_t begin = n.span.begin;
                        for (const NodeId a : n.attributes) begin = std::min(begin, tree->node(a).span.begin);
                        with_part = source.substr(0, begin) + testing::assembled_library_text(part->second) +
                                    "\n" + source.substr(begin);
                        break;
                    }
                }
                source = std::move(with_part);
                continue;
            }
            // A part picked by name may be another renderer's variant; the
            // text alone must then miss only a name.
            if (attempt == 0) first_refusal = describe(source, module.error());
            const std::string& alone_message = attempt == 0 ? message : first_message;
            EXPECT_TRUE(names_a_host_part(alone_message)) << text.name << ": " << first_refusal;
            ++missing[missing_name(alone_message)];
            ++needs_host_parts;
            break;
        }
    }
    std::printf("lowered %zu texts alone and %zu after the library texts that declare their names; %zu need "
                "blocks only their renderer writes:", alone, with_parts, needs_host_parts);
    for (const auto& [name, count] : missing) std::printf(" %s %d,", name.c_str(), count);
    std::printf("\n");
    EXPECT_GE(alone + with_parts, 98u);
    // The forward shader's environment map and the terrain's material
    // texture sit where the shadow part and the light include put their own.
    EXPECT_EQ(shared_by_parts,
              (std::set<std::string>{"src/shaders/pbr.wgsl", "src/shaders/terrain/terrain_pbr_pom.wgsl"}));
}

TEST(WgslCorpus, TerrainProgramEntryPoints) {
    for (const std::string& source : {shaders::terrain_program(), shaders::terrain_bindless()}) {
        const auto tree = parse(source);
        ASSERT_TRUE(tree.ok());
        const auto module = lower_module(*tree);
        ASSERT_TRUE(module.ok()) << describe(source, module.error());
        std::vector<std::string> entries;
        for (const EntryPoint& e : module->entry_points) {
            std::string row = e.name + ":" + (e.stage == ShaderStage::Vertex     ? "vertex"
                                              : e.stage == ShaderStage::Fragment ? "fragment"
                                                                                 : "compute");
            if (e.stage == ShaderStage::Compute)
                for (const auto size : e.workgroup_size) row += " " + std::to_string(size);
            EXPECT_EQ(module->functions[e.function].name, e.name);
            entries.push_back(row);
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"vs_main:vertex", "vs_clipmap_main:vertex", "fs_main:fragment",
                                                     "fs_aov_main:fragment"}));
        const auto info = validate_module(*module);
        ASSERT_TRUE(info.ok()) << describe(source, info.error());
        std::vector<std::string> listed;
        for (const EntryPointInfo& e : info->entry_points)
            listed.push_back(e.name + ":" + std::string(shader_stage_name(e.stage)));
        EXPECT_EQ(listed, (std::vector<std::string>{"vs_main:vertex", "vs_clipmap_main:vertex", "fs_main:fragment",
                                                    "fs_aov_main:fragment"}));
        ASSERT_EQ(info->functions.size(), module->functions.size());
        for (std::size_t f = 0; f < info->functions.size(); ++f)
            EXPECT_EQ(info->functions[f].expression_types.size(), module->functions[f].expressions.size());
    }
}

}  // namespace
}  // namespace qv::shader_check::wgsl
