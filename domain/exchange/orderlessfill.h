#pragma once
// An exchange import into an empty stocktaking file (a new stocktaking from an exchange file, a
// station that holds nothing yet) appends its records to a file without orders, which are built
// once at the end from all records (StagedStocktaking), instead of putting every record into eight
// orders as it comes. The article lookup of the import, a seek in order 1, is answered from the
// article numbers appended so far.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/table/ntx.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

class OrderlessFill {
public:
    // Answers the lookup itself when the table is empty and has no orders; otherwise everything
    // goes through order 1 as it always has.
    explicit OrderlessFill(db::Table& iv);
    OrderlessFill(const OrderlessFill&) = delete;
    OrderlessFill& operator=(const OrderlessFill&) = delete;

    bool active() const { return active_; }

    // The article's record as a seek of the number padded to 20 in order 1 finds it (in an empty
    // file filled by this import every article has one record), made current; false and the end
    // of the file when there is none.
    bool seek(std::string_view artnum);
    // The current record was appended and its article number written: it is found from now on.
    void appended();
    // The lookup ends: its memory goes back before the orders are built over the records.
    void finish();

private:
    static constexpr std::size_t kNumber = 20;  // the article number's width, the lookup's key
    // The numbers are kept in pieces of 2 MiB taken from the system and given back whole when the
    // lookup ends, so that a million numbers neither grow by copying nor stay with the process
    // while the orders are built.
    static constexpr std::size_t kPieceBytes = std::size_t(2) << 20;
    static constexpr std::size_t kPieceNumbers = kPieceBytes / kNumber;
    const char* numberOf(uint32_t recno) const {
        const std::size_t i = recno - 1;
        return numbers_[i / kPieceNumbers].data() + i % kPieceNumbers * kNumber;
    }
    uint32_t* slotArray() const { return reinterpret_cast<uint32_t*>(slots_.data()); }
    uint32_t find(std::string_view number) const;
    void grow();

    db::Table& iv_;
    bool active_ = false;
    int artnum_ = 0;
    std::vector<db::NtxMemory> numbers_;  // the article number of record n, by pieces
    uint32_t stored_ = 0;                 // the numbers kept
    db::NtxMemory slots_;                 // open addressing by the number's hash: a record number, 0 free
    std::size_t slotCount_ = 0;
    uint32_t used_ = 0;
};

}  // namespace korvan::domain::exchange
