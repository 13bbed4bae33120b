#include "archive/install_async.h"

#include "archive/entry_helpers_win.h"
#include "archive/extract_files_win.h"
#include "archive/unzipper.h"
#include "base/win_handles.h"

namespace VSInstall {

namespace {

struct ExtractionRequest {
    std::wstring destination;
    std::wstring archivePath;
    HWND window;
    int number;
    HANDLE running;  // set once the thread runs; not touched after
};

class PostedEvents : public archive::IExtractEvents {
public:
    PostedEvents(HWND window, int number, archive::Win32ExtractFiles& files)
        : window_(window), number_(number), files_(files)
    {
    }
    void OnEntryCount(long count) override { Post(kUnzipStartMessage, count); }
    // After the entry's file is closed, by the thread that closes it.
    void OnEntryDone(long done) override
    {
        files_.PostAfterFinishing(window_, kUnzipStepMessage, static_cast<WPARAM>(number_), static_cast<LPARAM>(done));
    }
    void Post(UINT message, long value)
    {
        if (window_) PostMessageW(window_, message, static_cast<WPARAM>(number_), static_cast<LPARAM>(value));
    }

private:
    HWND window_;
    int number_;
    archive::Win32ExtractFiles& files_;
};

// Helpers pay for their threads and their readers of the archive only over many entries; the
// server they wait on answers about three threads at once.
int HelpersFor(uint64_t entries)
{
    constexpr uint64_t kHelpersFrom = 32;
    constexpr DWORD kMostHelpers = 3;
    if (entries < kHelpersFrom) return 0;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD others = system.dwNumberOfProcessors > 1 ? system.dwNumberOfProcessors - 1 : 0;
    return static_cast<int>(others < kMostHelpers ? others : kMostHelpers);
}

DWORD WINAPI ExtractionThread(void* parameter)
{
    ExtractionRequest* request = static_cast<ExtractionRequest*>(parameter);
    SetEvent(request->running);
    const int result = RunExtraction(request->destination, request->archivePath, request->window, request->number);
    delete request;
    return static_cast<DWORD>(result);
}

}  // namespace

int RunExtraction(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number,
                  unsigned blockSize)
{
    archive::Win32ExtractFiles files(destination);
    PostedEvents events(window, number, files);
    archive::CUnzipper zip(files);
    zip.SetCopyBlockSize(blockSize);
    bool ok = zip.Open(archivePath.c_str()) &&
              archive::ExtractAllEntriesWithHelpers(zip, files, archivePath.c_str(), blockSize,
                                                    HelpersFor(zip.EntryCount()), destination, events);
    // Every file closed and every step posted before the end is told.
    files.WaitForFinishing();
    zip.Close();
    // The archive goes only after a complete extraction, so that a failed one can be retried.
    if (ok) DeleteFileW(archivePath.c_str());
    events.Post(kUnzipCompleteMessage, ok ? 1 : 0);
    return ok ? 0 : -1;
}

bool InstallAsync(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number)
{
    base::KernelHandle running(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!running) return false;
    auto* request = new ExtractionRequest{destination, archivePath, window, number, running.get()};
    base::KernelHandle thread(CreateThread(nullptr, 0, &ExtractionThread, request, 0, nullptr));
    if (!thread) {
        delete request;
        return false;
    }
    // A new thread runs only after every loaded library has seen it start, under the loader lock;
    // it is through that before the caller goes on. A thread that ended at once leaves too.
    const HANDLE started[2] = {running.get(), thread.get()};
    WaitForMultipleObjects(2, started, FALSE, INFINITE);
    // Nobody waits for the end: the thread frees its request itself and ends on its own.
    return true;
}

}  // namespace VSInstall
