#include "server/command_line.h"

#include "server/import/importer.h"

#include <charconv>
#include <fstream>
#include <limits>

namespace storeserver {

namespace {

std::optional<long long> number(const std::string& text, long long min, long long max) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<bool> yesNo(const std::string& text) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text == "0" || text == "false" || text == "no" || text == "off") return false;
  return std::nullopt;
}

// Options that are on when named without a value.
bool isSwitch(const std::string& name) { return name == "demo" || name == "allow-plain-http"; }

bool takesValue(const std::string& name) { return !isSwitch(name) && name != "help" && name != "version"; }

std::string unknownOption(const std::string& name) { return "Unknown option \"" + name + "\"."; }

// Applies one setting; a sentence naming what is wrong, or empty.
std::string apply(CommandLine& line, const std::string& name, const std::string& value) {
  ServerOptions& o = line.options;
  auto bad = [&](const std::string& expected) {
    return "\"" + name + "\" must be " + expected + ", not \"" + value + "\".";
  };
  if (name == "address") {
    if (value.empty()) return bad("an IP address");
    o.address = value;
  } else if (name == "port") {
    const auto n = number(value, 0, 65535);
    if (!n) return bad("a port number from 0 to 65535");
    o.port = static_cast<std::uint16_t>(*n);
  } else if (name == "database") {
    if (value.empty()) return bad("a file name or a postgresql:// address");
    o.databasePath = value;
  } else if (isSwitch(name)) {
    const auto b = yesNo(value);
    if (!b) return bad("yes or no");
    (name == "demo" ? o.seedDemo : o.allowPlainHttp) = *b;
  } else if (name == "io-threads") {
    const auto n = number(value, 0, 256);
    if (!n) return bad("a number from 0 (one per core) to 256");
    o.ioThreads = unsigned(*n);
  } else if (name == "workers") {
    const auto n = number(value, 1, 64);
    if (!n) return bad("a number from 1 to 64");
    o.workerThreads = unsigned(*n);
  } else if (name == "max-in-flight") {
    const auto n = number(value, 1, 1'000'000);
    if (!n) return bad("a number from 1 to 1000000");
    o.maxInFlight = std::size_t(*n);
  } else if (name == "auth-threads") {
    const auto n = number(value, 0, 64);
    if (!n) return bad("a number from 0 (one per core) to 64");
    o.authThreads = unsigned(*n);
  } else if (name == "auth-queue") {
    const auto n = number(value, 0, 10'000);
    if (!n) return bad("a number from 0 (32 per thread) to 10000");
    o.authQueue = std::size_t(*n);
  } else if (name == "failed-logins-per-address") {
    const auto n = number(value, 0, 1'000'000);
    if (!n) return bad("a number from 0 (no limit) to 1000000");
    o.maxFailedLoginsPerAddress = unsigned(*n);
  } else if (name == "max-connections") {
    const auto n = number(value, 1, 1'000'000);
    if (!n) return bad("a number from 1 to 1000000");
    o.maxConnections = std::size_t(*n);
  } else if (name == "max-connections-per-address") {
    const auto n = number(value, 0, 1'000'000);
    if (!n) return bad("a number from 0 (a quarter of max-connections) to 1000000");
    o.maxConnectionsPerAddress = std::size_t(*n);
  } else if (name == "trusted-balancers") {
    std::string entry;
    const auto ranges = AddressRange::parseList(value, entry);
    if (!ranges || ranges->empty())
      return bad("IP addresses or ranges such as 10.0.8.0/24, separated by commas" +
                 (entry.empty() ? std::string() : " (\"" + entry + "\" is none)"));
    o.trustedBalancers.insert(o.trustedBalancers.end(), ranges->begin(), ranges->end());
  } else if (name == "token-hours") {
    const auto n = number(value, 1, 24 * 365);
    if (!n) return bad("a number of hours from 1 to 8760");
    o.tokenLifetime = std::chrono::hours(*n);
  } else if (name == "tls-cert") {
    if (value.empty()) return bad("a certificate file (PEM)");
    o.tlsCertificate = value;
  } else if (name == "tls-key") {
    if (value.empty()) return bad("a private key file (PEM)");
    o.tlsKey = value;
  } else if (name == "item-page-size") {
    const auto n = number(value, 1, 100);
    if (!n) return bad("a number of books from 1 to 100");
    o.itemPageSize = int(*n);
  } else if (name == "printer") {
    std::string error;
    const auto printer = admin::readPrinter(value, error);
    if (!printer) return error;
    o.printers.push_back(*printer);
  } else {
    return unknownOption(name);
  }
  return {};
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool readConfig(CommandLine& line, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "Cannot read the configuration file " + path + ".";
    return false;
  }
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    text = trim(text);
    if (text.empty() || text[0] == '#') continue;
    const auto equals = text.find('=');
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (equals == std::string::npos) {
      error = where + "expected \"name = value\".";
      return false;
    }
    const std::string name = trim(text.substr(0, equals));
    const std::string value = trim(text.substr(equals + 1));
    if (name == "config" || name == "help" || name == "version") {
      error = where + "\"" + name + "\" cannot be set in a configuration file.";
      return false;
    }
    if (std::string sentence = apply(line, name, value); !sentence.empty()) {
      error = where + sentence;
      return false;
    }
  }
  return true;
}

// The command and its operands; gives how many arguments they took.
std::size_t readCommand(CommandLine& line, const std::vector<std::string>& args, std::string& error) {
  const struct {
    const char* name;
    Command command;
    std::size_t operands;
    const char* usage;
  } commands[] = {
      {"backup", Command::Backup, 1, "backup needs the file to write the copy to: storeserver backup DEST [options]."},
      {"import", Command::Import, 2, "import needs a kind and a file: storeserver import KIND FILE [options]."},
      {"copy", Command::Copy, 1,
       "copy needs the new database to copy the store into: storeserver copy DEST [options]."},
  };
  if (args.empty()) return 0;
  for (const auto& c : commands) {
    if (args[0] != c.name) continue;
    for (std::size_t i = 1; i <= c.operands; ++i) {
      if (i >= args.size() || args[i].empty() || args[i].rfind("--", 0) == 0) {
        error = c.usage;
        return 0;
      }
      line.operands.push_back(args[i]);
    }
    line.command = c.command;
    return c.operands + 1;
  }
  return 0;
}

}  // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
  struct Setting {
    std::string name, value;
  };
  std::vector<Setting> settings;
  std::string config;
  CommandLine line;
  const std::size_t first = readCommand(line, args, error);
  if (!error.empty()) return std::nullopt;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      error = "Unexpected argument \"" + arg + "\".";
      return std::nullopt;
    }
    std::string name = arg.substr(2);
    std::string value;
    const auto equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (isSwitch(name)) {
      value = "yes";
    } else if (name == "help") {
      line.help = true;
      continue;
    } else if (name == "version") {
      line.version = true;
      continue;
    } else if (takesValue(name)) {
      if (i + 1 >= args.size()) {
        // A misspelt option is named as unknown, not as one lacking its value.
        CommandLine scratch;
        const bool known = name == "config" || apply(scratch, name, "") != unknownOption(name);
        error = known ? "Option --" + name + " needs a value." : unknownOption(name);
        return std::nullopt;
      }
      value = args[++i];
    }
    if (name == "config") config = value;
    else settings.push_back({name, value});
  }
  if (line.help || line.version) return line;
  if (!config.empty() && !readConfig(line, config, error)) return std::nullopt;
  for (const Setting& s : settings) {
    if (std::string sentence = apply(line, s.name, s.value); !sentence.empty()) {
      error = sentence;
      return std::nullopt;
    }
  }
  return line;
}

std::string usage() {
  std::string kinds;
  for (const std::string& kind : importKinds()) kinds += "  " + kind + "\n";
  return R"(Usage: storeserver [options]
       storeserver backup DEST [options]
       storeserver import KIND FILE [options]
       storeserver copy DEST [options]

The back-office server of the store programs: HTTP/JSON over an SQLite or a
PostgreSQL database.
"backup" copies the database of the same options (--database or --config) to
DEST while the server keeps running, checks the copy, and exits.
"import" loads a CSV file (UTF-8, a header row naming the columns) into that
database: the whole file or, when any row is wrong, nothing. Kinds and columns:
)" + kinds +
         R"(A column in [brackets] may be left out of the header. Amounts are written
12.50, dates YYYY-MM-DD, flags 1 or 0; passwords are stored
hashed, never as typed. Import what a row names before the row (stores, terms,
students, agencies, sections, course books, buying sessions and books first).
"copy" copies the whole store of that database into DEST, a new SQLite file or
an empty PostgreSQL database (postgresql://...), and checks every table's rows
on both sides: the way from one server on SQLite to a chain on PostgreSQL, and
back. Stop the server first, so nothing changes after the copy.

Options (each also "--name=value"):
  --address ADDR      IP address to listen on (default 127.0.0.1; 0.0.0.0 for all,
                      with TLS or --allow-plain-http)
  --port N            port to listen on (default 8080; 0 picks a free port)
  --database FILE     SQLite database file, created when missing (default storeserver.db),
                      or postgresql://USER:PASSWORD@HOST:PORT/NAME for PostgreSQL
  --demo              seed the demo store when the database holds none
  --io-threads N      network threads (default 0: one per core)
  --workers N         database worker threads, one connection each (default 8)
  --max-in-flight N   requests waiting for a worker before "busy" answers (default 1024)
  --auth-threads N    password-checking threads, one connection and up to 64 MiB
                      each (default 0: one per core, at least 2)
  --auth-queue N      log-ins waiting for those threads before "busy" answers
                      (default 0: 32 per thread)
  --failed-logins-per-address N
                      wrong passwords and unknown names from one address per 15
                      minutes before its log-ins are refused (default 20; 0: no
                      limit); behind a trusted balancer, the address it forwards
  --max-connections N open connections before new ones are refused (default 1000,
                      fewer when the process may not open that many files)
  --max-connections-per-address N
                      of those, open from one address before its new ones are
                      refused (default 0: a quarter of --max-connections); a
                      trusted balancer's count only against --max-connections
  --trusted-balancers "ADDR, ADDR/BITS, ..."
                      load balancers (addresses, or ranges such as 10.0.8.0/24)
                      whose X-Forwarded-For header names the client: its last
                      entry is the client's address; repeatable
  --token-hours N     lifetime of a log-in (default 12)
  --item-page-size N  books per page of the item chooser (default 10)
  --printer "STORE NAME = HOST:PORT"
                      a printer of a store for the back office's receipts,
                      taking raw text on a TCP port (often 9100); repeatable
  --tls-cert FILE     serve HTTPS with this PEM certificate (chain first the
                      server's own); needs --tls-key
  --tls-key FILE      the certificate's PEM private key
  --allow-plain-http  serve plain HTTP on an address other than loopback, where
                      passwords cross the network unencrypted: only behind a TLS
                      proxy or on a closed network (refused otherwise)
  --config FILE       read "name = value" lines (names as above, without "--");
                      options on the command line win
  --help              show this text
  --version           show the version

On start it prints "storeserver listening on ADDR:PORT". SIGINT or SIGTERM stops it.
)";
}

}  // namespace storeserver
