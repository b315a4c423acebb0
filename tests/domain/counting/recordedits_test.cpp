// The main window's edits of the current record without any window: the picture name stored on
// the record the key was pressed on, the web-shop mark and the deletion mark turned over. The keys
// themselves are tested in tests/frame.
#include "domain/counting/articlefields.h"
#include "domain/counting/recordedits.h"
#include "fixture.h"

namespace korvan::domain::counting::testing {
namespace {

class RecordEdits : public DomainCountingTest {};

TEST_F(RecordEdits, WithoutARecordNothingIsTouched) {
    EXPECT_EQ(currentArticle(), nullptr);  // no file open
    EXPECT_FALSE(toggleWebArticle());
    EXPECT_FALSE(toggleDeleted());
    EXPECT_FALSE(storePictureName(1, "a.jpg"));
    open({});
    EXPECT_EQ(currentArticle(), nullptr);  // an empty file
    EXPECT_FALSE(toggleWebArticle());
    EXPECT_FALSE(toggleDeleted());
}

TEST_F(RecordEdits, TheMarksTurnOverOnTheCurrentRecord) {
    open({{"1000"}, {"2000"}});
    iv().goTo(2);
    ASSERT_EQ(currentArticle(), &iv());
    for (bool expected : {true, false}) {
        EXPECT_TRUE(toggleWebArticle());
        EXPECT_TRUE(toggleDeleted());
        EXPECT_EQ(iv().get("WebArtikel").logical(), expected);
        EXPECT_EQ(iv().deleted(), expected);
        EXPECT_EQ(iv().recNo(), 2u);
    }
    EXPECT_FALSE(field(1, "WEBARTIKEL"));
    iv().goTo(1);
    EXPECT_FALSE(iv().deleted());
    iv().goBottom();
    iv().skip();
    EXPECT_EQ(currentArticle(), nullptr);  // at the end
}

TEST_F(RecordEdits, ThePictureNameGoesToTheRecordTheKeyWasPressedOn) {
    open({{"1000"}, {"2000"}, {"3000"}});
    iv().goTo(3);  // the browse moved while the viewer was open
    EXPECT_TRUE(storePictureName(1, "1000.jpg"));
    EXPECT_EQ(iv().recNo(), 3u);
    EXPECT_EQ(trim(iv().get("IBild1").text()), "");
    iv().goTo(1);
    EXPECT_EQ(trim(iv().get("IBild1").text()), "1000.jpg");
    EXPECT_FALSE(storePictureName(1, ""));       // no name taken
    EXPECT_FALSE(storePictureName(0, "x.jpg"));  // pressed on no record
    EXPECT_FALSE(storePictureName(4, "x.jpg"));  // a record the file no longer has
    EXPECT_EQ(trim(iv().get("IBild1").text()), "1000.jpg");
}

// On a file open only for reading every edit answers the write's failure; the process-wide error
// handler is never asked, and the file stands where it stood.
TEST_F(RecordEdits, AWriteThatFailsIsAnsweredNotRaised) {
    open({{"1000"}, {"2000"}});
    db::closeAll();
    ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file(), "IV", db::Share::Shared, true));
    db::select(stocktake::kStocktakingArea);
    iv().goTo(2);
    int asked = 0;
    ScopedErrorHandler box([&](ErrorRecord&) {
        ++asked;
        return ErrorAnswer::breakOut();
    });
    const Status edits[] = {toggleWebArticle(), toggleDeleted(), storePictureName(1, "1000.jpg"),
                            writeArticleField("TEX1", Value(Bytes("Notiz")), 1)};
    for (const Status& s : edits) {
        EXPECT_EQ(s.code, Status::Code::Failed);
        EXPECT_FALSE(s.text.empty());
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(iv().recNo(), 2u);
    EXPECT_FALSE(iv().deleted());
}

}  // namespace
}  // namespace korvan::domain::counting::testing
