// The main of a fuzz target built without libFuzzer (the normal build): a plain program that hands
// each file named on the command line, and every file of a named folder (in the order of their
// names), to the target once, as libFuzzer does when it replays inputs. Options (arguments that
// begin with "-") are passed over. Ends with 0 when every input ran through (a finding of the
// target ends the process before), and with 1 when a named file cannot be read or there was no
// input at all. CTest replays each target's seeds so (fuzz/CMakeLists.txt).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files an argument names: itself, or the regular files of its folder in name order.
bool collect(const fs::path& named, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (fs::is_directory(named, ec)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(named, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path());
        if (ec) return false;
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
        return true;
    }
    if (!fs::is_regular_file(named, ec)) return false;
    inputs.push_back(named);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "replay: %s cannot be read\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& file : inputs) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.is_open() || in.bad()) {
            std::fprintf(stderr, "replay: %s cannot be read\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A buffer of the input's own size, as libFuzzer hands it over.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "replay: %zu inputs in %lld ms\n", inputs.size(), static_cast<long long>(ms.count()));
    return 0;
}
