/*
 * Plays sounds through two reused QSoundEffect objects: one for WAV files and one for generated
 * tones, so a tone does not cut off a playing file. Each call first reports to an active
 * TestDriver. It then returns early when TestDriver::silent() holds, so tests get the same record
 * and results without audio. Tones are written as WAV files into a temporary directory, one file
 * per frequency and duration.
 */
#include "platform/ui/sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <memory>

#include "platform/ui/testdriver.h"

namespace korvan::ui {
namespace {

QSoundEffect* waveEffect() {
    static QSoundEffect* e = new QSoundEffect;
    return e;
}
QSoundEffect* toneEffect() {
    static QSoundEffect* e = new QSoundEffect;
    return e;
}

void put16(QByteArray& b, int v) {
    b.append(char(v & 255));
    b.append(char((v >> 8) & 255));
}
void put32(QByteArray& b, int v) {
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}

// A mono 16-bit PCM WAV file holding a sine tone.
QByteArray toneWave(int frequency, int ms) {
    const int rate = 22050;
    // At 22050 samples per second, tone(440, 50) gives 500 ms and 11025 samples, or 22050 data
    // bytes; at least one sample is always written.
    const int samples = std::max(1, rate * ms / 1000);
    QByteArray b;
    // Standard RIFF layout: size 36 + data bytes, then a 16-byte fmt chunk with format 1 (PCM),
    // one channel, the rate, rate * 2 bytes per second, block align 2 and 16 bits.
    b.append("RIFF");
    put32(b, 36 + samples * 2);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double s = std::sin(2.0 * M_PI * frequency * i / rate);
        // Peaks stay at ±12000, inside the signed 16-bit range; the mask stores negative samples
        // as two's complement.
        put16(b, int(std::lround(s * 12000)) & 0xFFFF);
    }
    return b;
}

}  // namespace

bool playWave(const std::string& hostPath) {
    const bool exists = QFileInfo(QString::fromStdString(hostPath)).isFile();
    if (TestDriver* d = TestDriver::active()) d->noteSound("wave " + hostPath);
    // The file's existence is still answered, so tests see the same result as a real run.
    if (TestDriver::silent()) return exists;
    if (!exists || !qApp) return false;
    QSoundEffect* e = waveEffect();
    e->stop();
    e->setSource(QUrl::fromLocalFile(QString::fromStdString(hostPath)));
    e->play();
    return true;
}

void stopWave() {
    if (TestDriver* d = TestDriver::active()) d->noteSound("stop");
    if (TestDriver::silent()) return;
    if (qApp) waveEffect()->stop();
}

void tone(int frequency, double hundredths) {
    // 50 hundredths give 500 ms; anything under 0.05 rounds to 0 and plays nothing.
    const int ms = int(std::lround(hundredths * 10.0));
    if (TestDriver* d = TestDriver::active())
        d->noteSound("tone " + std::to_string(frequency) + " " + std::to_string(ms));
    if (TestDriver::silent()) return;
    if (!qApp || frequency <= 0 || ms <= 0) return;
    static QTemporaryDir dir;
    if (!dir.isValid()) return;
    const QString path = dir.filePath(QStringLiteral("tone-%1-%2.wav").arg(frequency).arg(ms));
    // Each file is written once and then reused; the QFile closes at the end of this block, before
    // the effect loads the path.
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(toneWave(frequency, ms));
    }
    QSoundEffect* e = toneEffect();
    e->stop();
    e->setSource(QUrl::fromLocalFile(path));
    e->play();
}

void beep() {
    if (TestDriver* d = TestDriver::active()) d->noteSound("beep");
    if (TestDriver::silent()) return;
    if (qApp) QApplication::beep();
}

}  // namespace korvan::ui
