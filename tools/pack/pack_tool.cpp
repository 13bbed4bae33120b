/*
 * Writes a package, a zip that holds two inner zips, the extractor and an optional signed
 * manifest, and judges finished packages. Build first collects the faults of its inputs, then
 * writes signed copies and archives as part files beside the output and renames the finished
 * bundle into place. Check reads a package into memory and runs the installer's extraction code
 * against an in-memory file system, first on the bundle and then on the inner archives kept from
 * that run. Both sides use the same tests for names, programs, signatures and icons. Findings are
 * gathered as readable texts, so one run can report many of them.
 */
#include "pack_tool.h"
#include "package_signing.h"

#include <minizip/zip.h>
#ifdef _WIN32
#include <minizip/iowin32.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "archive/entry_name.h"
#include "archive/memory_zip_io.h"
#include "archive/unzipper.h"
#include "config/tail_parser.h"
#include "tail_text.h"
#include "tail_tool.h"
#include "tail_urls.h"

#ifndef _WIN32
// POSIX leaves this declaration to the program. RunProgram passes it on so that the child gets the
// same environment, PATH included.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace packtool {

namespace {

// The switch has no default, so a compiler that checks enum switches can point at a value added
// later; until then the last return answers for it.
const char* ProblemText(archive::NameProblem problem)
{
    switch (problem) {
    case archive::NameProblem::None: return "";
    case archive::NameProblem::Empty: return "the name is empty";
    case archive::NameProblem::Absolute: return "the name starts with a separator";
    case archive::NameProblem::Colon: return "the name holds a colon (a drive or a data stream)";
    case archive::NameProblem::ParentFolder: return "the name holds a \"..\" folder";
    case archive::NameProblem::TrailingDotOrBlank: return "a part of the name ends in a dot or a blank";
    case archive::NameProblem::DeviceName: return "a part of the name is a device name";
    case archive::NameProblem::BadCharacter: return "the name holds a control character or one of < > \" | ? *";
    }
    return "the name is refused";
}

// Folds ASCII letters only and does not depend on the locale. Other bytes stay as they are, which
// is enough here because NameRefusal turns down names outside ASCII.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

FILE* OpenFile(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    // The mode is widened character by character, which is right for ASCII modes such as "rb". The
    // wide call keeps path characters that the ANSI code page lacks.
    return _wfopen(path.c_str(), std::wstring(mode, mode + std::strlen(mode)).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The part files of one build, removed whatever happens unless the build keeps them.
class PartFiles {
public:
    explicit PartFiles(const fs::path& output) : output_(output) {}
    ~PartFiles()
    {
        std::error_code ignored;
        // Errors are ignored because a part may never have been created, or may have been renamed
        // to the output by a successful build.
        for (const fs::path& p : made_) fs::remove(p, ignored);
    }
    // A copy would remove the same files a second time, possibly while the other object's build
    // still needs them.
    PartFiles(const PartFiles&) = delete;
    PartFiles& operator=(const PartFiles&) = delete;

    // Appends to the full output name: "out/bundle.zip" with "-bin.zip" becomes
    // "out/bundle.zip.part-bin.zip". Parts therefore lie in the output's folder, where the final
    // rename needs no move between drives.
    fs::path Make(const std::string& suffix)
    {
        fs::path p = output_;
        p += fs::path(".part" + suffix);
        // Noted before the file exists, so a half-written part is removed as well.
        made_.push_back(p);
        return p;
    }

private:
    fs::path output_;
    std::vector<fs::path> made_;
};

// Runs a program found on PATH and waits for it; its exit code, or -1 when it could not start.
int RunProgram(const std::vector<fs::path::string_type>& args)
{
#ifdef _WIN32
    std::vector<const wchar_t*> argv;
    std::vector<std::wstring> quoted;
    // _wspawnvp joins the arguments with blanks into one command line, so a path such as C:\My
    // Keys\a.pem would arrive as two arguments without the quotes.
    for (const std::wstring& a : args) quoted.push_back(L"\"" + a + L"\"");
    // The pointers are taken in a second loop, once quoted has stopped growing, because push_back
    // may move the strings they point into.
    for (const std::wstring& a : quoted) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The program is looked up by its unquoted name; the quoted form is only what the child sees
    // as its first argument.
    return static_cast<int>(_wspawnvp(_P_WAIT, args[0].c_str(), argv.data()));
#else
    std::vector<char*> argv;
    // posix_spawnp wants pointers to non-const characters but does not change the strings. They
    // belong to args, which outlives the call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Its "Succeeded" would mix with the tool's own output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is standard output. Standard error stays connected, so the program's own error
    // messages still reach the user.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number instead of setting errno; zero means that the child was
    // created.
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit code and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// A relative path with slashes, UTF-8.
std::string GenericText(const fs::path& relative)
{
#ifdef _WIN32
    return tailtool::ToUtf8(relative.generic_wstring());
#else
    return relative.generic_string();
#endif
}

// Brings ASCII text into the path's own character type, wide on Windows, so that it can stand in
// one argument list with real paths.
fs::path::string_type Native(const std::string& text) { return fs::path(text).native(); }

// Leaves the input alone and writes a signed copy to out. Build calls it for the extractor and the
// launcher, with part files as targets.
bool Sign(const fs::path& in, const fs::path& out, const BuildOptions& o, std::string* error)
{
    std::error_code ignored;
    // A file left from an earlier run would otherwise satisfy the test for a written output below.
    fs::remove(out, ignored);
    std::vector<fs::path::string_type> args = {Native("osslsigncode"), Native("sign"), Native("-certs"),
                                               o.cert.native(), Native("-key"), o.key.native(),
                                               Native("-in"), in.native(), Native("-out"), out.native()};
    // A reproducible build asks for a fixed signing time too.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        // The variable's text is passed on as it is; PackageTime reads the same variable for the
        // times of the zip entries.
        args.push_back(Native("-time"));
        args.push_back(Native(epoch));
    }
    const int code = RunProgram(args);
    // Exit code 0 alone is not enough: the signed file must be there too, since Build packs it
    // next.
    if (code == 0 && fs::is_regular_file(out, ignored)) return true;
    *error = code < 0 ? "cannot run osslsigncode (is it installed and on PATH?)"
                      : "osslsigncode could not sign " + PathText(in) + " (exit code " + std::to_string(code) + ")";
    return false;
}

// The installer's extraction run over memory: it keeps the files asked for and checks the rest
// only for being written in full.
class DryRunFiles : public archive::IExtractFiles {
public:
    // The keys use backslashes, as in "utils\\logo.ico", because they are compared with what
    // remains of a Windows path after the destination is cut off.
    std::set<std::string> keep;  // lower-case names below the destination
    // Filled by WriteOutput, so a requested file for which no data is written has no entry here.
    std::map<std::string, std::string> kept;
    std::vector<std::pair<std::string, uint64_t>> written;  // name, size in entry order

    explicit DryRunFiles(std::wstring destination) : destination_(std::move(destination)) {}

    // Widening byte by byte is exact for ASCII, and anything else is refused. NameRefusal applies
    // the same limit before the extraction starts.
    bool EntryNameToWide(const std::string& name, bool, std::wstring* wide) override
    {
        wide->clear();
        for (unsigned char c : name) {
            if (c >= 0x80) return false;
            wide->push_back(static_cast<wchar_t>(c));
        }
        return true;
    }
    // Looks paths up in lower case and without trailing backslashes, so that "Bin\" and "bin" are
    // one folder, as they are on Windows.
    archive::PathKind Probe(const std::wstring& path) override
    {
        const std::wstring p = Trim(path);
        if (files_.count(p)) return archive::PathKind::File;
        return folders_.count(p) ? archive::PathKind::Folder : archive::PathKind::Missing;
    }
    bool EnsureFolder(const std::wstring& path) override
    {
        const std::wstring p = Trim(path);
        // A file already stands where the folder is needed; the real file system would refuse this
        // too.
        if (files_.count(p)) return false;
        folders_.insert(p);
        return true;
    }
    bool EnsureParentFolder(const std::wstring& filePath) override
    {
        const size_t cut = filePath.rfind(L'\\');
        return cut != std::wstring::npos && EnsureFolder(filePath.substr(0, cut));
    }
    // The largest value lets any comparison with the space needed succeed, so the result does not
    // depend on the disk of the machine running the check.
    uint64_t FreeBytes(const std::wstring&) override { return UINT64_MAX; }
    // Registers the file in the imagined file system and makes it the current output, to which the
    // following WriteOutput calls belong.
    bool CreateOutput(const std::wstring& path) override
    {
        const std::wstring p = Lowered(path);
        if (folders_.count(p)) return false;
        files_.insert(p);
        // Cutting by length relies on the path lying below destination_. ReadArchive therefore
        // gives the constructor and ExtractAllEntries the same ReferenceFolder.
        open_ = p.substr(destination_.size());
        // Narrowing loses nothing, because EntryNameToWide let only ASCII through.
        openName_ = std::string(open_.begin(), open_.end());
        written.emplace_back(openName_, 0);
        return true;
    }
    bool WriteOutput(const void* data, unsigned size) override
    {
        // Needs an earlier CreateOutput, which added the element with size 0; the blocks of one
        // file add up here.
        written.back().second += size;
        // Files that nobody asked for are counted but not stored, which keeps memory down for
        // large archives.
        if (keep.count(openName_)) kept[openName_].append(static_cast<const char*>(data), size);
        return true;
    }
    bool SetOutputTime(const archive::UnzipEntryInfo&) override { return true; }
    void CloseOutput() override {}
    // Succeeds only for a file that was created in this run, since the imagined disk starts empty.
    bool RemoveFile(const std::wstring& path) override { return files_.erase(Lowered(path)) == 1; }
    bool Rename(const std::wstring&, const std::wstring&) override { return false; }

private:
    std::wstring Lowered(const std::wstring& path) const
    {
        std::wstring out = path;
        for (wchar_t& c : out) {
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        return out;
    }
    std::wstring Trim(const std::wstring& path) const
    {
        std::wstring p = Lowered(path);
        while (!p.empty() && p.back() == L'\\') p.pop_back();
        return p;
    }

    std::wstring destination_;
    std::set<std::wstring> files_, folders_;
    std::wstring open_;
    std::string openName_;
};

// A folder of the longest installation folder the names leave room for.
std::wstring ReferenceFolder()
{
    // The lengths add up to the budget exactly: 3 for the drive, kInstallFolderBudget - 8 for the
    // filler and 5 for "\bin\". With a budget of 100 there would be 92 filler characters.
    return L"C:\\" + std::wstring(kInstallFolderBudget - 8, L'q') + L"\\bin\\";
}

// The extraction reports its progress through this interface; the dry run has nobody to show it
// to.
class NoEvents : public archive::IExtractEvents {
public:
    void OnEntryCount(long) override {}
    void OnEntryDone(long) override {}
};

// ok is set only after a complete extraction, and kept is filled only then. entries can hold names
// even when ok is false, which is why name lengths can still be checked for such an archive.
struct ArchiveView {
    bool ok = false;
    std::vector<archive::UnzipEntryInfo> entries;
    std::map<std::string, std::string> kept;  // lower-case name -> bytes
};

// Lists the archive's entries, reports names the installer refuses and runs its extraction over
// memory; keeps the files named in keep.
ArchiveView ReadArchive(const std::string& label, const std::string& bytes, const std::set<std::string>& keep,
                        CheckReport* report)
{
    ArchiveView view;
    archive::MemoryZipSource source(bytes.data(), bytes.size());
    DryRunFiles files(ReferenceFolder());
    files.keep = keep;
    archive::CUnzipper zip(files);
    if (!zip.OpenWith(source.Functions(), "archive")) {
        report->problems.push_back(label + " is not a zip archive");
        return view;
    }
    report->listing.push_back(label + " (" + std::to_string(zip.EntryCount()) + " entries)");
    // Collected over the whole loop, so that one run names each refused entry instead of stopping
    // at the first.
    bool namesOk = true;
    for (long i = 0; i < static_cast<long>(zip.EntryCount()); ++i) {
        archive::UnzipEntryInfo info;
        // An entry that cannot be reached ends the reading, as nothing dependable can be said
        // about those behind it.
        if (!zip.GoToEntry(i) || !zip.GetEntryInfo(&info)) {
            report->problems.push_back(label + ": entry " + std::to_string(i + 1) + " cannot be read");
            return view;
        }
        std::string shown = info.name;
        // Entry names may use either separator; the listing and the messages show slashes
        // throughout.
        std::replace(shown.begin(), shown.end(), '\\', '/');
        char line[64];
        // The buffer is ample: a 64-bit number has at most 20 digits, to which four blanks and the
        // ending null are added.
        std::snprintf(line, sizeof line, "  %12llu  ", static_cast<unsigned long long>(info.uncompressedSize64));
        report->listing.push_back(line + shown + (info.isFolder ? "" : info.compressionMethod == 0 ? "  (stored)" : ""));
        // The same function judges the source names in ListFolder, so Build and Check agree on
        // what a name may be.
        const std::string why = NameRefusal(shown);
        if (!why.empty()) {
            report->problems.push_back(label + ": " + shown + ": " + why);
            namesOk = false;
        }
        if (info.compressionMethod != 0 && info.compressionMethod != 8) {
            report->problems.push_back(label + ": " + shown + ": compression method " +
                                       std::to_string(info.compressionMethod) + " (only stored and deflate are read)");
            namesOk = false;
        }
        // Bit 0 of a zip entry's flags marks encryption.
        if (info.flags & 1) {
            report->problems.push_back(label + ": " + shown + ": the entry is encrypted");
            namesOk = false;
        }
        view.entries.push_back(info);
    }
    // The refused entries are already reported by name, while the message for a failed extraction
    // could not say which entry caused it.
    if (!namesOk) return view;
    if (!zip.EntryRangesSound()) {
        report->problems.push_back(label + ": entries share or overlap their data, or the directory cannot be read "
                                           "(the installer extracts nothing of it)");
        return view;
    }
    NoEvents events;
    if (!archive::ExtractAllEntries(zip, files, ReferenceFolder(), events)) {
        report->problems.push_back(label + ": the installer's extraction fails on it (damaged data, or two "
                                           "entries that are one file on Windows)");
        return view;
    }
    // Taken over only after a full run, so callers never get the bytes of an archive that broke
    // off halfway.
    view.kept = std::move(files.kept);
    view.ok = true;
    return view;
}

// Null means that the file is absent or that its bytes were not kept. The pointer leads into the
// view and is valid only as long as the view is.
const std::string* Kept(const ArchiveView& view, const std::string& name)
{
    auto it = view.kept.find(Lower(name));
    return it == view.kept.end() ? nullptr : &it->second;
}

// Searches the entry list instead of the kept bytes, so it also finds files that were not asked
// for. Folders do not count, and both separators match.
bool HasEntry(const ArchiveView& view, const std::string& name)
{
    for (const archive::UnzipEntryInfo& e : view.entries) {
        std::string n = e.name;
        std::replace(n.begin(), n.end(), '\\', '/');
        if (!e.isFolder && EqualsNoCase(n, name)) return true;
    }
    return false;
}

void CheckProgram(const std::string& label, const std::string* bytes, CheckReport* report)
{
    std::string why;
    // A missing program is reported by the caller, which knows the archive's name; a second
    // message here would only repeat it.
    if (bytes == nullptr) return;
    if (!IsPeFile(*bytes, &why)) {
        report->problems.push_back(label + " is " + why);
        return;
    }
    const bool signedFile = IsSigned(*bytes);
    report->listing.push_back(label + ": " + (signedFile ? "signed" : "not signed"));
    // A problem here even if the package was built with --unsigned: that switch lets Build pack
    // the program, but Check goes by what the installer starts.
    if (!signedFile) report->problems.push_back(label + " is not signed: the installer does not start it");
}

// The files bundle.sig signs, under the names of its lines.
void CheckBundleManifest(const ArchiveView& bundle, const archive::PackageKey* key, CheckReport* report)
{
    std::map<std::string, std::string> files;
    // The map uses the spelling of kSignedFileNames, while Kept ignores case, so "BIN.ZIP" in the
    // bundle is still filed under its listed name.
    for (const char* name : archive::kSignedFileNames) {
        if (const std::string* kept = Kept(bundle, name)) files[name] = *kept;
    }
    std::vector<std::string> entries;
    // Names are passed as they are stored, for all entries of the bundle and not just the signed
    // ones.
    for (const archive::UnzipEntryInfo& e : bundle.entries) entries.push_back(e.name);
    // A bundle without a manifest passes null as its first argument and a check without a usable
    // key passes null as its last; CheckManifest decides what either means.
    const ManifestCheck check = CheckManifest(Kept(bundle, archive::kManifestName), files, entries, key);
    report->listing.insert(report->listing.end(), check.listing.begin(), check.listing.end());
    report->problems.insert(report->problems.end(), check.problems.begin(), check.problems.end());
    report->version = check.version;
}

// bundle.sig over the archives just written and the extractor, as the last entry of the bundle.
bool AddManifest(const BuildOptions& o, PartFiles& parts, std::vector<ZipInput>* bundleEntries, std::string* error)
{
    std::array<std::string, archive::kSignedFileCount> bytes;
    std::array<const std::string*, archive::kSignedFileCount> files{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Takes the first entries by position. Build's order of bin.zip, media.zip and 7za.exe
        // therefore has to match the order SignedManifest expects, and the inner archives must
        // already be on disk.
        if (!ReadFile((*bundleEntries)[i].path, &bytes[i])) {
            *error = "cannot read " + PathText((*bundleEntries)[i].path);
            return false;
        }
        // bytes is a fixed array, so these pointers stay valid until the manifest is made.
        files[i] = &bytes[i];
    }
    std::string manifest;
    if (!SignedManifest(o.packageKey, o.version, files, &manifest, error)) return false;
    const fs::path path = parts.Make("-bundle.sig");
    FILE* out = OpenFile(path, "wb");
    bool written = out != nullptr && std::fwrite(manifest.data(), 1, manifest.size(), out) == manifest.size();
    // Buffered data may reach the disk only when the file is closed, so a full disk can show up
    // here after a successful fwrite.
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        *error = "cannot write " + PathText(path);
        return false;
    }
    // Added after the signed files were read and before the bundle is written: the manifest
    // becomes the last entry and does not cover itself.
    bundleEntries->push_back({archive::kManifestName, path, false, true});
    return true;
}

}  // namespace

// Gives text for messages only. On Windows it is UTF-8 whatever the code page, elsewhere the
// path's own bytes.
std::string PathText(const fs::path& path)
{
#ifdef _WIN32
    return tailtool::ToUtf8(path.native());
#else
    return path.native();
#endif
}

// Replaces the contents of bytes with the whole file. After a read error it returns false and
// bytes may hold the part read so far.
bool ReadFile(const fs::path& path, std::string* bytes)
{
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    bytes->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells the two apart.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Returns the reason as text, or an empty string for an acceptable name. The name may use slashes;
// it is brought to backslashes before CheckEntryName sees it.
std::string NameRefusal(const std::string& name)
{
    std::wstring wide;
    for (unsigned char c : name) {
        // The installer reads names in the user's code page, which differs between machines.
        if (c >= 0x80) return "the name holds characters outside ASCII";
        wide.push_back(static_cast<wchar_t>(c));
    }
    archive::ToBackslashes(wide);
    const archive::NameProblem problem = archive::CheckEntryName(wide);
    if (problem != archive::NameProblem::None) return ProblemText(problem);
    // Only ASCII gets this far, so bytes and characters are the same count. The slash at the end
    // of a folder entry counts too.
    if (name.size() > kMaxEntryNameChars) {
        return "the name is longer than " + std::to_string(kMaxEntryNameChars) +
               " characters, too long for the installation paths";
    }
    return "";
}

// Returns the files below root and its empty folders with slash-separated names, sorted. Faults go
// to problems while the listing goes on, so the result may be incomplete once something was
// reported.
std::vector<SourceEntry> ListFolder(const fs::path& root, std::vector<std::string>* problems)
{
    std::vector<SourceEntry> entries;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        problems->push_back(PathText(root) + " is not a folder");
        return entries;
    }
    fs::recursive_directory_iterator it(root, ec), end;
    // increment(ec) stores an error instead of throwing it; the loop then ends and the error is
    // reported below.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // With root "in", the file in/Utils/logo.ico gets the name "Utils/logo.ico".
        std::string name = GenericText(path.lexically_relative(root));
        std::error_code kind;
        // symlink_status does not follow links. A link to a folder therefore falls through to the
        // next test, which does follow it, and is reported; a link to a regular file is packed as
        // that file.
        if (fs::is_directory(it->symlink_status(kind))) {
            // Only empty folders get an entry of their own, marked by the slash at the end; the
            // others follow from the names of their files.
            if (fs::is_empty(path, kind)) entries.push_back({name + "/", path, true});
            continue;
        }
        if (!fs::is_regular_file(it->status(kind))) {
            problems->push_back(PathText(path) + " is not a regular file");
            continue;
        }
        entries.push_back({name, path, false});
    }
    if (ec) problems->push_back("cannot list " + PathText(root) + ": " + ec.message());
    // Folder order differs between file systems. Sorting makes the entry order, and with it the
    // archive, the same for the same input.
    std::sort(entries.begin(), entries.end(), [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
    // Windows folds case: two names that differ only there are one file.
    std::map<std::string, std::string> seen;
    for (const SourceEntry& e : entries) {
        std::string shown = e.name;
        // Without its slash an empty folder "a/" can be compared with a file named "A".
        if (e.folder) shown.pop_back();
        const std::string why = NameRefusal(e.name);
        if (!why.empty()) problems->push_back(PathText(root / shown) + ": " + why);
        // emplace keeps the spelling that came first, so the message can show both.
        auto [at, fresh] = seen.emplace(Lower(shown), shown);
        if (!fresh) problems->push_back(PathText(root) + ": " + at->second + " and " + shown + " are one file on Windows");
        // Tries each parent of the name, for "a/b/c" first "a" and then "a/b". An empty folder
        // "Lib" beside a file "lib/x.dll" is found here: "lib" leads to the spelling "Lib", which
        // differs.
        for (size_t cut = shown.find('/'); cut != std::string::npos; cut = shown.find('/', cut + 1)) {
            auto folder = seen.find(Lower(shown.substr(0, cut)));
            if (folder != seen.end() && folder->second != shown.substr(0, cut)) {
                problems->push_back(PathText(root) + ": " + folder->second + " and " + shown.substr(0, cut) +
                                    " are one file on Windows");
            }
        }
    }
    return entries;
}

// Packs a UTC time the way zip stores it: the date in the upper 16 bits (year from 1980, month,
// day), the time in the lower 16 (hour, minute, half seconds). 946684800 gives 2000-01-01
// 00:00:00, which is 0x28210000.
uint32_t DosTime(int64_t unixSeconds)
{
    // The format cannot express earlier dates. The limit also keeps the values below positive, so
    // that integer division rounds down as the formulas need.
    if (unixSeconds < 315532800) unixSeconds = 315532800;  // 1980-01-01
    const int64_t days = unixSeconds / 86400;
    const int64_t secs = unixSeconds % 86400;
    // Civil date from days since 1970 (proleptic Gregorian).
    const int64_t z = days + 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats. For 2000-01-01 days is
    // 10957, z is 730425, era is 4 and doe, the day within the era, is 146037.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days, so that dividing by 365 gives the year of the era:
    // (146037 - 100 + 3 - 0) / 365 is 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from March here, which puts the leap day at the end: mp is 0 for March and
    // 11 for February. Day 306 of the year gives mp 10, which is January.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year: 399 + 4 * 400 + 1 is 2000.
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Seven bits hold the year, so 1980 + 127 is the last one; a later year would run out of its
    // field.
    if (year > 2107) year = 2107;
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored in steps of two, so 59 becomes 29 and reads back as 58.
    const uint32_t time = static_cast<uint32_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
    return date << 16 | time;
}

// Gives one time for the entries of a package, so that the same input leads to the same entry
// times on any day. It does not look at the files' own times.
uint32_t PackageTime()
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The whole text has to be a number that is not negative; "12x" or "-5" falls back to the
        // fixed date below.
        if (end != nullptr && *end == '\0' && seconds >= 0) return DosTime(seconds);
    }
    return DosTime(946684800);  // 2000-01-01 00:00:00
}

// Writes the entries in the given order and stops at the first failure, whose text is kept in
// error. An unfinished file stays on disk; Build leaves its removal to PartFiles.
bool WriteZip(const fs::path& out, const std::vector<ZipInput>& entries, uint32_t dosTime, std::string* error)
{
#ifdef _WIN32
    zlib_filefunc64_def io;
    // Replaces minizip's file functions with wide ones, so that out can be passed as UTF-16.
    fill_win32_filefunc64W(&io);
    zipFile zip = zipOpen2_64(out.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
#else
    zipFile zip = zipOpen64(out.c_str(), APPEND_STATUS_CREATE);
#endif
    if (zip == nullptr) {
        *error = "cannot create " + PathText(out);
        return false;
    }
    bool ok = true;
    std::vector<char> block(1 << 16);
    for (const ZipInput& e : entries) {
        zip_fileinfo info{};
        // minizip uses dosDate when it is not zero and the broken-down date otherwise. DosTime
        // never gives zero, because month and day are at least 1.
        info.dosDate = dosTime;
        // The DOS attributes: 0x10 marks a folder, 0x20 is the archive bit of a plain file.
        info.external_fa = e.folder ? 0x10 : 0x20;
        std::error_code ignored;
        const uint64_t size = e.folder ? 0 : fs::file_size(e.path, ignored);
        // The entry's header is laid out before its data, so the 64-bit form has to be chosen now.
        // If file_size failed, its result is the largest value and also selects that form; the
        // failed open below then reports the file.
        const int zip64 = size >= 0xFFFFFFFFu ? 1 : 0;
        const bool deflate = e.deflate && !e.folder;
        if (zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  deflate ? Z_DEFLATED : 0, deflate ? Z_BEST_COMPRESSION : 0, zip64) != ZIP_OK) {
            *error = "cannot add " + e.name + " to " + PathText(out);
            ok = false;
            break;
        }
        if (!e.folder) {
            FILE* in = OpenFile(e.path, "rb");
            if (in == nullptr) {
                *error = "cannot read " + PathText(e.path);
                ok = false;
            }
            size_t n;
            // ok is tested first: it is false when the file did not open, and fread must not be
            // given a null pointer.
            while (ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0) {
                if (zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                    *error = "cannot write " + PathText(out);
                    ok = false;
                }
            }
            if (in != nullptr) {
                // The loop ends alike at the end of the file and on a read error, which would
                // leave a truncated entry unnoticed.
                if (std::ferror(in) != 0 && ok) {
                    *error = "cannot read " + PathText(e.path);
                    ok = false;
                }
                std::fclose(in);
            }
        }
        // Also closes the entry after a failure, but the added "&& ok" keeps the first error text
        // from being replaced.
        if (zipCloseFileInZip(zip) != ZIP_OK && ok) {
            *error = "cannot write " + PathText(out);
            ok = false;
        }
        if (!ok) break;
    }
    // zipClose writes the central directory, so it can fail after all entries went well. It also
    // releases the handle and is therefore called after errors too.
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        *error = "cannot write " + PathText(out);
        ok = false;
    }
    return ok;
}

bool IsPeFile(const std::string& bytes, std::string* why)
{
    tailtool::PeLayout layout;
    return tailtool::ReadPeLayout(bytes, &layout, why);
}

// Tests whether the file carries a PKCS#7 entry in its certificate table, not whether that
// signature is valid. It looks at the first entry only, and a file that is no PE counts as
// unsigned.
bool IsSigned(const std::string& bytes)
{
    tailtool::PeLayout layout;
    std::string why;
    if (!tailtool::ReadPeLayout(bytes, &layout, &why) || layout.certOffset == 0 || layout.certSize < 8) return false;
    const size_t at = layout.certOffset;
    // Compares by subtraction once at is known to lie within the file, so no sum can overflow;
    // eight bytes are the header read below.
    if (at > bytes.size() || bytes.size() - at < 8) return false;
    // WIN_CERTIFICATE: length, revision, type; type 2 is PKCS#7 signed data.
    const auto u8 = [&bytes](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    // The type is little-endian at offset 6: the bytes 02 00 give 2.
    const unsigned type = u8(at + 6) | u8(at + 7) << 8;
    return type == 2;
}

// Checks the header and that each image lies within the file; the pictures themselves are not
// decoded. On failure why completes a sentence that begins with the file's name and "is".
bool IsIcon(const std::string& bytes, std::string* why)
{
    const auto u16 = [&bytes](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    const auto u32 = [&u16](size_t i) { return static_cast<uint64_t>(u16(i)) | static_cast<uint64_t>(u16(i + 2)) << 16; };
    if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) {
        *why = "no icon file (no icon header)";
        return false;
    }
    const size_t count = u16(4);
    // The directory is 6 bytes plus 16 for each image, so three images need 54 bytes before any
    // picture. This test also makes the reads in the loop below stay within the file.
    if (count == 0 || bytes.size() < 6 + 16 * count) {
        *why = "no icon file (no images in its directory)";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        const uint64_t size = u32(entry + 8), offset = u32(entry + 12);
        // An image may start only behind the directory, with two images at 38 or later. The size
        // is compared with what remains after offset, which cannot wrap because offset was tested
        // first.
        if (size == 0 || offset < 6 + 16 * count || offset > bytes.size() || size > bytes.size() - offset) {
            *why = "no icon file (image " + std::to_string(i + 1) + " lies outside the file)";
            return false;
        }
    }
    return true;
}

// Used for its length, not as a place on this machine. It assumes a user name of 20 characters and
// comes to 57 characters plus the backend name.
std::wstring TailProgramFolder(const std::wstring& backendName)
{
    return L"C:\\Users\\" + std::wstring(20, L'u') + L"\\AppData\\Roaming\\Vesko\\" + backendName + L"\\bin\\";
}

// The counterpart for media.zip, which is unpacked one level higher and without a bin folder: 47
// characters plus the backend name.
std::wstring TailMediaFolder(const std::wstring& backendName)
{
    return L"C:\\Users\\" + std::wstring(20, L'u') + L"\\AppData\\Roaming\\" + backendName + L"\\";
}

// Checks its inputs without writing, then signs or looks for signatures, then writes part files
// and renames the result. problems has to be empty on entry, because an empty list is what lets
// the build go on.
bool Build(const BuildOptions& o, std::vector<std::string>* problems, std::vector<std::string>* warnings)
{
    const std::vector<SourceEntry> bin = ListFolder(o.bin, problems);
    const std::vector<SourceEntry> media = ListFolder(o.media, problems);

    const std::string launcherFile = o.launcher + ".exe";
    // NameRefusal would accept "sub/app.exe", but the launcher has to lie at the top of bin, so
    // separators are refused first.
    const std::string launcherWhy = o.launcher.find('/') != std::string::npos || o.launcher.find('\\') != std::string::npos
                                        ? "the name holds a separator"
                                        : NameRefusal(launcherFile);
    const SourceEntry* launcher = nullptr;
    if (o.launcher.empty() || !launcherWhy.empty()) {
        problems->push_back("launcher name \"" + o.launcher + "\": " + (o.launcher.empty() ? "empty" : launcherWhy));
    } else {
        for (const SourceEntry& e : bin) {
            // The pointer leads into bin, which is const and lives to the end of the function. If
            // two names differ only in case, ListFolder has already reported them.
            if (!e.folder && EqualsNoCase(e.name, launcherFile)) launcher = &e;
        }
        if (launcher == nullptr) problems->push_back("no launcher " + launcherFile + " in " + PathText(o.bin));
    }
    const SourceEntry* logo = nullptr;
    for (const SourceEntry& e : media) {
        if (!e.folder && EqualsNoCase(e.name, "Utils/logo.ico")) logo = &e;
    }
    std::string why;
    // When media is no folder at all, ListFolder has said so, and a missing icon would be a
    // needless second message.
    if (logo == nullptr && fs::is_directory(o.media)) problems->push_back("no Utils/logo.ico in " + PathText(o.media));
    std::string icon;
    // why stays empty if the file could not be read, which is how the message tells "unreadable"
    // from a malformed icon.
    if (logo != nullptr && (!ReadFile(logo->path, &icon) || !IsIcon(icon, &why))) {
        problems->push_back(PathText(logo->path) + " is " + (why.empty() ? "unreadable" : why));
    }

    // Holds the extractor's contents beyond this check; the test for its signature further down
    // uses them again.
    std::string bytes;
    why.clear();
    if (!ReadFile(o.extractor, &bytes)) {
        problems->push_back("cannot read the extractor " + PathText(o.extractor));
    } else if (!IsPeFile(bytes, &why)) {
        problems->push_back("the extractor " + PathText(o.extractor) + " is " + why);
    }
    if (launcher != nullptr) {
        std::string program;
        if (!ReadFile(launcher->path, &program) || !IsPeFile(program, &why)) {
            problems->push_back("the launcher " + PathText(launcher->path) + " is " + (why.empty() ? "unreadable" : why));
        }
    }
    const bool signing = !o.cert.empty() || !o.key.empty();
    if (signing && (o.cert.empty() || o.key.empty())) problems->push_back("--sign needs a certificate and a key");
    // Comparing the two empty() results finds the case where just one of them was given.
    if (o.packageKey.empty() != o.version.empty()) problems->push_back("--package-key and --version go together");
    if (!o.version.empty() && !archive::IsValidVersionText(o.version)) {
        problems->push_back("--version \"" + o.version + "\": printable ASCII of 1 to 200 characters, no blank at its ends");
    }
    // Nothing has been written up to here. Beyond this line launcher is not null, because a
    // launcher that was not found has left a problem.
    if (!problems->empty()) return false;

    // Its destructor removes the part files on each return below, after success as well as after
    // an error.
    PartFiles parts(o.output);
    fs::path extractor = o.extractor;
    fs::path launcherPath = launcher->path;
    std::string error;
    if (signing) {
        // The signed copies are part files, so the brand's source folders stay as they were.
        extractor = parts.Make("-7za.exe");
        launcherPath = parts.Make("-launcher.exe");
        if (!Sign(o.extractor, extractor, o, &error) || !Sign(launcher->path, launcherPath, o, &error)) {
            problems->push_back(error);
            return false;
        }
    } else {
        // A brand that signs elsewhere packs signed programs; unsigned ones only on request.
        std::string program;
        // The same finding is a warning with --unsigned and a problem without it; only the
        // problems stop the build.
        std::vector<std::string>* unsignedTo = o.allowUnsigned ? warnings : problems;
        const char* remedy = o.allowUnsigned ? " (packed as --unsigned asks)" : " (sign them with --sign, or pack them "
                                                                              "unsigned with --unsigned)";
        if (!IsSigned(bytes)) unsignedTo->push_back(std::string("7za.exe is not signed: the installer will not start it") + remedy);
        if (ReadFile(launcher->path, &program) && !IsSigned(program)) {
            unsignedTo->push_back(launcherFile + " is not signed: the installer will not start it" + remedy);
        }
        if (!problems->empty()) return false;
    }

    const uint32_t time = PackageTime();
    std::vector<ZipInput> binEntries, mediaEntries;
    // Comparing addresses picks out the launcher's own element, since e refers into the same
    // vector. The signed copy is packed under the name the file has in bin.
    for (const SourceEntry& e : bin) binEntries.push_back({e.name, &e == launcher ? launcherPath : e.path, e.folder, true});
    for (const SourceEntry& e : media) mediaEntries.push_back({e.name, e.path, e.folder, true});
    const fs::path binZip = parts.Make("-bin.zip");
    const fs::path mediaZip = parts.Make("-media.zip");
    // The empty suffix gives the output name plus ".part".
    const fs::path bundle = parts.Make("");
    // The inner archives are compressed already: the bundle stores them.
    std::vector<ZipInput> bundleEntries(3);
    // AddManifest reads these three by position, so their order must not change on its own.
    bundleEntries[0] = {"bin.zip", binZip, false, false};
    bundleEntries[1] = {"media.zip", mediaZip, false, false};
    bundleEntries[2] = {"7za.exe", extractor, false, true};
    // The order is needed: the inner archives must be complete before AddManifest signs their
    // bytes, and the manifest must be in the list before the bundle is written. The first failure
    // skips the rest.
    if (!WriteZip(binZip, binEntries, time, &error) || !WriteZip(mediaZip, mediaEntries, time, &error) ||
        (!o.packageKey.empty() && !AddManifest(o, parts, &bundleEntries, &error)) ||
        !WriteZip(bundle, bundleEntries, time, &error)) {
        problems->push_back(error);
        return false;
    }
    std::error_code ec;
    // Until this rename the output path is untouched, so a failed build leaves an older package
    // there as it was.
    fs::rename(bundle, o.output, ec);
    if (ec) {
        problems->push_back("cannot write " + PathText(o.output) + ": " + ec.message());
        return false;
    }
    return true;
}

namespace {

// The programs at the top of an archive, as stored.
std::vector<std::string> TopPrograms(const std::string& zipBytes)
{
    std::vector<std::string> programs;
    archive::MemoryZipSource source(zipBytes.data(), zipBytes.size());
    if (unzFile zip = unzOpen2_64("bin.zip", source.Functions())) {
        for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
            char name[260];
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            const std::string n(name);
            // The length test keeps a bare ".exe" from counting as a program.
            if (n.find('/') == std::string::npos && n.find('\\') == std::string::npos && n.size() > 4 &&
                Lower(n.substr(n.size() - 4)) == ".exe") {
                programs.push_back(n);
            }
        }
        unzClose(zip);
    }
    return programs;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Names that do not fit in a path below the folder the tail installs the archive into, with
// room for the ".old" name of a file in use.
void CheckNameLengths(const std::string& label, const ArchiveView& view, const std::wstring& folder, CheckReport* report)
{
    // 259 is the Windows path limit of 260 without the ending null, and 4 is the length of ".old".
    // A backend name of 10 characters makes the program folder 67 long and leaves 188.
    const size_t room = 259 - 4 - folder.size();
    for (const archive::UnzipEntryInfo& e : view.entries) {
        if (e.name.size() <= room) continue;
        std::string shown = e.name;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        report->problems.push_back(label + ": " + shown + ": " + std::to_string(e.name.size()) +
                                   " characters; below the tail's folder " + tailtool::ToUtf8(folder) + " (" +
                                   std::to_string(folder.size()) + " characters) a name may have " + std::to_string(room));
    }
}

}  // namespace

// Goes from the outside in: the tail's launcher name, the bundle, its manifest, then the inner
// archives. It returns early only if the package cannot be read or extracted; otherwise later
// checks still run after a problem, so that one report covers them.
CheckReport Check(const fs::path& path, const CheckOptions& options)
{
    CheckReport report;
    std::string bytes;
    if (!ReadFile(path, &bytes)) {
        report.problems.push_back("cannot read " + PathText(path));
        return report;
    }
    TailParserST parser;
    if (options.tail != nullptr) parser.ParseTail(options.tail->ini);
    const TailData& tail = parser.Data();
    // The option names the launcher without ".exe", as the tail's SDL_NAME does; from here on the
    // name includes it.
    std::string launcher = options.launcher.empty() ? "" : options.launcher + ".exe";
    if (options.tail != nullptr) {
        const std::string sdl = tailtool::ToUtf8(tail.SDL_NAME.str());
        if (sdl.empty()) {
            report.problems.push_back("the tail has no SDL_NAME: the installer would start no client");
        } else if (!options.launcher.empty() && !EqualsNoCase(options.launcher, sdl)) {
            // On a mismatch the name from the command line stays in use for the checks of bin.zip.
            report.problems.push_back("--launcher " + options.launcher + " is not the tail's SDL_NAME " + sdl);
        } else {
            launcher = sdl + ".exe";
        }
    }

    const std::string label = PathText(path.filename());
    // The names to keep are in lower case because the dry run compares them with lower-cased
    // paths.
    const ArchiveView bundle =
        ReadArchive(label, bytes, {"bin.zip", "media.zip", "7za.exe", archive::kManifestName}, &report);
    if (!bundle.ok) return report;
    archive::PackageKey key;
    // The key is parsed only when the tail has one. A key that cannot be parsed is reported and
    // then treated like none, so the manifest's other findings still appear.
    const bool keyed = !tail.PACKAGE_KEY.empty() && archive::ParsePackageKey(tail.PACKAGE_KEY.view(), key);
    if (!tail.PACKAGE_KEY.empty() && !keyed) {
        report.problems.push_back("the tail's PACKAGE_KEY is no P-256 public key: the program refuses every package");
    }
    CheckBundleManifest(bundle, keyed ? &key : nullptr, &report);
    for (const char* name : {"bin.zip", "media.zip", "7za.exe"}) {
        if (Kept(bundle, name) == nullptr) report.problems.push_back(label + " has no " + name + " at its top");
    }
    CheckProgram("7za.exe", Kept(bundle, "7za.exe"), &report);

    if (const std::string* binBytes = Kept(bundle, "bin.zip")) {
        // Read before the full extraction, because the launcher's name may have to come from this
        // list and decides which bytes are kept.
        const std::vector<std::string> programs = TopPrograms(*binBytes);
        // Guessing is limited to checks without a tail: with one, an empty launcher name was
        // already reported.
        if (launcher.empty() && options.tail == nullptr) {
            // The launcher: the one program at the top.
            if (programs.size() == 1) launcher = programs[0];
            else if (programs.empty()) report.problems.push_back("bin.zip has no program at its top");
            else report.problems.push_back("bin.zip has several programs at its top: name the launcher with --launcher");
        }
        std::set<std::string> keep;
        // Without a launcher name nothing is kept, but the archive still goes through the whole
        // dry run.
        if (!launcher.empty()) keep.insert(Lower(launcher));
        const ArchiveView bin = ReadArchive("bin.zip", *binBytes, keep, &report);
        if (bin.ok && !launcher.empty()) {
            if (Kept(bin, launcher) == nullptr) {
                std::string why = "bin.zip has no launcher " + launcher;
                if (options.tail != nullptr) {
                    why += " (the tail's SDL_NAME is " + tailtool::ToUtf8(tail.SDL_NAME.str()) + "; the top of bin.zip holds " +
                           (programs.empty() ? std::string("no program") : Joined(programs)) +
                           "): the installation would end without a shortcut or a started client";
                }
                report.problems.push_back(why);
            }
            CheckProgram(launcher, Kept(bin, launcher), &report);
        }
        // Runs even if the archive failed above, since it needs only the names listed until then.
        if (options.tail != nullptr) CheckNameLengths("bin.zip", bin, TailProgramFolder(tail.BRAND_BACKEND_NAME.str()), &report);
    }
    if (const std::string* mediaBytes = Kept(bundle, "media.zip")) {
        // The dry run knows the icon by its backslash path, while HasEntry brings names to slashes
        // before comparing; hence the two spellings.
        const ArchiveView media = ReadArchive("media.zip", *mediaBytes, {"utils\\logo.ico"}, &report);
        if (media.ok && !HasEntry(media, "Utils/logo.ico")) {
            report.problems.push_back("media.zip has no Utils/logo.ico (the icon of the program list)");
        } else if (const std::string* icon = Kept(media, "utils\\logo.ico")) {
            std::string why;
            if (!IsIcon(*icon, &why)) report.problems.push_back("media.zip: Utils/logo.ico is " + why);
        }
        // Media files go to a different folder than the programs, so the room for a name is worked
        // out anew.
        if (options.tail != nullptr) CheckNameLengths("media.zip", media, TailMediaFolder(tail.BRAND_BACKEND_NAME.str()), &report);
    }
    if (options.tail != nullptr) {
        // A language of zero or above set in the tail wins; a negative value leaves the choice to
        // Default_LANG.
        const std::int32_t lang = tail.langId >= 0 ? tail.langId : tail.Default_LANG;
        const std::vector<tailtool::DrawnPackage> addresses = tailtool::PackageAddresses(options.tail->ini, lang);
        if (addresses.empty()) report.problems.push_back("the tail gives no package address for its default language");
        for (const tailtool::DrawnPackage& a : addresses) {
            // Goes to the listing, not to the problems: it shows how the draws spread over the
            // addresses and has no part in the verdict.
            report.listing.push_back("the tail fetches a package from " + a.url + " (" + std::to_string(a.draws) +
                                     " of 100 draws)");
        }
    }
    return report;
}

}  // namespace packtool
