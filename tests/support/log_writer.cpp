// Test helper: appends "<tag> <thread> <n>" entries to the program's log from several threads.
//   log_writer TAG THREADS COUNT
#include <windows.h>

#include <cwchar>
#include <thread>
#include <vector>

#include "logging/logger.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 2;
    const std::wstring tag = argv[1];
    const int threads = _wtoi(argv[2]);
    const int count = _wtoi(argv[3]);
    CLogger::InitializeLogger(1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) CLogger::Log(L"LogWriter::Run", 20, false, L"%s %d %d", tag, t, i);
        });
    }
    for (auto& w : workers) w.join();
    CLogger::DeleteLogger();
    return 0;
}
