// The compiler: reads a text into the tree of program.h. Recursive descent with a bounded depth, so
// that no text, however long or deeply nested, can exhaust the stack; anything outside the language
// (assignment, macro operator, code blocks, unknown functions) is refused with a clear message.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/expr/errors.h"
#include "platform/expr/expression.h"
#include "platform/expr/program.h"

namespace korvan::expr {

namespace {

// Each entry holds the name, the function and the minimum and maximum number of arguments.
// findFunction compares an upper-cased name against these entries, so the names must be written in
// capitals and be no longer than 10 bytes.
constexpr FnInfo kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},     {"LOWER", Fn::Lower, 1, 1},     {"STR", Fn::Str, 1, 3},
    {"STRZERO", Fn::StrZero, 1, 3}, {"LEFT", Fn::Left, 2, 2},       {"RIGHT", Fn::Right, 2, 2},
    {"SUBSTR", Fn::SubStr, 2, 3},   {"TRIM", Fn::Trim, 1, 1},       {"RTRIM", Fn::RTrim, 1, 1},
    {"LTRIM", Fn::LTrim, 1, 1},     {"ALLTRIM", Fn::AllTrim, 1, 1}, {"PADR", Fn::PadR, 2, 3},
    {"PADL", Fn::PadL, 2, 3},       {"VAL", Fn::Val, 1, 1},         {"EMPTY", Fn::Empty, 1, 1},
    {"AT", Fn::At, 2, 2},           {"LEN", Fn::Len, 1, 1},         {"IIF", Fn::Iif, 3, 3},
    {"CHR", Fn::Chr, 1, 1},         {"ASC", Fn::Asc, 1, 1},         {"DELETED", Fn::Deleted, 0, 0},
    {"RECNO", Fn::RecNo, 0, 0},     {"DATE", Fn::Date, 0, 0},       {"DTOS", Fn::DToS, 1, 1},
    {"DTOC", Fn::DToC, 1, 1},       {"CTOD", Fn::CToD, 1, 1},       {"YEAR", Fn::Year, 1, 1},
    {"MONTH", Fn::Month, 1, 1},     {"DAY", Fn::Day, 1, 1},         {"ABS", Fn::Abs, 1, 1},
    {"INT", Fn::Int, 1, 1},         {"ROUND", Fn::Round, 2, 2},     {"MAX", Fn::Max, 2, 2},
    {"MIN", Fn::Min, 2, 2},
};

// A chain like a+b+c is parsed by a loop rather than by recursion, so nesting_ never sees it. This
// limit on tree depth, counted node by node in add, is what bounds it.
constexpr int kMaxTreeDepth = 200;  // evaluation recursion, also for long chains like a+b+c+...

std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class Tok {
    End,
    Number,
    Date,
    String,
    Name,
    LParen,
    RParen,
    Comma,
    Arrow,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    ExactEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Dollar,
    Not,
    And,
    Or,
    True,
    False,
};

// pos is the 0-based byte offset in the source, which where() shows as a 1-based position. text
// points into the source, so it stays valid only as long as the compiled text does.
struct Token {
    Tok kind = Tok::End;
    std::size_t pos = 0;
    std::string_view text;  // as written (strings: without the quotes)
};

// How operators and punctuation are spelled; a spelling with a refusal is outside the language. The
// first that matches is taken, so two-byte spellings come before their first byte.
struct Spelling {
    std::string_view text;
    Tok kind;
    const char8_t* refusal;
};
constexpr const char8_t* kAssignment = u8"Zuweisung ist nicht erlaubt";
// Entries with a refusal carry the kind End and are never taken as tokens. "!=", "<>" and "#" all
// give Ne. "--" is refused as an assignment, so a double minus has to be written "- -a".
constexpr Spelling kSpellings[] = {
    {"->", Tok::Arrow, nullptr},
    {"==", Tok::ExactEq, nullptr},
    {"!=", Tok::Ne, nullptr},
    {"<=", Tok::Le, nullptr},
    {"<>", Tok::Ne, nullptr},
    {">=", Tok::Ge, nullptr},
    {"++", Tok::End, kAssignment},
    {"+=", Tok::End, kAssignment},
    {"--", Tok::End, kAssignment},
    {"-=", Tok::End, kAssignment},
    {"*=", Tok::End, kAssignment},
    {"/=", Tok::End, kAssignment},
    {":=", Tok::End, kAssignment},
    {"**", Tok::End, u8"Operator '**' ist nicht erlaubt"},
    {"(", Tok::LParen, nullptr},
    {")", Tok::RParen, nullptr},
    {",", Tok::Comma, nullptr},
    {"$", Tok::Dollar, nullptr},
    {"#", Tok::Ne, nullptr},
    {"+", Tok::Plus, nullptr},
    {"-", Tok::Minus, nullptr},
    {"*", Tok::Star, nullptr},
    {"/", Tok::Slash, nullptr},
    {"=", Tok::Eq, nullptr},
    {"!", Tok::Not, nullptr},
    {"<", Tok::Lt, nullptr},
    {">", Tok::Gt, nullptr},
    {":", Tok::End, u8"Methodenaufruf ist nicht erlaubt"},
    {"&", Tok::End, u8"Makro-Operator ist nicht erlaubt"},
    {"{", Tok::End, u8"Codeblöcke und Arrays sind nicht erlaubt"},
    {"@", Tok::End, u8"Referenzen sind nicht erlaubt"},
};

// The word between the points of .T. .F. (also .Y. .N.) .AND. .OR. .NOT.; End for any other.
Tok dotWord(std::string_view word) {
    static constexpr std::pair<std::string_view, Tok> kWords[] = {
        {"T", Tok::True},  {"Y", Tok::True}, {"F", Tok::False}, {"N", Tok::False},
        {"AND", Tok::And}, {"OR", Tok::Or},  {"NOT", Tok::Not},
    };
    // Folding with upperAscii makes the words case-insensitive, so .t. and .And. are accepted.
    const std::string upper = upperAscii(word);
    for (const auto& [spelling, kind] : kWords) {
        if (upper == spelling) return kind;
    }
    return Tok::End;
}

class Compiler {
public:
    explicit Compiler(std::string_view text) : src_(text) {}

    CompileResult run() {
        auto prog = std::make_shared<Program>();
        // The Program keeps its own copy of the text. Tokens point into src_, and string literals
        // are copied into the pool, so the Program never depends on the caller's buffer.
        prog->text = std::string(src_);
        p_ = prog.get();
        CompileResult result;
        // Steps run in this order: length check, first token, empty-text check, the grammar, then
        // checks on what is left over. root is set only when none of them failed.
        if (src_.size() > std::size_t(kMaxTextLength)) {
            fail("Ausdruck zu lang (mehr als " + std::to_string(kMaxTextLength) + " Zeichen)");
        } else if (next()) {
            if (tok_.kind == Tok::End) {
                fail("leerer Ausdruck");
            } else {
                int root = parseOr();
                // A stray ")" stops parseOr and is left as the current token; "a)" gets this
                // message instead of the general one.
                if (!failed_ && tok_.kind == Tok::RParen) fail(narrowUtf8(u8"Klammer ohne öffnende Klammer") + where());
                if (!failed_ && tok_.kind != Tok::End) failUnexpected();
                if (!failed_) p_->root = root;
            }
        }
        if (failed_) {
            result.error = std::move(error_);
            return result;
        }
        result.program = std::move(prog);
        return result;
    }

private:
    // ---- Errors

    void fail(const std::string& what) {
        // Only the first error is kept, so the message points at the first fault. Later calls made
        // while the parse unwinds change nothing.
        if (failed_) return;
        failed_ = true;
        // The first 200 bytes of the source go along as the error's single argument, and the
        // operation shows the first 80 bytes.
        error_ = makeError(korvan::gen::Syntax, 1449, "Syntaxfehler: " + what, operationText(),
                           {Value(std::string_view(src_.substr(0, 200)))});
    }
    void failWith(int gen, int sub, std::string description, std::string operation) {
        if (failed_) return;
        failed_ = true;
        error_ = makeError(gen, sub, std::move(description), std::move(operation),
                           {Value(std::string_view(src_.substr(0, 200)))});
    }
    std::string operationText() const {
        // An empty source is shown as two quote characters, so the operation text is never blank.
        if (src_.empty()) return "\"\"";
        std::string op(src_.substr(0, 80));
        if (src_.size() > 80) op += "...";
        return op;
    }
    std::string where() const { return " (Stelle " + std::to_string(tok_.pos + 1) + ")"; }
    void failUnexpected() {
        if (tok_.kind == Tok::End) {
            fail(narrowUtf8(u8"Ausdruck unvollständig"));
        } else {
            std::string shown(tok_.text.substr(0, 20));
            fail("unerwartet '" + shown + "'" + where());
        }
    }

    // ---- Lexer: the next token into tok_; false, with the error set, for a text outside the
    // language.

    bool next() {
        // After a failure every call returns End, which ends each grammar loop without reading
        // more text.
        if (failed_) {
            tok_.kind = Tok::End;
            return false;
        }
        skipBlanks();
        tok_.pos = i_;
        if (i_ >= src_.size()) {
            tok_.kind = Tok::End;
            tok_.text = {};
            return true;
        }
        const char c = src_[i_];
        if (c == '"' || c == '\'') return readString(c);
        // A date needs "0d" or "0D" followed by a digit. "0" followed by anything else is read as
        // a number.
        if (c == '0' && (byteAt(i_ + 1) == 'd' || byteAt(i_ + 1) == 'D') && isDigit(byteAt(i_ + 2))) return readDate();
        if (isDigit(c) || (c == '.' && isDigit(byteAt(i_ + 1)))) return readNumber();
        if (isNameStart(c)) return readName();
        // A point that starts no number can only begin a dot word such as .AND.; any other use is
        // refused there.
        if (c == '.') return readDotWord();
        return readOperator();
    }

    // The byte at j, or NUL behind the end of the text.
    char byteAt(std::size_t j) const { return j < src_.size() ? src_[j] : '\0'; }

    void skipBlanks() {
        while (i_ < src_.size() && (src_[i_] == ' ' || src_[i_] == '\t' || src_[i_] == '\r' || src_[i_] == '\n')) ++i_;
    }

    std::size_t skipDigits(std::size_t j) const {
        while (j < src_.size() && isDigit(src_[j])) ++j;
        return j;
    }

    // A token of kind k spelled by the next len bytes.
    bool take(Tok k, std::size_t len) {
        tok_.kind = k;
        tok_.text = src_.substr(i_, len);
        i_ += len;
        return true;
    }

    bool refuse(const std::string& what) {
        // Two bytes are kept as the token text, and the kind is set to End so that no caller goes
        // on with a half-read token.
        tok_.text = src_.substr(i_, 2);
        fail(what + where());
        tok_.kind = Tok::End;
        return false;
    }

    // "text" or 'text', up to the next quote of the same kind.
    bool readString(char quote) {
        // A string has no escapes and ends at the next quote of the same kind, so the other kind
        // can appear inside it: "it's".
        std::size_t end = src_.find(quote, i_ + 1);
        if (end == std::string_view::npos) return refuse("Zeichenkette nicht abgeschlossen");
        tok_.kind = Tok::String;
        tok_.text = src_.substr(i_ + 1, end - i_ - 1);
        i_ = end + 1;
        return true;
    }

    // 0d and eight digits (yyyymmdd).
    bool readDate() {
        std::size_t j = skipDigits(i_ + 2);
        // Exactly eight digits must follow "0d", and no name character may come after them;
        // "0d123" and "0d12345678x" are both refused.
        if (j - i_ - 2 != 8 || isNameChar(byteAt(j))) return refuse(narrowUtf8(u8"ungültiges Datum"));
        tok_.kind = Tok::Date;
        tok_.text = src_.substr(i_ + 2, 8);
        i_ = j;
        return true;
    }

    // Digits with at most one point ("12.", ".5"); a point before a letter begins an operator word.
    bool readNumber() {
        std::size_t j = skipDigits(i_);
        // "1.5" reads as one number. For "1.AND.2" the point is followed by a letter, so the
        // number stops at 1 and the point is left to start .AND.
        if (byteAt(j) == '.' && isDigit(byteAt(j + 1))) {
            j = skipDigits(j + 1);
        } else if (byteAt(j) == '.' && !std::isalpha(static_cast<unsigned char>(byteAt(j + 1)))) {
            ++j;  // "12." is twelve
        }
        // A name character right after the digits, as in "12abc", is refused rather than split
        // into a number and a name.
        if (isNameChar(byteAt(j))) return refuse(narrowUtf8(u8"ungültige Zahl"));
        return take(Tok::Number, j - i_);
    }

    bool readName() {
        std::size_t j = i_;
        while (j < src_.size() && isNameChar(src_[j])) ++j;
        return take(Tok::Name, j - i_);
    }

    // .T. .F. .AND. .OR. .NOT.
    bool readDotWord() {
        std::size_t j = i_ + 1;
        while (std::isalpha(static_cast<unsigned char>(byteAt(j)))) ++j;
        // At least one letter is needed between the points, and the word must be one that dotWord
        // knows. A lone point or ".X." is refused.
        if (byteAt(j) == '.' && j > i_ + 1) {
            Tok k = dotWord(src_.substr(i_ + 1, j - i_ - 1));
            if (k != Tok::End) return take(k, j - i_ + 1);
        }
        return refuse("unerwartetes Zeichen '.'");
    }

    // Operators and punctuation, and the spellings of what the language refuses.
    bool readOperator() {
        for (const Spelling& s : kSpellings) {
            // Comparing the first byte is a cheap filter applied before the substring comparison.
            if (s.text[0] != src_[i_] || src_.substr(i_, s.text.size()) != s.text) continue;
            if (s.refusal) return refuse(narrowUtf8(s.refusal));
            return take(s.kind, s.text.size());
        }
        const unsigned char c = static_cast<unsigned char>(src_[i_]);
        tok_.text = src_.substr(i_, 1);
        // Control bytes and bytes at or above 127 are reported by their code, because they may not
        // print readably in the message.
        if (c < 32 || c >= 127) {
            fail("unerlaubtes Zeichen (Code " + std::to_string(c) + ")" + where());
        } else {
            fail("unerwartetes Zeichen '" + std::string(1, char(c)) + "'" + where());
        }
        tok_.kind = Tok::End;
        return false;
    }

    // ---- Tree

    int add(Node n, std::initializer_list<int> children) {
        // A node's depth is one more than the depth of its deepest child; an argument of -1 is
        // skipped. Children are always added before their parent, so each node's index is greater
        // than the indices of its children, and depth_ runs in step with p_->nodes.
        int depth = 1;
        for (int ch : children) {
            if (ch >= 0) depth = std::max(depth, depth_[std::size_t(ch)] + 1);
        }
        if (depth > kMaxTreeDepth) {
            fail("Ausdruck zu komplex");
            return -1;
        }
        p_->nodes.push_back(n);
        depth_.push_back(depth);
        return int(p_->nodes.size()) - 1;
    }
    int binary(Op op, int a, int b) {
        // After a failure no node is added, so no node ever holds -1 as a child.
        if (failed_) return -1;
        Node n;
        n.op = op;
        n.a = a;
        n.b = b;
        return add(n, {a, b});
    }
    int unary(Op op, int a) {
        if (failed_) return -1;
        Node n;
        n.op = op;
        n.a = a;
        return add(n, {a});
    }

    // Counts how deep the parser has recursed. Going over the limit only marks the parse as
    // failed. The recursion then returns through the failed_ checks, and the destructor takes the
    // count back down on every return path.
    struct DepthGuard {
        Compiler& c;
        explicit DepthGuard(Compiler& cc) : c(cc) {
            if (++c.nesting_ > kMaxDepth) c.fail("Ausdruck zu tief verschachtelt");
        }
        ~DepthGuard() { --c.nesting_; }
    };

    // ---- Grammar, lowest precedence first

    int parseOr() {
        // Precedence runs from .OR. (lowest) through .AND., .NOT., relations, + and -, * and /,
        // unary minus, up to primaries. The binary loops group to the left: a-b-c becomes (a-b)-c.
        DepthGuard g(*this);
        int left = parseAnd();
        while (!failed_ && tok_.kind == Tok::Or) {
            next();
            int right = parseAnd();
            left = binary(Op::Or, left, right);
        }
        return failed_ ? -1 : left;
    }

    int parseAnd() {
        int left = parseNot();
        while (!failed_ && tok_.kind == Tok::And) {
            next();
            int right = parseNot();
            left = binary(Op::And, left, right);
        }
        return failed_ ? -1 : left;
    }

    int parseNot() {
        if (failed_) return -1;
        // .NOT. binds more loosely than the relations, so ".NOT. a = b" negates the whole
        // comparison. It recurses for stacked negations, and the guard counts each one.
        if (tok_.kind == Tok::Not) {
            DepthGuard g(*this);
            next();
            int a = parseNot();
            return unary(Op::Not, a);
        }
        return parseRelation();
    }

    int parseRelation() {
        int left = parseAdditive();
        // Relations group to the left like the other binary operators: a<b<c becomes (a<b)<c. $
        // has the same precedence as the comparisons. The loop leaves only through the default
        // case or a failure, so the final return is reached only on failure.
        while (!failed_) {
            Op op;
            switch (tok_.kind) {
            case Tok::Eq: op = Op::Eq; break;
            case Tok::ExactEq: op = Op::ExactEq; break;
            case Tok::Ne: op = Op::Ne; break;
            case Tok::Lt: op = Op::Lt; break;
            case Tok::Le: op = Op::Le; break;
            case Tok::Gt: op = Op::Gt; break;
            case Tok::Ge: op = Op::Ge; break;
            case Tok::Dollar: op = Op::Contains; break;
            default: return left;
            }
            next();
            int right = parseAdditive();
            left = binary(op, left, right);
        }
        return -1;
    }

    int parseAdditive() {
        int left = parseMultiplicative();
        while (!failed_ && (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus)) {
            Op op = tok_.kind == Tok::Plus ? Op::Add : Op::Sub;
            next();
            int right = parseMultiplicative();
            left = binary(op, left, right);
        }
        return failed_ ? -1 : left;
    }

    int parseMultiplicative() {
        int left = parseUnary();
        while (!failed_ && (tok_.kind == Tok::Star || tok_.kind == Tok::Slash)) {
            Op op = tok_.kind == Tok::Star ? Op::Mul : Op::Div;
            next();
            int right = parseUnary();
            left = binary(op, left, right);
        }
        return failed_ ? -1 : left;
    }

    int parseUnary() {
        if (failed_) return -1;
        if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
            DepthGuard g(*this);
            bool minus = tok_.kind == Tok::Minus;
            next();
            int a = parseUnary();
            // A unary plus adds no node and returns its operand unchanged.
            return minus ? unary(Op::Neg, a) : a;
        }
        return parsePrimary();
    }

    int parsePrimary() {
        if (failed_) return -1;
        Node n;
        switch (tok_.kind) {
        case Tok::Number: {
            int dec = 0;
            n.op = Op::Num;
            n.num = parseNumber(tok_.text.data(), tok_.text.size(), dec);
            // The decimals reported by parseNumber are capped at kMaxNumberDecimals before they
            // are stored in a byte.
            n.dec = uint8_t(std::min(dec, kMaxNumberDecimals));
            next();
            return add(n, {});
        }
        case Tok::Date: {
            n.op = Op::Date;
            std::string_view t = tok_.text;
            // readDate has already checked that all eight bytes are digits, so this arithmetic
            // needs no further checks.
            int y = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
            int m = (t[4] - '0') * 10 + (t[5] - '0');
            int d = (t[6] - '0') * 10 + (t[7] - '0');
            int32_t j = julianFromYmd(y, m, d);
            // julianFromYmd signals an invalid date with 0. The all-zero literal is let through as
            // the empty date even though it also gives 0.
            if (j == 0 && !(y == 0 && m == 0 && d == 0)) {
                fail(narrowUtf8(u8"ungültiges Datum") + where());
                return -1;
            }
            n.num = j;
            next();
            return add(n, {});
        }
        case Tok::String: {
            n.op = Op::Text;
            // A literal is stored as an offset and length into the pool rather than as its own
            // string. An empty literal has length 0.
            n.strOff = uint32_t(p_->pool.size());
            n.strLen = uint32_t(tok_.text.size());
            p_->pool.append(tok_.text);
            next();
            return add(n, {});
        }
        case Tok::True:
        case Tok::False:
            n.op = Op::Logical;
            // Logical literals are stored as 1 or 0 in the numeric slot.
            n.num = tok_.kind == Tok::True ? 1 : 0;
            next();
            return add(n, {});
        // Parentheses add no node and return the index of the inner expression. Their only trace
        // is the nesting counted by the guard.
        case Tok::LParen: {
            DepthGuard g(*this);
            next();
            int inner = parseOr();
            if (failed_) return -1;
            if (tok_.kind != Tok::RParen) {
                if (tok_.kind == Tok::End) fail(narrowUtf8(u8"schließende Klammer fehlt"));
                else failUnexpected();
                return -1;
            }
            next();
            return inner;
        }
        case Tok::Name: return parseName();
        case Tok::RParen: fail(narrowUtf8(u8"Klammer ohne öffnende Klammer") + where()); return -1;
        default: failUnexpected(); return -1;
        }
    }

    int parseName() {
        std::string_view first = tok_.text;
        std::size_t pos = tok_.pos;
        next();
        if (failed_) return -1;
        // A name directly followed by "(" is a function call; otherwise it is a field or variable
        // reference.
        if (tok_.kind == Tok::LParen) return parseCall(first);
        NameRef ref;
        if (tok_.kind == Tok::Arrow) {
            next();
            if (tok_.kind != Tok::Name) {
                fail("Feldname nach '->' erwartet" + where());
                return -1;
            }
            std::string alias = upperAscii(first);
            // MEMVAR is stored as M, so both spellings of the alias give the same reference.
            if (alias == "MEMVAR") alias = "M";
            ref.alias = alias;
            ref.name = upperAscii(tok_.text);
            // alias and name are upper-cased for lookup, while written keeps the spelling used in
            // the text for messages.
            ref.written = std::string(first) + "->" + std::string(tok_.text);
            next();
            // Only one alias step is allowed, so "a->b->c" is refused.
            if (!failed_ && tok_.kind == Tok::Arrow) {
                fail("unerwartet '->'" + where());
                return -1;
            }
        } else {
            ref.name = upperAscii(first);
            ref.written = std::string(first);
        }
        (void)pos;
        if (failed_) return -1;
        Node n;
        n.op = Op::Ref;
        n.ref = int32_t(p_->refs.size());
        p_->refs.push_back(std::move(ref));
        return add(n, {});
    }

    int parseCall(std::string_view name) {
        DepthGuard g(*this);
        const FnInfo* info = findFunction(name);
        // An unknown name is refused before its arguments are read, and the error uses the
        // upper-cased name as its operation.
        if (!info) {
            failWith(gen::NoFunc, 1001, "Funktion nicht definiert oder nicht erlaubt: " + upperAscii(name),
                     upperAscii(name));
            return -1;
        }
        next();  // past '('
        std::vector<int> args;
        // "DATE()" gives zero arguments. A trailing comma, as in "LEFT(a,)", makes parseOr meet
        // ")" in parsePrimary and fail there.
        if (tok_.kind != Tok::RParen) {
            while (!failed_) {
                int a = parseOr();
                if (failed_) return -1;
                args.push_back(a);
                if (tok_.kind == Tok::Comma) {
                    next();
                    continue;
                }
                break;
            }
        }
        if (failed_) return -1;
        if (tok_.kind != Tok::RParen) {
            if (tok_.kind == Tok::End) fail(narrowUtf8(u8"schließende Klammer fehlt"));
            else failUnexpected();
            return -1;
        }
        next();
        // The argument count is checked only after the closing parenthesis, so "LEFT(x)" gets an
        // argument error rather than a syntax error.
        if (args.size() < info->minArgs || args.size() > info->maxArgs) {
            failWith(korvan::gen::Arg, 0,
                     narrowUtf8(u8"Argumentfehler: falsche Anzahl von Argumenten für ") + std::string(info->name),
                     info->name);
            return -1;
        }
        Node n;
        n.op = Op::Call;
        n.fn = info->fn;
        // A call's arguments sit next to each other in p_->args, found through argStart and
        // argCount. The depth is computed here rather than in add, because add takes a fixed list
        // of children, but the same limit applies.
        n.argStart = int32_t(p_->args.size());
        n.argCount = uint16_t(args.size());
        int depth = 1;
        for (int a : args) {
            p_->args.push_back(a);
            depth = std::max(depth, depth_[std::size_t(a)] + 1);
        }
        if (depth > kMaxTreeDepth) {
            fail("Ausdruck zu komplex");
            return -1;
        }
        p_->nodes.push_back(n);
        depth_.push_back(depth);
        return int(p_->nodes.size()) - 1;
    }

    // Points at the caller's text, which outlives the Compiler because each Compiler lives only
    // for one call of compile.
    std::string_view src_;
    std::size_t i_ = 0;
    Token tok_;
    Program* p_ = nullptr;
    std::vector<int> depth_;
    int nesting_ = 0;
    bool failed_ = false;
    ErrorRecord error_;
};

struct Cache {
    std::mutex mutex;
    // Keyed by the exact text, so texts that differ only in blanks or case are compiled and stored
    // separately. The mutex guards every access to the map.
    std::unordered_map<std::string, ProgramPtr> map;
};
Cache& cache() {
    static Cache c;
    return c;
}
// When the cache is full the whole map is cleared rather than a single entry being dropped.
constexpr std::size_t kCacheLimit = 4096;

}  // namespace

const FnInfo* findFunction(std::string_view name) {
    // No name in the table is longer than 10 bytes, so a longer name cannot match, and the 12-byte
    // buffer is always big enough.
    if (name.size() > 10) return nullptr;
    char up[12];
    for (std::size_t i = 0; i < name.size(); ++i) up[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    std::string_view u(up, name.size());
    for (const FnInfo& f : kFunctions) {
        if (u == f.name) return &f;
    }
    return nullptr;
}

const char* functionName(Fn fn) {
    for (const FnInfo& f : kFunctions) {
        if (f.fn == fn) return f.name;
    }
    // A function missing from the table gives "?" rather than a null pointer.
    return "?";
}

CompileResult compile(std::string_view text) { return Compiler(text).run(); }

CompileResult compileCached(std::string_view text) {
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        auto it = c.map.find(std::string(text));
        if (it != c.map.end()) return {it->second, {}};
    }
    // The lock is released while compiling, so other threads are not held up by a slow compile.
    // Failed results are never stored, so a faulty text is compiled again on every call.
    CompileResult r = compile(text);
    if (r.ok()) {
        std::lock_guard lock(c.mutex);
        if (c.map.size() >= kCacheLimit) c.map.clear();
        auto [it, inserted] = c.map.emplace(std::string(text), r.program);
        // When another thread stored the same text first, its program is returned instead, so
        // every caller shares one program per text.
        if (!inserted) r.program = it->second;
    }
    return r;
}

void clearCompileCache() {
    // Only the cache's own entries are dropped.
    std::lock_guard lock(cache().mutex);
    cache().map.clear();
}

std::size_t compileCacheSize() {
    std::lock_guard lock(cache().mutex);
    return cache().map.size();
}

const std::string& programText(const Program& p) { return p.text; }

}  // namespace korvan::expr
