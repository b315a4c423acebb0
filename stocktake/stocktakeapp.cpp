// The stocktaking file's part of the application object: see stocktakeapp.h.
#include "stocktake/stocktakeapp.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvan {

namespace {
// The parts alive now, by the state they belong to (the program has one; tests build more).
std::vector<std::pair<AppState*, StocktakeApp*>>& parts() {
    static std::vector<std::pair<AppState*, StocktakeApp*>> all;
    return all;
}
}  // namespace

StocktakeApp::StocktakeApp(AppState& state, AppShell& shell) : state(state), shell(shell) {
    parts().emplace_back(&state, this);
}

StocktakeApp::~StocktakeApp() {
    auto& all = parts();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const auto& p) { return p.second == this; }), all.end());
}

StocktakeApp* StocktakeApp::of(AppState* app) {
    if (!app) return nullptr;
    for (const auto& [state, part] : parts())
        if (state == app) return part;
    return nullptr;
}

}  // namespace korvan
