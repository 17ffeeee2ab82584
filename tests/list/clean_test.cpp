/*
 * Tests the two functions that delete rows from a UrlList: one drops rows whose partner URL
 * occurred further up, the other keeps rows whose result is empty or OK. Table cases give the rows
 * and the indexes of the survivors; the list is built, copied and cleaned, and the copy is
 * compared with the untouched original. A further test runs the duplicate removal against a
 * quadratic version on generated lists.
 */
#include "list/clean.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bench/list/quadratic_walk.h"

namespace {

struct Cells {
    std::string partner, own, result;
};

// Rows numbered 1, 2, ... from the cells; `numbers` overrides the numbering to model earlier gaps.
UrlList listOf(const std::vector<Cells>& cells, const std::vector<std::string>& numbers = {}) {
    // When numbers is not empty it needs an entry for each cell row, because numbers[i] is read
    // without a check.
    UrlList list;
    for (std::size_t i = 0; i < cells.size(); ++i)
        list.append(numbers.empty() ? std::to_string(i + 1) : numbers[i], cells[i].partner, cells[i].own,
                    cells[i].result);
    return list;
}

// The id and number are compared too, so a survivor that was renumbered or rebuilt from the same
// texts fails.
bool sameRow(const UrlRow& a, const UrlRow& b) {
    return a.id == b.id && a.number == b.number && a.partner == b.partner && a.own == b.own && a.result == b.result;
}

void expectKept(const UrlList& before, const UrlList& after, const std::vector<int>& kept) {
    // A failed ASSERT leaves this helper but not the calling test. It has to come first, or the
    // loop could index rows that do not exist.
    ASSERT_EQ(after.size(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE("kept row " + std::to_string(i));
        EXPECT_TRUE(sameRow(after.rows[i], before.rows[kept[i]]));
    }
}

struct CleanCase {
    const char* name;
    std::vector<Cells> rows;
    std::vector<std::string> numbers;
    std::vector<int> kept;  // indexes into `rows`, in order
};

TEST(RemoveDuplicateRows, TopmostOfEachGroupSurvives) {
    // In "interleaved groups" the partners run a b a c b a: the first a, b and c are at 0, 1 and
    // 3, and the other three rows go. In "earlier gaps kept" the row numbered 7 goes and 1, 3, 9
    // remain, with no renumbering.
    const CleanCase cases[] = {
        {"empty list", {}, {}, {}},
        {"third repeats first: numbers keep their gap",
         {{"a.com", "m", ""}, {"b.com", "m", ""}, {"a.com", "m", ""}, {"c.com", "m", ""}, {"d.com", "m", ""}},
         {},
         {0, 1, 3, 4}},
        {"case and www. make different URLs",
         {{"a.com", "m", ""}, {"A.com", "m", ""}, {"www.a.com", "m", ""}, {"http://a.com", "m", ""}},
         {},
         {0, 1, 2, 3}},
        {"own URL and result take no part",
         {{"a.com", "x", ""}, {"a.com", "y", "OK"}, {"a.com", "x", "Not Find!"}},
         {},
         {0}},
        {"interleaved groups",
         {{"a", "", ""}, {"b", "", ""}, {"a", "", ""}, {"c", "", ""}, {"b", "", ""}, {"a", "", ""}},
         {},
         {0, 1, 3}},
        {"empty partner URLs are equal",
         {{"", "格式不正确！", ""}, {"a.com", "m", ""}, {"", "格式不正确！", ""}},
         {},
         {0, 1}},
        {"earlier gaps kept",
         {{"a.com", "m", ""}, {"b.com", "m", ""}, {"b.com", "m", ""}, {"c.com", "m", ""}},
         {"1", "3", "7", "9"},
         {0, 1, 3}},
        {"trailing blank makes a different URL", {{"a.com", "", ""}, {"a.com ", "", ""}}, {}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlList before = listOf(c.rows, c.numbers);
        UrlList after = before;
        // The return value is the number of rows removed, for instance 6 - 3 = 3 for the
        // interleaved groups.
        EXPECT_EQ(removeDuplicateRows(after), before.size() - static_cast<int>(c.kept.size()));
        expectKept(before, after, c.kept);
    }
}

TEST(RemoveDuplicateRows, SameRowsAsTheQuadraticWalk) {
    // Short partner texts live inside the string objects themselves, so a set that viewed them
    // while rows move would be caught here.
    std::mt19937 random(7);
    // The alphabet bounds the number of different partners: with 1 each later row repeats the
    // first, with 5000 repeats are much rarer. The fixed seed gives the same rows on each run.
    for (int alphabet : {1, 3, 50, 5000}) {
        SCOPED_TRACE(alphabet);
        UrlList before;
        for (int i = 0; i < 3000; ++i) {
            const int pick = static_cast<int>(random() % alphabet);
            // Odd picks give short texts such as s7, even ones longer texts such as
            // long-site-8.example.com/p, which common string implementations keep on the heap.
            std::string partner =
                pick % 2 ? "s" + std::to_string(pick) : "long-site-" + std::to_string(pick) + ".example.com/p";
            before.append(std::to_string(i + 1), std::move(partner), "own" + std::to_string(i), i % 3 ? "" : "OK");
        }
        UrlList linear = before;
        UrlList quadratic = before;
        EXPECT_EQ(removeDuplicateRows(linear), removeDuplicateRowsQuadratic(quadratic));
        ASSERT_EQ(linear.size(), quadratic.size());
        for (int i = 0; i < linear.size(); ++i) ASSERT_TRUE(sameRow(linear.rows[i], quadratic.rows[i])) << "row " << i;
    }
}

TEST(RemoveInvalidRows, KeepsPendingAndOk) {
    // The result alone decides, and only an empty one or exactly "OK" stays; "ok" and "OK " go. A
    // mark in the own URL does not matter: of the three marked rows, the one that goes has "Not
    // Find!" as its result.
    const CleanCase cases[] = {
        {"empty list", {}, {}, {}},
        {"each result class",
         {{"a", "m", ""}, {"b", "m", "OK"}, {"c", "m", "Not Find!"}, {"d", "m", "执行中"}},
         {},
         {0, 1}},
        {"every failure text goes",
         {{"a", "m", "域名无效!"}, {"b", "m", "访问超时!"}, {"c", "m", "nofollow!"}, {"d", "m", "OK"}},
         {},
         {3}},
        {"result compared byte for byte", {{"a", "m", "ok"}, {"b", "m", "OK "}, {"c", "m", "OK"}}, {}, {2}},
        {"unchecked marked rows stay",
         {{"a b", "格式不正确！", ""}, {"spam.com", "用户忽略！", ""}, {"x", "格式不正确！", "Not Find!"}},
         {},
         {0, 1}},
        {"numbers keep their gaps",
         {{"a", "m", "OK"}, {"b", "m", "Not Find!"}, {"c", "m", ""}, {"d", "m", "nofollow!"}, {"e", "m", ""}},
         {"2", "3", "5", "8", "13"},
         {0, 2, 4}},
        {"all invalid", {{"a", "m", "Not Find!"}, {"b", "m", "执行中"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlList before = listOf(c.rows, c.numbers);
        UrlList after = before;
        EXPECT_EQ(removeInvalidRows(after), before.size() - static_cast<int>(c.kept.size()));
        expectKept(before, after, c.kept);
    }
}

}  // namespace
