// The evaluator: binds a compiled tree to record sources and variables, then walks it. Values live
// in small cells; texts are views into the record image, a literal or a variable, or into an arena
// that keeps its memory from one evaluation to the next, so a steady evaluation allocates nothing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/expr/errors.h"
#include "platform/expr/expression.h"
#include "platform/expr/program.h"

namespace korvan::expr {

namespace {

// Evaluates a compiled expression tree against record sources and variables. bind resolves each
// name of the program once, to a field of a source or to a variable, and collects the distinct
// sources. prepare runs before every walk: it rebinds when the context's generation changed,
// resets the arena, and takes each source's current record image and number. ev then walks the
// nodes recursively into Cell values, handing calls to the function helpers. The public entry
// points turn the final cell into a Value, a logical result, key bytes or a key description, while
// failures store an ErrorRecord and return false up the chain.
constexpr uint32_t kMaxText = 65535;  // longest text an expression may build

// A value during evaluation, tagged by t; only the members for its type are meaningful. Text cells
// own nothing: s points into a record image, the program's pool, a variable or the arena, so a
// cell must not outlive the evaluation that made it.
struct Cell {
    enum T : uint8_t { Nil, Text, Num, Date, Log };
    T t = Nil;
    // Decimal places of a number, carried through arithmetic and used by STR and the key widths.
    uint8_t dec = 0;
    uint16_t width = 0;  // numbers read from a field: the field length
    // Texts: the bytes. Numbers read from a field, or from a variable holding such a number: the
    // field's text (len 0 for any other number), which STR and the keys write from.
    uint32_t len = 0;
    const char* s = "";
    double n = 0.0;
    // Date as a Julian day number; 0 is the empty date.
    int32_t d = 0;
    bool l = false;

    static Cell text(const char* p, uint32_t n) {
        Cell c;
        c.t = Text;
        c.s = p;
        c.len = n;
        return c;
    }
    // Decimals are clamped into 0..kMaxNumberDecimals, so the summed decimals of a product cannot
    // run past that limit.
    static Cell number(double v, int dec) {
        Cell c;
        c.t = Num;
        c.n = v;
        c.dec = uint8_t(std::clamp(dec, 0, kMaxNumberDecimals));
        return c;
    }
    static Cell date(int32_t j) {
        Cell c;
        c.t = Date;
        c.d = j;
        return c;
    }
    static Cell logical(bool b) {
        Cell c;
        c.t = Log;
        c.l = b;
        return c;
    }
};

// Texts become Bytes over the cell's bytes, a number with field text goes through fieldNumber so
// the field's digits travel with it, and Nil gives an empty Value.
Value toValue(const Cell& c) {
    switch (c.t) {
    case Cell::Text: return Value(Bytes(c.s, c.len));
    case Cell::Num: return c.len ? fieldNumber(std::string_view(c.s, c.len), c.n, c.dec) : Value(c.n, c.dec);
    case Cell::Date: return Value(korvan::Date{c.d});
    case Cell::Log: return Value(c.l);
    case Cell::Nil: break;
    }
    return Value();
}

// Case-insensitive equality used to match an alias against the own source's alias; toupper gets
// unsigned char so bytes above 127 are valid input.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool numEqual(double a, double b) {
    double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-12 * scale;
}

// Comparison of texts as the runtime does it: equal when the right text is a prefix of the left.
int compareText(const Cell& a, const Cell& b) {
    // Example: "ABC" against "AB" matches in the first two bytes and b.len 2 <= 3 gives 0; "AB"
    // against "ABC" gives -1, so the test is not symmetric.
    uint32_t n = std::min(a.len, b.len);
    int c = n ? std::memcmp(a.s, b.s, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return b.len <= a.len ? 0 : -1;
}

// Reads the first 8 bytes as YYYYMMDD; shorter input or any non-digit among them gives 0, the
// empty date.
int32_t readDate(const char* p, std::size_t len) {
    if (len < 8) return 0;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        v[i] = p[i] - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    return julianFromYmd(y, m, d);
}

// Writes exactly 8 bytes with no terminator; the year is taken modulo 10000 so it fits four
// digits, and the empty date becomes 8 blanks.
void writeDtos(int32_t j, char* out) {
    if (j == 0) {
        std::memset(out, ' ', 8);
        return;
    }
    int y, m, d;
    ymdFromJulian(j, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
    std::memcpy(out, buf, 8);
}

// Writes exactly 10 bytes as DD.MM.YYYY; the empty date keeps the dots with blank digits.
void writeDtoc(int32_t j, char* out) {
    if (j == 0) {
        std::memcpy(out, "  .  .    ", 10);
        return;
    }
    int y, m, d;
    ymdFromJulian(j, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y % 10000);
    std::memcpy(out, buf, 10);
}

bool blankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Operator spelling for error records; Neg and Sub share "-" and are told apart only by opSubCode.
const char* opName(Op op) {
    switch (op) {
    case Op::Neg: return "-";
    case Op::Not: return ".NOT.";
    case Op::And: return ".AND.";
    case Op::Or: return ".OR.";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Eq: return "=";
    case Op::ExactEq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::Contains: return "$";
    default: return "?";
    }
}

// Sub-code of an operator's argument error; operators not listed give 0.
int opSubCode(Op op) {
    switch (op) {
    case Op::Neg: return 1080;
    case Op::Not: return 1077;
    case Op::And: return 1078;
    case Op::Or: return 1079;
    case Op::Add: return 1081;
    case Op::Sub: return 1082;
    case Op::Mul: return 1083;
    case Op::Div: return 1084;
    case Op::ExactEq: return 1070;
    case Op::Eq: return 1071;
    case Op::Ne: return 1072;
    case Op::Lt: return 1073;
    case Op::Le: return 1074;
    case Op::Gt: return 1075;
    case Op::Ge: return 1076;
    case Op::Contains: return 1109;
    default: return 0;
    }
}

// Memory for texts built during one evaluation. A buffer that proves too small is retired (texts
// in it stay valid) and replaced by a bigger one; retired buffers go at the next reset.
class Arena {
public:
    // The current buffer is kept, so once earlier evaluations have grown it, later ones reuse it
    // without allocating; only retired buffers are freed.
    void reset() {
        top_ = 0;
        if (!retired_.empty()) retired_.clear();
    }
    char* alloc(std::size_t n) {
        // On overflow the new capacity is the largest of double the old, double the request and
        // 512: with cap 512, top 500 and n 100 it is 1024. The old buffer moves to retired_
        // because cells of this evaluation may still point into it.
        if (top_ + n > cap_) {
            std::size_t nc = std::max<std::size_t>({cap_ * 2, n * 2, 512});
            if (buf_) retired_.push_back(std::move(buf_));
            buf_.reset(new char[nc]);
            cap_ = nc;
            top_ = 0;
        }
        char* p = buf_.get() + top_;
        top_ += n;
        return p;
    }
    // True when `end` is the end of the last allocation and n more bytes fit behind it.
    bool canExtend(const char* end, std::size_t n) const {
        // Lets concat append to the newest allocation in place instead of copying both parts.
        return buf_ && end == buf_.get() + top_ && top_ + n <= cap_;
    }
    // The caller must have checked canExtend first; nothing is verified here.
    void extend(std::size_t n) { top_ += n; }

private:
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t top_ = 0;
    std::vector<std::unique_ptr<char[]>> retired_;
};

// What a program name resolved to; source indexes State::sources, and field is meaningful only for
// Field.
struct BoundRef {
    enum Kind : uint8_t { Field, Variable } kind = Variable;
    int source = -1;
    FieldRef field;
};

// Each entry holds its own index, so CHR can return a one-byte view into static storage without
// allocating; the lambda fills it during static initialisation.
char kByteTable[256];
const bool kByteTableReady = [] {
    for (int i = 0; i < 256; ++i) kByteTable[i] = char(i);
    return true;
}();

}  // namespace

// All evaluator state behind the pimpl, kept between evaluations so the arena, memo buffer and
// bindings are reused.
struct Evaluator::State {
    ProgramPtr prog;
    DataContext* ctx = nullptr;
    RecordSource* self = nullptr;
    bool bound = false;
    // Context generation seen at the last bind; prepare and keyInfo rebind when it differs.
    uint64_t generation = 0;
    // Distinct sources the program reads, in first-use order; images and recnos are indexed the
    // same way.
    std::vector<RecordSource*> sources;
    // One entry per prog->refs entry, at the same index.
    std::vector<BoundRef> refs;
    std::vector<const char*> images;
    std::vector<uint32_t> recnos;
    // Index of the source that a passed RecordView replaces, or -1.
    int selfIndex = -1;
    // Index of the source used by unqualified field names, DELETED and RECNO, or -1.
    int mainIndex = -1;
    Arena arena;
    // Reused buffer for memo reads; readRef copies out of it before the next memo read overwrites
    // it.
    Bytes memo;
    // Blank record image that keyInfo evaluates against.
    std::string blank;
    // Backing store of blankImage.
    std::string spare;
    ErrorRecord error;

    // ---- errors

    bool fail(ErrorRecord rec) {
        // Returns false so every caller can write return fail(...).
        error = std::move(rec);
        return false;
    }
    bool typeError(Op op, const Cell& a, const Cell* b = nullptr) {
        // The operand values go into the error; b is given only for binary operators.
        std::vector<Value> args(b ? 2 : 1);
        args[0] = toValue(a);
        if (b) args[1] = toValue(*b);
        return fail(makeError(korvan::gen::Arg, opSubCode(op), "Argumentfehler", opName(op), std::move(args)));
    }
    bool argError(Fn fn, std::initializer_list<const Cell*> cells) {
        std::vector<Value> args;
        for (const Cell* c : cells) args.push_back(toValue(*c));
        return fail(makeError(korvan::gen::Arg, 0, "Argumentfehler", functionName(fn), std::move(args)));
    }
    bool tooLong(const char* op) { return fail(makeError(korvan::gen::StrOverflow, 0, "Zeichenkette zu lang", op)); }

    // ---- binding

    int sourceIndex(RecordSource* src) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (sources[i] == src) return int(i);
        }
        sources.push_back(src);
        return int(sources.size()) - 1;
    }

    // With a context only its variables count; the global lookup is used only when there is no
    // context.
    const Value* lookupVariable(std::string_view name) {
        if (ctx) return ctx->variable(name);
        const VariableLookup& lookup = variableLookup();
        return lookup ? lookup(name) : nullptr;
    }

    // Offset 0 is excluded because that byte is the one DELETED reads. The field must end within
    // the record, date fields need the 8 bytes readDate reads, and a zero length is refused; the
    // sum is widened to 64 bits so it cannot wrap.
    static bool fieldFits(const RecordSource& src, const FieldRef& f) {
        return f.offset >= 1 && uint64_t(f.offset) + f.length <= src.recordLength() &&
               (f.type != 'D' || f.length >= 8) && f.length > 0;
    }
    bool badField(const std::string& written) {
        return fail(
            makeError(korvan::gen::Corruption, 0, "Feldbeschreibung passt nicht zum Satz: " + written, written));
    }

    // A record image to read when a source has none (it must not happen, but must not crash).
    // Sized for every source at once, so one evaluation never moves it.
    const char* blankImage() {
        // need starts at 1 so a record length of zero still yields a readable byte.
        std::size_t need = 1;
        for (RecordSource* src : sources) need = std::max<std::size_t>(need, src->recordLength());
        if (spare.size() < need) spare.assign(need, ' ');
        return spare.data();
    }

    // Names resolve in this order: alias M means a variable; any other alias picks the own source
    // when its alias matches case-insensitively, else the context's source of that alias; an
    // unqualified name is a field of the main source first and a variable only otherwise, so a
    // field hides a variable of the same name. Any unresolved name fails the whole bind and leaves
    // bound false.
    bool bind() {
        bound = false;
        sources.clear();
        refs.clear();
        selfIndex = mainIndex = -1;
        if (!prog) return fail(makeError(korvan::gen::Syntax, 0, "Kein Ausdruck", ""));
        // The own source, when given, is also the main one; without it the context's selected
        // source is.
        RecordSource* main = self ? self : (ctx ? ctx->selected() : nullptr);
        if (self) selfIndex = sourceIndex(self);
        if (main) mainIndex = sourceIndex(main);
        refs.resize(prog->refs.size());
        for (std::size_t i = 0; i < prog->refs.size(); ++i) {
            const NameRef& nr = prog->refs[i];
            BoundRef& br = refs[i];
            if (nr.alias == "M") {
                // Variables are only checked for existence here; readRef looks them up again on
                // each evaluation to read their current value.
                if (!lookupVariable(nr.name))
                    return fail(makeError(gen::NoVar, 1003, "Variable existiert nicht: " + nr.written, nr.written));
                br.kind = BoundRef::Variable;
                continue;
            }
            if (!nr.alias.empty()) {
                RecordSource* src = nullptr;
                if (self && iequals(self->alias(), nr.alias)) src = self;
                else if (ctx) src = ctx->sourceByAlias(nr.alias);
                if (!src) return fail(makeError(gen::NoAlias, 1002, "Alias existiert nicht: " + nr.alias, nr.written));
                if (!src->findField(nr.name, br.field))
                    return fail(makeError(gen::NoVar, 1003, "Feld existiert nicht: " + nr.written, nr.written));
                if (!fieldFits(*src, br.field)) return badField(nr.written);
                br.kind = BoundRef::Field;
                br.source = sourceIndex(src);
                continue;
            }
            if (main && main->findField(nr.name, br.field)) {
                if (!fieldFits(*main, br.field)) return badField(nr.written);
                br.kind = BoundRef::Field;
                br.source = mainIndex;
                continue;
            }
            if (!lookupVariable(nr.name))
                return fail(
                    makeError(gen::NoVar, 1003, "Variable oder Feld existiert nicht: " + nr.written, nr.written));
            br.kind = BoundRef::Variable;
        }
        // Sized after resolution because resolving aliases may have added sources.
        images.assign(sources.size(), nullptr);
        recnos.assign(sources.size(), 0);
        generation = ctx ? ctx->generation() : 0;
        bound = true;
        return true;
    }

    // Rebinds if needed, frees the previous evaluation's arena texts, and takes a fresh image
    // pointer and record number from every source.
    bool prepare(const RecordView* view) {
        if (!bound || (ctx && ctx->generation() != generation)) {
            if (!bind()) return false;
        }
        arena.reset();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // The passed view replaces only the own source; every other source is read at its
            // current record.
            RecordView v = (view && int(i) == selfIndex) ? *view : sources[i]->current();
            images[i] = v.image ? v.image : blankImage();
            recnos[i] = v.recno;
        }
        return true;
    }

    // ---- reading names

    bool readRef(int32_t refIndex, Cell& out) {
        const BoundRef& br = refs[std::size_t(refIndex)];
        if (br.kind == BoundRef::Field) {
            const char* img = images[std::size_t(br.source)];
            const FieldRef& f = br.field;
            const char* p = img + f.offset;
            switch (f.type) {
            case 'C': out = Cell::text(p, f.length); return true;
            case 'N':
            case 'F': {
                int dec = 0;
                // The value is parsed from the field's bytes, while its decimals come from the
                // field definition.
                out = Cell::number(parseNumber(p, f.length, dec), f.decimals);
                out.width = f.length;
                out.s = p;  // the field's text, which STR and the keys write from
                out.len = f.length;
                return true;
            }
            case 'D': out = Cell::date(readDate(p, f.length)); return true;
            // Only T, t, Y or y is true; blanks and any other byte read as false.
            case 'L': out = Cell::logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y'); return true;
            case 'M': {
                sources[std::size_t(br.source)]->readMemo(f, img, memo);
                // Memo text is cut to kMaxText and copied into the arena because memo is
                // overwritten by the next memo read.
                std::size_t n = std::min<std::size_t>(memo.size(), kMaxText);
                char* dst = arena.alloc(n);
                if (n) std::memcpy(dst, memo.data(), n);
                out = Cell::text(dst, uint32_t(n));
                return true;
            }
            // Any other field type is read as its raw bytes.
            default: out = Cell::text(p, f.length); return true;
            }
        }
        const NameRef& nr = prog->refs[std::size_t(refIndex)];
        // Looked up anew each time, so a value changed between evaluations is seen without
        // rebinding, and a variable gone since bind fails here.
        const Value* v = lookupVariable(nr.name);
        if (!v) return fail(makeError(gen::NoVar, 1003, "Variable existiert nicht: " + nr.written, nr.written));
        switch (v->type()) {
        case ValueType::Nil: out = Cell(); return true;
        case ValueType::Text: {
            const Bytes& t = v->text();
            if (t.size() > kMaxText) return tooLong(nr.written.c_str());
            // The cell points at the variable's own bytes; nothing is copied.
            out = Cell::text(t.data(), uint32_t(t.size()));
            return true;
        }
        case ValueType::Number:
            out = Cell::number(v->num(), v->decimals());
            // A number read from a field keeps the field's digits in the variable too.
            if (const std::string_view t = v->fieldText(); !t.empty()) {
                out.s = t.data();
                out.len = uint32_t(t.size());
            }
            return true;
        case ValueType::Date: out = Cell::date(v->date().julian); return true;
        case ValueType::Logical: out = Cell::logical(v->logical()); return true;
        default:
            return fail(makeError(korvan::gen::DataType, 0, "Datentyp der Variablen ist nicht erlaubt: " + nr.written,
                                  nr.written));
        }
    }

    // ---- evaluation

    bool ev(int32_t idx, Cell& out) {
        // Evaluates node idx into out recursively; on false, error holds the reason and out must
        // not be used.
        const Node& n = prog->nodes[std::size_t(idx)];
        switch (n.op) {
        case Op::Text: out = Cell::text(prog->pool.data() + n.strOff, n.strLen); return true;
        case Op::Num: out = Cell::number(n.num, n.dec); return true;
        case Op::Date: out = Cell::date(int32_t(n.num)); return true;
        case Op::Logical: out = Cell::logical(n.num != 0); return true;
        case Op::Ref: return readRef(n.ref, out);
        case Op::Neg: {
            if (!ev(n.a, out)) return false;
            if (out.t != Cell::Num) return typeError(n.op, out);
            // Zero stays +0.0 instead of turning into -0.0.
            out.n = out.n == 0 ? 0.0 : -out.n;
            // The negated value no longer matches the field's digits, so the field text and width
            // are dropped and STR formats the double.
            out.width = 0;
            out.s = "";
            out.len = 0;
            return true;
        }
        case Op::Not: {
            if (!ev(n.a, out)) return false;
            if (out.t != Cell::Log) return typeError(n.op, out);
            out.l = !out.l;
            return true;
        }
        case Op::And:
        case Op::Or: {
            if (!ev(n.a, out)) return false;
            if (out.t != Cell::Log) return typeError(n.op, out);
            // Short circuit: .F. .AND. x and .T. .OR. x return the left value without evaluating
            // x, so x's type errors are not raised then.
            if ((n.op == Op::And && !out.l) || (n.op == Op::Or && out.l)) return true;
            Cell b;
            if (!ev(n.b, b)) return false;
            if (b.t != Cell::Log) return typeError(n.op, out, &b);
            // Otherwise the right side alone decides, so it is the result.
            out = b;
            return true;
        }
        case Op::Call: return call(n, out);
        default: break;
        }
        Cell a, b;
        // Both operands are evaluated before any type check.
        if (!ev(n.a, a) || !ev(n.b, b)) return false;
        switch (n.op) {
        case Op::Add: return add(a, b, out);
        case Op::Sub: return sub(a, b, out);
        case Op::Mul:
            if (a.t != Cell::Num || b.t != Cell::Num) return typeError(n.op, a, &b);
            // Decimals add up: 2 decimals times 1 decimal gives 3.
            out = Cell::number(a.n * b.n, a.dec + b.dec);
            return true;
        case Op::Div:
            if (a.t != Cell::Num || b.t != Cell::Num) return typeError(n.op, a, &b);
            // A quotient always carries 2 decimals; a zero divisor gives 0 instead of an error.
            out = Cell::number(b.n == 0 ? 0.0 : a.n / b.n, 2);
            if (!std::isfinite(out.n)) out.n = 0;
            return true;
        case Op::Contains: {
            if (a.t != Cell::Text || b.t != Cell::Text) return typeError(n.op, a, &b);
            // a $ b asks whether a occurs in b; an empty a is never found.
            bool found =
                a.len > 0 && std::string_view(b.s, b.len).find(std::string_view(a.s, a.len)) != std::string_view::npos;
            out = Cell::logical(found);
            return true;
        }
        default: return compare(n.op, a, b, out);
        }
    }

    bool compare(Op op, const Cell& a, const Cell& b, Cell& out) {
        // Both sides must have the same type, and Nil cannot be compared at all.
        if (a.t != b.t || a.t == Cell::Nil) return typeError(op, a, &b);
        int c = 0;
        bool exactEqual = false;
        switch (a.t) {
        case Cell::Text:
            c = compareText(a, b);
            // == needs equal lengths: "ABC" = "AB" is true by the prefix rule, while "ABC" == "AB"
            // is false.
            exactEqual = a.len == b.len && (a.len == 0 || std::memcmp(a.s, b.s, a.len) == 0);
            break;
        case Cell::Num:
            c = numEqual(a.n, b.n) ? 0 : (a.n < b.n ? -1 : 1);
            exactEqual = c == 0;
            break;
        case Cell::Date:
            c = a.d == b.d ? 0 : (a.d < b.d ? -1 : 1);
            exactEqual = c == 0;
            break;
        case Cell::Log:
            // False sorts before true.
            c = a.l == b.l ? 0 : (a.l ? 1 : -1);
            exactEqual = c == 0;
            break;
        case Cell::Nil: break;
        }
        bool r = false;
        switch (op) {
        case Op::Eq: r = c == 0; break;
        case Op::ExactEq: r = exactEqual; break;
        // Ne negates the prefix rule, so "ABC" != "AB" is false.
        case Op::Ne: r = c != 0; break;
        case Op::Lt: r = c < 0; break;
        case Op::Le: r = c <= 0; break;
        case Op::Gt: r = c > 0; break;
        case Op::Ge: r = c >= 0; break;
        default: break;
        }
        out = Cell::logical(r);
        return true;
    }

    // Builds a + b with as little copying as possible; the result may share memory with either
    // operand.
    bool concat(const Cell& a, const Cell& b, Cell& out, const char* op) {
        if (std::size_t(a.len) + b.len > kMaxText) return tooLong(op);
        if (b.len == 0) {
            out = a;
        } else if (a.len == 0) {
            out = b;
        } else if (a.s + a.len == b.s) {
            out = Cell::text(a.s, a.len + b.len);  // already side by side
        } else if (arena.canExtend(a.s + a.len, b.len)) {
            // a ends at the arena's top, so it lives in the arena and may be written; b is
            // appended behind it.
            std::memcpy(const_cast<char*>(a.s) + a.len, b.s, b.len);
            arena.extend(b.len);
            out = Cell::text(a.s, a.len + b.len);
        } else {
            // General case: a fresh arena block holds both parts.
            char* p = arena.alloc(std::size_t(a.len) + b.len);
            std::memcpy(p, a.s, a.len);
            std::memcpy(p + a.len, b.s, b.len);
            out = Cell::text(p, a.len + b.len);
        }
        out.t = Cell::Text;
        return true;
    }

    bool add(const Cell& a, const Cell& b, Cell& out) {
        if (a.t == Cell::Num && b.t == Cell::Num) {
            // The sum keeps the larger decimal count: 1.5 + 2.25 carries 2 decimals.
            out = Cell::number(a.n + b.n, std::max(a.dec, b.dec));
            return true;
        }
        if (a.t == Cell::Text && b.t == Cell::Text) return concat(a, b, out, "+");
        // A date plus days works with the number on either side.
        if (a.t == Cell::Date && b.t == Cell::Num) return dateShift(a.d, b.n, out, "+", a, b);
        if (a.t == Cell::Num && b.t == Cell::Date) return dateShift(b.d, a.n, out, "+", a, b);
        return typeError(Op::Add, a, &b);
    }

    // Days are truncated toward zero, so a date plus 1.9 moves one day; an empty date stays empty.
    bool dateShift(int32_t d, double days, Cell& out, const char*, const Cell&, const Cell&) {
        if (d == 0) {
            out = Cell::date(0);
            return true;
        }
        double r = double(d) + std::trunc(days);
        if (!(r > 0 && r < 5373484.0)) r = 0;  // outside the years 1 to 9999: empty
        out = Cell::date(int32_t(r));
        return true;
    }

    bool sub(const Cell& a, const Cell& b, Cell& out) {
        if (a.t == Cell::Num && b.t == Cell::Num) {
            out = Cell::number(a.n - b.n, std::max(a.dec, b.dec));
            return true;
        }
        if (a.t == Cell::Date && b.t == Cell::Num) return dateShift(a.d, -b.n, out, "-", a, b);
        if (a.t == Cell::Date && b.t == Cell::Date) {
            // Date minus date is the count of days between them, with no decimals.
            out = Cell::number(double(a.d) - double(b.d), 0);
            return true;
        }
        if (a.t == Cell::Text && b.t == Cell::Text) {
            // the runtime's text minus: trailing blanks of the left text move to the end
            if (std::size_t(a.len) + b.len > kMaxText) return tooLong("-");
            if (a.len + b.len == 0) {  // nothing to move, and no room to take
                out = a;
                out.t = Cell::Text;
                return true;
            }
            // Example: "AB  " - "CD" gives keep 2 and the result "ABCD  ", the same length 6 as
            // both texts together.
            uint32_t keep = a.len;
            while (keep > 0 && a.s[keep - 1] == ' ') --keep;
            char* p = arena.alloc(std::size_t(a.len) + b.len);
            if (keep) std::memcpy(p, a.s, keep);
            if (b.len) std::memcpy(p + keep, b.s, b.len);
            if (a.len > keep) std::memset(p + keep + b.len, ' ', a.len - keep);
            out = Cell::text(p, a.len + b.len);
            return true;
        }
        return typeError(Op::Sub, a, &b);
    }

    // ---- functions: arguments

    bool arg(const Node& n, int i, Cell& c) { return ev(prog->args[std::size_t(n.argStart + i)], c); }
    // Argument i of a call, which must be of type `want`; any other type is the function's argument
    // error, naming the value it was given.
    bool arg(const Node& n, int i, Cell::T want, Cell& c) {
        if (!arg(n, i, c)) return false;
        if (c.t != want) return argError(n.fn, {&c});
        return true;
    }
    bool argNum(const Node& n, int i, Cell& c) { return arg(n, i, Cell::Num, c); }
    bool argText(const Node& n, int i, Cell& c) { return arg(n, i, Cell::Text, c); }
    bool argDate(const Node& n, int i, Cell& c) { return arg(n, i, Cell::Date, c); }

    // Clamps to plus or minus one billion before converting, so huge values and infinities cannot
    // overflow int; NaN fails both tests and gives the lower bound.
    static int toInt(double v) {
        if (!(v > -1e9)) return -1000000000;
        if (!(v < 1e9)) return 1000000000;
        return int(v);
    }

    // ---- functions: numbers as text

    // A number as STR writes it in len bytes: one read from a field from the field's own text (all of
    // its digits, whatever the width), any other from the decimal its double stands for.
    static void writeNumber(const Cell& c, int len, int dec, char* out) {
        if (c.len) formatNumber(std::string_view(c.s, c.len), len, dec, out);
        else formatNumber(c.n, len, dec, out);
    }

    // Width is clamped to 0..255 and decimals to 0..30; a width of 0 yields an empty text without
    // touching the arena.
    bool formatStr(const Cell& v, int len, int dec, Cell& out) {
        len = std::clamp(len, 0, 255);
        dec = std::clamp(dec, 0, 30);
        if (len == 0) {
            out = Cell::text("", 0);
            return true;
        }
        char* p = arena.alloc(std::size_t(len));
        writeNumber(v, len, dec, p);
        out = Cell::text(p, uint32_t(len));
        return true;
    }

    // A number read from a field keeps the field's width; others take the runtime's default width (of
    // the field's digits where a variable holds a number read from a field).
    static int defaultWidth(const Cell& c) {
        if (c.width) return c.width;
        return c.len ? strDefaultWidthOfText(std::string_view(c.s, c.len), c.dec) : defaultNumberWidth(c.n, c.dec);
    }

    // STR(n) uses the default width and the number's own decimals; STR(n, w) uses width w and no
    // decimals; STR(n, w, d) uses both.
    bool strOf(const Node& n, Cell& out) {
        Cell v;
        if (!argNum(n, 0, v)) return false;
        if (n.argCount < 2) return formatStr(v, defaultWidth(v), v.dec, out);
        Cell l, d;
        if (!argNum(n, 1, l)) return false;
        if (n.argCount == 3 && !argNum(n, 2, d)) return false;
        return formatStr(v, toInt(l.n), n.argCount == 3 ? toInt(d.n) : 0, out);
    }

    // STRZERO: STR with the leading blanks as zeros, a minus sign in front.
    bool strZero(const Node& n, Cell& out) {
        // The text sits in formatStr's arena block, so it may be rewritten in place; an empty
        // result has len 0 and nothing is written.
        if (!strOf(n, out)) return false;
        char* p = const_cast<char*>(out.s);
        bool neg = false;
        // Example: "  -5" becomes "0005" with neg set, then the first byte turns into "-", giving
        // "-005".
        for (uint32_t i = 0; i < out.len && (p[i] == ' ' || p[i] == '-'); ++i) {
            if (p[i] == '-') neg = true;
            p[i] = '0';
        }
        if (neg && out.len) p[0] = '-';
        return true;
    }

    // The display text of a value for PADR and PADL: texts as they are, numbers as STR shows them
    // without leading blanks, dates as DTOC; false for other types.
    bool textOf(const Cell& c, Cell& out) {
        if (c.t == Cell::Text) {
            out = c;
            return true;
        }
        if (c.t == Cell::Num) {
            Cell s;
            // formatStr always succeeds here; the leading blanks are skipped by moving the view,
            // not by copying.
            formatStr(c, defaultWidth(c), c.dec, s);
            uint32_t i = 0;
            while (i < s.len && s.s[i] == ' ') ++i;
            out = Cell::text(s.s + i, s.len - i);
            return true;
        }
        if (c.t == Cell::Date) {
            char* p = arena.alloc(10);
            writeDtoc(c.d, p);
            out = Cell::text(p, 10);
            return true;
        }
        return false;
    }

    // ---- functions: texts

    // UPPER and LOWER through the code page's case table.
    bool mapCase(const Node& n, const unsigned char* table, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        // Each byte maps through the 256-entry table, so the length never changes.
        char* p = arena.alloc(a.len);
        const unsigned char* src = reinterpret_cast<const unsigned char*>(a.s);
        for (uint32_t i = 0; i < a.len; ++i) p[i] = char(table[src[i]]);
        out = Cell::text(p, a.len);
        return true;
    }

    // LEFT and RIGHT: the first or the last k bytes, k between 0 and the length.
    bool textEnd(const Node& n, bool last, Cell& out) {
        Cell a, b;
        if (!argText(n, 0, a) || !argNum(n, 1, b)) return false;
        // RIGHT("ABCDE", 2) gives "DE"; a count above the length gives the whole text and a
        // negative one the empty text.
        uint32_t k = uint32_t(std::clamp(toInt(b.n), 0, int(a.len)));
        out = Cell::text(last ? a.s + (a.len - k) : a.s, k);
        return true;
    }

    // SUBSTR(text, start[, count]): a negative start counts from the end, 0 is 1.
    bool subStr(const Node& n, Cell& out) {
        Cell a, b, c;
        if (!argText(n, 0, a) || !argNum(n, 1, b)) return false;
        int64_t len = a.len;
        int64_t start = toInt(b.n);
        // SUBSTR("ABCDE", -2) starts at 5 - 2 + 1 = 4 and gives "DE"; a start before the first
        // byte becomes 1.
        if (start < 0) start = std::max<int64_t>(len + start + 1, 1);
        if (start == 0) start = 1;
        int64_t count = len;
        if (n.argCount == 3) {
            if (!argNum(n, 2, c)) return false;
            count = toInt(c.n);
        }
        if (start > len || count <= 0) {
            out = Cell::text(a.s, 0);
            return true;
        }
        // The count stops at the text's end: SUBSTR("ABCDE", 2, 10) takes 4 bytes, "BCDE".
        count = std::min(count, len - start + 1);
        out = Cell::text(a.s + (start - 1), uint32_t(count));
        return true;
    }

    // TRIM, RTRIM, LTRIM and ALLTRIM: blanks off the left and/or the right end.
    bool trim(const Node& n, bool left, bool right, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        // Only spaces are removed, not tabs or line ends; TRIM behaves as RTRIM.
        uint32_t i = 0, k = a.len;
        while (left && i < k && a.s[i] == ' ') ++i;
        while (right && k > i && a.s[k - 1] == ' ') --k;
        out = Cell::text(a.s + i, k - i);
        return true;
    }

    // PADR and PADL: the display text cut or filled to a width, with blanks or the first byte of
    // the third argument.
    bool pad(const Node& n, Cell& out) {
        Cell v, a, b;
        if (!arg(n, 0, v)) return false;
        if (!textOf(v, a)) return argError(n.fn, {&v});
        if (!argNum(n, 1, b)) return false;
        int want = toInt(b.n);
        // A width beyond kMaxText is an error; a negative width becomes 0 and gives the empty
        // text.
        if (want > int(kMaxText)) return tooLong(functionName(n.fn));
        uint32_t width = uint32_t(std::max(want, 0));
        char fill = ' ';
        if (n.argCount == 3) {
            Cell f;
            if (!argText(n, 2, f)) return false;
            // An empty third argument keeps the blank fill.
            if (f.len) fill = f.s[0];
        }
        // Cutting keeps the first bytes for both PADR and PADL.
        if (width <= a.len) {
            out = Cell::text(a.s, width);
            return true;
        }
        char* p = arena.alloc(width);
        uint32_t gap = width - a.len;
        // PADL("AB", 5, "*") puts the text behind a gap of 3 and gives "***AB"; PADR gives
        // "AB***".
        char* text = n.fn == Fn::PadR ? p : p + gap;
        std::memcpy(text, a.s, a.len);
        std::memset(n.fn == Fn::PadR ? p + a.len : p, fill, gap);
        out = Cell::text(p, width);
        return true;
    }

    // AT(needle, haystack): the position of the first occurrence from 1, 0 when absent or empty.
    bool position(const Node& n, Cell& out) {
        Cell a, b;
        if (!argText(n, 0, a) || !argText(n, 1, b)) return false;
        std::size_t pos =
            a.len ? std::string_view(b.s, b.len).find(std::string_view(a.s, a.len)) : std::string_view::npos;
        // AT("C", "ABCD") gives 3.
        out = Cell::number(pos == std::string_view::npos ? 0.0 : double(pos + 1), 0);
        return true;
    }

    bool length(const Node& n, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        out = Cell::number(a.len, 0);
        return true;
    }

    bool byteChar(const Node& n, Cell& out) {
        Cell a;
        if (!argNum(n, 0, a)) return false;
        // Only the low byte counts: CHR(321) is byte 65 and CHR(-1) is byte 255.
        out = Cell::text(&kByteTable[toInt(a.n) & 0xFF], 1);
        return true;
    }

    bool byteCode(const Node& n, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        // The empty text gives 0.
        out = Cell::number(a.len ? static_cast<unsigned char>(a.s[0]) : 0, 0);
        return true;
    }

    // ---- functions: values of any type

    static bool isEmpty(const Cell& a) {
        switch (a.t) {
        case Cell::Nil: return true;
        // A text is empty when all its bytes are blanks, tabs, CR or LF, so the zero-length text
        // is empty too.
        case Cell::Text: return std::all_of(a.s, a.s + a.len, blankByte);
        case Cell::Num: return a.n == 0;
        case Cell::Date: return a.d == 0;
        case Cell::Log: return !a.l;
        }
        return true;
    }

    bool emptyTest(const Node& n, Cell& out) {
        Cell a;
        if (!arg(n, 0, a)) return false;
        out = Cell::logical(isEmpty(a));
        return true;
    }

    // IIF: only the branch taken is evaluated.
    bool choose(const Node& n, Cell& out) {
        Cell a;
        if (!arg(n, 0, a)) return false;
        if (a.t != Cell::Log) return argError(n.fn, {&a});
        // The result is the taken branch's cell, so the two branches may have different types.
        return arg(n, a.l ? 1 : 2, out);
    }

    // MAX and MIN of two numbers or two dates.
    bool maxMin(const Node& n, Cell& out) {
        Cell a, b;
        if (!arg(n, 0, a) || !arg(n, 1, b)) return false;
        if (a.t != b.t || (a.t != Cell::Num && a.t != Cell::Date)) return argError(n.fn, {&a, &b});
        bool firstIsMax = a.t == Cell::Num ? a.n >= b.n : a.d >= b.d;
        // On a tie firstIsMax is true, so MAX returns the first argument and MIN the second.
        out = firstIsMax == (n.fn == Fn::Max) ? a : b;
        return true;
    }

    // ---- functions: numbers

    bool valueOf(const Node& n, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        int dec = 0;
        // The decimal count comes from the text, as parseNumber reports it.
        double v = parseNumber(a.s, a.len, dec);
        out = Cell::number(v, dec);
        return true;
    }

    bool absolute(const Node& n, Cell& out) {
        Cell a;
        if (!argNum(n, 0, a)) return false;
        out = Cell::number(std::fabs(a.n), a.dec);
        return true;
    }

    bool integer(const Node& n, Cell& out) {
        Cell a;
        if (!argNum(n, 0, a)) return false;
        out = Cell::number(std::isfinite(a.n) ? std::trunc(a.n) : 0.0, 0);
        // trunc(-0.5) is -0.0, which compares equal to 0 and is replaced by +0.0.
        if (out.n == 0) out.n = 0.0;
        return true;
    }

    // ROUND(n, d): halves away from zero; a negative d rounds to tens, hundreds, ...
    bool rounded(const Node& n, Cell& out) {
        Cell a, b;
        if (!argNum(n, 0, a) || !argNum(n, 1, b)) return false;
        // d is clamped to -15..15; ROUND(1250, -2) divides by 100, rounds 12.5 to 13 and gives
        // 1300 with 0 decimals.
        int d = std::clamp(toInt(b.n), -15, 15);
        double r;
        if (d >= 0) {
            r = roundHalf(a.n, d);
        } else {
            double p = std::pow(10.0, -d);
            r = roundHalf(a.n / p, 0) * p;
        }
        out = Cell::number(r, std::max(d, 0));
        return true;
    }

    // ---- functions: dates

    // DTOS and DTOC: a date as the text of `width` bytes the writer makes.
    bool dateText(const Node& n, uint32_t width, void (*write)(int32_t, char*), Cell& out) {
        Cell a;
        if (!argDate(n, 0, a)) return false;
        // width must match what write produces: 8 for DTOS, 10 for DTOC.
        char* p = arena.alloc(width);
        write(a.d, p);
        out = Cell::text(p, width);
        return true;
    }

    bool dateOf(const Node& n, Cell& out) {
        Cell a;
        if (!argText(n, 0, a)) return false;
        out = Cell::date(korvan::ctod(std::string_view(a.s, a.len)).julian);
        return true;
    }

    // YEAR, MONTH and DAY.
    bool datePart(const Node& n, Cell& out) {
        Cell a;
        if (!argDate(n, 0, a)) return false;
        int y, m, d;
        ymdFromJulian(a.d, y, m, d);
        out = Cell::number(n.fn == Fn::Year ? y : n.fn == Fn::Month ? m : d, 0);
        return true;
    }

    // ---- functions: the current record of the selected (or own) source

    bool deletedMark(Cell& out) {
        // Without a main source DELETED is false; the mark is the first byte of the main source's
        // image.
        out = Cell::logical(mainIndex >= 0 && images[std::size_t(mainIndex)][0] == '*');
        return true;
    }

    bool recordNumber(Cell& out) {
        // Without a main source RECNO is 0.
        out = Cell::number(mainIndex >= 0 ? recnos[std::size_t(mainIndex)] : 0, 0);
        return true;
    }

    // ---- functions: the call

    bool call(const Node& n, Cell& out) {
        // Maps each function to its helper; UPPER and LOWER use the kCase850 tables.
        switch (n.fn) {
        case Fn::Upper: return mapCase(n, kCase850.upper, out);
        case Fn::Lower: return mapCase(n, kCase850.lower, out);
        case Fn::Str: return strOf(n, out);
        case Fn::StrZero: return strZero(n, out);
        case Fn::Left: return textEnd(n, false, out);
        case Fn::Right: return textEnd(n, true, out);
        case Fn::SubStr: return subStr(n, out);
        case Fn::Trim:
        case Fn::RTrim: return trim(n, false, true, out);
        case Fn::LTrim: return trim(n, true, false, out);
        case Fn::AllTrim: return trim(n, true, true, out);
        case Fn::PadR:
        case Fn::PadL: return pad(n, out);
        case Fn::Val: return valueOf(n, out);
        case Fn::Empty: return emptyTest(n, out);
        case Fn::At: return position(n, out);
        case Fn::Len: return length(n, out);
        case Fn::Iif: return choose(n, out);
        case Fn::Chr: return byteChar(n, out);
        case Fn::Asc: return byteCode(n, out);
        case Fn::Deleted: return deletedMark(out);
        case Fn::RecNo: return recordNumber(out);
        case Fn::Date: out = Cell::date(todayJulian()); return true;
        case Fn::DToS: return dateText(n, 8, writeDtos, out);
        case Fn::DToC: return dateText(n, 10, writeDtoc, out);
        case Fn::CToD: return dateOf(n, out);
        case Fn::Year:
        case Fn::Month:
        case Fn::Day: return datePart(n, out);
        case Fn::Abs: return absolute(n, out);
        case Fn::Int: return integer(n, out);
        case Fn::Round: return rounded(n, out);
        case Fn::Max:
        case Fn::Min: return maxMin(n, out);
        }
        // A function with no case here is reported as its argument error with no values.
        return argError(n.fn, {});
    }

    // ---- entry points

    bool run(const RecordView* view, Cell& out) {
        if (!prepare(view)) return false;
        return ev(prog->root, out);
    }

    // Key bytes of a result: texts as they are, numbers at their default width, dates in the
    // 8-byte DTOS form, logicals as T or F; a Nil result is an error.
    bool keyBytes(const Cell& c, std::string& out) {
        switch (c.t) {
        case Cell::Text: out.assign(c.s, c.len); return true;
        case Cell::Num: {
            // defaultWidth keeps a number read from a field at that field's width.
            int len = defaultWidth(c);
            out.resize(std::size_t(len));
            writeNumber(c, len, c.dec, out.data());
            return true;
        }
        case Cell::Date:
            out.resize(8);
            writeDtos(c.d, out.data());
            return true;
        case Cell::Log: out.assign(1, c.l ? 'T' : 'F'); return true;
        case Cell::Nil: break;
        }
        return fail(
            makeError(korvan::gen::DataType, 0, narrowUtf8(u8"Schlüsselausdruck liefert keinen Wert"), prog->text));
    }

    bool logicalResult(const Cell& c, bool& out) {
        if (c.t != Cell::Log)
            return fail(makeError(korvan::gen::DataType, 0, "Ausdruck liefert keinen logischen Wert",
                                  prog->text.substr(0, 80), {toValue(c)}));
        out = c.l;
        return true;
    }
};

Evaluator::Evaluator() : s_(std::make_unique<State>()) {}
Evaluator::Evaluator(ProgramPtr program) : s_(std::make_unique<State>()) { s_->prog = std::move(program); }
Evaluator::~Evaluator() = default;
Evaluator::Evaluator(Evaluator&&) noexcept = default;
Evaluator& Evaluator::operator=(Evaluator&&) noexcept = default;

bool Evaluator::setText(std::string_view text) {
    CompileResult r = compileCached(text);
    // The binding is dropped whether or not compiling succeeds; on failure the program is cleared,
    // so a later bind fails with Kein Ausdruck.
    s_->bound = false;
    if (!r.ok()) {
        s_->prog.reset();
        s_->error = std::move(r.error);
        return false;
    }
    s_->prog = std::move(r.program);
    return true;
}

void Evaluator::setProgram(ProgramPtr program) {
    // A new program invalidates the binding; the next evaluation binds again.
    s_->prog = std::move(program);
    s_->bound = false;
}

const ProgramPtr& Evaluator::program() const { return s_->prog; }

const std::string& Evaluator::text() const {
    static const std::string kNone;
    // kNone gives a stable reference when there is no program.
    return s_->prog ? s_->prog->text : kNone;
}

// Binds at once so unknown names are reported here rather than first at evaluation; context and
// self stay stored for later rebinds.
bool Evaluator::bind(DataContext* context, RecordSource* self) {
    s_->ctx = context;
    s_->self = self;
    return s_->bind();
}

bool Evaluator::evaluate(Value& out) {
    Cell c;
    // Without a view every source, the own one included, is read at its current record.
    if (!s_->run(nullptr, c)) return false;
    out = toValue(c);
    return true;
}

bool Evaluator::test(bool& out) {
    Cell c;
    return s_->run(nullptr, c) && s_->logicalResult(c, out);
}

bool Evaluator::evaluateKey(std::string& out) {
    Cell c;
    return s_->run(nullptr, c) && s_->keyBytes(c, out);
}

bool Evaluator::evaluate(const RecordView& record, Value& out) {
    Cell c;
    if (!s_->run(&record, c)) return false;
    out = toValue(c);
    return true;
}

bool Evaluator::test(const RecordView& record, bool& out) {
    Cell c;
    return s_->run(&record, c) && s_->logicalResult(c, out);
}

bool Evaluator::evaluateKey(const RecordView& record, std::string& out) {
    Cell c;
    return s_->run(&record, c) && s_->keyBytes(c, out);
}

// Writes exactly length bytes with no terminator: texts cut or blank-filled, numbers formatted to
// the full width, dates as 8 DTOS bytes and logicals as T or F, each cut or blank-filled. A length
// of 0 or less writes nothing, but the expression is still evaluated so its errors are reported.
bool Evaluator::evaluateKey(const RecordView& record, char* out, int length) {
    Cell c;
    if (!s_->run(&record, c)) return false;
    if (length <= 0) return true;
    std::size_t want = std::size_t(length);
    if (c.t == Cell::Text) {
        std::size_t n = std::min<std::size_t>(c.len, want);
        std::memcpy(out, c.s, n);
        std::memset(out + n, ' ', want - n);
        return true;
    }
    if (c.t == Cell::Num) {
        // numbers keep their decimals and are right-aligned in the key's width
        State::writeNumber(c, length, c.dec, out);
        return true;
    }
    char buf[8];
    std::size_t n = 0;
    if (c.t == Cell::Date) {
        writeDtos(c.d, buf);
        n = 8;
    } else if (c.t == Cell::Log) {
        buf[0] = c.l ? 'T' : 'F';
        n = 1;
    } else {
        // A Nil result goes to keyBytes only for its error.
        std::string dummy;
        return s_->keyBytes(c, dummy);
    }
    n = std::min(n, want);
    std::memcpy(out, buf, n);
    std::memset(out + n, ' ', want - n);
    return true;
}

bool Evaluator::keyInfo(KeyInfo& out) {
    // Describes the result's type and size by evaluating against a blank record of the main
    // source, so sizes follow the field widths and the record's data plays no part.
    State& s = *s_;
    if (!s.bound || (s.ctx && s.ctx->generation() != s.generation)) {
        if (!s.bind()) return false;
    }
    RecordView view;
    if (s.mainIndex >= 0) {
        RecordSource* main = s.sources[std::size_t(s.mainIndex)];
        // At least one blank byte, so a zero-length record still gives a readable image.
        s.blank.assign(std::max<uint32_t>(main->recordLength(), 1), ' ');
        view.image = s.blank.data();
    }
    // Evaluate with the main source's fields read from its blank record.
    int savedSelf = s.selfIndex;
    // prepare replaces only the own source with the view, so the main source is made the own one
    // for this run and restored afterwards, on success or failure.
    s.selfIndex = s.mainIndex;
    Cell c;
    bool ok = s.run(view.image ? &view : nullptr, c);
    s.selfIndex = savedSelf;
    if (!ok) return false;
    out = {};
    switch (c.t) {
    case Cell::Text:
        out.type = ResultType::Text;
        out.length = int(c.len);
        break;
    case Cell::Num:
        out.type = ResultType::Number;
        // A number read from the blank field keeps the field's width as its length.
        out.length = State::defaultWidth(c);
        out.decimals = c.dec;
        break;
    case Cell::Date:
        out.type = ResultType::Date;
        out.length = 8;
        break;
    case Cell::Log:
        out.type = ResultType::Logical;
        out.length = 1;
        break;
    case Cell::Nil: out.type = ResultType::Nil; break;
    }
    return true;
}

ResultType Evaluator::resultType() {
    KeyInfo k;
    // A failed evaluation also reports Nil; error() then holds the reason.
    return keyInfo(k) ? k.type : ResultType::Nil;
}

const ErrorRecord& Evaluator::error() const { return s_->error; }

Status refusedBy(ErrorRecord error) {
    // The description is converted from UTF-8 to code page 850 for the status message, and the
    // full error record is kept in failure.
    Status s = Status::error(Status::Code::Refused, utf8ToCp850(utf8Of(error.description)));
    s.failure = std::move(error);
    return s;
}

Evaluated evaluateOnce(std::string_view text, DataContext* context) {
    Evaluated out;
    Evaluator e;
    // A fresh evaluator with no own source; the first failing step among compile, bind and
    // evaluate supplies the error.
    if (!e.setText(text) || !e.bind(context, nullptr) || !e.evaluate(out.value)) out.status = refusedBy(e.error());
    return out;
}

}  // namespace korvan::expr
