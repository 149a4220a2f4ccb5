// The error of readbacks and image writers: a message of its own plus the
// chain of underlying causes (an operating-system error, an encoder's or a
// codec's refusal). Frames and AOV saves hand the whole chain to Python, so a
// user who cannot write a file still learns why the file system refused it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv {

class ChainedError {
public:
    explicit ChainedError(std::string message) : message_(std::move(message)) {}
    ChainedError(std::string message, std::string cause) : message_(std::move(message)) {
        causes_.push_back(std::move(cause));
    }

    // Appends the next, deeper cause.
    ChainedError& with_cause(std::string cause) & {
        causes_.push_back(std::move(cause));
        return *this;
    }
    ChainedError&& with_cause(std::string cause) && {
        causes_.push_back(std::move(cause));
        return std::move(*this);
    }

    const std::string& message() const noexcept { return message_; }
    // Outermost first.
    const std::vector<std::string>& causes() const noexcept { return causes_; }

    // The text callers show: the message, then each cause after ": ".
    std::string full_text() const {
        std::string text = message_;
        for (const auto& cause : causes_) {
            text += ": ";
            text += cause;
        }
        return text;
    }

private:
    std::string message_;
    std::vector<std::string> causes_;
};

}  // namespace qv
