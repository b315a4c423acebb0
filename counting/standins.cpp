// STAND-INS, see standins.h.
#include "counting/standins.h"

#include "frame/didavero.h"
#include "platform/table/workarea.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::counting::standins {

void FULLPICT(DIDAVERO& app, const Bytes& file) {
    if (fullPict) fullPict(app, file);
}

}  // namespace korvan::counting::standins
