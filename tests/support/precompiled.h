#pragma once
// The headers nearly every test program includes, compiled once per test program instead of once per
// test file (cmake/Korvan.cmake, korvan_test). Only third-party headers belong here: a header of the
// program's own would make every test file rebuild when it changes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
