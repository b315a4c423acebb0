/*
 * Builds dBASE-style record images in memory for the evaluator tests and serves them through
 * RecordSource and DataContext. MemTable turns a field list into byte offsets and keeps each
 * record as a string whose byte 0 is the deletion flag. Its chained builders write into the
 * current record, which current() hands out with a 1-based record number. MemContext keeps
 * pointers to the added tables, the selected one, a generation counter and its own variables, and
 * it resolves aliases and variable names without regard to case. Tables must outlive any context
 * they are added to.
 */
#pragma once
// In-memory tables for the evaluator tests: dBASE record images built from a field list, a current
// record, and a context with aliases, a selected table and variables of its own.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/expr/source.h"

namespace korvan::expr::test {

// One field of a layout: its width in characters, and its decimals for numbers. The one-letter
// type is copied into FieldRef unchanged.
struct Field {
    const char* name;
    char type;
    int length;
    int decimals;
};

// The stocktaking record as the program lays it out (domain/stocktake/stocktakinglayout.h): 28
// fields, 381 bytes with the deletion flag.
inline const std::vector<Field>& stocktakingLayout() {
    // The lambda runs once, on the first call, and every later call returns the same vector.
    static const std::vector<Field> f = [] {
        std::vector<Field> out;
        for (const db::FieldSpec& s : domain::stocktake::stocktakingFields())
            out.push_back({s.name.c_str(), s.type, s.length, s.decimals});
        return out;
    }();
    return f;
}

// The article pool: every field holds text.
inline std::vector<Field> poolLayout() {
    std::vector<Field> f;
    // lengths[i] belongs to names[i]. Both arrays hold 17 entries, which is the bound of the loop
    // below.
    static const int lengths[] = {13, 40, 10, 10, 30, 60, 40, 13, 13, 2, 20, 7, 7, 30, 10, 10, 60};
    static const char* names[] = {"FELD1",  "FELD2",  "FELD3",  "FELD4",  "FELD5",  "FELD6",
                                  "FELD7",  "FELD8",  "FELD9",  "FELD10", "FELD11", "FELD12",
                                  "FELD13", "FELD14", "FELD15", "FELD16", "FELD17"};
    for (int i = 0; i < 17; ++i) f.push_back({names[i], 'C', lengths[i], 0});
    return f;
}

class MemTable : public RecordSource {
public:
    // Fields are laid out back to back from offset 1, because byte 0 is the deletion flag. In the
    // pool layout FELD1 takes bytes 1..13, FELD2 starts at 14 and FELD3 at 54. The 17 widths sum
    // to 375, so the record length is 376.
    MemTable(std::string alias, std::vector<Field> fields) : alias_(std::move(alias)), fields_(std::move(fields)) {
        uint32_t off = 1;
        for (const Field& f : fields_) {
            FieldRef r;
            r.type = f.type;
            r.length = uint16_t(f.length);
            r.decimals = uint8_t(f.decimals);
            r.offset = off;
            // Keys are upper-cased so that findField ignores case. A repeated name replaces the
            // earlier entry, while the offset still advances.
            refs_[upper(f.name)] = r;
            off += uint32_t(f.length);
        }
        length_ = off;
        // The all-space image is used for every new record, and it is what current() returns when
        // no record is current.
        blank_.assign(length_, ' ');
    }

    // ---- RecordSource
    std::string_view alias() const override { return alias_; }
    bool findField(std::string_view name, FieldRef& out) const override {
        auto it = refs_.find(upper(std::string(name)));
        if (it == refs_.end()) return false;
        out = it->second;
        return true;
    }
    uint32_t recordLength() const override { return length_; }
    RecordView current() const override {
        // Past the last record, or on an empty table, the blank image comes back with number
        // count+1, one beyond the end.
        if (cur_ < records_.size()) return {records_[cur_].data(), uint32_t(cur_ + 1)};
        return {blank_.data(), uint32_t(records_.size() + 1)};
    }

    // ---- building records
    MemTable& append() {
        // The new blank record becomes current, so the chained setters fill it.
        records_.push_back(blank_);
        cur_ = records_.size() - 1;
        return *this;
    }
    MemTable& go(std::size_t recno) {
        // recno is 1-based and is not checked here. An out-of-range number makes image() throw and
        // makes current() return the blank image.
        cur_ = recno - 1;
        return *this;
    }
    std::size_t count() const { return records_.size(); }
    // at() throws std::out_of_range when cur_ names no record, for example before the first
    // append.
    std::string& image() { return records_.at(cur_); }

    MemTable& c(const char* name, const std::string& text) {
        FieldRef f = ref(name);
        // Text is cut or space-padded to the field width, so "4711" in a width-20 field becomes
        // 4711 followed by 16 spaces.
        std::string v = text.substr(0, f.length);
        v.resize(f.length, ' ');
        image().replace(f.offset, f.length, v);
        return *this;
    }
    MemTable& n(const char* name, double value) {
        FieldRef f = ref(name);
        // The 400 spare bytes leave room for %f output wider than the field, since %f prints every
        // integer digit.
        std::string buf(std::size_t(f.length) + 400, '\0');
        // The value is right-justified to the width with the field's decimals: -3.5 in a 10-wide,
        // 2-decimal field gives five spaces and -3.50.
        int n = std::snprintf(buf.data(), buf.size(), "%*.*f", int(f.length), int(f.decimals), value);
        buf.resize(std::size_t(n > 0 ? n : 0));
        // Output wider than the field keeps only its leftmost length characters.
        image().replace(f.offset, f.length, buf.substr(0, f.length));
        return *this;
    }
    MemTable& d(const char* name, const char* yyyymmdd) {
        FieldRef f = ref(name);
        // A date is stored as the first eight characters of its YYYYMMDD text, whatever the field
        // width.
        image().replace(f.offset, 8, std::string(yyyymmdd).substr(0, 8));
        return *this;
    }
    MemTable& l(const char* name, bool value) {
        // A logical takes one byte, T or F.
        image()[ref(name).offset] = value ? 'T' : 'F';
        return *this;
    }
    MemTable& del(bool deleted = true) {
        // An asterisk in byte 0 marks the record deleted; a space marks it live.
        image()[0] = deleted ? '*' : ' ';
        return *this;
    }

    FieldRef ref(const char* name) const {
        FieldRef f;
        findField(name, f);
        return f;
    }

private:
    static std::string upper(std::string s) {
        // Casting to unsigned char keeps bytes above 0x7F, such as the code-page umlauts, valid
        // input for std::toupper.
        for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }
    std::string alias_;
    std::vector<Field> fields_;
    std::map<std::string, FieldRef> refs_;
    std::vector<std::string> records_;
    std::string blank_;
    // A zero-based index into records_; current() reports it plus one.
    std::size_t cur_ = 0;
    uint32_t length_ = 1;
};

class MemContext : public DataContext {
public:
    // Only the pointer is stored, so the table must stay alive while the context is in use.
    void add(MemTable& t) { tables_.push_back(&t); }
    // Each change to what selected() or sourceByAlias() returns increments generation_, which
    // generation() reports.
    void select(MemTable* t) {
        selected_ = t;
        ++generation_;
    }
    void reopen() { ++generation_; }
    void remove(MemTable& t) {
        // std::erase drops every entry that holds this pointer.
        std::erase(tables_, &t);
        ++generation_;
    }

    RecordSource* sourceByAlias(std::string_view alias) override {
        for (MemTable* t : tables_) {
            // The first table whose alias matches without regard to case wins.
            if (sameName(t->alias(), alias)) return t;
        }
        return nullptr;
    }
    RecordSource* selected() override { return selected_; }
    uint64_t generation() const override { return generation_; }
    const Value* variable(std::string_view name) override {
        for (auto& [k, v] : vars_) {
            // Variables of this context shadow the process-wide lookup.
            if (sameName(k, name)) return &v;
        }
        return DataContext::variable(name);  // the process-wide lookup
    }

    // A name already present, in any case, is overwritten in place, so setting "artnum" after
    // "ARTNUM" keeps one entry. The generation is not changed.
    void set(const std::string& name, Value v) {
        for (auto& [k, old] : vars_) {
            if (sameName(k, name)) {
                old = std::move(v);
                return;
            }
        }
        vars_.emplace_back(name, std::move(v));
    }

private:
    static bool sameName(std::string_view a, std::string_view b) {
        // Names of different lengths cannot match. Otherwise the bytes are compared after
        // std::toupper.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
    std::vector<MemTable*> tables_;
    MemTable* selected_ = nullptr;
    uint64_t generation_ = 1;
    std::vector<std::pair<std::string, Value>> vars_;
};

}  // namespace korvan::expr::test
