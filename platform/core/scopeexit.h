#pragma once
// Runs a step when the scope ends, however it ends: the teardown of a dialog (destroy it, clear the
// keys, give the focus back), a print job dropped on the way out. now() runs it earlier, once.

#include <functional>
#include <utility>

namespace korvan {

class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> step) : step_(std::move(step)) {}
    ~ScopeExit() { now(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    void now() {
        if (auto step = std::exchange(step_, nullptr)) step();
    }

private:
    std::function<void()> step_;
};

}  // namespace korvan
