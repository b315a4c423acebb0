#pragma once
// Two independent looks at a DBF file another program reads: the raw record bytes by the field
// layout of its header, and the values the Python reader dbfread sees.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/filebytes.h"
#include "support/tempfolder.h"

namespace korvan::testing {

namespace fs = std::filesystem;

// The raw view of a DBF file: field layout from its header and the record images.
struct RawDbf {
    struct Field {
        std::string name;
        char type;
        int offset;
        int length;
    };
    std::vector<Field> fields;
    std::vector<std::string> records;

    explicit RawDbf(const fs::path& p) {
        const std::string b = fileBytes(p);
        if (b.size() < 32) return;
        auto u16 = [&](size_t at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
        const uint32_t count = uint32_t(uint8_t(b[4])) | uint32_t(uint8_t(b[5])) << 8 | uint32_t(uint8_t(b[6])) << 16 |
                               uint32_t(uint8_t(b[7])) << 24;
        const int header = u16(8), length = u16(10);
        int offset = 1;
        for (size_t at = 32; at + 32 <= size_t(header) && b[at] != '\r'; at += 32) {
            Field f;
            f.name = std::string(b.data() + at, strnlen(b.data() + at, 11));
            f.type = b[at + 11];
            f.length = uint8_t(b[at + 16]);
            f.offset = offset;
            offset += f.length;
            fields.push_back(f);
        }
        for (uint32_t i = 0; i < count; ++i) records.push_back(b.substr(size_t(header) + size_t(i) * length, length));
    }
    const Field* field(const std::string& name) const {
        for (const Field& f : fields)
            if (f.name == name) return &f;
        return nullptr;
    }
    std::string value(size_t rec, const std::string& name) const {
        const Field* f = field(name);
        return f ? records[rec].substr(size_t(f->offset), size_t(f->length)) : std::string();
    }
};

// Every record of `before` is in `after` at the same place with the same bytes, except the fields
// named (and the deletion flag when flagMayChange).
inline void expectUntouchedExcept(const RawDbf& before, const RawDbf& after, const std::set<std::string>& written,
                                  bool flagMayChange) {
    ASSERT_GE(after.records.size(), before.records.size());
    ASSERT_EQ(after.fields.size(), before.fields.size());
    for (size_t r = 0; r < before.records.size(); ++r) {
        if (!flagMayChange) {
            EXPECT_EQ(after.records[r][0], before.records[r][0]) << "record " << r + 1;
        }
        for (const auto& f : before.fields) {
            if (written.count(f.name)) continue;
            EXPECT_EQ(after.value(r, f.name), before.value(r, f.name)) << "record " << r + 1 << " field " << f.name;
        }
    }
}

// What dbfread sees: per article number its deletion flag and the named fields, numbers with two
// decimals, logicals T/F, dates yyyy-mm-dd, texts without trailing blanks (CR and LF written as \r and \n).
using ReaderRows = std::map<std::string, std::map<std::string, std::string>>;

inline ReaderRows readWithDbfread(const fs::path& file, const std::string& fieldList) {
    const TempFolder folder;
    const fs::path script = folder.path / "read.py";
    {
        std::ofstream s(script);
        s << "import sys, datetime, dbfread\n"
             "t = dbfread.DBF(sys.argv[1], encoding='cp850', ignore_missing_memofile=True, lowernames=False)\n"
             "names = sys.argv[2].split(',')\n"
             "def show(v):\n"
             "    if isinstance(v, bool): return 'T' if v else 'F'\n"
             "    if isinstance(v, (int, float)): return '%.2f' % v\n"
             "    if isinstance(v, datetime.date): return v.isoformat()\n"
             "    if v is None: return ''\n"
             "    return str(v).rstrip().replace('\\r', '\\\\r').replace('\\n', '\\\\n')\n"
             "for deleted, recs in ((0, t.records), (1, t.deleted)):\n"
             "    for r in recs:\n"
             "        print('\\t'.join([str(r['ARTNUM']).rstrip(), str(deleted)] + [n + '=' + show(r[n]) for n in names]))\n";
    }
    ReaderRows rows;
    const std::string cmd =
        std::string(KORVAN_TEST_PYTHON) + " " + script.string() + " '" + file.string() + "' " + fieldList + " 2>&1";
    for (const std::string& s : outputLines(runCommand(cmd))) {
        std::vector<std::string> parts;
        std::stringstream ss(s);
        for (std::string part; std::getline(ss, part, '\t');) parts.push_back(part);
        if (parts.size() < 2) {
            ADD_FAILURE() << "dbfread: " << s;
            continue;
        }
        auto& row = rows[parts[0]];
        row["deleted"] = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            const auto eq = parts[i].find('=');
            row[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
        }
    }
    return rows;
}

// What dbfread reads of each table, one line per file in their order, all in one run of the reader:
// "<records> <deleted records> <digest>", the digest a SHA-1 over every record in file order, the
// live ones first (each with its mark and its fields in the file's order, as dbfread's values), or
// "unreadable <file>: <dbfread's error>" for a file dbfread refuses. Two files read alike for
// another program exactly when their lines are equal.
inline std::vector<std::string> readerDigests(const std::vector<fs::path>& files) {
    static const TempFolder folder;
    const fs::path script = folder.path / "digests.py";
    if (!fs::exists(script)) {
        std::ofstream(script) << "import sys, hashlib, dbfread\n"
                                 "for p in sys.argv[1:]:\n"
                                 "    try:\n"
                                 "        t = dbfread.DBF(p, encoding='cp850', lowernames=False, load=True)\n"
                                 "        h = hashlib.sha1()\n"
                                 "        for kind, recs in (('r', t.records), ('d', t.deleted)):\n"
                                 "            for r in recs: h.update((kind + repr(list(r.items()))).encode())\n"
                                 "        print(len(t.records), len(t.deleted), h.hexdigest())\n"
                                 "    except Exception as e:\n"
                                 "        print('unreadable %s: %r' % (p, e))\n";
    }
    std::vector<std::string> args = {script.string()};
    for (const fs::path& f : files) args.push_back(f.string());
    std::vector<std::string> lines = outputLines(runPython(args));
    // A reader that could not run at all says why in more lines than files; each file gets a line.
    if (lines.size() != files.size()) {
        std::string said;
        for (const std::string& l : lines) said += l + " ";
        lines.assign(files.size(), "no reading: " + said);
    }
    return lines;
}

inline std::string readerDigest(const fs::path& file) { return readerDigests({file}).front(); }

// The records without and with a deletion mark as dbfread reads them ("<records> <deleted>"), or
// what went wrong.
inline std::string readerCounts(const fs::path& file) {
    const std::string digest = readerDigest(file);
    const size_t second = digest.find(' ', digest.find(' ') + 1);
    return digest.rfind("unreadable ", 0) == 0 || digest.rfind("no reading:", 0) == 0 || second == std::string::npos
               ? digest
               : digest.substr(0, second);
}

}  // namespace korvan::testing
