/*
 * Copies the hybrid kernel and three stored texts into owned strings, which a second function then
 * concatenates.
 */
#include "shaders/inverse_sources.hpp"

#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {

InverseKernelTexts inverse_kernel_texts() {
    return {hybrid_kernel(), std::string(required_text(kInverseLossPath)), std::string(required_text(kInverseShadePath)),
            std::string(required_text(kEdgeSamplePath))};
}

std::string join_inverse_kernel(const InverseKernelTexts& texts) {
    std::string joined;
    // The 3 counts the line feeds between four texts; none follows the last, so this is the exact
    // final length.
    joined.reserve(texts.kernel.size() + texts.loss.size() + texts.shade.size() + texts.edge.size() + 3);
    joined += texts.kernel;
    joined += '\n';
    joined += texts.loss;
    joined += '\n';
    joined += texts.shade;
    joined += '\n';
    joined += texts.edge;
    return joined;
}

}  // namespace qv::shaders
