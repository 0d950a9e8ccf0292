/*
 * Models one HID device that speaks fixed-length feature reports with report ID 0. A set report is
 * checked, logged and then routed by mode. In user mode a few vendor requests, matched by prefix,
 * are answered. In boot-loader mode boot_ interprets the payload, and its answers queue in
 * answers_ with a ready time. Get reports fetch from that queue. Fault settings can fail, unplug
 * or spoil transfers. Public methods take mutex_, and the private helpers are only called with it
 * held.
 */
#include "sim/sim_device.h"

#include <algorithm>

namespace praxor::sim {
namespace {

constexpr std::array<uint8_t, 4> kDeviceInfoRequest{0x12, 0x05, 0x5A, 0x00};
constexpr std::array<uint8_t, 8> kDeviceWordRequest{0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

template <size_t N>
bool StartsWith(std::span<const uint8_t> payload, const std::array<uint8_t, N>& prefix) {
  return payload.size() >= N && std::equal(prefix.begin(), prefix.end(), payload.begin());
}

}  // namespace

std::shared_ptr<SimDevice> SimDevice::Create(const SimDeviceConfig& config, Clock& clock,
                                             std::string* error) {
  // Create validates first; the constructor assumes the config is already valid.
  if (!ValidateConfig(config, error)) return nullptr;
  return std::make_shared<SimDevice>(config, clock);
}

SimDevice::SimDevice(const SimDeviceConfig& config, Clock& clock)
    : config_(config),
      clock_(clock),
      reportLength_(ReportLengthOf(config)),
      bootSwitch_(BootSwitchCommandOf(config)),
      // A blank chip that has been sent back to user mode runs firmware we do not model; it
      // answers the vendor commands with zeros and still takes the boot-mode switch.
      user_(config.personality.value_or(UserPersonality{})),
      boot_(config),
      answers_(static_cast<size_t>(reportLength_ - 1)),
      mode_(config.personality ? Mode::User : Mode::BootLoader) {}

std::vector<uint8_t> SimDevice::reportDescriptor() const {
  return config_.reportDescriptor ? *config_.reportDescriptor
                                  : VendorFeatureDescriptor(reportLength_);
}

void SimDevice::powerOn() {
  std::lock_guard lock(mutex_);
  powered_ = true;
  pulledOut_ = false;
  // Each power-on restarts in the configured mode with a fresh session and no pending answers. The
  // log, the counters and the faults survive it.
  mode_ = config_.personality ? Mode::User : Mode::BootLoader;
  boot_.resetSession();
  answers_.clear();
}

void SimDevice::powerOff() {
  std::lock_guard lock(mutex_);
  powered_ = false;
}

bool SimDevice::pulledOut() const {
  std::lock_guard lock(mutex_);
  return pulledOut_;
}

bool SimDevice::beginTransfer(std::string* error) {
  // index counts transfers from 0 since setFaults. With unplug_after=0, the very first transfer
  // pulls the device out and fails.
  const uint64_t index = faultTransfers_++;
  if (faults_.unplugAfterTransfers && index >= *faults_.unplugAfterTransfers) pullOut();
  if (!powered_ || pulledOut_) return Fail(error, "device unplugged");
  // With fail_after=3, transfers 0 to 2 pass and every later one fails until setFaults is called
  // again.
  if (faults_.failAfterTransfers && index >= *faults_.failAfterTransfers)
    return Fail(error, "transfer failed (injected fault)");
  return true;
}

void SimDevice::endTransfer() {
  // After the transfer with index N-1, the count reaches N. So with unplug_after=2 the second
  // transfer completes and the device is pulled right after it; SimBus::transfer then unplugs it.
  if (faults_.unplugAfterTransfers && faultTransfers_ >= *faults_.unplugAfterTransfers) pullOut();
}

// Pulling the device out happens once: plugged in again, it works.
void SimDevice::pullOut() {
  pulledOut_ = true;
  // faultTransfers_ keeps counting, so without this reset every later transfer would pull the
  // device out again.
  faults_.unplugAfterTransfers.reset();
}

bool SimDevice::setFeature(std::span<const uint8_t> report, std::string* error) {
  std::lock_guard lock(mutex_);
  // Counted even when the transfer then fails.
  ++sets_;
  // Drops the report ID byte. An empty report keeps an empty payload instead of calling subspan(1)
  // on an empty span.
  const std::span<const uint8_t> payload = report.empty() ? report : report.subspan(1);
  if (!beginTransfer(error)) {
    log(true, false, payload);
    return false;
  }
  bool ok = true;
  if (report.size() != static_cast<size_t>(reportLength_)) {
    ok = Fail(error, "feature report of " + std::to_string(report.size()) +
                         " bytes; the device's is " + std::to_string(reportLength_));
  } else if (report[0] != 0) {
    ok = Fail(error, "report ID " + std::to_string(report[0]) + "; the device uses report ID 0");
  }
  // A malformed report is logged as failed and reaches neither handler.
  log(true, ok, payload);
  if (ok) {
    if (mode_ == Mode::User) {
      userReport(payload);
    } else {
      bootReport(payload);
    }
  }
  // Also runs for rejected reports, so they count toward unplug_after.
  endTransfer();
  return ok;
}

bool SimDevice::getFeature(std::span<uint8_t> report, std::string* error) {
  std::lock_guard lock(mutex_);
  ++gets_;
  if (!beginTransfer(error)) {
    log(false, false, {});
    return false;
  }
  if (report.size() != static_cast<size_t>(reportLength_)) {
    Fail(error, "feature report of " + std::to_string(report.size()) +
                    " bytes asked; the device's is " + std::to_string(reportLength_));
    log(false, false, {});
    endTransfer();
    return false;
  }
  // Only a get that reaches this point advances faultAnswers_. So wrong_header=N means the fetched
  // answer with index N, counted from 0, not the Nth get.
  AnswerBuffer::Fetched fetched = answers_.fetch(clock_.now());
  injectAnswerFaults(fetched, faultAnswers_++);
  report[0] = 0;
  std::copy(fetched.payload.begin(), fetched.payload.end(), report.begin() + 1);
  log(false, true, fetched.payload);
  endTransfer();
  return true;
}

void SimDevice::injectAnswerFaults(AnswerBuffer::Fetched& fetched, uint64_t answerIndex) {
  std::vector<uint8_t>& p = fetched.payload;
  // From answer N on, every payload byte is replaced by the low byte of the next xorshift state.
  if (faults_.garbageFromAnswer && answerIndex >= *faults_.garbageFromAnswer) {
    for (uint8_t& b : p) {
      // xorshift64: fixed seed, so a failing test replays the same noise.
      noise_ ^= noise_ << 13;
      noise_ ^= noise_ >> 7;
      noise_ ^= noise_ << 17;
      b = static_cast<uint8_t>(noise_);
    }
  }
  // Comparing an optional with a value is false while the optional is unset, so an unset fault
  // never matches.
  if (faults_.wrongHeaderOnAnswer == answerIndex && !p.empty()) p[0] ^= 0x40;
  if (faults_.wrongStatusOnAnswer == answerIndex) {
    if (fetched.kind == AnswerBuffer::Kind::Acknowledge) {
      // An acknowledgement is judged by its 0xFA bytes.
      std::fill_n(p.begin(), std::min<size_t>(8, p.size()), uint8_t{0});
    } else {
      // Bytes 4 to 7 receive kStatusRefused low byte first, so byte 4 holds bits 0 to 7.
      for (size_t i = 4; i < std::min<size_t>(8, p.size()); ++i)
        p[i] = static_cast<uint8_t>(kStatusRefused >> (8 * (i - 4)));
    }
  }
}

void SimDevice::answer(std::vector<uint8_t> payload, AnswerBuffer::Kind kind) {
  // The answer can be fetched only once slow= milliseconds have passed on the device's clock.
  answers_.put(std::move(payload), kind,
               clock_.now() + std::chrono::milliseconds(faults_.answerDelayMs));
}

// The customer firmware's vendor commands: the boot-mode switch (send only), the firmware
// version and country query, and the device value query. Anything else is ignored.
void SimDevice::userReport(std::span<const uint8_t> payload) {
  // The switch also resets the boot session, so each boot-loader stint starts afresh.
  if (StartsWith(payload, bootSwitch_)) {
    mode_ = Mode::BootLoader;
    boot_.resetSession();
    return;
  }
  if (StartsWith(payload, kDeviceInfoRequest)) {
    // The firmware version goes low byte first into payload bytes 4 and 5, and the country index
    // into byte 7.
    answer({0x12, 0x05, 0x5A, 0x01, static_cast<uint8_t>(user_.firmwareVersion),
            static_cast<uint8_t>(user_.firmwareVersion >> 8), 0x00, user_.countryIndex},
           AnswerBuffer::Kind::Answer);
    return;
  }
  if (StartsWith(payload, kDeviceWordRequest)) {
    answer({static_cast<uint8_t>(user_.deviceValue), static_cast<uint8_t>(user_.deviceValue >> 8)},
           AnswerBuffer::Kind::Answer);
    return;
  }
  ++ignored_;
}

void SimDevice::bootReport(std::span<const uint8_t> payload) {
  BootResponse r = boot_.receive(payload, clock_.now());
  if (r.ignored) ++ignored_;
  if (r.answer) {
    answer(std::move(*r.answer),
           r.acknowledge ? AnswerBuffer::Kind::Acknowledge : AnswerBuffer::Kind::Answer);
    // ack_misses is passed on only when the answer is an acknowledgement.
    if (r.acknowledge) answers_.answerNothing(faults_.acknowledgeMisses);
  }
  // With busy_cmd unset, busy polls apply to every status poll; otherwise they apply only to polls
  // of that command.
  if (r.statusPoll && (!faults_.busyCommand || *faults_.busyCommand == r.polledCommand))
    answers_.answerBusy(faults_.busyPolls);
  if (r.returnToUserMode) mode_ = Mode::User;
}

void SimDevice::log(bool isSet, bool ok, std::span<const uint8_t> payload) {
  log_.push_back(Transfer{isSet, ok, {payload.begin(), payload.end()}});
}

void SimDevice::setFaults(const SimFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // Both fault counters restart, so every fault's N counts from this call. clearLog does not touch
  // them.
  faultTransfers_ = 0;
  faultAnswers_ = 0;
}

SimFaults SimDevice::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

SimDevice::Mode SimDevice::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

uint64_t SimDevice::setCount() const {
  std::lock_guard lock(mutex_);
  return sets_;
}

uint64_t SimDevice::ignoredReports() const {
  std::lock_guard lock(mutex_);
  return ignored_;
}

uint64_t SimDevice::getCount() const {
  std::lock_guard lock(mutex_);
  return gets_;
}

std::vector<SimDevice::Transfer> SimDevice::transfers() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::vector<uint8_t>> SimDevice::receivedReports() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> reports;
  // Only accepted sets, with the report ID already stripped.
  for (const Transfer& t : log_)
    if (t.isSet && t.ok) reports.push_back(t.payload);
  return reports;
}

void SimDevice::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
  sets_ = 0;
  gets_ = 0;
  ignored_ = 0;
}

std::vector<uint8_t> SimDevice::flash() const {
  std::lock_guard lock(mutex_);
  return boot_.flash();
}

std::vector<uint8_t> SimDevice::codeOption() const {
  std::lock_guard lock(mutex_);
  return boot_.codeOption(clock_.now());
}

bool SimDevice::passwordAccepted() const {
  std::lock_guard lock(mutex_);
  return boot_.unlocked();
}

bool SimDevice::erasedSinceProgrammed() const {
  std::lock_guard lock(mutex_);
  return boot_.erasedSinceProgrammed();
}

std::optional<std::array<uint8_t, 4>> SimDevice::securityBytes() const {
  std::lock_guard lock(mutex_);
  return boot_.securityBytes();
}

std::array<uint8_t, 2> SimDevice::protectionBytes() const {
  std::lock_guard lock(mutex_);
  return {boot_.protection1(), boot_.protection2()};
}

std::optional<uint8_t> SimDevice::encryptionAlgorithm() const {
  std::lock_guard lock(mutex_);
  return boot_.encryptionAlgorithm();
}

void SimDevice::writeFlash(size_t offset, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  boot_.writeFlash(offset, bytes);
}

void SimDevice::setCodeOption(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  boot_.setCodeOption(bytes);
}

}  // namespace praxor::sim
