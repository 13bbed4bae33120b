// The entry loop of an extraction with helper threads that write new files side by side.
//
// Under Wine every file the extraction makes costs round trips to the server (create, write,
// time, close) and the data costs inflating; the server answers several threads at once, and
// the entries are independent of each other. So an entry whose file cannot exist yet goes to a
// helper, which reads it through a reader of its own and makes, writes, times and closes its
// file while this thread goes on to the next entries. The rest go in order on this thread, as
// ExtractAllEntries has them.
//
// The outcome is the one of ExtractAllEntries: entries are judged and announced in order, and
// when one of the helpers' entries did not succeed, everything the helpers wrote from it on
// (files and the folders made for the later ones) is taken back before that entry goes again
// the ordinary way, so that a failure leaves what it leaves in order.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "archive/extract_files_win.h"
#include "archive/unzipper.h"

namespace archive {

class EntryHelpers {
public:
    EntryHelpers() = default;
    EntryHelpers(const EntryHelpers&) = delete;
    EntryHelpers& operator=(const EntryHelpers&) = delete;
    // Stops the helpers; nothing may be handed over then (every entry settled).
    ~EntryHelpers();

    // Opens a reader of the archive for each helper and starts them; the number that run.
    int Start(const wchar_t* archivePath, unsigned blockSize, int helpers);

    // Entry index, at position, to path (its folder exists); made after foldersMade folders.
    void HandOver(long index, const unz64_file_pos& position, const std::wstring& path, size_t foldersMade);

    enum class Settled { Done, GoBack };
    // Announces the entries handed over that are done, oldest first, waiting until one more can
    // be handed over (all: until none is left). GoBack when the oldest one did not succeed: then every
    // entry handed over has been taken back, and that one is the next to go, in order.
    Settled Settle(bool all, Win32ExtractFiles& files, IExtractEvents& events, long* index, unz64_file_pos* position);

private:
    enum class Outcome { Pending, Written, NothingMade, Failed };
    struct Task {
        long index;
        unz64_file_pos position;
        std::wstring path;
        size_t foldersMade;
        Outcome outcome;
    };
    struct Helper;
    static constexpr int kMaxHelpers = 4;
    static constexpr int kSlots = 2 * kMaxHelpers;

    static DWORD WINAPI Thread(void* helper);
    void Loop(Helper& helper);
    void TakeBack(Win32ExtractFiles& files);

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE outcome_ = CONDITION_VARIABLE_INIT;
    Task tasks_[kSlots] = {};
    // Counts of entries handed over: settled < taken by a helper < handed over.
    unsigned settled_ = 0;
    unsigned taken_ = 0;
    unsigned handedOver_ = 0;
    int slots_ = 0;
    bool stopping_ = false;
    std::unique_ptr<Helper> helpers_[kMaxHelpers];
    int running_ = 0;
};

// ExtractAllEntries with up to helpers threads beside the calling one; the archive is opened
// again by each. Without helpers it is ExtractAllEntries.
bool ExtractAllEntriesWithHelpers(CUnzipper& zip, Win32ExtractFiles& files, const wchar_t* archivePath,
                                  unsigned blockSize, int helpers, const std::wstring& destination,
                                  IExtractEvents& events);

}  // namespace archive
