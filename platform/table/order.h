#pragma once
// The meeting point of tables and their orders (index files). A table keeps an order list per work
// area; it tells every attached order about appends and changed records (maintenance) and asks the
// controlling order for positions when it navigates in key order. NTX files implement this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvan::db {

class Table;

class Order {
public:
    virtual ~Order() = default;

    // Identity as shown to the program.
    virtual std::string fileName() const = 0;  // base name without folder and extension, upper case
    virtual std::string keyText() const = 0;   // the key expression as stored in the file
    virtual bool unique() const = 0;
    virtual bool handFilled() const = 0;  // keys only through addKey/removeKey, never maintained
    // Whether the order holds every record of the table once (maintained, without a condition, not
    // unique): walking it then meets the same records as record order does.
    virtual bool holdsEveryRecord() const { return false; }
    virtual int keyLength() const = 0;

    // Maintenance, called by the table with whole record images (deletion flag byte first). The
    // order computes old and new keys itself and changes its tree only when they differ.
    virtual void recordAppended(uint32_t recno, const char* record) = 0;
    virtual void recordChanged(uint32_t recno, const char* oldRecord, const char* newRecord) = 0;

    // Hand-filled orders: add or remove the key of the given record.
    virtual void addKey(uint32_t recno, const char* record) = 0;
    virtual void removeKey(uint32_t recno, const char* record) = 0;

    // Key-order positions, each answering a record number (0 when there is none).
    virtual uint32_t first() = 0;
    virtual uint32_t last() = 0;
    // The neighbour of recno in key order; record is recno's current image (to find its key).
    virtual uint32_t next(uint32_t recno, const char* record) = 0;
    virtual uint32_t prev(uint32_t recno, const char* record) = 0;
    // First record whose key starts with the given key bytes (a shorter key is a prefix); 0 when none.
    virtual uint32_t seek(std::string_view key) = 0;
    // 1-based position of recno in key order and the number of keys.
    virtual uint32_t keyNo(uint32_t recno, const char* record) = 0;
    virtual uint32_t keyCount() = 0;
    // The key bytes of a record image; the table uses it to tell whether the record a seek reaches
    // past records its filter hides still matches. Empty when the order cannot say.
    virtual std::string keyOf(uint32_t recno, const char* record) {
        (void)recno;
        (void)record;
        return {};
    }

    // Called by the table before the first change of its records reaches the disk, so that an order
    // can note that it is in use for writing (a crash in between is then found by the next open).
    virtual void beginWriting() {}
    // Called by the table before a changed record image reaches the disk (oldRecord nullptr: a new
    // record). An order that may change with it notes that it is in use for writing as above; an
    // order the change leaves as it is (no key of it moves) need not, so a run of changes that
    // moves no key leaves the order files untouched.
    virtual void beforeChange(uint32_t recno, const char* oldRecord, const char* newRecord) {
        (void)recno;
        (void)oldRecord;
        (void)newRecord;
        beginWriting();
    }

    // Shared use with other processes: called around reads and updates by the table.
    virtual void lockForRead() {}
    virtual void lockForWrite() {}
    virtual void unlock() {}
    // A run of record writes (Table::beginBulkWrite): the order may keep its write lock and its
    // changed pages from beginBatch to endBatch instead of writing them after each record.
    virtual void beginBatch() {}
    virtual void endBatch() {}
    virtual void flush() = 0;

    // Going back after a failed write (Table::revert, exclusive tables). committed(): the table's
    // changes so far are on the disk, the order's written pages among them. revert(): the table is
    // back at its last commit; the order drops what it has not written and answers whether it is
    // as the table's records are again. It is not when it wrote pages since the commit, or when
    // recordsMoved (records were written into the table file since, which the table cannot take
    // back) and it is in use for writing. outOfStep(): the table lost records the order may hold
    // keys of. An order that is not as the records are keeps its "in use for writing" mark, so that
    // the next open rebuilds it.
    virtual void committed() {}
    virtual bool revert(bool recordsMoved) { return !recordsMoved; }
    virtual void outOfStep() {}
};

using OrderPtr = std::unique_ptr<Order>;

}  // namespace korvan::db
