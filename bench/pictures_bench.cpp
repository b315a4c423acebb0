// Times the article pictures on generated JPEG files:
//
//   pictures_bench [FOLDER]     (default: a temporary folder)
//
// makes a 20-megapixel JPEG (5472 x 3648) and a 2-megapixel one (1732 x 1155) in FOLDER and prints,
// each the median of five runs in milliseconds:
//   "window 20mp first <ms>"  the picture window for the 20-MP picture, nothing kept from before
//   "window 20mp again <ms>"  the same window again (the browse settling on the same picture)
//   "window 2mp <ms>"         the picture window for the 2-MP picture, nothing kept from before
//   "window stated 49mp <ms>" the picture window for a GIF of 49 bytes that states 1793 x 27648
//                             pixels, until it is refused (no window)
//   "viewer 20mp <ms>"        the viewer for the 20-MP picture until it is painted
//   "folder 2000 fill <ms>"   the import dialog: a folder of 2,000 JPEG files marked until its
//                             file list is filled
//   "preview 20mp <ms>"       the import dialog: the 20-MP picture marked until the preview is painted
//   "preview 2mp <ms>"        the same for the 2-MP picture
//   "import 20mp <ms>"        the import dialog: F2 on the 20-MP picture until the JPEG is stored
// Each window figure runs from the call until the window is painted.

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/selector.h"
#include "domain/settings/settings.h"
#include "frame/didavero.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/print/bitmap.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support/defaultsettings.h"

namespace fs = std::filesystem;
using namespace korvan;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A photograph-like picture: gradients and shapes, so the JPEG has a realistic size.
bool writeJpeg(const fs::path& file, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(0.5, QColor(220, 200, 120));
    g.setColorAt(1, QColor(40, 120, 60));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 200; ++i) {
        p.setBrush(QColor((i * 37) % 256, (i * 91) % 256, (i * 53) % 256));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint((i * 7919) % w, (i * 104729) % h), w / 40 + i % 50, h / 40 + i % 30);
    }
    p.end();
    return img.save(QString::fromStdString(file.string()), "JPEG", 90);
}

// Paints the window's drawing area now, as the screen would (offscreen nothing else asks for it).
void paintedNow(ui::Dialog* d) {
    if (d && d->drawingArea() && d->drawingArea()->widget()) (void)d->drawingArea()->widget()->grab();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianOfFive(const std::function<double()>& run) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(run());
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    fs::path folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        char pattern[] = "/tmp/korvan-pictures-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        folder = pattern;
    }
    fs::create_directories(folder);
    if (!writeJpeg(folder / "P20MP.jpg", 5472, 3648) || !writeJpeg(folder / "P2MP.jpg", 1732, 1155)) {
        std::fprintf(stderr, "the pictures could not be written into %s\n", folder.c_str());
        return 1;
    }

    testing::setDefaultSettings();
    domain::settings::setINVBMPFAD(Value(padr(utf8ToCp850(fs::absolute(folder).u8string()), 80)));
    DIDAVERO app;
    app.pictureWindow.lshow = true;
    app.articleDialogs.lanew = false;

    auto window = [&](const char* name, bool fresh) {
        return [&app, name, fresh] {
            if (fresh) print::forgetKeptPicture();
            const auto t0 = Clock::now();
            app.FULLPICT(Value(name));
            paintedNow(app.pictureWindow.picdlg);
            const double ms = msSince(t0);
            if (!lbild || !app.pictureWindow.picdlg) std::fprintf(stderr, "no window for %s\n", name);
            if (std::getenv("KORVAN_BENCH_VERBOSE") && app.pictureWindow.picdlg)
                std::fprintf(stderr, "%s: %d x %d, %.3f ms\n", name, app.pictureWindow.picdlg->size().width,
                             app.pictureWindow.picdlg->size().height, ms);
            return ms;
        };
    };
    const double first = medianOfFive(window("P20MP.jpg", true));
    app.FULLPICT(Value("P20MP.jpg"));
    const double again = medianOfFive(window("P20MP.jpg", false));
    const double small = medianOfFive(window("P2MP.jpg", true));
    {
        static const unsigned char stating[] = {
            'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x07, 0x00, 0x6C, 0x80, 0,    0,    0,    0,   0,    0xFF,
            0xFF, 0xFF, 0x21, 0xF9, 0x04, 0,    0,    0,    0,    0,    0x2C, 0,    0,    0,    0,   0x01, 0x07,
            0x00, 0x6C, 0,    0x02, 0x08, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F, 0xA3, 0x9C, 0x00, 0x3B};
        std::ofstream(folder / "STATED.gif", std::ios::binary)
            .write(reinterpret_cast<const char*>(stating), sizeof stating);
    }
    const double stated = medianOfFive([&app] {
        print::forgetKeptPicture();
        const auto t0 = Clock::now();
        app.FULLPICT(Value("STATED.gif"));
        paintedNow(app.pictureWindow.picdlg);
        return msSince(t0);
    });
    app.FULLPICT(Value(Bytes()));

    const double viewer = medianOfFive([] {
        print::forgetKeptPicture();
        ui::TestDriver driver;
        double ms = 0;
        const auto t0 = Clock::now();
        // The viewer is painted before its loop waits for the first key.
        driver.whenIdle([&] {
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (d->modalState() == ui::modal::AppModal) paintedNow(d);
            ms = msSince(t0);
            driver.key(ui::key::Esc);
        });
        pictures::FULLVIEW("P20MP.jpg", false);
        return ms;
    });

    // The import dialog.
    const fs::path many = folder / "many";
    fs::create_directories(many);
    {
        writeJpeg(many / "0000.jpg", 64, 48);
        for (int i = 1; i < 2000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.jpg", i);
            fs::copy_file(many / "0000.jpg", many / name, fs::copy_options::overwrite_existing);
        }
    }
    fs::create_directories(folder / "pics");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    domain::settings::setINVBMPFAD(Value(padr(utf8ToCp850(fs::absolute(folder / "pics").u8string()), 80)));
    domain::settings::setINVPICPATH(Value(utf8ToCp850(fs::absolute(folder).u8string())));
    // Runs the dialog: `act` posts what is timed, the figure ends when the loop next waits.
    auto inDialog = [](std::function<void()> act, bool importAfter = false) {
        ui::TestDriver driver;
        double ms = 0;
        Clock::time_point t0;
        driver.whenIdle([&] {
            t0 = Clock::now();
            act();
        });
        driver.whenIdle([&] {
            ms = msSince(t0);
            if (importAfter) {
                t0 = Clock::now();
                driver.key(ui::key::F2);
            } else {
                driver.key(ui::key::Esc);
            }
        });
        pictures::IMAGSEEK({}, "BENCH");
        return importAfter ? msSince(t0) : ms;
    };
    auto markFile = [&folder](const char* name) {
        return [&folder, name] {
            ui::postAppEvent(controls::SelectorEvent::FileMarked,
                             controls::selectorValue(fs::absolute(folder / name).u8string()));
        };
    };
    const double fill = medianOfFive([&] {
        return inDialog([&] {
            ui::postAppEvent(controls::SelectorEvent::FolderMarked,
                             controls::selectorValue(fs::absolute(many).u8string()));
        });
    });
    const double preview20 = medianOfFive([&] {
        print::forgetKeptPicture();
        return inDialog(markFile("P20MP.jpg"));
    });
    const double preview2 = medianOfFive([&] {
        print::forgetKeptPicture();
        return inDialog(markFile("P2MP.jpg"));
    });
    const double import20 = medianOfFive([&] {
        fs::remove(folder / "pics" / "BENCH.jpg");
        const double ms = inDialog(markFile("P20MP.jpg"), true);
        if (QImage(QString::fromStdString((folder / "pics" / "BENCH.jpg").string())).size() != QSize(5472, 3648))
            std::fprintf(stderr, "the 20-MP picture was not stored\n");
        return ms;
    });
    fs::current_path(before);

    std::printf("window 20mp first %.1f\n", first);
    std::printf("window 20mp again %.1f\n", again);
    std::printf("window 2mp %.1f\n", small);
    std::printf("window stated 49mp %.1f\n", stated);
    std::printf("viewer 20mp %.1f\n", viewer);
    std::printf("folder 2000 fill %.1f\n", fill);
    std::printf("preview 20mp %.1f\n", preview20);
    std::printf("preview 2mp %.1f\n", preview2);
    std::printf("import 20mp %.1f\n", import20);
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
