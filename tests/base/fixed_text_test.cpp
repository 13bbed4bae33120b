/*
 * Checks that a text of fixed capacity cuts what does not fit and keeps one slot for the
 * terminator.
 */
#include "base/fixed_text.h"

#include <gtest/gtest.h>

namespace {

TEST(FixedText, KeepsAtMostCapacityMinusOne)
{
    base::FixedText<5> t(L"abcdefgh");
    EXPECT_EQ(L"abcd", t.view());
    EXPECT_EQ(4u, t.size());
    t = L"xy";
    EXPECT_EQ(L"xy", t.view());
    t = std::wstring(L"12345");
    EXPECT_EQ(L"1234", t.view());
    t = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(t.empty());
}

TEST(FixedText, AppendCutsAtCapacity)
{
    base::FixedText<6> t(L"ab");
    t.Append(L"cd");
    EXPECT_EQ(L"abcd", t.view());
    t.Append(L"efgh");
    EXPECT_EQ(L"abcde", t.view());
    t.Append(L"z");
    EXPECT_EQ(L"abcde", t.view());
}

TEST(FixedText, AssignFromItselfAndFromSystemFill)
{
    base::FixedText<8> t(L"abcdef");
    // The source lies inside the target's own buffer, so the copy must cope with overlap.
    t.Assign(t.view().substr(2));
    EXPECT_EQ(L"cdef", t.view());

    wchar_t* raw = t.data();
    // Fills all eight slots and leaves no terminator, so size has to stop at the capacity.
    // Terminate then gives up the last character.
    for (size_t i = 0; i < 8; ++i) raw[i] = L'q';
    EXPECT_EQ(8u, t.size()) << "size never reads past the buffer";
    t.Terminate();
    EXPECT_EQ(L"qqqqqqq", t.view());
}

TEST(FixedText, CapacityOneHoldsOnlyTheTerminator)
{
    base::FixedText<1> t(L"abc");
    EXPECT_TRUE(t.empty());
    t.Append(L"x");
    EXPECT_TRUE(t.empty());
}

}  // namespace
