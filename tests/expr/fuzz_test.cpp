// Hostile and broken texts: thousands of random, mutated and deeply nested texts go through the
// compiler, and those that compile through binding and evaluation. Nothing may crash or hang; every
// failure must come back as an error record.

#include <random>

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

class Fuzz : public ::testing::Test {
protected:
    // One record with text, number and date fields, plus the variables that the seeds and pieces
    // name, so that many compiled texts also bind and evaluate.
    void SetUp() override {
        iv.append().c("ARTNUM", "4711").c("ARTBEZ", "K\x84se").n("ZUGA", 12.5).n("LAORT", 3).d("DATUM", "20261130");
        ctx.add(iv);
        ctx.select(&iv);
        ctx.set("_INVFOSSIL", Value(3650));
        ctx.set("_INVCFILTER", Value("Meier"));
        ctx.set("cTex1", Value("ROT"));
    }

    // Compiles and, when that works, binds and evaluates in every way. Returns whether it compiled.
    bool exercise(const std::string& text) {
        // The path is compile, then bind, then every evaluation entry point. Any stage may refuse,
        // but it must fill the error description.
        CompileResult c = compile(text);
        if (!c.ok()) {
            EXPECT_FALSE(c.error.description.empty()) << text;
            return false;
        }
        Evaluator e(c.program);
        if (!e.bind(&ctx, &iv)) {
            EXPECT_FALSE(e.error().description.empty()) << text;
            // The text compiled even though binding failed, so it still counts as compiled.
            return true;
        }
        Value v;
        bool b = false;
        std::string key;
        // A 16-byte key buffer. The fixed-width form pads shorter keys and cuts longer ones.
        char fixed[16];
        // Only evaluate() is checked for a description. test, both evaluateKey forms and keyInfo
        // below just have to return without crashing, whatever the result type, and their results
        // are discarded.
        if (!e.evaluate(v)) {
            EXPECT_FALSE(e.error().description.empty()) << text;
        }
        (void)e.test(b);
        (void)e.evaluateKey(key);
        (void)e.evaluateKey(iv.current(), fixed, 16);
        KeyInfo info;
        (void)e.keyInfo(info);
        return true;
    }

    MemTable iv{"IV", stocktakingLayout()};
    MemContext ctx;
    // A fixed seed makes every run produce the same texts, so a crash reproduces.
    std::mt19937 rng{20261212};
};

const std::vector<std::string> kSeeds = {
    "iv->artnum+STR(iv->laort,3)",
    "UPPER(iv->SUCHCOD)+UPPER(iv->artbez)",
    "UPPER(iv->wgrupp+LEFT(iv->artbez,20))",
    "iv->liferant = Trim(m->_INVCFILTER )",
    "IIF(iv->stink,(iv->preis/119)*100,iv->preis) < (iv->ekpr*1.30)",
    "iv->zuga > 0 .and. iv->abga=0 .or. !deleted()",
    "m->cTex1$iv->artbez .and.  AT(\"SCH\",UPPER(iv->artbez))>0",
    "SUBSTR(DTOS(iv->datum - 3650),1,4) == STRZERO(YEAR(DATE()),4)",
    "PADR(iv->artnum,30,'*') + PADL(VAL('12.50'),8) + CHR(ASC('A')+1)",
    "ROUND(MAX(iv->zuga,MIN(1,2)),2) >= ABS(INT(-3.7)) .and. EMPTY(CTOD(DTOC(0d20261231)))",
};

TEST_F(Fuzz, RandomTokenSequences) {
    // Besides valid fields and functions, the pieces include unbalanced parentheses, refused names
    // such as FOPEN, macro, assignment and codeblock markers, and an unknown alias.
    const std::vector<std::string> pieces = {
        "iv->artnum", "iv->zuga",  "iv->datum", "iv->stink",  "artbez", "m->_INVFOSSIL",
        "m->cTex1",   "UPPER(",    "STR(",      "SUBSTR(",    "LEFT(",  "IIF(",
        "PADR(",      "VAL(",      "EMPTY(",    "AT(",        "DTOS(",  "CTOD(",
        "ROUND(",     "MAX(",      "(",         ")",          ")",      ",",
        "+",          "-",         "*",         "/",          "=",      "==",
        "!=",         "#",         "<",         ">=",         "$",      ".and.",
        ".or.",       ".not.",     "!",         "'ab'",       "\"x\"",  "''",
        "12.5",       "0",         "3",         "0d20261231", ".T.",    ".F.",
        " ",          "deleted()", "recno()",   "date()",     "->",     "xy->",
        ":=",         "&",         "{",         "FOPEN(",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Each text joins 1 to 40 pieces with no separator. The lone space is a piece of its own.
    std::uniform_int_distribution<int> count(1, 40);
    int compiled = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = count(rng); n > 0; --n) text += pieces[pick(rng)];
        if (exercise(text)) ++compiled;
    }
    EXPECT_GT(compiled, 50);  // the generator also reaches the evaluator, not only the parser
}

TEST_F(Fuzz, MutatedProgramTexts) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> edits(1, 6);
    std::uniform_int_distribution<int> kind(0, 2);
    // Each seed must compile and bind before it is mutated, so that mutations start from working
    // texts.
    for (const std::string& seed : kSeeds) ASSERT_TRUE(exercise(seed)) << seed;
    for (int round = 0; round < 6000; ++round) {
        // Seeds are taken in turn; round 13 starts from kSeeds[3], since there are 10 seeds.
        std::string text = kSeeds[std::size_t(round) % kSeeds.size()];
        for (int n = edits(rng); n > 0; --n) {
            // The range includes text.size() so that an insert can append at the end. Erase and
            // overwrite skip that position.
            std::uniform_int_distribution<std::size_t> at(0, text.size());
            std::size_t pos = at(rng);
            switch (kind(rng)) {
            // Any byte value may go in, including NUL and bytes above 0x7F.
            case 0: text.insert(pos, 1, char(byte(rng))); break;
            case 1:
                if (pos < text.size()) text.erase(pos, 1);
                break;
            default:
                if (pos < text.size()) text[pos] = char(byte(rng));
                break;
            }
        }
        exercise(text);
    }
}

TEST_F(Fuzz, RandomBytes) {
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths start at 0, so the empty text is tried too.
    std::uniform_int_distribution<int> len(0, 300);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = len(rng); n > 0; --n) text += char(byte(rng));
        exercise(text);
    }
}

TEST_F(Fuzz, DeepAndLongTextsAreRefusedWithoutExhaustingTheStack) {
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // Each text is over a nesting or length limit. It must come back as a syntax error rather than
    // recursing until the stack runs out.
    const std::vector<std::string> refused = {
        repeat("(", 3000) + "1" + repeat(")", 3000),
        repeat("-", 3000) + "1",
        repeat(".not. ", 600) + ".t.",
        repeat("!", 3000) + ".t.",
        repeat("UPPER(", 600) + "'a'" + repeat(")", 600),
        "1" + repeat("+1", 1000),
        repeat("'a'+", 3000) + "'a'",
        repeat("(", 5000),
        std::string(kMaxTextLength + 1, ' ') + "1",
    };
    for (const std::string& text : refused) {
        CompileResult c = compile(text);
        EXPECT_FALSE(c.ok()) << text.substr(0, 40);
        EXPECT_NE(c.error.description.find("Syntaxfehler"), std::string::npos) << c.error.description;
    }
    // Nesting within the limits still works.
    EXPECT_TRUE(exercise(repeat("(", 20) + "1" + repeat(")", 20)));
    EXPECT_TRUE(exercise("1" + repeat("+1", 150)));
    // Texts that grow when evaluated stop at the longest text instead of eating the memory.
    std::string growing = "'abcdefgh'";
    // Four rounds nest the text. At each level, the two 60000-wide paddings joined make 120000
    // characters, while the source text stays within kMaxTextLength, as asserted below.
    for (int i = 0; i < 4; ++i) growing = "PADR(" + growing + ",60000)+PADR(" + growing + ",60000)";
    ASSERT_LE(growing.size(), std::size_t(kMaxTextLength)) << growing.size();
    // evaluateOnce compiles, binds and evaluates in one call and reports failure through its
    // status.
    const Evaluated grown = evaluateOnce(growing, &ctx);
    EXPECT_FALSE(grown.status);
    ASSERT_TRUE(grown.status.failure);
    EXPECT_EQ(grown.status.failure->genCode, korvan::gen::StrOverflow);
}

}  // namespace
}  // namespace korvan::expr::test
