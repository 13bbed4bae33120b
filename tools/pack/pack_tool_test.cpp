// quenlo-pack as a brand uses it: packages built from client folders, refused inputs, the same
// bytes for the same inputs, check on packages of other zip tools, signing.
#include "pack_tool.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/memory_zip_io.h"
#include "config/sample_tail.h"
#include "support/mini_pe.h"

namespace fs = std::filesystem;

namespace {

using testpe::MiniPe;

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
// An existing file is truncated and replaced, which the tests use to swap a good input for a bad
// one.
void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // Binary mode keeps bytes such as "\r\n" and the PE images exactly as given. The temporary
    // stream closes at the end of the statement, so the file is complete before a command reads
    // it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reading through EXPECT_TRUE marks the test as failed when the file cannot be read but still
// returns a string, so a caller goes on with whatever bytes it got.
std::string Read(const fs::path& path)
{
    std::string bytes;
    EXPECT_TRUE(packtool::ReadFile(path, &bytes)) << path;
    return bytes;
}

// The exit code of a command and its combined output. The code is -1 when the shell could not be
// started or did not exit normally, for example when a signal ended it.
struct Ran {
    int code;
    std::string output;
};

// Runs the command through the shell and collects its output until the pipe closes. The
// redirection is appended at the end, so in a chain joined with && it binds to the last command:
// error text of the earlier ones is not in the output.
Ran Shell(const std::string& command)
{
    Ran run{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    // pclose waits for the command and gives a wait status, not an exit code; WEXITSTATUS is
    // meaningful only when WIFEXITED holds.
    const int status = pclose(p);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Single quotes keep the shell from splitting or expanding the path. The path itself must not hold
// a single quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// An icon file of that size: its header, one directory entry and the image after them.
std::string Icon(size_t size)
{
    // The size must be at least 22, the length of header and directory entry, because size - 22 is
    // unsigned and would wrap around below that.
    std::string icon(size, '\x7f');
    // The image length is stored low byte first: for size 300 it is 278, or 0x0116, written as
    // 0x16, 0x01. Only two bytes are filled in, so the size may be at most 65557. The image starts
    // at offset 22, right after these bytes.
    const unsigned char head[22] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0,
                                    static_cast<unsigned char>(size - 22), static_cast<unsigned char>((size - 22) >> 8), 0, 0,
                                    22, 0, 0, 0};
    icon.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
    return icon;
}

// Names and sizes of an archive's entries, in order, and the MS-DOS times they carry.
struct Listing {
    // The three vectors run in parallel: the same index in entries, times and data belongs to one
    // archive entry.
    std::vector<std::pair<std::string, uint64_t>> entries;
    std::vector<uint32_t> times;
    std::vector<std::string> data;
};

// Walks an archive held in memory with minizip, so an archive stored inside another can be listed
// straight from the data of its entry. It returns a value, which rules out the ASSERT macros; a
// failed open is recorded with EXPECT and gives an empty listing.
Listing List(const std::string& zipBytes)
{
    Listing out;
    archive::MemoryZipSource source(zipBytes.data(), zipBytes.size());
    unzFile zip = unzOpen2_64("zip", source.Functions());
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr) return out;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        // minizip ends the name with a zero only when it is shorter than the buffer. The packages
        // listed here come from the tool, whose names have at most 259 - 4 - 100 = 155 characters,
        // so 300 is enough.
        char name[300];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        out.entries.emplace_back(name, info.uncompressed_size);
        out.times.push_back(static_cast<uint32_t>(info.dosDate));
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        // Folder entries and empty files have no data, so there is nothing to read for them.
        if (!data.empty()) unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        // Once all data of an entry has been read, closing it reports a CRC mismatch. This check
        // therefore also covers the content that was just read.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
        out.data.push_back(data);
    }
    unzClose(zip);
    return out;
}

// The fixture gives each test a client folder, an extractor and matching build options. Its
// members are public because the change functions of RefusedInputsWriteNothing reach dir through a
// PackTool reference, which protected members would not allow.
class PackTool : public ::testing::Test {
public:
    // Also called by RefusedInputsWriteNothing between its cases, so it has to start from nothing
    // each time: it deletes the folder and builds the inputs again, which undoes whatever the
    // previous case changed.
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time in different
        // processes out of each other's folder.
        dir = fs::temp_directory_path() / ("quenlo-pack-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        Write(dir / "client/bin/Glimmer.exe", MiniPe(1));
        // The sizes 5000 and 7000 appear again in the expected listings, and the run of 'c' bytes
        // is what the damaged data case searches for. Change them together.
        Write(dir / "client/bin/lib/core.dll", std::string(5000, 'c'));
        Write(dir / "client/bin/readme.txt", "hello\r\n");
        // An empty folder must survive packing: it is expected as the entry "logs/" of size 0.
        fs::create_directories(dir / "client/bin/logs");
        Write(dir / "client/media/Utils/logo.ico", Icon(300));
        Write(dir / "client/media/skins/4/table.png", std::string(7000, 't'));
        Write(dir / "7za.exe", MiniPe(2));
        // A value inherited from the environment would change the entry times and break the tests
        // that expect the default of 2000-01-01.
        unsetenv("SOURCE_DATE_EPOCH");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Options for a build that succeeds with the files of SetUp. Tests change single fields to
    // provoke a refusal, or pass another output name to keep several packages side by side.
    packtool::BuildOptions Options(const std::string& out = "bundle.zip")
    {
        packtool::BuildOptions o;
        o.bin = dir / "client/bin";
        o.media = dir / "client/media";
        o.extractor = dir / "7za.exe";
        o.launcher = "Glimmer";
        o.output = dir / out;
        o.allowUnsigned = true;  // the mini programs are not signed
        return o;
    }

    // Turns the options into a command line of the real program. Certificate, package key and
    // version are not taken from the options; a test passes those through extra.
    std::string Cli(const packtool::BuildOptions& o, const std::string& extra = "")
    {
        // The program rejects --unsigned together with --sign, so --unsigned is left out as soon
        // as extra holds --sign. Extra may repeat --unsigned itself, as the package key test does,
        // and the program accepts the repetition.
        return std::string(QUENLO_PACK_BINARY) + " build --bin " + Quote(o.bin) + " --media " + Quote(o.media) +
               " --extractor " + Quote(o.extractor) + " --launcher '" + o.launcher + "' -o " + Quote(o.output) +
               (o.allowUnsigned && extra.find("--sign") == std::string::npos ? " --unsigned" : "") + extra;
    }

    // Makes a self-signed certificate with an unencrypted key, so signing never stops to ask for a
    // passphrase. A failing ASSERT here leaves only this helper; the calling test carries on and
    // fails at its signing step.
    void MakeCertificate()
    {
        ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quote(dir / "key.pem") + " -out " +
                        Quote(dir / "cert.pem") + " -subj /CN=Quenlo-Pack-Test -days 2").code, 0);
    }

    fs::path dir;
};

// Builds through the command line, then opens the package and the archives inside it from memory
// and compares names, sizes, order and times. Last, the library's Check has to see the same
// package as the installer would.
TEST_F(PackTool, BuildsTheThreeArchivesAsTheInstallerReadsThem)
{
    const Ran run = Shell(Cli(Options()));
    ASSERT_EQ(run.code, 0) << run.output;
    // With --unsigned a missing signature is a warning: it is printed, yet the exit code stays 0.
    EXPECT_NE(run.output.find("7za.exe is not signed"), std::string::npos) << run.output;

    const Listing bundle = List(Read(dir / "bundle.zip"));
    // ASSERT rather than EXPECT, because the following lines index the three entries.
    ASSERT_EQ(bundle.entries.size(), 3u);
    EXPECT_EQ(bundle.entries[0].first, "bin.zip");
    EXPECT_EQ(bundle.entries[1].first, "media.zip");
    EXPECT_EQ(bundle.entries[2].first, "7za.exe");
    EXPECT_EQ(bundle.data[2], MiniPe(2));

    const Listing bin = List(bundle.data[0]);
    // Byte order puts capitals before small letters, so 'G' (0x47) comes before 'l' (0x6c), and
    // "lib/" before "logs/". The folder lib has no entry of its own because it is not empty;
    // "hello\r\n" counts 7 bytes.
    const std::vector<std::pair<std::string, uint64_t>> binEntries = {
        {"Glimmer.exe", 0x800}, {"lib/core.dll", 5000}, {"logs/", 0}, {"readme.txt", 7}};
    EXPECT_EQ(bin.entries, binEntries);
    EXPECT_EQ(bin.data[3], "hello\r\n");
    const Listing media = List(bundle.data[1]);
    const std::vector<std::pair<std::string, uint64_t>> mediaEntries = {{"Utils/logo.ico", 300}, {"skins/4/table.png", 7000}};
    EXPECT_EQ(media.entries, mediaEntries);
    // One fixed time on every entry: 2000-01-01 00:00.
    for (const Listing* l : {&bundle, &bin, &media}) {
        // The date is the high half, 0x2821: year 20 after 1980 in the top 7 bits (20 * 512 =
        // 10240), then month 1 (32) and day 1, together 10273. The low half, the time, is zero.
        for (uint32_t t : l->times) EXPECT_EQ(t, 0x28210000u);
    }

    // The installer's view: everything but the two signatures.
    const packtool::CheckReport report = packtool::Check(dir / "bundle.zip", {"Glimmer"});
    // Whole lists are compared, so an additional problem fails the test too. lib/core.dll is
    // unsigned and not even a PE file, yet must not be reported: only the extractor and the
    // launcher are expected here.
    const std::vector<std::string> problems = {"7za.exe is not signed: the installer does not start it",
                                               "Glimmer.exe is not signed: the installer does not start it"};
    EXPECT_EQ(report.problems, problems);
    // Without a launcher name the one program at the top of bin.zip is taken.
    EXPECT_EQ(packtool::Check(dir / "bundle.zip", {}).problems, problems);
}

// Builds from the same content must agree byte for byte, whatever the file system says about times
// and order; only SOURCE_DATE_EPOCH may change the result.
TEST_F(PackTool, TheSameInputsGiveTheSameBytes)
{
    std::vector<std::string> problems, warnings;
    ASSERT_TRUE(packtool::Build(Options("one.zip"), &problems, &warnings));
    // Other file times and another listing order of the folder change nothing.
    fs::last_write_time(dir / "client/bin/readme.txt", fs::file_time_type::clock::now() - std::chrono::hours(50));
    // Moving the folder away and back can change the order in which the file system lists it. The
    // build has to sort by name for the result to stay the same.
    fs::rename(dir / "client/bin/lib", dir / "client/bin/lib-moved");
    fs::rename(dir / "client/bin/lib-moved", dir / "client/bin/lib");
    ASSERT_TRUE(packtool::Build(Options("two.zip"), &problems, &warnings));
    EXPECT_EQ(Read(dir / "one.zip"), Read(dir / "two.zip"));

    // A different time only when asked for.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
    ASSERT_TRUE(packtool::Build(Options("three.zip"), &problems, &warnings));
    unsetenv("SOURCE_DATE_EPOCH");
    const Listing later = List(Read(dir / "three.zip"));
    EXPECT_EQ(later.times[0], packtool::DosTime(1700000000));
    // Year 2023 - 1980 = 43, month 11 and day 14 form the date half; hour 22 and minute 13 the
    // time half. MS-DOS time counts seconds in steps of two, so 20 seconds are stored as 10.
    EXPECT_EQ(packtool::DosTime(1700000000), (43u << 25 | 11u << 21 | 14u << 16) | (22u << 11 | 13u << 5 | 10u));
    EXPECT_NE(Read(dir / "three.zip"), Read(dir / "one.zip"));
}

// Each case breaks one thing in an otherwise good input and expects exit code 1, a fitting
// message, an untouched earlier package and no partial file. After that come a name of the
// greatest allowed length and the usage errors, which end with code 2.
TEST_F(PackTool, RefusedInputsWriteNothing)
{
    struct Case {
        const char* what;
        // Gets the fixture to change files and the options to change arguments. It runs after
        // SetUp and Options, so whatever it alters is not overwritten again.
        std::function<void(PackTool&, packtool::BuildOptions&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no launcher", [](PackTool&, packtool::BuildOptions& o) { o.launcher = "Other"; },
         "no launcher Other.exe in "},
        {"launcher name with a folder", [](PackTool&, packtool::BuildOptions& o) { o.launcher = "lib/core"; },
         "the name holds a separator"},
        {"launcher no program", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/Glimmer.exe", "MZ?"); },
         "is not a PE file"},
        {"no logo", [](PackTool& t, packtool::BuildOptions&) { fs::remove(t.dir / "client/media/Utils/logo.ico"); },
         "no Utils/logo.ico in "},
        {"logo no icon", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/media/Utils/logo.ico", "icon"); },
         "logo.ico is no icon file (no icon header)"},
        {"logo with an image past its end", [](PackTool& t, packtool::BuildOptions&) {
             // The directory entry still promises 278 bytes from offset 22, up to 300, but the
             // file now ends at 200.
             Write(t.dir / "client/media/Utils/logo.ico", Icon(300).substr(0, 200));
         }, "logo.ico is no icon file (image 1 lies outside the file)"},
        {"unsigned programs without --unsigned", [](PackTool&, packtool::BuildOptions& o) { o.allowUnsigned = false; },
         "Glimmer.exe is not signed: the installer will not start it (sign them with --sign, or pack them unsigned with "
         "--unsigned)"},
        {"extractor no program", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "7za.exe", "#!/bin/sh\n"); },
         "the extractor "},
        {"extractor missing", [](PackTool& t, packtool::BuildOptions& o) { o.extractor = t.dir / "none.exe"; },
         "cannot read the extractor"},
        {"device name", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/lib/aux.dll", "x"); },
         "lib/aux.dll: a part of the name is a device name"},
        {"colon", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/media/a:b.txt", "x"); },
         "a:b.txt: the name holds a colon"},
        {"trailing dot", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/data./x.txt", "x"); },
         "a part of the name ends in a dot or a blank"},
        {"wildcard", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/what?.txt", "x"); },
         "one of < > \" | ? *"},
        {"outside ASCII", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/media/caf\xc3\xa9.txt", "x"); },
         "outside ASCII"},
        {"too long", [](PackTool& t, packtool::BuildOptions&) {
             // One character over the limit of 155: 100 for the folder, 1 for the slash and 55 for
             // the file make 156.
             Write(t.dir / "client/bin" / std::string(100, 'd') / (std::string(packtool::kMaxEntryNameChars - 100, 'f')), "x");
         }, "too long for the installation paths"},
        {"one file on Windows", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/README.TXT", "x"); },
         "README.TXT and readme.txt are one file on Windows"},
        {"file and folder on Windows", [](PackTool& t, packtool::BuildOptions&) { Write(t.dir / "client/bin/Lib", "x"); },
         "are one file on Windows"},
        {"no media folder", [](PackTool& t, packtool::BuildOptions& o) { o.media = t.dir / "nothing"; },
         "nothing is not a folder"},
    };
    // An earlier package stays as it was.
    Write(dir / "bundle.zip", "the earlier package");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Must follow SetUp, which has just deleted everything in the folder, the earlier package
        // included.
        Write(dir / "bundle.zip", "the earlier package");
        packtool::BuildOptions o = Options();
        c.change(*this, o);
        const Ran run = Shell(Cli(o));
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("nothing written"), std::string::npos) << run.output;
        EXPECT_EQ(Read(dir / "bundle.zip"), "the earlier package");
        for (const auto& e : fs::directory_iterator(dir)) {
            // A leftover ".part" file would mean that an unfinished output was not cleaned up
            // after the refusal.
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
        }
    }
    // A name just within the limit passes.
    SetUp();
    // Exactly the limit: 100 + 1 + 54 = 155 characters. Together with the refused name of 156 this
    // pins the boundary from both sides.
    Write(dir / "client/bin" / std::string(100, 'd') / (std::string(packtool::kMaxEntryNameChars - 101, 'f')), "x");
    const Ran run = Shell(Cli(Options()));
    EXPECT_EQ(run.code, 0) << run.output;
    // A usage error says what was wrong.
    const struct {
        std::string args, says;
    } usage[] = {
        {"", "no command given"},
        {"pack", "unknown command \"pack\""},
        {"build --bin x", "build needs --media, --extractor, --launcher, -o"},
        {"build --bin", "--bin needs a value"},
        {"build --sign c.pem", "--sign needs a certificate and a key"},
        {"build --bin b --media m --extractor e --launcher L -o o --unsigned --sign c k", "--sign and --unsigned exclude"},
        {"check", "check needs a package"},
        {"check p.zip --tail", "--tail needs a value"},
    };
    for (const auto& u : usage) {
        const Ran bad = Shell(std::string(QUENLO_PACK_BINARY) + " " + u.args);
        // Code 2 tells a wrong command line from a refused package, which gives 1. The message has
        // to be at position 0, so nothing may be printed before it.
        EXPECT_EQ(bad.code, 2) << u.args;
        EXPECT_EQ(bad.output.find("quenlo-pack: " + u.says), 0u) << bad.output;
    }
}

// Signs during the build, then checks the result three ways: by the program's check command, by
// osslsigncode as an independent tool, and by IsSigned on the inputs, which must not have been
// modified.
TEST_F(PackTool, SignedPackageIsAcceptedAndSignedFilesAreRecognised)
{
    MakeCertificate();
    const Ran run = Shell(Cli(Options(), " --sign " + Quote(dir / "cert.pem") + " " + Quote(dir / "key.pem")));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("not signed"), std::string::npos) << run.output;
    const Ran check = Shell(std::string(QUENLO_PACK_BINARY) + " check " + Quote(dir / "bundle.zip") + " --launcher Glimmer");
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(check.output.find("7za.exe: signed"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Glimmer.exe: signed"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("accepted: the installer would install this package"), std::string::npos);
    // The signatures are real: osslsigncode verifies what the package holds; the sources stay unsigned.
    const Listing bundle = List(Read(dir / "bundle.zip"));
    Write(dir / "out/7za.exe", bundle.data[2]);
    // The certificate is self-signed, so the same file serves as the authority that osslsigncode
    // verifies against.
    EXPECT_EQ(Shell("osslsigncode verify -CAfile " + Quote(dir / "cert.pem") + " -in " + Quote(dir / "out/7za.exe")).code, 0);
    EXPECT_FALSE(packtool::IsSigned(Read(dir / "7za.exe")));
    EXPECT_FALSE(packtool::IsSigned(Read(dir / "client/bin/Glimmer.exe")));

    // A certificate that cannot sign fails the build and writes nothing.
    Write(dir / "bad.pem", "not a key");
    // Another output name is needed here: bundle.zip already exists from the successful build, so
    // its presence would prove nothing.
    const Ran bad = Shell(Cli(Options("other.zip"), " --sign " + Quote(dir / "cert.pem") + " " + Quote(dir / "bad.pem")));
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.output.find("osslsigncode could not sign"), std::string::npos) << bad.output;
    EXPECT_FALSE(fs::exists(dir / "other.zip"));
}

// Covers bundle.sig from both ends: what the build writes, whether OpenSSL agrees with the
// signature, and how check judges the package against tails with the right key, another key, no
// key and an unusable key.
TEST_F(PackTool, APackageSignedWithTheBrandsKeyIsCheckedAgainstTheTailsKey)
{
    for (const char* name : {"brand", "other"}) {
        // Makes a P-256 key and a tail that carries its public half as base64 of the DER form. The
        // option -w0 keeps the base64 on one line, since the tail holds it as a single value.
        // printf turns the escapes into real line ends.
        ASSERT_EQ(Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Quote(dir / (std::string(name) + ".pem")) +
                        " && printf '[SDL_NAME]\\r\\nvalue=Glimmer\\r\\n[PACKAGE_KEY]\\r\\nvalue=%s\\r\\n' \"$(openssl pkey -in " + Quote(dir / (std::string(name) + ".pem")) +
                        " -pubout -outform DER | base64 -w0)\" > " + Quote(dir / (std::string(name) + ".ini"))).code, 0);
    }
    const Ran built = Shell(Cli(Options(), " --unsigned --package-key " + Quote(dir / "brand.pem") + " --version p-1-en-4-7.24-0-26"));
    ASSERT_EQ(built.code, 0) << built.output;
    const Listing bundle = List(Read(dir / "bundle.zip"));
    ASSERT_EQ(bundle.entries.size(), 4u);
    EXPECT_EQ(bundle.entries[3].first, "bundle.sig");
    // Position 0 means the manifest begins with these lines. The size of bin.zip comes from the
    // entry just read, so the number is tied to the actual archive.
    EXPECT_EQ(0u, bundle.data[3].find("format 1\nversion p-1-en-4-7.24-0-26\nbin.zip " + std::to_string(bundle.data[0].size()) + " "));

    // The manifest's signature verifies with OpenSSL's command as well: R||S back in DER.
    const std::string& manifest = bundle.data[3];
    // The signature covers the text before this line, so the body is cut off exactly here; one
    // byte more or less and OpenSSL would not verify it.
    const size_t line = manifest.find("signature ");
    Write(dir / "body", manifest.substr(0, line));
    // The label "signature " takes 10 characters. R and S follow as 64 hexadecimal digits each, 32
    // bytes, so S starts at 10 + 64 = 74.
    const std::string r = manifest.substr(line + 10, 64), sig = manifest.substr(line + 74, 64);
    // DER integers are signed and minimal: leading zeros are dropped, and a zero byte is put in
    // front when the top bit is set. A 32-byte R that starts with 0x80 so becomes 33 bytes. Both
    // integers with their headers take at most 2 * 35 = 70 bytes, so a length of one byte is
    // enough.
    const std::string der =
        "import sys\n"
        "def i(b):\n"
        "    b = b.lstrip(b'\\0') or b'\\0'\n"
        "    b = b'\\0' + b if b[0] & 0x80 else b\n"
        "    return b'\\x02' + bytes([len(b)]) + b\n"
        "q = i(bytes.fromhex(sys.argv[1])) + i(bytes.fromhex(sys.argv[2]))\n"
        "open(sys.argv[3], 'wb').write(b'\\x30' + bytes([len(q)]) + q)\n";
    Write(dir / "der.py", der);
    const Ran verified = Shell("cd " + Quote(dir) + " && openssl pkey -in brand.pem -pubout -out brand.pub && python3 der.py " +
                               r + " " + sig + " sig.der && openssl dgst -sha256 -verify brand.pub -signature sig.der body");
    EXPECT_NE(verified.output.find("Verified OK"), std::string::npos) << verified.output;

    const std::string check = std::string(QUENLO_PACK_BINARY) + " check " + Quote(dir / "bundle.zip") + " --tail ";
    // The programs in this package are unsigned, which check reports as problems of its own. The
    // test therefore looks at the lines about the bundle and not at the exit code.
    const Ran right = Shell(check + Quote(dir / "brand.ini"));
    EXPECT_NE(right.output.find("version: p-1-en-4-7.24-0-26\n"), std::string::npos) << right.output;
    EXPECT_NE(right.output.find("bundle.sig: signed by the tail's PACKAGE_KEY"), std::string::npos) << right.output;
    EXPECT_EQ(right.output.find("problem: bundle"), std::string::npos) << right.output;
    // The two tails differ only in their key, so the refusal can come only from the signature.
    const Ran wrong = Shell(check + Quote(dir / "other.ini"));
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.output.find("problem: bundle.sig is not signed by the tail's PACKAGE_KEY"), std::string::npos) << wrong.output;
    // A tail without a key asks for no manifest; one with a key that is no P-256 key refuses.
    Write(dir / "nokey.ini", "[SDL_NAME]\r\nvalue=Glimmer\r\n");
    const Ran unkeyed = Shell(check + Quote(dir / "nokey.ini"));
    EXPECT_NE(unkeyed.output.find("bundle.sig: signature not checked"), std::string::npos) << unkeyed.output;
    EXPECT_EQ(unkeyed.output.find("problem: bundle"), std::string::npos) << unkeyed.output;
    Write(dir / "badkey.ini", "[SDL_NAME]\r\nvalue=Glimmer\r\n[PACKAGE_KEY]\r\nvalue=MFkw\r\n");
    const Ran badKey = Shell(check + Quote(dir / "badkey.ini"));
    EXPECT_NE(badKey.output.find("problem: the tail's PACKAGE_KEY is no P-256 public key"), std::string::npos) << badKey.output;

    // A file changed after signing, an entry added, or no manifest at all for a keyed tail.
    const std::string zip = "cd " + Quote(dir) + " && rm -rf x && mkdir x && cd x && unzip -q ../bundle.zip && ";
    const struct {
        const char* what;
        std::string commands;
        std::string problem;
    } cases[] = {
        {"media.zip replaced", "cp bin.zip media.zip && zip -q -X -0 ../t.zip bin.zip media.zip 7za.exe bundle.sig",
         "media.zip is not the file bundle.sig signs (its size or SHA-256 differs)"},
        {"an archive added", "cp bin.zip extra.zip && zip -q -X -0 ../t.zip bin.zip media.zip 7za.exe bundle.sig extra.zip",
         "bundle.zip holds extra.zip, which bundle.sig does not sign"},
        {"no manifest", "zip -q -X -0 ../t.zip bin.zip media.zip 7za.exe",
         "bundle.zip has no bundle.sig: a program whose tail pins a key refuses it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // zip updates an existing archive instead of replacing it, so entries of the previous case
        // would stay in t.zip.
        fs::remove(dir / "t.zip");
        ASSERT_EQ(Shell(zip + c.commands).code, 0);
        const Ran refused = Shell(std::string(QUENLO_PACK_BINARY) + " check " + Quote(dir / "t.zip") + " --tail " + Quote(dir / "brand.ini"));
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.output.find("problem: " + c.problem), std::string::npos) << refused.output;
    }
    // --package-key without --version, or with a version the manifest cannot carry.
    for (const std::string& extra : {" --unsigned --package-key " + Quote(dir / "brand.pem"),
                                     " --unsigned --package-key " + Quote(dir / "brand.pem") + " --version ' v'",
                                     " --unsigned --package-key " + Quote(dir / "7za.exe") + " --version v1"}) {
        const Ran bad = Shell(Cli(Options("bad.zip"), extra));
        // The three variants are a missing version, a version that starts with a blank, and a file
        // that is no key. All count as a failed build with code 1, not as a usage error, and leave
        // no output.
        EXPECT_EQ(bad.code, 1) << extra;
        EXPECT_FALSE(fs::exists(dir / "bad.zip")) << extra;
    }
}

// Packages made with Info-ZIP differ from the tool's own, for instance by entries for folders.
// Check must accept a good one and name what the installer would refuse in the bad ones.
TEST_F(PackTool, CheckReadsAPackageOfInfoZip)
{
    MakeCertificate();
    for (const char* p : {"client/bin/Glimmer.exe", "7za.exe"}) {
        // Signs the inputs in place, by way of a temporary file, so that the missing signatures do
        // not add problems to every case below.
        ASSERT_EQ(Shell("osslsigncode sign -certs " + Quote(dir / "cert.pem") + " -key " + Quote(dir / "key.pem") +
                        " -in " + Quote(dir / p) + " -out " + Quote(dir / "signed.tmp") + " && mv " + Quote(dir / "signed.tmp") +
                        " " + Quote(dir / p)).code, 0);
    }
    // Brings bin.zip and media.zip up to date from the client folders and is run again before
    // every case. Since zip updates archives, entries that are missing from the folders stay:
    // nul.txt from the device name case does, which is why the next case removes bin.zip first.
    const std::string zip = "cd " + Quote(dir) + " && (cd client/bin && zip -q -r -X ../../bin.zip .) && "
                            "(cd client/media && zip -q -r -X ../../media.zip .) && ";
    const Ran made = Shell(zip + "zip -q -X bundle.zip bin.zip media.zip 7za.exe");
    ASSERT_EQ(made.code, 0) << made.output;
    const Ran check = Shell(std::string(QUENLO_PACK_BINARY) + " check " + Quote(dir / "bundle.zip"));
    EXPECT_EQ(check.code, 0) << check.output;
    // Five entries are Glimmer.exe, lib/, lib/core.dll, logs/ and readme.txt. The tool's own build
    // has four, without lib/.
    EXPECT_NE(check.output.find("bin.zip (5 entries)"), std::string::npos) << check.output;  // Info-ZIP lists folders
    EXPECT_NE(check.output.find("          5000  lib/core.dll"), std::string::npos) << check.output;

    // What the installer would refuse in a package of another tool.
    struct Case {
        const char* what;
        std::string commands;
        // The complete expected list, in order. An empty list stands for one problem whose text is
        // only matched in part.
        std::vector<std::string> problems;
    };
    // The case with shared data finds the first two central directory headers (PK 1 2) and copies
    // the local header offset, 42 bytes into a header, from the first to the second. Both entries
    // then point to the same data although the archive is otherwise intact.
    const std::vector<Case> cases = {
        {"bzip2 entries", "(cd client/media && zip -q -r -X -Z bzip2 ../../media.zip .) && zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {"media.zip: Utils/logo.ico: compression method 12 (only stored and deflate are read)",
          "media.zip: skins/4/table.png: compression method 12 (only stored and deflate are read)"}},
        {"archives in a folder", "mkdir pkg && cp bin.zip media.zip 7za.exe pkg/ && zip -q -r -X bundle.zip pkg",
         {"bundle.zip has no bin.zip at its top", "bundle.zip has no media.zip at its top", "bundle.zip has no 7za.exe at its top"}},
        {"an extractor that is no program", "mkdir -p bad && printf MZ > bad/7za.exe && zip -q -X -j bundle.zip bin.zip media.zip bad/7za.exe",
         {"7za.exe is not a PE file (no MZ header)"}},
        {"no logo", "zip -q -d media.zip Utils/logo.ico && zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {"media.zip has no Utils/logo.ico (the icon of the program list)"}},
        {"a device name", "mkdir -p x && printf x > x/nul.txt && (cd x && zip -q -X ../bin.zip nul.txt) && "
                          "zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {"bin.zip: nul.txt: a part of the name is a device name"}},
        {"entries that share their data", "rm bin.zip && (cd client/bin && zip -q -r -X ../../bin.zip .) && python3 -c \"b=bytearray(open('bin.zip','rb').read()); i=b.find(b'PK\\x01\\x02'); "
                                          "j=b.find(b'PK\\x01\\x02',i+4); b[j+42:j+46]=b[i+42:i+46]; open('bin.zip','wb').write(b)\" && "
                                          "zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {"bin.zip: entries share or overlap their data, or the directory cannot be read (the installer extracts nothing of it)"}},
        {"damaged data", "rm bin.zip && (cd client/bin && zip -q -r -X -0 ../../bin.zip .) && python3 -c \"b=bytearray(open('bin.zip','rb')"
                         ".read()); i=b.find(b'cccc'); b[i+200:i+210]=b'0123456789'; open('bin.zip','wb').write(b)\" && "
                         "zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {}},
        {"a logo that is no icon", "printf icon > client/media/Utils/logo.ico && rm media.zip && "
                                   "(cd client/media && zip -q -r -X ../../media.zip .) && zip -q -X bundle.zip bin.zip media.zip 7za.exe",
         {"media.zip: Utils/logo.ico is no icon file (no icon header)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case with archives in a folder uses a plain mkdir, which fails when pkg is already
        // there.
        fs::remove_all(dir / "pkg");
        fs::remove(dir / "bundle.zip");
        ASSERT_EQ(Shell(zip + "rm -f bundle.zip && " + c.commands).code, 0) << c.commands;
        const packtool::CheckReport report = packtool::Check(dir / "bundle.zip", {"Glimmer"});
        // This is the damaged data case. Its bin.zip is stored without compression, so the 'c'
        // bytes are found in it directly; ten of them are overwritten and the CRC no longer fits.
        // The directory is still readable, so the damage shows only when the data is extracted.
        if (c.problems.empty()) {
            ASSERT_EQ(report.problems.size(), 1u);
            EXPECT_NE(report.problems[0].find("the installer's extraction fails on it"), std::string::npos) << report.problems[0];
        } else {
            EXPECT_EQ(report.problems, c.problems);
        }
    }
    // The listing and its problems are titled with the file's own name.
    EXPECT_EQ(packtool::Check(dir / "client/bin/readme.txt", {}).problems,
              std::vector<std::string>{"readme.txt is not a zip archive"});
}

// The tail says which launcher the installer starts, which folders the names must fit in and
// where the package is fetched from.
TEST_F(PackTool, CheckAgainstTheTail)
{
    // "data/" and 139 characters make 144: within the general limit of 155, so the build takes it,
    // but more than a tail with a long back-end name leaves room for.
    Write(dir / "client/bin/data" / std::string(139, 'n'), "x");  // 144 characters with its folder
    std::vector<std::string> problems, warnings;
    ASSERT_TRUE(packtool::Build(Options(), &problems, &warnings)) << problems[0];
    std::string tail = testdata::kShippedTail;  // SDL_NAME=GlimmerClient, BRAND_BACKEND_NAME=GlimmerBE
    Write(dir / "tail.ini", tail);
    const std::string check = std::string(QUENLO_PACK_BINARY) + " check " + Quote(dir / "bundle.zip") + " --tail ";

    // The first run uses the tail as it stands. It names GlimmerClient while the package holds
    // Glimmer.exe, so the launcher is the problem to be found.
    Ran run = Shell(check + Quote(dir / "tail.ini"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("problem: bin.zip has no launcher GlimmerClient.exe (the tail's SDL_NAME is GlimmerClient; "
                              "the top of bin.zip holds Glimmer.exe): the installation would end without a shortcut or a "
                              "started client\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nthe tail fetches a package from "
                              "https://setups.test/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip (100 of 100 draws)\n"),
              std::string::npos)
        << run.output;
    // With the 9 characters of GlimmerBE the program folder takes 66, which leaves 255 - 66 = 189
    // for a name. The 144 characters fit, so there must be no complaint about length.
    EXPECT_EQ(run.output.find("characters; below the tail's folder"), std::string::npos) << run.output;

    // The launcher the tail names, in a program file's tail; a back-end name of 63 characters
    // leaves 135 characters for a name in the program folder.
    tail.replace(tail.find("value=GlimmerClient"), 19, "value=Glimmer");
    // The count 15 is the length of "value=GlimmerBE", as 19 above is that of
    // "value=GlimmerClient". They must match the searched text, or parts of the old value stay
    // behind.
    tail.replace(tail.find("value=GlimmerBE"), 15, "value=" + std::string(63, 'B'));
    // The tail follows the program's bytes here, so --tail has to accept a finished program as
    // well as a bare text file.
    Write(dir / "Quenlo.exe", MiniPe(3) + "\r\n" + tail);
    run = Shell(check + Quote(dir / "Quenlo.exe"));
    EXPECT_EQ(run.code, 1);
    // Rebuilds the folder as the check reckons it, with a user name of 20 characters: 9 + 20 + 23
    // + 63 + 5 = 120. From 259 minus 4 for ".old" that leaves 135, and 144 is too long.
    const std::string folder = "C:\\Users\\" + std::string(20, 'u') + "\\AppData\\Roaming\\Vesko\\" + std::string(63, 'B') + "\\bin\\";
    EXPECT_NE(run.output.find("problem: bin.zip: data/" + std::string(139, 'n') + ": 144 characters; below the tail's folder " +
                              folder + " (120 characters) a name may have 135\n"),
              std::string::npos)
        << run.output;
    // The tail now names Glimmer, so the launcher is found and the complaint moves on to its
    // missing signature.
    EXPECT_EQ(run.output.find("no launcher"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("problem: Glimmer.exe is not signed"), std::string::npos) << run.output;

    // The launcher named on the command line must be the tail's.
    run = Shell(check + Quote(dir / "Quenlo.exe") + " --launcher Other");
    EXPECT_NE(run.output.find("problem: --launcher Other is not the tail's SDL_NAME Glimmer\n"), std::string::npos) << run.output;
    // A tail that cannot be read is a usage error, not a refused package.
    Write(dir / "wide.ini", std::string("[\0S\0", 4));
    run = Shell(check + Quote(dir / "wide.ini"));
    // Code 2 rather than 1, because no verdict on the package was reached.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.output.find("wide.ini: the file holds NUL bytes"), std::string::npos) << run.output;
}

}  // namespace
