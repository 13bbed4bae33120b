// quenlo-tail: stamps, shows and checks the tail block of a program file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/tail_parser.h"
#include "tail_tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
using Arg = std::wstring;
#define QUENLO_MAIN wmain(int argc, wchar_t** argv)
static FILE* OpenFile(const Arg& path, const char* mode)
{
    return _wfopen(path.c_str(), std::wstring(mode, mode + std::char_traits<char>::length(mode)).c_str());
}
static std::string Shown(const Arg& a) { return tailtool::ToUtf8(a); }
#else
using Arg = std::string;
#define QUENLO_MAIN main(int argc, char** argv)
static FILE* OpenFile(const Arg& path, const char* mode) { return std::fopen(path.c_str(), mode); }
static std::string Shown(const Arg& a) { return a; }
#endif

namespace {

const char kUsage[] =
    "usage:\n"
    "  quenlo-tail stamp IN.exe TAIL.ini -o OUT.exe [--strip-signature]\n"
    "      appends the tail block after the last section of IN.exe\n"
    "  quenlo-tail show FILE\n"
    "      prints what the program reads from FILE (a program file or a tail.ini)\n"
    "  quenlo-tail check FILE\n"
    "      warns about what would make the brand's build fail when it runs\n"
    "exit codes: 0 done (check: no warnings), 1 check warned, 2 nothing done (usage, input or output)\n";

// Exit codes; a script tells a tail with warnings from a command that could not do its work.
constexpr int kExitWarnings = 1;
constexpr int kExitFailed = 2;

// Every command reads its files here, so a name or a file reads the same in each of them.
bool ReadAll(const Arg& path, std::string* bytes, std::string* why)
{
    errno = 0;
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    const bool ok = std::ferror(f) == 0;
    if (!ok) *why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

bool WriteAll(const Arg& path, const std::string& bytes)
{
    FILE* f = OpenFile(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "quenlo-tail: %s\n", message.c_str());
    return kExitFailed;
}

int Usage()
{
    std::fputs(kUsage, stderr);
    return kExitFailed;
}

bool ReadInput(const Arg& path, std::string* bytes, std::string* message)
{
    std::string why;
    if (ReadAll(path, bytes, &why)) return true;
    *message = "cannot read " + Shown(path) + ": " + why;
    return false;
}

int Stamp(const std::vector<Arg>& args)
{
    std::vector<Arg> files;
    Arg out;
    bool strip = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = Shown(args[i]);
        if (a == "-o" && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == "--strip-signature") {
            strip = true;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2 || out.empty()) return Usage();
    std::string program, tail, stamped, error;
    if (!ReadInput(files[0], &program, &error) || !ReadInput(files[1], &tail, &error)) return Fail(error);
    if (!tailtool::Stamp(program, tail, strip, &stamped, &error)) return Fail(Shown(files[0]) + ": " + error);
    if (!WriteAll(out, stamped)) return Fail("cannot write " + Shown(out));
    IniFile ini;
    ini.Parse(tail);
    for (const std::string& w : tailtool::FieldSizeWarnings(ini)) std::fprintf(stderr, "warning: %s\n", w.c_str());
    return 0;
}

int ShowOrCheck(bool check, const Arg& file)
{
    std::string bytes, error;
    IniFile ini;
    if (!ReadInput(file, &bytes, &error)) return Fail(error);
    if (!tailtool::LoadTailFile(bytes, &ini, &error)) return Fail(Shown(file) + ": " + error);
    if (!check) {
        TailParserST parser;
        parser.ParseTail(ini);
        const std::string text = tailtool::Show(parser);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    const std::vector<std::string> warnings = tailtool::Check(ini);
    for (const std::string& w : warnings) std::printf("warning: %s\n", w.c_str());
    if (warnings.empty()) std::printf("no problems found\n");
    return warnings.empty() ? 0 : kExitWarnings;
}

}  // namespace

int QUENLO_MAIN
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 lines end in LF on every system
#endif
    std::vector<Arg> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? std::string() : Shown(args[0]);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "stamp") return Stamp(std::vector<Arg>(args.begin() + 1, args.end()));
    if ((command == "show" || command == "check") && args.size() == 2) return ShowOrCheck(command == "check", args[1]);
    return Usage();
}
