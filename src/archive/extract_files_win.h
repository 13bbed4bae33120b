// The real file system of an extraction, through the wide file API.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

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

}  // namespace Utils

namespace archive {

class Win32ExtractFiles : public IExtractFiles {
public:
    bool EntryNameToWide(const std::string& name, std::wstring* wide) override;
    PathKind Probe(const std::wstring& path) override;
    bool EnsureFolder(const std::wstring& path) override;
    bool EnsureParentFolder(const std::wstring& filePath) override;
    uint64_t FreeBytes(const std::wstring& folder) override;
    bool CreateOutput(const std::wstring& path) override;
    bool WriteOutput(const void* data, unsigned size) override;
    bool SetOutputTime(uint32_t dosDateTime) override { return Utils::ApplyEntryTime(output_.get(), dosDateTime); }
    void CloseOutput() override { output_.reset(); }
    // A ".old" name in a folder this extraction made, where no name that could be it was
    // written, is known to be absent: no lookup is paid for it.
    bool RemoveFile(const std::wstring& path) override;
    bool Rename(const std::wstring& from, const std::wstring& to) override;

private:
    struct KnownFolder {
        bool madeHere;         // created by this extraction, so it holds only what it wrote
        bool mayHoldOldNames;  // a name that MayAnswerToOldName was written into it
    };

    KnownFolder* FolderOf(const std::wstring& path);
    void NoteWritten(const std::wstring& path);

    base::FileHandle output_;
    // Folders made or found during this extraction: each file system call costs, under Wine
    // especially, and most entries share their folder with others.
    std::map<std::wstring, KnownFolder, std::less<>> folders_;
};

}  // namespace archive
