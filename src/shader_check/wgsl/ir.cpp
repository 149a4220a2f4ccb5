/*
 * Appends each expression together with its span, so one handle indexes both; a full arena returns
 * an error and leaves both vectors unchanged.
 */
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::wgsl {

Result<ExpressionHandle, std::string> ExpressionArena::append(Expression expression, Span span) {
    if (expressions_.size() >= kMaxExpressions)
        return unexpected("more than " + std::to_string(kMaxExpressions) + " expressions in one function");
    expressions_.push_back(std::move(expression));
    spans_.push_back(span);
    return static_cast<ExpressionHandle>(expressions_.size() - 1);
}

}  // namespace qv::shader_check::wgsl
