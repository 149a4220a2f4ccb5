/*
 * Follows the execution of a compiled plan with one cursor into the pass order. Announcing the
 * expected pass moves the cursor by one, looking up barriers leaves it alone, and finishing
 * compares it with the number of passes.
 */
#include "gpu/render_graph/plan.hpp"

#include "foundation/util/debug_text.hpp"

namespace qv::gpu::render_graph {

using foundation::util::debug_quote;

std::string ResourceHandle::debug_text() const { return "ResourceHandle(" + std::to_string(id) + ")"; }

bool is_buffer_class(ResourceClass c) noexcept {
    return c == ResourceClass::StorageBuffer || c == ResourceClass::UniformBuffer;
}

Result<void> RendererGraphPlan::advance(std::string_view label) {
    if (cursor < pass_order.size()) {
        const std::string& expected = pass_order[cursor];
        if (expected == label) {
            ++cursor;
            return {};
        }
        // The cursor stays where it is, so the expected pass can still be announced after a
        // mismatch.
        return unexpected(Error::render("renderer pass order mismatch: expected " + debug_quote(expected) +
                                              ", got " + debug_quote(label)));
    }
    return unexpected(
        Error::render("renderer executed undeclared pass " + debug_quote(label) + " after graph completion"));
}

// The pointers refer to elements of this plan's `barriers`; they dangle once that vector is
// changed or the plan is destroyed.
std::vector<const ResourceBarrier*> RendererGraphPlan::barriers_before(std::string_view label) const {
    std::vector<const ResourceBarrier*> out;
    auto it = pass_handles.find(label);
    if (it == pass_handles.end()) return out;
    for (const auto& b : barriers) {
        if (b.pass == it->second) out.push_back(&b);
    }
    return out;
}

// With two passes compiled and one announced, the error reads "renderer stopped after 1 of 2
// compiled passes".
Result<void> RendererGraphPlan::finish() && {
    if (cursor == pass_order.size()) return {};
    return unexpected(Error::render("renderer stopped after " + std::to_string(cursor) + " of " +
                                          std::to_string(pass_order.size()) + " compiled passes"));
}

}  // namespace qv::gpu::render_graph
