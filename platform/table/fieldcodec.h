#pragma once
// Field encoding of the table engine: the bytes of a field in a record image to a value and back.
// A memo field holds only a block pointer; its text lives in the memo file (memofile.h), so memo
// texts are read and written there and only their type is checked here.

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::db::codec {

// A date field's bytes (YYYYMMDD); blanks, zeros or anything not a digit give the empty date.
Value decodeDate(std::string_view raw);

// The value of a field's bytes; not for memo fields (their bytes are a pointer).
Value decode(const FieldInfo& f, std::string_view raw);

// Raises the data type error of a value that a field cannot take; always false.
bool typeError(const FieldInfo& f, const Value& v, const std::string& fileName);

// Encodes v into the field's bytes (out holds f.length bytes); false after raising an error that
// names fileName. Not for memo fields.
bool encode(const FieldInfo& f, const Value& v, char* out, const std::string& fileName);

// The same encoding without raising: what became of it (out may be partly written unless Done).
enum class Encoded { Done, WrongType, TooWide };
Encoded encodeQuietly(const FieldInfo& f, const Value& v, char* out);

}  // namespace korvan::db::codec
