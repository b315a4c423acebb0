#pragma once
// Picture files for the tests: real JPEG and PNG files of a size, files that only claim to be
// pictures, and a temporary picture folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

inline void writePicture(const fs::path& file, int w, int h, const char* format = "JPEG") {
    ASSERT_TRUE(testImage(w, h).save(QString::fromStdString(file.string()), format));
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

class PictureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        pics = root / "pics";
        fs::create_directories(pics);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, pics;
};

}  // namespace korvan::pictures::testing
