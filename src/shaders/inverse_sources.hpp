// The inverse renderer's kernel text: the hybrid kernel, then the inverse
// loss, shade and edge texts, joined by one LF each. The inverse texts rely
// on the kernel's declarations coming first in the same module, so the
// primal the inverse kernels differentiate is the forward renderer's own.
#pragma once

#include <string>
#include <string_view>

namespace qv::shaders {

inline constexpr std::string_view kInverseLossPath = "src/shaders/pt_inverse_loss.wgsl";
inline constexpr std::string_view kInverseShadePath = "src/shaders/pt_inverse_shade.wgsl";
inline constexpr std::string_view kEdgeSamplePath = "src/shaders/pt_edge_sample.wgsl";

// The four texts of the module, each as the library holds it.
struct InverseKernelTexts {
    std::string kernel;
    std::string loss;
    std::string shade;
    std::string edge;
};
InverseKernelTexts inverse_kernel_texts();

// kernel + "\n" + loss + "\n" + shade + "\n" + edge.
std::string join_inverse_kernel(const InverseKernelTexts& texts);

}  // namespace qv::shaders
