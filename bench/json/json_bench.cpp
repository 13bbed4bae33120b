// Parses and writes a report-like document of about 1 MB with the program's JSON values and,
// side by side in the same run, with nlohmann::json; prints the times and their ratio.
// The program works on wide text, the peer on UTF-8: each gets the same (ASCII) document in its
// own form, and each writes compact text.
#include "json/json_node.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Generates a JSON text from a fixed seed, parses it once with each library and compares the event
// counts before anything is timed. The parse timings then build and destroy a tree in each run,
// while the write timings reuse the two trees from that first parse. All four timed steps add to
// one running total, which makes their results count as used and also decides the exit code.
std::string MakeDocument(std::size_t target)
{
    std::string s = "{\"BrandId\":\"quenlo-demo\",\"ClientVersion\":\"4.12.0.8\",\"events\":[";
    unsigned seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The shift drops the
        // low bits, the least random ones of such a generator, and leaves values from 0 to
        // 16777215.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    char buf[1024];
    // The size is checked before each event, so the text passes the target by at most one event
    // and the closing brackets.
    for (int i = 0; s.size() < target; ++i) {
        if (i) s += ',';
        std::snprintf(buf, sizeof buf,
                      "{\"EventTypeID\":%d,\"InstallationId\":\"%08x-%04x-%04x\",\"Stage\":\"P2DOWNLOAD\","
                      "\"DownloadTimeMs\":%u,\"Progress\":%u.%02u,\"Ratio\":%u.%06ue-%u,\"Retried\":%s,"
                      "\"InstallPath\":\"C:\\\\Program Files (x86)\\\\Quenlo\\\\Client %d\",\"Url\":"
                      "\"https:\\/\\/setup.example.invalid\\/Setups\\/b%u\\/bundle.zip\","
                      "\"UserName\":\"J\\u00f6rg \\u0141ukasz \\u4e2d\",\"ErrorText\":null,"
                      "\"MachineData\":{\"OsName\":\"Windows 10\",\"OsBuild\":19045,\"Is64\":true,"
                      "\"RamMb\":%u,\"Adapters\":[\"%02x:%02x:%02x:%02x:%02x:%02x\",\"00:00:00:00:00:00\"],"
                      "\"Disk\":{\"FreeMb\":%u,\"TotalMb\":512000}},\"Builds\":[%u,%u,%u,%u]}",
                      1 + next() % 12, next(), next() & 0xFFFF, next() & 0xFFFF, next() % 900000,
                      next() % 100, next() % 100, next() % 10, next() % 1000000, next() % 9,
                      (next() & 1) ? "true" : "false", i, next() % 100, 1024 + next() % 31744,
                      next() & 0xFF, next() & 0xFF, next() & 0xFF, next() & 0xFF, next() & 0xFF, next() & 0xFF,
                      next() % 400000, next() % 50, next() % 50, next() % 50, next() % 50);
        s += buf;
    }
    s += "]}";
    return s;
}

// Whatever f creates and destroys inside the call is part of its time. At least one run is needed;
// 21 runs give index 10, the exact middle.
template <class F>
double MedianMs(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    const std::string narrow = MakeDocument(1 << 20);
    // Widens byte by byte, which is correct only while the document is pure ASCII.
    const std::wstring wide(narrow.begin(), narrow.end());

    CJsonNode* ours = CJsonNode::ParseDocument(wide.c_str());
    nlohmann::json peer = nlohmann::json::parse(narrow);
    if (!ours || ours->GetKind() != JSON_OBJECT) {
        std::fprintf(stderr, "the document did not parse\n");
        return 1;
    }
    const std::size_t events = ours->GetMembers().at(L"events")->GetItems().size();
    if (events != peer["events"].size()) {
        std::fprintf(stderr, "the two parsers disagree\n");
        return 1;
    }
    std::size_t sink = 0;
    const double parseOurs = MedianMs(runs, [&] {
        CJsonNode* n = CJsonNode::ParseDocument(wide.c_str());
        sink += n->GetMembers().size();
        // Freed inside the timed step, because the peer's value is also destroyed before its step
        // ends.
        delete n;
    });
    const double parsePeer = MedianMs(runs, [&] {
        nlohmann::json j = nlohmann::json::parse(narrow);
        sink += j.size();
    });
    const double writeOurs = MedianMs(runs, [&] { sink += ours->ToText().size(); });
    const double writePeer = MedianMs(runs, [&] { sink += peer.dump().size(); });

    std::printf("document: %zu characters, %zu events; median of %d runs\n", narrow.size(), events, runs);
    std::printf("%-10s %12s %12s %8s\n", "", "CJsonNode", "nlohmann", "ratio");
    std::printf("%-10s %9.2f ms %9.2f ms %8.2f\n", "parse", parseOurs, parsePeer, parseOurs / parsePeer);
    std::printf("%-10s %9.2f ms %9.2f ms %8.2f\n", "write", writeOurs, writePeer, writeOurs / writePeer);
    // The ratio of the sums weighs each phase by its time: parse 10 against 20 ms and write 6
    // against 4 ms give 16 / 24 = 0.67, not the average of 0.5 and 1.5.
    std::printf("%-10s %9.2f ms %9.2f ms %8.2f\n", "both", parseOurs + writeOurs, parsePeer + writePeer,
                (parseOurs + writeOurs) / (parsePeer + writePeer));
    std::printf("(ratio = CJsonNode time / nlohmann time; below 1 is faster)\n");
    delete ours;
    // Exits with 0 when the total is not zero, as it is after any timed run.
    return sink == 0;
}
