// The parts of the tail reader that ask the system: the program's own path and the
// installation's registry state.
#include <windows.h>

#include <vector>

#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "logging/logger.h"

namespace Utils {

std::wstring GetTailFilePath()
{
    // A module path longer than the classic 260 characters is still taken whole.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::wstring();
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        if (buf.size() >= 32768) return std::wstring();
        buf.resize(buf.size() * 2);
    }
    return TailFileFor(std::wstring(buf.begin(), buf.end()));
}

std::wstring TailFileFor(const std::wstring& self)
{
    const size_t slash = self.find_last_of(L"\\/");
    const std::wstring beside = (slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1)) + L"tail.ini";
    const DWORD attributes = GetFileAttributesW(beside.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return self;
    // The appended tail lies inside the program's signature; a tail.ini does not. Anyone who can
    // put a file beside the program could otherwise replace the pinned key with the package
    // address.
    if (HoldsPackageKey(self)) {
        CLogger::Log(L"Utils::GetTailFilePath", __LINE__, false,
                     L"%s is ignored: the program's own tail pins a PACKAGE_KEY", beside);
        return self;
    }
    return beside;
}

bool HoldsPackageKey(const std::wstring& path)
{
    IniFile ini;
    std::wstring key;
    return ini.Load(path) && ini.Find(L"PACKAGE_KEY", L"value", &key) && !key.empty();
}

}  // namespace Utils

bool TailParserST::ParseTailForUpdate(const std::wstring& path)
{
    IniFile ini;
    ini.Load(path);
    ReadTailForUpdate(ini);

    TailData& d = data_;
    std::unique_ptr<wchar_t[]> text;
    if (Utils::ReadStateString(&d, kInitKeyFormat, L"BINPATH", &text)) {
        wchar_t longPath[260] = {};
        const DWORD n = GetLongPathNameW(text.get(), longPath, 260);
        if (n > 0 && n < 260) d.installPath = longPath;
    }
    text.reset();
    if (Utils::ReadStateString(&d, kInitKeyFormat, L"serial", &text)) d.SERIAL = text.get();
    text.reset();
    if (Utils::ReadStateString(&d, kInitKeyFormat, L"test_data", &text)) d.TEST_DATA = text.get();

    DWORD flag = 1;
    if (!Utils::ReadStateDword(&d, kInitKeyFormat, L"SC_DESKTOP", &flag)) flag = 1;
    d.scDesktop = flag != 0;
    flag = 1;
    if (!Utils::ReadStateDword(&d, kInitKeyFormat, L"SC_QUICK_LAUNCH", &flag)) flag = 1;
    d.scQuickLaunch = flag != 0;
    flag = 1;
    if (!Utils::ReadStateDword(&d, kInitKeyFormat, L"SC_START_MENU", &flag)) flag = 1;
    d.scStartMenu = flag != 0;
    DWORD skin = 0;
    if (!Utils::ReadStateDword(&d, kInitKeyFormat, L"SKIN_ID", &skin)) skin = 0;
    d.SKIN = static_cast<std::int32_t>(skin);
    return true;
}

std::int32_t TailParserST::GetCurrentLanguageId() const
{
    DWORD stored = 0;
    const bool have = !data_.BRAND_BACKEND_NAME.empty() &&
                      Utils::ReadStateDword(&data_, kInitKeyFormat, L"CURRENT_LANG_ID", &stored);
    return ChooseCurrentLanguage(have, static_cast<std::int32_t>(stored));
}

std::wstring TailParserST::GetCurrentLanguageCode() const { return Utils::LanguageCode(GetCurrentLanguageId()); }
