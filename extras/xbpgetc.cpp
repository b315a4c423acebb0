#include "extras/xbpgetc.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <algorithm>
#include <cstdlib>

#include "controls/entryfield.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"

namespace korvan::extras {

void refusalTone(int frequency) { ui::tone(frequency, kToneHundredths); }

namespace {

namespace key = ui::key;

Bytes rtrim(Bytes s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct ClassMenu {
    ui::Menu* menu = nullptr;
    std::function<void(int)> target;  // the field that popped the menu up last
};

ClassMenu& classMenu(XbpGetC::Variant v) {
    static ClassMenu menus[2];
    return menus[v == XbpGetC::Variant::Current ? 0 : 1];
}

void dropClassMenus() {
    for (auto v : {XbpGetC::Variant::Current, XbpGetC::Variant::Older}) {
        ClassMenu& m = classMenu(v);
        delete m.menu;
        m.menu = nullptr;
        m.target = nullptr;
    }
}

}  // namespace

void XbpGetC::connectDesktopClipboard() {
    static bool done = false;
    if (done) return;
    done = true;
    controls::fieldClipboard().text = [] { return ui::clipboardText(); };
    controls::fieldClipboard().setText = [](const Bytes& t) { ui::setClipboardText(t); };
}

ui::Menu& XbpGetC::contextMenu(Variant variant) {
    ClassMenu& cm = classMenu(variant);
    if (cm.menu) return *cm.menu;
    static bool routine = false;
    if (!routine) {
        routine = true;
        qAddPostRoutine(dropClassMenus);
    }
    cm.menu = new ui::Menu(nullptr, "XbpGet Popup");
    const char8_t* items[] = {u8"~Prüfen",   u8"~Rückgängig", nullptr,   u8"~Ausschneiden",    u8"~Kopieren",
                           u8"~Einfügen", u8"~Löschen",    nullptr,   u8"Alles ~markieren"};
    for (int i = 0; i < 9; ++i) {
        if (!items[i]) {
            cm.menu->addSeparator();
            continue;
        }
        const int n = i + 1;
        cm.menu->addItem(utf8ToCp850(items[i]), [variant, n] {
            auto target = classMenu(variant).target;
            if (target) target(n);
        });
    }
    return *cm.menu;
}

XbpGetC::XbpGetC(ui::Window* parent, ui::Point pos, ui::Size size, Variant variant)
    : ui::SingleLineEdit(parent, pos, size), variant_(variant) {
    connectDesktopClipboard();
    setTabStop(true);
    if (variant_ == Variant::Current) NAME = "Eingabe";
    if (lineEdit()) lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
}

XbpGetC::~XbpGetC() = default;

const char* XbpGetC::className() const { return variant_ == Variant::Current ? "XbpGetC" : "XBPGETCB"; }

void XbpGetC::setPicture(const Value& picture) {
    if (!picture.isText()) return;
    picture_ = picture.text();
    if (GET) GET->setPicture(picture_);
}

XbpGetC& XbpGetC::Create() {
    if (!dataLink) return *this;
    value = dataLink.get();
    original_ = value;
    auto link = std::make_shared<const Callable>([this](std::span<const Value> args) {
        if (!args.empty() && !args[0].isNil()) value = args[0];
        return value;
    });
    GET = std::make_unique<controls::FieldEditor>(link, picture_);
    GET->setFocus();
    bufferLength_ = int(GET->buffer().size());
    GET->killFocus();
    GET->reset();
    setBufferLength(bufferLength_);
    return *this;
}

Bytes XbpGetC::shownFor(const Value& v) const {
    // The editor's layout of a value is what the field shows without the focus, so the shown text
    // and the buffer of the same value are the same string.
    return GET ? GET->format(v) : Bytes();
}

void XbpGetC::markCursor() {
    if (!GET) return;
    const int p = GET->pos();
    if (controls::insertMode()) setMarking(p, p);
    else setMarking(p, p + 1);
}

XbpGetC& XbpGetC::SetEditBuffer(std::string_view text) {
    // A new text puts the caret before its first character, as in a native edit control.
    setText(text);
    setMarking(1, 1);
    return *this;
}

XbpGetC& XbpGetC::SetData() {
    if (dataLink) value = dataLink.get();
    return SetData(value);
}

XbpGetC& XbpGetC::SetData(const Value& v) {
    value = v;
    original_ = value;
    changed = false;
    SetEditBuffer(shownFor(value));
    if (GET && GET->hasFocus()) {
        GET->updateBuffer();
        markCursor();
    }
    return *this;
}

Value XbpGetC::GetData(bool reset) {
    if (GET && GET->hasFocus()) {
        GET->assign();
        GET->setPos(queryMarking().first);
    }
    if (dataLink) {
        dataLink.set(value);
        value = dataLink.get();
    }
    if (reset) {
        original_ = value;
        changed = false;
    }
    return value;
}

XbpGetC& XbpGetC::Undo() {
    value = original_;
    changed = false;
    Bytes text;
    if (GET && GET->hasFocus()) {
        GET->reset();
        text = GET->buffer();
    } else {
        text = shownFor(value);
    }
    return SetEditBuffer(text);
}

XbpGetC& XbpGetC::SETFIRST() {
    if (GET) GET->home();
    setFirstChar(1);
    return *this;
}

bool XbpGetC::Clear() {
    if (GET) GET->setClearFlag(true);
    setText("");
    return true;
}

XbpGetC& XbpGetC::home() {
    if (!GET) return *this;
    const bool clear = GET->clearFlag();
    if (GET->hasFocus()) GET->home();
    else GET->setPos(1);
    GET->setClearFlag(clear);
    setFirstChar(GET->pos());
    markCursor();
    return *this;
}

bool XbpGetC::preValidate() { return preBlock ? preBlock(*this) : true; }

bool XbpGetC::postValidate() {
    if (badDate()) {
        Undo();
        return false;
    }
    GetData(false);
    return postBlock ? postBlock(*this) : true;
}

bool XbpGetC::badDate() const {
    if (!GET || GET->type() != 'D') return false;
    if (GET->hasFocus()) {
        if (GET->badDate()) return true;
        const Bytes shown = text();
        return GET->buffer().compare(0, shown.size(), shown) != 0;
    }
    if (value.same(original_)) return false;
    return value.date().empty();
}

void XbpGetC::setInputFocus() {
    const bool enter = controller ? controller->preValidate(this) : true;
    if (enter && GET) {
        GET->setFocus();
        ui::SingleLineEdit::setInputFocus();
        GET->setBuffer(text());
        if (controller && controller->setHome) {
            home();
            controller->setHome = false;
        } else {
            GET->setPos(queryMarking().first);
        }
    } else if (enter) {
        ui::SingleLineEdit::setInputFocus();
    }
    changed = !original_.same(value);
}

void XbpGetC::killInputFocus() {
    const bool leave = controller ? controller->postValidate(this) : true;
    if (leave) {
        if (GET && GET->hasFocus()) {
            if (GET->type() == 'N') {
                GET->toDecPos();
                SetEditBuffer(rtrim(GET->buffer()));
            }
            GET->killFocus();
        }
        ui::SingleLineEdit::killInputFocus();
        return;
    }
    home();
    setMarking(1, int(text().size()) + 1);
}

bool XbpGetC::askController(int key) { return controller ? controller->fieldKey(key) : false; }

void XbpGetC::syncBuffer() {
    if (!GET) return;
    if (text() == GET->buffer()) return;
    SetEditBuffer(GET->type() == 'N' ? rtrim(GET->buffer()) : GET->buffer());
    GET->assign();
    changed = !value.same(original_);
}

void XbpGetC::copyMarkedText() {
    auto [a, c] = queryMarking();
    const int s = std::min(a, c), n = std::abs(c - a);
    if (n == 0) return;
    const Bytes t = text();
    if (controls::fieldClipboard().setText)
        controls::fieldClipboard().setText(t.substr(std::size_t(s - 1), std::size_t(n)));
}

void XbpGetC::keyboard(int k) {
    auto [start, end] = queryMarking();
    if (!GET || !GET->hasFocus()) {
        if (controller) controller->fieldKey(k);
        else ui::SingleLineEdit::keyboard(k);
        return;
    }
    const bool ins = controls::insertMode();
    const int len = bufferLength_;
    bool remark = true;
    bool handled = true;
    switch (k) {
    case key::ShiftRight:
        end = std::min(end + 1, len + 1);
        if (!ins && start == end) {
            start -= 1;
            end = std::min(end + 1, len + 1);
        }
        setMarking(start, end);
        GET->setPos(end < start ? end : end - 1);
        remark = false;
        break;
    case key::ShiftLeft:
        end = std::max(end - 1, 1);
        if (!ins && start == end) {
            start += 1;
            end = std::max(end - 1, 1);
        }
        setMarking(start, end);
        GET->setPos(end < start ? end : end - 1);
        remark = false;
        break;
    case key::ShiftEnd:
        if (GET->type() == 'N') GET->toDecPos();
        GET->end();
        end = len + 1;
        GET->setPos(len);
        setMarking(start, end);
        remark = false;
        break;
    case key::ShiftHome:
        if (end - start == 1) start = end;
        home();
        end = GET->pos();
        setMarking(start, end);
        remark = false;
        break;
    case key::CtrlU: Undo(); break;
    case key::CtrlLeft:
        setMarking(GET->pos(), GET->pos());
        ui::SingleLineEdit::keyboard(k);
        GET->setPos(queryMarking().second);
        break;
    case key::CtrlRight:
        ui::SingleLineEdit::keyboard(k);
        GET->setPos(queryMarking().second);
        break;
    case key::Left:
        if (end > start) GET->setPos(std::min(GET->pos(), start));
        GET->left();
        break;
    case key::Right:
        if (start > end) GET->setPos(std::max(GET->pos(), start - 1));
        GET->right();
        if (GET->typeOut() && GET->type() != 'L') GET->setPos(len + 1);
        break;
    case key::Home: home(); break;
    case key::End: {
        if (GET->type() == 'N') GET->toDecPos();
        GET->end();
        // The cursor stands on the last character that is not blank, in insert mode behind it.
        int last = 0;
        const Bytes& b = GET->buffer();
        for (int p = 1; p <= int(b.size()); ++p)
            if (GET->editable(p) && b[std::size_t(p - 1)] != ' ') last = p;
        if (last > 0) GET->setPos(ins ? last + 1 : last);
        setFirstChar(int(b.size()));
        break;
    }
    case key::Ins: controls::setInsertMode(!ins); break;
    case key::CtrlIns:
        copyMarkedText();
        remark = false;
        break;
    default:
        if (!editable()) {
            handled = askController(k);
            break;
        }
        switch (k) {
        case key::ShiftIns: PasteMarked(); break;
        case key::Backspace: GET->backSpace(); break;
        case key::Del:
            if (ins && start == end) {
                end = start + 1;
                setMarking(start, end);
            }
            DeleteMarked();
            break;
        case key::ShiftDel: CutMarked(); break;
        case key::CtrlT: GET->delWordRight(); break;
        case key::CtrlY: GET->delEnd(); break;
        case key::CtrlBackspace: GET->delWordLeft(); break;
        default:
            if (k >= 32 && k <= 255) {
                const unsigned char c = static_cast<unsigned char>(k);
                if (GET->type() == 'N' && (c == '.' || c == ',')) {
                    if (variant_ == Variant::Current) GET->condClear();
                    GET->toDecPos();
                    break;
                }
                if (ins) {
                    if (std::abs(end - start) > 0) DeleteMarked();
                    GET->insert(c);
                } else if (std::abs(end - start) > 1) {
                    DeleteMarked();
                    GET->insert(c);
                } else {
                    GET->overStrike(c);
                }
                // Behind the last place the cursor stands after the text, except in a logical field,
                // where it stays on its one place.
                if (GET->typeOut() && GET->type() == 'L') GET->setPos(GET->lastEditablePlace());
                break;
            }
            handled = askController(k);
            break;
        }
        break;
    }
    syncBuffer();
    if (remark) markCursor();
    if (!handled) ui::SingleLineEdit::keyboard(k);
}

XbpGetC& XbpGetC::DeleteMarked() {
    if (!GET) return *this;
    auto [start, end] = queryMarking();
    const int n = std::abs(end - start);
    if (n == 1) {
        GET->del();
    } else if (n > 1) {
        GET->setPos(std::max(start, end));
        for (int i = 0; i < n; ++i) GET->backSpace();
    }
    return *this;
}

XbpGetC& XbpGetC::CutMarked() {
    copyMarkedText();
    return DeleteMarked();
}

XbpGetC& XbpGetC::PasteMarked() {
    if (!GET) return *this;
    auto [start, end] = queryMarking();
    const Bytes clip = controls::fieldClipboard().text ? controls::fieldClipboard().text() : Bytes();
    if (clip.empty()) {
        refusalTone(kToneRefusedValue);
        return *this;
    }
    DeleteMarked();
    GET->setPos(std::min(start, end));
    const int width = std::abs(end - start);
    const int n = width <= 1 ? int(clip.size()) : std::min(int(clip.size()), width);
    for (int i = 0; i < n; ++i) GET->insert(static_cast<unsigned char>(clip[std::size_t(i)]));
    if (controls::insertMode() && std::max(start, end) + n > bufferLength_) GET->setPos(bufferLength_ + 1);
    return *this;
}

void XbpGetC::enableMenuItems(XbpGetC& field) {
    ui::Menu& m = contextMenu(field.variant_);
    for (int i = 1; i <= m.count(); ++i) m.enableItem(i);
    if (!field.postBlock && !(field.GET && field.GET->type() == 'D')) m.disableItem(1);
    if (!field.changed) m.disableItem(2);
    auto [start, end] = field.queryMarking();
    if (start == end) {
        m.disableItem(4);
        m.disableItem(5);
        m.disableItem(7);
    }
    if (std::abs(start - end) == int(field.text().size())) m.disableItem(9);
    const Bytes clip = controls::fieldClipboard().text ? controls::fieldClipboard().text() : Bytes();
    if (clip.empty()) m.disableItem(6);
}

XbpGetC& XbpGetC::itemSelected(int item) {
    switch (item) {
    case 1:
        if (!postValidate()) {
            ui::messageBox(this, cp(u8"Daten sind ungültig"), "");
            setFocus();
        }
        break;
    case 2: Undo(); break;
    case 4: CutMarked(); break;
    case 5: copyMarkedText(); break;
    case 6: PasteMarked(); break;
    case 7: DeleteMarked(); break;
    case 9: setMarking(1, int(text().size()) + 1); break;
    default: break;
    }
    syncBuffer();
    return *this;
}

void XbpGetC::lbClick(ui::Point p) {
    if (GET && GET->type() == 'L') {
        ui::SingleLineEdit::lbClick(p);
        home();
        return;
    }
    auto [start, end] = queryMarking();
    if (GET) GET->setPos(start);
    if (end == start && !controls::insertMode()) setMarking(start, start + 1);
    ui::SingleLineEdit::lbClick(p);
}

void XbpGetC::rbDown(ui::Point p) {
    if (!hasFocus()) {
        setFocus();
        return;
    }
    ui::SingleLineEdit::rbDown(p);
}

void XbpGetC::rbUp(ui::Point p) {
    if (!hasFocus()) return;
    enableMenuItems(*this);
    ui::Ref<XbpGetC> self(this);
    classMenu(variant_).target = [self](int n) {
        if (XbpGetC* f = self.get()) f->itemSelected(n);
    };
    contextMenu(variant_).popup(this, p);
}

}  // namespace korvan::extras
