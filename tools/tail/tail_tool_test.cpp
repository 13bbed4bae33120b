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

namespace {

void Put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// A small PE32 file: headers up to 0x200, then two sections of 0x200 and 0x400 bytes.
std::string MiniPe()
{
    std::string b(0x800, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    Put16(b, 0x84, 0x14C);
    Put16(b, 0x86, 2);
    Put16(b, 0x94, 224);
    const std::size_t opt = 0x98;
    Put16(b, opt, 0x10B);
    Put32(b, opt + 60, 0x200);
    Put32(b, opt + 92, 16);
    const std::size_t table = opt + 224;
    std::memcpy(&b[table], ".text", 5);
    Put32(b, table + 16, 0x200);
    Put32(b, table + 20, 0x200);
    std::memcpy(&b[table + 40], ".data", 5);
    Put32(b, table + 40 + 16, 0x400);
    Put32(b, table + 40 + 20, 0x400);
    for (std::size_t i = 0x200; i < 0x800; ++i) b[i] = static_cast<char>((i * 7) & 0xFF);
    return b;
}

constexpr std::size_t kSecurityEntry = 0x98 + 96 + 4 * 8;

// The mini file with a certificate table of 0x40 bytes at its end.
std::string SignedMiniPe()
{
    std::string b = MiniPe();
    Put32(b, kSecurityEntry, static_cast<std::uint32_t>(b.size()));
    Put32(b, kSecurityEntry + 4, 0x40);
    b.append(0x40, '\x5A');
    return b;
}

TEST(TailTool, StampAppendsTheBlockAfterTheLastSection)
{
    const std::string program = MiniPe();
    std::string out, error;
    ASSERT_TRUE(tailtool::Stamp(program, "\xEF\xBB\xBF[SKIN]\nvalue=4\r\n[BRAND_NAME]\rvalue=Br", false, &out, &error)) << error;
    const std::string block = "\r\n[SKIN]\r\nvalue=4\r\n[BRAND_NAME]\r\nvalue=Br\r\n";
    ASSERT_EQ(0u, out.size() % 8);
    EXPECT_EQ(program, out.substr(0, program.size()));
    EXPECT_EQ(block, out.substr(program.size(), block.size()));
    EXPECT_EQ(std::string(out.size() - program.size() - block.size(), '\0'), out.substr(program.size() + block.size()));
    EXPECT_LT(out.size() - program.size() - block.size(), 8u);

    IniFile ini;
    ini.Parse(out);
    EXPECT_EQ(4, ini.GetInt(L"SKIN", L"value", -1));
    EXPECT_EQ(L"Br", ini.GetString(L"BRAND_NAME", L"value", L"", 64));

    // A second stamp is refused, and so is anything else after the sections.
    EXPECT_FALSE(tailtool::Stamp(out, "[SKIN]\nvalue=5\n", false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("already has a tail"));
    EXPECT_FALSE(tailtool::Stamp(program + "symbols", "[SKIN]\nvalue=5\n", false, &out, &error));
    EXPECT_NE(std::string::npos, error.find("other data"));
    // Zero padding after the sections is not data.
    ASSERT_TRUE(tailtool::Stamp(program + std::string(5, '\0'), "[SKIN]\nvalue=5\n", false, &out, &error)) << error;
    EXPECT_EQ("\r\n[SKIN]", out.substr(program.size(), 8));
}

TEST(TailTool, StampRefusesWhatIsNoProgramOrNoTail)
{
    std::string out, error;
    std::string truncated = MiniPe().substr(0, 0x300);
    std::string badPe = MiniPe();
    badPe[0x81] = 'X';
    for (const std::string& input : {std::string("not a program"), std::string("MZ"), truncated, badPe}) {
        EXPECT_FALSE(tailtool::Stamp(input, "[SKIN]\nvalue=4\n", false, &out, &error));
        EXPECT_NE(std::string::npos, error.find("not a PE file")) << error;
    }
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
    EXPECT_EQ("\r\n[SKIN]\r\nvalue=4\r\n", out.substr(0x800, 19));

    // A certificate table that is not at the end cannot be stripped safely.
    std::string odd = signedPe + "trailing";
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
    EXPECT_NE(std::string::npos, text.find("\nELASTIC_REPORTS_target=vesko-installer-logs\nSETUPS[4.mlcA]=p-1-en-4-7.24-0-26\n"));
    EXPECT_NE(std::string::npos, text.find("\nSETUPS[4.mlcB.TestVer]=\n"));
    EXPECT_EQ(text.size() - std::strlen("languages=0,2,3,5,7,8,9,18\n"), text.find("languages=0,2,3,5,7,8,9,18\n"));
    EXPECT_EQ(std::string::npos, text.find("Curr_Ver")) << "the full read does not fill it";
    EXPECT_LT(text.find("\nSERIAL="), text.find("\nBRAND_NAME="));
    EXPECT_LT(text.find("\nS_IP="), text.find("\nDefault_SKIN="));
}

TEST(TailTool, CheckWarnsAboutWhatFailsAtRunTime)
{
    IniFile good;
    good.Parse(testdata::kShippedTail);
    EXPECT_TRUE(tailtool::Check(good).empty());

    IniFile bad;
    bad.Parse(
        "[LANG]\nvalue=xx\n[LANGUAGES]\nvalue=0,13\n[SETUPS]\n4.enA=a-b-en-1\n4.enB=a-b-en-2\n4.enA.Percentage=30\n"
        "4.enB.Percentage=30\n");
    const std::vector<std::string> warnings = tailtool::Check(bad);
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    for (const char* expected : {"no SKIN and no Default_SKIN", "unknown LANG \"xx\"", "LANGUAGES lists 13",
                                 "empty SETUP_HOST_URL", "empty INSTALLER_HOST_URL", "empty BRAND_NAME",
                                 "empty BRAND_BACKEND_NAME", "percentages of 4.en add up to 60"}) {
        EXPECT_NE(std::string::npos, all.find(expected)) << expected << " in\n" << all;
    }

    IniFile german;
    german.Parse("[SKIN]\nvalue=4\n[LANG]\nvalue=de\n[SETUPS]\n4.deA=p-1-de-1\n4.deB=\n4.deA.Percentage=50\n"
                 "4.deB.Percentage=50\n4.deA.TestVer=1\n4.deB.TestVer=2\n");
    all.clear();
    for (const std::string& w : tailtool::Check(german)) all += w + "\n";
    EXPECT_NE(std::string::npos, all.find("no setup found for the default language \"de\" in 50 of 100 draws")) << all;
}

std::string RunTool(const std::string& args, int* status)
{
    const std::string command = std::string(QUENLO_TAIL_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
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
    std::ofstream(exe, std::ios::binary) << MiniPe();
    std::ofstream(tail, std::ios::binary) << testdata::kShippedTail;

    int status = -1;
    RunTool("stamp " + exe + " " + tail + " -o " + out, &status);
    EXPECT_EQ(0, status);
    std::string shown = RunTool("show " + out, &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, shown.find("\nBRAND_NAME=Glimmer\n"));
    EXPECT_EQ(shown, RunTool("show " + tail, &status)) << "the program file and its tail.ini read alike";

    RunTool("check " + out, &status);
    EXPECT_EQ(0, status);
    std::ofstream(tail, std::ios::binary) << "[LANG]\nvalue=xx\n";
    EXPECT_NE(std::string::npos, RunTool("check " + tail, &status).find("warning: "));
    EXPECT_EQ(1, status);

    const std::string message = RunTool("show " + (dir / "missing.exe").string(), &status);
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, message.find("cannot read"));
    RunTool("stamp " + out + " " + tail + " -o " + (dir / "again.exe").string(), &status);
    EXPECT_EQ(1, status);
    RunTool("frobnicate", &status);
    EXPECT_EQ(2, status);
    EXPECT_NE(std::string::npos, RunTool("--help", &status).find("quenlo-tail stamp"));
    EXPECT_EQ(0, status);
    std::filesystem::remove_all(dir);
}

}  // namespace
