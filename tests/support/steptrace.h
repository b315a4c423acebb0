#pragma once
// The scenes flush_order.py (tests/domain/stocktake/flush_order.py) reads from a trace of a test
// program under strace: the step named by KORVAN_TRACED_STEP runs between two lines on the standard
// output that mark where the trace is read. Before it, every file and folder below the scene's root
// is listed into the file KORVAN_TRACED_LISTING names (a folder with a "/" at its end), and the
// text of every step record left in the record folder into that name with ".records" after it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace korvan::testsupport {

// The step flush_order.py asks for; empty when the test program runs on its own.
inline std::string tracedStep() {
    const char* step = std::getenv("KORVAN_TRACED_STEP");
    return step && std::getenv("KORVAN_TRACED_LISTING") ? step : "";
}

// Lists the scene below root and the records of recordFolder (see above), then runs act between the
// two marks.
inline void traceBetweenMarks(const std::filesystem::path& root, const std::filesystem::path& recordFolder,
                              const std::function<void()>& act) {
    namespace fs = std::filesystem;
    const std::string listing = std::getenv("KORVAN_TRACED_LISTING");
    {
        std::ofstream out(listing);
        out << root.string() << "/\n";
        for (const auto& e : fs::recursive_directory_iterator(root))
            out << e.path().string() << (e.is_directory() ? "/" : "") << "\n";
        std::ofstream records(listing + ".records");
        for (const auto& e : fs::directory_iterator(recordFolder))
            if (e.path().filename().string().starts_with("STEP-"))
                records << std::ifstream(e.path(), std::ios::binary).rdbuf() << "\n";
    }
    auto mark = [](std::string_view line) { ASSERT_EQ(::write(1, line.data(), line.size()), ssize_t(line.size())); };
    std::fflush(nullptr);
    mark("KORVAN-TRACE-BEGIN\n");
    act();
    mark("KORVAN-TRACE-END\n");
}

}  // namespace korvan::testsupport
