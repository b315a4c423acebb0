// The look at the merchandise program's folder that every full open of the stocktaking file
// makes first. The message box and the reset setting are tested with the open in tests/stocktake.
#include <algorithm>
#include <fstream>

#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/merchandisefolder.h"

namespace korvan::domain::stocktake::testing {
namespace {

using MerchandiseFolderTest = DomainTest;

TEST_F(MerchandiseFolderTest, OnlyAFolderThatIsNotThereIsReportedWithItsName) {
    fs::create_directories(root / "Wawi");
    std::ofstream(root / "datei.txt") << "x";
    const Bytes rootText = utf8ToCp850(root.u8string());
    Bytes windowsText = "C:" + rootText;
    std::replace(windowsText.begin(), windowsText.end(), '/', '\\');
    struct Case {
        Bytes setting;
        MerchandiseFolder outcome;
        Bytes named;  // the folder the message names (Missing only)
    } cases[] = {
        {Bytes(), MerchandiseFolder::Unset, {}},
        {space(80), MerchandiseFolder::Unset, {}},
        {padr(rootText + "/Wawi", 80), MerchandiseFolder::Present, {}},
        {rootText + "/WAWI/", MerchandiseFolder::Present, {}},  // letter case of copied folders
        {padr(rootText + "/fehlt", 80), MerchandiseFolder::Missing, rootText + "/fehlt"},
        {rootText + "/datei.txt", MerchandiseFolder::Missing, rootText + "/datei.txt"},
        // Written the Windows way: found whatever its letter case, and named with "/" only.
        {padr(windowsText + "\\WAWI\\", 80), MerchandiseFolder::Present, {}},
        {padr(windowsText + "\\nirgends\\ware", 80), MerchandiseFolder::Missing, rootText + "/nirgends/ware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const MerchandiseFolderCheck check = checkMerchandiseFolder(c.setting);
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.reset(), c.outcome == MerchandiseFolder::Missing);
        if (c.outcome == MerchandiseFolder::Missing)
            EXPECT_EQ(check.status.text, cp(u8"Verzeichnis  ") + c.named + cp(u8"  nicht gefunden!") + "\r\r" +
                                             cp(u8"Vururar-Pfad wird zurückgesetzt."));
        else EXPECT_TRUE(check.status.ok());
        EXPECT_EQ(check.status.code,
                  c.outcome == MerchandiseFolder::Missing ? Status::Code::NotFound : Status::Code::Ok);
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
