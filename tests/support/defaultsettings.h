#pragma once
// The settings as a program started on a data folder has them: every setting at its default, the
// data folder named. Header only, without GoogleTest: the tests' fixtures and the benchmarks use it.

#include <filesystem>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/memvar/memvar.h"

namespace korvan::testing {

// Every setting at its default; the data folder named when one is given.
inline void setDefaultSettings(const std::filesystem::path& data = {}) {
    for (auto name : domain::settings::names()) memvars().set(name, domain::settings::defaultValue(name));
    if (!data.empty()) domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
}

}  // namespace korvan::testing
