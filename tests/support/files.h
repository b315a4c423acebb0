#pragma once
// Files a test writes and looks at independently of the program: a file written byte for byte, a
// folder that refuses new files, reads of an open file made to fail, a ZIP archive's members and a
// file's MD5 as outside programs see them, and a field of a dBASE record as the disk holds it now.
// Header only and window-free: the domain's tests and the dialogs' tests use it alike (a file's
// bytes are read with fileBytes of tests/support/filebytes.h).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/text.h"
#include "support/command.h"
#include "support/filebytes.h"

namespace korvan::testsupport {

// Writes the bytes as the whole file.
inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Makes a folder refuse new files, also for root (immutable flag); false when the file system
// cannot.
inline bool makeReadOnly(const std::filesystem::path& folder, bool on) {
    namespace fs = std::filesystem;
    if (on) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0) {
        if (!on) fs::permissions(folder, fs::perms::owner_all);
        return true;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    if (!on) fs::permissions(folder, fs::perms::owner_all);
    return ok;
}

// Makes every further read of the file, where this process has it open, fail (EBADF): a write-only
// descriptor takes the place of the open one. False when the file is not open.
inline bool failReadsOf(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != file) continue;
        const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (writeOnly < 0) return false;
        found = ::dup2(writeOnly, std::stoi(entry.path().filename().string())) >= 0;
        ::close(writeOnly);
    }
    return found;
}

// The members of a ZIP archive (read by Python's zipfile, which checks every member) with the MD5
// of their content, one "name md5" line each, by name.
inline std::string zipListing(const std::filesystem::path& zip) {
    return korvan::testing::runCommand(
        std::string(KORVAN_TEST_PYTHON) +
        " -c \"import zipfile,sys,hashlib\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in sorted(z.infolist(), key=lambda i: i.filename): print(i.filename, hashlib.md5(z.read(i)).hexdigest())\" " +
        zip.string() + " 2>&1");
}

// The MD5 of the file's bytes as md5sum gives it.
inline std::string md5(const std::filesystem::path& file) {
    return korvan::testing::runCommand("md5sum " + file.string() + " 2>&1").substr(0, 32);
}

// A numeric or character field of a record of a dBASE table as the file on the disk holds it now
// (trimmed), read from its bytes without the program's table code; "?" when there is none.
inline std::string diskField(const std::filesystem::path& file, uint32_t recno, const std::string& name) {
    const std::string bytes = korvan::testing::fileBytes(file);
    if (bytes.size() < 32) return "?";
    auto u16 = [&](std::size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    const unsigned header = u16(8), length = u16(10);
    unsigned offset = 1;
    for (std::size_t d = 32; d + 32 <= header && bytes[d] != '\r'; d += 32) {
        const std::string field(bytes.data() + d, strnlen(bytes.data() + d, 11));
        const unsigned width = uint8_t(bytes[d + 16]);
        if (upper(field) == upper(name)) {
            const std::size_t at = header + std::size_t(recno - 1) * length + offset;
            if (at + width > bytes.size()) return "?";
            return alltrim(bytes.substr(at, width));
        }
        offset += width;
    }
    return "?";
}

}  // namespace korvan::testsupport
