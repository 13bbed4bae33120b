/*
 * Carries settings to the web pages and the user's choices back. On the way out the tail record
 * becomes a page address and a JSON object of brand and languages, which are joined into a
 * dialog's start address. On the way back the page's JSON is parsed, checked, and only then
 * written into the record. The JSON trees are raw pointers: whoever receives a root has to delete
 * it on each path out.
 */
#include "config/page_config.h"

#include "base/format.h"
#include "config/address_segment.h"
#include "config/language_table.h"
#include "config/random_source.h"
#include "json/json_node.h"

namespace Utils {

namespace {

bool EndsWithSlash(const std::wstring& text) { return !text.empty() && text.back() == L'/'; }

// A check-box member: an object whose isChecked is a bool.
void ApplyCheckBox(const JsonMembers& members, const wchar_t* name, bool* flag)
{
    // A missing member or one of another kind leaves the flag as it was, so a page may send just
    // some of the boxes.
    const auto it = members.find(name);
    if (it == members.end() || it->second->GetKind() != JSON_OBJECT) return;
    const JsonMembers& box = it->second->GetMembers();
    const auto checked = box.find(L"isChecked");
    if (checked == box.end() || checked->second->GetKind() != JSON_BOOL) return;
    *flag = checked->second->GetBool();
}

// A member of the wrong kind counts as absent. The node still belongs to the tree, so it may be
// used only until the root is deleted.
const CJsonNode* Member(const JsonMembers& members, const wchar_t* name, JsonKind kind)
{
    const auto it = members.find(name);
    return it != members.end() && it->second->GetKind() == kind ? it->second : nullptr;
}

}  // namespace

std::wstring GetPageBaseUrl(const TailData* data, IRandomSource& random)
{
    if (data == nullptr) return std::wstring();
    std::wstring url = data->INSTALLER_HOST_URL.empty() ? data->Default_INSTALLER_HOST_URL.str()
                                                        : data->INSTALLER_HOST_URL.str();
    if (url.empty()) return url;
    if (!EndsWithSlash(url)) url += L'/';
    // Host "h", version "v2" and brand "B" give "h/v2/B"; without a version the brand follows the
    // host directly, as "h/B".
    if (!data->INSTALLER_HOST_VER.empty()) {
        url += AddressPath(data->INSTALLER_HOST_VER.view());
        url += L'/';
    }
    url += AddressSegment(data->BRAND_NAME.view());
    // A draw is taken only when both variants are set, so otherwise the random sequence does not
    // advance. A draw of 7 picks value1, a draw of 8 picks value2.
    if (!data->INSTALLER_HOST_URL_AB_value1.empty() && !data->INSTALLER_HOST_URL_AB_value2.empty()) {
        if (!EndsWithSlash(url)) url += L'/';
        url += AddressPath((random.Next() % 2 != 0) ? data->INSTALLER_HOST_URL_AB_value1.view()
                                                    : data->INSTALLER_HOST_URL_AB_value2.view());
    }
    return url;
}

CJsonNode* BuildPageConfig(const TailData& data, const std::wstring& defaultLangCode, bool addInstallPath,
                           const std::wstring& installFolder)
{
    JsonMembers config;
    if (addInstallPath) config[L"defaultInstallPath"] = new CJsonNode(installFolder);
    config[L"brand"] = new CJsonNode(data.BRAND_NAME.view());
    config[L"displayName"] = new CJsonNode(data.BRAND_DISPLAY_NAME.view());
    config[L"defaultLang"] = new CJsonNode(defaultLangCode);
    JsonItems languages;
    for (std::int32_t id : data.languages) {
        // An id outside the table is offered like a table row without a language.
        const LanguageEntry* entry = FindLanguage(id);
        JsonMembers language;
        language[L"id"] = new CJsonNode(entry ? entry->code : L"");
        language[L"value"] = new CJsonNode(entry ? entry->name : L"");
        languages.push_back(new CJsonNode(language));
    }
    config[L"languages"] = new CJsonNode(languages);
    return new CJsonNode(config);
}

std::wstring BuildStartPageUrl(PageDialog dialog, const std::wstring& pageBase, const TailData& data,
                               const std::wstring& defaultLangCode, const std::wstring& installFolder)
{
    if (pageBase.empty()) return std::wstring();
    std::wstring page = pageBase;
    if (page.find(L"index.html") == std::wstring::npos) page += L"/index.html";

    // Only the updater's config goes without defaultInstallPath. The text is taken before the tree
    // is deleted, and the address is built from that text.
    CJsonNode* config = BuildPageConfig(data, defaultLangCode, dialog != PageDialog::Updater, installFolder);
    const std::wstring text = config->ToText();
    delete config;
    switch (dialog) {
    case PageDialog::Installer:
        return base::Format(L"%s?config=%s&testData=%s", page, text, data.TEST_DATA.view());
    case PageDialog::Uninstaller:
        return base::Format(L"%s#/uninstallReason?config=%s&testData=%s", page, text, data.TEST_DATA.view());
    case PageDialog::Updater:
        break;
    }
    return base::Format(L"%s#/updateProgress?config=%s", page, text);
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Characters no Windows file name holds; '*' and '?' would also be wildcards to the shell's delete.
bool NotInPath(wchar_t c) { return c < L' ' || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos; }

// The system drops trailing dots and blanks of a name, so such a name is no folder of its own.
bool OnlyDotsAndBlanks(std::wstring_view name) { return name.find_first_not_of(L". ") == std::wstring_view::npos; }

}  // namespace

bool IsInstallFolderPath(std::wstring_view path)
{
    // The shortest path that can pass has four characters, as in "C:\x".
    if (path.size() < 4) return false;
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    if (!letter || path[1] != L':' || !IsSeparator(path[2])) return false;
    bool named = false;
    std::size_t start = 3;
    // start may equal the size: for "C:\a\" it goes 3, 5, 6, and the round at 5 sees an empty
    // name, which is skipped like the one between doubled separators. A path with nothing but
    // separators after the colon never sets named and is refused.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) {
            if (NotInPath(path[end])) return false;
            ++end;
        }
        const std::wstring_view name = path.substr(start, end - start);
        if (!name.empty()) {
            if (OnlyDotsAndBlanks(name)) return false;
            named = true;
        }
        start = end + 1;
    }
    return named;
}

bool ApplyUserSelection(TailData& data, const std::wstring& text)
{
    // The text comes from page script: a NUL inside it would hide whatever follows from the parser.
    if (text.find(L'\0') != std::wstring::npos) return false;
    CJsonNode* root = CJsonNode::ParseDocument(text.c_str());
    if (root == nullptr) return false;
    if (root->GetKind() != JSON_OBJECT) {
        delete root;
        return false;
    }
    const JsonMembers& members = root->GetMembers();
    const CJsonNode* path = Member(members, L"defaultInstallPath", JSON_STRING);
    // A JSON escape can put a NUL into the string although the raw text has none, so it is looked
    // for again here. This is the last refusal, and nothing in data has been written before it.
    if (path != nullptr && (path->GetString().size() > kMaxInstallPath ||
                            path->GetString().find(L'\0') != std::wstring::npos ||
                            !IsInstallFolderPath(path->GetString()))) {
        delete root;
        return false;
    }

    // Without this member the selected id stays as it was; an empty or unknown code stores -1, for
    // which FindLanguage gives null.
    if (const CJsonNode* lang = Member(members, L"defaultLang", JSON_STRING)) {
        data.selectedLangId = GetLanguageIdByCode(lang->GetString());
    }
    if (path != nullptr) data.installPath = path->GetString();
    ApplyCheckBox(members, L"cbDesktop", &data.scDesktop);
    ApplyCheckBox(members, L"cbQuick", &data.scQuickLaunch);
    ApplyCheckBox(members, L"cbStart", &data.scStartMenu);
    ApplyCheckBox(members, L"cbCreate", &data.scCreate);
    delete root;
    return true;
}

}  // namespace Utils
