// The real file system of an extraction, through the wide file API.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/unzipper.h"
#include "base/win_handles.h"

namespace Utils {

// Creates the folder and its missing parents; true when it exists as a folder afterwards.
bool EnsureFolder(const std::wstring& path);
// EnsureFolder for the folder part of a file path; a path without separator is false.
bool EnsureParentFolder(const std::wstring& filePath);
// Sets creation and last-write time to an MS-DOS date and time (high and low 16 bits) read as
// local time; the last-access time stays.
bool ApplyEntryTime(const std::wstring& filePath, uint32_t dosDateTime);
// The same for a file open with write access.
bool ApplyEntryTime(HANDLE file, uint32_t dosDateTime);
// An MS-DOS date and time read as local time (summer or winter time as at that date), as a file
// time.
bool EntryFileTime(uint32_t dosDateTime, FILETIME* utc);
// The time an extracted file gets: the entry's UTC time when it has one, else its MS-DOS time.
bool EntryFileTime(const archive::UnzipEntryInfo& entry, FILETIME* utc);

}  // namespace Utils

namespace archive {

// Finishes the files an extraction has written on a thread of its own: sets their time, closes
// them and posts what is asked after them, in the order handed over. Under Wine each of these
// is a round trip to the server, and nothing the extraction does next needs their results; the
// hand-over itself takes no system call. The first few jobs run at once: a small archive (the
// loading page, the package) is done before a thread would have started. Without a thread it
// does everything at once.
class EntryFinisher {
public:
    EntryFinisher() = default;
    EntryFinisher(const EntryFinisher&) = delete;
    EntryFinisher& operator=(const EntryFinisher&) = delete;
    ~EntryFinisher();

    // Writes a copy of the bytes to the file; false once a write to it has failed (the ones
    // after a failed write are not made).
    bool Write(HANDLE file, const void* data, unsigned size);
    // Waits for the writes handed over; true when every one wrote all its bytes. The next file
    // starts with a clean slate.
    bool FinishWriting();
    // Takes the file; time may be null (the file keeps its times).
    void Close(HANDLE file, const FILETIME* time, const std::wstring& path);
    void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Returns once everything handed over is done.
    void Wait();
    // Whether a file handed over and maybe not yet closed could be the one path names: the same
    // path in any case, or any when path may be a short name.
    bool MayHold(const std::wstring& path);

private:
    struct Job {
        HANDLE file;
        char* data;  // a write's own copy of its bytes, freed when done; null for the others
        unsigned size;
        bool close;
        FILETIME time;
        bool setTime;
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    static constexpr int kSlots = 4;
    static constexpr int kRunAtOnce = 8;

    void HandOver(const Job& job);
    void Run(const Job& job);
    static DWORD WINAPI Thread(void* self);
    void Loop();

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    Job jobs_[kSlots] = {};
    int first_ = 0;
    int count_ = 0;
    bool busy_ = false;  // the thread is running a job it has taken
    bool writeFailed_ = false;
    bool stopping_ = false;
    HANDLE thread_ = nullptr;
    bool noThread_ = false;
    int handedOver_ = 0;
    // The paths of the last files handed over since everything was done: no more can be open
    // than there are slots, and one more that the thread runs.
    std::wstring recent_[kSlots + 1];
    int recentCount_ = 0;
    int recentNext_ = 0;
};

// Nothing is written under another name than the one the entry shows: a file or folder the file
// system finds under an entry's name but shows under another (a short name such as IMPORT~1.CFG
// of ImportantSettings.cfg) is refused, neither written, moved nor deleted. The folders above
// the destination are the caller's and are not asked.
class Win32ExtractFiles : public IExtractFiles {
public:
    explicit Win32ExtractFiles(std::wstring destination = std::wstring());
    bool EntryNameToWide(const std::string& name, bool utf8, std::wstring* wide) override;
    PathKind Probe(const std::wstring& path) override;
    bool EnsureFolder(const std::wstring& path) override;
    bool EnsureParentFolder(const std::wstring& filePath) override;
    uint64_t FreeBytes(const std::wstring& folder) override;
    bool CreateOutput(const std::wstring& path) override;
    // The bytes are written by the finisher while the next block is read.
    bool WriteOutput(const void* data, unsigned size) override;
    bool FinishWriting() override { return finisher_.FinishWriting(); }
    // The time is set and the file closed by the finisher.
    bool SetOutputTime(const UnzipEntryInfo& entry) override;
    void CloseOutput() override;
    // A ".old" name in a folder this extraction made, where no name that could be it was
    // written, is known to be absent: no lookup is paid for it.
    bool RemoveFile(const std::wstring& path) override;
    bool Rename(const std::wstring& from, const std::wstring& to) override;

    // Posted once the files handed over before are finished.
    void PostAfterFinishing(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void WaitForFinishing() { finisher_.Wait(); }

    // Whether the file path names cannot exist yet, so that writing it anew loses nothing: its
    // folder was made by this extraction and holds no name a ".old" lookup could find; the
    // file name is no such name either. Files of the same name written before make the
    // creation of a new one fail, which tells them.
    bool IsInNewFolder(const std::wstring& path);
    // How many folders this extraction has made, and taking back the ones made after the first
    // count of them (they must be empty), newest first.
    size_t FoldersMade() const { return madeOrder_.size(); }
    void RemoveFoldersMadeAfter(size_t count);

private:
    struct KnownFolder {
        bool madeHere;         // created by this extraction, so it holds only what it wrote
        bool mayHoldOldNames;  // a name that MayAnswerToOldName was written into it
    };

    KnownFolder* FolderOf(const std::wstring& path);
    void NoteWritten(const std::wstring& path);
    // Whether the folder lies below the destination, where every name is the archive's.
    bool IsBelowDestination(std::wstring_view folder) const;
    bool OpenOutput(const std::wstring& path);

    std::wstring destination_;
    base::FileHandle output_;
    std::wstring outputPath_;
    FILETIME outputTime_{};
    bool outputTimeSet_ = false;
    // Folders made or found during this extraction: each file system call costs, under Wine
    // especially, and most entries share their folder with others.
    std::map<std::wstring, KnownFolder, std::less<>> folders_;
    std::vector<std::wstring> madeOrder_;
    // Last, so that it finishes its files before the rest goes.
    EntryFinisher finisher_;
};

}  // namespace archive
