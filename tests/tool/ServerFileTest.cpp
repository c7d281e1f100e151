// Tests the server file: place, content, errors, and the command that lists it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "connection/ServerFile.h"
#include "support/TempDir.h"
#include "tool/ScriptedProvider.h"
#include "tool/ToolProcess.h"

namespace tool {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

std::vector<Server> ServersIn(const std::string& text) {
  return ParseServers(text, "/f/servers.toml", "/f");
}

std::string ErrorOfServers(const std::string& text) {
  try {
    ServersIn(text);
  } catch (const UsageError& error) {
    return error.what();
  }
  return "no error";
}

TEST(ServerFile, HasATableForEachServer) {
  const std::vector<Server> servers = ServersIn(
      "\xEF\xBB\xBF# comment\r\n"
      "[\"zeta.test\"]\r\n"
      "url = 'https://h/a?b#c'\r\n"
      "user = \"CORP\\\\ann\"\n"
      "password-command = [\"get\", \"x y\"]\n"
      "auth = [\"ntlm\", \"basic\"]\n"
      "timeout = 0\n"
      "[\"Größe\"]\n"
      "url = 'http://h/'\n"
      "proxy = ''\n");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].name, "zeta.test");
  EXPECT_EQ(servers[0].values.url, "https://h/a?b#c");
  EXPECT_EQ(servers[0].values.user, "CORP\\ann");
  EXPECT_THAT(servers[0].passwordCommand, testing::ElementsAre("get", "x y"));
  EXPECT_EQ(servers[0].values.auth, "ntlm,basic");
  EXPECT_EQ(servers[0].values.timeout, 0);
  EXPECT_EQ(servers[1].name, "Größe");
  EXPECT_EQ(servers[1].values.proxy, "");
  EXPECT_EQ(servers[1].values.retry, std::nullopt);
}

TEST(ServerFile, NamesOfFilesAreRelativeToIt) {
  const std::vector<Server> servers = ServersIn(
      "[a]\nurl='http://h/'\nca-file='ca'\ncert='/abs/c'\nkey='sub/k'\nkey-password-file='-'\n"
      "password-command=['./get','./argument']\n[b]\nurl='http://h/'\npassword-command=['get']\n");
  EXPECT_EQ(servers[0].values.caFile, "/f/ca");
  EXPECT_EQ(servers[0].values.cert, "/abs/c");
  EXPECT_EQ(servers[0].values.key, "/f/sub/k");
  EXPECT_EQ(servers[0].values.keyPasswordFile, "-");
  EXPECT_THAT(servers[0].passwordCommand, testing::ElementsAre("/f/./get", "./argument"));
  EXPECT_THAT(servers[1].passwordCommand, testing::ElementsAre("get"));
}

TEST(ServerFile, TildeIsTheHomeDirectory) {
  const std::string former = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/ann", 1);
  const std::vector<Server> servers = ServersIn(
      "[a]\nurl='http://h/'\nca-file='~/ca'\ncert='~ann/c'\npassword-command=['~/get','~/x']\n");
  unsetenv("HOME");
  EXPECT_THAT(ErrorOfServers("[a]\nurl='http://h/'\nca-file='~/ca'\n"),
              HasSubstr("HOME is not set"));
  setenv("HOME", former.c_str(), 1);
  EXPECT_EQ(servers[0].values.caFile, "/home/ann/ca");
  EXPECT_EQ(servers[0].values.cert, "/f/~ann/c");
  EXPECT_THAT(servers[0].passwordCommand, testing::ElementsAre("/home/ann/get", "~/x"));
}

TEST(ServerFile, ErrorsHavePlaceAndRemedy) {
  const std::pair<std::string, std::string> cases[] = {
      {"[a]\nurl='http://h/'\nurll='x'",
       "line 3: server \"a\": unknown key \"urll\" (did you mean "
       "url?); expected one of: url, user, password-file, "},
      {"[a]\nurl='http://h/'\npassword='c4nary'",
       "line 3: server \"a\": password is not a key, because a file would show it; use "
       "password-command or password-file"},
      {"[a]\nurl='http://h/'\ntoken='c4nary'",
       "line 3: server \"a\": token is not a key, because a "
       "file would show it; use token-file"},
      {"[a]\nuser='u'", "line 1: server \"a\": the key url is missing"},
      {"[a]", "line 1: server \"a\": the key url is missing"},
      {"url='http://h/'", "line 1: the key \"url\" belongs to no server; begin with"},
      {"auth=[]", "line 1: the key \"auth\" belongs to no server"},
      {"[[a]]\nurl='http://h/'", "line 1: write the name in single brackets: [a]"},
      {"[a.b]\nurl='http://h/'",
       "server \"a\": it contains the table \"b\"; write a name that "
       "contains a dot in quotes"},
      {"[\"\"]\nurl='http://h/'", "line 1: the name of the server \"\" is empty"},
      {"[\"a\\u0007\"]\nurl='http://h/'", "is empty or contains a control character; rename it"},
      {"[a]\nurl=''", "line 2: server \"a\": url needs a non-empty value"},
      {"[a]\nurl=5", "line 2: server \"a\": url needs a text in quotes"},
      {"[a]\nurl=['http://h/']", "line 2: server \"a\": url needs a text in quotes"},
      {"[a]\nurl='ftp://u:c4nary@h/'", "line 2: server \"a\": url cannot be used: "},
      {"[a]\nurl='h/xmla'", "line 2: server \"a\": url cannot be used: "},
      {"[a]\nurl='http://ann:12/c4nary@h/'",
       "line 2: server \"a\": url cannot be used: it may contain a part of a password, since"},
      {"[a]\nurl='http://h/'\nuser=\"a\\u0000b\"", "user contains a control character"},
      {"[a]\nurl='http://h/'\nuser=\"CORP\\ann\"", "write the backslash twice"},
      {"[a]\nurl='http://h/'\nuser=\"CORP\\ute\"", "write the backslash twice"},
      {"[a]\nurl='http://h/'\nuser=\"CORP\\nina\"", "write the backslash twice"},
      {"[a]\nurl='http://h/'\npassword-command=[\"C\\bob\"]", "write the backslash twice"},
      {"[a]\nurl='http://h/'\nuser=true", "user needs a text in quotes"},
      {"[a]\nurl='http://h/'\nretry='3'",
       "line 3: server \"a\": retry needs a whole number without"},
      {"[a]\nurl='http://h/'\nretry=1.5", "retry needs a whole number without quotes"},
      {"[a]\nurl='http://h/'\nretry=101", "retry needs a whole number from 0 to 100, not \"101\""},
      {"[a]\nurl='http://h/'\ntimeout=-1", "timeout needs a whole number from 0 to 86400"},
      {"[a]\nurl='http://h/'\ntimeout=9223372036854775807", "timeout needs a whole number from 0"},
      {"[a]\nurl='http://h/'\nauth=[]", "auth needs a list of texts"},
      {"[a]\nurl='http://h/'\nauth='foo'",
       "line 3: server \"a\": unknown auth \"foo\"; expected one of: negotiate, ntlm, digest, "
       "basic"},
      {"[a]\nurl='http://h/'\nauth=['ntlm','foo']", "line 3: server \"a\": unknown auth \"foo\""},
      {"[a]\nurl='http://h/'\ntarget='sap'", "line 3: server \"a\": unknown target \"sap\""},
      {"[a]\nurl='http://h/'\nproxy='ftp://c4nary:c4nary@h'",
       "line 3: server \"a\": proxy cannot be used: its scheme must be http"},
      {"[a]\nurl='http://h/'\nauth=[1]", "auth needs a list of texts"},
      {"[a]\nurl='http://h/'\npassword-command='get x'",
       "password-command needs a program and its arguments, as in [\"secret-tool\", "},
      {"[a]\nurl='http://h/'\npassword-command=[]", "password-command needs a program"},
      {"[a]\nurl='http://h/'\npassword-command=['a',1]", "password-command needs a program"},
      {"[a]\nurl='http://h/'\npassword-command=['']", "the program of password-command has no"},
      {"[a]\nurl='http://h/'\nsample='sap-bw'", "unknown key \"sample\""},
      {"[a]\nurl='http://h/'\nformat='json'", "unknown key \"format\""},
      {"[a]\nurl='http://h/'\nurl='http://h/'",
       "line 3, column 5: invalid TOML (Error while parsing key-value pair: cannot redefine "
       "existing "
       "string 'url')"},
      {"[a]\nurl='http://h/'\n[a]\n", "line 3, column 1: invalid TOML ("},
      {"[a\nurl='http://h/'",
       "line 1, column 3: invalid TOML (Error while parsing table header: "
       "expected ']')"},
      {"[a]\nretry=14444444444444444nary4", "invalid TOML ("},
      {"[a]\nretry=1234567890123456789012345678901234nary", "invalid TOML ("},
      {"[a]\n  url=c4nary",
       "line 2, column 7: invalid TOML (Error while parsing value: could not determine value "
       "type); "
       "write a text in quotes; see"},
      {"[a]\nurl='c4nary", "invalid TOML ("},
      {"[a]\nurl=\"\\xc4nary\"", "invalid TOML ("},
      {"[a]\nurl=truec4nary", "invalid TOML ("},
      {"[a]\nurl='x' c4nary", "invalid TOML ("},
      {"[a]\nurl=1c4nary", "invalid TOML ("},
      {"[a]\npassword c4nary", "invalid TOML ("},
      {"[a]\nurl='\xFF\xFE'", "invalid TOML ("},
      {"[a]\nurl=" + std::string(10000, '['), "invalid TOML ("},
  };
  for (const auto& [text, says] : cases) {
    const std::string error = ErrorOfServers(text);
    EXPECT_THAT(error, HasSubstr(says)) << text.substr(0, 100);
    EXPECT_THAT(error, StartsWith("\"/f/servers.toml\", line "));
    EXPECT_THAT(error, testing::EndsWith("; see xmla-import help servers"));
    EXPECT_EQ(error.find('\n'), error.npos);
    EXPECT_THAT(error, Not(HasSubstr("4nary")));
  }
}

/// A server file for calls of the tool.
class ServerFileOfTool : public testing::Test {
 protected:
  Outcome Run(const Arguments& words, const std::string& text) {
    std::ofstream(m_file) << text;
    m_options.environment["XMLA_IMPORT_SERVERS"] = m_file;
    return RunTool(words, m_options);
  }
  Outcome List() { return RunTool({"servers"}, m_options); }

  const support::TempDir m_folder;
  const std::string m_file = m_folder.Path() / "servers.toml";
  Options m_options;
};

const std::string kTwoServers =
    "[sales]\nurl='http://ann:c4nary@h/xmla?a=b@c'\npassword-command=['touch','c4nary']\n"
    "[\"b\\u202Ec\"]\nurl='https://other:8080/'\nproxy='http://p:c4nary@proxy/'\n";

TEST_F(ServerFileOfTool, ServersListsNamesAndUrlsWithoutSecrets) {
  const Outcome text = Run({"servers"}, kTwoServers);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "sales  http://h/xmla?a=b@c\nb\u202Ec    https://other:8080/\n");
  EXPECT_EQ(text.err, "");
  const Outcome json = Run({"--format", "json", "servers"}, kTwoServers);
  const Json expected = {{"servers",
                          {{{"name", "sales"}, {"url", "http://h/xmla?a=b@c"}},
                           {{"name", "b\u202Ec"}, {"url", "https://other:8080/"}}}},
                         {"errors", Json::array()},
                         {"warnings", Json::array()}};
  EXPECT_EQ(json.Document(), expected);
  m_options.out = Stream::kTerminal;
  m_options.err = Stream::kTerminal;
  const Outcome terminal = Run({"servers"}, kTwoServers);
  EXPECT_THAT(terminal.out, HasSubstr("b\\u202Ec"));
  EXPECT_EQ(terminal.err, "");
  EXPECT_EQ(m_folder.Files().size(), 1u);  // the command did not run
}

TEST_F(ServerFileOfTool, ServersOfAMissingOrEmptyFileNamesThePlace) {
  for (const char* const text : {"", "# nothing\n"}) {
    const bool exists = *text != '\0';
    if (!exists) m_options.environment["XMLA_IMPORT_SERVERS"] = m_file;
    const Outcome outcome = exists ? Run({"servers"}, text) : List();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, HasSubstr("the server file \"" + m_file +
                                       (exists ? "\" has no servers" : "\" does not exist") +
                                       "; see xmla-import help servers for an example"));
    m_options.environment["XMLA_IMPORT_SERVERS"] = m_file;
    const Json document = RunTool({"servers", "--format", "json"}, m_options).Document();
    EXPECT_EQ(document["servers"], Json::array());
    EXPECT_EQ(document["warnings"].size(), 1u);
  }
}

TEST_F(ServerFileOfTool, ExampleOfTheHelpIsValid) {
  std::string text;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         std::istringstream stream(RunTool({"help", "servers"}).out);
         for (std::string each; std::getline(stream, each);) lines.push_back(each);
         return lines;
       }())
    if (line.starts_with("  [sales]") || (!text.empty() && line.starts_with("  ")))
      text += line + "\n";
    else if (!text.empty())
      break;
  const std::vector<Server> servers = ServersIn(text);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].values.user, "CORP\\ann");
  EXPECT_EQ(servers[0].values.caFile, "/f/corp.pem");
}

TEST_F(ServerFileOfTool, ServersTakesNoOptionOfAConnection) {
  const Outcome outcome = Run({"servers", "--url", "http://h/", "--retry", "1"}, kTwoServers);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("servers does not connect to a service; leave out --url and "
                                     "--retry"));
}

TEST_F(ServerFileOfTool, IsFoundByTheEnvironment) {
  const std::string text = "[found]\nurl='http://h/'\n";
  for (const auto& [variable, below] :
       {std::pair("XDG_CONFIG_HOME", ""), std::pair("HOME", ".config/")}) {
    const support::TempDir home;
    const auto folder = home.Path() / (std::string(below) + "xmla-import");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "servers.toml") << text;
    Options options;
    // A relative folder is ignored.
    options.environment["XDG_CONFIG_HOME"] = "relative";
    options.environment[variable] = home.Path();
    EXPECT_THAT(RunTool({"servers"}, options).out, StartsWith("found  "));
  }
  Options nowhere;
  nowhere.environment = {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}};
  const Outcome outcome = RunTool({"servers"}, nowhere);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("set HOME, or XMLA_IMPORT_SERVERS to its name"));
}

TEST_F(ServerFileOfTool, UnusableFilesAreErrors) {
  namespace fs = std::filesystem;
  std::ofstream(m_file) << kTwoServers;
  m_options.environment["XMLA_IMPORT_SERVERS"] = m_file;
  const auto expect = [&](const std::string& says) {
    const Outcome outcome = List();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err,
                HasSubstr("the server file \"" + m_file + "\" cannot be used: " + says));
    EXPECT_EQ(outcome.ErrorLines().size(), 1u);
  };
  EXPECT_EQ(List().status, 0);
  for (const mode_t mode : {0620U, 0602U}) {
    chmod(m_file.c_str(), mode);
    expect("others can write to it; run: chmod go-w \"" + m_file + "\"");
  }
  chmod(m_file.c_str(), 0644);
  for (const mode_t mode : {0770U, 0707U}) {
    chmod(m_folder.Path().c_str(), mode);
    expect("others can write to its directory; run: chmod go-w \"" + m_folder.Path().string());
  }
  chmod(m_folder.Path().c_str(), 01777);  // sticky: others cannot replace the file
  EXPECT_EQ(List().status, 0);
  chmod(m_folder.Path().c_str(), 0700);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(m_file.c_str(), 61235, 61235), 0);
    expect("it belongs to another user");
    ASSERT_EQ(chown(m_file.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(m_folder.Path().c_str(), 61235, 61235), 0);
    expect("its directory belongs to another user");
    ASSERT_EQ(chown(m_folder.Path().c_str(), 0, 0), 0);
  }
  fs::resize_file(m_file, (1 << 20) + 1);
  expect("it is larger than 1 MiB");
  fs::remove(m_file);
  ASSERT_EQ(mkfifo(m_file.c_str(), 0600), 0);
  expect("it is not a regular file");
  fs::remove(m_file);
  fs::create_directory(m_file);
  expect("it is not a regular file");
}

TEST_F(ServerFileOfTool, ServerIsUsed) {
  const ScriptedProvider provider(TwoSources());
  const std::string text = "[a]\nurl='" + provider.Url() + "'\ntarget='analysis-services-2005'\n";
  EXPECT_EQ(Run({"--server", "a", "sources"}, text).out, "Alpha\nBeta\n");
  m_options.environment["XMLA_IMPORT_SERVER"] = "a";
  EXPECT_EQ(Run({"sources"}, text).out, "Alpha\nBeta\n");
  const Outcome unknown = Run({"--server", "b", "sources"}, text);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown --server \"b\"; expected one of: "
                                     "\"a\"; they are in \"" +
                                     m_file + "\""));
  const Outcome near = Run({"--server", "sale", "sources"}, "[sales]\nurl='http://h/'\n");
  EXPECT_THAT(near.err, HasSubstr("unknown --server \"sale\" (did you mean \"sales\"?); expected "
                                  "one of: \"sales\"; they are in "));
  std::filesystem::remove(m_file);
  const Outcome missing = RunTool({"sources"}, m_options);
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("XMLA_IMPORT_SERVER cannot be used: the server file \"" +
                                     m_file + "\" does not exist"));
}

}  // namespace
}  // namespace tool
