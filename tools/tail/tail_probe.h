// Asks a web server for an address the way a brand checks its hosts before going live: HEAD,
// and GET when the server does not answer HEAD.
#pragma once

#include <string>

namespace tailtool {

struct ProbeResult {
    bool answered = false;  // false: no HTTP answer (error says why)
    std::string method;     // "HEAD" or "GET"
    int status = 0;
    long long length = -1;  // Content-Length, or the bytes a GET received; -1 when not known
    std::string error;
};

ProbeResult Probe(const std::string& url);

// "HEAD 200, 1234 bytes", "GET 404", "no answer: ..."
std::string DescribeProbe(const ProbeResult& result);

}  // namespace tailtool
