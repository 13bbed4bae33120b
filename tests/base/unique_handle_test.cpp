/*
 * Checks when base::UniqueHandle closes what it owns. FakeTraits takes the place of a real handle
 * kind and records each Close in the shared g_closed, so the order of closes can be read from that
 * list; a test that inspects it has to clear it first.
 */
#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_closed;

struct FakeTraits {
    using Type = int;
    static Type Invalid() { return -1; }
    static void Close(Type h)
    {
        g_closed.push_back(h);
#ifdef _WIN32
        // Overwrites the error so that ClosingKeepsTheLastError fails unless reset() brings the
        // earlier one back.
        SetLastError(ERROR_ACCESS_DENIED);
#endif
    }
};

using Fake = base::UniqueHandle<FakeTraits>;

TEST(UniqueHandle, ClosesOnceAndMovesOwnership)
{
    g_closed.clear();
    {
        Fake a(3);
        Fake b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(3, b.get());
        Fake c(4);
        // Taking over 3 closes the 4 that c held.
        c = std::move(b);
        EXPECT_EQ((std::vector<int>{4}), g_closed);
        EXPECT_EQ(3, c.release());
        Fake d;
        *d.put() = 7;
        d.reset(8);
        EXPECT_EQ((std::vector<int>{4, 7}), g_closed);
    }
    EXPECT_EQ((std::vector<int>{4, 7, 8}), g_closed) << "the released handle 3 is not closed";
}

#ifdef _WIN32
TEST(UniqueHandle, ClosingKeepsTheLastError)
{
    Fake h(5);
    SetLastError(ERROR_FILE_NOT_FOUND);
    h.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}
#endif

}  // namespace
