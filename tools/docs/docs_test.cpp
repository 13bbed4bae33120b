// docs/tail.md and docs/error-codes.md are what brands and support desks read instead of the
// source: their tables must say what the code does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/language_table.h"
#include "tail_keys.h"
#include "tail_tool.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so the text arrives byte for byte, and a file that can't be opened comes back as
// an empty string rather than an error. TableAfter then fails to find its heading in that text and
// throws, so a missing page can't pass as an empty table.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(std::string cell)
{
    // A cell of nothing but spaces is emptied here, and the next line then leaves it empty because
    // npos + 1 wraps to 0.
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') cell = cell.substr(1, cell.size() - 2);
    return cell;
}

// The rows of the first table under a heading, as trimmed cells without their backticks.
std::vector<std::vector<std::string>> TableAfter(const std::string& doc, const std::string& heading)
{
    std::vector<std::vector<std::string>> rows;
    // The heading must occur in the text: otherwise find gives npos and substr throws
    // std::out_of_range. The heading may itself be the table's header row.
    std::istringstream lines(doc.substr(doc.find(heading)));
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '|') {
            if (inTable) break;
            continue;
        }
        inTable = true;
        if (line.find("| ---") == 0) continue;
        std::vector<std::string> cells;
        std::size_t start = 1;
        // Splitting on a bar with a space on both sides keeps a bare bar inside a cell intact. For
        // "| a | b |" the bar is found at 3, giving "a", and start moves to 6, leaving "b" for the
        // push after the loop. An empty middle cell needs two spaces between its bars.
        for (std::size_t bar = line.find(" | ", start); bar != std::string::npos; bar = line.find(" | ", start)) {
            cells.push_back(Trim(line.substr(start, bar - start)));
            start = bar + 3;
        }
        cells.push_back(Trim(line.substr(start, line.rfind('|') - start)));
        rows.push_back(cells);
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the header
    return rows;
}

const char* KindName(tailtool::KeyKind kind)
{
    switch (kind) {
    case tailtool::KeyKind::Text: return "text";
    case tailtool::KeyKind::Int: return "number";
    case tailtool::KeyKind::List: return "list";
    case tailtool::KeyKind::Map: return "map";
    }
    return "";
}

TEST(BrandDocs, TheTailPageListsEverySettingAsTheProgramReadsIt)
{
    const std::string doc = ReadText(fs::path(QUENLO_SOURCE_DIR) / "docs/tail.md");
    const auto rows = TableAfter(doc, "## Settings");
    std::map<std::string, std::vector<std::string>> documented;
    for (const auto& row : rows) {
        // The fatal check comes first because the code below indexes up to row[7].
        ASSERT_EQ(8u, row.size()) << row[0];
        EXPECT_TRUE(documented.emplace(row[0] + " " + row[1], row).second) << "twice: " << row[0] << " " << row[1];
    }
    for (std::size_t i = 0; i < tailtool::kTailKeyCount; ++i) {
        const tailtool::TailKey& k = tailtool::kTailKeys[i];
        const std::string name = std::string(k.section) + " " + k.key;
        const auto it = documented.find(name);
        if (it == documented.end()) {
            ADD_FAILURE() << "docs/tail.md does not list " << name;
            continue;
        }
        const std::vector<std::string>& row = it->second;
        EXPECT_EQ(KindName(k.kind), row[2]) << name;
        // The page gives one less than the capacity, so a capacity of 64 must be listed as 63;
        // numbers show a dash instead.
        EXPECT_EQ(k.kind == tailtool::KeyKind::Int ? "-" : std::to_string(k.capacity - 1), row[3]) << name;
        EXPECT_EQ(*k.absent ? k.absent : "empty", row[4]) << name;
        EXPECT_EQ(k.full ? "yes" : "no", row[5]) << name;
        EXPECT_EQ(k.update ? "yes" : "no", row[6]) << name;
        EXPECT_FALSE(row[7].empty()) << name << " says nothing of what it changes";
        // Erasing leaves only the unmatched rows for the loop below. It must come last, since it
        // invalidates both it and row.
        documented.erase(it);
    }
    for (const auto& [name, row] : documented) ADD_FAILURE() << "docs/tail.md lists " << name << ", which the program does not read";
    for (std::size_t i = 0; i < tailtool::kUnreadSectionCount; ++i) {
        EXPECT_NE(std::string::npos, doc.find(std::string("`") + tailtool::kUnreadSections[i] + "`"));
    }
}

TEST(BrandDocs, TheTailPageHasTheLanguageTable)
{
    const auto rows = TableAfter(ReadText(fs::path(QUENLO_SOURCE_DIR) / "docs/tail.md"), "## Languages");
    std::vector<std::vector<std::string>> expected;
    for (int id = 0; id < kLanguageCount; ++id) {
        // Skipped entries still use up their id, so the numbers on the page may have gaps.
        if (*LanguageTable[id].code == L'\0') continue;
        expected.push_back({std::to_string(id), tailtool::ToUtf8(LanguageTable[id].code), tailtool::ToUtf8(LanguageTable[id].name)});
    }
    // Compares whole tables, so the rows must also be in id order.
    EXPECT_EQ(expected, rows);
}

// Every code the program shows, once, in decimal and in the hexadecimal form the user sees.
TEST(BrandDocs, TheErrorPageHasEveryCodeOfTheSource)
{
    std::set<std::string> inSource;
    // The word boundaries reject longer numbers such as 5730011. Matches in comments and strings
    // count too.
    const std::regex code(R"(\b573\d{3}\b)");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUENLO_SOURCE_DIR) / "src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string text = ReadText(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator(); ++it) {
            inSource.insert(it->str());
        }
    }
    // Without this, finding no codes would agree with an empty table.
    ASSERT_FALSE(inSource.empty());
    const auto rows = TableAfter(ReadText(fs::path(QUENLO_SOURCE_DIR) / "docs/error-codes.md"), "| Code |");
    std::set<std::string> documented;
    for (const auto& row : rows) {
        ASSERT_EQ(6u, row.size()) << row[0];
        char hex[16];
        // Pads to eight digits: 573001 becomes 0x0008be49.
        std::snprintf(hex, sizeof hex, "0x%08x", std::stoi(row[0]));
        EXPECT_EQ(hex, row[1]) << row[0];
        for (std::size_t c = 2; c < row.size(); ++c) EXPECT_FALSE(row[c].empty()) << row[0] << " column " << c;
        EXPECT_TRUE(documented.insert(row[0]).second) << "twice: " << row[0];
    }
    // Set equality fails both for an undocumented code and for a documented one that the source
    // lacks.
    EXPECT_EQ(inSource, documented);
}

}  // namespace
