// Naming the operating system from the answers of the system's version tests.
#pragma once

#include <string>

namespace reporting {

enum class VersionFact { Major, Minor, ServicePackMajor, ProductType };

// Answers "is this fact of the running system equal to value?", one fact per question, the way
// the system's version test does.
class IVersionTester {
public:
    virtual ~IVersionTester() = default;
    virtual bool Equals(VersionFact fact, unsigned value) = 0;
};

struct OsVersion {
    bool identified = false;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned servicePack = 0;
    unsigned productType = 0;  // 1 workstation, 2 domain controller, 3 server, 0 none of them
};

// The known versions first, then a search over majors 6 to 12.
OsVersion IdentifyOsVersion(IVersionTester& tester);
// "Windows 7 SP1", "Windows Server 2012 R2", "Unknown (6,4)"; empty when not identified.
std::wstring NameOsVersion(const OsVersion& version);
std::wstring OperatingSystemName(IVersionTester& tester);

}  // namespace reporting
