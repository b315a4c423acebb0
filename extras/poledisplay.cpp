#include "extras/poledisplay.h"

#include <thread>

#include "controls/sound.h"
#include "extras/environment.h"
#include "extras/globals.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/serial.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::extras {

namespace {

using std::chrono::milliseconds;

constexpr int kLineLength = 20;

void pause(int ms) {
    if (extrasEnv().poleDisplayPause) extrasEnv().poleDisplayPause(milliseconds(ms));
    else std::this_thread::sleep_for(milliseconds(ms));
}

// The settings every routine starts from.
struct Line {
    Bytes portText;  // _KS_DSPPORT as text ("" when it is no text)
    int port = 0;    // 1 to 9, 0 for off
    double baud = 0;
    bool driver = false;
    double channel = 0;
};

// A port setting that is no text becomes "none" (port 0).
void portAsText() {
    if (!globalVar("_KS_DSPPORT").isText()) memvars().set("_KS_DSPPORT", Value("none"));
}

Line settings() {
    Line l;
    const Value port = globalVar("_KS_DSPPORT");
    l.portText = port.isText() ? port.text() : Bytes();
    if (l.portText.size() >= 4 && l.portText[3] >= '1' && l.portText[3] <= '9') l.port = l.portText[3] - '0';
    const Value baud = globalVar("_KS_DSPBAUD");
    l.baud = baud.isText() ? val(baud.text()).num() : baud.num();
    l.driver = baud.isText() && baud.text().starts_with("DRIVER");
    l.channel = globalVar("_KS_DSPKAN").num();
    return l;
}

Bytes channelSelect(const Line& l) {
    return Bytes{char(28), char(5), char(static_cast<unsigned char>(int(l.channel)))};
}

// Opens and sets up the port when a rate is given; without one the port counts as ready as it is
// (a port nobody opened then takes nothing). A rate the line cannot be set to counts as a port
// that cannot be opened.
bool openPort(const Line& l) {
    if (l.baud <= 0) return true;
    if (!os::comOpen(l.port)) return false;
    const long rate = long(l.baud);
    if (double(rate) != l.baud || !os::comInit(l.port, rate, 'N', 8, 1)) {
        os::comClose(l.port);
        return false;
    }
    return true;
}

void closePort(const Line& l) {
    if (l.baud > 0) os::comClose(l.port);
}

// Driver mode: the bytes go to the start of the existing file or device the port setting names.
void writeDriver(const Line& l, const Bytes& bytes) {
    const Bytes name = trim(l.portText);
    if (name.empty()) return;
    os::writeToExisting(hostPath(cp850ToUtf8(name)).string(), bytes);
}

// One code of a sequence: a whole decimal number from 0 to 255 ("64", also "64.0").
bool code(std::string_view token, unsigned char& out) {
    const size_t dot = token.find('.');
    const std::string_view whole = token.substr(0, dot);
    if (whole.empty() || whole.size() > 3) return false;
    int n = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (dot != std::string_view::npos)
        for (char c : token.substr(dot + 1))
            if (c != '0') return false;
    if (n > 255) return false;
    out = static_cast<unsigned char>(n);
    return true;
}

}  // namespace

std::optional<Bytes> sequenceBytes(std::string_view variable) {
    const Bytes text = globalVar(variable).text();
    Tokenizer tokens(text, "/ ");
    Bytes bytes;
    for (Bytes token = tokens.next(); !token.empty(); token = tokens.next()) {
        unsigned char c;
        if (code(token, c)) {
            bytes += char(c);
            continue;
        }
        ErrorRecord rec;
        rec.genCode = gen::Arg;
        rec.subSystem = "BASE";
        rec.severity = Severity::Error;
        rec.operation = std::string(variable);
        rec.description = "Kein Zeichencode von 0 bis 255 in " + std::string(variable) + ": " + token;
        rec.args = std::vector<Value>{Value(text)};
        rec.canDefault = true;
        raiseError(std::move(rec));
        return std::nullopt;
    }
    return bytes;
}

void LCDINIT() {
    portAsText();
    const Line l = settings();
    const auto bytes = sequenceBytes("_KS_DISPLINI");
    if (!bytes) return;
    if (l.driver) writeDriver(l, *bytes);
    else os::comSend(l.port, *bytes);
}

bool LCDON() {
    Line l = settings();
    if (l.driver) {
        LCDINIT();
        return true;
    }
    portAsText();
    l = settings();
    if (l.port == 0) return true;
    // A bad code in the initialisation is found before anything goes out.
    const auto init = sequenceBytes("_KS_DISPLINI");
    if (!init) return true;
    const bool ready = openPort(l);
    if (l.baud > 0 && !ready) {
        controls::PLAYSOUND(0);
        ui::messageBox(ui::Window::focusWindow(),
                       "Port COM" + Bytes(1, l.portText[3]) + cp(u8" (Display) kann nicht geöffnet werden!"),
                       "Fehler ...", 0 + 32);
        return true;
    }
    if (l.channel > 0) {
        os::comSend(l.port, channelSelect(l));
        pause(20);
    }
    pause(50);
    os::comSend(l.port, *init);
    pause(50);
    closePort(l);
    return true;
}

bool LCDISP(std::string_view line1, std::string_view line2) {
    const auto set1 = sequenceBytes("_KS_DISPLSET1");
    if (!set1) return true;
    const auto set2 = sequenceBytes("_KS_DISPLSET2");
    if (!set2) return true;
    const auto set3 = sequenceBytes("_KS_DISPLSET3");
    if (!set3) return true;
    const Bytes block = *set1 + padr(line1, kLineLength) + *set2 + padr(line2, kLineLength) + *set3;
    const Line l = settings();
    if (l.driver) {
        writeDriver(l, block);
        return true;
    }
    if (l.port == 0 || !openPort(l)) return true;
    if (l.channel > 0) {
        os::comSend(l.port, channelSelect(l));
        pause(20);
    }
    os::comSend(l.port, block);
    pause(10);
    closePort(l);
    return true;
}

bool LCDOFF() {
    const auto off = sequenceBytes("_KS_DISPLOFF");
    if (!off) return false;
    const Line l = settings();
    if (l.driver) {
        writeDriver(l, *off);
        return false;
    }
    if (l.port == 0 || !openPort(l)) return false;
    // True only when the sequence went out: without a rate the port must have been open already.
    const bool sent = os::comSend(l.port, *off);
    pause(10);
    closePort(l);
    return sent;
}

bool KASWERB() {
    LCDISP(left(globalVar("_KS_DSPTEX1").text(), kLineLength), left(globalVar("_KS_DSPTEX2").text(), kLineLength));
    return true;
}

}  // namespace korvan::extras
