/*
 * Runs the package server script through UnixServer and asks it over its line channel which
 * requests it has received. Start and StartTls differ only in the arguments they pass; Requests
 * sends one LOG command and reads the answer up to END. The pattern functions compute the expected
 * body bytes locally, so a test can check a download without a copy of the file.
 */
#include "download/package_server.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

#ifndef QUENLO_PYTHON
#error "the build names the Python interpreter (QUENLO_PYTHON)"
#endif
#ifndef QUENLO_PACKAGE_SERVER
#error "the build names the server script (QUENLO_PACKAGE_SERVER)"
#endif

namespace testutil {

std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (_stricmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "";
}

bool PackageServer::Start(const std::string& root)
{
    return server_.Start(QUENLO_PYTHON, QUENLO_PACKAGE_SERVER, root.empty() ? L"" : L"--root \"" + Widen(root) + L"\"");
}

bool PackageServer::StartTls(const std::string& pem)
{
    return server_.Start(QUENLO_PYTHON, QUENLO_PACKAGE_SERVER, L"--tls \"" + Widen(pem) + L"\"");
}

std::wstring PackageServer::HttpsUrl(const std::string& host, const std::string& target) const
{
    return L"https://" + Widen(host) + L":" + std::to_wstring(server_.port()) + Widen(target);
}

void PackageServer::Stop() { server_.Stop(); }

std::wstring PackageServer::Url(const std::string& target) const { return server_.Url(target); }

std::vector<RecordedRequest> PackageServer::Requests(const std::string& prefix)
{
    std::vector<RecordedRequest> out;
    if (!server_.Send("LOG " + prefix + "\n")) return out;
    std::string line;
    while (server_.ReadLine(line, 10000) && line != "END") {
        if (line.rfind("REQ ", 0) == 0) {
            // "REQ GET /a?x=1" has its second space at 7, giving method "GET" and target "/a?x=1".
            // The H lines that follow belong to this request until the next REQ.
            const size_t space = line.find(' ', 4);
            out.push_back({line.substr(4, space - 4), line.substr(space + 1), {}});
        } else if (line.rfind("H ", 0) == 0 && !out.empty()) {
            const size_t colon = line.find(": ", 2);
            out.back().headers.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
        }
    }
    return out;
}

PackageServer& PackageServer::Shared()
{
    static PackageServer server;
    // Runs at every use, and its result is dropped: a caller learns of a failed start from
    // failure().
    server.Start();
    return server;
}

unsigned char PatternByte(std::uint64_t offset)
{
    // The pattern repeats every 65521 bytes, so offsets 1 and 65522 both give 187. The reduced
    // offset also keeps the product far below the 64-bit limit.
    const std::uint64_t j = offset % 65521;
    return static_cast<unsigned char>(((j * 2654435761ull) >> 13) & 0xFF);
}

std::vector<char> PatternBytes(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(i));
    return bytes;
}

int UnusedPort()
{
    if (!InitSockets()) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Port 0 in the zeroed address lets the system choose a free one, which getsockname then reads
    // back.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

}  // namespace testutil
