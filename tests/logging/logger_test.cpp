/*
 * Runs the logger against the real log file and checks what arrives there. A test opens the
 * logger, takes a LogTail as its starting mark, logs, and then examines the text added since;
 * where the LogTail is made decides whether the opening banner counts. Expected prefixes come from
 * EntryPrefix, with the time stamp left out. The later tests take the log's named mutex on a
 * second thread, or append from several threads and processes at once, to check the locking
 * between writers.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "logging/log_entry.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using testutil::LogTail;

std::wstring SystemText(DWORD code)
{
    // The zeroed buffer yields an empty string if no text is found. Inserts are ignored because no
    // arguments are passed for placeholders such as %1.
    wchar_t buf[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x400, buf, 256, nullptr);
    return buf;
}

// Everything of an entry's prefix but its time stamp, which the test cannot know.
std::wstring PrefixAfterTime(const std::wstring& function, int line)
{
    // The time stamp takes 26 characters: 12 for [dd.mm.yyyy] and 14 for [hh:mm:ss.mmm]. The
    // thread ID is the caller's, so this must run on the thread that logged the entry.
    return logging::EntryPrefix({0, 0, 0, 0, 0, 0, 0}, GetCurrentThreadId(), function, line).substr(26);
}

class LoggerTest : public testing::Test {
protected:
    // Runs even after a failed ASSERT, so the next test does not inherit an open logger or its
    // category.
    void TearDown() override { CLogger::DeleteLogger(); }
};

TEST_F(LoggerTest, ExactBytesOfAnEntry)
{
    CLogger::InitializeLogger(1);
    // Made after InitializeLogger, so the opening banner is not among the entries and exactly one
    // is expected.
    LogTail tail;
    const std::wstring name(61, L'N');
    CLogger::Log(name.c_str(), 12345, false, L"value %d of %s", 7, L"seven");
    const std::wstring text = tail.Text();
    ASSERT_EQ(1u, tail.Entries().size());
    EXPECT_TRUE(std::regex_match(text.substr(0, 26), std::wregex(LR"(\[\d\d\.\d\d\.\d{4}\]\[\d\d:\d\d:\d\d\.\d{3}\])")));
    EXPECT_EQ(PrefixAfterTime(name, 12345) + L" data: [Installer] value 7 of seven\r\n", text.substr(26));
    EXPECT_NE(std::wstring::npos, text.find(name + L"(Ln:12345)"));
}

TEST_F(LoggerTest, FileIsUtf16WithoutByteOrderMark)
{
    CLogger::InitializeLogger(1);
    const std::vector<char> bytes = testutil::ReadBytes(testutil::LogFilePath());
    ASSERT_GE(bytes.size(), 4u);
    // '[' followed by a zero byte is the first character in little-endian UTF-16; a byte order
    // mark would put FF FE here instead.
    EXPECT_EQ('[', bytes[0]);
    EXPECT_EQ('\0', bytes[1]);
    EXPECT_EQ(0u, bytes.size() % 2);
}

TEST_F(LoggerTest, ErrorCodeGivesASecondLineWithTheSystemText)
{
    CLogger::InitializeLogger(1);
    LogTail tail;
    // Set directly before Log, because the file access of the steps above may change the thread's
    // last error.
    SetLastError(ERROR_ACCESS_DENIED);
    CLogger::Log(L"Caller::Fails", 88, true, L"open failed");
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << "the caller's error survives the call";
    const std::wstring text = tail.Text();
    const std::wstring prefix = PrefixAfterTime(L"Caller::Fails", 88);
    // If there were only one line, secondLine would equal text.size(), and the assertion below
    // stops the test before substr(secondLine + 26) could throw.
    const size_t secondLine = text.find(L"\r\n") + 2;
    ASSERT_LT(secondLine, text.size());
    EXPECT_EQ(text.substr(0, 26), text.substr(secondLine, 26)) << "both lines carry the same prefix";
    EXPECT_EQ(prefix + L"       Framework Error Code: 5 (0x5) , Text = " + SystemText(5), text.substr(secondLine + 26));
}

TEST_F(LoggerTest, FlagWithoutAnErrorGivesNoSecondLine)
{
    CLogger::InitializeLogger(1);
    LogTail tail;
    SetLastError(0);
    CLogger::Log(L"Caller::Fine", 1, true, L"no error");
    const std::wstring text = tail.Text();
    // The first line break is also the end of the text, so there is just one line. An empty text
    // fails too: size() - 2 wraps to a huge number that differs from npos.
    EXPECT_EQ(text.size() - 2, text.find(L"\r\n"));
    EXPECT_EQ(std::wstring::npos, text.find(L"Framework Error Code"));
}

TEST_F(LoggerTest, UndecodableCodeGivesOneFollowUpEntryOnly)
{
    CLogger::InitializeLogger(1);
    LogTail tail;
    // A code the system has no text for. The entry itself is still written, but the error line is
    // replaced by a second entry that the logger writes under its own name.
    SetLastError(0x2AAAAAAA);
    CLogger::Log(L"Caller::Odd", 2, true, L"odd code");
    const std::vector<std::wstring> entries = tail.Entries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(std::wstring::npos, entries[0].find(L"Framework Error Code"));
    EXPECT_NE(std::wstring::npos, entries[1].find(L"CLogger::WriteLog"));
    // The reported line number is part of the expected text, so it has to be changed here if the
    // logger's changes.
    EXPECT_NE(std::wstring::npos, entries[1].find(L"(Ln: 226)"));
    EXPECT_NE(std::wstring::npos,
              entries[1].find(L"WriteLog - Error while trying to get Error code and text! Failed with Error code "));
    EXPECT_EQ(std::wstring::npos, entries[1].find(L"Failed with Error code 0 (0x0)"))
        << "the follow-up names the decoding's own failure";
}

TEST_F(LoggerTest, MessageIsCutAt2047Characters)
{
    CLogger::InitializeLogger(1);
    LogTail tail;
    const std::wstring huge(5000, L'm');
    CLogger::Log(L"Caller::Huge", 3, false, L"%s", huge);
    const std::wstring text = tail.Text();
    const std::wstring marker = L"[Installer] ";
    const size_t start = text.find(marker) + marker.size();
    // Comparing everything after the category shows that the line break still follows the cut
    // message and that none of the other 2953 characters spill over.
    EXPECT_EQ(std::wstring(2047, L'm') + L"\r\n", text.substr(start));
}

TEST_F(LoggerTest, CategoryFourStaysModeless)
{
    // Made before InitializeLogger here, so that both banners count: opening, entry, closing.
    LogTail tail;
    // CategoryText gives nullptr for 4, and the logger then keeps the [Modeless] category.
    CLogger::InitializeLogger(4);
    CLogger::Log(L"Caller::Blocked", 4, false, L"entry");
    CLogger::DeleteLogger();
    const std::vector<std::wstring> entries = tail.Entries();
    ASSERT_EQ(3u, entries.size());
    for (const std::wstring& e : entries) EXPECT_NE(std::wstring::npos, e.find(L" data: [Modeless] ")) << e;
    EXPECT_NE(std::wstring::npos, entries[0].find(L"Initializing Logger For [Modeless]"));
    EXPECT_NE(std::wstring::npos, entries[2].find(L"Finalizing Logger For [Modeless]"));
}

TEST_F(LoggerTest, LoggingBeforeInitialisationCreatesFolderAndBanner)
{
    // The logger must be closed first: the opening banner expected below is written only when Log
    // has to open it.
    CLogger::DeleteLogger();
    testutil::RemoveTree(testutil::LogFolderPath());
    ASSERT_FALSE(testutil::FileExists(testutil::LogFolderPath()));
    CLogger::Log(L"Caller::Early", 5, false, L"first words");
    // The folder was just removed, so the log is new and can be read from its start.
    const std::vector<std::wstring> entries = testutil::SplitEntries(testutil::ReadLog(0));
    ASSERT_EQ(2u, entries.size());
    EXPECT_NE(std::wstring::npos, entries[0].find(L"CLogger::InitializeLogger"));
    EXPECT_NE(std::wstring::npos, entries[0].find(L"(Ln:  49) data: [Modeless] " + std::wstring(42, L'>') +
                                                  L" Initializing Logger For [Modeless] "));
    EXPECT_NE(std::wstring::npos, entries[1].find(L"[Modeless] first words"));
}

TEST_F(LoggerTest, AbandonedMutexDoesNotLockTheLog)
{
    CLogger::InitializeLogger(1);
    // Every wait is bounded: a process of another run that holds the log's mutex must fail the
    // test, not hang it.
    DWORD taken = WAIT_FAILED;
    // OpenMutexW finds the mutex only because InitializeLogger has run. The logger's own handle
    // also keeps it in existence after this thread closes m, so its abandoned state lasts until
    // the next wait.
    std::thread holder([&taken] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"InstallerLogMutex_3E2223C4_D199_47a3_8188_795EE2A5BB65");
        taken = WaitForSingleObject(m, 30000);
        CloseHandle(m);  // the thread ends owning it: the mutex is abandoned
    });
    holder.join();
    ASSERT_TRUE(taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) << "the log's mutex stayed taken";
    LogTail tail;
    // The first wait on an abandoned mutex returns WAIT_ABANDONED, which grants ownership just as
    // WAIT_OBJECT_0 does. A logger accepting only the latter would lose this entry.
    CLogger::Log(L"Caller::AfterAbandon", 6, false, L"one");
    CLogger::Log(L"Caller::AfterAbandon", 7, false, L"two");
    EXPECT_EQ(2u, tail.Entries().size());
}

TEST_F(LoggerTest, EntryIsDroppedWhenTheMutexStaysTaken)
{
    CLogger::InitializeLogger(1);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A mutex belongs to a thread and can be taken again by its owner, so a second thread has to
    // hold it for Log to be blocked here.
    std::thread holder([&] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"InstallerLogMutex_3E2223C4_D199_47a3_8188_795EE2A5BB65");
        const DWORD got = WaitForSingleObject(m, 30000);
        if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
            CloseHandle(m);
            return;
        }
        // Tells the test that the mutex is held. If it could not be taken, this event stays unset
        // and the wait below times out.
        SetEvent(taken);
        WaitForSingleObject(release, 30000);
        ReleaseMutex(m);
        CloseHandle(m);
    });
    if (WaitForSingleObject(taken, 30000) != WAIT_OBJECT_0) {
        // A std::thread must be joined before it is destroyed, and the events may be closed only
        // once the thread has stopped using them.
        holder.join();
        CloseHandle(taken);
        CloseHandle(release);
        FAIL() << "the log's mutex stayed taken";
    }
    LogTail tail;
    const DWORD start = GetTickCount();
    CLogger::Log(L"Caller::Blocked", 8, false, L"dropped");
    // Unsigned subtraction stays right if the tick count wraps: from 0xFFFFFF00 to 0xEA0 gives
    // 4000.
    const DWORD waited = GetTickCount() - start;
    SetEvent(release);
    holder.join();
    CloseHandle(taken);
    CloseHandle(release);
    // The lower bound proves that Log waited before giving up, with some slack for the coarse
    // steps of GetTickCount; the upper one proves that it does not wait for the holder's 30
    // seconds.
    EXPECT_GE(waited, 3900u);
    EXPECT_LT(waited, 10000u);
    EXPECT_TRUE(tail.Entries().empty());
}

// Two writer processes and four threads of this one append at once; every entry arrives whole.
TEST_F(LoggerTest, ConcurrentWritersNeitherTearNorLoseEntries)
{
    CLogger::InitializeLogger(1);
    LogTail tail;
    constexpr int kPerThread = 150;
    const std::wstring writer = testutil::ProgramFolder() + L"\\log_writer.exe";
    ASSERT_TRUE(testutil::FileExists(writer));
    std::vector<HANDLE> children;
    for (const wchar_t* tag : {L"procA", L"procB"}) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Asks each writer for three threads of kPerThread entries. The string is not const
        // because CreateProcessW may write to its command line.
        std::wstring line = base::Format(L"%s %s 3 %d", testutil::Quote(writer), tag, kPerThread);
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        children.push_back(pi.hProcess);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) CLogger::Log(L"Test::Writer", 10, false, L"self %d %d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    for (HANDLE h : children) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 120000));
        // Starts as a failure, so an exit code that cannot be read does not pass for success.
        DWORD code = 1;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(h);
    }

    // The whole entry must match, and the dot does not match a line break, so two entries run
    // together are caught. The group captures the message, such as "self 2 17".
    const std::wregex entryShape(
        LR"(\[\d\d\.\d\d\.\d{4}\]\[\d\d:\d\d:\d\d\.\d{3}\]  ThID:\d+ *  \S+ *\(Ln: *\d+\) data: \[\w+\] (.*)\r\n)");
    std::set<std::wstring> seen;
    size_t banners = 0;
    for (const std::wstring& e : tail.Entries()) {
        std::wsmatch m;
        ASSERT_TRUE(std::regex_match(e, m, entryShape)) << "torn entry";
        const std::wstring message = m[1];
        if (message.find(L"Logger For") != std::wstring::npos) {
            ++banners;
            continue;
        }
        EXPECT_TRUE(seen.insert(message).second) << "duplicate entry";
    }
    // Two processes with two banners each. This process wrote its opening banner before the
    // LogTail was made and writes its closing one in TearDown.
    EXPECT_EQ(4u, banners) << "each writer process opens and closes its logger";
    // 4 * 150 + 2 * 3 * 150 = 1500 distinct messages. With this total, finding each expected one
    // below leaves no room for a lost or altered entry.
    EXPECT_EQ(static_cast<size_t>(4 * kPerThread + 2 * 3 * kPerThread), seen.size());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(seen.count(base::Format(L"self %d %d", t, i)));
    }
    for (const wchar_t* tag : {L"procA", L"procB"}) {
        for (int t = 0; t < 3; ++t) {
            for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(seen.count(base::Format(L"%s %d %d", tag, t, i)));
        }
    }
}

}  // namespace
