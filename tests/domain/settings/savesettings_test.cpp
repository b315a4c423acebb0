// Saving the settings for a dialog that tells the outcome itself: the settings file is replaced
// whole or not at all, on a start folder that is full at every amount of room, and a failure says
// which file and why.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "support/tempfolder.h"
#include "tests/support/fulldisk.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a folder but the disk's filler.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The settings file's firm name as a reader of the file finds it.
Bytes savedName(const fs::path& file) {
    MemvarStore store;
    if (!restoreMemFile(file, store)) return "<unreadable>";
    return trim(store.text("_INVNAME"));
}

}  // namespace

// The start folder on a small disk with a little more room each time: the save either replaces
// the file whole with the new settings or leaves its bytes as they were and says so with the file
// and the reason; nothing is left beside it either way, and the settings in memory stay as set.
TEST(TrySaveSettings, OnAFullStartFolderTheFileIsReplacedWholeOrKeptWithItsReason) {
    korvan::testing::TempFolder tmp;
    const fs::path disk = tmp.path / "start";
    fs::create_directories(disk);
    std::vector<std::string> outcomes;
    for (int freeKb : {0, 4, 8, 12, 16, 32}) {
        SCOPED_TRACE(freeKb);
        const auto answer = korvan::testsupport::onTinyDisk(disk, [&]() -> std::string {
            memvars().clear();
            domain::settings::INVWARS(disk);
            domain::settings::setINVNAME(Value(Bytes("Vorher")));
            domain::settings::saveSettings(domain::settings::kSaveAll, disk);
            const fs::path file = domain::settings::settingsFile(disk);
            const std::string before = bytesOf(file);
            korvan::testsupport::leaveFree(disk, std::size_t(freeKb) * 1024);
            domain::settings::setINVNAME(Value(Bytes("Nachher")));
            const Status saved = domain::settings::trySaveSettings(domain::settings::kSaveAll, disk);
            std::string out;
            if (namesIn(disk) != std::vector<std::string>{"ZAVOINV.XPF"})
                for (const std::string& n : namesIn(disk)) out += " LEFT " + n;
            if (trim(domain::settings::INVNAME()) != "Nachher") out += " THE SETTING CHANGED";
            if (saved) return "saved" + out + (savedName(file) == "Nachher" ? "" : " BUT NOT READ BACK");
            if (bytesOf(file) != before) out += " THE FILE CHANGED";
            const Bytes wanted = cp(u8"Die Einstellungen konnten nicht gespeichert werden:") + "\r" +
                                 utf8ToCp850(file.u8string()) + cp(u8": das Laufwerk ist voll.") + "\r\r" +
                                 cp(u8"Die bisherigen Einstellungen bleiben erhalten.");
            if (saved.text != wanted) out += " TOLD: " + saved.text;
            return "kept" + out;
        });
        if (!answer) GTEST_SKIP() << "no mount namespace here";
        EXPECT_TRUE(*answer == "saved" || *answer == "kept") << *answer;
        outcomes.push_back(*answer);
    }
    // No room at all keeps the file; with room enough it is saved.
    EXPECT_EQ(outcomes.front(), "kept");
    EXPECT_EQ(outcomes.back(), "saved");
}
