/*
 * Tests the stamping, reading and checking of tails on two levels. The first group calls the
 * library functions on byte strings built in memory, from MiniPe and the small helpers
 * SignedMiniPe and Utf16. The later group runs the built command through RunTool, with files in a
 * temporary directory that carries the process id so that parallel runs stay apart, and judges
 * exit status and message text. In those tests status 0 stands for success, 1 for a check with
 * findings and 2 for refused input or wrong usage. Several tests compare whole outputs or their
 * order, so a changed message or field order shows up here.
 */
#include "tail_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/sample_tail.h"
#include "config/tail_parser.h"
#include "support/mini_pe.h"
#include "tail_check.h"
#include "tail_text.h"
#include "tail_test_tails.h"

namespace {

using testpe::MiniPe;
using testpe::Put32;

// Offset of the fifth directory entry in the mini file: the PE signature lies at 0x80, 24 bytes of
// signature and file header lead to 0x98, 96 more to the directories and 4 * 8 past four entries,
// 0x118 in all.
constexpr std::size_t kSecurityEntry = 0x98 + 96 + 4 * 8;

// The mini file with a certificate table of 0x40 bytes at its end.
std::string SignedMiniPe()
{
    std::string b = MiniPe();
    // The size is taken before the append, so the entry points at the first byte of the table.
    Put32(b, kSecurityEntry, static_cast<std::uint32_t>(b.size()));
    Put32(b, kSecurityEntry + 4, 0x40);
    b.append(0x40, '\x5A');
    return b;
}

TEST(TailTool, StampAppendsTheBlockAfterTheLastSection)
{
    const std::string program = MiniPe();
    std::string out, error;
    // Mixes the line ends Stamp has to unify: LF, CR LF, a lone CR and a last line without an end,
    // behind a UTF-8 mark that must not reach the output.
    ASSERT_TRUE(tailtool::Stamp(program, "\xEF\xBB\xBF[SKIN]\nvalue=4\r\n[BRAND_NAME]\rvalue=Br", false, &out, &error)) << error;
    const std::string block = "\r\n[SKIN]\r\nvalue=4\r\n[BRAND_NAME]\r\nvalue=Br\r\n";
    ASSERT_EQ(0u, out.size() % 8);
    EXPECT_EQ(program, out.substr(0, program.size()));
    EXPECT_EQ(block, out.substr(program.size(), block.size()));
    // All that follows the block has to be zero bytes, and the next check limits them to what
    // rounding up to 8 needs.
    EXPECT_EQ(std::string(out.size() - program.size() - block.size(), '\0'), out.substr(program.size() + block.size()));
    EXPECT_LT(out.size() - program.size() - block.size(), 8u);

    IniFile ini;
    ini.Parse(out);
    EXPECT_EQ(4, ini.GetInt(L"SKIN", L"value", -1));
    EXPECT_EQ(L"Br", ini.GetString(L"BRAND_NAME", L"value", L"", 64));

    // A second stamp is refused, and so is anything else after the sections.
    EXPECT_FALSE(tailtool::Stamp(out, "[SKIN]\nvalue=5\n", false, &out, &error));
    // That call passes out as both input and output, which works because Stamp writes it only on
    // success.
    EXPECT_NE(std::string::npos, error.find("already has a tail"));
    EXPECT_FALSE(tailtool::Stamp(program + "symbols", "[SKIN]\nvalue=5\n", false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("other data"));
    // Zero padding after the sections is not data.
    ASSERT_TRUE(tailtool::Stamp(program + std::string(5, '\0'), "[SKIN]\nvalue=5\n", false, &out, &error)) << error;
    // The five zeros are gone: the block starts where the program ended.
    EXPECT_EQ("\r\n[SKIN]", out.substr(program.size(), 8));
}

TEST(TailTool, StampRefusesWhatIsNoProgramOrNoTail)
{
    std::string out, error;
    // The sections of the mini file reach to 0x800, so a copy cut at 0x300 has to fail a bounds
    // check.
    std::string truncated = MiniPe().substr(0, 0x300);
    std::string badPe = MiniPe();
    // Overwrites the E of the PE signature.
    badPe[0x81] = 'X';
    // A bare MZ is shorter than the smallest header, so it relies on the size being tested before
    // bytes further in are read.
    for (const std::string& input : {std::string("not a program"), std::string("MZ"), truncated, badPe}) {
        EXPECT_FALSE(tailtool::Stamp(input, "[SKIN]\nvalue=4\n", false, &out, &error));
        EXPECT_NE(std::string::npos, error.find("not a PE file")) << error;
    }
    // The length is given because the literal holds NULs and would otherwise end after its first
    // character. The text is UTF-16 without a mark, so it is not converted and meets the NUL
    // check.
    EXPECT_FALSE(tailtool::Stamp(MiniPe(), std::string("[\0S\0K\0I\0N\0]\0", 12), false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("NUL"));
    EXPECT_FALSE(tailtool::Stamp(MiniPe(), "just some text\n", false, &out, &error));
}

TEST(TailTool, SignedInputNeedsTheSignatureStripped)
{
    const std::string signedPe = SignedMiniPe();
    std::string out, error;
    EXPECT_FALSE(tailtool::Stamp(signedPe, "[SKIN]\nvalue=4\n", false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("--strip-signature"));

    ASSERT_TRUE(tailtool::Stamp(signedPe, "[SKIN]\nvalue=4\n", true, &out, &error)) << error;
    tailtool::PeLayout layout;
    ASSERT_TRUE(tailtool::ReadPeLayout(out, &layout, &error));
    EXPECT_EQ(0u, layout.certOffset);
    EXPECT_EQ(0u, layout.certSize);
    EXPECT_EQ(std::string::npos, out.find('\x5A', 0x800)) << "the certificate table is gone";
    // The empty line, the section header, the value and their line ends: 2 + 6 + 2 + 7 + 2 = 19
    // bytes.
    EXPECT_EQ("\r\n[SKIN]\r\nvalue=4\r\n", out.substr(0x800, 19));

    // A certificate table that is not at the end cannot be stripped safely.
    std::string odd = signedPe + "trailing";
    // Eight bytes follow the table, so its size of 0x40 does not match the 0x48 bytes left in the
    // file, and even stripSignature does not help.
    EXPECT_FALSE(tailtool::Stamp(odd, "[SKIN]\nvalue=4\n", true, &out, &error));
}

TEST(TailTool, ShowPrintsTheRecordInOrder)
{
    IniFile ini;
    ini.Parse(testdata::kShippedTail);
    TailParserST parser;
    parser.ParseTail(ini);
    const std::string text = tailtool::Show(parser);
    EXPECT_EQ(0u, text.find("BRAND_ID=17\nSKIN=4\nlangId=0\nTEST_DATA=%7B%22utm%22%3A%22x%22%7D\n"));
    EXPECT_NE(std::string::npos, text.find("\nINSTALLER_HOST_VER=v2\n"));
    // Spans the last text fields and the first SETUPS entry, so it also proves that an empty field
    // keeps its line and that the entries follow directly.
    EXPECT_NE(std::string::npos, text.find("\nELASTIC_REPORTS_target=vesko-installer-logs\nPACKAGE_KEY=\nSETUPS[4.mlcA]=p-1-en-4-7.24-0-26\n"));
    EXPECT_NE(std::string::npos, text.find("\nSETUPS[4.mlcB.TestVer]=\n"));
    EXPECT_EQ(text.size() - std::strlen("languages=0,2,3,5,7,8,9,18\n"), text.find("languages=0,2,3,5,7,8,9,18\n"));
    EXPECT_EQ(std::string::npos, text.find("Curr_Ver")) << "the full read does not fill it";
    EXPECT_LT(text.find("\nSERIAL="), text.find("\nBRAND_NAME="));
    EXPECT_LT(text.find("\nS_IP="), text.find("\nDefault_SKIN="));
}

// ASCII text as UTF-16 with its byte-order mark.
std::string Utf16(const std::string& ascii)
{
    // Little-endian units: each ASCII byte is followed by a zero. Callers that want text without a
    // mark cut the first two bytes off.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Every command takes a file the same way: a program file whole, anything else only as 8-bit
// INI text.
TEST(TailTool, OnlyProgramFilesAndEightBitIniTextAreRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // null: read
    };
    const std::string utf16Bom = Utf16("[SKIN]\nvalue=4\n");
    // 0x8B cannot start a UTF-8 sequence, so the text is taken as Windows-1252 unchanged and the
    // offset in the message is that of the input; 0x13 is the 19 it names.
    const std::string binary = std::string("\x13\x8B\x02\xFF\x7F\x01", 6) + "\n[SKIN]\nvalue=4\n";
    std::string notPe = MiniPe();
    notPe[0x81] = 'X';
    const Case cases[] = {
        {"ini", "[SKIN]\r\nvalue=4\r\n", nullptr},
        {"ini with a UTF-8 mark and tabs", "\xEF\xBB\xBF[SKIN]\n\tvalue=4\f\n", nullptr},
        {"program", MiniPe() + "\r\n[SKIN]\r\nvalue=4\r\n", nullptr},
        {"UTF-16 with its mark", utf16Bom, nullptr},
        {"UTF-16 big-endian with its mark", "\xFE\xFF" + std::string(1, '\0') + utf16Bom.substr(2, utf16Bom.size() - 3), nullptr},
        {"UTF-16 without a mark", utf16Bom.substr(2), "NUL bytes"},
        {"UTF-16 cut inside a character", utf16Bom + "\n", "odd number of bytes"},
        {"UTF-16 with half a pair", utf16Bom + std::string("\x3D\xD8", 2), "line 3: the text starts with a UTF-16 byte-order mark but is no UTF-16"},
        {"binary with a SKIN line", binary, "control byte 19 at offset 0"},
        {"MZ but no program", notPe, "not a PE file"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a value read earlier cannot make a later case pass.
        tailtool::TailInput tail;
        std::string error;
        const bool read = tailtool::LoadTail(c.bytes, &tail, &error);
        EXPECT_EQ(c.refusal == nullptr, read) << c.name << ": " << error;
        if (c.refusal == nullptr) {
            EXPECT_EQ(4, tail.ini.GetInt(L"SKIN", L"value", -1)) << c.name;
        } else {
            EXPECT_NE(std::string::npos, error.find(c.refusal)) << c.name << ": " << error;
        }
    }
    // stamp refuses the same tails.
    std::string out, error;
    // Stamp does not go through LoadTail but calls the conversion and the byte check itself, so it
    // needs checks of its own.
    EXPECT_FALSE(tailtool::Stamp(MiniPe(), binary, false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("control byte")) << error;
    EXPECT_FALSE(tailtool::Stamp(MiniPe(), utf16Bom.substr(2), false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("NUL bytes")) << error;
}

TEST(TailTool, CheckNamesEveryValueThatIsCutToItsField)
{
    // Values that just fit (63 of 64, "GBR" of 4) are not named; the test value is cut by the
    // reader itself, so only a lower bound of its length is known.
    IniFile ini;
    // The URL counts 8 + 2992 = 3000 characters, without its quotes. 4.xxB has 255 and just fits,
    // while 4.xxA with 300 does not; the ELASTIC_REPORTS target is one character too long at 64.
    ini.Parse("[BRAND_DISPLAY_NAME]\nvalue=" + std::string(63, 'b') + "\n" +
              "[BRAND_NAME]\nvalue=" + std::string(100, 'n') + "\n" +
              "[SETUP_HOST_URL]\nvalue=\"https://" + std::string(2992, 'h') + "\"\n" +
              "[TEST_DATA]\nvalue=" + std::string(2 << 20, 'd') + "\n" +
              "[DEFAULTS]\nDefault_COUNTRY=GBR\n[ELASTIC_REPORTS]\ntarget=" + std::string(64, 't') + "\n" +
              "[SETUPS]\n4.xxA=" + std::string(300, 's') + "\n4.xxB=" + std::string(255, 's') + "\n");
    // Order matters in the comparison, and it is not the order of the INI text: SETUP_HOST_URL
    // comes before BRAND_NAME here.
    const std::vector<std::string> expected = {
        "SETUP_HOST_URL has 3000 characters; the program keeps the first 255",
        "TEST_DATA has at least 4096 characters; the program keeps the first 1023",
        "BRAND_NAME has 100 characters; the program keeps the first 63",
        "ELASTIC_REPORTS target has 64 characters; the program keeps the first 63",
        "SETUPS 4.xxA has 300 characters; the program keeps the first 255",
    };
    EXPECT_EQ(expected, tailtool::FieldSizeWarnings(ini));
    std::vector<std::string> all;
    // Size warnings carry no section. Other warnings without one may come before them, so only the
    // end of the list is compared.
    for (const tailtool::Finding& f : tailtool::CheckSettings(ini)) {
        if (f.severity == tailtool::Severity::Warning && f.section.empty()) all.push_back(f.text);
    }
    // Must stop the test on failure, as the iterator arithmetic below would otherwise step before
    // the start of all.
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()));
}

std::string RunTool(const std::string& args, int* status)
{
    // The shell splits args, so callers quote a path with unusual bytes themselves. Joining
    // standard error to standard output lets one string hold the messages as well.
    const std::string command = std::string(QUENLO_TAIL_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command and returns a wait status, from which the exit code is taken.
    // It comes after the read loop has drained the pipe.
    const int rc = pclose(p);
    *status = WEXITSTATUS(rc);
    return out;
}

TEST(TailTool, CommandLine)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quenlo_tail_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string exe = (dir / "in.exe").string();
    const std::string tail = (dir / "tail.ini").string();
    const std::string out = (dir / "out.exe").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the command opens it.
    std::ofstream(exe, std::ios::binary) << MiniPe();
    std::ofstream(tail, std::ios::binary) << tailtest::CompleteTail();

    int status = -1;
    RunTool("stamp " + exe + " " + tail + " -o " + out, &status);
    EXPECT_EQ(0, status);
    std::string shown = RunTool("show " + out, &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, shown.find("\nBRAND_NAME=Glimmer\n"));
    EXPECT_EQ(shown, RunTool("show " + tail, &status)) << "the program file and its tail.ini read alike";

    RunTool("check " + out, &status);
    EXPECT_EQ(0, status);
    // Replaces the complete tail; the stamp calls further down use this short one.
    std::ofstream(tail, std::ios::binary) << "[LANG]\nvalue=xx\n";
    const std::string found = RunTool("check " + tail, &status);
    EXPECT_NE(std::string::npos, found.find("problem: line 2: LANG \"xx\" is no language code")) << found;
    EXPECT_NE(std::string::npos, found.find(tail + ": ")) << "the summary names the file: " << found;
    EXPECT_EQ(1, status);

    for (const std::string& unreadable : {(dir / "missing.exe").string(), dir.string()}) {
        for (const char* command : {"show ", "check "}) {
            const std::string message = RunTool(command + unreadable, &status);
            EXPECT_EQ(2, status) << command << unreadable;
            EXPECT_NE(std::string::npos, message.find("cannot read " + unreadable + ": ")) << message;
        }
    }
    RunTool("stamp " + out + " " + tail + " -o " + (dir / "again.exe").string(), &status);
    EXPECT_EQ(2, status);
    // A usage error says what was wrong; a file that is no tail is blamed by its own name.
    const struct {
        std::string args, says;
    } usage[] = {
        {"frobnicate", "unknown command \"frobnicate\""},
        {"", "no command given"},
        {"check", "check takes one file, 0 given"},
        {"show a b", "show takes one file, 2 given"},
        {"stamp " + exe + " " + tail, "stamp needs -o OUT.exe"},
        {"stamp " + exe + " -o " + out, "stamp needs the program and the tail file, 1 given"},
        {"stamp " + exe + " " + tail + " -o", "-o needs the output file"},
        {"stamp " + exe + " " + tail + " --sign -o " + out, "unknown option --sign"},
    };
    for (const auto& u : usage) {
        const std::string message = RunTool(u.args, &status);
        EXPECT_EQ(2, status) << u.args;
        EXPECT_EQ(0u, message.find("quenlo-tail: " + u.says + "\nusage:\n")) << message;
    }
    const std::string notes = (dir / "notes.txt").string();
    std::ofstream(notes, std::ios::binary) << "shopping list\n- milk\n";
    std::string message = RunTool("stamp " + exe + " " + notes + " -o " + out, &status);
    EXPECT_EQ(2, status);
    // Compared whole: unlike a usage error, a bad tail file brings no usage text.
    EXPECT_EQ("quenlo-tail: " + notes + ": has none of the tail's sections\n", message);
    message = RunTool("stamp " + tail + " " + exe + " -o " + out, &status);
    EXPECT_EQ(2, status);
    EXPECT_NE(std::string::npos, message.find(exe + ": is a program file, not a tail (the program comes first")) << message;
    EXPECT_NE(std::string::npos, RunTool("--help", &status).find("quenlo-tail stamp"));
    EXPECT_EQ(0, status);
    std::filesystem::remove_all(dir);
}

// What a file is called or holds reads alike in stamp, show and check.
TEST(TailTool, TheThreeCommandsReadTheirInputAlike)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenlo_tail_input_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string exe = (dir / "in.exe").string();
    std::ofstream(exe, std::ios::binary) << MiniPe();
    int status = -1;

    // A name that is no UTF-8, with a tail whose brand name is cut to its field.
    const std::string odd = (dir / "t\xE9il.ini").string();
    std::string longName = testdata::kShippedTail;
    // Thirteen characters are value=Glimmer without the CR; the search includes the CR so that
    // only a value ending there matches, and the line end survives.
    longName.replace(longName.find("value=Glimmer\r"), 13, "value=" + std::string(70, 'n'));
    std::ofstream(odd, std::ios::binary) << longName;
    const std::string stamped = (dir / "out.exe").string();
    const std::string stampMessage = RunTool("stamp " + exe + " '" + odd + "' -o " + stamped, &status);
    EXPECT_EQ(0, status) << stampMessage;
    EXPECT_NE(std::string::npos, stampMessage.find("warning: BRAND_NAME has 70 characters")) << stampMessage;
    // show prints the field as the record holds it, cut to 63 of the 70 characters, while the
    // warnings give the full length.
    EXPECT_NE(std::string::npos, RunTool("show '" + odd + "'", &status).find("\nBRAND_NAME=" + std::string(63, 'n') + "\n"));
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, RunTool("check '" + odd + "'", &status).find("warning: BRAND_NAME has 70"));
    EXPECT_EQ(1, status);

    // A UTF-16 tail without its mark is refused by all three with the same reason.
    const std::string wide = (dir / "wide.ini").string();
    std::ofstream(wide, std::ios::binary) << Utf16("[SKIN]\nvalue=4\n").substr(2);
    for (const std::string& command : {"stamp " + exe + " " + wide + " -o " + stamped, "show " + wide, "check " + wide}) {
        const std::string message = RunTool(command, &status);
        EXPECT_EQ(2, status) << command;
        EXPECT_NE(std::string::npos, message.find("holds NUL bytes; it must be 8-bit INI text")) << message;
    }
    std::filesystem::remove_all(dir);
}

// A tail as Windows Notepad saves it (tests/config/tails, made with iconv): in every form the
// three commands read what the Windows-1252 one holds, stamp writes it as Windows-1252, and check
// warns only where a tail.ini beside the program would not read alike (UTF-8 without its mark).
TEST(TailTool, ReadsATailInEachFormNotepadSavesIt)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenlo_tail_notepad_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string exe = (dir / "in.exe").string();
    const std::string stamped = (dir / "out.exe").string();
    std::ofstream(exe, std::ios::binary) << MiniPe();
    const std::string fixtures = QUENLO_TAIL_FIXTURES;
    int status = -1;
    const std::string expected = RunTool("show " + fixtures + "/notepad-ansi.ini", &status);
    // Stops here on failure, because each form below is compared with this output.
    ASSERT_EQ(0, status) << expected;
    // The literal is split after \x9F because the e that follows is a hex digit and would be read
    // into the escape.
    ASSERT_NE(std::string::npos, expected.find("\nBRAND_DISPLAY_NAME=Caf\xC3\xA9 Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\n")) << expected;

    const struct {
        const char* file;
        const char* stampSays;  // null: nothing
        bool warned;
    } cases[] = {
        {"notepad-unicode.ini", "is UTF-16; stamped as Windows-1252", false},
        {"notepad-unicode-be.ini", "is UTF-16; stamped as Windows-1252", false},
        {"notepad-utf8-bom.ini", "is UTF-8; stamped as Windows-1252", false},
        {"notepad-utf8.ini", "is UTF-8; stamped as Windows-1252", true},
        {"notepad-ansi.ini", nullptr, false},
    };
    for (const auto& c : cases) {
        const std::string tail = fixtures + "/" + c.file;
        EXPECT_EQ(expected, RunTool("show " + tail, &status)) << c.file;
        const std::string said = RunTool("stamp " + exe + " " + tail + " -o " + stamped, &status);
        EXPECT_EQ(0, status) << c.file << ": " << said;
        EXPECT_EQ(c.stampSays != nullptr, said.find("stamped as Windows-1252") != std::string::npos) << said;
        if (c.stampSays != nullptr) {
            EXPECT_NE(std::string::npos, said.find(c.stampSays)) << said;
        }
        EXPECT_EQ(expected, RunTool("show " + stamped, &status)) << c.file;
        const std::string checked = RunTool("check " + tail, &status);
        EXPECT_EQ(c.warned, checked.find("UTF-8 without its byte-order mark") != std::string::npos) << checked;
    }

    // A character a stamped tail cannot hold is refused with its line.
    const std::string polish = (dir / "polish.ini").string();
    // 41 01 is U+0141 in little-endian order. The second Utf16 call brings its own mark, which
    // substr(2) removes, so the text has just one at the start.
    std::ofstream(polish, std::ios::binary) << Utf16("[SKIN]\r\nvalue=4\r\n[BRAND_DISPLAY_NAME]\r\nvalue=") +
                                                   std::string("\x41\x01", 2) + Utf16("\r\n").substr(2);
    for (const std::string& command : {"stamp " + exe + " " + polish + " -o " + stamped, "show " + polish}) {
        const std::string message = RunTool(command, &status);
        EXPECT_EQ(2, status) << command;
        EXPECT_NE(std::string::npos, message.find("line 4: the character U+0141 \"\xC5\x81\" has no Windows-1252 form")) << message;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
