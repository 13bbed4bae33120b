// The work of the quenlo-pack command: the package bundle.zip from a client folder, and the
// installer's view of any package.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tailtool {
struct TailInput;
}

namespace packtool {

// The installation folder (with its "bin\") that every entry name must leave room for inside the
// 259 characters of a path: a user name of 20 characters and a back-end name of 40 under the
// roaming application data ("C:\Users\<user>\AppData\Roaming\Vesko\<back-end>\bin\" is 97).
constexpr size_t kInstallFolderBudget = 100;
// The extraction also needs room for the ".old" name of a file in use.
constexpr size_t kMaxEntryNameChars = 259 - 4 - kInstallFolderBudget;

// Why the product's extraction would refuse a stored entry name (slashes as separators), or
// empty when it takes it.
std::string NameRefusal(const std::string& name);

// A file or an empty folder of a client folder, under the name it gets in its archive.
struct SourceEntry {
    std::string name;  // slashes; a folder ends in one
    std::filesystem::path path;
    bool folder = false;
};

// Every file (and empty folder) below root in byte order of their names; refusals of names and of
// what is not a file are added to problems.
std::vector<SourceEntry> ListFolder(const std::filesystem::path& root, std::vector<std::string>* problems);

// An MS-DOS date and time (date in the high 16 bits) from seconds since 1970 (UTC). Times before
// 1980 give 1980-01-01.
uint32_t DosTime(int64_t unixSeconds);
// The entry time of every package: SOURCE_DATE_EPOCH when it is set, else 2000-01-01 00:00.
uint32_t PackageTime();

struct ZipInput {
    std::string name;
    std::filesystem::path path;  // empty for a folder entry
    bool folder = false;
    bool deflate = true;
};

// Writes the entries in the order given, all with the same time, through minizip's writer.
bool WriteZip(const std::filesystem::path& out, const std::vector<ZipInput>& entries, uint32_t dosTime,
              std::string* error);

// What a PE file says of itself: false with a reason when the bytes are no PE file.
bool IsPeFile(const std::string& bytes, std::string* why);
// True when the file carries an Authenticode signature (a certificate table of PKCS#7 data).
bool IsSigned(const std::string& bytes);
// False with a reason when the bytes are no icon file (a header of type 1 and a directory of
// images that lie inside the file).
bool IsIcon(const std::string& bytes, std::string* why);

// The folders a tail installs into, as long as they get on a machine whose user name has 20
// characters: the program folder (with its "bin\") and the media folder.
std::wstring TailProgramFolder(const std::wstring& backendName);
std::wstring TailMediaFolder(const std::wstring& backendName);

struct BuildOptions {
    std::filesystem::path bin, media, extractor, output;
    std::string launcher;  // without ".exe"
    std::filesystem::path cert, key;  // both empty: no signing
    bool allowUnsigned = false;       // pack programs that are not signed (the installer starts neither)
    std::filesystem::path packageKey;  // empty: no bundle.sig
    std::string version;               // the client version bundle.sig names
};

// Builds the package. On refusal or failure returns false with the reasons and leaves nothing
// behind (an earlier output stays as it was). Without signing, programs that are not signed are
// refused unless allowUnsigned. warnings are what the build let pass.
bool Build(const BuildOptions& options, std::vector<std::string>* problems, std::vector<std::string>* warnings);

struct CheckReport {
    std::vector<std::string> listing;   // the archives and their entries, one line each
    std::vector<std::string> problems;  // why the installer would refuse the package
    std::string version;                // the client version of its bundle.sig, when it has one
};

struct CheckOptions {
    std::string launcher;                      // without ".exe"; empty: the tail's SDL_NAME, else the one program at the top
    const tailtool::TailInput* tail = nullptr;  // the brand's tail: the package is checked against it
};

// The installer's view of a package made by any zip tool. With a tail whose PACKAGE_KEY is set,
// bundle.sig must be there and signed by that key; without one its signature is not checked.
CheckReport Check(const std::filesystem::path& bundle, const CheckOptions& options);

// Text of a path for messages and names: UTF-8.
std::string PathText(const std::filesystem::path& path);

bool ReadFile(const std::filesystem::path& path, std::string* bytes);

}  // namespace packtool
