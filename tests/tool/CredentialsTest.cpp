// Tests user name and password: sources, precedence, and where they never appear.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "SampleProvider.h"
#include "support/TempDir.h"
#include "tool/ScriptedProvider.h"
#include "tool/ToolProcess.h"

namespace tool {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr char kSecret[] = "s3cr&t/päss";
constexpr char kSecretInUrl[] = "s3cr%26t%2Fp%C3%A4ss";

/// A provider that accepts only one user.
class Credentials : public testing::Test {
 protected:
  static sample::Options Locked() {
    sample::Options options;
    options.user = "ann";
    options.password = kSecret;
    return options;
  }
  std::string Url() const { return m_provider.Url(sample::Kind::kAnalysisServices); }
  /// The same URL with a user part.
  std::string UrlWith(const std::string& credentials) const {
    return "http://" + credentials + "@" + Url().substr(7);
  }
  static void ExpectLetIn(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out + outcome.err + outcome.terminal, Not(HasSubstr("s3cr")));
  }
  static void ExpectKeptOut(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    EXPECT_THAT(outcome.out + outcome.err + outcome.terminal, Not(HasSubstr("s3cr")));
  }

  sample::Provider m_provider{Locked()};
};

TEST_F(Credentials, PasswordIsTheFirstLineOfTheFile) {
  const support::TempDir folder;
  for (const auto& [mark, ending] :
       {std::pair("", ""), std::pair("", "\n"), std::pair("", "\r\n"),
        std::pair("", "\nsecond line\n"), std::pair("\xEF\xBB\xBF", "\r\n")}) {
    const std::string file = folder.Path() / "password";
    std::ofstream(file) << mark << kSecret << ending;
    ExpectLetIn(RunTool({"--url", Url(), "--user", "ann", "--password-file", file, "sources"}));
  }
}

TEST_F(Credentials, FromStandardInput) {
  Options options;
  options.input = std::string(kSecret) + "\n";
  ExpectLetIn(
      RunTool({"--url", Url(), "--user", "ann", "--password-file", "-", "sources"}, options));
}

TEST_F(Credentials, EmptyPasswordFileIsAnError) {
  const Outcome outcome =
      RunTool({"--url", Url(), "--user", "ann", "--password-file", "-", "sources"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("cannot be read from standard input: it is empty"));
}

/// From each place. They are found before the first request.
TEST_F(Credentials, InvalidOnesAreUsageErrors) {
  const support::TempDir folder;
  const struct {
    std::string bytes;
    const char* says;
  } kUnsuitable[] = {
      {"canary\xE4", "is not valid UTF-8; save it as UTF-8"},
      {"canary\xC0\x80", "is not valid UTF-8"},
      {"canary\xED\xA0\x80", "is not valid UTF-8"},
      {"canary\x07", "contains a control character"},
      {"canary\x7F", "contains a control character"},
  };
  for (const auto& each : kUnsuitable) {
    SCOPED_TRACE(each.says);
    const std::string file = folder.Path() / "password";
    std::ofstream(file) << each.bytes << "\n";
    const std::string script = folder.Path() / "get";
    std::ofstream(script) << "#!/bin/sh\ncat " << file << "\n";
    chmod(script.c_str(), 0700);
    Options environment;
    environment.environment["XMLA_IMPORT_PASSWORD"] = each.bytes;
    const Options command =
        WithServers(folder.Path() / "servers.toml",
                    "[s]\nurl='" + Url() + "'\nuser='ann'\npassword-command=['./get']\n");
    Options prompt;
    prompt.terminal = true;
    prompt.typed = (each.bytes.back() == '\x7F' ? "canary\x07" : each.bytes) + "\n";
    const std::pair<const char*, Outcome> outcomes[] = {
        {"(--password-file)",
         RunTool({"--url", Url(), "--user", "ann", "--password-file", file, "sources"})},
        {"(XMLA_IMPORT_PASSWORD)",
         RunTool({"--url", Url(), "--user", "ann", "sources"}, environment)},
        {"(password-command)", RunTool({"--server", "s", "sources"}, command)},
        {"the password", RunTool({"--url", Url(), "--user", "ann", "sources"}, prompt)},
    };
    for (const auto& [place, outcome] : outcomes) {
      EXPECT_EQ(outcome.status, 2) << place;
      EXPECT_THAT(outcome.err, HasSubstr(place));
      EXPECT_THAT(outcome.err, HasSubstr(each.says)) << place;
      EXPECT_THAT(outcome.out + outcome.err, Not(HasSubstr("canary"))) << place;
    }
  }
  const Outcome inUrl = RunTool({"--url", UrlWith("ann:canary%0A"), "sources"});
  EXPECT_EQ(inUrl.status, 2);
  EXPECT_THAT(inUrl.err, HasSubstr("the password contains a control character"));
}

TEST_F(Credentials, FromTheEnvironment) {
  Options options;
  options.environment = {{"XMLA_IMPORT_USER", "ann"}, {"XMLA_IMPORT_PASSWORD", kSecret}};
  ExpectLetIn(RunTool({"--url", Url(), "sources"}, options));
}

TEST_F(Credentials, FromTheUrl) {
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "--verbose", "tree"}));
  Options options;
  options.environment = {{"XMLA_IMPORT_URL", UrlWith(std::string("ann:") + kSecretInUrl)}};
  ExpectLetIn(RunTool({"sources"}, options));
}

TEST_F(Credentials, FromAPrompt) {
  Options options;
  options.terminal = true;
  options.typed = std::string(kSecret) + "\n";
  const Outcome outcome = RunTool({"--url", Url(), "--user", "ann", "sources"}, options);
  ExpectLetIn(outcome);
  EXPECT_THAT(outcome.terminal, HasSubstr("Password of ann for 127.0.0.1:"));
}

TEST_F(Credentials, StandardInputPromptsOnATerminal) {
  Options options;
  options.terminal = true;
  options.inputIsTerminal = true;
  options.typed = std::string(kSecret) + "\n";
  const Outcome outcome =
      RunTool({"--url", Url(), "--user", "ann", "--password-file", "-", "sources"}, options);
  ExpectLetIn(outcome);
  EXPECT_THAT(outcome.terminal, HasSubstr("Password of ann for 127.0.0.1:"));
  EXPECT_FALSE(outcome.echoed);
}

/// Otherwise an empty password would be sent on every run, until the account is locked.
TEST_F(Credentials, UserWithoutPasswordAndTerminalIsAUsageError) {
  Options empty;
  empty.environment = {{"XMLA_IMPORT_PASSWORD", ""}};
  for (const Options& options : {Options(), empty})
    for (const Arguments& call : {Arguments{"--url", Url(), "--user", "ann", "sources"},
                                  Arguments{"--url", UrlWith("ann"), "sources"}}) {
      const Outcome outcome = RunTool(call, options);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(
          outcome.err,
          "xmla-import: error: user \"ann\" needs a password, and there is no terminal to ask "
          "for it; use --password-file FILE (or XMLA_IMPORT_PASSWORD); see xmla-import help "
          "log-in\n");
    }
}

TEST_F(Credentials, FileOverridesUrlAndEnvironment) {
  Options options;
  options.input = kSecret;
  options.environment = {{"XMLA_IMPORT_PASSWORD", "wrong"}};
  ExpectLetIn(RunTool({"--url", UrlWith("ann:wrong"), "--password-file", "-", "sources"}, options));
}

TEST_F(Credentials, UrlOverridesTheEnvironment) {
  Options options;
  options.environment = {{"XMLA_IMPORT_USER", "bob"}, {"XMLA_IMPORT_PASSWORD", "wrong"}};
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "sources"}, options));
}

TEST_F(Credentials, UserOptionOverridesTheUrlAndItsPassword) {
  Options options;
  options.environment = {{"XMLA_IMPORT_PASSWORD", kSecret}};
  ExpectLetIn(RunTool({"--url", UrlWith("bob:wrong"), "--user", "ann", "sources"}, options));
}

TEST_F(Credentials, RefusalErrorDoesNotShowThem) {
  ExpectKeptOut(
      RunTool({"--url", UrlWith(std::string("bob:") + kSecretInUrl), "--verbose", "tree"}));
  ExpectKeptOut(
      RunTool({"--url", UrlWith(std::string("bob:") + kSecretInUrl), "--format", "json", "tree"}));
}

/// Their errors name the service.
TEST_F(Credentials, AreInNoResultThatIsSentToOthers) {
  const std::string url = UrlWith(std::string("bob:") + kSecretInUrl);
  for (const char* const format : {"json", "ndjson", "csv", "markdown", "html"}) {
    const Outcome outcome = RunTool({"--url", url, "import", "--format", format});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.out, HasSubstr("401")) << format;
    for (const char* const secret : {"s3cr", "bob"})
      EXPECT_THAT(outcome.out, Not(HasSubstr(secret))) << format;
  }
}

TEST_F(Credentials, AreNotInTheLog) {
  const support::TempDir logs;
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "--log",
                       logs.Path().string(), "tree"}));
  ASSERT_EQ(logs.Files().size(), 1u);
  EXPECT_THAT(support::ReadFile(logs.Files()[0]), Not(HasSubstr("s3cr")));
}

TEST_F(Credentials, InvalidUrlErrorDoesNotShowThem) {
  for (const char* url : {"ftp://ann:s3cret@host/", "ann:s3cret@host", "http://ann:s3cret@"}) {
    const Outcome outcome = RunTool({"--url", url, "sources"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, Not(HasSubstr("s3cret")));
  }
}

/// A provider that reads what the system shows about the tool during a request.
class Onlooker {
 public:
  explicit Onlooker(const char* what) : m_what(what) {}
  std::string Url() const { return m_provider.Url(); }
  /// What it read during the call.
  std::string Run(const Arguments& arguments, const Options& options = {}) {
    RunToolWhile(
        arguments, [this](pid_t process) { m_known.set_value(process); }, options);
    const std::lock_guard lock(m_mutex);
    return m_read;
  }

 private:
  ScriptedProvider::Script Script() {
    ScriptedProvider::Script script = TwoSources();
    script.answer = [this](const std::string&, const std::string&) -> std::string {
      const std::string process = std::to_string(m_process.get());
      const std::lock_guard lock(m_mutex);
      m_read = support::ReadFile("/proc/" + process + "/" + m_what);
      return {};
    };
    return script;
  }

  const char* m_what;
  std::promise<pid_t> m_known;
  std::shared_future<pid_t> m_process = m_known.get_future().share();
  std::mutex m_mutex;
  std::string m_read;
  const ScriptedProvider m_provider{Script()};
};

constexpr const char* kOnlyRoot = "skipped: only root sees what the system tells of the tool";

TEST(ChildEnvironment, HasNoVariablesOfTheUserWhoRunsTheTests) {
  if (geteuid() != 0) GTEST_SKIP() << kOnlyRoot;
  const char* const names[] = {
      "http_proxy",    "https_proxy",     "HTTPS_PROXY",        "all_proxy",    "ALL_PROXY",
      "no_proxy",      "NO_PROXY",        "SSL_CERT_FILE",      "SSL_CERT_DIR", "CURL_CA_BUNDLE",
      "SSLKEYLOGFILE", "XMLA_IMPORT_URL", "XMLA_IMPORT_LOG_DIR"};
  std::map<std::string, std::string> former;
  for (const char* const name : names) {
    if (const char* const value = std::getenv(name)) former[name] = value;
    setenv(name, "http://of-the-user.test/", 1);
  }
  Onlooker onlooker("environ");
  const std::string found = onlooker.Run({"--url", onlooker.Url(), "sources"});
  for (const char* const name : names) unsetenv(name);
  for (const auto& [name, value] : former) setenv(name.c_str(), value.c_str(), 1);
  EXPECT_THAT(found, HasSubstr("PATH="));
  EXPECT_THAT(found, Not(HasSubstr("of-the-user")));
}

class CredentialsInUse : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(CredentialsInUse, AreNotInTheProcessList) {
  Onlooker onlooker("cmdline");
  const auto& [before, behind] = GetParam();
  const std::string url = std::string("http://") + before + onlooker.Url().substr(7) + behind;
  Options options;
  options.environment = {{"XMLA_IMPORT_PASSWORD", "any"}};
  const std::string commandLine = onlooker.Run({"--url", url, "sources"}, options);
  EXPECT_THAT(commandLine, HasSubstr("sources"));
  EXPECT_THAT(commandLine, Not(HasSubstr("s3cret")));
}

TEST(CredentialsInUse, FromAnOptionAreNotInTheProcessList) {
  const Arguments forms[] = {
      {"--user", "s3cret", "sources"},
      {"--user=s3cret", "sources"},
      {"sources", "--user", "s3cret"},
      {"sources", "--user=s3cret"},
      // A value that looks like an option.
      {"tree", "--source", "--user", "--user", "s3cret"},
  };
  for (Arguments words : forms) {
    Onlooker onlooker("cmdline");
    words.insert(words.begin(), {"--url", onlooker.Url()});
    Options options;
    options.environment = {{"XMLA_IMPORT_PASSWORD", "any"}};
    const std::string commandLine = onlooker.Run(words, options);
    EXPECT_THAT(commandLine, HasSubstr("--user"));
    EXPECT_THAT(commandLine, Not(HasSubstr("s3cret")));
  }
}

/// A wrong call ends soon. Waiting for the reader of its output keeps it alive.
TEST(CredentialsInUse, OfAWrongCallAreNotInTheProcessList) {
  if (geteuid() != 0) GTEST_SKIP() << kOnlyRoot;
  const Arguments forms[] = {
      {"--password", "s3cret", "sources"},
      {"--password=s3cret", "sources"},
      {"sources", "--passwort", "s3cret"},
      {"-ps3cret", "sources"},
      {"-p", "s3cret", "sources"},
      {"sources", "--token", "s3cret"},
      {"--token=s3cret", "sources"},
      {"sources", "--key-password", "s3cret"},
      {"sources", "--keypass=s3cret"},
      {"--proxy", "ann:s3cret@host:80", "sources"},
      {"--proxy=ann:s3cret@h:80", "tree", "sources"},
      {"sources", "--proxy", "http://ann:s3cret@h:80"},
      {"sources", "--proxy-user", "ann:s3cret"},
      {"--user", "s3cret", "sources", "x"},
  };
  const support::TempDir folder;
  const std::string pipe = folder.Path() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (Arguments words : forms) {
    words.insert(words.begin(), {"-o", pipe, "--format", "json", "--sample", "sap-bw"});
    std::string commandLine;
    const Outcome outcome = RunToolWhile(words, [&](pid_t tool) {
      // The tool waits for a reader after it has hidden its arguments.
      const std::string file = "/proc/" + std::to_string(tool) + "/cmdline";
      for (int i = 0; i < 1000; ++i) {
        commandLine = support::ReadFile(file);
        const bool isTool = commandLine.find("sap-bw") != std::string::npos;
        if (isTool && commandLine.find("s3cret") == std::string::npos) break;
        usleep(1000);
      }
      std::ifstream reader(pipe);
      std::string text((std::istreambuf_iterator<char>(reader)), {});
      EXPECT_THAT(text, Not(HasSubstr("s3cret")));
    });
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(commandLine, HasSubstr("sources"));
    EXPECT_THAT(commandLine, Not(HasSubstr("s3cret")));
    EXPECT_THAT(outcome.err, Not(HasSubstr("s3cret")));
  }
}

TEST_F(Credentials, InterruptionWhileAPasswordFileIsRead) {
  const support::TempDir folder;
  const std::string pipe = folder.Path() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const Outcome outcome = RunToolWhile(
      {"--url", Url(), "--user", "ann", "--password-file", pipe, "sources"}, [&](pid_t process) {
        const std::ofstream writer(pipe);  // waits for the tool
        kill(process, SIGINT);
        waitid(P_PID, static_cast<id_t>(process), nullptr, WEXITED | WNOWAIT);
      });
  EXPECT_EQ(outcome.status, 130);
  EXPECT_THAT(outcome.err, HasSubstr("error: interrupted before the first request\n"));
}

TEST(CredentialsInUse, AreNotInTheVisibleEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << kOnlyRoot;
  const support::TempDir folder;
  const std::string file = folder.Path() / "password";
  std::ofstream(file) << "another";
  // Read, but overridden by another source.
  for (const Arguments& more : {Arguments{}, Arguments{"--password-file", file}}) {
    Onlooker onlooker("environ");
    Options options;
    options.environment = {{"XMLA_IMPORT_URL", "http://s3cret@" + onlooker.Url().substr(7)},
                           {"XMLA_IMPORT_USER", "ann"},
                           {"XMLA_IMPORT_PASSWORD", "s3cret"}};
    Arguments words{"sources"};
    words.insert(words.end(), more.begin(), more.end());
    const std::string environment = onlooker.Run(words, options);
    EXPECT_THAT(environment, HasSubstr("PATH="));
    EXPECT_THAT(environment, HasSubstr("XMLA_IMPORT_USER=ann"));
    EXPECT_THAT(environment, Not(HasSubstr("s3cret")));
  }
}

/// Allows core files of any size, written to the working directory.
void AllowCoreFiles(const std::filesystem::path& folder) {
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || chdir(folder.c_str()) != 0) _exit(125);
}

/// The same for a process that does not protect itself.
bool CoreFilesAreWritten(const std::filesystem::path& folder) {
  const pid_t child = fork();
  if (child == 0) {
    AllowCoreFiles(folder);
    std::abort();
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WCOREDUMP(status);
}

TEST(CredentialsInUse, AreInNoCoreFile) {
  const support::TempDir folder;
  if (!CoreFilesAreWritten(folder.Path())) GTEST_SKIP() << "skipped: no core files are written";
  for (const int signal : {SIGABRT, SIGTRAP, SIGQUIT}) {
    std::promise<void> asked;
    std::promise<void> ended;
    ScriptedProvider::Script script = TwoSources();
    const std::shared_future<void> end = ended.get_future().share();
    std::once_flag once;
    script.answer = [&](const std::string&, const std::string&) {
      std::call_once(once, [&] { asked.set_value(); });
      end.wait();
      return std::string();
    };
    const ScriptedProvider provider(std::move(script));
    Options options;
    options.environment = {{"XMLA_IMPORT_USER", "ann"}, {"XMLA_IMPORT_PASSWORD", "s3cret"}};
    options.prepare = [&] { AllowCoreFiles(folder.Path()); };
    const Outcome outcome = RunToolWhile(
        {"--url", provider.Url(), "sources"},
        [&](pid_t process) {
          asked.get_future().wait_for(std::chrono::seconds(20));
          kill(process, signal);
        },
        options);
    ended.set_value();
    EXPECT_EQ(outcome.signal, signal);
    EXPECT_FALSE(outcome.dumpedCore);
  }
}

INSTANTIATE_TEST_SUITE_P(InUrl, CredentialsInUse,
                         testing::Values(std::pair("ann:s3cret@", ""),
                                         std::pair("ann:s3cret@", "?mail=a@b"),
                                         std::pair("s3cret@", "?mail=a@b")));

}  // namespace
}  // namespace tool
