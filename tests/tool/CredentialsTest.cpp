// User name and password: where they come from, which comes first, and where they never show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

/// A provider that lets only one user in.
class Credentials : public testing::Test {
 protected:
  static sample::Options Locked() {
    sample::Options options;
    options.user = "ann";
    options.password = kSecret;
    return options;
  }
  std::string Url() const { return m_provider.Url(sample::Kind::kAnalysisServices); }
  /// The same address with something before its host.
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

TEST_F(Credentials, OfAFileAreItsFirstLine) {
  const support::TempDir folder;
  for (const char* ending : {"", "\n", "\r\n", "\nsecond line\n"}) {
    const std::string file = folder.Path() / "password";
    std::ofstream(file) << kSecret << ending;
    ExpectLetIn(RunTool({"--url", Url(), "--user", "ann", "--password-file", file, "sources"}));
  }
}

TEST_F(Credentials, OfStandardInput) {
  Options options;
  options.input = std::string(kSecret) + "\n";
  ExpectLetIn(
      RunTool({"--url", Url(), "--user", "ann", "--password-file", "-", "sources"}, options));
}

TEST_F(Credentials, OfAnEmptyFileAreAnError) {
  const Outcome outcome =
      RunTool({"--url", Url(), "--user", "ann", "--password-file", "-", "sources"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("cannot be read from standard input: it is empty"));
}

TEST_F(Credentials, OfTheEnvironment) {
  Options options;
  options.environment = {{"XMLA_IMPORT_USER", "ann"}, {"XMLA_IMPORT_PASSWORD", kSecret}};
  ExpectLetIn(RunTool({"--url", Url(), "sources"}, options));
}

TEST_F(Credentials, OfTheUrl) {
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "--verbose", "tree"}));
  Options options;
  options.environment = {{"XMLA_IMPORT_URL", UrlWith(std::string("ann:") + kSecretInUrl)}};
  ExpectLetIn(RunTool({"sources"}, options));
}

TEST_F(Credentials, OfAPrompt) {
  Options options;
  options.terminal = true;
  options.typed = std::string(kSecret) + "\n";
  const Outcome outcome = RunTool({"--url", Url(), "--user", "ann", "sources"}, options);
  ExpectLetIn(outcome);
  EXPECT_THAT(outcome.terminal, HasSubstr("Password of ann: "));
}

TEST_F(Credentials, AreNotAskedForWithoutATerminal) {
  ExpectKeptOut(RunTool({"--url", Url(), "--user", "ann", "sources"}));
}

TEST_F(Credentials, OfAFileComeBeforeUrlAndEnvironment) {
  Options options;
  options.input = kSecret;
  options.environment = {{"XMLA_IMPORT_PASSWORD", "wrong"}};
  ExpectLetIn(RunTool({"--url", UrlWith("ann:wrong"), "--password-file", "-", "sources"}, options));
}

TEST_F(Credentials, OfTheUrlComeBeforeTheEnvironment) {
  Options options;
  options.environment = {{"XMLA_IMPORT_USER", "bob"}, {"XMLA_IMPORT_PASSWORD", "wrong"}};
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "sources"}, options));
}

TEST_F(Credentials, AUserOptionComesBeforeTheUrlAndTakesNoPasswordOfAnother) {
  Options options;
  options.environment = {{"XMLA_IMPORT_PASSWORD", kSecret}};
  ExpectLetIn(RunTool({"--url", UrlWith("bob:wrong"), "--user", "ann", "sources"}, options));
}

TEST_F(Credentials, WrongOnesAreAnErrorThatDoesNotShowThem) {
  ExpectKeptOut(
      RunTool({"--url", UrlWith(std::string("bob:") + kSecretInUrl), "--verbose", "tree"}));
  ExpectKeptOut(
      RunTool({"--url", UrlWith(std::string("bob:") + kSecretInUrl), "--format", "json", "tree"}));
}

TEST_F(Credentials, AreNotInTheLog) {
  const support::TempDir logs;
  ExpectLetIn(RunTool({"--url", UrlWith(std::string("ann:") + kSecretInUrl), "--log",
                       logs.Path().string(), "tree"}));
  ASSERT_EQ(logs.Files().size(), 1u);
  EXPECT_THAT(support::ReadFile(logs.Files()[0]), Not(HasSubstr("s3cr")));
}

TEST_F(Credentials, OfAnUnusableUrlAreNotShown) {
  for (const char* url : {"ftp://ann:s3cret@host/", "ann:s3cret@host", "http://ann:s3cret@"}) {
    const Outcome outcome = RunTool({"--url", url, "sources"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, Not(HasSubstr("s3cret")));
  }
}

class CredentialsInUse : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(CredentialsInUse, AreNotInTheListOfProcesses) {
  // The provider looks at the tool's own command line while the tool waits for its answer.
  std::mutex mutex;
  std::string commandLine;
  pid_t running = 0;
  std::promise<void> known;
  std::shared_future<void> isKnown = known.get_future().share();
  ScriptedProvider::Script script = TwoSources();
  script.answer = [&](const std::string&, const std::string&) -> std::string {
    isKnown.wait();
    const std::lock_guard lock(mutex);
    commandLine = support::ReadFile("/proc/" + std::to_string(running) + "/cmdline");
    return {};
  };
  const ScriptedProvider provider(std::move(script));
  const auto& [before, behind] = GetParam();
  const std::string url = std::string("http://") + before + provider.Url().substr(7) + behind;
  const Outcome outcome = RunToolWhile({"--url", url, "sources"}, [&](pid_t process) {
    const std::lock_guard lock(mutex);
    running = process;
    known.set_value();
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::lock_guard lock(mutex);
  EXPECT_THAT(commandLine, HasSubstr("sources"));
  EXPECT_THAT(commandLine, Not(HasSubstr("s3cret")));
}

INSTANTIATE_TEST_SUITE_P(InUrl, CredentialsInUse,
                         testing::Values(std::pair("ann:s3cret@", ""),
                                         std::pair("ann:s3cret@", "?mail=a@b"),
                                         std::pair("s3cret@", "?mail=a@b")));

}  // namespace
}  // namespace tool
