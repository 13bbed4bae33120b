// quenlo-pack: builds a brand's package bundle.zip and checks any package the way the installer
// reads it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pack_tool.h"
#include "package_signing.h"
#include "tail_text.h"
#include "tail_tool.h"

#ifdef _WIN32
using Arg = std::wstring;
// The macro stands for the whole signature of the entry point. wmain receives UTF-16 arguments, so
// paths reach the file functions unchanged, while Shown gives the UTF-8 text that is compared with
// option names and printed.
#define QUENLO_MAIN wmain(int argc, wchar_t** argv)
static std::string Shown(const Arg& a) { return tailtool::ToUtf8(a); }
#else
using Arg = std::string;
#define QUENLO_MAIN main(int argc, char** argv)
static std::string Shown(const Arg& a) { return a; }
#endif

namespace fs = std::filesystem;

namespace {

// Usage prints this short form after an error in the build command. The same two lines stand again
// in kUsage, so a changed option has to be changed in both places.
const char kBuildUsage[] =
    "  quenlo-pack build --bin DIR --media DIR --extractor 7za.exe --launcher NAME -o bundle.zip\n"
    "                    (--sign CERT.pem KEY.pem | --unsigned) [--package-key KEY.pem --version TEXT]\n";
const char kCheckUsage[] = "  quenlo-pack check bundle.zip [--launcher NAME] [--tail TAIL.ini|Quenlo.exe]\n";

// The text has to begin with "usage:\n": main skips exactly that many characters when it passes
// the rest to Usage, which prints the heading itself.
const char kUsage[] =
    "usage:\n"
    "  quenlo-pack build --bin DIR --media DIR --extractor 7za.exe --launcher NAME -o bundle.zip\n"
    "                    (--sign CERT.pem KEY.pem | --unsigned) [--package-key KEY.pem --version TEXT]\n"
    "      packs DIR of bin into bin.zip, DIR of media into media.zip and both with the extractor\n"
    "      into bundle.zip; --sign signs the extractor and NAME.exe with osslsigncode first;\n"
    "      programs that are not signed are refused unless --unsigned is given; --package-key adds\n"
    "      bundle.sig, the package's manifest for client version TEXT signed with the brand's P-256 key\n"
    "  quenlo-pack check bundle.zip [--launcher NAME] [--tail TAIL.ini|Quenlo.exe]\n"
    "      lists the package and says whether the installer would accept it (exit 1 when not);\n"
    "      --tail checks it against the brand's tail: launcher, name lengths, package address,\n"
    "      and bundle.sig against its PACKAGE_KEY\n"
    "exit codes: 0 done or accepted, 1 refused (build writes nothing then), 2 usage or unreadable tail\n";

// What was wrong, then the usage of the command; the whole usage is --help's.
int Usage(const std::string& why, const char* usage)
{
    std::fprintf(stderr, "quenlo-pack: %s\nusage:\n%s(quenlo-pack --help tells more)\n", why.c_str(), usage);
    // Returning the exit code lets callers write "return Usage(...)" and leave at the first error.
    return 2;
}

// Walks the arguments once, each option taking its values by moving i forward, then checks that
// the required ones are there and hands the rest of the judgement to packtool::Build. A bad
// command line gives 2, a refused build 1.
int RunBuild(const std::vector<Arg>& args)
{
    packtool::BuildOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = Shown(args[i]);
        // Only the presence of a next argument counts, not its look: in "--bin -x" the folder is
        // "-x".
        const bool hasValue = i + 1 < args.size();
        if (a == "--bin" && hasValue) o.bin = args[++i];
        else if (a == "--media" && hasValue) o.media = args[++i];
        else if (a == "--extractor" && hasValue) o.extractor = args[++i];
        else if (a == "--launcher" && hasValue) o.launcher = Shown(args[++i]);
        else if (a == "-o" && hasValue) o.output = args[++i];
        else if (a == "--package-key" && hasValue) o.packageKey = args[++i];
        else if (a == "--version" && hasValue) o.version = Shown(args[++i]);
        else if (a == "--sign" && i + 2 < args.size()) {
            // The condition i + 2 < size guarantees both values: with --sign at index 3 there must
            // be at least six arguments. The certificate comes first, then the key.
            o.cert = args[++i];
            o.key = args[++i];
        } else if (a == "--unsigned") {
            o.allowUnsigned = true;
        } else if (a == "--bin" || a == "--media" || a == "--extractor" || a == "--launcher" || a == "-o") {
            // Reached only when the option is the last argument, because the branches above take
            // it whenever something follows.
            return Usage(a + " needs a value", kBuildUsage);
        } else if (a == "--sign") {
            return Usage("--sign needs a certificate and a key", kBuildUsage);
        } else {
            return Usage("unexpected argument " + a, kBuildUsage);
        }
    }
    std::string missing;
    // Pairs each required option with whether it was given, so that one message names all that are
    // missing, for example "build needs --media, -o".
    for (const auto& [given, name] : {std::pair{!o.bin.empty(), "--bin"}, {!o.media.empty(), "--media"},
                                      {!o.extractor.empty(), "--extractor"}, {!o.launcher.empty(), "--launcher"},
                                      {!o.output.empty(), "-o"}}) {
        if (!given) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) return Usage("build needs " + missing, kBuildUsage);
    // --sign fills the certificate and the key together, so looking at one of them is enough.
    if (o.allowUnsigned && !o.cert.empty()) return Usage("--sign and --unsigned exclude each other", kBuildUsage);
    std::vector<std::string> problems, warnings;
    const bool built = packtool::Build(o, &problems, &warnings);
    // Warnings are printed before the outcome is looked at, so they also appear for a refused
    // build.
    for (const std::string& w : warnings) std::fprintf(stderr, "quenlo-pack: warning: %s\n", w.c_str());
    if (!built) {
        for (const std::string& p : problems) std::fprintf(stderr, "quenlo-pack: %s\n", p.c_str());
        // This holds because Build works on part files and touches the output path only with its
        // last step, a rename.
        std::fprintf(stderr, "quenlo-pack: nothing written\n");
        return 1;
    }
    std::printf("%s written\n", packtool::PathText(o.output).c_str());
    return 0;
}

// Takes one package name and the options in any order. A second name falls through to "unexpected
// argument", because file is already set by then.
int RunCheck(const std::vector<Arg>& args)
{
    Arg file, tailFile;
    packtool::CheckOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = Shown(args[i]);
        if (a == "--launcher" && i + 1 < args.size()) options.launcher = Shown(args[++i]);
        else if (a == "--tail" && i + 1 < args.size()) tailFile = args[++i];
        else if (a == "--launcher" || a == "--tail") return Usage(a + " needs a value", kCheckUsage);
        else if (file.empty() && !a.empty() && a[0] != '-') file = args[i];
        else return Usage("unexpected argument " + a, kCheckUsage);
    }
    if (file.empty()) return Usage("check needs a package", kCheckUsage);
    // options.tail only points at this object, so it has to live until Check has returned.
    tailtool::TailInput tail;
    if (!tailFile.empty()) {
        std::string bytes, error;
        if (!packtool::ReadFile(fs::path(tailFile), &bytes)) {
            std::fprintf(stderr, "quenlo-pack: cannot read the tail %s\n", Shown(tailFile).c_str());
            return 2;
        }
        // LoadTail gets the raw bytes whether the option named a tail text or a program. A failure
        // is an unusable argument, hence 2 and not the 1 of a refused package.
        if (!tailtool::LoadTail(bytes, &tail, &error)) {
            std::fprintf(stderr, "quenlo-pack: %s: %s\n", Shown(tailFile).c_str(), error.c_str());
            return 2;
        }
        options.tail = &tail;
    }
    const packtool::CheckReport report = packtool::Check(file, options);
    // The listing is printed for refused packages too, so the problems below it can be matched
    // with the entries.
    for (const std::string& line : report.listing) std::printf("%s\n", line.c_str());
    // An empty problem list is the only sign of acceptance; Check has no separate result for it.
    if (report.problems.empty()) {
        std::printf("accepted: the installer would install this package\n");
        return 0;
    }
    for (const std::string& p : report.problems) std::printf("problem: %s\n", p.c_str());
    std::printf("refused: the installer would not install this package\n");
    return 1;
}

}  // namespace

// Drops the program name, takes the next argument as the command and removes it, so that RunBuild
// and RunCheck see only their own options.
int QUENLO_MAIN
{
    std::vector<Arg> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given", kUsage + std::strlen("usage:\n"));
    const std::string command = Shown(args[0]);
    args.erase(args.begin());
    if (command == "build") return RunBuild(args);
    if (command == "check") return RunCheck(args);
    if (command == "--help" || command == "-h") {
        // Help that was asked for goes to stdout with exit code 0; usage after an error goes to
        // stderr with 2.
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage("unknown command \"" + command + "\"", kUsage + std::strlen("usage:\n"));
}
