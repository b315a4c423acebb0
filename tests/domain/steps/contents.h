#pragma once
// What the files of a shop hold at one moment, for the oracle of the kill matrix: every file below a
// root by its path below it, with a hash of its whole content, its size and its inode. Which files a
// user sees: every file but the temporaries of the program (and what their writers made beside them)
// and the records of its steps.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/temporaries.h"

namespace korvan::domain::steps::testing {

namespace fs = std::filesystem;

struct FileState {
    uint64_t hash = 0;
    uint64_t size = 0;
    ino_t inode = 0;
    bool readable = true;
    friend bool operator==(const FileState& a, const FileState& b) {
        return a.hash == b.hash && a.size == b.size && a.readable == b.readable;
    }
};

// Every file below a root (no folders), by its path below it ("daten/INVENT42.DBF").
using Files = std::map<std::string, FileState>;

// A content: the hash of the bytes and their number.
using Content = std::pair<uint64_t, uint64_t>;
inline Content contentOf(const FileState& f) { return {f.hash, f.size}; }

namespace detail {

// Read whole each time: a file written twice within one tick of the clock keeps its times. A file
// another program holds with a lease is opened once it gave way (tests/support/leaseholder.h).
inline std::optional<uint64_t> hashOfFile(const fs::path& file, const struct stat& st) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EWOULDBLOCK && S_ISREG(st.st_mode))
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != bytes.size()) return std::nullopt;
    return std::hash<std::string_view>{}(bytes) ^ (uint64_t(bytes.size()) * 0x9E3779B97F4A7C15ull);
}

inline void lookInto(const fs::path& folder, const fs::path& root, Files& files) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            lookInto(it->path(), root, files);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        FileState f;
        f.size = uint64_t(st.st_size);
        f.inode = st.st_ino;
        if (const std::optional<uint64_t> h = hashOfFile(it->path(), st)) f.hash = *h;
        else f.readable = false;
        files[it->path().lexically_relative(root).string()] = f;
    }
}

}  // namespace detail

// What every file below root holds now.
inline Files look(const fs::path& root) {
    Files files;
    detail::lookInto(root, root, files);
    return files;
}

// Whether the file is a temporary of the program (temporaries.h), or made beside one under its name
// and a suffix (a table engine's copy into it, its memo file, its record journal).
inline bool ofATemporary(std::string_view name) {
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        const size_t end = name.find('.', dot + 1);
        if (readTemporaryName(name.substr(0, end == std::string_view::npos ? name.size() : end))) return true;
    }
    return false;
}

// Whether the record of a step ("STEP-<hex>.LOG", "STEP-<hex>.TELL").
inline bool aStepRecord(std::string_view name) { return name.starts_with("STEP-"); }

// A file the user sees: a name of his, not a temporary or a record of the program, nor the record
// journal a table keeps beside it while it is written.
inline bool visible(const std::string& rel) {
    const std::string name = fs::path(rel).filename().string();
    return !ofATemporary(name) && !aStepRecord(name) && !name.ends_with(".JRN") && !name.ends_with(".jrn");
}

// An order file: built from its table, anew by the open where it is missing.
inline bool anOrderFile(const std::string& rel) {
    const std::string ext = fs::path(rel).extension().string();
    return ext == ".NTX" || ext == ".ntx";
}

}  // namespace korvan::domain::steps::testing
