// What the install finalisation writes into the registry, in the order it writes it: the
// installation's state for the client (INIT and SDL) and its entry in the system's list of
// installed programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TailData;

namespace installer {

struct RegistryValue {
    enum class Key { Init, Sdl, ProgramList };
    Key key;
    std::wstring name;
    bool isNumber;
    std::wstring text;       // REG_SZ when !isNumber
    std::uint32_t number;    // REG_DWORD when isNumber
};

// INIT, then SDL.
std::vector<RegistryValue> InstallStateValues(const TailData& tail, const std::wstring& mediaFolder,
                                              const std::wstring& installFolder);

// The entry's values; version is the program's own file version text.
std::vector<RegistryValue> ProgramListValues(const std::wstring& brandName, const std::wstring& mediaFolder,
                                             const std::wstring& version);

// The key of the entry below HKEY_CURRENT_USER, with its trailing backslash.
std::wstring ProgramListKey(const std::wstring& brandName);

// The size the entry announces, in kilobytes.
constexpr std::uint32_t kEstimatedSizeKb = 773500;

}  // namespace installer
