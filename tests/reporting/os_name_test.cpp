#include "reporting/os_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace reporting;

// Answers like the system's version test for one fixed system.
class FakeSystem : public IVersionTester {
public:
    FakeSystem(unsigned major, unsigned minor, unsigned sp, unsigned type)
        : major_(major), minor_(minor), sp_(sp), type_(type)
    {
    }
    bool Equals(VersionFact fact, unsigned value) override
    {
        ++questions;
        switch (fact) {
        case VersionFact::Major: return value == major_;
        case VersionFact::Minor: return value == minor_;
        case VersionFact::ServicePackMajor: return value == sp_;
        case VersionFact::ProductType: return value == type_;
        }
        return false;
    }
    int questions = 0;

private:
    unsigned major_, minor_, sp_, type_;
};

struct Row {
    unsigned major, minor, sp, type;
    const wchar_t* name;
};

void ExpectNames(const Row* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        FakeSystem system(r.major, r.minor, r.sp, r.type);
        EXPECT_EQ(r.name, OperatingSystemName(system))
            << r.major << "." << r.minor << " SP" << r.sp << " type " << r.type;
    }
}

TEST(OsName, EveryKnownVersionByProductType)
{
    const Row rows[] = {
        {10, 0, 0, 1, L"Windows 10"},
        {10, 0, 0, 3, L"Windows Server 2016"},
        {10, 0, 0, 2, L"Windows Server 2016"},
        {6, 3, 0, 1, L"Windows 8.1"},
        {6, 3, 0, 3, L"Windows Server 2012 R2"},
        {6, 2, 0, 1, L"Windows 8"},
        {6, 2, 0, 2, L"Windows Server 2012"},
        {6, 1, 1, 1, L"Windows 7 SP1"},
        {6, 1, 1, 3, L"Windows Server 2008 R2 SP1"},
        {6, 1, 0, 1, L"Windows 7"},
        {6, 1, 0, 2, L"Windows Server 2008 R2"},
        {5, 0, 0, 1, L"Windows 2000"},
        {5, 0, 0, 3, L"Windows 2000"},
        {5, 1, 4, 1, L"Windows XP SP4"},
        {5, 1, 3, 1, L"Windows XP SP3"},
        {5, 1, 2, 1, L"Windows XP SP2"},
        {5, 1, 1, 1, L"Windows XP SP1"},
        {5, 1, 0, 1, L"Windows XP"},
        {5, 1, 2, 3, L"Windows XP SP2"},
        {6, 0, 2, 1, L"Windows Vista SP2"},
        {6, 0, 1, 3, L"Windows Server 2008 SP1"},
        {6, 0, 0, 1, L"Windows Vista"},
        {6, 0, 0, 2, L"Windows Server 2008"},
        {5, 2, 2, 3, L"Windows Server 2003 SP2"},
        {5, 2, 1, 2, L"Windows Server 2003 SP1"},
        {5, 2, 0, 1, L"Windows Server 2003"},
        // A product type that none of the three tests confirm counts as "not a workstation".
        {6, 1, 0, 0, L"Windows Server 2008 R2"},
        {5, 1, 0, 7, L"Windows XP"},
    };
    ExpectNames(rows, sizeof rows / sizeof rows[0]);
}

TEST(OsName, NewerVersionsFoundBySearch)
{
    const Row rows[] = {
        {6, 4, 0, 1, L"Unknown (6,4)"},
        {6, 5, 2, 1, L"Unknown (6,5)"},
        {7, 0, 0, 1, L"Unknown (7,0)"},
        {12, 5, 0, 3, L"Unknown (12,5)"},
        // Service packs the table does not list come from the search and are named.
        {10, 0, 1, 1, L"Windows 10 SP1"},
        {10, 0, 4, 3, L"Windows Server 2016 SP4"},
        {6, 3, 2, 1, L"Windows 8.1 SP2"},
        {10, 0, 7, 1, L"Windows 10"},
        // Not identified: the search only knows majors 6 to 12, minors up to 5, and minors from 3 on 6.
        {13, 0, 0, 1, L""},
        {11, 6, 0, 1, L""},
        {6, 2, 1, 1, L""},
        {6, 1, 2, 1, L""},
        {5, 2, 3, 1, L""},
        {4, 0, 0, 1, L""},
    };
    ExpectNames(rows, sizeof rows / sizeof rows[0]);
}

TEST(OsName, IdentifiedFacts)
{
    FakeSystem seven(6, 1, 1, 1);
    const OsVersion v = IdentifyOsVersion(seven);
    EXPECT_TRUE(v.identified);
    EXPECT_EQ(6u, v.major);
    EXPECT_EQ(1u, v.minor);
    EXPECT_EQ(1u, v.servicePack);
    EXPECT_EQ(1u, v.productType);

    // A system that answers no to everything is asked the table, the search and nothing more.
    FakeSystem nothing(99, 99, 99, 99);
    EXPECT_FALSE(IdentifyOsVersion(nothing).identified);
    EXPECT_EQ(21 + 7, nothing.questions);
}

}  // namespace
