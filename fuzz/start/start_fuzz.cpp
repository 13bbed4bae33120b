// Any bytes as the whole program file of a start: read the way the program reads its own file
// (in chunks, the executable part skipped), then the start of every run mode: the full read for
// the installer, the uninstaller and the blocked updater, the update read for the updater, and
// each dialog's start address from the record. The address must be exactly the page address,
// the route, the config text and the tracking data, and the config text must give back the
// record's names, the language list and the proposed folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"
#include "json/json_node.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

const CJsonNode* Member(const JsonMembers& members, const wchar_t* name, JsonKind kind)
{
    const auto it = members.find(name);
    return it != members.end() && it->second->GetKind() == kind ? it->second : nullptr;
}

void CheckConfig(const std::wstring& text, const TailData& d, const std::wstring& lang, const std::wstring* folder)
{
    CJsonNode* config = CJsonNode::ParseDocument(text.c_str());
    Require(config != nullptr && config->GetKind() == JSON_OBJECT);
    const JsonMembers& m = config->GetMembers();
    const CJsonNode* brand = Member(m, L"brand", JSON_STRING);
    const CJsonNode* display = Member(m, L"displayName", JSON_STRING);
    const CJsonNode* defaultLang = Member(m, L"defaultLang", JSON_STRING);
    const CJsonNode* languages = Member(m, L"languages", JSON_ARRAY);
    Require(brand && brand->GetString() == d.BRAND_NAME.view());
    Require(display && display->GetString() == d.BRAND_DISPLAY_NAME.view());
    Require(defaultLang && defaultLang->GetString() == lang);
    Require(languages && languages->GetItems().size() == d.languages.size());
    for (std::size_t i = 0; i < d.languages.size(); ++i) {
        const CJsonNode* item = languages->GetItems()[i];
        Require(item->GetKind() == JSON_OBJECT);
        const CJsonNode* id = Member(item->GetMembers(), L"id", JSON_STRING);
        Require(id && id->GetString() == Utils::LanguageCode(d.languages[i]));
    }
    const CJsonNode* path = Member(m, L"defaultInstallPath", JSON_STRING);
    Require(folder ? path && path->GetString() == *folder : m.count(L"defaultInstallPath") == 0);
    Require(m.size() == (folder ? 5u : 4u));
    delete config;
}

void CheckStart(PageDialog dialog, const TailParserST& parser, IRandomSource& draw, bool haveStoredLang,
                std::int32_t storedLang, const std::wstring& folder)
{
    const TailData& d = parser.Data();
    const std::wstring lang = Utils::LanguageCode(parser.ChooseCurrentLanguage(haveStoredLang, storedLang));
    const std::wstring base = Utils::GetPageBaseUrl(&d, draw);
    const std::wstring url = Utils::BuildStartPageUrl(dialog, base, d, lang, folder);
    const bool haveHost = !d.INSTALLER_HOST_URL.empty() || !d.Default_INSTALLER_HOST_URL.empty();
    Require(base.empty() == !haveHost && url.empty() == !haveHost);
    if (url.empty()) return;

    std::wstring page = base;
    if (page.find(L"index.html") == std::wstring::npos) page += L"/index.html";
    const wchar_t* route = dialog == PageDialog::Installer     ? L"?config="
                           : dialog == PageDialog::Uninstaller ? L"#/uninstallReason?config="
                                                               : L"#/updateProgress?config=";
    const std::wstring head = page + route;
    const std::wstring tail = dialog == PageDialog::Updater ? std::wstring() : L"&testData=" + d.TEST_DATA.str();
    Require(url.size() >= head.size() + tail.size());
    Require(url.compare(0, head.size(), head) == 0);
    Require(url.compare(url.size() - tail.size(), tail.size(), tail) == 0);
    const std::wstring config = url.substr(head.size(), url.size() - head.size() - tail.size());
    CheckConfig(config, d, lang, dialog == PageDialog::Updater ? nullptr : &folder);
}

// The program reads its file in chunks; the chunk edge must not change what is read.
void ReadInChunks(IniFile& ini, std::string_view file, std::size_t chunk)
{
    for (std::size_t at = 0; at < file.size(); at += chunk) ini.Feed(file.data() + at, std::min(chunk, file.size() - at));
    ini.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const int drawValue = data[0];
    const std::int32_t storedLang = static_cast<std::int8_t>(data[1]);
    const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

    IniFile ini;
    ReadInChunks(ini, file, 1 + (static_cast<std::size_t>(data[0]) * 61) % 4096);

    FixedRandomSource draw(drawValue);
    // Installer, uninstaller and blocked updater: the full read.
    TailParserST full;
    full.SetRandomSource(&draw);
    full.ParseTail(ini);
    const std::wstring roaming = L"C:\\Users\\Player\\AppData\\Roaming\\Vesko\\" + full.Data().BRAND_BACKEND_NAME.str();
    const std::wstring programs = L"C:\\Program Files\\" + full.Data().BRAND_BACKEND_NAME.str();
    CheckStart(PageDialog::Installer, full, draw, (data[0] & 2) != 0, storedLang, roaming);
    CheckStart(PageDialog::Uninstaller, full, draw, true, storedLang, programs);
    CheckStart(PageDialog::Updater, full, draw, true, storedLang, std::wstring());

    // Updater: the update read, with the installation's own choices beside it.
    TailParserST update;
    update.SetRandomSource(&draw);
    update.ReadTailForUpdate(ini);
    Require(update.Data().INSTALLER_HOST_URL.empty());
    CheckStart(PageDialog::Updater, update, draw, (data[0] & 1) != 0, storedLang, std::wstring());
    return 0;
}
