#include "domain/common/common.h"

#include <algorithm>

#include "platform/core/codepage.h"
#include "platform/core/number.h"

namespace korvan::common {

std::filesystem::path startFolder() {
    return std::filesystem::current_path();
}

Bytes STRNULL(double value, int length, std::optional<int> decimals) {
    const int dec = decimals.value_or(0);
    const int intPlaces = dec > 0 ? length - 1 - dec : length;
    Bytes mask = "@Z " + Bytes(std::size_t(std::max(0, intPlaces)), '9');
    if (dec > 0) mask += "." + Bytes(std::size_t(dec), '9');
    Bytes out = transform(Value(value, std::max(0, dec)), mask);
    std::replace(out.begin(), out.end(), ' ', '0');
    return out;
}

}  // namespace korvan::common
