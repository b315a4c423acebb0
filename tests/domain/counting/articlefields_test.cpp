// The fields of an article's record as the article dialogs read and write them: the name through
// CONV, numbers at their field's decimals, a record given by number wherever the file stands. The
// data links over them are tested in tests/counting/monitor_test.cpp.
#include "domain/common/precondition.h"
#include "domain/counting/articlefields.h"
#include "fixture.h"

namespace korvan::domain::counting::testing {
namespace {

class ArticleFields : public DomainCountingTest {};

TEST_F(ArticleFields, TheNameGoesThroughConvNumbersGetTheirDecimals) {
    open({{"4711", "K\x84se"}});
    iv().goTo(1);
    settings::setINVANSI(Value(false));
    EXPECT_EQ(readArticleField("artbez").text(), padr("K\x84se", 50));
    settings::setINVANSI(Value(true));
    EXPECT_EQ(readArticleField("ARTBEZ").text(), settings::CONV(padr("K\x84se", 50)));
    ASSERT_TRUE(writeArticleField("ARTBEZ", Value(padr("M\x81sli", 50))));
    EXPECT_EQ(iv().get("ARTBEZ").text(), settings::CONV(padr("M\x81sli", 50), true));
    settings::setINVANSI(Value(false));
    ASSERT_TRUE(writeArticleField("PREIS", Value(12.5, 4)));  // stored at the field's 2
    EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), 12.5);
    EXPECT_EQ(readArticleField("PREIS").decimals(), 2);
    ASSERT_TRUE(writeArticleField("STINK", Value(true)));
    EXPECT_TRUE(readArticleField("Stink").logical());
}

TEST_F(ArticleFields, ARecordGivenByNumberIsReadAndWrittenWhereverTheFileStands) {
    open({{"1000", "Eins"}, {"2000", "Zwei"}, {"3000", "Drei"}});
    iv().goTo(3);
    EXPECT_EQ(trim(readArticleField("ARTNUM", 1).text()), "1000");
    EXPECT_EQ(iv().recNo(), 3u);
    ASSERT_TRUE(writeArticleField("TEX1", Value(Bytes("Notiz")), 2));
    EXPECT_EQ(iv().recNo(), 3u);
    EXPECT_EQ(trim(iv().get("TEX1").text()), "");
    iv().goTo(2);
    EXPECT_EQ(trim(iv().get("TEX1").text()), "Notiz");
    ASSERT_TRUE(writeArticleField("TEX1", Value(Bytes("hier")), 2));  // on the record: no move at all
    EXPECT_EQ(trim(readArticleField("TEX1").text()), "hier");
}

// A field name the file lacks is the file's fault: a Status the user reads, the record untouched,
// never a field position read before the first.
TEST_F(ArticleFields, AFieldTheFileLacksIsAnsweredWithoutAWrite) {
    open({{"1000", "Eins"}, {"2000", "Zwei"}});
    iv().goTo(2);
    const Status s = writeArticleField("GIBTSNICHT", Value(Bytes("x")), 1);
    EXPECT_EQ(s.code, Status::Code::Refused);
    EXPECT_NE(s.text.find("GIBTSNICHT"), Bytes::npos) << s.text;
    EXPECT_EQ(iv().recNo(), 2u);
    EXPECT_EQ(trim(readArticleField("ARTNUM", 1).text()), "1000");
}

// A record number beyond the file is the caller's fault: the precondition stops the program with
// the rule named, before any record moves.
TEST_F(ArticleFields, ARecordBeyondTheFileBreaksThePrecondition) {
    if (!preconditionsChecked()) GTEST_SKIP() << "built without the checks";
    open({{"1000", "Eins"}});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(readArticleField("ARTNUM", 5), "precondition broken.*recno is 0");
    EXPECT_DEATH((void)writeArticleField("TEX1", Value(Bytes("x")), 5), "precondition broken.*recno is 0");
}

}  // namespace
}  // namespace korvan::domain::counting::testing
