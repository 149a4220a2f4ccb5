// Record targets map onto one dotted logger hierarchy under "quarvex".
#include "foundation/util/logger_name.hpp"

#include <gtest/gtest.h>

namespace qv::foundation::util {
namespace {

TEST(LoggerName, TargetsLandUnderTheQuarvexRoot) {
    struct Case {
        const char* target;
        const char* logger;
    };
    const Case cases[] = {
        // module paths keep their names, with dots for "::"
        {"quarvex::terrain::renderer::probes", "quarvex.terrain.renderer.probes"},
        {"quarvex::util::memory_budget", "quarvex.util.memory_budget"},
        {"quarvex::core::gpu", "quarvex.core.gpu"},
        // short feature targets are placed under the root
        {"terrain.shadow", "quarvex.terrain.shadow"},
        {"terrain.water_reflection", "quarvex.terrain.water_reflection"},
        {"msaa.debug", "quarvex.msaa.debug"},
        {"color.debug", "quarvex.color.debug"},
        {"terrain", "quarvex.terrain"},
        // already dotted under the root: unchanged
        {"quarvex.terrain.ao", "quarvex.terrain.ao"},
        // the root itself, and no name at all
        {"quarvex", "quarvex"},
        {"quarvex::", "quarvex"},
        {"", "quarvex"},
        {"::", "quarvex"},
        {"..", "quarvex"},
        // a name that merely starts like the root is not the root
        {"quarvexish::x", "quarvex.quarvexish.x"},
        {"quarvex_py::sink", "quarvex.quarvex_py.sink"},
        // empty names from stray separators are dropped
        {"::quarvex::core", "quarvex.core"},
        {"terrain..shadow.", "quarvex.terrain.shadow"},
        {"quarvex::::core", "quarvex.core"},
        // mixed separators, and a lone colon that separates nothing
        {"quarvex::terrain.ao", "quarvex.terrain.ao"},
        {"a:b::c", "quarvex.a:b.c"},
        {"trailing:", "quarvex.trailing:"},
    };
    for (const Case& c : cases) EXPECT_EQ(logger_name_for_target(c.target), c.logger) << '"' << c.target << '"';
}

}  // namespace
}  // namespace qv::foundation::util
