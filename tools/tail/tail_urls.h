// The addresses a tail makes the program use: its pages, the packages of each language and draw,
// and the reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile;

namespace tailtool {

// One package address of a language's first download, and how many of the 100 possible draws
// lead to it.
struct DrawnPackage {
    std::string url;     // UTF-8
    std::string direct;  // the address of the retry after a failed first download
    int draws = 0;
};

// Every address the first download of that language may fetch; empty when none is found.
std::vector<DrawnPackage> PackageAddresses(const IniFile& ini, std::int32_t langId);

// The languages a user of the tail can have: LANG, the default language and those of
// LANGUAGES, each once, in that order, only those of the table.
std::vector<std::int32_t> TailLanguages(const IniFile& ini);

struct TailAddress {
    std::string what;  // "page", "update page", "package en", "package en direct", "report", "log collector"
    std::string url;   // UTF-8; empty when the tail gives none
    std::string note;  // "50 of 100 draws", the page variant, ...
    bool posted = false;  // the program posts to it: any answer but "not found" and server errors shows it is there
};

// Every address, pages first, then the packages of each language, then the reports.
std::vector<TailAddress> Addresses(const IniFile& ini);

}  // namespace tailtool
