// Tests HTTPClientWrapper with real sockets: requests, accepted and refused replies, error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "HTTPPosting.h"
#include "Utility/Generic/ErrorMessage.h"
#include "Utility/Generic/HTTPClientWrapper.h"
#include "Utility/Generic/VXThread.h"
#include "support/ReservedPort.h"
#include "support/Settings.h"
#include "support/WireServer.h"

namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using Clock = std::chrono::steady_clock;

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

/// A quoted part of a long text of two-byte characters never ends inside a character.
const std::string kLongQuote =
    "the server sent plain text instead of XML: \"" + Repeated("\xC3\xA9", 58) + "...\"";

const std::string kFault =
    "<?xml version=\"1.0\"?><!-- <x> --><s:Envelope "
    "xmlns:s=\"u\"><s:Body><s:Fault><faultcode>c</faultcode>"
    "</s:Fault></s:Body></s:Envelope>";
const std::string kPage =
    "<!DOCTYPE html><html><head><title>\n Log in to\tthe portal </title></head><body/></html>";

TEST(HTTPRequest, IsAPostWithTheGivenHeaders) {
  WireServer server(Answer("<r/>"));
  HTTPClientWrapper client(Wide("http://" + server.Authority() + "/xmla?a=b"), L"", L"", 10,
                           nullptr);
  client.SetRequestHeader(L"SOAPAction: \"first\"\n");
  client.SetRequestHeader(L"SOAPAction: \"urn:x\"\nContent-Type: text/xml; charset = UTF-8\n");
  const std::string body = "<q>\xC3\xA9</q>";
  ASSERT_TRUE(Post(client, body).ok);
  const loopback::Request request = server.Requests().at(0);
  EXPECT_THAT(request.head, StartsWith("POST /xmla?a=b HTTP/1.1\r\n"));
  EXPECT_THAT(request.head, HasSubstr("\r\nSOAPAction: \"urn:x\"\r\n"));
  EXPECT_THAT(request.head, HasSubstr("\r\nContent-Type: text/xml; charset = UTF-8\r\n"));
  EXPECT_THAT(request.head, Not(HasSubstr("first")));
  EXPECT_EQ(request.Header("expect"), "");
  EXPECT_EQ(request.Header("host"), server.Authority());
  EXPECT_THAT(request.Header("accept-encoding"), HasSubstr("gzip"));
  EXPECT_EQ(request.body, body);
}

TEST(HTTPRequest, AnySizeIsSentCompletely) {
  WireServer server(Answer("<r/>"));
  HTTPClientWrapper client(Wide("http://" + server.Authority() + "/"), L"", L"", 10, nullptr);
  const std::string body(3 << 20, 'x');
  ASSERT_TRUE(Post(client, body).ok);
  ASSERT_TRUE(Post(client, "").ok);
  EXPECT_TRUE(server.Requests().at(0).body == body);
  EXPECT_EQ(server.Requests().at(0).Header("expect"), "");  // libcurl would ask for large ones
  EXPECT_EQ(server.Requests().at(1).body, "");
}

TEST(HTTPConnection, IsReused) {
  WireServer server(Answer("<r/>"));
  HTTPClientWrapper client(Wide("http://" + server.Authority() + "/"), L"", L"", 10, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Post(client).ok);
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(HTTPConnection, ClosedByTheServerIsReplaced) {
  WireServer server([](loopback::Connection& connection, const loopback::Request&) {
    connection.Send(Answer("<r/>"));
    connection.Close();
  });
  HTTPClientWrapper client(Wide("http://" + server.Authority() + "/"), L"", L"", 10, nullptr);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Post(client).ok);
  EXPECT_EQ(server.Connections(), 5u);
}

TEST(HTTPConnection, CookiesStayInTheirClient) {
  WireServer server(Answer("<r/>", "200 OK", "Set-Cookie: id=7; Path=/\r\n"));
  const String url = Wide("http://" + server.Authority() + "/");
  HTTPClientWrapper client(url, L"", L"", 10, nullptr);
  Post(client);
  Post(client);
  HTTPClientWrapper other(url, L"", L"", 10, nullptr);
  Post(other);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("cookie"), "");
  EXPECT_EQ(requests[1].Header("cookie"), "id=7");
  EXPECT_EQ(requests[2].Header("cookie"), "");
}

// Accepted replies.

struct Taken {
  const char* name;
  std::string answer;
  std::string reply;
  bool closes = false;  // the reply ends with the connection
};

class TakenReply : public testing::TestWithParam<Taken> {};

TEST_P(TakenReply, IsReturnedAsUTF8) {
  WireServer server([](loopback::Connection& connection, const loopback::Request&) {
    connection.Send(GetParam().answer);
    if (GetParam().closes) connection.Close();
  });
  const Outcome outcome = PostOnce("http://" + server.Authority() + "/");
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.reply, GetParam().reply);
  EXPECT_EQ(outcome.error, "");
}

std::string WithCharset(const std::string& charset, const std::string& body) {
  return Answer(body, "200 OK", "Content-Type: text/xml; charset=" + charset + "\r\n");
}

std::string UTF16(const std::string& ascii, bool littleEndian) {
  std::string bytes;
  for (const char character : ascii) {
    if (!littleEndian) bytes += '\0';
    bytes += character;
    if (littleEndian) bytes += '\0';
  }
  return bytes;
}

const std::string kLatinDeclaration = "<?xml version='1.0' encoding='ISO-8859-1'?>";
const std::string kUTF16Declaration = "<?xml version='1.0' encoding=\"UTF-16\"?><r/>";

INSTANTIATE_TEST_SUITE_P(
    HTTP, TakenReply,
    testing::ValuesIn(std::vector<Taken>{
        {"Plain", Answer("<r/>"), "<r/>"},
        {"Chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<r>\r\n4\r\n</r>\r\n0\r\n\r\n",
         "<r></r>"},
        {"UntilTheConnectionCloses", "HTTP/1.1 200 OK\r\n\r\n<r/>", "<r/>", true},
        {"HTTP10", "HTTP/1.0 200 OK\r\n\r\n<r/>", "<r/>", true},
        {"Continue", "HTTP/1.1 100 Continue\r\n\r\n" + Answer("<r/>"), "<r/>"},
        {"Status207", Answer("<r/>", "207 Multi-Status"), "<r/>"},
        {"Gzip", Answer(Gzip("<r>zip</r>"), "200 OK", "Content-Encoding: gzip\r\n"), "<r>zip</r>"},
        {"BlanksAndMarkStay", Answer("\xEF\xBB\xBF \n<r/>"), "\xEF\xBB\xBF \n<r/>"},
        {"IllFormedUTF8Stays", Answer("<r>\xFF\xC3</r>"), "<r>\xFF\xC3</r>"},
        {"UTF8ByName", WithCharset("\"utf-8\"", "<r>\xC3\xA9</r>"), "<r>\xC3\xA9</r>"},
        {"LatinByHeader", WithCharset("iso-8859-1", "<r>\xE9</r>"), "<r>\xC3\xA9</r>"},
        {"LatinByDeclaration", Answer(kLatinDeclaration + "<r>\xE9</r>"),
         kLatinDeclaration + "<r>\xC3\xA9</r>"},
        {"HeaderBeforeDeclaration", WithCharset("utf-8", kLatinDeclaration + "<r>\xC3\xA9</r>"),
         kLatinDeclaration + "<r>\xC3\xA9</r>"},
        {"MarkBeforeHeader", WithCharset("iso-8859-1", "\xEF\xBB\xBF<r>\xC3\xA9</r>"),
         "\xEF\xBB\xBF<r>\xC3\xA9</r>"},
        {"Windows1252", WithCharset("windows-1252", "<r>\x80</r>"), "<r>\xE2\x82\xAC</r>"},
        {"UTF16LittleEndianByMark", Answer("\xFF\xFE" + UTF16("<r/>", true)), "<r/>"},
        {"UTF16BigEndianByMark", Answer("\xFE\xFF" + UTF16("<r/>", false)), "<r/>"},
        {"UTF16WithoutMark", WithCharset("utf-16", UTF16("<r/>", true)), "<r/>"},
        {"UTF16BigEndianWithoutMark", Answer(UTF16("<r/>", false)), "<r/>"},
        {"UTF16SurrogatePair", Answer("\xFF\xFE<" + std::string("\0r\0>\0\x3D\xD8\x00\xDE", 9)),
         "<r>\xF0\x9F\x98\x80"},
        {"UTF16LoneSurrogate", Answer("\xFF\xFE<" + std::string("\0r\0>\0\x3D\xD8x\0", 9)),
         "<r>\xEF\xBF\xBDx"},
        {"UTF16CutInACharacter", Answer("\xFF\xFE<" + std::string("\0r\0>\0x", 6)),
         "<r>\xEF\xBF\xBD"},
        {"UTF32", Answer(std::string("\xFF\xFE\0\0<\0\0\0r\0\0\0/\0\0\0>\0\0\0", 20)), "<r/>"},
        {"DeclaredUTF16ButUTF8", Answer(kUTF16Declaration), kUTF16Declaration},
    }),
    [](const auto& test) { return test.param.name; });

// Refused replies. Every error text is one line that ends with the URL and the remedy.

struct Refused {
  const char* name;
  std::string answer;
  const char* error;  // start of the error text, up to the URL
  bool closes = false;
  const char* reply = nullptr;  // body passed on despite the error
};

constexpr char kCutInTheMiddle[] = "the connection was closed in the middle of the reply";

class RefusedReply : public testing::TestWithParam<Refused> {};

TEST_P(RefusedReply, ErrorHasReasonAndURLWithoutCredentials) {
  WireServer server([](loopback::Connection& connection, const loopback::Request&) {
    connection.Send(GetParam().answer);
    if (GetParam().closes) connection.Close();
  });
  HTTPClientWrapper client(Wide("http://canaryuser:canarypass@" + server.Authority() + "/x?y=z"),
                           L"", L"", 10, nullptr);
  const Outcome outcome = Post(client);
  EXPECT_EQ(outcome.ok, GetParam().reply != nullptr);
  EXPECT_EQ(outcome.reply, GetParam().reply ? GetParam().reply : "");
  EXPECT_THAT(outcome.error,
              StartsWith("http://" + server.Authority() + "/x?y=z: " + GetParam().error));
  EXPECT_THAT(outcome.error, Not(HasSubstr("canary")));
  EXPECT_THAT(outcome.error, Not(HasSubstr("\n")));
}

INSTANTIATE_TEST_SUITE_P(
    HTTP, RefusedReply,
    testing::ValuesIn(std::vector<Refused>{
        {"Status400", Answer("no", "400 Bad Request"), "HTTP 400 Bad Request"},
        {"Status401",
         Answer(kPage, "401 Unauthorized",
                "WWW-Authenticate: Bearer x\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"),
         "HTTP 401 Unauthorized: the server rejected the user name or the password; check user "
         "name "
         "and password (it offers Bearer, Basic)"},
        {"Status401WithoutOffer", Answer("", "401 Unauthorized"),
         "HTTP 401 Unauthorized: the server offers no way to log in that can be used here; ask the "
         "server's administrator for one that uses a password (no way to log in is offered)"},
        {"Status403", Answer("no", "403 Forbidden"), "HTTP 403 Forbidden"},
        {"Status404", Answer(kPage, "404 Not Found"), "HTTP 404 Not Found"},
        {"Status405", Answer(kPage, "405 Nope"), "HTTP 405 Method Not Allowed"},
        {"Status407", Answer("", "407 Proxy", "Proxy-Authenticate: Basic realm=\"p\"\r\n"),
         "HTTP 407 Proxy Authentication Required: no proxy is set, but the server, or a gateway "
         "before it, asks for a proxy's log-in; check the URL, or set the proxy (it offers Basic)"},
        {"Status413", Answer("", "413 Too large"), "HTTP 413 Content Too Large"},
        {"Status413Cut", "HTTP/1.1 413 Too large\r\nContent-Length: 100\r\n\r\nx",
         "HTTP 413 Content Too Large", true},
        {"Status500WithXML", Answer("<x/>", "500 Error"), "HTTP 500 Internal Server Error", false,
         "<x/>"},
        {"Status500WithFault", Answer(kFault, "500 Error"), "HTTP 500 Internal Server Error", false,
         kFault.c_str()},
        {"Status401WithFault", Answer(kFault, "401 Unauthorized"), "HTTP 401 Unauthorized: ", false,
         kFault.c_str()},
        {"Status500WithFaultLabelledAsPage",
         Answer(kFault, "500 Oops", "Content-Type: text/html\r\n"),
         "HTTP 500 Internal Server Error", false, kFault.c_str()},
        {"Status500WithUTF16", Answer("\xFF\xFE" + UTF16("<r/>", true), "500 Oops"),
         "HTTP 500 Internal Server Error", false, "<r/>"},
        {"Status500WithUnknownCharset",
         Answer("<r/>", "500 Oops", "Content-Type: text/xml; charset=x-none\r\n"),
         "HTTP 500 Internal Server Error"},
        {"Status500WithPage", Answer(kPage, "500 Error"), "HTTP 500 Internal Server Error"},
        {"Status500WithText", Answer("stack trace", "500 Error"), "HTTP 500 Internal Server Error"},
        {"Status500Cut", "HTTP/1.1 500 Error\r\nContent-Length: 100\r\n\r\n<x/>",
         "HTTP 500 Internal Server Error", true},
        {"RedirectWithXML", Answer("<r/>", "302 Found", "Location: /new\r\n"),
         "HTTP 302 Found, points to http://127.0.0.1:", false, "<r/>"},
        {"Status503", Answer("", "503 \x1B[31m"), "HTTP 503 Service Unavailable"},
        {"Status418", Answer("", "418 Teapot"), "HTTP 418"},
        {"Status799", Answer("", "799 What"), "HTTP 799"},
        {"Redirect",
         Answer("", "302 Found", "Location: http://canaryuser:canarypass@elsewhere.test/new\r\n"),
         "HTTP 302 Found, points to http://elsewhere.test/new; use the URL that it points to, if "
         "that is the service"},
        {"RelativeRedirect", Answer("", "301 Moved", "Location: /new\r\n"),
         "HTTP 301 Moved Permanently, points to http://127.0.0.1:"},
        {"RedirectWithoutTarget", Answer("", "302 Found"),
         "HTTP 302 Found; check the URL: the service is elsewhere, but the server does not say "
         "where"},
        {"PermanentRedirectWithoutTarget", Answer("", "308 Moved"),
         "HTTP 308 Permanent Redirect; check the URL"},
        {"Empty", Answer(""), "HTTP 200 OK, but the reply is empty"},
        {"Blank", Answer(" \r\n\t"), "HTTP 200 OK, but the reply is empty"},
        {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n",
         "HTTP 204 No Content, but the reply is empty"},
        {"WebPage", Answer(kPage),
         "the server sent a web page instead of XML, titled \"Log in to the portal\""},
        {"WebPageBehindMark",
         Answer("\xEF\xBB\xBF\r\n<?xml version='1.0'?><!-- x --><HTML lang=en>"),
         "the server sent a web page instead of XML"},
        {"PlainText", Answer("Service\nis down"),
         "the server sent plain text instead of XML: \"Service is down\""},
        {"LongPlainText", Answer(Repeated("\xC3\xA9", 200)), kLongQuote.c_str()},
        {"UnknownCharset", WithCharset("x-no-such", "<r/>"),
         "the reply is in the charset \"X-NO-SUCH\", which is not accepted"},
        {"CharsetThatIsAPath", WithCharset("../../tmp/x", "<r/>"),
         "the reply is in the charset \"../../TMP/X\", which is not accepted"},
        {"Truncated", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<r/>",
         "the connection was closed in the middle of the reply", true},
        {"TruncatedChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n<r/>",
         "the connection was closed in the middle of the reply", true},
        {"BrokenChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<r/>",
         "the connection failed while the reply was received", true},
        {"BrokenGzip", Answer("<r/>", "200 OK", "Content-Encoding: gzip\r\n"),
         "the reply cannot be decompressed"},
        {"UnknownCompression", Answer("<r/>", "200 OK", "Content-Encoding: lzw9\r\n"),
         "the reply cannot be decompressed"},
        {"NotHTTP", "SSH-2.0-OpenSSH_9\r\n\r\n", "the response is not HTTP", true},
        {"NothingAtAll", "", "the server closed the connection without a response", true},
        {"StatusLineCut", "HTTP/1.1 200", "the server closed the connection without a response",
         true},
        {"HeaderCut", "HTTP/1.1 200 OK\r\nContent-Le", kCutInTheMiddle, true},
        {"HeadersCut", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", kCutInTheMiddle, true},
        {"RefusalCut", "HTTP/1.1 503 Busy\r\nRetry", "HTTP 503 Service Unavailable", true},
    }),
    [](const auto& test) { return test.param.name; });

TEST(HTTPFailure, RefusedConnection) {
  const support::ReservedPort closed;
  const std::string url = "http://" + closed.Authority() + "/x";
  EXPECT_EQ(PostOnce(url).error,
            url +
                ": cannot connect to the service: Connection refused; check host and port, and "
                "that the service is running");
}

TEST(HTTPFailure, ResetConnection) {
  WireServer server([](loopback::Connection& connection, const loopback::Request&) {
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<r>");
    connection.Reset();
  });
  EXPECT_THAT(
      PostOnce("http://" + server.Authority() + "/").error,
      AllOf(
          HasSubstr("the connection failed while the reply was received: Connection reset by peer"),
          EndsWith("; try again")));
}

TEST(HTTPFailure, LeavesTheClientUsable) {
  std::atomic<int> count{0};
  WireServer server([&count](loopback::Connection& connection, const loopback::Request&) {
    switch (count++) {
      case 0:
        return connection.Close();
      case 1:
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<r>");
        return connection.Close();
      case 2:
        connection.Send(Answer("", "503 Busy"));
        return;
      default:
        connection.Send(Answer("<r/>"));
    }
  });
  HTTPClientWrapper client(Wide("http://" + server.Authority() + "/"), L"", L"", 10, nullptr);
  EXPECT_FALSE(Post(client).ok);
  EXPECT_FALSE(Post(client).ok);
  EXPECT_FALSE(Post(client).ok);
  EXPECT_TRUE(Post(client).ok);
}

TEST(HTTPTimeout, LimitsSilenceBeforeAndWithinTheReply) {
  for (const char* const part : {"", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<r>"}) {
    WireServer server([part](loopback::Connection& connection, const loopback::Request&) {
      connection.Send(part);
      connection.AwaitPeerGone();
    });
    const auto begin = Clock::now();
    const Outcome outcome = PostOnce("http://" + server.Authority() + "/", 1);
    const auto elapsed = Clock::now() - begin;
    EXPECT_THAT(outcome.error, AllOf(HasSubstr(*part ? "has sent nothing for 1 second;"
                                                     : "has not responded for 1 second;"),
                                     HasSubstr("longer time-out")));
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
  }
}

TEST(HTTPTimeout, DoesNotEndAReplyThatKeepsFlowing) {
  const std::string answer = Answer("<r/>");
  WireServer server([&answer](loopback::Connection& connection, const loopback::Request&) {
    // Takes longer in total than the time-out, since the server's pace is under test.
    for (std::size_t i = 0; i < answer.size(); ++i) {
      connection.Send(answer.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1500) / answer.size());
    }
  });
  const Outcome outcome = PostOnce("http://" + server.Authority() + "/", 1);
  EXPECT_TRUE(outcome.ok) << outcome.error;
}

TEST(HTTPTimeout, ZeroMeansNoTimeout) {
  WireServer server([](loopback::Connection& connection, const loopback::Request&) {
    // The server's pace is under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    connection.Send(Answer("<r/>"));
  });
  const Outcome outcome = PostOnce("http://" + server.Authority() + "/", 0);
  EXPECT_TRUE(outcome.ok) << outcome.error;
}

TEST(HTTPCancellation, EndsASilentTransferWithin100Milliseconds) {
  VXExecutionState state;
  std::atomic<bool> reached{false};
  WireServer server([&](loopback::Connection& connection, const loopback::Request&) {
    reached = true;
    reached.notify_all();
    connection.AwaitPeerGone();
  });
  Clock::time_point requested;
  std::thread host([&] {
    reached.wait(false);
    requested = Clock::now();
    state.RequestCancellation(VXExecutionState::kCancelReasonHost);
  });
  const VXExecutionState::Scope scope(state);
  const Outcome outcome = PostOnce("http://" + server.Authority() + "/");
  const auto ended = Clock::now();
  host.join();
  EXPECT_THAT(outcome.error, HasSubstr("the request was cancelled"));
  EXPECT_LT(ended - requested, std::chrono::milliseconds(100));
}

TEST(HTTPCancellation, EndsAFlowingTransfer) {
  VXExecutionState state;
  WireServer server([&](loopback::Connection& connection, const loopback::Request&) {
    connection.Send("HTTP/1.1 200 OK\r\n\r\n");
    for (int i = 0; connection.Send(std::string(1 << 16, 'x')); ++i)
      if (i == 10) state.RequestCancellation(VXExecutionState::kCancelReasonHost);
  });
  const VXExecutionState::Scope scope(state);
  EXPECT_THAT(PostOnce("http://" + server.Authority() + "/").error,
              HasSubstr("the request was cancelled"));
}

// URLs.

struct URLCase {
  const wchar_t* url;
  bool usable;
  const wchar_t* rest;
  const wchar_t* user;
  const wchar_t* password;
};

TEST(HTTPURL, CredentialsAreRemoved) {
  const URLCase cases[] = {
      {L"http://h/p", true, L"http://h/p", L"-", L"-"},
      {L"HTTPS://h:443?q", true, L"HTTPS://h:443?q", L"-", L"-"},
      {L"http://u:p@h/x@y", true, L"http://h/x@y", L"u", L"p"},
      {L"http://u@h", true, L"http://h", L"u", L""},
      {L"http://u:a:b@c@h/", true, L"http://h/", L"u", L"a:b@c"},
      {L"http://%75%C3%A9:%zz@h/", true, L"http://h/", L"u\xE9", L"%zz"},
      {L"http://@h/", true, L"http://h/", L"", L""},
      {L"http://[::1]:80/", true, L"http://[::1]:80/", L"-", L"-"},
      {L"http:///p", false, L"http:///p", L"-", L"-"},
      {L"http://u:p@/p", false, L"http:///p", L"u", L"p"},
      {L"http://h:99999/", false, L"http://h:99999/", L"-", L"-"},
      {L"http://h:x/", false, L"http://h:x/", L"-", L"-"},
      {L"http://h\xE9/", false, L"http://h\xE9/", L"-", L"-"},
      {L"http://h /", false, L"http://h /", L"-", L"-"},
      {L"http://h/a b", false, L"http://h/a b", L"-", L"-"},
      {L" http://h/a ", true, L" http://h/a ", L"-", L"-"},
      {L"http://h/\n", true, L"http://h/\n", L"-", L"-"},
      {L"http://h/a\nb", false, L"http://h/a\nb", L"-", L"-"},
      {L"ftp://h/", false, L"ftp://h/", L"-", L"-"},
      {L"file:///etc/passwd", false, L"file:///etc/passwd", L"-", L"-"},
      {L"h/p", false, L"h/p", L"-", L"-"},
      {L"", false, L"", L"-", L"-"},
  };
  for (const URLCase& test : cases) {
    String url = test.url;
    String user = L"-";
    String password = L"-";
    EXPECT_EQ(HTTPClientWrapper::TakeCredentials(url, user, password), test.usable)
        << Narrow(test.url);
    EXPECT_EQ(Narrow(url), Narrow(test.rest));
    EXPECT_EQ(Narrow(user), Narrow(test.user)) << Narrow(test.url);
    EXPECT_EQ(Narrow(password), Narrow(test.password)) << Narrow(test.url);
  }
}

TEST(HTTPURL, InvalidURLsHaveAReason) {
  const struct {
    const wchar_t* url;
    const char* reason;
  } kCases[] = {
      {L"h/p", "it must begin with http:// or https://"},
      {L"", "it must begin with http:// or https://"},
      {L"ftp://h/", "only http:// and https:// are supported"},
      {L"http:///p", "it has no host name"},
      {L"http://:80/p", "it has no host name"},
      {L"http://h:70000/", "its port is above 65535"},
      {L"http://[::1]:65536/", "its port is above 65535"},
      {L"http://h:8o80/", "its port is not a number; write http://host:port/path"},
      {L"http://ann:a/b@h/",
       "its port is not a number; in a user name or password, write / as %2F, \\ as %5C, "},
      {L"http://ann:70000/b@h/",
       "its port is above 65535, the highest one; in a user name or password, "},
      {L"http://ann:/b@h/", "the port is missing after the colon; in a user name or password, "},
      {L"http://CORP\\ann:a@h/",
       "there is a \\ behind its host name; in a user name or password, "},
      {L"http://ann:12\\b@h/", "there is a \\ behind its host name; in a user name or password, "},
      {L"http://ann:a\\b@h/", "there is a \\ behind its host name; in a user name or password, "},
      {L"http://h\\p", "there is a \\ behind its host name; write / instead"},
      {L"http://[::1]x:1]/", "its port is not a number"},
      {L"http://h:/", "the port is missing after the colon; write http://host:port/path, "},
      {L"http://[::1]:", "the port is missing after the colon"},
      {L"http://http://h/", "the port is missing after the colon"},
      {L"http://http://u:p@h/", "it contains \"://\" twice before an \"@\""},
      {L"https://x/http://u:p@h/", "it contains \"://\" twice before an \"@\""},
      {L"http://my host/", "there is a space in its host name"},
      {L"http://h/my cubes", "it contains a space; write %20"},
      {L"http://h/a?b c", "it contains a space; write %20"},
      {L"http://h/a\nb", "it contains a control character"},
      {L"http://h\tb/", "it contains a control character"},
      {L"http://h\xE9/", "its host name has a character that is not ASCII"},
  };
  for (const auto& test : kCases) {
    EXPECT_THAT(Narrow(HTTPClientWrapper::URLProblem(test.url)), StartsWith(test.reason));
    try {
      HTTPClientWrapper client(test.url, L"", L"", 1, nullptr);
      ADD_FAILURE() << Narrow(test.url);
    } catch (const ErrorMessage& error) {
      String text;
      error.RetrieveErrorMessages(text);
      EXPECT_THAT(Narrow(text), HasSubstr(": the URL of the service cannot be used: " +
                                          std::string(test.reason)));
    }
  }
  for (const wchar_t* const url : {L"http://h", L"HTTPS://h:65535/", L"http://[::1]/p",
                                   L" http://h/\n", L"http://h/?a=http://b", L"http://h/a@b://c"})
    EXPECT_EQ(Narrow(HTTPClientWrapper::URLProblem(url)), "");
}

TEST(HTTPURL, InvalidURLErrorHasNoCredentials) {
  for (const wchar_t* const url :
       {L"ftp://canary:canary@h/", L"canary:canary@h", L"http://canary:ca/nary@h/", L"",
        L"http://CORP\\canary:canary@h/", L"http://canary:1\\canary@h/",
        L"http://http://ann:canary@h/", L"http://http://ann:1/canary@h/", L"http:///ann:canary@h/",
        L"canary:canary@http://h/x@y", L"canary@http://http://h/x@y"}) {
    try {
      HTTPClientWrapper client(url, L"", L"", 1, nullptr);
      ADD_FAILURE() << Narrow(url);
    } catch (const ErrorMessage& error) {
      String text;
      error.RetrieveErrorMessages(text);
      EXPECT_THAT(Narrow(text), AllOf(HasSubstr("cannot be used: "), Not(HasSubstr("canary"))));
    }
  }
}

/// A usable URL whose host was meant as the user, and the beginning of whose password is a port.
TEST(HTTPURL, UsableURLIsShownWithoutWhatMayBeAPassword) {
  const WireServer server(Answer("", "404 No"));
  const std::string url = "http://" + server.Authority();
  EXPECT_THAT(PostOnce(url + "/canary@service/olap").error,
              StartsWith("http://...@service/olap: HTTP 404"));
  EXPECT_THAT(PostOnce("http://ann:canary@" + server.Authority() + "/canary@h").error,
              StartsWith("http://...@h: HTTP 404"));
  // The host ends at any of these characters.
  for (const char* const rest : {"?canary@service/olap", "#canary@service/olap"})
    EXPECT_THAT(PostOnce(url + rest).error, StartsWith("http://...@service/olap: HTTP 404"));
  // An address without its closing bracket ends in a port, like any other host.
  for (const char* const open : {"http://[ann:12/canary@h/", "http://[ann:12/can]ary@h/"})
    EXPECT_THAT(PostOnce(open).error, StartsWith("http://...@h/: "));
  // Without a colon before the sign, or in the query, there was no password. An IPv6 address has
  // colons.
  EXPECT_THAT(PostOnce("http://ann@no-such-host.invalid/x@h").error,
              StartsWith("http://no-such-host.invalid/x@h: "));
  EXPECT_THAT(PostOnce("http://[::1]/x@h").error, StartsWith("http://[::1]/x@h: "));
  EXPECT_THAT(PostOnce("http://no-such-host.invalid/x?user=ann@h").error,
              StartsWith("http://no-such-host.invalid/x?user=ann@h: "));
  EXPECT_THAT(PostOnce(url + "/x?user=ann@h").error, StartsWith(url + "/x?user=ann@h: "));
}

/// If such a host is unknown, it was most likely a user.
TEST(HTTPURL, UnknownHostBeforeWhatMayBeAPasswordGetsAHint) {
  constexpr char kHint[] =
      "; in a user name or password, write / as %2F, \\ as %5C, ? as %3F, # as %23 and @ as %40, "
      "or leave it out of the URL";
  const struct {
    std::string url;
    bool isHint;
  } kCases[] = {
      {"http://no-such-host.invalid:123/b@host/", true},
      {"https://no-such-host.invalid:123/b/c@host:80/olap", true},
      {"http://no-such-host.invalid:123/b", false},
      {"http://no-such-host.invalid/b@host/", false},
      {"http://no-such-host.invalid:123/b?user=ann@host", false},
      {"http://ann:1@no-such-host.invalid/b@host/", true},
      {"http://ann:1@no-such-host.invalid?b@host/", true},
      {"http://ann:1@no-such-host.invalid/b?c=d@host", false},
      {"http://ann@no-such-host.invalid/b@host", false},
      {"http://ann@no-such-host.invalid/b:c@host", true},
      {"http://ann/b:c@no-such-host.invalid/", true},
      {"http://127.0.0.1:1/b@host/", false},
  };
  for (const auto& each : kCases) {
    const std::string error = PostOnce(each.url).error;
    EXPECT_EQ(error.find(kHint) != error.npos, each.isHint) << each.url << ": " << error;
  }
}

TEST(HTTPURL, OtherCharactersAreEncoded) {
  WireServer server(Answer("<r/>"));
  EXPECT_TRUE(PostOnce(" http://" + server.Authority() + "/\xC3\xA9x%20#fragment\n").ok);
  EXPECT_THAT(server.Requests().at(0).head, StartsWith("POST /%C3%A9x%20 HTTP/1.1\r\n"));
}

class ExchangeRecorder : public HTTPExchangeObserver {
 public:
  ExchangeRecorder() { m_settings.exchangeObserver = this; }
  void OnExchange(const HTTPExchangeInfo& info) override { exchanges.push_back(info); }
  std::vector<HTTPExchangeInfo> exchanges;

 private:
  support::Settings m_settings;
};

TEST(HTTPObserver, IsCalledForEveryExchange) {
  const std::string text = "<r>" + std::string(1000, 'x') + "</r>";
  const std::string packed = Gzip(text);
  std::atomic<int> count{0};
  WireServer server([&](loopback::Connection& connection, const loopback::Request&) {
    connection.Send(count++ == 0 ? Answer(packed, "200 OK", "Content-Encoding: gzip\r\n")
                                 : Answer("no", "404 Not Found"));
  });
  const ExchangeRecorder recorder;
  HTTPClientWrapper client(Wide("http://canary:canary@" + server.Authority() + "/"), L"", L"", 10,
                           nullptr);
  Post(client, "12345");
  const Outcome second = Post(client);
  ASSERT_EQ(recorder.exchanges.size(), 2u);
  const HTTPExchangeInfo& first = recorder.exchanges[0];
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(Narrow(first.url), "http://" + server.Authority() + "/");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.request.size(), 5u);
  EXPECT_EQ(first.replyBytes, text.size());
  EXPECT_EQ(first.wireBytes, packed.size());
  EXPECT_GT(first.connectSeconds, 0);
  EXPECT_GT(first.firstByteSeconds, 0);
  EXPECT_GE(first.totalSeconds, first.firstByteSeconds);
  EXPECT_FALSE(recorder.exchanges[1].ok);
  EXPECT_EQ(recorder.exchanges[1].status, 404);
  EXPECT_EQ(recorder.exchanges[1].connectSeconds, 0);
  EXPECT_EQ(Narrow(recorder.exchanges[1].error), second.error);
}

TEST(HTTPClients, WorkConcurrently) {
  WireServer server(Answer("<r/>"));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      HTTPClientWrapper client(Wide("http://" + server.Authority() + "/"), L"", L"", 10, nullptr);
      for (int j = 0; j < 20; ++j) good += Post(client).ok;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, 160);
}

}  // namespace
