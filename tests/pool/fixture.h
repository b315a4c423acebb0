#pragma once
// The counting fixture (data, start and merchandise folders, settings, application object, test
// driver) with the article pool switched on and helpers to look at its files.

#include <chrono>
#include <filesystem>
#include <string>

#include "counting/fixture.h"
#include "platform/table/ntx.h"
#include "pool/pool.h"
#include "support/pooltables.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;

namespace fs = std::filesystem;
using counting::testing::Rec;

class PoolTest : public counting::testing::CountingTest {
protected:
    void SetUp() override {
        CountingTest::SetUp();
        memvars().set("GHLAGER", Value());
        memvars().set("GAL", Value());
        domain::settings::setINVGHART(Value(true));
        domain::settings::setINVGHOWN(Value(false));
        domain::settings::setINVINDEX(Value(true));
        domain::settings::setINVLQLM(Value(false));
    }
    void layout(bool distributor) { usePoolLayout(distributor); }
    // The key text stored in an order file ("" when it cannot be read).
    static std::string keyOf(const fs::path& file) {
        try {
            return db::NtxFile::open(file.string(), db::NtxFile::Mode::Shared)->info().keyText;
        } catch (...) {
            return "";
        }
    }
    static fs::path indexFile(const fs::path& folder, bool distributor, int n) {
        return folder / ((distributor ? "IVQL" : "IVGH") + std::to_string(n) + ".NTX");
    }
    // Sets a file's time far back, so that a later write shows.
    static void age(const fs::path& file) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    static bool fresh(const fs::path& file) {
        return fs::last_write_time(file) > fs::file_time_type::clock::now() - std::chrono::hours(1);
    }
};

}  // namespace korvan::pool::testing
