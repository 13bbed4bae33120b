/*
 * Works out a display name for the operating system using nothing but yes-or-no equality questions
 * put to an IVersionTester. IdentifyOsVersion tries a table of known versions, falls back to a
 * bounded search, and then asks for the product type. NameOsVersion turns the result into text
 * without asking anything further, so the two halves can be used separately.
 */
#include "reporting/os_name.h"

#include "base/format.h"

namespace reporting {

namespace {

struct KnownVersion {
    unsigned major, minor, servicePack;
};

// Tested in this order; the first row that matches wins. The repeated rows are harmless.
constexpr KnownVersion kKnownVersions[] = {
    {10, 0, 0}, {6, 3, 0}, {6, 2, 0}, {6, 1, 1}, {6, 1, 0}, {5, 0, 0}, {5, 1, 3}, {5, 1, 2}, {5, 1, 1}, {5, 1, 0}, {6, 0, 2},
    {6, 0, 1},  {6, 0, 0}, {5, 2, 2}, {5, 2, 1}, {5, 2, 0}, {5, 1, 4}, {5, 1, 3}, {5, 1, 2}, {5, 1, 2}, {5, 1, 0},
};

// The workstation name applies to product type 1 alone; domain controllers, servers and an
// undetermined type get the other name.
struct VersionName {
    unsigned major, minor;
    const wchar_t* workstation;
    const wchar_t* other;
};

constexpr VersionName kNames[] = {
    {5, 0, L"Windows 2000", L"Windows 2000"},
    {5, 1, L"Windows XP", L"Windows XP"},
    {5, 2, L"Windows Server 2003", L"Windows Server 2003"},
    {6, 0, L"Windows Vista", L"Windows Server 2008"},
    {6, 1, L"Windows 7", L"Windows Server 2008 R2"},
    {6, 2, L"Windows 8", L"Windows Server 2012"},
    {6, 3, L"Windows 8.1", L"Windows Server 2012 R2"},
    {10, 0, L"Windows 10", L"Windows Server 2016"},
};

constexpr unsigned kWorkstation = 1;
constexpr unsigned kDomainController = 2;
constexpr unsigned kServer = 3;

// The questions short-circuit, so a row with the wrong major costs one call. v is written only
// when a whole row matches.
bool FindKnown(IVersionTester& tester, OsVersion& v)
{
    for (const KnownVersion& row : kKnownVersions) {
        if (tester.Equals(VersionFact::Major, row.major) && tester.Equals(VersionFact::Minor, row.minor) &&
            tester.Equals(VersionFact::ServicePackMajor, row.servicePack)) {
            v.major = row.major;
            v.minor = row.minor;
            v.servicePack = row.servicePack;
            return true;
        }
    }
    return false;
}

// Catches versions the table lacks, such as 6.4, or 10.0 with service pack 1. For the latter,
// major 10 and minor 0 match and the inner loop finds 1.
bool SearchNewer(IVersionTester& tester, OsVersion& v)
{
    for (unsigned major = 6; major <= 12; ++major) {
        if (!tester.Equals(VersionFact::Major, major)) continue;
        // Major 6 starts at minor 3, so 6.1 with service pack 2, which has no table row, stays
        // unidentified.
        for (unsigned minor = major == 6 ? 3 : 0; minor <= 5; ++minor) {
            if (!tester.Equals(VersionFact::Minor, minor)) continue;
            v.major = major;
            v.minor = minor;
            // Stays 0 when the service pack is above 4; the version still counts as identified.
            v.servicePack = 0;
            for (unsigned sp = 0; sp <= 4; ++sp) {
                if (tester.Equals(VersionFact::ServicePackMajor, sp)) {
                    v.servicePack = sp;
                    break;
                }
            }
            return true;
        }
        // The major has already matched, so no later one can; only the minor was out of range.
        return false;
    }
    return false;
}

}  // namespace

OsVersion IdentifyOsVersion(IVersionTester& tester)
{
    OsVersion v;
    if (!FindKnown(tester, v) && !SearchNewer(tester, v)) return v;
    v.identified = true;
    if (tester.Equals(VersionFact::ProductType, kWorkstation)) {
        v.productType = kWorkstation;
    } else if (tester.Equals(VersionFact::ProductType, kServer)) {
        v.productType = kServer;
    } else if (tester.Equals(VersionFact::ProductType, kDomainController)) {
        v.productType = kDomainController;
    }
    return v;
}

// For 6.1, service pack 1 and product type 3 the row gives "Windows Server 2008 R2" and the suffix
// makes it "Windows Server 2008 R2 SP1". Service pack 0 adds no suffix.
std::wstring NameOsVersion(const OsVersion& v)
{
    if (!v.identified) return std::wstring();
    for (const VersionName& n : kNames) {
        if (n.major != v.major || n.minor != v.minor) continue;
        std::wstring name = v.productType == kWorkstation ? n.workstation : n.other;
        if (v.servicePack >= 1 && v.servicePack <= 4) name += base::Format(L" SP%u", v.servicePack);
        return name;
    }
    return base::Format(L"Unknown (%u,%u)", v.major, v.minor);
}

std::wstring OperatingSystemName(IVersionTester& tester) { return NameOsVersion(IdentifyOsVersion(tester)); }

}  // namespace reporting
