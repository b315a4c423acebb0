#pragma once
// An exact model of how a number is written as text at a width and decimals, worked out apart from
// the program: Python's decimal module, reading a double as the shortest text Python itself gives it
// (repr), an exact decimal as its text, rounding half away from zero at the decimals from all of the
// digits, right-aligned in the width, asterisks where the text does not fit. A width of 0 asks for
// STR's default width (ten places before the point, twenty when ten are too few, more when twenty
// are too few). Header only and window-free.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace korvan::testing {

struct NumberQuestion {
    std::string number;  // a double in C's hexadecimal form ("%a"), or "=" and a decimal text ("=-12.5")
    int width = 0;       // 0: STR's default width
    int decimals = 0;
};

// A double as the model takes it.
inline std::string hexOf(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// The model's text for each question, in order; an empty list when Python could not answer (the
// reason is in `failure`).
inline std::vector<std::string> exactTexts(const std::vector<NumberQuestion>& questions, std::string& failure) {
    static const char* const kModel = R"(import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 2000
out = []
rounded = {}
for line in open(sys.argv[1]):
    number, width, dec = line.split()
    width, dec = int(width), int(dec)
    if (number, dec) not in rounded:
        x = Decimal(number[1:]) if number.startswith('=') else Decimal(repr(float.fromhex(number)))
        q = x.quantize(Decimal(1).scaleb(-dec), rounding=ROUND_HALF_UP)
        rounded[number, dec] = ('-' if q < 0 else '') + format(abs(q), 'f')
    text = rounded[number, dec]
    if width == 0:
        places = len(text.split('.')[0])
        width = (10 if places <= 10 else 20 if places <= 20 else places) + (dec + 1 if dec else 0)
    out.append('[' + ('*' * width if len(text) > width else text.rjust(width)) + ']')
print('\n'.join(out))
)";
    namespace fs = std::filesystem;
    const std::string stem = "/tmp/korvan-exact-" + std::to_string(::getpid());
    const fs::path script = stem + ".py", input = stem + ".txt";
    std::ofstream(script) << kModel;
    {
        std::ofstream in(input);
        for (const NumberQuestion& q : questions) in << q.number << ' ' << q.width << ' ' << q.decimals << '\n';
    }
    const std::string out =
        runCommand(std::string(KORVAN_TEST_PYTHON) + " " + script.string() + " " + input.string() + " 2>&1");
    std::error_code ec;
    fs::remove(script, ec);
    fs::remove(input, ec);
    std::vector<std::string> texts;
    for (const std::string& line : outputLines(out)) {
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') break;
        texts.push_back(line.substr(1, line.size() - 2));
    }
    if (texts.size() != questions.size()) {
        failure = "the model answered " + std::to_string(texts.size()) + " of " + std::to_string(questions.size()) +
                  ": " + out.substr(0, 2000);
        texts.clear();
    }
    return texts;
}

}  // namespace korvan::testing
