#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/win_test_util.h"

namespace {

using testutil::TempDir;

constexpr const wchar_t* kCopyName = L"QuenloPlanted.exe";
constexpr const wchar_t* kPlanted = L"dwmapi.dll";

// Wine prefers its own system DLLs over any file of the same name; as Windows does, this
// program's copies take a DLL found on the search path first (a per-program setting of Wine).
class PreferFoundDlls {
public:
    PreferFoundDlls()
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (Root() + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key_, nullptr) == 0) {
            const wchar_t value[] = L"native,builtin";
            RegSetValueExW(key_, L"dwmapi", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
        }
    }
    ~PreferFoundDlls()
    {
        if (key_) RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, Root().c_str());
    }

private:
    static std::wstring Root() { return std::wstring(L"Software\\Wine\\AppDefaults\\") + kCopyName; }
    HKEY key_ = nullptr;
};

// Copies the probe and a planted marker DLL named like a system DLL into a folder of their
// own, has the probe load that DLL by name late, and says whether the planted one was loaded.
bool PlantedDllLoaded(bool restricted)
{
    TempDir dir;
    PreferFoundDlls prefer;
    const std::wstring bin = testutil::ProgramFolder();
    const std::wstring copy = dir.Join(kCopyName);
    EXPECT_TRUE(CopyFileW((bin + L"\\dll_probe.exe").c_str(), copy.c_str(), FALSE));
    EXPECT_TRUE(CopyFileW((bin + L"\\planted\\" + kPlanted).c_str(), dir.Join(kPlanted).c_str(), FALSE));
    const std::wstring args = std::wstring(restricted ? L" restricted " : L" ") + kPlanted;
    const testutil::ProcessResult r = testutil::RunProcess(testutil::Quote(copy) + args);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(0u, r.exitCode) << "the system's own DLL of that name loads in every case";
    return testutil::FileExists(dir.Join(std::wstring(kPlanted) + L".loaded"));
}

TEST(DllSearch, WithoutTheRestrictionAPlantedDllIsLoaded)
{
    EXPECT_TRUE(PlantedDllLoaded(false));
}

TEST(DllSearch, RestrictionKeepsAPlantedDllOut)
{
    EXPECT_FALSE(PlantedDllLoaded(true));
}

// The loader of newer systems also restricts the program's own imports when the image's load
// configuration asks for it.
TEST(DllSearch, ImageAsksTheLoaderForSystemFolderImports)
{
    const std::vector<char> image = testutil::ReadBytes(testutil::ProgramFolder() + L"\\Quenlo.exe");
    ASSERT_GT(image.size(), 0x400u);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    ASSERT_NE(0u, entry.VirtualAddress);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    size_t offset = 0;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (entry.VirtualAddress >= section->VirtualAddress &&
            entry.VirtualAddress < section->VirtualAddress + section->Misc.VirtualSize) {
            offset = entry.VirtualAddress - section->VirtualAddress + section->PointerToRawData;
        }
    }
    ASSERT_NE(0u, offset);
    IMAGE_LOAD_CONFIG_DIRECTORY32 config;
    std::memcpy(&config, image.data() + offset, sizeof config);
    EXPECT_GE(config.Size, sizeof config);
    EXPECT_EQ(LOAD_LIBRARY_SEARCH_SYSTEM32, config.Reserved1) << "the dependent-load flags";
}

}  // namespace
