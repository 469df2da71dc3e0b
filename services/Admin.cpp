/*
 * Turns one operator command into calls on a Store and prints the outcome as tab-separated rows or
 * a short message. runAdmin picks a handler by the first word; the handler checks the remaining
 * words, gathers changes in a ProductInput, a Defaults or a string, and hands them to the store
 * only once they have passed. The handlers report store errors through failed(), which gives exit
 * code 1, while usage errors give 2. Stored names, texts and player details are printed through
 * shown(), so they cannot break the rows. Product pictures given as files pass through
 * cleanProductPicture() first.
 */
#include "services/Admin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <variant>

#include "services/DemoArt.h"
#include "services/Draw.h"
#include "services/Media.h"

namespace services {

const char* const kAdminUsage = R"(admin commands (after: pailpop-server admin --data DIR):
  product add --name TEXT --coins N [--picture FILE] [--description TEXT] [--rules TEXT] [--inactive]
  product change ID [--name TEXT] [--coins N] [--picture FILE] [--description TEXT] [--rules TEXT]
                    [--active yes|no]
  product retire ID        (off the store; entries are kept)
  product restore ID
  product list
  prize-text set (TEXT | --file FILE)
  prize-text show
  defaults show
  defaults set [--per-view N] [--play-min N] [--play-max N] [--max-views N] [--multiplier X]
  players list
  draw PRODUCT_ID
  draws list
  seed-demo
)";

namespace {

constexpr size_t kMaxPictureBytes = 2 * 1024 * 1024;
constexpr int kMaxPictureSide = 2048;

// Stored texts come from players: shown raw, a line feed would forge a row and an escape sequence
// would reach the operator's terminal. Control characters (C0, DEL and the C1 range, which some
// terminals obey too), bytes that are not UTF-8 and the backslash itself are written as
// backslash escapes; `keepLines` lets line feeds through for multi-line texts.
std::string shown(std::string_view text, bool keepLines = false) {
  std::string out;
  out.reserve(text.size());
  // Writes a byte as four characters: the escape byte 0x1b becomes \x1b, its high half picking the
  // "1" and its low half the "b".
  auto hex = [&](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is doubled so that the output stays unambiguous: a stored backslash followed
    // by "n" prints as two backslashes and an "n", while a real line feed prints as one backslash
    // and an "n".
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c == '\n' && keepLines) {
      out += '\n';
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      hex(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // One UTF-8 sequence, checked strictly (no overlong forms, no surrogates).
      const size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                         : c >= 0xe0 && c <= 0xef ? 3
                         : c >= 0xf0 && c <= 0xf4 ? 4
                                                  : 0;
      // A sequence cut off by the end of the text is invalid. This length test must come before
      // the loop, which reads text[i + k] without a check of its own.
      bool valid = len > 0 && i + len <= text.size();
      for (size_t k = 1; valid && k < len; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      }
      // The lead byte alone does not rule out every bad form, so the second byte is checked as
      // well: after e0 it must be at least a0 and after f0 at least 90 (else overlong), after ed
      // below a0 (else a surrogate), after f4 below 90 (else above U+10FFFF).
      if (valid && len >= 3) {
        const auto c1 = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0) &&
                !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
      }
      const bool c1Control = valid && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
      if (!valid || c1Control) {
        if (c1Control) {
          hex(c);
          hex(static_cast<unsigned char>(text[i + 1]));
          i += 2;
        } else {
          // Only one byte is consumed after an invalid lead, so the scan picks up again at the
          // very next byte: e2 followed by "A" prints as \xe2A and the "A" is not lost.
          hex(c);
          ++i;
        }
        continue;
      }
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// The words of a command sorted by kind. Option keys keep their leading "--". The other members
// are meaningful only while `error` is empty, so callers test that first.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--name value"; flags map to ""
  std::string error;
};

// Reads the words from index `from` on; the callers pass 2 to skip the command and its subcommand.
// `flags` lists the options that take no value. Names are not checked here, so each caller must
// refuse the options it does not know. An option given twice keeps its last value.
Args parseArgs(const std::vector<std::string>& args, size_t from,
               const std::vector<std::string>& flags) {
  Args a;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.rfind("--", 0) == 0) {
      bool isFlag = std::find(flags.begin(), flags.end(), s) != flags.end();
      if (isFlag) {
        a.options[s] = "";
      } else if (i + 1 < args.size()) {
        // The next word is taken as the value whatever it looks like, so a text may begin with
        // "--". The increment keeps the loop from reading it again as a word of its own.
        a.options[s] = args[++i];
      } else {
        a.error = "option " + s + " needs a value";
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Accepts a decimal number only when it fills the whole string. "12x" stops at the "x" and is
// refused by the pointer test; an empty string or a number beyond 64 bits is refused through `ec`.
// from_chars skips no spaces and takes no "+", so " 5" and "+5" are refused too.
std::optional<int64_t> parseWhole(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseNumber(const std::string& s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan" as doubles, and NaN would slip past a later test such as
  // *n < 0, so values that are not finite are refused here.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Returns the whole file, or nothing after writing the reason to `err`, so callers add no message
// of their own. A file of exactly `limit` bytes is accepted.
std::optional<std::string> readFile(const std::string& path, size_t limit, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "cannot read " << path << "\n";
    return std::nullopt;
  }
  std::string bytes;
  char buf[65536];
  // The last block is usually short: read() then reports failure although gcount() is above 0, and
  // without the second test the end of the file would be lost. A 70000-byte file arrives as 65536
  // bytes and then 4464.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    // Tested after each block, so an oversized file is given up at most one buffer past the limit
    // instead of being read into memory whole.
    if (bytes.size() > limit) {
      err << path << " is larger than " << limit << " bytes\n";
      return std::nullopt;
    }
  }
  return bytes;
}

// Formats seconds since 1970 in UTC, whatever the machine's time zone: 0 gives "1970-01-01
// 00:00:00Z".
std::string isoTime(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%SZ", &tm);
  return buf;
}

// Writes the message for a store error and returns the exit code 1, so that a handler can end with
// "return failed(...)".
int failed(StoreError e, std::ostream& err) {
  switch (e) {
    case StoreError::unknownProduct:
      err << "no such product\n";
      return 1;
    case StoreError::noEntries:
      err << "the product has no entries\n";
      return 1;
    default:
      err << "the store failed (see the messages above)\n";
      return 1;
  }
}

// Fills the product fields present in `a`; false (and a message) when one is invalid.
bool productInput(const Args& a, ProductInput& p, std::ostream& err) {
  // The map yields options in key order, not in the order typed. "--active" sorts before
  // "--inactive", so when both are given the product ends up inactive.
  for (const auto& [key, value] : a.options) {
    if (key == "--name") {
      if (value.empty() || value.size() > 200) {
        err << "--name must have 1 to 200 bytes\n";
        return false;
      }
      p.name = value;
    } else if (key == "--description") {
      p.description = value;
    } else if (key == "--rules") {
      p.rules = value;
    } else if (key == "--coins") {
      auto n = parseWhole(value);
      // The accepted range is 1 to 100000000000000. "2.5" never gets this far as a number, since
      // parseWhole stops at the point and returns nothing.
      if (!n || *n < 1 || *n > 100000000000000) {
        err << "--coins must be a whole number of at least 1\n";
        return false;
      }
      p.coinsPerEntry = *n;
    } else if (key == "--active") {
      if (value != "yes" && value != "no") {
        err << "--active takes yes or no\n";
        return false;
      }
      p.active = value == "yes";
    } else if (key == "--inactive") {
      p.active = false;
    } else if (key == "--picture") {
      auto bytes = readFile(value, kMaxPictureBytes, err);
      if (!bytes) return false;
      // What goes into `p` is the picture encoded again, not the bytes of the file. The result
      // holds either that picture or a string with the reason for refusal.
      auto clean = cleanProductPicture(*bytes);
      if (auto* why = std::get_if<std::string>(&clean)) {
        err << value << ": " << *why << "\n";
        return false;
      }
      p.picture = std::get<Picture>(std::move(clean));
    } else {
      err << "unknown option " << key << "\n";
      return false;
    }
  }
  return true;
}

// args[0] is "product" and args[1] the subcommand; a missing one becomes "" and falls through to
// the usage text.
int productCommand(Store& store, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
  const std::string sub = args.size() > 1 ? args[1] : "";
  if (sub == "list") {
    auto list = store.products();
    if (!list.ok()) return failed(list.error, err);
    out << "id\tcoins\tactive\tpicture\tentries\tname\n";
    for (const auto& p : *list.value) {
      out << p.id << '\t' << p.coinsPerEntry << '\t' << (p.active ? "yes" : "no") << '\t'
          << (p.hasPicture ? "yes" : "no") << '\t' << p.totalEntries << '\t' << shown(p.name)
          << '\n';
    }
    return 0;
  }
  if (sub == "add") {
    Args a = parseArgs(args, 2, {"--inactive"});
    if (!a.error.empty() || !a.positional.empty()) {
      err << (a.error.empty() ? "unexpected argument " + a.positional[0] : a.error) << "\n";
      return 2;
    }
    ProductInput p;
    if (!productInput(a, p, err)) return 2;
    // Both fields are still unset unless their options were given. They are required only for a
    // new product; "change" accepts any subset.
    if (!p.name || !p.coinsPerEntry) {
      err << "product add needs --name and --coins\n";
      return 2;
    }
    auto id = store.addProduct(p);
    if (!id.ok()) return failed(id.error, err);
    out << "added product " << *id.value << "\n";
    return 0;
  }
  if (sub == "change") {
    Args a = parseArgs(args, 2, {"--inactive"});
    if (!a.error.empty() || a.positional.size() != 1) {
      err << (a.error.empty() ? "product change takes one product id" : a.error) << "\n";
      return 2;
    }
    auto id = parseWhole(a.positional[0]);
    if (!id) {
      err << "not a product id: " << a.positional[0] << "\n";
      return 2;
    }
    ProductInput p;
    if (!productInput(a, p, err)) return 2;
    auto ok = store.changeProduct(*id, p);
    if (!ok.ok()) return failed(ok.error, err);
    out << "changed product " << *id << "\n";
    return 0;
  }
  if (sub == "retire" || sub == "restore") {
    // Off the store (or back on it) without losing the entries players already hold.
    auto id = args.size() == 3 ? parseWhole(args[2]) : std::nullopt;
    // A missing id, an extra word and a word that is no number all arrive here as nullopt, so one
    // message covers them.
    if (!id) {
      err << "product " << sub << " takes one product id\n";
      return 2;
    }
    // Only `active` is set, so the store is asked to change nothing else: false for "retire", true
    // for "restore".
    ProductInput p;
    p.active = sub == "restore";
    auto ok = store.changeProduct(*id, p);
    if (!ok.ok()) return failed(ok.error, err);
    out << (sub == "retire" ? "retired product " : "restored product ") << *id << "\n";
    return 0;
  }
  err << kAdminUsage;
  return 2;
}

int defaultsCommand(Store& store, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
  const std::string sub = args.size() > 1 ? args[1] : "";
  auto current = store.defaults();
  if (!current.ok()) return failed(current.error, err);
  // A working copy of the stored values. "set" overwrites the named ones in it and stores the
  // whole, so the values not named keep what they had. Both "show" and "set" end by printing this
  // copy.
  Defaults d = *current.value;
  if (sub == "set") {
    Args a = parseArgs(args, 2, {});
    if (!a.error.empty() || !a.positional.empty() || a.options.empty()) {
      err << (a.error.empty() ? "defaults set needs at least one option" : a.error) << "\n";
      return 2;
    }
    // Each option name points at its member of `d`, so the loop below can assign without a case
    // per option. A refused option returns before setDefaults, so a half-applied set never reaches
    // the store.
    const std::map<std::string, double*> fields = {{"--per-view", &d.perView},
                                                   {"--play-min", &d.playMin},
                                                   {"--play-max", &d.playMax},
                                                   {"--max-views", &d.maxViews},
                                                   {"--multiplier", &d.multiplier}};
    for (const auto& [key, value] : a.options) {
      auto it = fields.find(key);
      auto n = parseNumber(value);
      if (it == fields.end() || !n || *n < 0) {
        err << (it == fields.end() ? "unknown option " + key : key + " takes a number of 0 or more")
            << "\n";
        return 2;
      }
      *it->second = *n;
    }
    // Compared after all options are in, because either bound may be given alone. With a stored
    // maximum of 30, "--play-min 40" is refused, but "--play-min 40 --play-max 60" passes.
    if (d.playMin > d.playMax) {
      err << "--play-min must not exceed --play-max\n";
      return 2;
    }
    auto ok = store.setDefaults(d);
    if (!ok.ok()) return failed(ok.error, err);
  } else if (sub != "show") {
    err << kAdminUsage;
    return 2;
  }
  out << "perView " << d.perView << "\nplayMin " << d.playMin << "\nplayMax " << d.playMax
      << "\nmaxViews " << d.maxViews << "\nmultiplier " << d.multiplier << "\n";
  return 0;
}

int prizeTextCommand(Store& store, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
  const std::string sub = args.size() > 1 ? args[1] : "";
  if (sub == "show") {
    auto t = store.prizeText();
    if (!t.ok()) return failed(t.error, err);
    // A prize text may span lines, so its line feeds are printed as they are; other control
    // characters are still escaped.
    out << shown(*t.value, true) << "\n";
    return 0;
  }
  if (sub == "set") {
    Args a = parseArgs(args, 2, {});
    std::string text;
    // Exactly one source is accepted, a single TEXT or --file. Both together, neither, or a second
    // word fall through to the error.
    if (a.error.empty() && a.positional.size() == 1 && a.options.empty()) {
      text = a.positional[0];
    } else if (a.error.empty() && a.positional.empty() && a.options.size() == 1 &&
               a.options.count("--file")) {
      auto bytes = readFile(a.options["--file"], 64 * 1024, err);
      if (!bytes) return 1;
      text = *bytes;
    } else {
      err << "prize-text set takes one TEXT or --file FILE\n";
      return 2;
    }
    auto ok = store.setPrizeText(text);
    if (!ok.ok()) return failed(ok.error, err);
    out << "prize text set\n";
    return 0;
  }
  err << kAdminUsage;
  return 2;
}

int playersCommand(Store& store, std::ostream& out, std::ostream& err) {
  auto list = store.players();
  if (!list.ok()) return failed(list.error, err);
  out << "pid\tplatform\tdevice\tcoins\tvideos\tworlds\tfirst seen\tlast seen\tregistration\n";
  for (const auto& p : *list.value) {
    std::string worlds;
    // Worlds are joined with commas, so "a" and "b" give "a,b". With no worlds the string stays
    // empty and is printed as "-", which keeps the column filled.
    for (const auto& w : p.worlds) worlds += (worlds.empty() ? "" : ",") + shown(w);
    out << shown(p.pid) << '\t' << p.platform << '\t' << shown(p.device) << '\t' << p.coins << '\t'
        << p.videos << '\t' << (worlds.empty() ? "-" : worlds) << '\t' << isoTime(p.created) << '\t'
        << isoTime(p.lastSeen) << '\t';
    if (p.registration) {
      const auto& r = *p.registration;
      out << shown(r.first) << ' ' << shown(r.last) << " <" << shown(r.email) << "> "
          << shown(r.phone) << ' ' << shown(r.birth) << ' ' << shown(r.country);
    } else {
      out << '-';
    }
    out << '\n';
  }
  return 0;
}

int drawCommand(Store& store, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  if (args.size() != 2) {
    err << "draw takes one product id\n";
    return 2;
  }
  auto id = parseWhole(args[1]);
  if (!id) {
    err << "not a product id: " << args[1] << "\n";
    return 2;
  }
  // The time is passed in as seconds since 1970. A product without entries comes back as an error,
  // which failed() turns into a message and exit code 1.
  auto d = drawPrize(store, *id, static_cast<int64_t>(std::time(nullptr)));
  if (!d.ok()) return failed(d.error, err);
  out << "drawing " << d.value->id << " of product " << *id << ": winner " << shown(d.value->winner)
      << " with " << d.value->winnerEntries << " of " << d.value->totalEntries << " entries\n";
  return 0;
}

int drawsCommand(Store& store, std::ostream& out, std::ostream& err) {
  auto list = store.draws();
  if (!list.ok()) return failed(list.error, err);
  out << "drawing\tproduct\twinner\tentries\tof\tat\n";
  for (const auto& d : *list.value) {
    out << d.id << '\t' << d.productId << '\t' << shown(d.winner) << '\t' << d.winnerEntries << '\t'
        << d.totalEntries << '\t' << isoTime(d.at) << '\n';
  }
  return 0;
}

}  // namespace

// checkPicture runs first, and a problem it finds is carried into `clean` without calling
// reencodePhoto. Problems from either step therefore reach the same switch, which turns them into
// the text shown to the operator.
std::variant<Picture, std::string> cleanProductPicture(std::string_view bytes) {
  // The area limit is 2048 * 2048 = 4194304 pixels; the product is computed in 64 bits.
  constexpr PictureLimits limits{kMaxPictureSide, int64_t{kMaxPictureSide} * kMaxPictureSide};
  auto size = checkPicture(bytes, limits);
  auto clean = std::holds_alternative<PhotoProblem>(size)
                   ? std::variant<CleanPhoto, PhotoProblem>(std::get<PhotoProblem>(size))
                   : reencodePhoto(bytes, limits.maxSide);
  if (auto* c = std::get_if<CleanPhoto>(&clean)) return std::move(c->picture);
  // Reached only when `clean` holds no picture, so std::get cannot throw here.
  switch (std::get<PhotoProblem>(clean)) {
    case PhotoProblem::notPicture:
      return std::string("not a PNG or JPEG picture");
    case PhotoProblem::tooLarge:
      return "larger than " + std::to_string(kMaxPictureSide) + " by " +
             std::to_string(kMaxPictureSide) + " pixels (the game shows it far smaller)";
    case PhotoProblem::undecodable:
    case PhotoProblem::implausible:
      break;
  }
  return std::string("a damaged picture (it could not be read whole)");
}

bool seedDemo(Store& store, std::ostream& out, std::ostream& err) {
  struct Demo {
    const char* name;
    const char* description;
    const char* rules;
    int64_t coins;
    // A function rather than a finished picture, so a picture is drawn only for a product that is
    // really added.
    std::string (*picture)();
  };
  const Demo demos[] = {
      {"City Bicycle", "A seven-speed city bicycle with lights, a bell and a basket.",
       "One winner, drawn on the last day of the month. Delivery within the US only.", 500,
       &bicyclePicture},
      {"$25 Gift Card", "A $25 gift card for a large online shop, sent by e-mail.",
       "Five winners, drawn every Friday. The card is e-mailed to the registered address.", 100,
       &giftCardPicture},
      {"Wireless Headphones", "Over-ear wireless headphones with 30 hours of play time.",
       "One winner, drawn on the 15th of each month. Delivery within the US only.", 250,
       &headphonesPicture},
  };
  // Listed once before the loop; this is enough because the demo names differ from each other.
  auto existing = store.products();
  if (!existing.ok()) {
    err << "cannot list products\n";
    return false;
  }
  for (const Demo& d : demos) {
    bool present = false;
    // Products are matched by exact name, so a demo product that has been renamed counts as absent
    // and is added again.
    for (const auto& p : *existing.value) present = present || p.name == d.name;
    if (present) {
      out << "kept " << d.name << "\n";
      continue;
    }
    ProductInput p;
    p.name = d.name;
    p.description = d.description;
    p.rules = d.rules;
    p.coinsPerEntry = d.coins;
    std::string png = d.picture();
    // Stopping here leaves the products added so far in the store. A later run finds them by name,
    // keeps them and goes on with the rest.
    if (png.empty()) {
      err << "cannot draw the picture of " << d.name << "\n";
      return false;
    }
    p.picture = Picture{"image/png", std::move(png)};
    auto id = store.addProduct(p);
    if (!id.ok()) {
      err << "cannot add " << d.name << "\n";
      return false;
    }
    out << "added " << d.name << " as product " << *id.value << "\n";
  }
  auto text = store.prizeText();
  if (!text.ok()) return false;
  if (text.value->empty()) {
    auto ok = store.setPrizeText(
        "Spend your coins on entries: every entry is one more chance to win. "
        "Registered players 13 and older in the US only.");
    if (!ok.ok()) return false;
    out << "prize text set\n";
  }
  return true;
}

// With no arguments `cmd` is "" and matches nothing, so the usage text is printed. The commands
// without operands have their word count checked here; the other handlers check their own
// arguments.
int runAdmin(Store& store, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  const std::string cmd = args.empty() ? "" : args[0];
  if (cmd == "product") return productCommand(store, args, out, err);
  if (cmd == "defaults") return defaultsCommand(store, args, out, err);
  if (cmd == "prize-text") return prizeTextCommand(store, args, out, err);
  if (cmd == "players" && args.size() == 2 && args[1] == "list")
    return playersCommand(store, out, err);
  if (cmd == "draw") return drawCommand(store, args, out, err);
  if (cmd == "draws" && args.size() == 2 && args[1] == "list") return drawsCommand(store, out, err);
  if (cmd == "seed-demo" && args.size() == 1) return seedDemo(store, out, err) ? 0 : 1;
  err << kAdminUsage;
  return 2;
}

}  // namespace services
