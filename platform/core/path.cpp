#include "platform/core/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/scopeexit.h"
#include "platform/core/temporaries.h"

namespace korvan {

namespace {

std::mutex gDriveMutex;
std::array<fs::path, 26> gDriveMounts;

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The composed form (NFC) of a name that is UTF-8; other bytes stay as they are.
std::string composed(std::string_view s) {
    if (isAscii(s)) return std::string(s);
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decode(QByteArrayView(s.data(), qsizetype(s.size())));
    if (decode.hasError()) return std::string(s);
    const QByteArray out = text.normalized(QString::NormalizationForm_C).toUtf8();
    return std::string(out.constData(), std::size_t(out.size()));
}

// Folds a UTF-8 file name for comparison without regard to case and to the normal form: the name
// is composed (a letter written as a base letter and a combining accent, as a Mac writes file
// names, becomes the one composed letter), then ASCII letters and the Latin-1 letters (two-byte
// sequences C3 80..C3 9E) are lowered; everything else is compared as is.
std::string foldName(std::string_view s) {
    std::string out = composed(s);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
            ++i;
        }
    }
    return out;
}

// The entry of `folder` whose name equals `name` without regard to case and normal form; the exact
// spelling wins. Empty when there is none.
std::string findEntry(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) {
        // The exact name may still differ in case on a case-insensitive file system: keep it.
        return name;
    }
    const std::string folded = foldName(name);
    std::string best;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (foldName(entry) == folded) {
            if (best.empty() || entry < best) best = entry;  // deterministic among several matches
        }
    }
    return best;
}

}  // namespace

void setDriveMount(char letter, const fs::path& mountPoint) {
    const char up = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
    if (up < 'A' || up > 'Z') return;
    std::lock_guard lock(gDriveMutex);
    gDriveMounts[up - 'A'] = mountPoint;
}

fs::path hostPath(std::u8string_view programPath) {
    std::string p = narrowUtf8(programPath);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Blanks at the end come from padded settings.
    while (!p.empty() && p.back() == ' ') p.pop_back();

    fs::path base;
    bool absolute = false;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        {
            std::lock_guard lock(gDriveMutex);
            base = gDriveMounts[up - 'A'];
        }
        // C: and drives without a mount point are the root of the one file tree.
        if (base.empty()) base = "/";
        p.erase(0, 2);
        absolute = true;
    } else if (!p.empty() && p[0] == '/') {
        base = "/";
        absolute = true;
    }

    const bool trailingSlash = !p.empty() && p.back() == '/';
    fs::path result = absolute ? base : fs::path();
    fs::path lookIn = absolute ? base : fs::path(".");
    bool exists = true;
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        const std::string component = p.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty()) continue;
        std::string name = component;
        if (exists && component != "." && component != "..") {
            const std::string found = findEntry(lookIn, component);
            if (found.empty()) exists = false;
            else name = found;
        }
        result /= name;
        lookIn /= name;
    }
    if (trailingSlash && !result.empty() && result.filename() != "") result += "/";
    return result;
}

fs::path filePath(std::string_view folderCp850, std::string_view nameCp850) {
    auto trimmed = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    std::string joined(trimmed(folderCp850));
    // A folder given with its separator at the end ("C:\DATEN\") takes the name as it is; any other,
    // an empty one too, gets one ("\MLAGER" is a file in the root, as it always was).
    if (joined.empty() || (joined.back() != '\\' && joined.back() != '/')) joined += '/';
    joined += trimmed(nameCp850);
    return hostPath(cp850ToUtf8(joined));
}

Bytes pathText(const fs::path& host) { return utf8ToCp850(host.u8string()); }

Bytes filePathText(std::string_view folderCp850, std::string_view nameCp850) {
    return pathText(filePath(folderCp850, nameCp850));
}

std::string safeBaseName(std::string_view name) {
    const size_t cut = name.find('\0');
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    const size_t sep = name.find_last_of("/\\:");
    if (sep != std::string_view::npos) name = name.substr(sep + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name == "." || name == "..") return {};
    return std::string(name);
}

std::u8string composedName(std::u8string_view name) { return utf8Of(composed(narrowUtf8(name))); }

std::u8string safeBaseName(std::u8string_view name) { return utf8Of(safeBaseName(narrowUtf8(name))); }

bool isPlainFileName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return !name.empty() && safeBaseName(name) == name;
}

namespace {

bool matchFolded(std::string_view m, std::string_view n) {
    // Iterative match with backtracking to the last "*".
    size_t mi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (mi < m.size() && m[mi] == '?') {
            // One character, however many bytes UTF-8 gives it.
            ++mi;
            ++ni;
            while (ni < n.size() && (static_cast<unsigned char>(n[ni]) & 0xC0) == 0x80) ++ni;
        } else if (mi < m.size() && m[mi] == n[ni]) {
            ++mi;
            ++ni;
        } else if (mi < m.size() && m[mi] == '*') {
            star = mi++;
            mark = ni;
        } else if (star != std::string::npos) {
            mi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == '*') ++mi;
    return mi == m.size();
}

// A mask may list several masks separated by blanks or ";" ("*.JPG *.JPEG *.BMP").
template <typename F>
void forEachMask(std::u8string_view masks, F&& f) {
    size_t pos = 0;
    while (pos < masks.size()) {
        const size_t end = std::min(masks.find_first_of(u8" ;", pos), masks.size());
        if (end > pos) f(masks.substr(pos, end - pos));
        pos = end + 1;
    }
}

}  // namespace

bool wildcardMatch(std::u8string_view mask, std::u8string_view name) {
    const std::string m = foldName(narrowUtf8(mask));
    const std::string n = foldName(narrowUtf8(name));
    if (matchFolded(m, n)) return true;
    // As on the program's home system, "NAME.*" also takes a name without extension ("*.*" is all).
    if (m.size() >= 2 && m.ends_with(".*") && n.find('.') == std::string::npos)
        return matchFolded(std::string_view(m).substr(0, m.size() - 2), n);
    return false;
}

std::vector<std::u8string> listFolder(const fs::path& folder, std::u8string_view mask, bool includeFolders) {
    std::vector<std::u8string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        const bool isFolder = it->is_directory(typeEc);
        if (isFolder && !includeFolders) continue;
        if (!isFolder && !it->is_regular_file(typeEc)) continue;
        std::u8string name = it->path().filename().u8string();
        bool match = false;
        forEachMask(mask, [&](std::u8string_view one) { match = match || wildcardMatch(one, name); });
        if (match) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::u8string& a, const std::u8string& b) {
        const std::string fa = foldName(narrowUtf8(a)), fb = foldName(narrowUtf8(b));
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}

bool fileExists(std::u8string_view programPath) {
    const fs::path host = hostPath(programPath);
    const std::u8string last = host.filename().u8string();
    if (last.find_first_of(u8"*?") != std::u8string::npos)
        return !listFolder(host.parent_path().empty() ? fs::path(".") : host.parent_path(), last).empty();
    std::error_code ec;
    return fs::is_regular_file(host, ec);
}

bool folderExists(std::u8string_view programPath) {
    std::error_code ec;
    return fs::is_directory(hostPath(programPath), ec);
}

void atomicWriteFile(const fs::path& target, std::string_view content, bool durable) {
    if (const Status s = writeFileWhole(target, content, durable); !s)
        throw std::system_error(s.failure ? s.failure->osCode : EIO, std::generic_category(),
                                "write " + target.string());
}

namespace {

// The failure of a copy: the file and the reason in the table engine's words, its record for the
// error log.
FileCopy copyFailed(FileCopy& r, int genCode, const fs::path& file, int err, bool reading) {
    ErrorRecord e;
    e.genCode = genCode;
    e.subSystem = "BASE";
    e.osCode = err;
    e.fileName = file.string();
    r.status = Status::of(e);
    r.reading = reading;
    return r;
}

}  // namespace

FileCopy copyFile(const fs::path& from, const fs::path& to, const CopyProgress& progress, CopyFlush flush) {
    FileCopy r;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return copyFailed(r, gen::Open, from, errno, true);
    ScopeExit closeIn([in] { ::close(in); });
    const auto failed = [&r](int genCode, const fs::path& file, int err, bool reading) {
        copyFailed(r, genCode, file, err, reading);
        return false;
    };
    // The bytes of `from` into out, which takes its permissions; false with r's failure.
    const auto copyInto = [&](int out) {
        struct stat st {};
        if (::fstat(in, &st) != 0) return failed(gen::Read, from, errno, true);
        ::fchmod(out, st.st_mode & 07777);
        const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
        // Blocks of about a 16th of the file, 64 KiB to 8 MiB: the progress moves also for a small
        // file, and a big one still goes in few calls.
        const size_t block = size_t(std::clamp<uint64_t>(size / 16, uint64_t(64) << 10, uint64_t(8) << 20));
        std::vector<char> buf;  // once the kernel's copy gave up: the rest by reads and writes
        off_t at = 0;
        for (;;) {
            ssize_t n = 0;
            if (buf.empty()) {
                off_t inAt = at, outAt = at;
                n = ::copy_file_range(in, &inAt, out, &outAt, block, 0);
                // A failure, or an end the file's size does not confirm: the rest by reads and
                // writes, which also tell which side failed.
                if ((n < 0 && errno != EINTR) || (n == 0 && uint64_t(at) < size)) buf.resize(block);
                if (n < 0 || !buf.empty()) continue;
            } else {
                n = ::pread(in, buf.data(), buf.size(), at);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return failed(gen::Read, from, errno, true);
                }
                for (ssize_t put = 0; put < n;) {
                    const ssize_t w = ::pwrite(out, buf.data() + put, size_t(n - put), at + put);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) return failed(gen::Write, to, w < 0 ? errno : ENOSPC, false);
                    put += w;
                    r.copied = uint64_t(at + put);
                }
            }
            if (n == 0) break;
            if (flush == CopyFlush::Along)
                ::sync_file_range(out, at, n, SYNC_FILE_RANGE_WRITE);  // a hint: the step's flush still waits
            at += n;
            r.copied = uint64_t(at);
            if (progress) progress(r.copied, std::max(size, r.copied));
        }
        // A file that turned out shorter than it was is a failed read.
        if (r.copied < size) return failed(gen::Read, from, EIO, true);
        return true;
    };
    if (flush == CopyFlush::Whole) {
        // The bytes go into a temporary file beside the target, which takes its name at the end.
        bool made = false;
        const Status placed = replaceFileWhole(to,
                                               [&](int out) {
                                                   made = true;
                                                   return copyInto(out) ? Status::okay() : r.status;
                                               },
                                               {.flush = ReplaceRules::Flush::Durable, .keepMode = false});
        // A failure of the copy itself is in r already; one to make, flush or rename the temporary
        // names the target.
        if (!placed && r.status)
            failed(made ? gen::Write : gen::Create, to, placed.failure ? placed.failure->osCode : EIO, false);
        return r;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return copyFailed(r, gen::Create, to, errno, false);
    bool copied = copyInto(out);
    if (::close(out) != 0 && copied) copied = failed(gen::Write, to, errno, false);
    // A failed copy leaves nothing of itself.
    if (!copied) ::unlink(to.c_str());
    return r;
}

std::string readWholeFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno("open " + file.string());
    std::string content;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "read " + file.string());
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

namespace {

// A step of file work that threw a system error, as the Status of that step on `file`.
Status fileStatus(const fs::path& file, int genCode, const char* operation, const std::function<void()>& step) {
    try {
        step();
        return Status::okay();
    } catch (const std::system_error& e) {
        Status s = fileFailure(file, e.code(), genCode, operation);
        s.failure->description = e.what();
        return s;
    }
}

}  // namespace

Status writeFileWhole(const fs::path& target, std::string_view content, bool durable) {
    return replaceFileWhole(target, [&](int fd) { return writeAllTo(fd, content, target); },
                            {.flush = durable ? ReplaceRules::Flush::Durable : ReplaceRules::Flush::None});
}

FileContents readFileWhole(const fs::path& file) {
    FileContents read;
    read.status = fileStatus(file, gen::Read, "READ", [&] { read.bytes = readWholeFile(file); });
    return read;
}

}  // namespace korvan
