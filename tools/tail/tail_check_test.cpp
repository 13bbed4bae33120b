/*
 * Tests the tail checks from the outside: bytes go through LoadTail and Check, and the findings
 * are compared by severity, text and line. Many cases start from CompleteTail, which gives no
 * finding, and change one or two sections, so that what is reported comes from the change. Further
 * tests follow text encodings through Stamp and the program's parser, and the last one holds the
 * table kTailKeys against what that parser does.
 */
#include "tail_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/tail_parser.h"
#include "support/mini_pe.h"
#include "tail_keys.h"
#include "tail_test_tails.h"
#include "tail_text.h"
#include "tail_tool.h"

namespace {

using tailtest::CompleteTail;
using tailtest::WithSection;
using tailtool::Finding;
using tailtool::Severity;

// Takes a plain tail or a whole program, as LoadTail accepts both. A failed load is recorded with
// its error, but the check still runs, since a function that returns a value cannot use ASSERT.
std::vector<Finding> CheckText(const std::string& bytes)
{
    tailtool::TailInput tail;
    std::string error;
    EXPECT_TRUE(tailtool::LoadTail(bytes, &tail, &error)) << error;
    return tailtool::Check(tail);
}

std::string Line(const std::string& text, std::size_t line)
{
    std::size_t at = 0;
    for (std::size_t n = 1; n < line && at != std::string::npos; ++n) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (line == 0 || at == std::string::npos) return "";
    return text.substr(at, text.find('\r', at) - at);
}

// Joins the findings for failure messages, so that a failing test shows what was reported instead.
std::string All(const std::vector<Finding>& findings)
{
    std::string all;
    for (const Finding& f : findings) all += tailtool::FormatFinding(f) + "\n";
    return all;
}

// The other tests rest on this one: if the complete tail had a finding of its own, their exact
// counts would be off and a match could come from somewhere other than the changed section.
TEST(TailCheck, ACompleteTailHasNothingToReport)
{
    const std::vector<Finding> findings = CheckText(CompleteTail());
    EXPECT_TRUE(findings.empty()) << All(findings);
}

// Each tail is the complete one with one section changed; the finding names what is wrong, is a
// problem or a warning, and points at the line that holds the setting (none when it is absent).
TEST(TailCheck, FindsWhatFailsAtRunTimeWithItsLine)
{
    struct Case {
        const char* section;
        std::string body;  // empty: the section is left out
        Severity severity;
        const char* says;
        const char* line;  // text of the line pointed at; empty: no line
    };
    // The expected line shows where a finding points. A faulty draw is pinned to its A key, as
    // with 4.frA and 4.mlcA, while the 50 of 100 draws that find no setup belong to no single key
    // and point at the [SETUPS] header. Settings that are left out have no line.
    const Case cases[] = {
        {"SETUP_HOST_URL", "value=setups.test\r\n", Severity::Problem, "has no scheme; write it as https://setups.test",
         "value=setups.test"},
        {"SETUP_HOST_URL", "value=ftp://setups.test\r\n", Severity::Problem, "uses ftp://", "value=ftp://setups.test"},
        {"SETUP_HOST_URL", "value=https://setups.test/\r\n", Severity::Problem, "the package address gets \"//Setups\"",
         "value=https://setups.test/"},
        {"REPORTING_URL", "value=reports.test/r\r\n", Severity::Problem, "REPORTING_URL \"reports.test/r\" has no scheme",
         "value=reports.test/r"},
        {"ELASTIC_REPORTS", "url=ftp://logs.test\r\ntarget=g\r\n", Severity::Problem, "ELASTIC_REPORTS url \"ftp://logs.test\" uses ftp://",
         "url=ftp://logs.test"},
        {"INSTALLER_HOST_URL", "value=https://\r\n", Severity::Problem, "names no host", "value=https://"},
        {"NDL_HOST_URL", "value=http://ndl.test\r\n", Severity::Warning, "is not https://", "value=http://ndl.test"},
        {"SETUPS", "4.mlcA=p1en26\r\n4.mlcB=p-1-en-4-7.6-1-1\r\n4.mlcA.Percentage=100\r\n4.mlcB.Percentage=0\r\n"
                   "4.mlcA.TestVer=\r\n4.mlcB.TestVer=\r\n",
         Severity::Problem, "SETUPS 4.mlcA \"p1en26\" is not of the form", "4.mlcA=p1en26"},
        {"SETUPS", "4.en=p-1-en-4-7.24-0-last\r\n", Severity::Problem, "does not end in a bin number", "4.en=p-1-en-4-7.24-0-last"},
        {"SETUPS", "4.en=p-1-en-4-7.24-0-26\r\n4.EN=p-1-en-4-7.24-0-27\r\n", Severity::Problem,
         "keys are case-sensitive, and the program's is \"4.en\"", "4.EN=p-1-en-4-7.24-0-27"},
        {"SETUPS", "4.en=p-1-en-4-7.24-0-26\r\n4.xx=p-1-xx-4-7.24-0-26\r\n", Severity::Problem,
         "\"xx\" is no language code of the table", "4.xx=p-1-xx-4-7.24-0-26"},
        {"SETUPS", "4.en=p-1-en-4-7.24-0-26\r\n5.en=p-1-en-4-7.24-0-26\r\n", Severity::Warning, "is for skin 5",
         "5.en=p-1-en-4-7.24-0-26"},
        // Without one of its six keys the draw is never made: "fr" users fall back to mlc.
        {"SETUPS", "4.mlc=p-1-en-4-7.24-0-26\r\n4.frA=p-1-fr-4-7.24-0-26\r\n4.frB=p-1-fr-4-7.24-0-27\r\n"
                   "4.frA.Percentage=50\r\n4.frB.Percentage=50\r\n4.frA.TestVer=1\r\n",
         Severity::Problem, "the draw 4.fr lacks 4.frB.TestVer: the program makes no draw", "4.frA=p-1-fr-4-7.24-0-26"},
        {"SETUPS", "4.mlcA=p-1-en-4-7.24-0-26\r\n4.mlcB=p-1-en-4-7.6-1-1\r\n4.mlcA.Percentage=60\r\n"
                   "4.mlcB.Percentage=30\r\n4.mlcA.TestVer=\r\n4.mlcB.TestVer=\r\n",
         Severity::Warning, "percentages of 4.mlc add up to 90, not 100", "4.mlcA=p-1-en-4-7.24-0-26"},
        {"SETUPS", "4.mlcA=p-1-en-4-7.24-0-26\r\n4.mlcB=\r\n4.mlcA.Percentage=50\r\n4.mlcB.Percentage=50\r\n"
                   "4.mlcA.TestVer=\r\n4.mlcB.TestVer=\r\n",
         Severity::Problem, "no setup found for the default language \"en\" in 50 of 100 draws", "[SETUPS]"},
        {"ENV", "", Severity::Problem, "empty ENV: the package address gets an empty folder", ""},
        {"SDL_NAME", "value=\r\n", Severity::Problem, "empty SDL_NAME", "value="},
        {"BRAND_NAME", "value=Glim/mer\r\n", Severity::Problem, "BRAND_NAME \"Glim/mer\" holds /, which no folder or address",
         "value=Glim/mer"},
        {"BRAND_NAME", "value=Glim mer?\r\n", Severity::Problem, "holds blank ?, which no folder or address can hold",
         "value=Glim mer?"},
        {"BRAND_BACKEND_NAME", "value=Glimmer BE.\r\n", Severity::Problem, "ends in a dot or a blank", "value=Glimmer BE."},
        {"LANG", "value=xx\r\n", Severity::Problem, "LANG \"xx\" is no language code of the table", "value=xx"},
        {"LANGUAGES", "value=0,de,3\r\n", Severity::Problem, "LANGUAGES entry \"de\" is not a language number; the program "
                                                             "reads it as 0", "value=0,de,3"},
        {"LANGUAGES", "value=0,13\r\n", Severity::Problem, "LANGUAGES lists 13, which is no language", "value=0,13"},
        {"DEFAULTS", "Default_SKIN=4\r\nDefault_LANG=13\r\nDefault_INSTALLER_HOST_URL=https://pages.test/installer\r\n",
         Severity::Problem, "Default_LANG 13 is no language of the table", "Default_LANG=13"},
        {"DEFAULTS", "Default_SKIN=4\r\nDefault_LANG=0\r\n", Severity::Problem,
         "empty Default_INSTALLER_HOST_URL: the updater in MODE_UPDATE", ""},
        {"SKIN", "value=four\r\n", Severity::Problem, "SKIN \"four\" is not a number; the program reads it as 0", "value=four"},
        // Settings left out that the program fills with built-in values.
        {"ELASTIC_REPORTS", "", Severity::Problem,
         "ELASTIC_REPORTS url is not set: the program uses the built-in \"https://logs.quenlo.example:443/\", a host the "
         "brand does not own", ""},
        {"IP_Main", "", Severity::Problem, "IP_Main is not set: the program uses the built-in \"main.quenlo.example\"", ""},
        {"S_IP", "", Severity::Problem, "S_IP is not set", ""},
        {"IP_Cache", "value=https://cache.test/\r\n", Severity::Problem, "is not a host name", "value=https://cache.test/"},
        {"BCPath", "", Severity::Warning, "BCPath is not set: the program uses the built-in value \"Brand\\\"", ""},
        {"SSL1", "", Severity::Warning, "SSL1 is not set: the program uses the built-in value \"1\"", ""},
        {"BRAND_ID", "", Severity::Warning, "BRAND_ID is not set", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh complete tail, so no change carries over to the next one.
        const std::string tail = WithSection(CompleteTail(), c.section, c.body);
        const std::vector<Finding> findings = CheckText(tail);
        const Finding* found = nullptr;
        for (const Finding& f : findings) {
            // One change can bring several findings, so the case looks for its own text and
            // ignores the others. If more than one matches, the last is taken.
            if (f.text.find(c.says) != std::string::npos) found = &f;
        }
        // This has to be an ASSERT, because the lines below dereference the pointer. It also ends
        // the whole test at the first case that is not found, while the EXPECTs let the loop go
        // on.
        ASSERT_NE(nullptr, found) << c.section << ": " << c.says << " in\n" << All(findings);
        EXPECT_EQ(c.severity, found->severity) << c.says;
        // Compares the text of the line and not its number, so the cases stay valid when lines are
        // added to the complete tail.
        EXPECT_EQ(c.line, Line(tail, found->line)) << c.says;
    }
}

// Here the printed form is fixed word for word, with a line for the setting that is present and
// none for the section left out. The number 12 depends on the layout of CompleteTail and changes
// when lines are added above SETUP_HOST_URL.
TEST(TailCheck, FindingsPrintProblemsFirstWithTheirLines)
{
    const std::string tail = WithSection(WithSection(CompleteTail(), "BCPath", ""), "SETUP_HOST_URL", "value=setups.test\r\n");
    const std::vector<Finding> findings = CheckText(tail);
    // The findings are indexed below, so a wrong count has to stop the test.
    ASSERT_EQ(2u, findings.size()) << All(findings);
    EXPECT_EQ("problem: line 12: SETUP_HOST_URL \"setups.test\" has no scheme; write it as https://setups.test",
              tailtool::FormatFinding(findings[0]));
    EXPECT_EQ("warning: BCPath is not set: the program uses the built-in value \"Brand\\\"", tailtool::FormatFinding(findings[1]));
}

// The letter after \xB6 is no hex digit, so the escape ends where it should.
const char kKorvalt[] = "K\xC3\xB6rvalt \xE2\x82\xAC";  // "Körvalt €" in UTF-8

TEST(TailCheck, Utf8TailsAreStampedAsWindows1252OrRefused)
{
    const std::string utf8 = WithSection(CompleteTail(), "BRAND_DISPLAY_NAME", std::string("value=") + kKorvalt + "\r\n");
    // The same tail without and with the three bytes of the byte-order mark in front. Both have to
    // be stamped alike, and the difference shows in what check reports.
    for (const std::string& input : {utf8, "\xEF\xBB\xBF" + utf8}) {
        std::string out, error;
        ASSERT_TRUE(tailtool::Stamp(testpe::MiniPe(), input, false, &out, &error)) << error;
        // The two bytes C3 B6 become F6, and the three bytes E2 82 AC of the euro sign become 80,
        // their Windows-1252 forms.
        EXPECT_NE(std::string::npos, out.find("value=K\xF6rvalt \x80\r\n"));
        EXPECT_EQ(std::string::npos, out.find("\xC3\xB6"));
        // Reads the stamped program back with the program's own parser, which shows that the
        // converted bytes come out as the characters that were meant.
        TailParserST parser;
        IniFile ini;
        ini.Parse(out);
        parser.ParseTail(ini);
        EXPECT_EQ(L"K\u00F6rvalt \u20AC", parser.Data().BRAND_DISPLAY_NAME.str());

        // check reads it as stamp would, and says when a tail.ini beside the program would not be
        // read alike: the program takes a text without a mark as Windows-1252.
        const std::vector<Finding> findings = CheckText(input);
        // The tail without a mark gets the warning and nothing else, and the marked one gets no
        // finding at all.
        if (input == utf8) {
            ASSERT_EQ(1u, findings.size()) << All(findings);
            EXPECT_EQ(Severity::Warning, findings[0].severity);
            EXPECT_NE(std::string::npos, findings[0].text.find("the file is UTF-8 without its byte-order mark"));
        } else {
            EXPECT_EQ(0u, findings.size()) << All(findings);
        }
    }
    // Windows-1252 text is left as it is, though a byte of it could start a UTF-8 sequence.
    const std::string latin = WithSection(CompleteTail(), "BRAND_DISPLAY_NAME", "value=K\xF6rvalt \xC3\r\n");
    // C3 would start a two-byte UTF-8 sequence, but the carriage return after it cannot continue
    // one, so the text is no UTF-8 and has to be taken as Windows-1252.
    tailtool::TailInput tail;
    std::string error;
    ASSERT_TRUE(tailtool::LoadTail(latin, &tail, &error)) << error;
    EXPECT_EQ(tailtool::TextForm::Windows1252, tail.form);
    // Each byte gives one character: F6 becomes U+00F6 and C3 becomes U+00C3.
    EXPECT_EQ(L"K\u00F6rvalt \u00C3", tail.ini.GetString(L"BRAND_DISPLAY_NAME", L"value", L"", 64));

    // A character Windows-1252 does not have, and a marked text that is no UTF-8, are refused.
    const struct {
        // The first text below is written as two literals because d is a hex digit and would
        // otherwise be drawn into the escape \xB3.
        std::string tail;
        const char* says;
    } refused[] = {
        {"[SKIN]\nvalue=4\n[BRAND_DISPLAY_NAME]\nvalue=\xC5\x81\xC3\xB3" "d\xC5\xBA\n",
         "line 4: the character U+0141 \"\xC5\x81\" has no Windows-1252 form"},
        {"\xEF\xBB\xBF[SKIN]\nvalue=4\n[BRAND_NAME]\nvalue=K\xF6rvalt\n", "line 4: the text starts with a UTF-8 byte-order "
                                                                        "mark but is no UTF-8"},
    };
    // Stamping and loading have to refuse the same text for the same reason; otherwise check could
    // accept a tail that stamp turns down.
    for (const auto& r : refused) {
        std::string out;
        EXPECT_FALSE(tailtool::Stamp(testpe::MiniPe(), r.tail, false, &out, &error));
        EXPECT_NE(std::string::npos, error.find(r.says)) << error;
        EXPECT_FALSE(tailtool::LoadTail(r.tail, &tail, &error));
        EXPECT_NE(std::string::npos, error.find(r.says)) << error;
    }
}

// The block is appended to a program as it is, without Stamp, so its UTF-8 bytes stay unconverted.
// A text file with the same content gets a mere warning.
TEST(TailCheck, UnconvertedUtf8InAProgramIsAProblemOnItsLine)
{
    const std::string block = WithSection(CompleteTail(), "BRAND_DISPLAY_NAME", std::string("value=") + kKorvalt + "\r\n");
    const std::vector<Finding> findings = CheckText(testpe::MiniPe() + "\r\n" + block);
    ASSERT_EQ(1u, findings.size()) << All(findings);
    EXPECT_EQ(Severity::Problem, findings[0].severity);
    // The line is looked up in the block and not in the whole program, because the finding counts
    // lines from the start of the tail.
    EXPECT_EQ(std::string("value=") + kKorvalt, Line(block, findings[0].line));
    // The message holds the value as misread and then written in UTF-8: C3 is read as U+00C3 and
    // written as C3 83, and B6 is read as U+00B6 and written as C2 B6.
    EXPECT_NE(std::string::npos, findings[0].text.find("\"value=K\xC3\x83\xC2\xB6rvalt")) << findings[0].text;
}

// The key list the tools and docs/tail.md rest on says what the program's reader does.
TEST(TailKeys, TheListIsWhatTheReaderDoes)
{
    using tailtool::kTailKeys;
    using tailtool::KeyKind;
    // Parsing an ini without settings leaves the parser with its built-in values, which are
    // compared with the table's "absent" column below.
    IniFile empty;
    TailParserST defaults;
    defaults.ParseTail(empty);
    const std::string absent = tailtool::Show(defaults);

    // Every setting set to a value of its own, one character longer than its field keeps.
    std::map<std::string, std::string> sections;  // a section's key lines
    // Stays empty for keys that are neither Int nor Text, and these are then not written to the
    // tail.
    std::vector<std::string> values(tailtool::kTailKeyCount);
    for (std::size_t i = 0; i < tailtool::kTailKeyCount; ++i) {
        const tailtool::TailKey& k = kTailKeys[i];
        // Numbers differ by index, so the key at index 5 gets 1005. A text is one letter repeated
        // to the full capacity, one more than is kept, so the comparison also shows where the
        // parser cuts it.
        if (k.kind == KeyKind::Int) values[i] = std::to_string(1000 + i);
        if (k.kind == KeyKind::Text) values[i] = std::string(k.capacity, static_cast<char>('a' + i % 26));
        // Lines are gathered by section, so that a section is written once even if its keys stand
        // apart in the table.
        if (!values[i].empty()) sections[k.section] += std::string(k.key) + "=" + values[i] + "\n";
    }
    std::string tail;
    for (const auto& [section, lines] : sections) tail += "[" + section + "]\n" + lines;
    IniFile all;
    all.Parse(tail);
    // One tail is read in both ways, in full and for an update, because the table says for each
    // key which of the two picks it up.
    TailParserST full, update;
    full.ParseTail(all);
    update.ReadTailForUpdate(all);
    const std::string fullShown = tailtool::Show(full), updateShown = tailtool::Show(update);

    for (std::size_t i = 0; i < tailtool::kTailKeyCount; ++i) {
        const tailtool::TailKey& k = kTailKeys[i];
        // Without a name in Show's output there is nothing to compare.
        if (k.shownAs == nullptr) continue;
        // The line break in front ties the name to the start of a line, so LANG= is not found
        // inside Default_LANG=. The texts searched get a line break in front as well, so that
        // their first line can match.
        const std::string name = std::string("\n") + k.shownAs + "=";
        EXPECT_NE(std::string::npos, ("\n" + absent).find(name + k.absent + "\n")) << k.shownAs << " defaults to " << k.absent;
        std::string kept = values[i];
        // Takes off the one character too many: of a text of 256 letters for a capacity of 256,
        // 255 have to remain. The line break after the value in the search makes the length count
        // exactly.
        if (k.kind == KeyKind::Text) kept.pop_back();
        // Compares in both directions: a key marked as read has to show its value, and one marked
        // as not read must not show it.
        EXPECT_EQ(k.full, ("\n" + fullShown).find(name + kept + "\n") != std::string::npos) << k.shownAs;
        EXPECT_EQ(k.update, ("\n" + updateShown).find(name + kept + "\n") != std::string::npos) << k.shownAs;
    }
}

}  // namespace
