#include "call/HelpTexts.h"

namespace {

constexpr std::string_view kSeeEnvironment =
    "Environment variables and files: see xmla-import help environment.";

constexpr HelpText kCommandTexts[] = {
    {"", "",
     "Reads the structure of OLAP cubes from an XML for Analysis (XMLA) service, and shows or "
     "saves it. Sends only Discover requests, never a query.",
     "xmla-import --sample analysis-services tree\n"
     "xmla-import --url https://server/xmla --user ann import -o cubes.json\n",
     "One of --url, --server and --sample is required. A name in brackets, such as "
     "[XMLA_IMPORT_URL], is an environment variable that sets the option's default. Variables and "
     "files: see xmla-import help environment.\n"
     "\n"
     "Exit status: 0 success, 1 nothing imported, 2 usage error, 3 incomplete, 4 diff found "
     "changes, 130 interrupted; "
     "see xmla-import help statuses."},
    {"sources", "", "Shows the names of the provider's data sources.",
     "xmla-import --sample analysis-services sources\n"
     "xmla-import --url https://server/xmla --user ann sources --format json\n",
     kSeeEnvironment},
    {"tree", "",
     "Shows data sources, their catalogs, and the cubes of each catalog. With --source, shows only "
     "that data source.",
     "xmla-import --sample analysis-services tree\n"
     "xmla-import --url https://server/xmla tree --source \"Sales Server\"\n",
     kSeeEnvironment},
    {"cube", "",
     "Shows one cube: hierarchies, levels, member properties, measures and, for SAP BW, "
     "variables.\n"
     "\n"
     "Each of --source, --catalog and --cube may be omitted if there is only one choice. Names are "
     "case-sensitive.\n"
     "\n"
     "--jobs N shortens the time over a slow connection: requests that will be needed are sent "
     "ahead, up to N at a time. The server then works on N requests at the same time.",
     "xmla-import --sample sap-bw cube --catalog ZVSALES --cube ZVSALES/ZVSALES_Q001\n"
     "xmla-import --url https://server/xmla cube --catalog Sales --cube Budget -o budget.txt\n",
     kSeeEnvironment},
    {"import", "",
     "Imports every cube, or the cubes that match the filters.\n"
     "\n"
     "A cube matches if its data source is one of --source, its catalog one of --catalog, and its "
     "name one of --cube. An absent filter matches everything. Each may be repeated. Names are "
     "case-sensitive. A name that does not exist is an error (status 3), and the other cubes are "
     "imported.\n"
     "\n"
     "--jobs N sends up to N requests at a time: reads several cubes in parallel and, if there are "
     "fewer cubes than N, sends requests ahead that will be needed.",
     "xmla-import --sample tamarind import --jobs 4 -o cubes.txt\n"
     "xmla-import --url https://server/xmla import --catalog Sales --catalog Stock --cube "
     "Budget\n",
     kSeeEnvironment},
    {"check", "",
     "Tests the connection step by step: address, name resolution, proxy, connection, TLS, log-in, "
     "response, protocol, identity, and the metadata of one cube. Shows what each step found and, "
     "if it failed, what to do. Only reads. Status 1 if a step failed.\n"
     "\n"
     "The cube is the first one, or the one of --source, --catalog and --cube. If the round trip "
     "takes more than about 10 ms, --jobs of cube and import saves time.",
     "xmla-import --url https://server/xmla --user ann check\n"
     "xmla-import --server sales check --catalog Sales --cube Budget\n",
     kSeeEnvironment},
    {"diff", "",
     "Compares two JSON documents that import, cube or tree wrote; - is standard input. Without "
     "NEW, it compares OLD with what the service has now, and reads it as import, cube or tree "
     "does. Give the same filters as for OLD, and --sort if OLD was sorted. The filters do not "
     "apply to OLD itself: its other cubes are shown as removed. With NEW, filters, --jobs, --log "
     "and all options of a connection are usage errors.\n"
     "\n"
     "Cubes are matched by data source, catalog and name; hierarchies, levels, properties and "
     "measures by the server's name; variables by name. A change is breaking (something is gone, "
     "or has another type, aggregation, structure, number, ...), an addition, or cosmetic "
     "(display names, order, messages). Each kind of change has an id, which stays the same.\n"
     "\n"
     "Status 0: no change, or none that --fail-on names. 4: there are some. 2: a file cannot be "
     "compared. 3: NEW or the service is incomplete.",
     "xmla-import diff last-week.json today.json\n"
     "xmla-import --url https://server/xmla --user ann diff last-week.json --fail-on breaking\n"
     "xmla-import diff last-week.json today.json -o changes.md\n",
     kSeeEnvironment},
    {"servers", "",
     "Shows the names and URLs of the services in the server file, without user names and "
     "passwords. Other parts of a URL, such as a key in its query, are shown. Connects to none of "
     "them. --server NAME selects one in other commands.\n"
     "\n"
     "The server file is the one in XMLA_IMPORT_SERVERS, else xmla-import/servers.toml in "
     "XDG_CONFIG_HOME or ~/.config. It is a TOML file with one table for each service:\n"
     "\n"
     "{server-file}"
     "\n"
     "Keys are url (required), user, password-file, password-command, token-file, auth, cert, key, "
     "key-password-file, ca-file, proxy, connect-timeout, timeout, retry and target: the names of "
     "options, and password-command. Options override the environment, which overrides the "
     "file. A password of the file is used only for the user there.\n"
     "\n"
     "Numbers have no quotes, auth may be a list, password-command is one, and all other values "
     "are texts in quotes; in "
     "double quotes, write a backslash twice. A name with a dot is written [\"test.sales\"]. An "
     "unknown key or a wrong type is an error that names the line.\n"
     "\n"
     "password-command is a program and its arguments. It runs without a shell, and the first "
     "line of its output is the password. It can ask on the terminal. It must end with status 0 "
     "within 120 seconds. It runs only if the password "
     "is needed. Passwords and tokens themselves are not keys.\n"
     "\n"
     "Names of files, and programs with a slash, are relative to the server file; ~/ is the home "
     "directory. The file and its directory must belong to you or root. If others can write to "
     "them, the file is rejected, because it decides which program runs. A directory to which "
     "others can write is accepted if it is sticky, as /tmp is.",
     "xmla-import servers\n"
     "xmla-import --server sales tree\n",
     kSeeEnvironment},
    {"completion", "",
     "Writes a script that completes calls in bash, zsh or fish: commands, options, and values "
     "such as formats, files and the names in the server file. Packages of the tool install it. "
     "Otherwise, put it where the shell looks for completions:\n"
     "\n"
     "  bash\t~/.local/share/bash-completion/completions/xmla-import\n"
     "  zsh\ta file _xmla-import in a folder of $fpath, before compinit is called\n"
     "  fish\t~/.config/fish/completions/xmla-import.fish\n"
     "\n"
     "In bash and zsh, eval \"$(xmla-import completion SHELL)\" in the shell's start file does the "
     "same.",
     "xmla-import completion bash -o ~/.local/share/bash-completion/completions/xmla-import\n"
     "xmla-import completion fish -o ~/.config/fish/completions/xmla-import.fish\n",
     ""},
};

constexpr HelpText kTopics[] = {
    {"formats", "output formats and what they contain",
     "--format selects the format of the result. Without it, the extension of the --output file "
     "does, and without both the format is text.\n"
     "\n"
     "The result goes to standard output, or to the file of --output. Progress, warnings and "
     "errors go to standard error. Every format but text contains the warnings and errors, too, "
     "also after a failed call.",
     "", ""},
    {"statuses", "exit statuses",
     "  0\tsuccess; there may be warnings\n"
     "  1\tnothing was imported: server, network, fault, malformed reply, or the provider has "
     "nothing to choose from; or the result cannot be written\n"
     "  2\tusage error: unknown option, missing or contradictory value, a user without a password, "
     "only unknown names\n"
     "  3\tthe result is incomplete: some cubes, parts of cubes or parts of the tree failed, or a "
     "requested name does not exist\n"
     "  4\tdiff: there are changes that --fail-on names\n"
     "  130\tinterrupted; the result contains what was read\n"
     "\n"
     "check ends with 1 if a step failed, else with 0.\n"
     "\n"
     "The file of --output is replaced for status 0, 3 and 4. Otherwise it stays as it is, and a "
     "partial result is in FILE.partial. A complete diagnosis of check replaces FILE with status "
     "1, "
     "too.",
     "", ""},
    {"log-in", "user, password, token, certificate, and how they are protected",
     "xmla-import check shows which log-in the server wants, and why one fails.\n"
     "\n"
     "Without a user, the Kerberos ticket of the calling user is used if the server offers "
     "Negotiate; run kinit to get one.\n"
     "\n"
     "--user NAME gives the user (DOMAIN\\name for NTLM). The password is\n"
     "\n"
     "  -\tthe first line of --password-file FILE (- is standard input), else\n"
     "  -\tthe value of XMLA_IMPORT_PASSWORD, else\n"
     "  -\twhat the server file says, with --server, else\n"
     "  -\tasked for, without echo, if there is a terminal.\n"
     "\n"
     "With a user, the strongest of Digest, NTLM and Basic that the server offers is used. --auth "
     "allows other schemes: --auth negotiate uses the Kerberos ticket even with a user, and needs "
     "no password.\n"
     "\n"
     "A token is sent instead of user and password. It is the first line of --token-file FILE, "
     "else the value of XMLA_IMPORT_TOKEN. --cert, --key and --key-password-file give a client "
     "certificate.\n"
     "\n"
     "No option is meant for a secret. A URL can contain one, as in http://ann:secret@server/xmla, "
     "but other users may see it on the command line; prefer a file. In its user name and "
     "password, write / as %2F, \\ as %5C, ? as %3F, # as %23 and @ as %40. Both are removed from "
     "the URL before anything is shown.\n"
     "\n"
     "Options override the environment, which overrides the server file. --user replaces a token "
     "of the environment or the server file, and --token-file replaces a user of them. "
     "XMLA_IMPORT_USER and XMLA_IMPORT_TOKEN do the same with the server file. A password of the "
     "server file is only used for the user there.\n"
     "\n"
     "Basic over plain http to another machine gives a warning, because others on the network can "
     "read the password; use https.",
     "", ""},
    {"targets", "kinds of providers",
     "--target KIND says which rules apply to the provider. KIND is one of: {targets}.\n"
     "\n"
     "With auto, the default, the provider's name and version decide:\n"
     "\n"
     "  name with SAP or BW\tsap-bw35\n"
     "  name with Kelvora\ttamarind-7\n"
     "  version 8.\tanalysis-services-2000\n"
     "  version 9.\tanalysis-services-2005\n"
     "  version 10.\tanalysis-services-2008\n"
     "  version 11. to 13.\tanalysis-services-2012\n"
     "  anything else\ttessera\n"
     "\n"
     "Any other KIND is used as given. If the provider seems to be of another kind, there is a "
     "warning.",
     "", ""},
    {"environment", "environment variables and files",
     "Variables:\n"
     "\n"
     "  XMLA_IMPORT_URL\tdefault of --url\n"
     "  XMLA_IMPORT_SERVER\tdefault of --server\n"
     "  XMLA_IMPORT_SERVERS\tthe server file; see xmla-import help servers\n"
     "  XMLA_IMPORT_USER\tdefault of --user\n"
     "  XMLA_IMPORT_PASSWORD\tthe password, if --password-file is absent\n"
     "  XMLA_IMPORT_TOKEN\tthe token, if --token-file is absent\n"
     "  XMLA_IMPORT_TARGET\tdefault of --target\n"
     "  MORVEN_BI_XMLA_HTTP_TIMEOUT\tlimit in seconds for connecting and for periods without data; "
     "default 120, 0 = no limit\n"
     "  NO_COLOR\tif not empty, no colours without --color\n"
     "  SSL_CERT_FILE\tfile of trusted certificates, instead of the system's\n"
     "  http_proxy, https_proxy, all_proxy, no_proxy\tproxies, and hosts that are reached without "
     "them\n"
     "  XMLA_IMPORT_LOG_DIR\tfolder of the logs that OT_XMLA_IMPORT_LOGGING turns on\n"
     "  OT_XMLA_IMPORT_LOGGING\tturns on logs without --log\n"
     "  OT_XMLA_IMPORT_TAMARIND\tapplies the rules of Tamarind to every server\n"
     "  XDG_CONFIG_HOME\tfolder of xmla-import/servers.toml; default ~/.config\n"
     "\n"
     "An option takes precedence over its variable, and a variable over the server file.\n"
     "\n"
     "Files:\n"
     "\n"
     "  -o FILE\tthe result; FILE appears only when it is completely written\n"
     "  FILE.partial\tthe partial result of a failed call with -o FILE\n"
     "  --log DIR\trequests and replies; import writes one log per cube, in DIR/cube-1, "
     "DIR/cube-2, ...; the log of the tree is in DIR itself",
     "", ""},
};

}  // namespace

const HelpText& CommandText(std::string_view name) {
  for (const HelpText& text : kCommandTexts)
    if (text.name == name) return text;
  return kCommandTexts[0];
}

std::span<const HelpText> TopicTexts() { return kTopics; }
