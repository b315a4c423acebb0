#pragma once
// Text functions with the runtime's semantics over code page 850 bytes. Positions count from 1.

#include <string_view>

#include "platform/core/value.h"

namespace korvan {

Bytes padr(std::string_view s, int len, char fill = ' ');
Bytes padl(std::string_view s, int len, char fill = ' ');
Bytes padc(std::string_view s, int len, char fill = ' ');
Bytes trim(std::string_view s);   // trailing blanks (also RTRIM)
Bytes ltrim(std::string_view s);  // leading blanks
Bytes alltrim(std::string_view s);
Bytes left(std::string_view s, int n);
Bytes right(std::string_view s, int n);
// SUBSTR(s, start[, count]); start < 0 counts from the end; out of range gives "".
Bytes substr(std::string_view s, int start, int count = -1);
int at(std::string_view needle, std::string_view haystack);  // 0 when missing; "" is never found
int rat(std::string_view needle, std::string_view haystack);
Bytes replicate(std::string_view s, int n);
Bytes space(int n);
Bytes strtran(std::string_view s, std::string_view from, std::string_view to);
Bytes upper(std::string_view s);  // code page 850 letters including umlauts and accented letters
Bytes lower(std::string_view s);
bool isEmptyText(std::string_view s);  // only blanks, tabs, CR, LF
// Field, alias and variable names compared without regard to the case of a-z.
bool sameName(std::string_view a, std::string_view b);
// The n-th token of a text split at any of the delimiter characters (n from 1). A run of delimiters
// counts as one, so leading, trailing and doubled delimiters make no empty tokens; "" when there
// is no n-th token.
Bytes token(std::string_view s, std::string_view delimiters, int n);

// The same tokens one after the other, each next() taking up where the last one ended; "" once the
// text is used up. The text must outlive the tokenizer.
class Tokenizer {
public:
    Tokenizer(std::string_view s, std::string_view delimiters) : s_(s), delimiters_(delimiters) {}
    Bytes next();
    bool atEnd() const;

private:
    std::string_view s_;
    std::string_view delimiters_;
    size_t pos_ = 0;
};

// The runtime's "=" between strings: true when right is a prefix of left; an empty right is true.
bool prefixEquals(std::string_view left, std::string_view right);

// Literal program text as code page 850 bytes: cp(u8"Zählung"). The literal is u8"..." (UTF-8 in the
// source, type const char8_t[]), which converts to no Bytes, std::string or const char*, so it can
// reach the program's text only through here. Plain "..." literals are ASCII: the build refuses
// letters beyond ASCII in them (cmake/Korvan.cmake). See platform/core/codepage.h for UTF-8 text.
Bytes cp(std::u8string_view utf8);

}  // namespace korvan
