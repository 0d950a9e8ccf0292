/*
 * Turns a one-line device description into a DeviceSpec. ParseDeviceSpec runs a fresh SpecParser,
 * and parse splits the text at commas. It rejects empty items, repeated keys and keys without '=',
 * and hands each pair to apply. apply writes the value into the config or the faults, or keeps it
 * in a member for later. finish then settles model against group and blank against user firmware,
 * builds the personality and leaves the final judgement to ValidateConfig. The first failure
 * writes one message through the error pointer and ends the parse.
 */
#include "sim/device_description.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "engine/chip_tables.h"
#include "hid/hex_bytes.h"

namespace praxor::sim {
namespace {

// Decimal, or hexadecimal behind "0x"; the whole text must be the number.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
  // Only "0x" followed by at least one more character switches to base 16. "0x" alone stays
  // decimal, parses the 0 and then fails because from_chars stops at the 'x'.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Refuses empty text, a minus sign or other non-digit, trailing characters, values too large for
  // uint64_t (ec is set) and values above max. Example: "0x1F" with max 255 gives 31, while "256"
  // fails.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The finite check refuses "inf" and "nan", which from_chars accepts. "2.5" gives 2.5, while
  // "1e5" fails the cap of 86400 seconds, one day.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < 0 || value > 86400)
    return std::nullopt;
  return value;
}

// "12345678" -> 12 34 56 78.
std::optional<std::array<uint8_t, 4>> ParsePassword(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::array<uint8_t, 4> bytes{};
  // Each digit is shifted into the byte of its pair. For "00001234", i=4 makes bytes[2] 0x01 and
  // i=5 makes it 0x12. Only digits pass, so no nibble exceeds 9.
  for (size_t i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | (text[i] - '0'));
  }
  return bytes;
}

template <size_t N>
std::optional<std::array<uint8_t, N>> ParseFixedHex(std::string_view text) {
  // A failed decode or a byte count other than N is refused; for N=8 that means exactly 16 hex
  // digits.
  const std::optional<std::vector<uint8_t>> bytes = HexDecode(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Holds one parse's state. model, group, blank, vid, pid and the user firmware fields wait in
// members until finish, because whether they are allowed depends on the whole line. Nothing is
// reset between calls, so each line needs a new parser.
class SpecParser {
 public:
  explicit SpecParser(std::string* error) : error_(error) {}

  std::optional<DeviceSpec> parse(std::string_view text);

 private:
  // Stores the message and returns false, so callers can write return fail(...). A null error
  // pointer drops the message.
  bool fail(std::string text) {
    if (error_) *error_ = std::move(text);
    return false;
  }
  bool badValue(std::string_view key, std::string_view value, std::string_view expected) {
    return fail("bad value for " + std::string(key) + ": \"" + std::string(value) +
                "\" (expected " + std::string(expected) + ")");
  }
  // Base of the overloads below. The message names the accepted range: a uint16_t target, for
  // example, reports "0 to 65535".
  bool number(std::string_view key, std::string_view value, uint64_t max, uint64_t& out) {
    const std::optional<uint64_t> n = ParseNumber(value, max);
    if (!n) return badValue(key, value, "0 to " + std::to_string(max) + ", decimal or 0x hex");
    out = *n;
    return true;
  }
  template <typename T>
  bool number(std::string_view key, std::string_view value, T& out) {
    uint64_t n = 0;
    if (!number(key, value, std::numeric_limits<T>::max(), n)) return false;
    out = static_cast<T>(n);
    return true;
  }
  template <typename T>
  bool number(std::string_view key, std::string_view value, std::optional<T>& out) {
    T n{};
    if (!number(key, value, n)) return false;
    out = n;
    return true;
  }
  // Stores a parsed value, or refuses the text when it did not parse.
  template <typename T, typename Target>
  bool take(std::string_view key, std::string_view value, std::optional<T> parsed, Target& target,
            std::string_view expected) {
    if (!parsed) return badValue(key, value, expected);
    target = std::move(*parsed);
    return true;
  }
  bool apply(std::string_view key, std::string_view value);
  bool finish();

  std::string* error_;
  DeviceSpec spec_;
  std::optional<std::string> model_;
  std::optional<int> group_;
  bool blank_ = false;
  std::optional<uint16_t> vid_, pid_;
  UserPersonality user_;
  // The user-firmware keys seen. finish uses it to refuse them on a blank chip and to learn
  // whether release was given.
  std::set<std::string, std::less<>> userKeys_;
};

std::optional<DeviceSpec> SpecParser::parse(std::string_view text) {
  // A key is recorded even when its value is then refused, but that refusal ends the parse anyway.
  std::set<std::string, std::less<>> seen;
  size_t start = 0;
  // The <= makes the text after the last comma an item. So "a=1," ends in an empty item and fails,
  // and so does empty text.
  while (start <= text.size()) {
    // With no comma left, find returns npos and min turns it into the text's end. start then moves
    // past the end, which ends the loop.
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) {
      fail("empty item in the device description");
      return std::nullopt;
    }
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    // Only the first '=' splits, so a value may itself contain '='. With no '=', the key is the
    // whole item and the value is empty.
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    if (!seen.insert(std::string(key)).second) {
      fail("key given twice: " + std::string(key));
      return std::nullopt;
    }
    if (key != "blank" && eq == std::string_view::npos) {
      fail("\"" + std::string(key) + "\" needs a value (" + std::string(key) + "=...)");
      return std::nullopt;
    }
    if (!apply(key, value)) return std::nullopt;
  }
  if (!finish()) return std::nullopt;
  return spec_;
}

bool SpecParser::apply(std::string_view key, std::string_view value) {
  SimDeviceConfig& c = spec_.config;
  SimFaults& f = spec_.faults;
  static const std::set<std::string, std::less<>> kUserKeys{"release", "fw", "country", "value",
                                                            "cmd"};
  // Recorded before the value is checked. A bad value ends the parse, so only accepted keys ever
  // reach finish.
  if (kUserKeys.count(key)) userKeys_.insert(std::string(key));

  if (key == "blank") {
    if (!value.empty()) return fail("\"blank\" takes no value");
    blank_ = true;
    return true;
  }
  if (key == "model") {
    // The name is checked here, so finish can dereference FindProtocolGroup's result without a
    // second check.
    if (!FindProtocolGroup(value))
      return fail("unknown chip model: \"" + std::string(value) + "\"");
    model_ = std::string(value);
    return true;
  }
  if (key == "group") {
    uint64_t g = 0;
    // Groups run from 0 to kProtocolGroupCount - 1.
    if (!number(key, value, kProtocolGroupCount - 1, g)) return false;
    group_ = static_cast<int>(g);
    return true;
  }
  if (key == "vid") return number(key, value, vid_);
  if (key == "pid") return number(key, value, pid_);
  if (key == "release") return number(key, value, user_.release);
  if (key == "fw") return number(key, value, user_.firmwareVersion);
  if (key == "country") return number(key, value, user_.countryIndex);
  if (key == "value") return number(key, value, user_.deviceValue);
  if (key == "cmd")
    return take(key, value, ParseFixedHex<8>(value), user_.bootSwitchCommand,
                "16 hexadecimal digits");
  if (key == "boot_release") return number(key, value, c.bootRelease);
  if (key == "report") {
    const std::optional<uint64_t> n = ParseNumber(value, 4096);
    // A length under 2 is treated as unparsed, so at least one payload byte follows the ID byte:
    // "1" fails and "65" gives 65.
    return take(key, value, n && *n >= 2 ? n : std::nullopt, c.reportLength, "2 to 4096 bytes");
  }
  if (key == "variant") return number(key, value, c.variantOffset);
  if (key == "instance") {
    // An empty name is refused here; SimBus::plug would otherwise replace an empty instance name
    // with one of its own.
    if (value.empty() || value.size() > 255) return badValue(key, value, "1 to 255 characters");
    c.instanceName = std::string(value);
    return true;
  }
  if (key == "password")
    return take(key, value, ParsePassword(value), c.password, "8 decimal digits");
  if (key == "fv")
    return take(key, value, ParseFixedHex<4>(value), c.firmwareVersion,
                "8 hexadecimal digits, FV0 first");
  if (key == "p1") return number(key, value, c.protection1);
  if (key == "p2") return number(key, value, c.protection2);
  // No byte count is checked here; any whole number of bytes is taken.
  if (key == "option")
    return take(key, value, HexDecode(value), c.codeOption, "hexadecimal digits, two per byte");
  if (key == "plug_after")
    return take(key, value, ParseSeconds(value), spec_.plugAfterSeconds, "seconds from 0 to 86400");
  if (key == "fail_after") return number(key, value, f.failAfterTransfers);
  if (key == "unplug_after") return number(key, value, f.unplugAfterTransfers);
  if (key == "wrong_header") return number(key, value, f.wrongHeaderOnAnswer);
  if (key == "wrong_status") return number(key, value, f.wrongStatusOnAnswer);
  if (key == "garbage_from") return number(key, value, f.garbageFromAnswer);
  if (key == "busy") return number(key, value, f.busyPolls);
  if (key == "busy_cmd") return number(key, value, f.busyCommand);
  if (key == "ack_misses") return number(key, value, f.acknowledgeMisses);
  if (key == "slow") return number(key, value, f.answerDelayMs);
  return fail("unknown key \"" + std::string(key) + "\"");
}

bool SpecParser::finish() {
  SimDeviceConfig& c = spec_.config;
  // Exactly one of the two picks the chip. model= becomes its group, which apply has already
  // confirmed exists.
  if (model_ && group_) return fail("give model= or group=, not both");
  if (!model_ && !group_) return fail("model= (or group=) is missing");
  c.group = model_ ? *FindProtocolGroup(*model_) : *group_;
  if (blank_) {
    // A blank chip gets no personality, so any identity key is refused rather than silently
    // ignored.
    if (vid_ || pid_ || !userKeys_.empty())
      return fail(
          "a blank chip has no user firmware and enumerates under its group's boot "
          "IDs; drop vid, pid, release, fw, country, value and cmd, or \"blank\"");
  } else {
    // Both IDs are required. The other fields keep what was given or UserPersonality's defaults.
    // release becomes 0x0100 only when release= was absent, so an explicit release=0 stays 0.
    if (!vid_ || !pid_) return fail("vid= and pid= are missing (or say \"blank\")");
    user_.vendorId = *vid_;
    user_.productId = *pid_;
    if (!userKeys_.count("release")) user_.release = 0x0100;
    c.personality = user_;
  }
  // ValidateConfig judges the assembled config as a whole and reports through the same error
  // pointer.
  return ValidateConfig(c, error_);
}

}  // namespace

// A new SpecParser per call, so no state carries from one line to the next.
std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text, std::string* error) {
  return SpecParser(error).parse(text);
}

std::string DeviceSpecHelp() {
  return "A device is key=value pairs separated by commas:\n"
         "  model=NAME | group=N   the chip (a model of 'praxor-isp-cli chips', or group 0-18)\n"
         "  blank                  no user firmware: boot loader only, under the boot IDs\n"
         "  vid=, pid=, release=   the user firmware's USB identity (release default 0x0100)\n"
         "  fw=, country=, value=  its firmware version, country index, device value\n"
         "  cmd=16HEX              the boot-mode switch report it expects\n"
         "  boot_release=          a blank chip's USB release number (default 0x0100)\n"
         "  report=9|65            feature report length (default: the chip's packet + 1)\n"
         "  variant=N              flash layout (the boot loader's version byte)\n"
         "  password=8DIGITS       ISP password (default 00000000)\n"
         "  fv=8HEX, p1=, p2=      boot loader version bytes, 32-bit protection bytes\n"
         "  option=HEX             initial code option (8, 16 or 32 bytes by chip)\n"
         "  instance=TEXT          interface instance name\n"
         "  plug_after=SECONDS     plug the device in this long after start-up\n"
         "  fail_after=N, unplug_after=N        transfers before the link breaks / it unplugs\n"
         "  wrong_header=N, wrong_status=N      spoil answer N (from 0)\n"
         "  garbage_from=N, slow=MS             noise from answer N on / late answers\n"
         "  busy=N, busy_cmd=CODE, ack_misses=N busy polls, missed acknowledgements\n";
}

}  // namespace praxor::sim
