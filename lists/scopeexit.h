#pragma once
// Runs a step when the scope ends, however it ends (the teardown of a dialog: destroy it, clear
// the keys, give the focus back).

#include <functional>
#include <utility>

namespace korvan::lists {

class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> step) : step_(std::move(step)) {}
    ~ScopeExit() {
        if (step_) step_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> step_;
};

}  // namespace korvan::lists
