#pragma once
// STAND-INS for services of the article pool, which is built
// elsewhere. Each keeps the contract its callers here rely on; the hooks let the
// start-up (and the tests) put the real behaviour in place until the real function replaces it.

#include <functional>
#include <optional>

#include "platform/core/value.h"

namespace korvan {
class DIDAVERO;
namespace ui {
class Window;
}
}  // namespace korvan

namespace korvan::counting::standins {

// The pool search dialog that pool::GHSUCHE opens once the pool is on and its table exists; answers
// the picked article's list (number, group, name, description, purchase price, VAT class, sales
// price, price includes VAT) or nil. Without a hook: nothing.
inline std::function<Value(ui::Window* parent, const Bytes& text, int mode)> poolSearch;

}  // namespace korvan::counting::standins
