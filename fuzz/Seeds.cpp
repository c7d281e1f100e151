// Writes the initial inputs of every target into FOLDER/TARGET, one file per input. Most come from
// the sample provider's replies.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "Input.h"
#include "inprocess/Operations.h"
#include "inprocess/SampleReplies.h"

namespace {

using inprocess::Reply;

class Folder {
 public:
  Folder(const std::filesystem::path& above, const char* target) : m_path(above / target) {
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  void Add(const std::string& input) {
    std::ofstream file(m_path / std::to_string(m_count++), std::ios::binary);
    file << input;
    if (!file.flush()) throw std::runtime_error("cannot write into " + m_path.string());
  }
  std::size_t Count() const { return m_count; }

 private:
  std::filesystem::path m_path;
  std::size_t m_count = 0;
};

std::string Byte(std::size_t number) { return std::string(1, static_cast<char>(number)); }

/// One reply per request type and kind, and one fault per kind.
std::vector<Reply> Replies() {
  std::map<std::string, Reply> chosen;
  for (const Reply& reply : inprocess::SampleReplies()) {
    const bool isFault = reply.body.find("faultstring") != std::string::npos;
    const std::string key =
        std::to_string(reply.target) + (isFault ? " fault" : " " + reply.requestType);
    chosen.try_emplace(key, Reply{reply.name, reply.requestType, reply.target,
                                  inprocess::Shortened(reply.body, 2)});
  }
  std::vector<Reply> replies;
  for (const auto& entry : chosen) replies.push_back(entry.second);
  return replies;
}

constexpr const char* kDocuments[] = {
    "<a><b>1</b><c/>text<![CDATA[<&>]]>&amp;&#x433;&#13;</a>",
    "\xEF\xBB\xBF\n<?xml version='1.0'?>\n\xEF\xBB\xBF<?xml version='1.0' encoding='x'?><a/>",
    "<?xml version='1.0'?><a>ill-formed \xC3\x28 \xFF \xE6\x97 \xED\xA0\x80 text</a>",
    "<!DOCTYPE a [<!ENTITY b 'c'>]><a>&b;</a>",
    "<a>one<b/>two<!-- no --><?pi no?>three</a>",
    "<p:a xmlns:p='u' p:b='1'/>",
    "<a>\xD0\xB3\xE6\x97\xA5\xF0\x9F\x98\x80</a>",
};

constexpr std::string_view kTexts[] = {
    "ROW\x1E\x1Erow\x1E\x1E&lt;",
    " \t-32769 and more",
    "4294967296",
    "Stra\xC3\x9F"
    "e \xC4\xB0 \xCF\x82 \xE1\xBA\x9E\x1E\x1ESTRASSE",
    "<&>\"'\r\x01\xEF\xBF\xBF",
    "\xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\x80 \xF4\x90\x80\x80 \xE6\x97",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA4\x1E\x1E"
    "aaaa\x1E\x1E"
    "bb",
};

// '|' stands for the null character that terminates a word.
constexpr std::string_view kCalls[] = {
    "--sample|analysis-services|tree||||||||",
    "--url|http://ann:secret%20word@server:8080/xmla?x=1|--target|sap-bw|--quiet|sources||||||30|/"
    "logs/of/today/|",
    "cube|--source|S|--catalog=C|--cube|Q|--format|json|-o|file||https://server/|bob|auto|pass "
    "word|soon|logs|",
    "import|--cube|a|--cube|b|--jobs|3|--verbose|--user|ann|--password-file|f||http://server/"
    "|||secret123|0|x|line one\r\nline two",
    "import|--cube|--user|--user=bob||http://server/|||x|4294967296|log\xC3\xA4\xFF|",
    "--help||||||||",
    "tree|--version||||||||",
    "-ofile|--log=dir|tree|--source|||http://[::1]:80/|||x| -1|//|",
    "--format|xml|--jobs|99|nothing||||||||\n",
    "cube|--cube|\x1B["
    "2J\t\r\n\x7F\xC2\x9B\xD8\x9C\xE2\x80\x8E\xE2\x80\xA8\xE2\x80\xAE\xE2\x81\xA6\xEF\xBB\xBF"
    "||||||||",
};

constexpr const char* kServerFiles[] = {
    "[sales]\nurl = \"https://h/x\"\nuser = \"CORP\\\\ann\"\npassword-command = [\"get\", \"x\"]\n"
    "target = \"sap-bw\"\nca-file = \"corp.pem\" # comment\n",
    "[\"a.b\"]\nurl='http://u:p@h/'\nauth=['ntlm','basic']\ntimeout=0\nretry=3\nproxy=''\n"
    "[c]\nurl='http://h'\ntoken-file='-'\ncert='/c'\nkey='k'\nkey-password-file='p'\n",
    "[a.b]\nurl='x'",
    "[[a]]\npassword='x'",
    "url=1979-05-27T07:32:00Z",
    "[a]\nurl=\"\"\"http://h/\"\"\"\nconnect-timeout=0x10\n",
    "a={url='http://h/', b={c=[1,[2]]}}",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
    return 2;
  }
  const std::vector<Reply> replies = Replies();
  Folder reader(argv[1], "reader");
  for (const Reply& reply : replies)
    reader.Add(Byte(reader.Count()) + Byte(reader.Count() * 3) + reply.body);
  for (const char* const document : kDocuments)
    reader.Add(Byte(reader.Count()) + "\xFF" + document);

  Folder rowsets(argv[1], "rowsets");
  const std::size_t exchanges = inprocess::Exchanges().size();
  for (const Reply& reply : replies)
    for (std::size_t kind = 0; kind < inprocess::kSampleKinds.size(); ++kind)
      for (std::size_t i = 0; i < exchanges; ++i)
        if (inprocess::kSampleKinds[kind].target == reply.target &&
            reply.requestType == inprocess::Exchanges()[i].requestType)
          rowsets.Add(Byte(kind * exchanges + i) + reply.body);

  // Every reply for every operation, as the first or a later answer.
  Folder imports(argv[1], "imports");
  for (const Reply& reply : replies)
    for (std::size_t operation = 0; operation < support::ImportOperations().size(); ++operation) {
      const std::size_t number = imports.Count();
      std::string input = Byte(number) + Byte(operation);
      for (std::size_t i = 0; i < number % 5; ++i) input += fuzz::kNextReply;
      imports.Add(input + reply.body);
    }

  Folder texts(argv[1], "texts");
  for (const std::string_view text : kTexts) texts.Add(std::string(text));

  Folder calls(argv[1], "call");
  for (const std::string_view text : kCalls) {
    std::string call(text);
    std::replace(call.begin(), call.end(), '|', '\0');
    calls.Add(call);
  }
  Folder servers(argv[1], "servers");
  for (const char* const text : kServerFiles) servers.Add(text);
  std::printf("%zu seeds\n", reader.Count() + rowsets.Count() + imports.Count() + texts.Count() +
                                 calls.Count() + servers.Count());
}
