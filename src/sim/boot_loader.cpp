#include "sim/boot_loader.h"

#include <algorithm>

#include "engine/chip_tables.h"
#include "engine/image_sums.h"
#include "platform/byte_order.h"

namespace praxor::sim {
namespace {

using std::chrono::nanoseconds;

constexpr uint8_t kSync1 = 0xAA;
constexpr uint8_t kSync2 = 0x55;
constexpr uint8_t kChecksumMarker = 0xFA;
constexpr uint8_t kAcknowledge = 0xFA;
constexpr uint8_t kStatusRequest = 0x2A;
constexpr uint8_t kEnterIspMode = 0x20;
constexpr size_t kCommandBytes = 64;  // what a command may carry
constexpr size_t kPageBytes = 512;    // 256 words
constexpr size_t kOptionBytesInPage = 16;
// Setting bit 0 of the last option byte makes the group-16 boot loader rewrite its option block,
// which takes it 3.3 s; a read-back before then still sees the old block.
constexpr nanoseconds kBlockRewriteTime = std::chrono::milliseconds(3300);

// Commands are read from this copy, so that a short report (a test may give a device a tiny
// feature report) never makes us read past it.
std::array<uint8_t, kCommandBytes> Padded(std::span<const uint8_t> payload) {
  std::array<uint8_t, kCommandBytes> p{};
  std::copy_n(payload.begin(), std::min(payload.size(), p.size()), p.begin());
  return p;
}

// The option page of the page-method groups: flash words 0x0F00..0x0FFF (groups 8, 15) or
// 0x3F00..0x3FFF (group 12). Its last 16 bytes are the code option that Get Code Option reads.
size_t OptionPageStart(int group) {
  return group == 12 ? 0x7E00 : 0x1E00;
}

}  // namespace

BootLoader::BootLoader(const SimDeviceConfig& config)
    : group_(config.group),
      protocol_(BootProtocolOf(config.group)),
      optionMethod_(OptionMethodOf(config.group)),
      variant_(&VariantOf(config)),
      payloadLength_(static_cast<size_t>(ReportLengthOf(config) - 1)),
      blockSize_(static_cast<size_t>(GroupRecord(config.group).packetSize)),
      firmwareVersion_(FirmwareVersionOf(config)),
      versionExtra_(config.versionExtra),
      password_(config.password),
      bootVectors_(BootVectorsOf(config)),
      flash_(variant_->imageBytes, 0xFF),
      protection1_(config.protection1),
      protection2_(config.protection2) {
  // A new chip: erased flash, the boot loader's vectors in place.
  std::copy(bootVectors_.begin(), bootVectors_.end(), flash_.begin());
  block_.fill(0xFF);
  commandOption_.fill(0xFF);
  setCodeOption(InitialCodeOptionOf(config));
}

void BootLoader::resetSession() {
  unlocked_ = false;
  data_.reset();
  lastCommand_ = 0;
}

BootResponse BootLoader::receive(std::span<const uint8_t> payload, nanoseconds now) {
  const std::array<uint8_t, kCommandBytes> p = Padded(payload);
  if (data_) {
    // The second generation polls for the answer of Enable Program before the first block; a
    // block that spelled the status request would be taken for it (no image starts that way).
    const bool statusRequest = p[0] == kStatusRequest && p[1] == kSync1 && p[2] == kSync2 &&
                               std::all_of(p.begin() + 3, p.end(), [](uint8_t b) { return !b; });
    if (protocol_ == BootProtocol::SecondGeneration && data_->written == 0 && statusRequest)
      return statusPoll();
    return dataBlock(payload);
  }
  return command(p, now);
}

BootResponse BootLoader::statusPoll() const {
  BootResponse r;
  r.statusPoll = true;
  r.polledCommand = lastCommand_;
  return r;
}

BootResponse BootLoader::command(std::span<const uint8_t> p, nanoseconds now) {
  BootResponse ignored;
  ignored.ignored = true;
  if (p[1] != kSync1 || p[2] != kSync2) return ignored;

  uint8_t op = p[0];
  if (protocol_ == BootProtocol::SecondGeneration) {
    if (op == kStatusRequest) return statusPoll();
    lastCommand_ = op;
    if (op == kEnterIspMode) return answerWith(statusAnswer(p, true));
    if (op < 0x21 || op > 0x29) return ignored;
    op = static_cast<uint8_t>(op - 0x20);  // 0x21..0x29 behave as 0x01..0x09
  } else {
    if (op < 0x01 || op > 0x09) return ignored;
    lastCommand_ = op;
  }

  switch (op) {
    case 0x01:
      return version(p);
    case 0x02:
      return password(p);
    case 0x03:
      return encryption(p, now);
    case 0x04:
      return erase(p);
    case 0x05:
      return program(p);
    case 0x06:
      return checksum(p);
    case 0x07: {
      resetSession();
      BootResponse r;
      r.returnToUserMode = true;
      return r;
    }
    case 0x08:
      return setOption(p);
    case 0x09:
      return getOption(p, now);
  }
  return ignored;
}

std::vector<uint8_t> BootLoader::frame(std::span<const uint8_t> header, uint32_t word) const {
  std::vector<uint8_t> a(std::max(payloadLength_, kCommandBytes), 0);
  std::copy_n(header.begin(), 4, a.begin());
  PutLe32(a.data() + 4, word);
  return a;
}

std::vector<uint8_t> BootLoader::statusAnswer(std::span<const uint8_t> header,
                                              bool accepted) const {
  return frame(header, accepted ? kStatusOk : kStatusRefused);
}

BootResponse BootLoader::answerWith(std::vector<uint8_t> answer) const {
  answer.resize(payloadLength_);
  BootResponse r;
  r.answer = std::move(answer);
  return r;
}

BootResponse BootLoader::version(std::span<const uint8_t> p) const {
  std::vector<uint8_t> a = frame(p, Le32(firmwareVersion_.data()));
  // The 64-byte form reads the version again from byte 8, then the second group of four bytes
  // whose last two are the protection bytes.
  std::copy(firmwareVersion_.begin(), firmwareVersion_.end(), a.begin() + 8);
  a[12] = versionExtra_[0];
  a[13] = versionExtra_[1];
  a[14] = protection1_;
  a[15] = protection2_;
  return answerWith(std::move(a));
}

BootResponse BootLoader::password(std::span<const uint8_t> p) {
  // The 64-byte password command of the 32-bit boot loaders carries no password (bytes 4-5 are
  // whatever the host's buffer held): those boot loaders accept it as it comes.
  if (protocol_ == BootProtocol::Wide32) {
    unlocked_ = true;
  } else {
    // A wrong password also takes back an earlier right one.
    unlocked_ = std::equal(password_.begin(), password_.end(), p.begin() + 4);
  }
  return answerWith(statusAnswer(p, unlocked_));
}

BootResponse BootLoader::encryption(std::span<const uint8_t> p, nanoseconds now) {
  if (!writable()) return answerWith(statusAnswer(p, false));
  if (optionMethod_ == OptionMethod::Block) {
    writeOptionBlock(p.subspan(4, 32), now);
  } else if (protocol_ == BootProtocol::Wide32) {
    // Bytes 4-5 repeat bytes 12-13 of the version answer, bytes 6-7 carry the code-security
    // word. The chip reports the word as its protection bytes from now on, high byte first, so
    // that 0x55AA reads back as P1 = 0x55, P2 = 0xAA (the level the boot loader locks for good).
    securityBytes_ = std::array<uint8_t, 4>{p[4], p[5], p[6], p[7]};
    const uint16_t word = Le16(p.data() + 6);
    protection1_ = static_cast<uint8_t>(word >> 8);
    protection2_ = static_cast<uint8_t>(word);
  } else {
    algorithm_ = p[7];
  }
  return answerWith(statusAnswer(p, true));
}

// The 32-bit boot loaders have no password lock: groups 13 and 14 program without ever sending
// the password command. The others change nothing before the right password.
bool BootLoader::writable() const {
  return unlocked_ || protocol_ == BootProtocol::Wide32;
}

BootResponse BootLoader::erase(std::span<const uint8_t> p) {
  bool done = false;
  if (writable()) {
    const uint16_t start = Le16(p.data() + 4);
    const uint8_t count = protocol_ == BootProtocol::Wide32 ? p[8] : p[6];
    // An erase from address 0 is a chip erase: the erase count's unit differs between the
    // families and nothing reads the flash past the programmed range but the checksums, so we
    // clear the whole main array. Any other start erases `count` 256-word pages.
    if (start == 0) {
      chipErase();
      done = true;
    } else {
      done = pageErase(start, count);
    }
  }
  if (protocol_ == BootProtocol::Wide32)
    return answerWith(resultReport(p[0], done, done ? mainChecksum() : 0));
  return answerWith(statusAnswer(p, done));
}

BootResponse BootLoader::program(std::span<const uint8_t> p) {
  if (!writable()) return answerWith(statusAnswer(p, false));
  // 8-byte forms: a start word address and a 16-bit block count; the 64-byte form of the 32-bit
  // boot loaders: a 32-bit byte address and the count in bytes 8-9.
  const bool wide = protocol_ == BootProtocol::Wide32;
  const uint64_t start = wide ? uint64_t{Le32(p.data() + 4)} : uint64_t{Le16(p.data() + 4)} * 2;
  const uint32_t count = wide ? Le16(p.data() + 8) : Le16(p.data() + 6);
  // Blocks that would run past the flash are refused before any of them arrives.
  if (start + uint64_t{count} * blockSize_ > flash_.size())
    return answerWith(statusAnswer(p, false));
  if (count > 0) data_ = DataPhase{static_cast<size_t>(start), count, 0};
  return answerWith(statusAnswer(p, true));
}

BootResponse BootLoader::dataBlock(std::span<const uint8_t> payload) {
  // Programming stores the bytes as given: we do not model that flash can only clear bits.
  const size_t n = std::min(blockSize_, payload.size());
  std::copy_n(payload.begin(), n, flash_.begin() + static_cast<ptrdiff_t>(data_->nextByte));
  erasedClean_ = false;
  data_->nextByte += blockSize_;
  ++data_->written;
  BootResponse r;
  if (protocol_ == BootProtocol::SecondGeneration) {
    // The acknowledgement carries 0xFA where a command answer has its header and its status, so
    // a host may test byte 0 or byte 4.
    std::vector<uint8_t> ack(payloadLength_, 0);
    std::fill_n(ack.begin(), std::min<size_t>(8, ack.size()), kAcknowledge);
    r.answer = std::move(ack);
    r.acknowledge = true;
  }
  if (--data_->remaining == 0) {
    data_.reset();
    // The 32-bit boot loaders report the word sum of their whole image area after the last block.
    if (protocol_ == BootProtocol::Wide32) r = answerWith(resultReport(0x05, true, mainChecksum()));
  }
  return r;
}

// Sub-index 0: the chip's sum. An erased chip answers the variant's blank checksum until
// something is programmed (the real part's sum includes its own boot block, which we do not
// model); otherwise the byte sum over the verified range. Sub-index 1 (the page form, word
// address a): the byte sum from a to the end of its 256-word page.
BootResponse BootLoader::checksum(std::span<const uint8_t> p) const {
  std::vector<uint8_t> a = frame(p, kStatusRefused);
  std::optional<uint16_t> sum;
  if (p[3] == 0) {
    sum = mainChecksum();
  } else if (p[3] == 1) {
    const size_t word = Le16(p.data() + 4);
    const size_t from = word * 2;
    const size_t to = std::min(flash_.size(), (word / 256 + 1) * kPageBytes);
    if (from < flash_.size()) sum = ByteSum16(std::span(flash_).subspan(from, to - from));
  }
  if (sum) {
    a[4] = kChecksumMarker;
    a[5] = kChecksumMarker;
    PutLe16(a.data() + 6, *sum);
  }
  return answerWith(std::move(a));
}

BootResponse BootLoader::setOption(std::span<const uint8_t> p) {
  const uint8_t part = p[3];
  // Only the command-method chips take Set Code Option; the others keep their option in an
  // option page or block.
  const bool accepted = writable() && optionMethod_ == OptionMethod::Command && part < 2;
  if (accepted) std::copy_n(p.begin() + 4, 4, commandOption_.begin() + 4 * part);
  return answerWith(statusAnswer(p, accepted));
}

BootResponse BootLoader::getOption(std::span<const uint8_t> p, nanoseconds now) const {
  const std::vector<uint8_t> option = codeOption(now);
  std::vector<uint8_t> a = frame(p, 0xFFFFFFFF);
  // Part k answers bytes 4k..4k+3 in bytes 4-7; the option block answers all 32 bytes from
  // byte 4 (the 64-byte form).
  const size_t from = std::min(option.size(), size_t{4} * p[3]);
  const size_t n =
      std::min<size_t>(option.size() - from, optionMethod_ == OptionMethod::Block ? 32 : 4);
  std::copy_n(option.begin() + static_cast<ptrdiff_t>(from), n, a.begin() + 4);
  return answerWith(std::move(a));
}

void BootLoader::chipErase() {
  // The option page holds boot code and the code option: a chip erase spares it, only an erase
  // of the page itself clears it.
  std::vector<uint8_t> page;
  if (optionMethod_ == OptionMethod::Page) {
    const auto from = flash_.begin() + static_cast<ptrdiff_t>(OptionPageStart(group_));
    page.assign(from, from + kPageBytes);
  }
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  std::copy(bootVectors_.begin(), bootVectors_.end(), flash_.begin());
  std::copy(page.begin(), page.end(), optionPage().begin());
  erasedClean_ = true;
}

bool BootLoader::pageErase(uint32_t startWord, uint32_t pages) {
  const size_t from = size_t{startWord / 256} * kPageBytes;
  if (from >= flash_.size()) return false;
  const size_t to = std::min(flash_.size(), from + size_t{pages} * kPageBytes);
  std::fill(flash_.begin() + static_cast<ptrdiff_t>(from),
            flash_.begin() + static_cast<ptrdiff_t>(to), 0xFF);
  // The boot loader never erases its own entry vectors.
  std::copy(bootVectors_.begin(), bootVectors_.end(), flash_.begin());
  return true;
}

uint16_t BootLoader::mainChecksum() const {
  if (erasedClean_) return variant_->blankChecksum;
  if (protocol_ == BootProtocol::Wide32)
    return WordSum16(
        std::span(flash_).first(std::min<size_t>(variant_->imageBytes, flash_.size())));
  return ByteSum16(std::span(flash_).first(std::min<size_t>(variant_->verifyBytes, flash_.size())));
}

// The 64-byte result reports of the 32-bit boot loaders: the command's header, its status and a
// 16-bit value in bytes 8-9.
std::vector<uint8_t> BootLoader::resultReport(uint8_t code, bool accepted, uint16_t value) const {
  const std::array<uint8_t, 4> header{code, kSync1, kSync2, 0};
  std::vector<uint8_t> a = statusAnswer(header, accepted);
  PutLe16(a.data() + 8, value);
  return a;
}

std::span<uint8_t> BootLoader::optionPage() {
  if (optionMethod_ != OptionMethod::Page) return {};
  return std::span(flash_).subspan(OptionPageStart(group_), kPageBytes);
}

std::span<const uint8_t> BootLoader::optionWindow() const {
  return std::span(flash_).subspan(OptionPageStart(group_) + kPageBytes - kOptionBytesInPage,
                                   kOptionBytesInPage);
}

std::array<uint8_t, 32> BootLoader::optionBlock(nanoseconds now) const {
  return pendingBlock_ && now >= blockSettlesAt_ ? *pendingBlock_ : block_;
}

void BootLoader::writeOptionBlock(std::span<const uint8_t> bytes, nanoseconds now) {
  const std::array<uint8_t, 32> current = optionBlock(now);
  std::array<uint8_t, 32> next{};
  std::copy_n(bytes.begin(), next.size(), next.begin());
  block_ = current;
  pendingBlock_.reset();
  if (!(current[31] & 1) && (next[31] & 1)) {
    pendingBlock_ = next;
    blockSettlesAt_ = now + kBlockRewriteTime;
  } else {
    block_ = next;
  }
}

std::vector<uint8_t> BootLoader::codeOption(nanoseconds now) const {
  switch (optionMethod_) {
    case OptionMethod::Command:
      return {commandOption_.begin(), commandOption_.end()};
    case OptionMethod::Page: {
      const auto window = optionWindow();
      return {window.begin(), window.end()};
    }
    case OptionMethod::Block: {
      const auto block = optionBlock(now);
      return {block.begin(), block.end()};
    }
    case OptionMethod::None:
      break;
  }
  return {};
}

void BootLoader::writeFlash(size_t offset, std::span<const uint8_t> bytes) {
  if (offset >= flash_.size()) return;
  const size_t n = std::min(bytes.size(), flash_.size() - offset);
  std::copy_n(bytes.begin(), n, flash_.begin() + static_cast<ptrdiff_t>(offset));
}

void BootLoader::setCodeOption(std::span<const uint8_t> bytes) {
  switch (optionMethod_) {
    case OptionMethod::Command:
      std::copy_n(bytes.begin(), std::min(bytes.size(), commandOption_.size()),
                  commandOption_.begin());
      break;
    case OptionMethod::Page:
      writeFlash(OptionPageStart(group_) + kPageBytes - kOptionBytesInPage,
                 bytes.first(std::min(bytes.size(), kOptionBytesInPage)));
      break;
    case OptionMethod::Block:
      std::copy_n(bytes.begin(), std::min(bytes.size(), block_.size()), block_.begin());
      pendingBlock_.reset();
      break;
    case OptionMethod::None:
      break;
  }
}

}  // namespace praxor::sim
