// The process-wide owner of the tail record: reads the tail into it and makes the choices
// that depend on it (current language, setup package and its address).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/tail_data.h"

class IniFile;
class IRandomSource;

struct SetupValueParts {
    std::int32_t bin = 0;      // the number after the last dash
    std::wstring languageCode;  // the third dash-separated field
};

class TailParserST {
public:
    // The singleton is what the program uses; tests make records of their own.
    TailParserST();
    virtual ~TailParserST();
    TailParserST(const TailParserST&) = delete;
    TailParserST& operator=(const TailParserST&) = delete;

    static TailParserST* GetInstance();

    TailData& Data() { return data_; }
    const TailData& Data() const { return data_; }

    // The full read. A file that cannot be read counts as an empty one: every key takes its
    // default. False when no skin or no language can be known (nobody acts on it).
    bool ParseTail(const std::wstring& path);
    bool ParseTail(const IniFile& ini);

    // The part of the update read that comes from the tail.
    void ReadTailForUpdate(const IniFile& ini);

#ifdef _WIN32
    // The update read: the tail's shared settings, then the installation's own values from its
    // registry state. Always true.
    bool ParseTailForUpdate(const std::wstring& path);
    // The language the pages and reports use: the installation's stored choice while the tail
    // still offers it, else the tail's.
    std::int32_t GetCurrentLanguageId() const;
    std::wstring GetCurrentLanguageCode() const;
#endif
    // The decision of GetCurrentLanguageId once the registry has answered.
    std::int32_t ChooseCurrentLanguage(bool haveStored, std::int32_t stored) const;

    // Appends the ids of a LANGUAGES text: "7,,9" gives 7, 0, 9 and "" gives 0.
    static void SplitLanguages(std::wstring_view text, std::vector<std::int32_t>& out);

    // Setup package selection.
    std::wstring ResolveSetupUrl();
    std::wstring RebuildSetupUrl();
    std::wstring FindSetupDirect(std::int32_t langId, std::int32_t skin);
    std::wstring DrawSetupAB(std::int32_t langId, std::int32_t skin);
    std::wstring DrawSetupABC(std::int32_t langId, std::int32_t skin);
    static SetupValueParts ParseSetupValue(std::wstring_view value);

    // Null restores the C runtime's generator.
    void SetRandomSource(IRandomSource* source);

private:
    void ReadSharedSettings(const IniFile& ini);
    const std::wstring* FindSetupKey(const std::wstring& key) const;
    bool SetupInt(const std::wstring& key, std::int32_t* value) const;
    std::wstring SetupAddress(std::wstring_view suffix);
    int DrawPercent();

    TailData data_;
    IRandomSource* random_;
};

namespace Utils {
#ifdef _WIN32
// The file to read the tail from: a tail.ini beside the program when there is one and the
// program's own tail pins no PACKAGE_KEY, else the program file itself.
std::wstring GetTailFilePath();
// The same choice for the program file given.
std::wstring TailFileFor(const std::wstring& program);
// Whether the file's tail has a PACKAGE_KEY with a value.
bool HoldsPackageKey(const std::wstring& path);
#endif
// Leading decimal number of a text, as the setup values and percentages are read: an optional
// sign, then digits; no digits read as 0.
std::int32_t LeadingNumber(std::wstring_view text);
}  // namespace Utils
