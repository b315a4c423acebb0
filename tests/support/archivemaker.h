#pragma once
// Test archives: ZIP and 7z made by libarchive's writer, CAB written by hand (libarchive has no CAB
// writer): one uncompressed folder with one data block and no checksum, as the cabinet layout
// allows. A stub of bytes may be put in front of any of them, as a self-extracting program has.

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvan::testing {

enum class ArchiveKind { Zip, SevenZip, Cab };

struct Member {
    std::string name;
    std::string data;
    bool directory = false;
};

inline std::string archiveBytes(ArchiveKind kind, const std::vector<Member>& members) {
    if (kind == ArchiveKind::Cab) {
        auto u16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
        auto u32 = [&](std::string& s, uint32_t v) { u16(s, uint16_t(v & 0xFFFF)), u16(s, uint16_t(v >> 16)); };
        std::string files, data;
        uint16_t count = 0;
        for (const Member& m : members) {
            if (m.directory) continue;
            u32(files, uint32_t(m.data.size()));
            u32(files, uint32_t(data.size()));
            u16(files, 0);       // folder 0
            u16(files, 0x5A21);  // a date
            u16(files, 0);       // time
            u16(files, 0x20);    // archive attribute
            files += m.name;
            files += '\0';
            data += m.data;
            ++count;
        }
        const uint32_t filesAt = 36 + 8;
        const uint32_t dataAt = filesAt + uint32_t(files.size());
        const uint32_t total = dataAt + 8 + uint32_t(data.size());
        std::string out = "MSCF";
        u32(out, 0), u32(out, total), u32(out, 0), u32(out, filesAt), u32(out, 0);
        out += char(3), out += char(1);
        u16(out, 1), u16(out, count), u16(out, 0), u16(out, 0), u16(out, 0);
        u32(out, dataAt), u16(out, 1), u16(out, 0);  // the folder: one block, stored
        out += files;
        u32(out, 0), u16(out, uint16_t(data.size())), u16(out, uint16_t(data.size()));
        out += data;
        return out;
    }
    archive* a = archive_write_new();
    if (kind == ArchiveKind::Zip) archive_write_set_format_zip(a);
    else archive_write_set_format_7zip(a);
    std::vector<char> buffer(1 << 22);
    size_t used = 0;
    if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open_memory");
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, m.directory ? 0 : la_int64_t(m.data.size()));
        archive_write_header(a, e);
        if (!m.directory && !m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in for a self-extracting program's stub: "MZ" and some bytes of code. libarchive looks
// for a 7z archive behind such a stub only from offset 0x27000 on, where real 7z extractor stubs
// end, so the default size is beyond that.
inline std::string programStub(size_t size = 0x28000) {
    std::string stub = "MZ";
    for (size_t i = 2; i < size; ++i) stub += char((i * 37 + 11) & 0xFF);
    return stub;
}

// A ZIP archive of one stored member whose headers claim `claimed` bytes while it holds `data`:
// what a compression bomb states before a byte of it is read.
inline std::string zipClaimingSize(const std::string& name, uint32_t claimed, const std::string& data) {
    auto u16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    std::string local, central, end;
    u32(local, 0x04034b50), u16(local, 20), u16(local, 0), u16(local, 0), u16(local, 0), u16(local, 0x5A21);
    u32(local, 0), u32(local, claimed), u32(local, claimed), u16(local, uint32_t(name.size())), u16(local, 0);
    local += name + data;
    u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0x5A21), u32(central, 0), u32(central, claimed), u32(central, claimed);
    u16(central, uint32_t(name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
    u32(central, 0), u32(central, 0);
    central += name;
    u32(end, 0x06054b50), u16(end, 0), u16(end, 0), u16(end, 1), u16(end, 1);
    u32(end, uint32_t(central.size())), u32(end, uint32_t(local.size())), u16(end, 0);
    return local + central + end;
}

inline void makeArchive(const std::filesystem::path& file, ArchiveKind kind, const std::vector<Member>& members,
                        const std::string& stub = {}) {
    writeFile(file, stub + archiveBytes(kind, members));
}

}  // namespace korvan::testing
