/*
 * Turns a recorded symbolic fact into the one-line text shown in alarm details. The variant's
 * active alternative selects an overload of one visitor, which renders its fields and wraps them
 * in the alternative's name. Places, roots and floats go through the value and domain renderers,
 * and texture names through the engine's quoting, so this code fixes only the outer layout. No
 * state is kept between calls.
 */
#include <string>

#include "shader_check/verify/domain.hpp"
#include "shader_check/verify/evaluator_site.hpp"
#include "shader_check/verify/relation.hpp"

namespace qv::shader_check::verify::ir {

namespace {

// Expects the fields already joined with ", "; it adds only the name and the parentheses.
std::string with_fields(const char* name, const std::string& fields) { return std::string(name) + '(' + fields + ')'; }
std::string quoted(const std::string& text) { return engine::debug_quoted(text); }

// std::visit needs an overload for every alternative of Relation, so adding a kind to the variant
// without adding one here stops the build. The names are written by hand as literals, so renaming
// a struct leaves its text unchanged.
struct RelationText {
    std::string operator()(const relation::SquaredNorm& r) const { return with_fields("SquaredNorm", value::render(r.place)); }
    std::string operator()(const relation::InverseSqrt& r) const { return with_fields("InverseSqrt", value::render(r.place)); }
    std::string operator()(const relation::InverseNorm& r) const { return with_fields("InverseNorm", value::render(r.place)); }
    std::string operator()(const relation::SqrtProduct& r) const { return with_fields("SqrtProduct", value::render(r.place)); }
    std::string operator()(const relation::Offset& r) const {
        return with_fields("Offset", value::render(r.place) + ", " + domain::render_float(r.offset));
    }
    std::string operator()(const relation::Difference& r) const {
        return with_fields("Difference", value::render(r.minuend) + ", " + value::render(r.subtrahend));
    }
    std::string operator()(const relation::NonZeroNorm&) const { return "NonZeroNorm"; }
    std::string operator()(const relation::NormOf& r) const { return with_fields("NormOf", value::render(r.place)); }
    // The handle is put in brackets to set an expression apart from a place: expression 7 gives
    // "NormOfExpr([7])".
    std::string operator()(const relation::NormOfExpr& r) const {
        return with_fields("NormOfExpr", "[" + std::to_string(r.expression) + "]");
    }
    std::string operator()(const relation::ArrayLength& r) const { return with_fields("ArrayLength", value::render(r.root)); }
    std::string operator()(const relation::ImageDimensions& r) const { return with_fields("ImageDimensions", quoted(r.texture)); }
    std::string operator()(const relation::ImageDimension& r) const {
        return with_fields("ImageDimension", quoted(r.texture) + ", " + std::to_string(r.axis));
    }
    std::string operator()(const relation::ImageUpperIndex& r) const { return with_fields("ImageUpperIndex", quoted(r.texture)); }
    std::string operator()(const relation::ImageUpperIndexAxis& r) const {
        return with_fields("ImageUpperIndexAxis", quoted(r.texture) + ", " + std::to_string(r.axis));
    }
    std::string operator()(const relation::InImage& r) const { return with_fields("InImage", quoted(r.texture)); }
    // std::to_string promotes the 8-bit mask to an integer, so it prints as a number and not as a
    // character; axes 0 and 1 together print as 3.
    std::string operator()(const relation::InImageAxes& r) const {
        return with_fields("InImageAxes", quoted(r.texture) + ", " + std::to_string(r.axes));
    }
    std::string operator()(const relation::LessThan& r) const { return with_fields("LessThan", value::render(r.place)); }
    // The one kind laid out with braces and field names. The maximum stays a raw bit pattern in
    // decimal, so 1.0 appears as 1065353216.
    std::string operator()(const relation::BudgetTerms& r) const {
        return "BudgetTerms { maximum_bits: " + std::to_string(r.maximum_bits) + ", sources: " +
               std::to_string(r.sources) + " }";
    }
};

}  // namespace

std::string render(const Relation& relation) { return std::visit(RelationText{}, relation); }

// Dereferencing selects the overload for a plain Relation, so the inner text is the same in both
// forms.
std::string render(const std::optional<Relation>& relation) {
    return relation ? "Some(" + render(*relation) + ")" : "None";
}

}  // namespace qv::shader_check::verify::ir
