// zlib's plain initialisation is the program's own (app/pagecompression.cpp), linked into this test
// program as into the program. It packs the PDF writer's pages at zlib's fastest level and leaves
// every other use of zlib in the process as it was: the ZIP writer and libpng pack at the level they
// ask for (the backup archive zlib's fastest, a writer asked for zlib's default that one, libpng
// zlib's default), also while another thread writes a PDF.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/archive.h"
#include "platform/os/zipwriter.h"
#include "platform/print/pagecompression.h"

using namespace korvan;
using namespace korvan::print;
namespace fs = std::filesystem;

namespace {

// What a ZIP member's data is: the bytes deflated raw (no zlib header), at the given level.
std::string rawDeflate(const std::string& in, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The level a PNG's image data was packed at: FLEVEL of the zlib stream that starts its first IDAT
// chunk (0 fastest, 1 fast, 2 default, 3 best); -1 when there is none.
int pngLevel(const QByteArray& png) {
    const qsizetype at = png.indexOf("IDAT");
    if (at < 0 || at + 6 > png.size()) return -1;
    return uint8_t(png[at + 5]) >> 6;
}

TEST(PageCompression, TheZipWriterAndLibpngKeepTheirLevelWhileNoPdfIsWrittenOnTheirThread) {
    ASSERT_TRUE(FastPageCompression::inForce()) << "the program's deflateInit_ is linked into this test program";

    char tmpl[] = "/tmp/korvan-pagezipXXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    std::string table;
    for (int i = 0; i < 1500; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%05d Artikel %04d  Menge %3d  Preis %7.2f\r\n", i, (i * 37) % 9973,
                      (i * 7) % 400, (i % 500) * 1.25);
        table += line;
    }
    std::ofstream(dir / "INVENT42.DBF", std::ios::binary) << table;
    const std::string packed = rawDeflate(table, Z_DEFAULT_COMPRESSION), fast = rawDeflate(table, Z_BEST_SPEED);
    ASSERT_NE(packed, fast) << "the two levels must tell apart";
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb((x * y) % 256, x % 256, (x ^ y) % 256));

    const auto check = [&](const char* situation) {
        SCOPED_TRACE(situation);
        const fs::path zip = dir / "BACKUP.ZIP";
        const Status zipped = os::zipFiles(zip, {dir / "INVENT42.DBF"});
        ASSERT_TRUE(zipped) << zipped.text;
        EXPECT_NE(readAll(zip).find(fast), std::string::npos)
            << "the backup's member is packed at zlib's fastest level";
        fs::remove(zip);
        {
            const int fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            os::ZipWriter writer(fd, zip, Z_DEFAULT_COMPRESSION);
            const Status added = writer.add(dir / "INVENT42.DBF", {});
            EXPECT_TRUE(added) << added.text;
            const Status finished = writer.finish();
            EXPECT_TRUE(finished) << finished.text;
            ::close(fd);
        }
        EXPECT_NE(readAll(zip).find(packed), std::string::npos)
            << "a writer asked for zlib's default level packs at it";
        fs::remove(zip);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
        EXPECT_EQ(pngLevel(png), 2) << "libpng packs at zlib's default level";
    };

    check("no PDF is written");
    {
        // Another thread writes a PDF: it packs fast, this one as before.
        std::promise<void> started, done;
        std::future<void> finished = done.get_future();
        bool fastThere = false;
        std::thread writer([&] {
            const FastPageCompression fast;
            z_stream z{};
            if (deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK) {
                unsigned char in[] = "Seite 1 Zeile 1 Seite 1 Zeile 2", out[128];
                z.next_in = in;
                z.avail_in = sizeof in;
                z.next_out = out;
                z.avail_out = sizeof out;
                fastThere = deflate(&z, Z_FINISH) == Z_STREAM_END && (out[1] >> 6) == 0;
                deflateEnd(&z);
            }
            started.set_value();
            finished.wait();
        });
        started.get_future().wait();
        check("a PDF is written on another thread");
        done.set_value();
        writer.join();
        EXPECT_TRUE(fastThere) << "the PDF writer's thread packs at the fastest level";
    }
    fs::remove_all(dir);
}

}  // namespace
