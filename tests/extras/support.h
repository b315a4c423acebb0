#pragma once
// A dialog with one edit field bound to a variable, and a controller stand-in that records what the
// field asked.

#include <QApplication>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "controls/entryfield.h"
#include "extras/fieldcontroller.h"
#include "extras/xbpgetc.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

namespace korvan::extras::test {

// Waits until the window system has made the dialog the active window (at once offscreen; under a
// window manager it takes a moment), letting the focus events it brings in.
inline void waitActive(ui::Dialog& dlg) {
    QWidget* w = dlg.widget();
    for (int i = 0; i < 200 && QApplication::activeWindow() != w; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct RecordingController : FieldController {
    bool enter = true;
    bool leave = true;
    bool takeKeys = false;
    std::vector<std::string> calls;
    std::vector<int> keys;
    bool preValidate(ui::Window*) override {
        calls.push_back("pre");
        return enter;
    }
    bool postValidate(ui::Window*) override {
        calls.push_back("post");
        return leave;
    }
    bool fieldKey(int key) override {
        keys.push_back(key);
        return takeKeys;
    }
};

// The field's clipboard as a plain variable for the length of a test.
struct FakeClipboard {
    Bytes text;
    controls::ClipboardAccess saved = (XbpGetC::connectDesktopClipboard(), controls::fieldClipboard());
    FakeClipboard() {
        controls::fieldClipboard().text = [this] { return text; };
        controls::fieldClipboard().setText = [this](const Bytes& t) { text = t; };
    }
    ~FakeClipboard() { controls::fieldClipboard() = saved; }
};

struct Form {
    // One driver for the test, however many forms it makes.
    std::unique_ptr<ui::TestDriver> ownDriver = ui::TestDriver::active() ? nullptr : std::make_unique<ui::TestDriver>();
    ui::TestDriver& driver() { return *ui::TestDriver::active(); }
    ui::Dialog dlg{nullptr, nullptr, {100, 100}, {320, 160}};
    std::shared_ptr<Value> var;
    XbpGetC* field = nullptr;
    RecordingController ctl;

    Form(Value start, Bytes picture, XbpGetC::Variant variant = XbpGetC::Variant::Current, bool withController = true)
        : var(std::make_shared<Value>(std::move(start))) {
        field = new XbpGetC(dlg.drawingArea(), {10, 60}, {200, 22}, variant);
        auto v = var;
        field->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
        if (!picture.empty()) field->setPicture(Value(picture));
        field->Create();
        if (withController) field->controller = &ctl;
        field->SetData();
    }
    // Starts editing with the cursor on place p (the block cursor in overwrite mode).
    void editAt(int p) {
        field->setInputFocus();
        place(p);
    }
    void place(int p) {
        field->editor()->setPos(p);
        if (controls::insertMode()) field->setMarking(p, p);
        else field->setMarking(p, p + 1);
    }
};

}  // namespace korvan::extras::test
