/*
 * Tests the address list twice: in process, by comparing the rows built from an edited tail, and
 * from outside, by running the command-line tool against a loopback HTTP server. The second test
 * fills a temporary folder, has a Python child process serve it, and writes a tail whose hosts
 * point there. The server has to start before the tail is written, because its port is part of the
 * addresses.
 */
#include "tail_urls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "config/ini_file.h"
#include "tail_test_tails.h"

namespace {

namespace fs = std::filesystem;
using tailtest::CompleteTail;
using tailtest::WithSection;

// Flattens each row to one string so that whole lists can be compared; an empty note drops its
// parentheses too. The posted flag is not in the text, so these comparisons don't cover it.
std::vector<std::string> Lines(const std::vector<tailtool::TailAddress>& addresses)
{
    std::vector<std::string> lines;
    for (const auto& a : addresses) lines.push_back(a.what + ": " + a.url + (a.note.empty() ? "" : "  (" + a.note + ")"));
    return lines;
}

TEST(TailUrls, EveryLanguageAndDrawWithItsAddresses)
{
    // The percentages 30 and 70 add up to 100, so the 100 draws split into exactly those counts.
    // German has a single entry, which takes all 100.
    std::string tail = WithSection(CompleteTail(), "SETUPS",
                                   "4.mlcA=p-1-en-4-7.24-0-26\r\n4.mlcB=p-1-en-4-7.6-1-1\r\n4.mlcA.Percentage=30\r\n"
                                   "4.mlcB.Percentage=70\r\n4.mlcA.TestVer=1\r\n4.mlcB.TestVer=2\r\n"
                                   "4.de=p-1-de-4-7.24-0-26-replayer\r\n");
    // 99 has no language code, so no package row is expected for it.
    tail = WithSection(tail, "LANGUAGES", "value=0,7,99\r\n");
    tail = WithSection(tail, "INSTALLER_HOST_URL_AB", "value1=a\r\nvalue2=b\r\n");
    IniFile ini;
    ini.Parse(tail);
    const std::string setups = "https://setups.test/Setups/Glimmer/";
    const std::vector<std::string> expected = {
        "page: https://pages.test/installer/v2/Glimmer/a/index.html  (variant a)",
        "page: https://pages.test/installer/v2/Glimmer/b/index.html  (variant b)",
        "update page: https://pages.test/installer/v2/Glimmer/a/index.html  (variant a)",
        "update page: https://pages.test/installer/v2/Glimmer/b/index.html  (variant b)",
        "package en: " + setups + "en/p-1-en-4-7.24-0/26/GIB/bundle.zip  (30 of 100 draws)",
        "package en direct: " + setups + "en/p-1-en-4-7.24-0/26/GIB/bundle.zip",
        "package en: " + setups + "en/p-1-en-4-7.6-1/1/GIB/bundle.zip  (70 of 100 draws)",
        "package en direct: " + setups + "en/p-1-en-4-7.6-1/1/GIB/bundle.zip",
        "package de: " + setups + "de/p-1-de-4-7.24-0-replayer/26/GIB/bundle.zip  (100 of 100 draws)",
        "package de direct: " + setups + "de/p-1-de-4-7.24-0-replayer/26/GIB/bundle.zip",
        "report: https://reports.test/r  (REPORTING_URL)",
        "log collector: https://logs.test/collect  (ELASTIC_REPORTS url)",
    };
    // Comparing the whole vector makes the order of the rows part of what is tested.
    EXPECT_EQ(expected, Lines(tailtool::Addresses(ini)));

    IniFile none;
    none.Parse("[LANG]\nvalue=fr\n[SKIN]\nvalue=4\n");
    const std::vector<tailtool::TailAddress> empty = tailtool::Addresses(none);
    // No LANGUAGES offers English beside the tail's language.
    ASSERT_EQ(6u, empty.size());
    // The six rows are page, update page, package fr, package en, report and log collector, which
    // puts the languages at indexes 2 and 3.
    EXPECT_EQ("page: ", Lines(empty)[0]);
    // Three spaces, because the one after the colon is followed by an empty URL and then the two
    // before the note.
    EXPECT_EQ("package fr:   (no setup found)", Lines(empty)[2]);
    EXPECT_EQ("package en:   (no setup found)", Lines(empty)[3]);
}

// A loopback server that answers HEAD for packages, only GET for pages and neither for reports.
const char kServer[] = R"(
import http.server, sys
class H(http.server.SimpleHTTPRequestHandler):
    def do_HEAD(self):
        if self.path.startswith('/report'): return self.send_error(405)
        if self.path.endswith('.html'): return self.send_error(501)
        super().do_HEAD()
    def do_GET(self):
        if self.path.startswith('/report'): return self.send_error(405)
        super().do_GET()
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), lambda *a, **k: H(*a, directory=sys.argv[1], **k))
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs kServer in a child process for as long as the object lives. The script prints its port
// after the socket is bound and listening, so once the constructor has read a port, requests can
// be sent. The port stays 0 when the pipe, the fork or the start of Python fails.
class Server {
public:
    explicit Server(const fs::path& root)
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The script prints its port to standard output, which is now the pipe.
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/python3", "python3", "-c", kServer, root.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and ending the child closes the pipe, so the parent
            // reads end of file.
            _exit(127);
        }
        // While the parent held this write end open, a child that died without printing would
        // leave the read below waiting for ever.
        close(out[1]);
        char buf[16] = {};
        // Reads byte by byte up to the newline and stores at most 15 bytes, so the zero-filled
        // buffer stays terminated: "43121\n" gives port 43121.
        for (std::size_t n = 0; n + 1 < sizeof buf && read(out[0], buf + n, 1) == 1 && buf[n] != '\n'; ++n) {
        }
        close(out[0]);
        port_ = std::atoi(buf);
    }
    ~Server()
    {
        // The check matters because kill with -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs the tool through the shell and returns standard output and standard error together. The
// shell splits args at spaces, so a path in it must contain none.
std::string RunTool(const std::string& args, int* status)
{
    FILE* p = popen((std::string(QUENLO_TAIL_BINARY) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = WEXITSTATUS(pclose(p));
    return out;
}

TEST(TailUrls, ProbeAsksEachServerAndReportsStatusAndLength)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quenlo_tail_urls_" + std::to_string(getpid()));
    fs::create_directories(dir / "www/Glimmer");
    fs::create_directories(dir / "www/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB");
    // The sizes are checked later: this page is 13 bytes and the package 1234.
    std::ofstream(dir / "www/Glimmer/index.html", std::ios::binary) << "<html></html>";
    std::ofstream(dir / "www/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip", std::ios::binary) << std::string(1234, 'z');
    Server server(dir / "www");
    ASSERT_GT(server.port(), 0);
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());

    std::string tail = CompleteTail();
    for (const char* section : {"INSTALLER_HOST_URL", "SETUP_HOST_URL", "REPORTING_URL", "INSTALLER_HOST_VER"}) {
        tail = WithSection(tail, section, "");
    }
    // Without the two variants there is one page row, and its address has no variant folder.
    tail = WithSection(tail, "INSTALLER_HOST_URL_AB", "");
    // The update page takes its host from the default, so that has to point to the loopback server
    // as well.
    tail = WithSection(tail, "DEFAULTS", "Default_SKIN=4\r\nDefault_LANG=0\r\nDefault_INSTALLER_HOST_URL=" + host + "/\r\n");
    tail += "[INSTALLER_HOST_URL]\r\nvalue=" + host + "/\r\n[SETUP_HOST_URL]\r\nvalue=" + host +
            "\r\n[REPORTING_URL]\r\nvalue=" + host + "/report\r\n";
    // Nothing is expected to listen on port 1, which gives the case of a host that can't be
    // reached.
    tail = WithSection(tail, "ELASTIC_REPORTS", "url=http://127.0.0.1:1/collect\r\ntarget=g\r\n");
    tail = WithSection(tail, "LANGUAGES", "value=0,7\r\n");
    // Only the English package exists on disk, so the German one is answered with 404.
    tail = WithSection(tail, "SETUPS", "4.en=p-1-en-4-7.24-0-26\r\n4.de=p-1-de-4-7.24-0-26\r\n");
    const fs::path file = dir / "tail.ini";
    std::ofstream(file, std::ios::binary) << tail;

    int status = -1;
    const std::string out = RunTool("urls " + file.string() + " --probe", &status);
    // Three addresses fail: the German package, its direct address and the log collector. The
    // report's 405 doesn't count, since that address is posted to and the answer shows it is
    // there.
    EXPECT_EQ(1, status) << out;
    for (const std::string& line : {
             "page: " + host + "/Glimmer/index.html  -> GET 200, 13 bytes\n",
             "package en: " + host + "/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip  (100 of 100 draws)  -> HEAD 200, 1234 bytes\n",
             "package de: " + host + "/Setups/Glimmer/de/p-1-de-4-7.24-0/26/GIB/bundle.zip  (100 of 100 draws)  -> HEAD 404",
             "report: " + host + "/report  (REPORTING_URL)  -> GET 405",
             std::string("log collector: http://127.0.0.1:1/collect  (ELASTIC_REPORTS url)  -> no answer: cannot reach the host"),
             std::string("3 addresses did not answer as they must\n"),
         }) {
        // Each line is looked for on its own, so the order of the output isn't checked here.
        EXPECT_NE(std::string::npos, out.find(line)) << line << " in\n" << out;
    }
    // Without --probe nothing is asked.
    EXPECT_EQ(std::string::npos, RunTool("urls " + file.string(), &status).find("->"));
    // The missing package and the unreachable host don't affect the exit status when nothing is
    // probed.
    EXPECT_EQ(0, status);
    fs::remove_all(dir);
}

}  // namespace
