#include "archive/install_async.h"

#include "archive/extract_files_win.h"
#include "archive/unzipper.h"

namespace VSInstall {

namespace {

struct ExtractionRequest {
    std::wstring destination;
    std::wstring archivePath;
    HWND window;
    int number;
};

class PostedEvents : public archive::IExtractEvents {
public:
    PostedEvents(HWND window, int number) : window_(window), number_(number) {}
    void OnEntryCount(long count) override { Post(kUnzipStartMessage, count); }
    void OnEntryDone(long done) override { Post(kUnzipStepMessage, done); }
    void Post(UINT message, long value)
    {
        if (window_) PostMessageW(window_, message, static_cast<WPARAM>(number_), static_cast<LPARAM>(value));
    }

private:
    HWND window_;
    int number_;
};

DWORD WINAPI ExtractionThread(void* parameter)
{
    ExtractionRequest* request = static_cast<ExtractionRequest*>(parameter);
    const int result = RunExtraction(request->destination, request->archivePath, request->window, request->number);
    delete request;
    return static_cast<DWORD>(result);
}

}  // namespace

int RunExtraction(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number,
                  unsigned blockSize)
{
    PostedEvents events(window, number);
    archive::Win32ExtractFiles files;
    archive::CUnzipper zip(files);
    zip.SetCopyBlockSize(blockSize);
    bool ok = zip.Open(archivePath.c_str()) && archive::ExtractAllEntries(zip, files, destination, events);
    zip.Close();
    // The archive goes only after a complete extraction, so that a failed one can be retried.
    if (ok) DeleteFileW(archivePath.c_str());
    events.Post(kUnzipCompleteMessage, ok ? 1 : 0);
    return ok ? 0 : -1;
}

bool InstallAsync(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number)
{
    auto* request = new ExtractionRequest{destination, archivePath, window, number};
    HANDLE thread = CreateThread(nullptr, 0, &ExtractionThread, request, 0, nullptr);
    if (!thread) {
        delete request;
        return false;
    }
    // Nobody waits for the thread: it frees its request itself and ends on its own.
    CloseHandle(thread);
    return true;
}

}  // namespace VSInstall
