// Any bytes as a tail file, read whole and in two pieces, then through the full read, the setup
// choice and the page data; any bytes as the page's user selection.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ini_file.h"
#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"

namespace {

void Same(const IniFile& a, const IniFile& b, const wchar_t* section, const wchar_t* key)
{
    std::wstring va, vb;
    const bool fa = a.Find(section, key, &va), fb = b.Find(section, key, &vb);
    if (fa != fb || va != vb || a.ListKeys(section) != b.ListKeys(section)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniFile whole;
    whole.Parse(bytes);
    IniFile split;
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    split.Feed(bytes.data(), cut);
    split.Feed(bytes.data() + cut, size - cut);
    split.Finish();
    for (const wchar_t* section : {L"SKIN", L"SETUPS", L"A", L"", L"DEFAULTS"}) {
        for (const wchar_t* key : {L"value", L"k", L"", L"Default_LANG"}) Same(whole, split, section, key);
    }

    TailParserST parser;
    FixedRandomSource draw(size > 1 ? data[1] : 0);
    parser.SetRandomSource(&draw);
    parser.ParseTail(whole);
    TailData& d = parser.Data();
    for (std::int32_t id : {d.langId, d.Default_LANG, 72, 0}) {
        d.selectedLangId = id;
        parser.ResolveSetupUrl();
        parser.RebuildSetupUrl();
    }
    const std::wstring base = Utils::GetPageBaseUrl(&d, draw);
    Utils::BuildStartPageUrl(PageDialog::Installer, base, d, L"en", d.SERIAL.str());
    Utils::ApplyUserSelection(d, IniFile::Widen(bytes));
    return 0;
}
