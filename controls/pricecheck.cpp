/*
 * Refuses a typed price whose integer part is too long or too large, with sound 3 and a message.
 */
#include "controls/pricecheck.h"

#include "controls/sound.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/msgbox.h"

namespace korvan::controls {

bool MAXPREIS(ui::Window* owner, std::string_view text) {
    KORVAN_FRAME("MAXPREIS");
    Bytes t;
    for (char c : text)
        if (c != ' ') t += c;
    // " 1 234,50" becomes "1234" and is accepted; "1234567" is refused by its seven characters
    // alone.
    if (auto comma = t.find(','); comma != Bytes::npos) t.resize(comma);
    bool ok = !(t.size() > 6 || val(t).num() > 999999);
    if (!ok) {
        PLAYSOUND(3);
        ui::messageBox(owner, cp(u8" Maximale Länge mit  [ ") + t + cp(u8" ]  überschritten!"),
                       "Info:", ui::mb::Ok | ui::mb::IconInformation | ui::mb::Foreground);
    }
    return ok;
}

}  // namespace korvan::controls
