// The program's own pictures, compiled in as Qt resources: registered under the resource numbers
// the windows ask for, and the start splash shown when the start folder has no picture of its own.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "frame/frame.h"
#include "platform/ui/style.h"

namespace korvan::frame {

void registerProgramImages() {
    static const struct {
        int id;
        const char* file;
    } images[] = {{110, ":/korvan/icon110.png"},
                  {120, ":/korvan/icon120.png"},
                  {130, ":/korvan/folder130.png"},
                  {200, ":/korvan/folder200.png"},
                  {2024, ":/korvan/triangle2024.png"}};
    for (const auto& image : images) {
        const QImage picture(QString::fromLatin1(image.file));
        if (!picture.isNull() && ui::resourceImage(image.id).isNull()) ui::setResourceImage(image.id, picture);
    }
    if (qApp && qApp->windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ui::resourceImage(110))));
}

QImage splashImage() { return QImage(QStringLiteral(":/korvan/splash.png")); }

}  // namespace korvan::frame
