// The identifiers and the description of the machine that the reports carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_node.h"

struct MachineData {
    std::wstring FirstTime;       // "True" on the first run of the program for this user, else "False"
    std::wstring InstallationId;  // Installation_GUID
    std::wstring MachineIDGUID;   // MACHINE_ID_GUID
    std::uint32_t MachineID = 0;  // MACHINE_ID
    std::wstring InstallerVersion;
    std::wstring OperatingSystem;
    std::wstring HostName;
    std::wstring LocalIP;
    std::wstring systemLangID;
    std::wstring ConnectionType;
    std::wstring IEVersion;
    std::wstring CID;  // REALID
};

namespace reporting {

// A new machine number from a tick count: its low 30 bits mixed with its low 16 bits moved up.
std::uint32_t MachineIdFromTicks(std::uint32_t ticks);

// The browser's major version as decimal text: "11.0.9600.18231" gives "11".
std::wstring IeMajorVersionText(std::wstring_view version);

// A GUID in its braced registry form without the braces.
std::wstring GuidTextWithoutBraces(std::wstring_view braced);

}  // namespace reporting

// The machine data of event 1: text is {"Name": "value", ...} in the order the reporting
// service's readers expect, values unescaped; json receives the object's string members
// (replacing members of the same names).
void buildMachineData(const MachineData& data, std::wstring& text, JsonMembers& json);

#ifdef _WIN32
namespace reporting {
class IVersionTester;
// Answers with the system's own version test.
IVersionTester& SystemVersionTester();
// The version resource of a program file as "a.b.c.d"; empty without one.
std::wstring FileVersionText(const std::wstring& path);
// A new GUID as text without braces (36 characters).
std::wstring NewGuidText();
}  // namespace reporting

// Each fills its value of data; a value that cannot be had stays empty. The identifiers live in
// HKEY_CURRENT_USER "Software\OMRA\MACHINE_ID". mode: 0 installer, 1 uninstaller, 2 updater.
void fetchFirstTime(MachineData& data);
void fetchInstallationGuid(MachineData& data, int mode);
void fetchMachineIdGuid(MachineData& data);
void fetchMachineId(MachineData& data);
void fetchInstallerVersion(MachineData& data);
void fetchOsName(MachineData& data);
void fetchHostAndIp(MachineData& data);
void fetchSystemLangId(MachineData& data);
void fetchConnectionType(MachineData& data);
void fetchIeVersion(MachineData& data);
void fetchRealId(MachineData& data);
// All of them, in the order the reporting service asks for them.
void fetchMachineData(MachineData& data, int mode);
#endif
