#pragma once
// The fields of an article's record as the article dialogs read and write them, without any window:
// the name converted for display and back by CONV, a number stored with its field's decimals. With
// a record number the record is read or written wherever the file stands meanwhile, and the current
// record stays as it was. counting::articleLink (counting/counting.h) makes data links of them.

#include <cstdint>
#include <string_view>

#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::domain::counting {

// The field of the record given (the current record when 0); ARTBEZ converted for display.
Value readArticleField(std::string_view field, uint32_t recno = 0);
// Stores the value in the field of the record given (the current record when 0); ARTBEZ is
// converted for storage, a number gets the field's decimals. A write that fails is answered.
Status writeArticleField(std::string_view field, const Value& value, uint32_t recno = 0);

}  // namespace korvan::domain::counting
