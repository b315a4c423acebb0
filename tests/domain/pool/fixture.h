#pragma once
// The pool's file work without windows: a temporary data folder, merchandise folder and start
// folder, the settings at their defaults pointing at them with the pool on (own orders, wholesaler
// layout), and an error handler that breaks, so that an error nobody answers fails the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/folderfixture.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "support/pooltables.h"

namespace korvan::domain::pool::testing {

namespace fs = std::filesystem;

class DomainPoolTest : public stocktake::testing::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directories(merch);
        settings::setINVQUELL(Value(utf8ToCp850(merch.u8string())));
        settings::setINVGHART(Value(true));
        settings::setINVGHOWN(Value(false));
        settings::setINVINDEX(Value(true));
        settings::setINVLQLM(Value(false));
        memvars().set("GHLAGER", Value());
        memvars().set("GAL", Value());
        breakOnErrors();
    }
    void layout(bool distributor) { usePoolLayout(distributor); }
    static fs::path indexFile(const fs::path& folder, bool distributor, int n) {
        return folder / ((distributor ? "IVQL" : "IVGH") + std::to_string(n) + ".NTX");
    }
    static std::string slurp(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void spill(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
};

}  // namespace korvan::domain::pool::testing
