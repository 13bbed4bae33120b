// The test package server (tools/package_server) started from a Windows test program under Wine
// (see support/unix_server.h for how such a server is started and stopped).
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/unix_server.h"

namespace testutil {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(const std::string& name) const;  // "" when absent; names in any case
};

class PackageServer {
public:
    PackageServer() = default;
    ~PackageServer() { Stop(); }
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    // root: the Unix folder of the files it serves with file=NAME (none: no files).
    bool Start(const std::string& root = std::string());
    // Speaks HTTPS with the certificate and key of that PEM file (a Unix path).
    bool StartTls(const std::string& pem);
    void Stop();
    int port() const { return server_.port(); }
    const std::string& failure() const { return server_.failure(); }
    // "http://127.0.0.1:PORT" + target
    std::wstring Url(const std::string& target) const;
    // "https://HOST:PORT" + target
    std::wstring HttpsUrl(const std::string& host, const std::string& target) const;
    // The requests whose target starts with prefix, in arrival order.
    std::vector<RecordedRequest> Requests(const std::string& prefix);

    // One server for the whole test program, started on first use, and again by a later use
    // when it has gone or did not start.
    static PackageServer& Shared();

private:
    UnixServer server_;
};

// The byte the server's generated bodies hold at an offset.
unsigned char PatternByte(std::uint64_t offset);
std::vector<char> PatternBytes(std::size_t size);

// A loopback port that nothing listens on (it was free a moment ago).
int UnusedPort();

}  // namespace testutil
