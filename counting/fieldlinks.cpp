// The links of the article dialogs' fields to the current record of the stocktaking file; the
// record work is domain/counting/articlefields.h.
#include <string>

#include "counting/counting.h"
#include "domain/counting/articlefields.h"
#include "platform/ui/controls.h"

namespace korvan::counting {

ui::DataLink articleLink(const char* field, uint32_t recno) {
    const std::string name = field;
    return {
        [name, recno] { return domain::counting::readArticleField(name, recno); },
        [name, recno](const Value& v) { tellFailure(nullptr, domain::counting::writeArticleField(name, v, recno)); }};
}

}  // namespace korvan::counting
