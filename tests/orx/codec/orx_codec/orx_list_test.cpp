// ORX_CODEC::COrxList: order, copies, removal and clearing, with elements that own heap
// memory (long COrxString values) so that a lost or doubly freed node shows.
#include "orx/codec/orx_codec/orx_list.h"
#include "orx/base/orx_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef ORX_CODEC::COrxList<COrxString> StringList;

std::vector<std::string> Items(const StringList &list)
{
    std::vector<std::string> out;
    for (const COrxString &s : list)
        out.emplace_back(s.c_str());
    return out;
}

std::string Long(char c)
{
    return std::string(200, c); // beyond the inline buffer: the string owns a heap block
}

} // namespace

TEST(OrxList, KeepsInsertionOrderAndCopiesDeeply)
{
    StringList list;
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    ASSERT_TRUE(list.push_back(COrxString(Long('a').c_str())));
    ASSERT_TRUE(list.push_back(COrxString("b")));
    ASSERT_TRUE(list.push_front(COrxString("z")));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"z", Long('a'), "b"}));
    EXPECT_STREQ(list.front().c_str(), "z");
    EXPECT_STREQ(list.back().c_str(), "b");

    StringList copy(list);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(Items(copy), (std::vector<std::string>{"z", Long('a'), "b"}));

    list = copy;
    list = list; // self-assignment keeps the elements
    EXPECT_EQ(Items(list), Items(copy));
    ASSERT_TRUE(list.push_back(COrxString("after clear")));
    EXPECT_EQ(list.size(), 4u);
}

TEST(OrxList, EraseAndPop)
{
    ORX_CODEC::COrxList<int> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back(i);
    auto it = list.begin();
    ++it; // 2
    it = list.erase(it);
    EXPECT_EQ(*it, 3);
    list.pop_front();
    list.pop_back();
    std::vector<int> left(list.begin(), list.end());
    EXPECT_EQ(left, (std::vector<int>{3, 4}));
    EXPECT_TRUE(list.erase(list.end()) == list.end()); // the head is never removed
    list.pop_back();
    list.pop_back();
    list.pop_back(); // on an empty list: nothing
    EXPECT_TRUE(list.empty());
}
