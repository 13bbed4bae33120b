/*
 * Checks a program's Authenticode signature and starts the program while an open handle keeps its
 * file unchanged in between. StartSignedProgram runs the steps of HeldProgram in the order they
 * need: Open takes the handle, Verify has the trust check read through it, and Start launches the
 * same path. PrepareSignatureChecks is optional and only moves the set-up cost of the first check
 * to a background thread. TestProcess then tells whether a process is still running.
 */
#include "sysutil/signed_program.h"

#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include "sysutil/command_lines.h"

namespace Utils {

namespace {

struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type Invalid() { return nullptr; }
    // With flag 0 a certificate context that is still held stays valid after its store is closed.
    static void Close(Type h) { CertCloseStore(h, 0); }
};

struct CertificateTraits {
    using Type = PCCERT_CONTEXT;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CertFreeCertificateContext(h); }
};

struct ChainTraits {
    using Type = PCCERT_CHAIN_CONTEXT;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CertFreeCertificateChain(h); }
};

// The chain of a certificate of the root store, built by the default engine that the checks use:
// that opens the stores the engine keeps. No revocation is asked for, so nothing goes to the
// network.
void WarmChainEngine()
{
    const base::UniqueHandle<CertStoreTraits> roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots) return;
    // The first certificate is enough. It is not passed back to the enumeration, which would free
    // it, so the wrapper has to.
    const base::UniqueHandle<CertificateTraits> root(CertEnumCertificatesInStore(roots.get(), nullptr));
    if (!root) return;
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    base::UniqueHandle<ChainTraits> chain;
    // The result is dropped; what counts is that the engine has done its loading.
    CertGetCertificateChain(nullptr, root.get(), nullptr, nullptr, &parameters, 0, nullptr, chain.put());
}

DWORD WINAPI PrepareChecks(void*)
{
    // The policy flags are the first thing a check reads; reading them loads the trust library.
    DWORD flags = 0;
    WintrustGetRegPolicyFlags(&flags);
    WarmChainEngine();
    return 0;
}

// Set by the first PrepareSignatureChecks and not reset, even when the thread could not be made,
// so the preparation is tried once per process.
LONG prepared = 0;

}  // namespace

bool PrepareSignatureChecks()
{
    if (InterlockedExchange(&prepared, 1) != 0) return false;
    // Nobody waits for the thread; a check that comes before it is done only does its own set-up.
    const base::KernelHandle thread(CreateThread(nullptr, 0, &PrepareChecks, nullptr, 0, nullptr));
    // Closing the thread's handle on return does not end the thread.
    return thread.valid();
}

// Returns the code of WinVerifyTrust: 0 for a trusted file, otherwise the reason for the refusal.
LONG VerifyCodeSignature(const std::wstring& path, HANDLE file)
{
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    // With a null handle WinVerifyTrust opens the path itself; with a handle it reads the file the
    // caller holds.
    fileInfo.hFile = file == INVALID_HANDLE_VALUE ? nullptr : file;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is checked for the whole chain, which may need the network, so the call can take
    // a while.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;

    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    // The first call leaves state data allocated, which only this second call frees. It is needed
    // after a refusal too, and its own result is ignored.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return result;
}

bool HeldProgram::Open(const std::wstring& path)
{
    file_.reset();
    path_ = path;
    // A quote would end the quoted program name early in the command line that Start builds. The
    // error code is set by hand so that the caller finds a reason here as after a failed
    // CreateFileW.
    if (path.size() >= MAX_PATH || path.find(L'"') != std::wstring::npos) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    file_ = base::FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.valid();
}

LONG HeldProgram::Verify() const
{
    // Without a held file the answer is that of an unsigned one, so a failed Open cannot lead to a
    // success here.
    if (!file_) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    return VerifyCodeSignature(path_, file_.get());
}

// Verify's result is not remembered, so the caller must have checked it. arguments brings its own
// leading blank: " /x" for C:\App\a.exe gives "C:\App\a.exe" /x. After success the caller closes
// both handles in *started.
bool HeldProgram::Start(const std::wstring& arguments, DWORD creationFlags, PROCESS_INFORMATION* started) const
{
    if (!file_ || started == nullptr) return false;
    // CreateProcessW may write into its command line.
    std::wstring commandLine = sysutil::QuotedCommandLine(path_, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    *started = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr,
                          &startup, started) != FALSE;
}

SignedStart StartSignedProgram(const std::wstring& path, const std::wstring& arguments, DWORD creationFlags,
                               PROCESS_INFORMATION* started)
{
    HeldProgram program;
    if (!program.Open(path)) return SignedStart::NotOpened;
    const LONG trust = program.Verify();
    if (trust != ERROR_SUCCESS) {
        // The trust code is a return value; copying it puts it where failures of CreateFileW and
        // CreateProcessW leave theirs.
        SetLastError(static_cast<DWORD>(trust));
        return SignedStart::NotTrusted;
    }
    return program.Start(arguments, creationFlags, started) ? SignedStart::Started : SignedStart::NotCreated;
}

// Asks the wait first, because an exit code of 259 (STILL_ACTIVE) alone cannot be told from a
// running process. *exitCode has meaning only with Ended.
ProcessState TestProcess(HANDLE process, DWORD* exitCode)
{
    if (process == nullptr) return ProcessState::Unknown;
    switch (WaitForSingleObject(process, 0)) {
    case WAIT_TIMEOUT:
        return ProcessState::Running;
    case WAIT_OBJECT_0:
        return GetExitCodeProcess(process, exitCode) ? ProcessState::Ended : ProcessState::Unknown;
    default:
        return ProcessState::Unknown;
    }
}

}  // namespace Utils
