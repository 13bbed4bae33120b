/*
 * Judges the settings of a tail by what the program would make of them and returns the findings,
 * problems ahead of warnings. CheckSettings builds a Checker, which parses the ini with the
 * program's own parser and then compares two views: the parsed data, and the ini's text as
 * written, which tells an absent key from an empty one. The checks append to one shared list that
 * Run sorts and hands out, so a Checker serves for one run. Check adds findings about the tail's
 * encoding and fills in the lines afterwards, since the checks see settings and not lines.
 */
#include "tail_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/package_manifest.h"
#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/tail_parser.h"
#include "tail_keys.h"
#include "tail_setups.h"
#include "tail_text.h"
#include "tail_tool.h"
#include "tail_urls.h"

namespace tailtool {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Turns each byte into one wide character, which is right for the plain ASCII names of sections
// and keys; it decodes no UTF-8.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// The checks of one tail, each adding its findings.
class Checker {
public:
    // Parses at once, because the checks read d() and expect it to be filled. The ini is held by
    // reference and has to outlive the Checker.
    explicit Checker(const IniFile& ini) : ini_(ini) { parser_.ParseTail(ini); }

    // The order of the calls is also the order of findings of equal severity in the result. Call
    // it once: it gives the list away.
    std::vector<Finding> Run()
    {
        CheckNumbers();
        CheckLanguages();
        CheckSetupChoice();
        CheckAddresses();
        CheckNames();
        CheckSetupEntries();
        CheckFallbacks();
        CheckPackageKey();
        // These warnings carry no section or key, so Check leaves their line at 0 and
        // FormatFinding prints none.
        for (std::string& w : FieldSizeWarnings(ini_)) Warn("", "", std::move(w));
        // The sort has to be stable: it brings problems to the front and keeps the order of the
        // checks within both severities.
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return a.severity == Severity::Problem && b.severity == Severity::Warning;
        });
        // A plain return would copy a member, so the list is moved out explicitly.
        return std::move(findings_);
    }

private:
    // The settings as the program holds them, cut to their fields and with defaults for absent
    // keys. Raw gives what was written instead.
    const TailData& d() const { return parser_.Data(); }

    // Fetches a setting as written, in UTF-8. False means that the key is absent, and *value is
    // then left as it was; true with an empty string means present but empty. CheckFallbacks and
    // the host name checks depend on that difference.
    bool Raw(const char* section, const char* key, std::string* value) const
    {
        std::wstring wide;
        if (!ini_.Find(Wide(section), Wide(key), &wide)) return false;
        *value = ToUtf8(wide);
        return true;
    }
    std::string Value(const char* section, const char* key) const
    {
        std::string value;
        Raw(section, key, &value);
        return value;
    }

    // Leaves the line at 0, as Check looks it up later by section and key. These must therefore be
    // the ini's own names and not the display name that goes into the text.
    void Add(Severity severity, const std::string& section, const std::string& key, std::string text)
    {
        findings_.push_back({severity, section, key, std::move(text), 0});
    }
    void Problem(const std::string& section, const std::string& key, std::string text)
    {
        Add(Severity::Problem, section, key, std::move(text));
    }
    void Warn(const std::string& section, const std::string& key, std::string text)
    {
        Add(Severity::Warning, section, key, std::move(text));
    }

    // Every number the program reads: text that is no plain decimal number reads as its leading
    // digits or as 0, which is rarely what was meant.
    void CheckNumbers()
    {
        // Absent and empty numbers are passed over. The value in the message comes from ParseInt
        // itself, so for "four" it shows the 0 that parsing really gives.
        for (std::size_t i = 0; i < kTailKeyCount; ++i) {
            const TailKey& k = kTailKeys[i];
            std::string value;
            if (k.kind != KeyKind::Int || !Raw(k.section, k.key, &value) || value.empty()) continue;
            if (!IsNumber(value)) {
                Problem(k.section, k.key,
                        Name(k) + " \"" + value + "\" is not a number; the program reads it as " +
                            std::to_string(IniFile::ParseInt(FromUtf8(value))));
            }
        }
    }

    // Covers the tail's own language, the default one and the list the pages offer. A language of
    // -1 stands for none, while 0 is English and valid, so the tests compare with -1 and not with
    // zero.
    void CheckLanguages()
    {
        if (!d().LANG.empty() && d().langId == -1) {
            Problem("LANG", "value", "LANG \"" + ToUtf8(d().LANG.str()) +
                                         "\" is no language code of the table (see docs/tail.md)");
        }
        // A number such as 13 is not -1 and still has no code in the table, so it needs a test of
        // its own.
        if (d().Default_LANG != -1 && Utils::LanguageCode(d().Default_LANG).empty()) {
            Problem("DEFAULTS", "Default_LANG",
                    "Default_LANG " + std::to_string(d().Default_LANG) + " is no language of the table");
        }
        // With neither language known this is a problem; with LANG known and just the default
        // missing, the next test gives a warning. The two conditions exclude one another.
        if (d().langId == -1 && d().Default_LANG == -1) Problem("LANG", "value", "no known LANG and no Default_LANG");
        if (d().Default_LANG == -1 && d().langId != -1) {
            Warn("DEFAULTS", "Default_LANG",
                 "no Default_LANG: a user whose language has no setup gets none, and an update whose language "
                 "the tail no longer offers has no language");
        }
        std::string list;
        if (!Raw("LANGUAGES", "value", &list)) {
            Warn("LANGUAGES", "value", "no LANGUAGES: the pages offer English (0) only");
            return;
        }
        // Walks the list from comma to comma: "0,de,3" gives 0, de and 3. After a trailing comma
        // start equals the list's size, which substr allows, and the last entry comes out empty
        // and is reported.
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = list.find(',', start);
            std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // For an entry of nothing but blanks the search gives npos, which erases it all. The
            // next line then gets npos as well, and npos + 1 is 0, a valid position in an empty
            // string.
            entry.erase(0, entry.find_first_not_of(" \t"));
            entry.erase(entry.find_last_not_of(" \t") + 1);
            // The empty test comes first because IsNumber expects some text, and the table is
            // asked last because it takes a number.
            if (entry.empty()) {
                Problem("LANGUAGES", "value", "LANGUAGES has an empty entry; the program reads it as 0 (English)");
            } else if (!IsNumber(entry)) {
                Problem("LANGUAGES", "value",
                        "LANGUAGES entry \"" + entry + "\" is not a language number; the program reads it as " +
                            std::to_string(Utils::LeadingNumber(FromUtf8(entry))) + " (see docs/tail.md)");
            } else if (Utils::LanguageCode(Utils::LeadingNumber(FromUtf8(entry))).empty()) {
                Problem("LANGUAGES", "value", "LANGUAGES lists " + entry + ", which is no language of the table");
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }

    // The first installation's language: the tail's LANG, else the default language. Every
    // possible draw has to find a package.
    void CheckSetupChoice()
    {
        // Default_SKIN changes the wording here and nothing else: without SKIN the choice fails
        // either way.
        if (d().SKIN == -1) {
            Problem("SKIN", "value",
                    d().Default_SKIN == -1 ? "no SKIN and no Default_SKIN: no setup package can be chosen"
                                           : "no SKIN: Default_SKIN is not used to choose a setup package");
        }
        const std::int32_t lang = d().langId >= 0 ? d().langId : d().Default_LANG;
        if (d().SKIN == -1 || lang == -1) return;
        // Starts from 100 failing draws and takes away those that reach a package. With 4.mlcA and
        // 4.mlcB at 50 percent each and 4.mlcB empty, 50 remain and are reported as 50 of 100
        // draws; if 100 remain, no draw finds a setup.
        int failures = 100;
        for (const DrawnPackage& p : PackageAddresses(ini_, lang)) failures -= p.draws;
        const std::string code = ToUtf8(Utils::LanguageCode(lang));
        if (failures == 100) {
            Problem("SETUPS", "", "no setup found for the default language \"" + code + "\"");
        } else if (failures > 0) {
            Problem("SETUPS", "", "no setup found for the default language \"" + code + "\" in " +
                                      std::to_string(failures) + " of 100 draws");
        }
    }

    // Gives at most one finding per address. Each test returns once it reports, because the later
    // ones take apart text that the earlier ones have accepted. Absent and empty values are left
    // to CheckAddresses and CheckFallbacks.
    void CheckAddress(const char* section, const char* key, const std::string& name)
    {
        std::string value;
        if (!Raw(section, key, &value) || value.empty()) return;
        const std::string quoted = name + " \"" + value + "\"";
        if (value.find_first_of(" \t") != std::string::npos) {
            Problem(section, key, quoted + " holds a blank; an address cannot");
            return;
        }
        const std::size_t sep = value.find("://");
        if (sep == std::string::npos) {
            Problem(section, key, quoted + " has no scheme; write it as https://" + value);
            return;
        }
        const std::string scheme = Lower(value.substr(0, sep));
        if (scheme != "http" && scheme != "https") {
            Problem(section, key, quoted + " uses " + scheme + "://; the program speaks http:// and https:// only");
            return;
        }
        const std::string rest = value.substr(sep + 3);
        if (rest.empty() || rest[0] == '/') {
            Problem(section, key, quoted + " names no host");
            return;
        }
        if (scheme == "http") Warn(section, key, quoted + " is not https://: what goes there travels unencrypted");
    }

    void CheckAddresses()
    {
        // Section and key locate the setting, and name is what the message calls it.
        struct Address {
            const char* section;
            const char* key;
            const char* name;
        };
        const Address addresses[] = {
            {"INSTALLER_HOST_URL", "value", "INSTALLER_HOST_URL"},
            {"DEFAULTS", "Default_INSTALLER_HOST_URL", "Default_INSTALLER_HOST_URL"},
            {"SETUP_HOST_URL", "value", "SETUP_HOST_URL"},
            {"SETUP_HOST_URL_DIRECT", "value", "SETUP_HOST_URL_DIRECT"},
            {"DEFAULTS", "Default_SETUP_HOST_URL", "Default_SETUP_HOST_URL"},
            {"REPORTING_URL", "value", "REPORTING_URL"},
            {"ELASTIC_REPORTS", "url", "ELASTIC_REPORTS url"},
            {"NDL_HOST_URL", "value", "NDL_HOST_URL"},
            {"TEST_URL_4_DEBUG", "value", "TEST_URL_4_DEBUG"},
        };
        for (const Address& a : addresses) CheckAddress(a.section, a.key, a.name);

        // The empty test has to come before the slash test, since back() needs at least one
        // character.
        if (d().SETUP_HOST_URL.empty()) {
            Problem("SETUP_HOST_URL", "value", "empty SETUP_HOST_URL: no package address");
        } else if (d().SETUP_HOST_URL.view().back() == L'/') {
            Problem("SETUP_HOST_URL", "value", "SETUP_HOST_URL \"" + ToUtf8(d().SETUP_HOST_URL.str()) +
                                                   "\" ends in a slash: the package address gets \"//Setups\"");
        }
        // At most one of these is reported: no host at all, no default host, or two hosts that
        // differ. An empty INSTALLER_HOST_URL beside a default that is set gives no finding.
        if (d().INSTALLER_HOST_URL.empty() && d().Default_INSTALLER_HOST_URL.empty()) {
            Problem("INSTALLER_HOST_URL", "value", "empty INSTALLER_HOST_URL and Default_INSTALLER_HOST_URL: no page address");
        } else if (d().Default_INSTALLER_HOST_URL.empty()) {
            Problem("DEFAULTS", "Default_INSTALLER_HOST_URL",
                    "empty Default_INSTALLER_HOST_URL: the updater in MODE_UPDATE reads the pages' host from it only");
        } else if (!d().INSTALLER_HOST_URL.empty() &&
                   d().INSTALLER_HOST_URL.str() != d().Default_INSTALLER_HOST_URL.str()) {
            Warn("DEFAULTS", "Default_INSTALLER_HOST_URL",
                 "Default_INSTALLER_HOST_URL differs from INSTALLER_HOST_URL: updates in MODE_UPDATE open their pages "
                 "there");
        }
        if (d().REPORTING_URL.empty()) Problem("REPORTING_URL", "value", "empty REPORTING_URL: no report reaches the brand");

        for (const char* host : {"IP_Main", "IP_Cache", "IP1_Main", "IP1_Cache", "S_IP"}) {
            std::string value;
            if (!Raw(host, "value", &value)) continue;
            if (value.empty() || value.find("://") != std::string::npos ||
                value.find_first_of("/\\ \t") != std::string::npos) {
                Problem(host, "value", std::string(host) + " \"" + value +
                                           "\" is not a host name; the client is given it as one");
            }
        }
    }

    // Where a name goes: a folder, a file, an address.
    void CheckName(const char* section, const std::string& value, bool folder, bool address)
    {
        const std::string name = section;
        std::string bad;
        // The bytes are taken as unsigned, so those of letters outside ASCII count as 0x80 and up;
        // as signed values they would be negative and fall under the control characters.
        for (unsigned char c : value) {
            const bool forbidden = c < 0x20 || (folder && std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) ||
                                   (address && std::string("/\\?#% ").find(static_cast<char>(c)) != std::string::npos);
            // Notes a forbidden character once, in order of appearance: "Glim mer?" is shown as
            // "blank ?".
            if (forbidden && bad.find(static_cast<char>(c)) == std::string::npos) bad.push_back(static_cast<char>(c));
        }
        // The ending is looked at just for names without forbidden characters, so a name gets one
        // of these two problems at most.
        if (!bad.empty()) {
            std::string shown;
            for (char c : bad) shown += std::string(shown.empty() ? "" : " ") + (c == ' ' ? std::string("blank") : std::string(1, c));
            Problem(section, "value", name + " \"" + value + "\" holds " + shown + ", which " +
                                          (folder && address ? "no folder or address" : folder ? "no folder name" : "no address") +
                                          " can hold");
        } else if (folder && !value.empty() && (value.back() == '.' || value.back() == ' ')) {
            Problem(section, "value", name + " \"" + value + "\" ends in a dot or a blank, which Windows drops from folder names");
        }
        // One warning is enough however many such letters there are, and a name already reported
        // for its characters gets none.
        if (address && bad.empty()) {
            for (unsigned char c : value) {
                if (c >= 0x80) {
                    Warn(section, "value", name + " \"" + value +
                                               "\" holds letters outside ASCII; addresses carry them in the user's code page");
                    break;
                }
            }
        }
    }

    // A name that is set goes to CheckName with the places it ends up in: BRAND_NAME in folders
    // and addresses, BRAND_BACKEND_NAME and SDL_NAME in folders, ENV in addresses.
    void CheckNames()
    {
        if (d().BRAND_NAME.empty()) {
            Problem("BRAND_NAME", "value", "empty BRAND_NAME (it is part of every address)");
        } else {
            CheckName("BRAND_NAME", ToUtf8(d().BRAND_NAME.str()), true, true);
        }
        if (d().BRAND_BACKEND_NAME.empty()) {
            Problem("BRAND_BACKEND_NAME", "value",
                    "empty BRAND_BACKEND_NAME (it names the registry key and the installation folder)");
        } else {
            CheckName("BRAND_BACKEND_NAME", ToUtf8(d().BRAND_BACKEND_NAME.str()), true, false);
        }
        if (d().SDL_NAME.empty()) {
            Problem("SDL_NAME", "value", "empty SDL_NAME: no client program is started and no shortcut is made");
        } else {
            CheckName("SDL_NAME", ToUtf8(d().SDL_NAME.str()), true, false);
        }
        if (d().ENV.empty()) {
            Problem("ENV", "value", "empty ENV: the package address gets an empty folder (\".../26//bundle.zip\")");
        } else {
            CheckName("ENV", ToUtf8(d().ENV.str()), false, true);
        }
        // True when exactly one of the two is empty, and the finding then names the empty one. Two
        // empty or two set values compare equal and pass.
        if (d().INSTALLER_HOST_URL_AB_value1.empty() != d().INSTALLER_HOST_URL_AB_value2.empty()) {
            Warn("INSTALLER_HOST_URL_AB", d().INSTALLER_HOST_URL_AB_value1.empty() ? "value1" : "value2",
                 "only one of INSTALLER_HOST_URL_AB value1 and value2 is set: the program uses neither");
        }
    }

    void CheckSetupEntries()
    {
        // The keys are judged against the tail's SKIN, which is how an entry such as 5.en stands
        // out in a tail for skin 4.
        for (SetupKeyFinding& f : CheckSetupKeys(d(), d().SKIN)) {
            Add(f.problem ? Severity::Problem : Severity::Warning, "SETUPS", ToUtf8(f.key), std::move(f.text));
        }
    }

    // Looks for keys that are absent. One that is present but empty makes Raw return true and is
    // passed over, even if the table gives it a fallback.
    void CheckFallbacks()
    {
        for (std::size_t i = 0; i < kTailKeyCount; ++i) {
            const TailKey& k = kTailKeys[i];
            std::string value;
            if (k.fallback == Fallback::None || Raw(k.section, k.key, &value)) continue;
            if (k.fallback == Fallback::Address) {
                Problem(k.section, k.key,
                        Name(k) + " is not set: the program uses the built-in \"" + k.absent +
                            "\", a host the brand does not own");
            } else {
                Warn(k.section, k.key, Name(k) + " is not set: the program uses the built-in value \"" + k.absent + "\"");
            }
        }
    }

    // A key that is no P-256 key refuses every package; an absent one checks none.
    void CheckPackageKey()
    {
        // Just the success of the parse matters; the parsed key is dropped.
        archive::PackageKey key;
        if (!d().PACKAGE_KEY.empty() && !archive::ParsePackageKey(d().PACKAGE_KEY.view(), key)) {
            Problem("PACKAGE_KEY", "value",
                    "PACKAGE_KEY is no P-256 public key (base64 of its DER SubjectPublicKeyInfo): the program refuses "
                    "every package");
        }
    }

public:
    // Gives the name used in messages: SETUP_HOST_URL for its key "value", Default_LANG for that
    // key of DEFAULTS, and "ELASTIC_REPORTS url" for the rest of the kind. It is public and static
    // because FieldSizeWarnings calls it without a Checker.
    static std::string Name(const TailKey& k)
    {
        const std::string key = k.key;
        if (key == "value") return k.section;
        if (std::string(k.section) == "DEFAULTS") return key;
        return std::string(k.section) + " " + key;
    }

private:
    // Accepts one optional sign and then digits to the end: -1 and +4 pass, while a lone sign,
    // "4a" and digits with blanks around them do not. The callers rule out empty text first.
    static bool IsNumber(const std::string& text)
    {
        std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
        if (i == text.size()) return false;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
        return true;
    }

    const IniFile& ini_;
    // A member and not a local, since d() hands out a reference into it.
    TailParserST parser_;
    std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> CheckSettings(const IniFile& ini) { return Checker(ini).Run(); }

std::vector<Finding> Check(const TailInput& tail)
{
    std::vector<Finding> findings;
    // A block inside a program is what the program reads as it stands, so UTF-8 there is a problem
    // with a row of its own. A text file is still converted when stamped and gets a warning for
    // the whole file.
    if (tail.program) {
        // A block stamped by another tool may carry UTF-8 that the program shows as two letters.
        std::size_t line = 0, start = 0;
        while (start < tail.text.size()) {
            ++line;
            // Without a final newline find gives npos, and the clamp to the text's size lets start
            // = end + 1 end the loop. From npos the sum would wrap to 0 and the loop would start
            // over.
            const std::size_t end = std::min(tail.text.find('\n', start), tail.text.size());
            const std::string row = tail.text.substr(start, end - start);
            if (LooksLikeUtf8(row)) {
                // The row is shown as the program would see it: the bytes C3 B6 of one letter are
                // widened separately and appear as two characters.
                findings.push_back({Severity::Problem, "", "",
                                    "the tail holds UTF-8 text, which the program reads as Windows-1252: \"" +
                                        ToUtf8(IniFile::Widen(row)) + "\"; stamp the tail with quenlo-tail stamp",
                                    line});
            }
            start = end + 1;
        }
    } else if (tail.form == TextForm::Utf8) {
        findings.push_back({Severity::Warning, "", "",
                            "the file is UTF-8 without its byte-order mark: stamp converts it to Windows-1252, but the "
                            "program reads a tail.ini beside it as Windows-1252 as it is (save it as UTF-8 with BOM)",
                            0});
    }
    for (Finding& f : CheckSettings(tail.ini)) {
        // A finding without a section concerns the whole tail and keeps its line. One with a
        // section but no key, as when no draw finds a setup, points at the section itself.
        if (!f.section.empty()) f.line = f.key.empty() ? tail.lines.Section(f.section) : tail.lines.Key(f.section, f.key);
        findings.push_back(std::move(f));
    }
    // Sorted again because an encoding warning may stand ahead of the settings' problems.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.severity == Severity::Problem && b.severity == Severity::Warning;
    });
    return findings;
}

// Reads the ini and not the parsed data, where long values are already cut and their length is
// lost.
std::vector<std::string> FieldSizeWarnings(const IniFile& ini)
{
    std::vector<std::string> warnings;
    const auto warnIfCut = [&warnings](const std::string& name, const std::wstring& value, std::size_t capacity) {
        // A field keeps one character less than its capacity: with 256, a value of 255 passes and
        // one of 256 is reported as cut to 255.
        const std::size_t kept = capacity - 1;
        if (value.size() <= kept) return;
        // The reader itself keeps no more than kMaxValue bytes of a value, so a longer one is
        // known only to be at least that long.
        const std::string length = value.size() >= IniFile::kMaxValue
                                       ? "at least " + std::to_string(IniFile::kMaxValue)
                                       : std::to_string(value.size());
        warnings.push_back(name + " has " + length + " characters; the program keeps the first " + std::to_string(kept));
    };
    std::wstring value;
    for (std::size_t i = 0; i < kTailKeyCount; ++i) {
        const TailKey& k = kTailKeys[i];
        // Numbers are not kept as text, and the keys of SETUPS take their names from the tail, so
        // the loop below lists them from there.
        if (k.kind == KeyKind::Int || k.kind == KeyKind::Map) continue;
        if (ini.Find(Wide(k.section), Wide(k.key), &value)) warnIfCut(Checker::Name(k), value, k.capacity);
    }
    for (const std::wstring& key : ini.ListKeys(L"SETUPS")) {
        if (ini.Find(L"SETUPS", key, &value)) warnIfCut("SETUPS " + ToUtf8(key), value, 256);
    }
    return warnings;
}

// A line of 0 is left out, so a finding without a place reads "warning: ..." straight away.
std::string FormatFinding(const Finding& f)
{
    std::string out = f.severity == Severity::Problem ? "problem: " : "warning: ";
    if (f.line != 0) out += "line " + std::to_string(f.line) + ": ";
    return out + f.text;
}

}  // namespace tailtool
