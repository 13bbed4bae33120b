// The relay's side of the program: the answers it makes of the harness's messages, and the
// link over a loopback socket that the test serves itself.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "json/json_node.h"
#include "relay/relay_link.h"
#include "support/line_server.h"
#include "sysutil/system_probes.h"
#include "ui/explorer.h"

namespace {

// The caller owns the returned node and deletes it.
CJsonNode* Parse(const wchar_t* text)
{
    CJsonNode* node = CJsonNode::ParseDocument(text);
    EXPECT_NE(nullptr, node) << text;
    return node;
}

TEST(RelayResult, ScriptValuesGiveTheTextsOfTheHostedControl)
{
    // true becomes -1, the value of VARIANT_TRUE. Doubles are cut towards zero, so 2.75 gives 2
    // and -2.75 gives -2, and 1e12, too big for 32 bits, gives 0. Results without a plain value
    // give 0 as well, while an empty string stays empty.
    const struct {
        const wchar_t* message;
        const wchar_t* text;
    } cases[] = {
        {L"{\"ok\":true,\"type\":\"string\",\"value\":\"750\"}", L"750"},
        {L"{\"ok\":true,\"type\":\"string\",\"value\":\"\"}", L""},
        {L"{\"ok\":true,\"type\":\"bool\",\"value\":true}", L"-1"},
        {L"{\"ok\":true,\"type\":\"bool\",\"value\":false}", L"0"},
        {L"{\"ok\":true,\"type\":\"none\"}", L"0"},
        {L"{\"ok\":true,\"type\":\"null\"}", L"0"},
        {L"{\"ok\":true,\"type\":\"int\",\"value\":-12}", L"-12"},
        {L"{\"ok\":true,\"type\":\"double\",\"value\":2.75}", L"2"},
        {L"{\"ok\":true,\"type\":\"double\",\"value\":-2.75}", L"-2"},
        {L"{\"ok\":true,\"type\":\"double\",\"value\":1e12}", L"0"},
        {L"{\"ok\":true,\"type\":\"object\"}", L"0"},
    };
    for (const auto& c : cases) {
        CJsonNode* node = Parse(c.message);
        // The preset text shows that a result is really written, even an empty one.
        std::wstring text = L"before";
        EXPECT_TRUE(relay::ResultText(*node, text)) << c.message;
        EXPECT_EQ(std::wstring(c.text), text) << c.message;
        delete node;
    }
    // Only a boolean true in "ok" counts as success: false, a missing member and the number 1 all
    // fail, and the caller's text is left as it was.
    for (const wchar_t* failed : {L"{\"ok\":false,\"why\":\"x\"}", L"{\"type\":\"string\",\"value\":\"1\"}",
                                  L"{\"ok\":1,\"type\":\"string\",\"value\":\"1\"}"}) {
        CJsonNode* node = Parse(failed);
        std::wstring text = L"before";
        EXPECT_FALSE(relay::ResultText(*node, text)) << failed;
        EXPECT_EQ(L"before", text);
        delete node;
    }
}

TEST(RelayEvent, ArgumentsSitWhereTheControlPutsThem)
{
    // NavigateError(pDisp, URL, Frame, StatusCode, Cancel): the dialog reads the status fourth
    // in script order.
    for (const auto& c : {std::pair<const wchar_t*, const wchar_t*>{L"404", L"404"},
                          {L"-2146697212", L"-2146697212"}, {L"\"gone\"", L"gone"}}) {
        // The status is spliced in as raw JSON, so 404 arrives as a number and "gone", with its
        // quotes, as a string.
        CJsonNode* node = Parse((std::wstring(L"{\"op\":\"event\",\"event\":271,\"url\":\"http://x/\",\"status\":") + c.first + L"}").c_str());
        relay::EventParams event(*node);
        // Deleted before the parameters are read, so EventParams must not point into the node.
        delete node;
        ASSERT_EQ(ui::kEventNavigateError, event.Event());
        DISPPARAMS& p = event.Params();
        ASSERT_EQ(5u, p.cArgs);
        // rgvarg holds the arguments in reverse, so the fourth of five is at index 5 - 4 = 1.
        // Likewise pDisp, the first, is at 4, the URL at 3 and Cancel, the last, at 0.
        EXPECT_EQ(std::wstring(c.second), ui::NavigationStatusText(p.rgvarg[p.cArgs - 4]));
        EXPECT_EQ(VT_DISPATCH, p.rgvarg[4].vt);
        ASSERT_EQ(VT_BYREF | VT_VARIANT, p.rgvarg[3].vt);
        EXPECT_EQ(std::wstring(L"http://x/"), p.rgvarg[3].pvarVal->bstrVal);
        EXPECT_EQ(VT_BYREF | VT_BOOL, p.rgvarg[0].vt);
    }
    CJsonNode* node = Parse(L"{\"op\":\"event\",\"event\":252,\"url\":\"about:blank\"}");
    relay::EventParams complete(*node);
    delete node;
    EXPECT_EQ(ui::kEventNavigateComplete2, complete.Event());
    ASSERT_EQ(2u, complete.Params().cArgs);
    // With only pDisp and the URL, the URL is last in script order and so at index 0.
    EXPECT_EQ(std::wstring(L"about:blank"), complete.Params().rgvarg[0].pvarVal->bstrVal);
}

using testutil::LineServer;

struct Actions : IWebCallbackSink {
    std::vector<std::wstring> got;
    void ExecuteAction(const std::wstring& action) override { got.push_back(action); }
};

struct Events : ui::IBrowserEventSink {
    std::vector<std::pair<int, DISPID>> got;
    void OnBrowserEvent(int controlId, DISPID event, DISPPARAMS&) override { got.push_back({controlId, event}); }
};

// Reads one member of a message the link has sent: a string gives its content, anything else its
// JSON text. Widening byte by byte is right for ASCII only. The bracketed texts make a missing
// message or member show up in the failed comparison.
std::wstring Member(const std::string& line, const wchar_t* name)
{
    CJsonNode* node = CJsonNode::ParseDocument(std::wstring(line.begin(), line.end()).c_str());
    if (node == nullptr) return L"(no message)";
    auto found = node->GetMembers().find(name);
    std::wstring out = found == node->GetMembers().end()           ? L"(absent)"
                       : found->second->GetKind() == JSON_STRING ? found->second->GetString()
                                                                 : found->second->ToText();
    delete node;
    return out;
}

TEST(RelayLink, ACallWaitsForItsResultAndWhatArrivesMeanwhileIsDispatchedAfterwards)
{
    LineServer server;
    relay::RelayLink link;
    relay::RelayBrowser page(link, 1000);
    Actions actions;
    Events events;
    link.AddBrowser(&page);
    link.SetActionSink(&actions);
    page.SetEventSink(&events, 1000);
    // Accepting runs on its own thread so that it can be pending while Connect is called here. The
    // join below makes sure the server has its connection before it is used.
    std::thread accept([&] { server.Accept(); });
    ASSERT_TRUE(link.Connect(server.Port()));
    accept.join();

    std::string callLine;
    // CallPageFunction blocks this thread until its answer comes, so the other end has to be
    // played by a second one.
    std::thread harness([&] {
        callLine = server.ReadLine();
        // The page acts and a navigation completes before the function's answer comes back.
        server.Send("{\"op\":\"action\",\"browser\":1000,\"text\":\"ShowMe\"}\n"
                    "{\"op\":\"event\",\"browser\":1000,\"event\":252,\"url\":\"u\"}\n"
                    "{\"op\":\"result\",\"id\":99,\"ok\":true,\"type\":\"string\",\"value\":\"stale\"}\n");
        // The first call on the link carries id 1. The result with id 99 sent before it answers no
        // pending call and must be passed over, or the test would see "stale".
        server.Send("{\"op\":\"result\",\"id\":1,\"browser\":1000,\"ok\":true,\"type\":\"string\",\"value\":\"590\"}\n");
    });
    std::wstring result;
    EXPECT_TRUE(page.CallPageFunction(L"getPageHight", {L"a", L"b"}, result));
    // callLine is written by the harness thread and may be read only after this join.
    harness.join();
    EXPECT_EQ(L"590", result);
    EXPECT_EQ(L"getPageHight", Member(callLine, L"name"));
    EXPECT_EQ(L"[\"a\",\"b\"]", Member(callLine, L"args"));
    // Nothing ran inside the call.
    EXPECT_TRUE(actions.got.empty());
    EXPECT_TRUE(events.got.empty());
    // The action and the event that came in during the call were held back, and are handed to
    // their sinks only here. A page callback therefore cannot run in the middle of a page function
    // call.
    link.Dispatch();
    EXPECT_EQ(std::vector<std::wstring>{L"ShowMe"}, actions.got);
    EXPECT_EQ((std::vector<std::pair<int, DISPID>>{{1000, ui::kEventNavigateComplete2}}), events.got);

    // Navigations carry their headers, the post data as bytes and a local file's Unix path.
    VARIANT post;
    ASSERT_EQ(S_OK, MakeByteArrayVariant(std::string("a=1&b=\"2\""), &post));
    // Returns without an answer from the server, unlike a function call, so the message can be
    // read afterwards on this same thread.
    EXPECT_TRUE(page.Navigate(L"C:\\windows\\win.ini", L"Content-Type: text/plain\r\n", &post));
    VariantClear(&post);
    const std::string navigate = server.ReadLine();
    EXPECT_EQ(L"navigate", Member(navigate, L"op"));
    // Two hex digits for each byte: a is 61, = is 3d, 1 is 31, & is 26. The quotes in the data
    // become 22 and need no escaping in the JSON.
    EXPECT_EQ(L"613d3126623d223222", Member(navigate, L"post"));
    EXPECT_EQ(L"Content-Type: text/plain\r\n", Member(navigate, L"headers"));
    const std::wstring file = Member(navigate, L"file");
    EXPECT_EQ(L'/', file[0]) << file;
    // "/windows/win.ini" has 16 characters. Only this end is compared, since the folder that
    // stands for drive C differs between machines.
    EXPECT_EQ(std::wstring(L"/windows/win.ini"), file.substr(file.size() - 16)) << file;

    // A link the harness dropped fails the call at once and leaves the result alone.
    server.Close();
    result = L"kept";
    EXPECT_FALSE(page.CallPageFunction(L"getPageWidth", {}, result));
    EXPECT_EQ(L"kept", result);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(page.Navigate(L"about:blank", L"", nullptr));
}

TEST(RelayLink, NoHarnessNoLink)
{
    WSADATA data;
    // The test opens a socket of its own before there is a link, so it starts Winsock itself and
    // pairs this with WSACleanup at the end.
    WSAStartup(MAKEWORD(2, 2), &data);
    // A port that nobody listens on any more.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back. The socket
    // never listens and is closed before the link tries the port.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    relay::RelayLink link;
    relay::RelayBrowser page(link, 1000);
    // 70000 is above the highest port, 65535; cut to 16 bits it would become 4464 and reach for
    // some other port instead of failing. ntohs is needed because the address holds its port in
    // network byte order.
    for (int port : {0, -1, 70000, static_cast<int>(ntohs(a.sin_port))}) EXPECT_FALSE(link.Connect(port)) << port;
    EXPECT_FALSE(page.Exists());
    std::wstring result = L"kept";
    // Without a connection the call fails and leaves the result alone, as it does after a dropped
    // one.
    EXPECT_FALSE(page.CallPageFunction(L"getPageWidth", {}, result));
    EXPECT_EQ(L"kept", result);
    WSACleanup();
}

}  // namespace
