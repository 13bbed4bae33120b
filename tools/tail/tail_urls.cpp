/*
 * Turns one parsed ini into a flat list of addresses by running the parser's own URL code, so
 * nothing about hosts or folders is worked out here. Random choices are enumerated instead of
 * sampled: a fixed draw stands in for the random source, package resolution is repeated for draws
 * 0 to 99 and tallied by URL, and pages are asked for by variant. The languages gathered from the
 * tail drive the package rows.
 */
#include "tail_urls.h"

#include <algorithm>

#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"
#include "tail_tool.h"

namespace tailtool {

namespace {

// The page a dialog opens: its start address without the query that carries the page's config.
std::string PageAddress(const TailData& data, int draw)
{
    FixedRandomSource random(draw);
    const std::wstring base = Utils::GetPageBaseUrl(&data, random);
    if (base.empty()) return "";
    // A base that already names index.html is kept, while ".../Glimmer/a" becomes
    // ".../Glimmer/a/index.html".
    return ToUtf8(base.find(L"index.html") == std::wstring::npos ? base + L"/index.html" : base);
}

}  // namespace

std::vector<DrawnPackage> PackageAddresses(const IniFile& ini, std::int32_t langId)
{
    std::vector<DrawnPackage> found;
    for (int r = 0; r < 100; ++r) {
        // Each draw gets a fresh parser, so nothing resolved for one draw can carry over into the
        // next.
        TailParserST trial;
        trial.ParseTail(ini);
        FixedRandomSource draw(r);
        trial.SetRandomSource(&draw);
        trial.Data().selectedLangId = langId;
        const std::string url = ToUtf8(trial.ResolveSetupUrl());
        if (url.empty()) continue;
        const std::string direct = ToUtf8(trial.RebuildSetupUrl());
        auto it = std::find_if(found.begin(), found.end(), [&](const DrawnPackage& p) { return p.url == url; });
        // A new URL goes to the end, which keeps packages in the order of their first draw; direct
        // is the one seen at that draw.
        if (it == found.end()) it = found.insert(found.end(), DrawnPackage{url, direct, 0});
        ++it->draws;
    }
    return found;
}

std::vector<std::int32_t> TailLanguages(const IniFile& ini)
{
    TailParserST parser;
    parser.ParseTail(ini);
    const TailData& d = parser.Data();
    std::vector<std::int32_t> ids = {d.langId, d.Default_LANG};
    ids.insert(ids.end(), d.languages.begin(), d.languages.end());
    std::vector<std::int32_t> out;
    for (std::int32_t id : ids) {
        if (!Utils::LanguageCode(id).empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

std::vector<TailAddress> Addresses(const IniFile& ini)
{
    std::vector<TailAddress> out;
    TailParserST full;
    full.ParseTail(ini);
    const TailData& d = full.Data();
    // With just one of the two values filled there is no variant, and a single page row without a
    // note is made.
    const bool variants = !d.INSTALLER_HOST_URL_AB_value1.empty() && !d.INSTALLER_HOST_URL_AB_value2.empty();
    if (variants) {
        out.push_back({"page", PageAddress(d, 1), "variant " + ToUtf8(d.INSTALLER_HOST_URL_AB_value1.str())});
        out.push_back({"page", PageAddress(d, 0), "variant " + ToUtf8(d.INSTALLER_HOST_URL_AB_value2.str())});
    } else {
        out.push_back({"page", PageAddress(d, 0), ""});
    }
    // The updater in MODE_UPDATE reads only part of the tail: its page host is the default one.
    TailParserST update;
    update.ReadTailForUpdate(ini);
    // The variants come from the full tail, so update rows pair with the page rows: draw 1 gives
    // value1, draw 0 value2.
    for (int draw : variants ? std::vector<int>{1, 0} : std::vector<int>{0}) {
        out.push_back({"update page", PageAddress(update.Data(), draw),
                       variants ? "variant " + ToUtf8((draw ? d.INSTALLER_HOST_URL_AB_value1 : d.INSTALLER_HOST_URL_AB_value2).str())
                                : ""});
    }
    for (std::int32_t id : TailLanguages(ini)) {
        const std::string code = ToUtf8(Utils::LanguageCode(id));
        const std::vector<DrawnPackage> packages = PackageAddresses(ini, id);
        // A language without a package still gets a row, so the gap shows in the list.
        if (packages.empty()) out.push_back({"package " + code, "", "no setup found"});
        for (const DrawnPackage& p : packages) {
            out.push_back({"package " + code, p.url, std::to_string(p.draws) + " of 100 draws"});
            out.push_back({"package " + code + " direct", p.direct, ""});
        }
    }
    out.push_back({"report", ToUtf8(d.REPORTING_URL.str()), "REPORTING_URL", true});
    out.push_back({"log collector", ToUtf8(d.ELASTIC_REPORTS_url.str()), "ELASTIC_REPORTS url", true});
    return out;
}

}  // namespace tailtool
