/*
 * Checks that a program is started only when its code signature holds, and that the file cannot be
 * swapped between the check and the start. The fixture copies a signed sample client to a
 * temporary folder; the client leaves a record file beside itself, which shows the command line it
 * got or, by its absence, that nothing ran. Some tests use the single call StartSignedProgram,
 * another goes through Open, Verify and Start on a HeldProgram.
 */
#include "sysutil/signed_program.h"

#include <gtest/gtest.h>

#include <string>

#include "support/win_test_util.h"

namespace {

using testutil::FileExists;
using Utils::SignedStart;

// The signed sample client lies in the package folder; the file of the same name directly in the
// program folder is the unsigned one.
std::wstring Package(const wchar_t* name) { return testutil::ProgramFolder() + L"\\package\\" + name; }

std::string ReadText(const std::wstring& path)
{
    const std::vector<char> bytes = testutil::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WaitAndClose(PROCESS_INFORMATION& p)
{
    // The client must have ended before its record is read, so the callers wait here first; 30
    // seconds bound the wait if it hangs.
    WaitForSingleObject(p.hProcess, 30000);
    CloseHandle(p.hThread);
    CloseHandle(p.hProcess);
}

class SignedProgram : public testing::Test {
protected:
    void SetUp() override
    {
        program = temp.Join(L"client.exe");
        record = temp.Join(L"client.record.txt");
        ASSERT_TRUE(CopyFileW(Package(L"sample_client.exe").c_str(), program.c_str(), FALSE));
    }
    // The sample client unsigned, and the signed program with one byte of its code changed.
    void MakeUntrustedCopies()
    {
        unsigned_ = temp.Join(L"unsigned.exe");
        ASSERT_TRUE(CopyFileW((testutil::ProgramFolder() + L"\\sample_client.exe").c_str(), unsigned_.c_str(), FALSE));
        changed = temp.Join(L"changed.exe");
        std::vector<char> bytes = testutil::ReadBytes(program);
        // XOR with a value other than zero changes the byte whatever it was, and the file keeps
        // its length, so the content alone differs from what was signed.
        bytes[0x400] ^= 0x5A;
        ASSERT_TRUE(testutil::WriteBytes(changed, bytes.data(), bytes.size()));
    }
    testutil::TempDir temp;
    std::wstring program, record, unsigned_, changed;
};

TEST_F(SignedProgram, ASignedProgramStartsWithItsQuotedPathAndTheArguments)
{
    PROCESS_INFORMATION started{};
    ASSERT_EQ(SignedStart::Started, Utils::StartSignedProgram(program, L" -installer Install -x", 0, &started));
    WaitAndClose(started);
    // The record's text up to folder= is compared whole, line end included, so a doubled or lost
    // blank between the quoted path and the arguments would show.
    EXPECT_EQ("command=\"" + std::string(program.begin(), program.end()) + "\" -installer Install -x\r\n",
              ReadText(record).substr(0, ReadText(record).find("folder=")));
}

TEST_F(SignedProgram, UnsignedChangedMissingOrUnfitProgramsAreNeverStarted)
{
    struct Case {
        const char* what;
        std::wstring path;
        SignedStart want;
    };
    // A failed ASSERT in a helper leaves only that helper; this macro ends the test too, so no
    // case runs on a missing copy.
    ASSERT_NO_FATAL_FAILURE(MakeUntrustedCopies());
    // NotTrusted is expected for a file that is there but fails its signature, NotOpened for a
    // path refused before that. The long name alone has 264 characters, past the 260 of MAX_PATH.
    const Case cases[] = {
        {"unsigned", unsigned_, SignedStart::NotTrusted},
        {"changed after signing", changed, SignedStart::NotTrusted},
        {"missing", temp.Join(L"none.exe"), SignedStart::NotOpened},
        {"longer than its buffer", temp.Join(std::wstring(260, L'x') + L".exe"), SignedStart::NotOpened},
        {"with a double quote", temp.Join(L"a\" \"b.exe"), SignedStart::NotOpened},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION started{};
        EXPECT_EQ(c.want, Utils::StartSignedProgram(c.path, L"", 0, &started)) << c.what;
        EXPECT_EQ(nullptr, started.hProcess) << c.what;
    }
    // A started one would have written its record within this time.
    Sleep(500);
    EXPECT_FALSE(FileExists(temp.Join(L"unsigned.record.txt")));
    EXPECT_FALSE(FileExists(temp.Join(L"changed.record.txt")));
    EXPECT_NE(ERROR_SUCCESS, Utils::VerifyCodeSignature(unsigned_));
    EXPECT_EQ(ERROR_SUCCESS, Utils::VerifyCodeSignature(program));
}

TEST_F(SignedProgram, ChecksBesideTheirSetUpAheadAreAsStrict)
{
    // The result is not tested, as an earlier test in the same process may already have made the
    // first call.
    Utils::PrepareSignatureChecks();
    // Once per process: a second call starts nothing.
    EXPECT_FALSE(Utils::PrepareSignatureChecks());
    ASSERT_NO_FATAL_FAILURE(MakeUntrustedCopies());
    // While the set-up may still run on its thread, and after it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ERROR_SUCCESS, Utils::VerifyCodeSignature(program)) << round;
        EXPECT_NE(ERROR_SUCCESS, Utils::VerifyCodeSignature(unsigned_)) << round;
        EXPECT_NE(ERROR_SUCCESS, Utils::VerifyCodeSignature(changed)) << round;
        Sleep(round == 0 ? 1000 : 0);
    }
}

TEST_F(SignedProgram, NobodyReplacesTheProgramBetweenTheCheckAndTheStart)
{
    const std::wstring other = temp.Join(L"other.exe");
    ASSERT_TRUE(CopyFileW((testutil::ProgramFolder() + L"\\sample_client.exe").c_str(), other.c_str(), FALSE));
    {
        // The inner braces matter: the file is let go when held is destroyed, and the replacement
        // after them must succeed.
        Utils::HeldProgram held;
        ASSERT_TRUE(held.Open(program));
        ASSERT_EQ(ERROR_SUCCESS, held.Verify());

        // Every way of putting another file there fails while the program is held.
        HANDLE writer = CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        // The request shares reading, writing and deleting, so its failure comes from the hold on
        // the file and not from its own sharing mode.
        EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(CopyFileW(other.c_str(), program.c_str(), FALSE));
        EXPECT_FALSE(MoveFileExW(other.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(MoveFileW(program.c_str(), temp.Join(L"moved.exe").c_str()));
        EXPECT_FALSE(DeleteFileW(program.c_str()));

        // The held file still starts, and it is the one checked.
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(held.Start(L" held", 0, &started));
        WaitAndClose(started);
        EXPECT_EQ(testutil::ReadBytes(Package(L"sample_client.exe")), testutil::ReadBytes(program));
        EXPECT_NE(std::string::npos, ReadText(record).find("\" held\r\n"));
    }
    // Let go, it can be replaced again.
    EXPECT_TRUE(MoveFileExW(other.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST_F(SignedProgram, TestProcessTellsRunningEndedAndUnknown)
{
    ASSERT_TRUE(testutil::WriteText(temp.Join(L"client.exitcode"), "3"));
    PROCESS_INFORMATION started{};
    ASSERT_EQ(SignedStart::Started, Utils::StartSignedProgram(program, L"", 0, &started));
    DWORD code = 99;
    Utils::ProcessState state = Utils::TestProcess(started.hProcess, &code);
    // Polls up to 1500 times at 20 ms, about 30 seconds, and stops at the first state other than
    // Running.
    for (int i = 0; i < 1500 && state == Utils::ProcessState::Running; ++i) {
        Sleep(20);
        state = Utils::TestProcess(started.hProcess, &code);
    }
    EXPECT_EQ(Utils::ProcessState::Ended, state);
    EXPECT_EQ(3u, code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    EXPECT_EQ(Utils::ProcessState::Unknown, Utils::TestProcess(nullptr, &code));

    // One that stays is running until it is ended.
    const std::wstring vesko = temp.Join(L"vesko.exe");
    ASSERT_TRUE(CopyFileW(program.c_str(), vesko.c_str(), FALSE));
    PROCESS_INFORMATION staying{};
    ASSERT_EQ(SignedStart::Started, Utils::StartSignedProgram(vesko, L" --stay-as-vesko", 0, &staying));
    EXPECT_EQ(Utils::ProcessState::Running, Utils::TestProcess(staying.hProcess, &code));
    TerminateProcess(staying.hProcess, 41);
    // TerminateProcess can return before the process is gone; without this wait the state could
    // still be Running.
    WaitForSingleObject(staying.hProcess, 30000);
    EXPECT_EQ(Utils::ProcessState::Ended, Utils::TestProcess(staying.hProcess, &code));
    EXPECT_EQ(41u, code);
    CloseHandle(staying.hThread);
    CloseHandle(staying.hProcess);
}

}  // namespace
