// quenlo-tail: stamps, shows and checks the tail block of a program file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/tail_parser.h"
#include "tail_check.h"
#include "tail_probe.h"
#include "tail_urls.h"
#include "tail_text.h"
#include "tail_tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
using Arg = std::wstring;
// The macro carries the parameter list too, so that "int QUENLO_MAIN" below defines the right
// entry point on either system. The wide form keeps file names that the ANSI code page cannot
// express.
#define QUENLO_MAIN wmain(int argc, wchar_t** argv)
static FILE* OpenFile(const Arg& path, const char* mode)
{
    // Widens mode character by character, which is enough for ASCII modes such as "rb".
    return _wfopen(path.c_str(), std::wstring(mode, mode + std::char_traits<char>::length(mode)).c_str());
}
// For messages and for comparing options. Files are opened with the Arg itself, never with this
// text.
static std::string Shown(const Arg& a) { return tailtool::ToUtf8(a); }
#else
using Arg = std::string;
#define QUENLO_MAIN main(int argc, char** argv)
static FILE* OpenFile(const Arg& path, const char* mode) { return std::fopen(path.c_str(), mode); }
static std::string Shown(const Arg& a) { return a; }
#endif

namespace {

// These one-line usages go with the errors of a single command. The same lines stand again in
// kCommands and kUsage, so a changed option has to be changed in all of them.
const char kStampUsage[] = "  quenlo-tail stamp IN.exe TAIL.ini -o OUT.exe [--strip-signature]\n";
const char kShowUsage[] = "  quenlo-tail show FILE\n";
const char kCheckUsage[] = "  quenlo-tail check FILE\n";
const char kUrlsUsage[] = "  quenlo-tail urls FILE [--probe]\n";
const char kCommands[] =
    "  quenlo-tail stamp IN.exe TAIL.ini -o OUT.exe [--strip-signature]\n"
    "  quenlo-tail show FILE\n"
    "  quenlo-tail check FILE\n"
    "  quenlo-tail urls FILE [--probe]\n";

const char kUsage[] =
    "usage:\n"
    "  quenlo-tail stamp IN.exe TAIL.ini -o OUT.exe [--strip-signature]\n"
    "      appends the tail block after the last section of IN.exe (UTF-8 and UTF-16 text becomes Windows-1252)\n"
    "  quenlo-tail show FILE\n"
    "      prints what the program reads from FILE (a program file or a tail.ini)\n"
    "  quenlo-tail check FILE\n"
    "      lists what fails at run time (problem:) and what may not be meant (warning:), with lines\n"
    "  quenlo-tail urls FILE [--probe]\n"
    "      prints the pages', packages' (each language and draw) and reports' addresses; --probe\n"
    "      asks each one's server (HEAD, or GET) and prints the status and length; pages and\n"
    "      packages must answer 200, report addresses anything but 404 or a server error\n"
    "exit codes: 0 done (check: nothing found), 1 check found problems or warnings, or an\n"
    "            address that --probe asked for did not answer as it must,\n"
    "            2 nothing done (usage, input or output)\n";

// Exit codes; a script tells a tail with findings from a command that could not do its work.
constexpr int kExitWarnings = 1;
// Returned through Fail and Usage, which also write the reason to stderr. The code 1 above covers
// problems and unanswered addresses as well as warnings.
constexpr int kExitFailed = 2;

// Every command reads its files here, so a name or a file reads the same in each of them.
bool ReadAll(const Arg& path, std::string* bytes, std::string* why)
{
    // Cleared so that the reason reported below cannot be left over from an earlier call.
    errno = 0;
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. The
    // reason is taken before fclose, which may change errno. After a failure bytes can hold the
    // part that was read.
    const bool ok = std::ferror(f) == 0;
    if (!ok) *why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

// Replaces whatever the file held before, because "wb" empties it on opening.
bool WriteAll(const Arg& path, const std::string& bytes)
{
    FILE* f = OpenFile(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then, and a full disk can show up here.
    return std::fclose(f) == 0 && ok;
}

// Returns the exit code so that a command can print its error and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "quenlo-tail: %s\n", message.c_str());
    return kExitFailed;
}

// What was wrong, then the usage of the command; the whole usage is --help's.
int Usage(const std::string& why, const char* usage)
{
    std::fprintf(stderr, "quenlo-tail: %s\nusage:\n%s(quenlo-tail --help tells more)\n", why.c_str(), usage);
    return kExitFailed;
}

bool ReadInput(const Arg& path, std::string* bytes, std::string* message)
{
    std::string why;
    if (ReadAll(path, bytes, &why)) return true;
    *message = "cannot read " + Shown(path) + ": " + why;
    return false;
}

// Works in the order arguments, reading, checks, stamping, writing, so any error before WriteAll
// leaves the output file untouched. Both inputs are in memory by then, so OUT.exe may be the same
// file as IN.exe.
int Stamp(const std::vector<Arg>& args)
{
    std::vector<Arg> files;
    Arg out;
    bool strip = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = Shown(args[i]);
        // The argument after -o is taken as it stands, even if it begins with a dash. When -o is
        // repeated, the last one wins.
        if (a == "-o") {
            if (i + 1 == args.size()) return Usage("-o needs the output file", kStampUsage);
            out = args[++i];
        } else if (a == "--strip-signature") {
            strip = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a, kStampUsage);
        } else {
            files.push_back(args[i]);
        }
    }
    // Counts only what is neither an option nor the value of -o: "stamp a.exe -o b.exe" reports 1
    // given.
    if (files.size() != 2) {
        return Usage("stamp needs the program and the tail file, " + std::to_string(files.size()) + " given",
                     kStampUsage);
    }
    if (out.empty()) return Usage("stamp needs -o OUT.exe", kStampUsage);
    std::string program, tailBytes, stamped, error;
    if (!ReadInput(files[0], &program, &error) || !ReadInput(files[1], &tailBytes, &error)) return Fail(error);
    // Each file is blamed for its own faults.
    tailtool::TailInput tail;
    // Windows programs begin with the bytes "MZ". On a file shorter than two bytes compare simply
    // finds a difference. The hint about the order is added only if the first file is no program
    // either, as when the two names were swapped.
    if (tailBytes.compare(0, 2, "MZ") == 0) {
        return Fail(Shown(files[1]) + ": is a program file, not a tail" +
                    (program.compare(0, 2, "MZ") != 0 ? " (the program comes first: stamp IN.exe TAIL.ini)" : ""));
    }
    if (!tailtool::LoadTail(tailBytes, &tail, &error)) return Fail(Shown(files[1]) + ": " + error);
    if (!tailtool::HasTailSections(tail.ini)) return Fail(Shown(files[1]) + ": has none of the tail's sections");
    // The qualified name picks the library's function over the one being defined here. It takes
    // the tail file's raw bytes; the loaded tail serves the checks and the notes.
    if (!tailtool::Stamp(program, tailBytes, strip, &stamped, &error)) return Fail(Shown(files[0]) + ": " + error);
    if (!WriteAll(out, stamped)) return Fail("cannot write " + Shown(out));
    if (tail.form != tailtool::TextForm::Windows1252) {
        std::fprintf(stderr, "quenlo-tail: %s is %s; stamped as Windows-1252\n", Shown(files[1]).c_str(),
                     tail.form == tailtool::TextForm::MarkedUtf16 ? "UTF-16" : "UTF-8");
    }
    // These warnings come after the file is written and leave the exit code at 0.
    for (const std::string& w : tailtool::FieldSizeWarnings(tail.ini)) std::fprintf(stderr, "warning: %s\n", w.c_str());
    return 0;
}

// Common start of show, check and urls. ReadInput already names the file in its message, so only a
// LoadTail error gets the name put in front.
bool LoadInput(const Arg& file, tailtool::TailInput* tail, std::string* error)
{
    std::string bytes;
    if (!ReadInput(file, &bytes, error)) return false;
    if (tailtool::LoadTail(bytes, tail, error)) return true;
    *error = Shown(file) + ": " + *error;
    return false;
}

int Show(const Arg& file)
{
    tailtool::TailInput tail;
    std::string error;
    if (!LoadInput(file, &tail, &error)) return Fail(error);
    TailParserST parser;
    parser.ParseTail(tail.ini);
    const std::string text = tailtool::Show(parser);
    // Written by length and not as a format string, so a percent sign or a zero byte in the text
    // comes out unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Warnings alone are enough for exit code 1; only an empty list of findings gives 0.
int Check(const Arg& file)
{
    tailtool::TailInput tail;
    std::string error;
    if (!LoadInput(file, &tail, &error)) return Fail(error);
    const std::vector<tailtool::Finding> findings = tailtool::Check(tail);
    std::size_t problems = 0;
    for (const tailtool::Finding& f : findings) {
        std::printf("%s\n", tailtool::FormatFinding(f).c_str());
        problems += f.severity == tailtool::Severity::Problem ? 1 : 0;
    }
    if (findings.empty()) {
        std::printf("no problems found\n");
        return 0;
    }
    // Whatever is not a Problem is counted as a warning: three findings with one Problem print "1
    // problems, 2 warnings".
    std::printf("%s: %zu problems, %zu warnings\n", Shown(file).c_str(), problems, findings.size() - problems);
    return kExitWarnings;
}

// Lists the addresses and, with --probe, asks each one in turn. The option may stand before or
// after the file name.
int Urls(const std::vector<Arg>& args)
{
    Arg file;
    bool probe = false, haveFile = false;
    for (const Arg& arg : args) {
        const std::string a = Shown(arg);
        if (a == "--probe") {
            probe = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a, kUrlsUsage);
        } else if (haveFile) {
            return Usage("urls takes one file", kUrlsUsage);
        } else {
            file = arg;
            haveFile = true;
        }
    }
    if (!haveFile) return Usage("urls needs a file", kUrlsUsage);
    tailtool::TailInput tail;
    std::string error;
    if (!LoadInput(file, &tail, &error)) return Fail(error);
    int failed = 0;
    for (const tailtool::TailAddress& a : tailtool::Addresses(tail.ini)) {
        std::string line = a.what + ": " + (a.url.empty() ? "(none)" : a.url);
        if (!a.note.empty()) line += "  (" + a.note + ")";
        // An entry without an address is printed as "(none)" and is neither asked nor counted as
        // failed.
        if (probe && !a.url.empty()) {
            const tailtool::ProbeResult result = tailtool::Probe(a.url);
            line += "  -> " + tailtool::DescribeProbe(result);
            // A posted address passes with 405, since the server is there and only refuses the
            // method, but fails with 404 or 500. Any other address must give exactly 200, so even
            // 204 fails. No answer fails both kinds.
            const bool there = result.answered && (a.posted ? result.status != 404 && result.status < 500 : result.status == 200);
            failed += there ? 0 : 1;
        }
        std::printf("%s\n", line.c_str());
        // Flushed line by line because the next probe may take a while and piped output would
        // otherwise be held back.
        std::fflush(stdout);
    }
    if (probe) std::printf("%s\n", failed == 0 ? "every address answered" : (std::to_string(failed) + " addresses did not answer as they must").c_str());
    // Without --probe failed stays 0, so a plain listing ends with 0.
    return failed == 0 ? 0 : kExitWarnings;
}

}  // namespace

// Picks the command from the first argument and returns its exit code. Help goes to stdout with
// code 0, while a missing or unknown command goes through Usage.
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
    if (command == "urls") return Urls(std::vector<Arg>(args.begin() + 1, args.end()));
    if (command == "show" || command == "check") {
        const char* usage = command == "show" ? kShowUsage : kCheckUsage;
        // args still includes the command's own name, so one file means a size of 2, and "show a
        // b" reports 2 given.
        if (args.size() != 2) return Usage(command + " takes one file, " + std::to_string(args.size() - 1) + " given", usage);
        return command == "show" ? Show(args[1]) : Check(args[1]);
    }
    if (command.empty()) return Usage("no command given", kCommands);
    return Usage("unknown command \"" + command + "\"", kCommands);
}
