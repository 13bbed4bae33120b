/*
 * Sends one HTTP request to an address and reports the status and length, throwing the body away.
 * Probe asks through Request, which is built on WinINet under Windows and on a curl child process
 * elsewhere; both fill a ProbeResult by the same rules, so Probe and DescribeProbe need not know
 * which ran. A result with answered false carries the reason in error.
 */
#include "tail_probe.h"

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. It hands curl our environment, and with it any
// proxy variables.
extern char** environ;
#endif

#include <cstdlib>
#include <vector>

#include "tail_tool.h"

namespace tailtool {

namespace {

// WinINet applies this to connecting and to receiving separately, while curl applies it to the
// whole transfer. A HEAD repeated as GET gets the full time again.
constexpr int kTimeoutSeconds = 20;

#ifdef _WIN32

// One request through WinINet, the library the program itself downloads with.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h) : h_(h) {}
    ~InternetHandle()
    {
        if (h_ != nullptr) InternetCloseHandle(h_);
    }
    // A copy would close the same handle twice.
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

ProbeResult Request(const std::string& url, bool head)
{
    ProbeResult r;
    r.method = head ? "HEAD" : "GET";
    const std::wstring wide = FromUtf8(url);
    URL_COMPONENTSW parts{};
    // WinINet requires the structure's size to be set before the call.
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {}, path[2048] = {};
    // A buffer with its length in characters asks for a copy of that part; a host or path too long
    // for its buffer makes the call fail.
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!InternetCrackUrlW(wide.c_str(), 0, 0, &parts)) {
        r.error = "not an address WinINet can read";
        return r;
    }
    // The three handles are destroyed in reverse order, so the request closes before its
    // connection and the connection before the session.
    InternetHandle session(InternetOpenW(L"quenlo-tail", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    const DWORD timeout = kTimeoutSeconds * 1000;
    // Set on the session before connecting, so that the handles made from it inherit the limits.
    InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, const_cast<DWORD*>(&timeout), sizeof timeout);
    InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, const_cast<DWORD*>(&timeout), sizeof timeout);
    InternetHandle connection(InternetConnectW(session.get(), host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    // The reload flag makes the server answer instead of the local cache. HTTPS has to be asked
    // for by flag as well, not only by port.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                        (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    InternetHandle request(HttpOpenRequestW(connection.get(), head ? L"HEAD" : L"GET", path, nullptr, nullptr, nullptr, flags, 0));
    if (request.get() == nullptr || !HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
        r.error = "cannot reach the host (system error " + std::to_string(GetLastError()) + ")";
        return r;
    }
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        r.error = "no HTTP status";
        return r;
    }
    r.answered = true;
    r.status = static_cast<int>(status);
    // Read as text, because the numeric form is a 32-bit value and would not hold a length of 4 GB
    // or more. The size passed is in bytes, not characters.
    wchar_t length[32] = {};
    DWORD lengthSize = sizeof length;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr)) {
        r.length = std::wcstoll(length, nullptr, 10);
    } else if (!head) {
        // Without a Content-Length, as in a chunked answer, the body is read just to count it; a
        // HEAD has no body and keeps -1.
        long long total = 0;
        char buffer[16384];
        DWORD got = 0;
        while (InternetReadFile(request.get(), buffer, sizeof buffer, &got) && got > 0) total += got;
        r.length = total;
    }
    return r;
}

#else

// curl is part of the tools' set-up; it speaks https:// as well as http://.
ProbeResult Request(const std::string& url, bool head)
{
    ProbeResult r;
    r.method = head ? "HEAD" : "GET";
    const std::string timeout = std::to_string(kTimeoutSeconds);
    std::vector<std::string> args = {"curl", "-sS", "-o", "/dev/null", "--max-time", timeout, "-w",
                                     "%{http_code} %{size_download} %header{content-length}"};
    if (head) args.push_back("-I");
    // Ends the options, so an address that begins with a dash is still taken as an address.
    args.push_back("--");
    args.push_back(url);
    std::vector<char*> argv;
    // The pointers lead into args, which must not change until the child has started.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        r.error = "cannot run curl";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go first, or the read loop would never see the end
    // of the output.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while (started == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (started != 0 || waitpid(pid, &status, 0) != pid) {
        r.error = "cannot run curl (is it installed?)";
        return r;
    }
    char* end = nullptr;
    // curl prints 000 when no HTTP answer came, and empty output also reads as 0.
    const long code = std::strtol(text.c_str(), &end, 10);
    if (code <= 0) {
        r.error = "cannot reach the host (curl exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return r;
    }
    r.answered = true;
    r.status = static_cast<int>(code);
    // Each call goes on where the last one stopped. "200 512 " gives 200, then 512, then no
    // digits, so after equals end: a GET reports 512 and a HEAD -1. "200 0 1234" reports 1234.
    const long long received = std::strtoll(end, &end, 10);
    char* after = nullptr;
    const long long header = std::strtoll(end, &after, 10);
    r.length = after != end ? header : head ? -1 : received;
    return r;
}

#endif

}  // namespace

// The GET result replaces the HEAD result whole, its method included. Any other status, such as
// 404, stands as the answer, and a host that gave none is not asked again.
ProbeResult Probe(const std::string& url)
{
    ProbeResult r = Request(url, true);
    // Some servers refuse HEAD; they are asked again with GET.
    if (r.answered && (r.status == 405 || r.status == 501)) r = Request(url, false);
    return r;
}

// A length of 0 is printed; only a negative one, meaning unknown, is left out.
std::string DescribeProbe(const ProbeResult& r)
{
    if (!r.answered) return "no answer: " + r.error;
    std::string text = r.method + " " + std::to_string(r.status);
    if (r.length >= 0) text += ", " + std::to_string(r.length) + " bytes";
    return text;
}

}  // namespace tailtool
