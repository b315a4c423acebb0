/*
 * Keeps open tables in numbered work areas held in one process-wide map, with one area number
 * marked as selected and a generation counter that opening, selecting and closing all increase, so
 * callers can tell something changed. Tables are reached by area number or by alias, and aliases
 * are compared without ASCII case. Each Table is owned by the map, so erasing an entry or clearing
 * the map destroys it. open and openAlone report failures in a Status, while area and current
 * raise an error and then throw when nothing is found.
 */
#include "platform/table/workarea.h"

#include <map>
#include <stdexcept>

#include "platform/core/error.h"
#include "platform/table/dbfio.h"

namespace korvan::db {

namespace {

// selected starts at 1 and need not name an area that holds a table.
struct Areas {
    std::map<int, std::unique_ptr<Table>> open;
    int selected = 1;
    uint64_t generation = 1;  // counts opens, closes and selections
};

// Created on first use; every function below works on this one instance.
Areas& areas() {
    static Areas a;
    return a;
}

// Walks the keys in ascending order while they run 1, 2, 3 and so on, and the first gap is free.
// With areas 1, 2 and 4 open it answers 3; with none open it answers 1.
int firstFree() {
    int n = 1;
    for (const auto& [k, t] : areas().open) {
        if (k != n) break;
        ++n;
    }
    return n;
}

// Only ASCII letters are folded, so aliases with any other bytes must match exactly.
char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool sameAlias(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

[[noreturn]] void notInUse(int n) {
    io::raise(gen::NoTable, 1002, "WORKAREA", "Arbeitsbereich nicht belegt: " + std::to_string(n), {}, 0, false);
    throw std::logic_error("work area " + std::to_string(n) + " is not in use");
}

}  // namespace

Status open(int area, const fs::path& file, std::string_view alias, Share share, bool readOnly) {
    Areas& a = areas();
    ++a.generation;
    if (area == 0) area = firstFree();
    a.selected = area;
    // The erase comes before the alias check, so an open whose alias is already taken still leaves
    // this area empty and selected. It also means the area's old alias no longer blocks reopening
    // under the same name.
    a.open.erase(area);  // a table open there is closed first
    // Without an alias, the file name without its extension is used: a path ending in stock.dbf
    // gives stock.
    std::string name = alias.empty() ? fs::path(file).stem().string() : std::string(alias);
    if (areaOf(name) != 0)
        return Status::of(io::errorRecord(gen::Arg, 1009, "DBUSEAREA", "Alias schon vergeben: " + name, file.string()));
    Opened opened = openAlone(file, share, readOnly, name);
    // Only a table that actually opened goes into the map; on failure the area stays empty.
    if (opened.table) a.open[area] = std::move(opened.table);
    return opened.status;
}

Opened openAlone(const fs::path& file, Share share, bool readOnly, std::string_view alias) {
    OpenStatus status;
    Opened opened;
    opened.table = Table::tryOpen(file, share, readOnly, alias, status);
    if (opened.table) return opened;
    if (status.error) {
        // A refused open keeps the engine's error record but reports the code InUse.
        opened.status = Status::of(*status.error);
        if (status.refused) opened.status.code = Status::Code::InUse;
    } else {
        // The engine always says why; should it not, the open still failed.
        opened.status = Status::of(io::errorRecord(gen::Open, 1001, "DBUSEAREA", "Datei nicht offen", file.string()));
    }
    return opened;
}

int select() { return areas().selected; }

int select(int area) {
    int prev = areas().selected;
    ++areas().generation;
    // The area need not hold a table; used() tells whether it does.
    areas().selected = area == 0 ? firstFree() : area;
    return prev;
}

int select(std::string_view alias) {
    int prev = areas().selected;
    ++areas().generation;
    // An unknown alias leaves the selection unchanged and answers 0, although generation has
    // already been increased.
    if (int n = areaOf(alias)) areas().selected = n;
    else return 0;
    return prev;
}

int areaOf(std::string_view alias) {
    for (const auto& [k, t] : areas().open)
        if (sameAlias(t->alias(), alias)) return k;
    return 0;
}

bool used() { return used(areas().selected); }
bool used(int area) { return areas().open.count(area) > 0; }

Table* find(int n) {
    auto it = areas().open.find(n);
    return it == areas().open.end() ? nullptr : it->second.get();
}
Table* find(std::string_view alias) {
    int n = areaOf(alias);
    return n ? find(n) : nullptr;
}

Table& current() { return area(areas().selected); }
Table& area(int n) {
    if (Table* t = find(n)) return *t;
    notInUse(n);
}
Table& area(std::string_view alias) {
    if (Table* t = find(alias)) return *t;
    io::raise(gen::NoTable, 1002, "WORKAREA", "Alias existiert nicht: " + std::string(alias), {}, 0, false);
    throw std::logic_error("alias " + std::string(alias) + " does not exist");
}

void close() { close(areas().selected); }
void close(int area) {
    ++areas().generation;
    areas().open.erase(area);
}
void closeAll() {
    ++areas().generation;
    areas().open.clear();
}

uint64_t generation() { return areas().generation; }

// Example going forward: on record 8 of 10 with n = 3, the code moves to 9, then to 10, then hits
// eof and steps back to 10, so it answers 2.
int skipRows(Table* t, int n) {
    if (!t || t->recCount() == 0) return 0;
    if (n == 0) {
        t->skip(0);
        return 0;
    }
    int moved = 0;
    const int step = n > 0 ? 1 : -1;
    while (moved != n) {
        if (step > 0) {
            t->skip(1);
            if (t->eof()) {
                t->skip(-1);
                break;
            }
        } else {
            // A backward step counts only if it neither sets bof nor leaves the record number
            // unchanged. The step that fails is not counted.
            const uint32_t here = t->recNo();
            t->skip(-1);
            if (t->bof() || t->recNo() == here) break;
        }
        moved += step;
    }
    return moved;
}

}  // namespace korvan::db
