#pragma once
// Picture files for the tests: real JPEG and PNG files of a size, files that only claim to be
// pictures, and a temporary picture folder.
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/tempfolder.h"

namespace korvan::pictures::testing {

namespace fs = std::filesystem;

// A picture with a few colour fields, so a wrong scaling shows.
inline QImage testImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::blue);
    return img;
}

inline void writeGif(const fs::path& file, int w, int h);

inline void writePicture(const fs::path& file, int w, int h, const char* format = "JPEG") {
    if (std::string(format) == "GIF") return writeGif(file, w, h);  // Qt reads GIF but does not write it
    ASSERT_TRUE(testImage(w, h).save(QString::fromStdString(file.string()), format));
}

// A two-colour GIF (red left half, white right half), its picture data coded with a clear code
// before every pixel so the codes stay 3 bits wide.
inline void writeGif(const fs::path& file, int w, int h) {
    std::string s = "GIF89a";
    auto le16 = [&s](int v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    };
    le16(w);
    le16(h);
    s += std::string("\x80\x00\x00", 3);              // global table of 2 colours
    s += std::string("\xFF\x00\x00\xFF\xFF\xFF", 6);  // red, white
    s.push_back(',');
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    s.push_back('\0');
    s.push_back('\x02');  // minimum code size
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](int c) {
        bits |= uint32_t(c) << count;
        count += 3;
        while (count >= 8) {
            data.push_back(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            code(4);
            code(x < w / 2 ? 0 : 1);
        }
    code(5);
    if (count > 0) data.push_back(char(bits & 0xFF));
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        s.push_back(char(n));
        s += data.substr(i, n);
    }
    s.push_back('\0');
    s.push_back(';');
    std::ofstream(file, std::ios::binary) << s;
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A PNG whose header claims a size, with no picture data behind it.
inline void writeClaimingPng(const fs::path& file, uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    auto be = [&s](uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    be(13);
    s += "IHDR";
    be(w);
    be(h);
    s += std::string("\x08\x02\x00\x00\x00", 5);
    be(0);  // a wrong checksum; the header is read all the same
    writeBytes(file, s);
}

// A GIF of 49 bytes whose screen and first frame state the given sizes, with a few bytes of
// picture data behind: what fuzzing found as 1793 x 27648.
inline std::string statingGif(int screenW, int screenH, int frameW, int frameH) {
    std::string s = "GIF89a";
    auto le16 = [&s](int v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    };
    le16(screenW);
    le16(screenH);
    s += std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);  // global table of 2 colours
    s += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);      // graphic control extension
    s += std::string("\x2C\x00\x00\x00\x00", 5);
    le16(frameW);
    le16(frameH);
    s += std::string("\x00\x02\x08\x84\x8F\xA9\xCB\xED\x0F\xA3\x9C\x00\x3B", 13);
    return s;
}

// A small real JPEG whose frame header states another size (the data behind is that of 16 x 16).
inline std::string statingJpeg(int w, int h) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    testImage(16, 16).save(&buffer, "JPEG");
    std::string s(bytes.constData(), std::size_t(bytes.size()));
    const std::size_t sof = s.find("\xFF\xC0");
    if (sof == std::string::npos) return s;
    s[sof + 5] = char(h >> 8), s[sof + 6] = char(h & 0xFF);
    s[sof + 7] = char(w >> 8), s[sof + 8] = char(w & 0xFF);
    return s;
}

// A temporary folder (tests/support/folders.h) with a folder "pics" in it.
class PictureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        temp = std::make_unique<korvan::testing::TempFolder>();
        ASSERT_FALSE(temp->path.empty());
        root = temp->path;
        pics = root / "pics";
        fs::create_directories(pics);
    }
    void TearDown() override { temp.reset(); }
    fs::path root, pics;

private:
    std::unique_ptr<korvan::testing::TempFolder> temp;
};

}  // namespace korvan::pictures::testing
