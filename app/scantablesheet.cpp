// Build tool: lays the barcodes of the scan table out on one sheet and saves it as SCANTABLE.JPG.
// Usage: korvan_scantable_sheet OUT.JPG PNG LABEL [PNG LABEL ...]
// The sheet is 1800 x 2600 picture elements (printed at 0.1 mm each: 180 x 260 mm); the codes
// stand two to a row under the title, each with its label below, a last odd one centred.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUT.JPG PNG LABEL [PNG LABEL ...]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    struct Code {
        QImage image;
        QString label;
    };
    std::vector<Code> codes;
    for (int i = 2; i + 1 < argc; i += 2) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        codes.push_back({image.convertToFormat(QImage::Format_RGB32), QString::fromUtf8(argv[i + 1])});
    }

    const int width = 1800, height = 2600;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setPen(Qt::black);
    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(90);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 60, width, 140), Qt::AlignCenter, QStringLiteral("Scan Table"));
    p.drawLine(100, 230, width - 100, 230);

    QFont label(QStringLiteral("Liberation Sans"));
    label.setPixelSize(60);
    label.setBold(true);
    p.setFont(label);
    const int rows = int(codes.size() + 1) / 2;
    const int cellHeight = (height - 300) / std::max(rows, 1);
    for (size_t n = 0; n < codes.size(); ++n) {
        const int row = int(n) / 2;
        const bool alone = n + 1 == codes.size() && n % 2 == 0;
        const int cellLeft = alone ? width / 4 : int(n % 2) * (width / 2);
        const int cellTop = 300 + row * cellHeight;
        const QImage& image = codes[n].image;
        const int x = cellLeft + (width / 2 - image.width()) / 2;
        p.drawImage(x, cellTop + 20, image);  // unscaled: the modules keep their width
        p.drawText(QRect(cellLeft, cellTop + 30 + image.height(), width / 2, 80), Qt::AlignCenter, codes[n].label);
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "JPEG", 95)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
