// Error texts about a proxy name the proxy, not the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HTTPPosting.h"
#include "Utility/Generic/ErrorMessage.h"
#include "Utility/Generic/HTTPClientWrapper.h"
#include "support/Certificate.h"
#include "support/ReservedPort.h"
#include "support/WireServer.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(HTTPProxy, FailuresOfTheProxyNameIt) {
  const support::ReservedPort port;
  const std::string closed = port.Authority();
  const Certificate own("IP:127.0.0.1", kDay);
  const Certificate expired("IP:127.0.0.1", -3600);
  const Certificate other("DNS:elsewhere.test", kDay);
  const auto close = [](loopback::Connection& connection, const loopback::Request&) {
    connection.Close();
  };
  const auto reset = [](loopback::Connection& connection, const loopback::Request&) {
    connection.Reset();
  };
  const auto wait = [](loopback::Connection& connection, const loopback::Request&) {
    connection.AwaitPeerGone();
  };
  const WireServer closing(close);
  const WireServer resetting(reset);
  const WireServer waiting(wait);
  const WireServer untrusted(close, own.Context());
  const WireServer old(close, expired.Context());
  const WireServer renamed(close, other.Context());
  const WireServer plain(Answer("no", "400 Bad"), WireServer::Greets{});
  const WireServer noHTTP("SSH-2.0\r\n\r\n");
  const struct {
    const char* service;  // scheme
    std::string proxy;    // scheme
    std::string authority;
    const char* what;  // before the URL of the proxy
    const char* rest;  // after it
    const char* caFile = "";
  } kCases[] = {
      {"http", "http", closed, "cannot connect to the proxy ",
       ": Connection refused; check the proxy setting"},
      {"https", "http", closed, "cannot connect to the proxy ",
       ": Connection refused; check the proxy setting"},
      {"https", "socks5h", closed, "cannot connect to the proxy ", ": Connection refused; check"},
      {"https", "http", waiting.Authority(), "no connection through the proxy ",
       " within 1 second; check the proxy setting, or try a longer time-out"},
      {"http", "http", closing.Authority(), "the proxy ",
       " closed the connection without a response; check the proxy setting"},
      {"https", "http", closing.Authority(), "the connection to the proxy ",
       " was lost; check the proxy setting"},
      {"http", "http", resetting.Authority(), "the connection to the proxy ", " was lost: Conn"},
      {"http", "http", noHTTP.Authority(), "the response of the proxy ", " is not HTTP; check"},
      {"http", "https", plain.Authority(), "the proxy ",
       " does not use TLS on this port; check the proxy setting"},
      {"http", "https", untrusted.Authority(), "the certificate of the proxy ",
       " is not trusted; check the proxy setting, or add the authority"},
      {"https", "https", old.Authority(), "the certificate of the proxy ", " has expired; ",
       expired.Path().c_str()},
      {"http", "https", renamed.Authority(), "the certificate of the proxy ",
       " is for another host name; ", other.Path().c_str()},
  };
  for (const auto& test : kCases) {
    const std::string url = std::string(test.service) + "://service.test/x";
    HTTPClientOptions options;
    options.proxy = Wide(test.proxy + "://canary:canary@" + test.authority);
    options.caFile = Wide(test.caFile);
    options.connectTimeoutSeconds = 1;
    const std::string error = PostOnce(url, 10, &options).error;
    EXPECT_THAT(error, StartsWith(url + ": " + test.what + test.proxy + "://" + test.authority +
                                  test.rest));
    EXPECT_THAT(error, AllOf(Not(HasSubstr("canary")), Not(HasSubstr("server's"))));
  }
}

/// Behind a tunnel, the other end is the service.
TEST(HTTPProxy, FailuresOfTheServiceDoNotNameIt) {
  const Certificate certificate("IP:127.0.0.1", kDay);
  const WireServer service(
      [](loopback::Connection& connection, const loopback::Request&) { connection.Close(); },
      certificate.Context());
  const WireServer proxy([&](loopback::Connection& connection, const loopback::Request&) {
    loopback::Tunnel(connection, service.Authority());
  });
  HTTPClientOptions options;
  options.proxy = Wide("http://" + proxy.Authority());
  EXPECT_THAT(PostOnce("https://service.test/", 10, &options).error,
              AllOf(HasSubstr("the server's certificate is not trusted"),
                    Not(HasSubstr(proxy.Authority()))));
}

TEST(HTTPProxy, UnusableURLIsAnErrorThatHidesCredentials) {
  const struct {
    const char* proxy;
    const char* problem;  // empty: usable
  } kCases[] = {
      {"", ""},
      {"proxy", ""},
      {"proxy:3128", ""},
      {"http://canary:canary@proxy:3128/", ""},
      {"HTTPS://proxy", ""},
      {"socks4://proxy", ""},
      {"socks4a://proxy", ""},
      {"socks5://proxy:1", ""},
      {"socks5h://[::1]:1080", ""},
      {"http://proxy:65535", ""},
      {"http://proxy:65536", "its port is above 65535"},
      {"canary:canary@proxy:70000", "its port is above 65535"},
      {"http://proxy:port", "its port is not a number"},
      {"http://canary:12/canary@proxy:3128",
       "it has an \"@\" behind the host; in a user name or password, write / as %2F, \\ as %5C, "},
      {"CORP\\canary:canary@proxy:3128",
       "there is a \\ behind its host name; in a user name or password, "},
      {"::", "it has no host name"},
      {"http://", "it has no host name"},
      {"http://canary:canary@", "it has no host name"},
      {"ftp://canary:canary@proxy", "its scheme must be http, https, socks4"},
      {"://proxy", "its scheme must be"},
      {"my proxy:3128", "it contains a space; remove it"},
      {" proxy", "it contains a space"},
      {"http://proxy:3128 ", "it contains a space"},
      {"http://ann:canary canary@proxy", "it contains a space"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.proxy);
    EXPECT_THAT(Narrow(HTTPClientWrapper::ProxyProblem(Wide(test.proxy))),
                *test.problem ? StartsWith(test.problem) : StartsWith(""));
    EXPECT_EQ(HTTPClientWrapper::ProxyProblem(Wide(test.proxy)).empty(), !*test.problem);
    HTTPClientOptions options;
    options.proxy = Wide(test.proxy);
    String text;
    try {
      const HTTPClientWrapper client(L"http://service.test/", L"", L"", 10, &options);
    } catch (const ErrorMessage& error) {
      error.RetrieveErrorMessages(text);
    }
    EXPECT_EQ(text.empty(), !*test.problem);
    if (!*test.problem) continue;
    EXPECT_THAT(
        Narrow(text),
        AllOf(HasSubstr(std::string(": the URL of the proxy cannot be used: ") + test.problem),
              Not(HasSubstr("canary"))));
  }
}

// Schemes.

constexpr const char* kNegotiateOffer = "WWW-Authenticate: Negotiate\r\n";
constexpr const char* kProxyBasicOffer = "WWW-Authenticate: Basic realm=\"r\"\r\n";

TEST(HTTPAuthSchemes, AdviceFitsWhatIsAllowed) {
  constexpr const char* kUseUser = ", and give a user name and a password";
  const struct {
    const char* offer;
    bool hasUser;
    unsigned int allowed;
    std::string says;
  } kCases[] = {
      {kProxyBasicOffer, true, kAuthNTLM,
       ": the server offers Basic, but only NTLM is allowed; allow one of the schemes that it "
       "offers"},
      {kProxyBasicOffer, false, kAuthNegotiate,
       std::string(": the server offers Basic, but only Negotiate is allowed; allow one of the "
                   "schemes that it offers") +
           kUseUser},
      {kProxyBasicOffer, true, kAuthNegotiate, ": the server offers Basic, but only Negotiate is "},
      {kProxyBasicOffer, true, kAuthNTLM | kAuthDigest,
       ": the server offers Basic, but only Digest, NTLM are allowed; allow one of the schemes"},
      {kProxyBasicOffer, true, 0,
       ": the server offers Basic, but no scheme is allowed; allow one of"},
      {kNegotiateOffer, false, kAuthPasswordSchemes,
       ": the server offers Negotiate, but only Digest, NTLM, Basic are allowed; allow one of the "
       "schemes that it offers"},
      {kNegotiateOffer, true, kAuthPasswordSchemes,
       ": the server offers no way to log in that can be used here; log in with a Kerberos ticket"},
      {kProxyBasicOffer, false, kAuthPasswordSchemes,
       ": the server requires a log-in; give a user"},
  };
  for (const auto& test : kCases) {
    const WireServer server(Answer("", "401 Unauthorized", test.offer));
    HTTPClientOptions options;
    options.authSchemes = test.allowed;
    HTTPClientWrapper client(Wide("http://" + server.Authority()), test.hasUser ? L"ann" : L"",
                             L"p", 10, &options);
    const std::string error = Post(client).error;
    EXPECT_THAT(error, HasSubstr("HTTP 401 Unauthorized" + test.says));
    EXPECT_EQ(error.find("give a user") != error.npos, test.says.find("give a user") != error.npos)
        << error;
  }
}

TEST(HTTPAuthSchemes, ProxyThatOffersOthersIsNamed) {
  const WireServer proxy(Answer("", "407 No", "Proxy-Authenticate: Basic realm=\"r\"\r\n"));
  for (const char* const url : {"http://service.test/", "https://service.test/"}) {
    HTTPClientOptions options;
    options.authSchemes = kAuthNTLM;
    options.proxy = Wide("http://ann:p@" + proxy.Authority());
    EXPECT_THAT(PostOnce(url, 10, &options).error,
                HasSubstr(": the proxy offers Basic, but only NTLM is allowed; allow one of the "
                          "schemes that it offers"));
  }
}

}  // namespace
