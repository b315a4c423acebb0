#pragma once
// Tables written byte by byte as another program may lay them out (any field length), for the
// table tests and the table fuzz target's seeds. No test framework here.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawtable {

struct Field {
    const char* name;
    char type;
    int length;
    int decimals;
};

// A dBASE III table: records hold their fields' bytes as given, padded with blanks or cut; a leading
// "*" in a record's first value marks it deleted (the "*" is no part of the value). memo sets the
// memo flag of the header.
inline std::string dbfBytes(const std::vector<Field>& fields, const std::vector<std::vector<std::string>>& records,
                            bool memo) {
    std::string desc;
    int recLen = 1;
    for (const Field& f : fields) {
        std::string d(32, '\0');
        std::memcpy(d.data(), f.name, std::strlen(f.name));
        d[11] = f.type;
        d[16] = char(f.length & 0xFF);
        d[17] = char(f.type == 'C' ? (f.length >> 8) : f.decimals);
        desc += d;
        recLen += f.length;
    }
    std::string h(32, '\0');
    h[0] = char(memo ? 0x83 : 0x03);
    h[1] = 126, h[2] = 12, h[3] = 1;
    h[4] = char(records.size());
    const int headerLen = 32 + int(desc.size()) + 1;
    h[8] = char(headerLen & 0xFF), h[9] = char(headerLen >> 8);
    h[10] = char(recLen & 0xFF), h[11] = char(recLen >> 8);
    std::string out = h + desc + "\r";
    for (const auto& r : records) {
        const bool deleted = !r.empty() && !r[0].empty() && r[0][0] == '*';
        out += deleted ? '*' : ' ';
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < r.size() ? r[i].substr(i == 0 && deleted ? 1 : 0) : std::string();
            v.resize(size_t(fields[i].length), ' ');
            out += v;
        }
    }
    out += '\x1A';
    return out;
}

// Its memo file: the texts from block 1 on, each ended by 1A 1A and filled up to whole blocks.
inline std::string dbtBytes(const std::vector<std::string>& texts) {
    std::string m(512, '\0');
    uint32_t next = 1;
    for (const std::string& t : texts) {
        std::string block = t + "\x1A\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        m += block;
        next += uint32_t(block.size() / 512);
    }
    for (int i = 0; i < 4; ++i) m[size_t(i)] = char((next >> (8 * i)) & 0xFF);
    return m;
}

}  // namespace rawtable
