// The routines of routines.h that draw on a printer's presentation space.

#include <cmath>

#include "controls/routines.h"
#include "platform/print/space.h"

namespace korvan::controls {

void GRARIGHTAT(print::Space& space, int x, int y, std::string_view text) {
    space.text({int(std::lround(x - space.textWidth(text))), y}, text);
}

}  // namespace korvan::controls
