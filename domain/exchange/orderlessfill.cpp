#include "domain/exchange/orderlessfill.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/core/text.h"

namespace korvan::domain::exchange {

OrderlessFill::OrderlessFill(db::Table& iv) : iv_(iv) {
    artnum_ = iv.fieldPos("ARTNUM");
    if (artnum_ == 0 || iv.field(artnum_).length != kNumber || iv.recCount() != 0 || iv.orderCount() != 0) return;
    slotCount_ = 1024;
    slots_ = db::NtxMemory(slotCount_ * sizeof(uint32_t));
    std::memset(slots_.data(), 0, slotCount_ * sizeof(uint32_t));
    active_ = true;
}

uint32_t OrderlessFill::find(std::string_view number) const {
    const size_t mask = slotCount_ - 1;
    const uint32_t* slot = slotArray();
    for (size_t i = std::hash<std::string_view>{}(number)&mask;; i = (i + 1) & mask) {
        const uint32_t r = slot[i];
        if (r == 0) return 0;
        if (std::memcmp(numberOf(r), number.data(), kNumber) == 0) return r;
    }
}

void OrderlessFill::grow() {
    const size_t oldCount = slotCount_;
    db::NtxMemory old = std::exchange(slots_, db::NtxMemory(oldCount * 2 * sizeof(uint32_t)));
    slotCount_ = oldCount * 2;
    std::memset(slots_.data(), 0, slotCount_ * sizeof(uint32_t));
    const size_t mask = slotCount_ - 1;
    uint32_t* slot = slotArray();
    const auto* before = reinterpret_cast<const uint32_t*>(old.data());
    for (size_t k = 0; k < oldCount; ++k) {
        const uint32_t r = before[k];
        if (r == 0) continue;
        size_t i = std::hash<std::string_view>{}(std::string_view(numberOf(r), kNumber)) & mask;
        while (slot[i] != 0) i = (i + 1) & mask;
        slot[i] = r;
    }
}

bool OrderlessFill::seek(std::string_view artnum) {
    if (!active_) return iv_.seek(padr(artnum, int(kNumber)));
    // The number padded to the key's width (cut to it when longer), as the seek pads it.
    char key[kNumber];
    const size_t n = std::min(artnum.size(), kNumber);
    std::memcpy(key, artnum.data(), n);
    std::memset(key + n, ' ', kNumber - n);
    const uint32_t r = find(std::string_view(key, kNumber));
    iv_.goTo(r ? r : iv_.recCount() + 1);
    return r != 0;
}

void OrderlessFill::appended() {
    if (!active_) return;
    const uint32_t r = iv_.recNo();
    // The records come one after the other from the first; anything else is a fault of the caller.
    if (r != stored_ + 1) return;
    const std::string_view number = iv_.raw(artnum_);
    if (stored_ % kPieceNumbers == 0) numbers_.emplace_back(kPieceBytes);
    std::memcpy(numbers_.back().data() + stored_ % kPieceNumbers * kNumber, number.data(), kNumber);
    ++stored_;
    // Every article has one record here: a number found gets its counts added, not a second
    // record. Should a number come twice all the same, the first record stays the one found.
    if (find(number) != 0) return;
    if (2 * (used_ + 1) > slotCount_) grow();
    const size_t mask = slotCount_ - 1;
    uint32_t* slot = slotArray();
    size_t i = std::hash<std::string_view>{}(number)&mask;
    while (slot[i] != 0) i = (i + 1) & mask;
    slot[i] = r;
    ++used_;
}

void OrderlessFill::finish() {
    if (!active_) return;
    active_ = false;
    std::vector<db::NtxMemory>().swap(numbers_);
    stored_ = 0;
    slots_ = db::NtxMemory();
    slotCount_ = 0;
}

}  // namespace korvan::domain::exchange
