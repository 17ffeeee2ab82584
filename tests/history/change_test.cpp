#include "history/change.h"

#include <gtest/gtest.h>

#include "list/url_list.h"

namespace {

struct ChangeCase {
    const char* name;
    std::optional<std::string_view> previous;
    std::string_view current;
    Change expected;
};

const ChangeCase kCases[] = {
    {"OkToNotFound", TEXT_OK, TEXT_NOT_FOUND, Change::Lost},
    {"OkToNofollow", TEXT_OK, TEXT_NOFOLLOW, Change::Lost},
    {"OkToBadDomain", TEXT_OK, TEXT_BAD_DOMAIN, Change::Lost},
    {"NotFoundToOk", TEXT_NOT_FOUND, TEXT_OK, Change::Regained},
    {"UnreachableToOk", TEXT_UNREACHABLE, TEXT_OK, Change::Regained},
    {"FirstCheckOk", std::nullopt, TEXT_OK, Change::New},
    {"FirstCheckNotFound", std::nullopt, TEXT_NOT_FOUND, Change::New},
    {"OkAgain", TEXT_OK, TEXT_OK, Change::None},
    {"NotFoundAgain", TEXT_NOT_FOUND, TEXT_NOT_FOUND, Change::None},
    {"NotFoundToUnreachable", TEXT_NOT_FOUND, TEXT_UNREACHABLE, Change::None},
};

class ChangeTable : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeTable, Detects) {
    const ChangeCase& c = GetParam();
    EXPECT_EQ(detectChange(c.previous, c.current), c.expected);
}

INSTANTIATE_TEST_SUITE_P(History, ChangeTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeText, NamesEachChange) {
    EXPECT_EQ(changeText(Change::New), "新增");
    EXPECT_EQ(changeText(Change::Lost), "丢失");
    EXPECT_EQ(changeText(Change::Regained), "恢复");
    EXPECT_EQ(changeText(Change::None), "");
}

}  // namespace
