#pragma once
// Helpers of the table tests: a scratch folder per test, an error handler that records what was
// raised, raw file access, and running the independent Python readers.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

namespace tabletest {

namespace fs = std::filesystem;

// A fresh folder removed at the end of the test.
class ScratchDir {
public:
    // In parent (the temporary folder by default).
    explicit ScratchDir(const fs::path& parent = fs::temp_directory_path()) {
        std::string tmpl = (parent / "korvan-table-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        EXPECT_NE(p, nullptr);
        dir_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
};

// Records every raised error and answers "default" (or what the test asks).
class ErrorLog {
public:
    explicit ErrorLog(korvan::ErrorAnswer answer = korvan::ErrorAnswer::useDefault())
        : guard_([this, answer](korvan::ErrorRecord& r) {
              records.push_back(r);
              return answer;
          }) {}
    std::vector<korvan::ErrorRecord> records;
    bool has(int genCode) const {
        for (const auto& r : records)
            if (r.genCode == genCode) return true;
        return false;
    }

private:
    korvan::ScopedErrorHandler guard_;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs a Python script with the system interpreter; returns its standard output, and the exit
// status through status.
inline std::string runPython(const std::string& script, int& status) {
    fs::path file = fs::temp_directory_path() / ("korvan-table-" + std::to_string(::getpid()) + ".py");
    writeFile(file, script);
    std::string cmd = std::string(KORVAN_TEST_PYTHON) + " " + file.string() + " 2>&1";
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    status = ::pclose(f);
    fs::remove(file);
    return out;
}

// Runs body in a child process; returns the child's exit code (body's result).
template <class F>
int inChild(F body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 100;
        try {
            rc = body();
        } catch (...) {
            rc = 101;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The key of an order on a number field as the order file's format gives it, worked out from the
// field's text: blanks become zeros; in a negative number the sign becomes a zero and every digit d
// the character 92 - d.
inline std::string numericKeyOfText(std::string text) {
    const bool negative = text.find('-') != std::string::npos;
    for (char& c : text) {
        if (c == ' ' || c == '-') c = '0';
        if (negative && c >= '0' && c <= '9') c = char(92 - c);
    }
    return text;
}

}  // namespace tabletest
