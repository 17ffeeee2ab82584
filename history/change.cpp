#include "history/change.h"

// Only the result texts are taken from the list; it is a header of constants here, nothing is linked.
#include "list/url_list.h"

Change detectChange(const std::optional<std::string_view>& previous, std::string_view current) {
    if (!previous) return Change::New;
    const bool wasOk = *previous == TEXT_OK;
    const bool isOk = current == TEXT_OK;
    if (wasOk && !isOk) return Change::Lost;
    if (!wasOk && isOk) return Change::Regained;
    return Change::None;
}

std::string_view changeText(Change change) {
    switch (change) {
        case Change::New:
            return "新增";
        case Change::Lost:
            return "丢失";
        case Change::Regained:
            return "恢复";
        case Change::None:
            break;
    }
    return {};
}
