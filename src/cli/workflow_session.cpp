/*
 * Drives the updater's workflow from the command line, in place of a person at its window. run()
 * opens the HID backend once, wrapping it in a GuardedBackend (which honours --dry-run and counts
 * reports) and a HidTransport. Each attempt builds a fresh TerminalView and UpdateWorkflow,
 * presses the same controls a person would, and for a run follows the event loop until the window
 * closes. finish() then prints or emits JSON for the summary, deletes the temporary folder and
 * returns the exit code. startWorker is called back by the workflow from inside pressUpdate, and
 * the layout map it sets up is shared with the guard's observer under layoutMutex_.
 */
#include "cli/workflow_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "cli/chip_text.h"
#include "cli/cli_util.h"
#include "cli/exit_codes.h"
#include "cli/guarded_backend.h"
#include "cli/run_report.h"
#include "engine/chip_tables.h"
#include "hid/backend_factory.h"
#include "hid/hid_transport.h"
#include "image/isp_password.h"
#include "image/kmf_reader.h"
#include "image/special_device_firmware.h"
#include "platform/device_events/open_device_events.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/version_record.h"
#include "rolling/rolling_code.h"
#include "rolling/rolling_values.h"
#include "workflow/control_ids.h"
#include "workflow/event_loop.h"
#include "workflow/update_workflow.h"
#include "workflow/worker_thread.h"

namespace praxor::cli {
namespace {

using SteadyTime = std::chrono::steady_clock;

// A missing device is looked for again at least this often while --wait runs.
constexpr auto kPollInterval = std::chrono::milliseconds(500);
// The longest a run may take before the tool gives up on it (a whole 256 KiB chip takes well
// under a minute).
constexpr auto kRunLimit = std::chrono::minutes(30);

// What an attempt came to.
struct Outcome {
  // Fields default to a success with no message; attempts that fail are built through Stop.
  int exitCode = kExitOk;
  std::string result;     // the summary's word for it
  std::string message;    // the line that says why (an error unless the exit code is 0)
  bool noDevice = false;  // worth waiting for with --wait
};

// Maps an exit code to the summary's word. kWords.at throws std::out_of_range for a code missing
// from the table. Only kExitNoDevice marks the outcome as worth retrying under --wait.
Outcome Stop(int exitCode, std::string message) {
  static const std::map<int, std::string> kWords = {{kExitOk, "ok"},
                                                    {kExitProgramFailed, "failed"},
                                                    {kExitUsage, "refused"},
                                                    {kExitNoDevice, "no device"},
                                                    {kExitBadInput, "bad input"},
                                                    {kExitPermission, "permission denied"}};
  return Outcome{exitCode, kWords.at(exitCode), std::move(message), exitCode == kExitNoDevice};
}

// Four upper-case hex digits, zero padded: 0x4D9 gives "04D9". A uint16_t never needs more than
// four digits, so eight bytes hold the text and its terminator.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// One VID/PID pair the device search looked for, with the words used to name it in messages.
struct Identity {
  uint16_t vid;
  uint16_t pid;
  std::string what;
};

// The flash layout the group's boot loader chose, counted within the group.
int LayoutOf(int group) {
  // For example, a variantIndex of 5 and a variantBase of 3 give layout 2. The group record is
  // read as it stands at the moment of the call, so callers invoke this at the boundary between
  // devices.
  const ProtocolGroupRecord& record = GroupRecord(group);
  return record.variantIndex - record.variantBase;
}

// These are the workflow's four texts for a bad password. They are reported as usage errors (exit
// 2) and prefixed with "--password:" by messageText.
bool IsPasswordMessage(std::string_view text) {
  return text == kPasswordEmpty || text == kPasswordTooShort || text == kPasswordNotDigits ||
         text == kWrongPasswordFormat;
}

class Session {
 public:
  // loop_ is built from queue_ and timers_, which are declared above it and so are constructed
  // first. traceSink_ keeps a reference to this Session.
  Session(const GlobalOptions& global, SessionOptions options)
      : global_(global),
        options_(std::move(options)),
        out_(TerminalOutput::ForProcess({global.quiet, global.verbose, global.json})),
        timers_(SystemClock()),
        loop_(queue_, timers_),
        traceSink_(*this) {}
  // Lets the workflow's CleanUp run even when finish() was never reached.
  ~Session() { closeWindow(); }

  int run();

 private:
  // Every diagnostic line of the window thread: into the run's report, the process log (and
  // with -v onto the terminal).
  class RunTrace final : public TraceSink {
   public:
    explicit RunTrace(Session& owner) : owner_(owner) {}
    void trace(std::string_view line) override { owner_.traceLine(line); }

   private:
    Session& owner_;
  };

  // Distinguishes the program command (FILE --chip) from the update command, which reads a package
  // from options_.source.
  bool program() const { return options_.kind == SessionOptions::Kind::kProgram; }
  std::optional<Outcome> openBackend();
  Outcome attempt();
  std::optional<Outcome> openWindow();
  std::optional<Outcome> loadFileAndOptions();
  Outcome pressUpdate();
  Outcome followRun();
  void closeWindow();
  void waitForDevice(SteadyTime::time_point deadline);
  std::thread startWorker(std::function<void()> body);
  void traceLine(std::string_view line);
  std::optional<std::filesystem::path> sessionTempFolder(std::string* error);

  Outcome fromMessages(const std::vector<TerminalView::Message>& messages);
  Outcome noDevice(std::string message);
  std::vector<Identity> searchedIdentities() const;
  std::string describeSearch() const;
  std::string messageText(const TerminalView::Message& message) const;
  void printWarnings(const std::vector<TerminalView::Message>& messages);
  void printWindow();
  RunPlan planRun();
  void printPlan();
  bool runSucceeded() const;
  std::map<int, int> variantsByEntry();
  int finish(const Outcome& outcome);

  // Held by reference, so the caller's GlobalOptions must outlive the Session.
  const GlobalOptions& global_;
  SessionOptions options_;
  TerminalOutput out_;
  std::unique_ptr<HidBackend> backend_;
  // Declared in this order so members are destroyed in reverse: hid_ goes before guard_, and
  // guard_ before the backend_ it wraps.
  std::unique_ptr<GuardedBackend> guard_;
  std::unique_ptr<HidTransport> hid_;
  UiQueue queue_;
  TimerQueue timers_;
  EventLoop loop_;
  std::unique_ptr<DeviceEventSource> events_;
  // Set only by the device-event callback, and cleared at the start of each waitForDevice.
  bool deviceArrived_ = false;
  RunTrace traceSink_;
  std::unique_ptr<TerminalView> view_;
  std::unique_ptr<UpdateWorkflow> workflow_;
  std::filesystem::path tempFolder_;
  RunReport report_;
  RunPlan plan_;
  std::vector<std::string> planPaths_;   // interface path of each table entry of the run
  // Set by startWorker when it hands back an empty std::thread; pressUpdate reads it once
  // OnCommand returns.
  std::optional<Outcome> handOverStop_;  // the run was not handed to a worker after all

  // Which flash layout each device's boot loader chose, noted on the worker thread each time
  // the run moves on to the next device.
  std::mutex layoutMutex_;
  // Path of the device the guard saw most recently; it is empty until the first transfer of a run.
  std::string lastPath_;
  std::map<std::string, int> layoutByPath_;
};

// The deadline is counted from after the backend opened. A --wait of 0 puts the deadline at now,
// so the first no-device outcome ends the loop; 2.5 seconds gives a 2500 ms deadline.
int Session::run() {
  out_.captureTraceLog();
  if (std::optional<Outcome> stop = openBackend()) return finish(*stop);
  const auto deadline =
      SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(
                              std::chrono::duration<double>(options_.waitSeconds));
  // The waiting line is printed once, before the first wait, not on every retry.
  bool announced = false;
  for (;;) {
    Outcome outcome = attempt();
    if (!outcome.noDevice || SteadyTime::now() >= deadline) return finish(outcome);
    if (!announced) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", options_.waitSeconds);
      out_.line(std::string("Waiting up to ") + seconds + " s for the device (" + describeSearch() +
                ")");
      announced = true;
    }
    // Returns after at most kPollInterval, or sooner when a device arrives; the loop then tries
    // again.
    waitForDevice(deadline);
  }
}

// A backend that cannot be opened is a usage error. If the event source cannot be opened, the tool
// does not fail: --wait falls back to polling every kPollInterval.
std::optional<Outcome> Session::openBackend() {
  std::string error;
  backend_ = OpenHidBackend(global_.hid, &error);
  if (!backend_) return Stop(kExitUsage, error);
  guard_ = std::make_unique<GuardedBackend>(*backend_, options_.dryRun);
  hid_ = std::make_unique<HidTransport>(*guard_);
  if (options_.waitSeconds > 0) {
    events_ = OpenDeviceEventSource(global_.hid, &error);
    if (events_) {
      // The callback only raises a flag; waitForDevice's predicate reads that flag.
      loop_.watch(events_.get(), [this](DeviceEvent event) {
        if (event == DeviceEvent::kArrival) deviceArrived_ = true;
      });
    } else {
      Trace("--wait looks for the device every half second: " + error);
    }
  }
  return std::nullopt;
}

Outcome Session::attempt() {
  // A window that closed (no device at its first check) cannot look again: open a new one, as a
  // person would start the updater again.
  if (!workflow_ || view_->closed()) {
    if (std::optional<Outcome> stop = openWindow()) return *stop;
  }
  return pressUpdate();
}

// The time left is rounded up to whole milliseconds and clamped to between 0 and kPollInterval.
// With 1200 ms left it waits up to 500 ms; with a deadline already 30 ms past it waits 0 ms.
void Session::waitForDevice(SteadyTime::time_point deadline) {
  deviceArrived_ = false;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyTime::now());
  loop_.runUntil([this] { return deviceArrived_; },
                 std::max(std::chrono::milliseconds(0), std::min(left, kPollInterval)));
}

// The folder is created on first use and reused after that; finish() deletes it. Any tree left
// under the same process id is removed before mkdir, so mkdir starts from an empty name. Mode 0700
// limits the folder to its owner.
std::optional<std::filesystem::path> Session::sessionTempFolder(std::string* error) {
  if (!tempFolder_.empty()) return tempFolder_;
  const std::optional<std::filesystem::path> shared = PrivateTempFolder(error);
  if (!shared) return std::nullopt;
  // A folder of this process inside the private folder: several updates on one machine (a
  // production line with several fixtures) never unpack over each other.
  const std::filesystem::path mine = *shared / ("cli-" + std::to_string(::getpid()));
  DeleteFolderTree(mine);
  if (::mkdir(mine.c_str(), 0700) != 0) {
    if (error) *error = mine.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  tempFolder_ = mine;
  return tempFolder_;
}

// Closes any earlier window first. For the program command, the chip and the file become the
// answers to the window's chip and file questions. The update command leaves those answers to the
// view's own handling.
std::optional<Outcome> Session::openWindow() {
  closeWindow();
  ViewAnswers answers = options_.answers;
  if (program()) {
    answers.chipModel = options_.chip;
    answers.firmwareFile = options_.file;
  }
  view_ = std::make_unique<TerminalView>(out_, std::move(answers));
  // A question answered No during a run is noted in the report with the reason given.
  view_->onRunQuestionNo = [this](const std::string& why) { report_.stoppedByQuestion(why); };

  WorkflowServices services;
  services.view = view_.get();
  services.hid = hid_.get();
  services.clock = &SystemClock();
  services.scheduler = &timers_;
  services.queue = &queue_;
  services.trace = &traceSink_;
  services.resources = options_.resources;
  // Unpacking asks for the folder lazily, so a session that never unpacks creates none.
  services.package.tempFolder = [this](std::string* error) { return sessionTempFolder(error); };
  // No application name: every line the terminal prints starts with the program's own name.
  services.version = ExecutableVersion();
  services.startWorker = [this](std::function<void()> body) {
    return startWorker(std::move(body));
  };
  workflow_ = std::make_unique<UpdateWorkflow>(std::move(services));

  // The window counts as open only if SetUp succeeded and the view was not closed during it.
  const bool open = workflow_->SetUp() && !view_->closed();
  const std::vector<TerminalView::Message> messages = view_->takeMessages();
  const WindowState& state = workflow_->state();
  // For the update command, the package checks come before the !open branch. A file without a
  // settings package is therefore reported as bad input even when SetUp failed.
  if (!program()) {
    if (!state.package.present)
      return Stop(kExitBadInput, options_.source +
                                     " carries no settings package, so it is no updater "
                                     "(program FILE --chip MODEL programs a file)");
    if (!state.package.extracted || !state.package.error.empty())
      return Stop(kExitBadInput, options_.source + ": the settings package cannot be read: " +
                                     state.package.error);
  }
  // The order decides which reason wins. A refusal comes first, then a No answer, then "already up
  // to date" (a device was present but the window closed). Only after those are the messages read.
  if (!open) {
    if (const auto& refusal = view_->refusal()) return Stop(refusal->exitCode, refusal->text);
    if (view_->declined()) return Stop(kExitProgramFailed, "nothing was programmed");
    if (state.devicePresent) {
      // Already updated: the window said so and closed, which is no failure.
      for (const TerminalView::Message& m : messages) out_.line(m.text);
      return Outcome{kExitOk, "up to date", "", false};
    }
    return fromMessages(messages);
  }
  // Messages from a window that did open are not fatal; they go to the error stream as warnings.
  printWarnings(messages);
  if (program()) return loadFileAndOptions();
  printWindow();
  return std::nullopt;
}

// Presses Load File, then sets the controls in the order a person would. Each check that fails
// stops the attempt before any later control is touched.
std::optional<Outcome> Session::loadFileAndOptions() {
  workflow_->OnCommand(control::kLoadFile);
  const std::vector<TerminalView::Message> messages = view_->takeMessages();
  const WindowState& state = workflow_->state();
  if (!state.image.loaded) {
    return Stop(kExitBadInput, messages.empty()
                                   ? WhyNotLoaded(options_.file, options_.chip, state.image)
                                   : messageText(messages.front()));
  }
  if (options_.rolling && !view_->isEnabled(control::kEnableRollingCode)) {
    return Stop(kExitBadInput, messages.empty() ? "--rolling: there is no rolling-code file " +
                                                      state.image.rollingIniPath
                                                : messageText(messages.front()));
  }
  printWarnings(messages);
  if (options_.codeSecurity) {
    if (!view_->isEnabled(control::kCodeSecurity0)) {
      return Stop(kExitUsage, "--code-security: " + options_.chip +
                                  " takes a KMF file, and only the HEX/BIN chips take a code "
                                  "security level");
    }
    // Relies on the four code-security IDs being consecutive: a level of 2 gives kCodeSecurity0 +
    // 2. The loop ticks that button and unticks the others, as radio buttons behave, before the
    // command is sent.
    const int chosen = control::kCodeSecurity0 + *options_.codeSecurity;
    for (int id = control::kCodeSecurity0; id <= control::kCodeSecurity3; ++id)
      view_->setChecked(id, id == chosen);
    workflow_->OnCommand(chosen);
  }
  if (options_.rolling) view_->setChecked(control::kEnableRollingCode, true);
  if (options_.vid || options_.pid) {
    // Customer Device is pressed before the VID/PID edits are filled in, so the edits receive the
    // given values.
    workflow_->OnCommand(control::kCustomerDevice);
    if (options_.vid) view_->setText(control::kVidEdit, Hex4(*options_.vid));
    if (options_.pid) view_->setText(control::kPidEdit, Hex4(*options_.pid));
  }
  if (options_.password) view_->setText(control::kPasswordEdit, *options_.password);
  const std::string caption = view_->text(control::kChecksumCaption);
  out_.line(options_.chip + "  " + options_.file + (caption.empty() ? "" : "  " + caption));
  return std::nullopt;
}

// Labels with no text are skipped, so an update package that fills only some of them prints only
// those.
void Session::printWindow() {
  // What the updater's window shows before Update is pressed.
  for (int id : {control::kTitleLabel, control::kCountryLabel, control::kCurrentVersionLabel,
                 control::kNewVersionLabel}) {
    const std::string text = view_->text(id);
    if (!text.empty()) out_.line(text);
  }
}

// OnCommand(kUpdate) may call startWorker synchronously. handOverStop_ is reset beforehand so that
// no outcome from an earlier attempt carries over into this one.
Outcome Session::pressUpdate() {
  handOverStop_.reset();
  workflow_->OnCommand(control::kUpdate);
  const std::vector<TerminalView::Message> messages = view_->takeMessages();
  // A stop at hand-over (a dry run or a missing row) takes precedence over everything else; after
  // that, a run that started is followed to its end.
  if (handOverStop_) return *handOverStop_;
  if (workflow_->runInProgress()) return followRun();
  if (const auto& refusal = view_->refusal()) return Stop(refusal->exitCode, refusal->text);
  if (view_->declined() || view_->closed())
    return Outcome{kExitProgramFailed, "declined", "nothing was programmed", false};
  return fromMessages(messages);
}

// The workflow calls this to start its run. An empty std::thread means the run was not started,
// and handOverStop_ records why.
std::thread Session::startWorker(std::function<void()> body) {
  plan_ = planRun();
  // With one device the window shows no device list; a row asked for must still be there.
  if (!view_->deviceMask() && !options_.answers.devices.empty()) {
    std::string error;
    if (!DeviceMaskFor(options_.answers.devices, plan_.instances.size(), &error)) {
      handOverStop_ = Stop(kExitNoDevice, error);
      return {};
    }
  }
  report_.start(plan_, SteadyTime::now());
  if (options_.dryRun) {
    printPlan();
    handOverStop_ = Outcome{kExitOk, "planned", "", false};
    return {};
  }
  // Echoes the latest log line of the window, as it reads when the run starts.
  if (!view_->log().empty()) out_.line(view_->log().back());
  {
    // The layout tracking is reset under the lock, because the observer set next uses these fields
    // on the worker thread.
    std::lock_guard lock(layoutMutex_);
    lastPath_.clear();
    layoutByPath_.clear();
  }
  const int group = plan_.group;
  // Called with a device path on each transfer. It acts only when the path changes, and at that
  // moment it stores the previous device's layout before the record moves on.
  guard_->setObserver([this, group](const std::string& path) {
    std::lock_guard lock(layoutMutex_);
    if (path == lastPath_) return;
    // The first transfer to the next device: the layout in the record is the last device's.
    if (!lastPath_.empty()) layoutByPath_[lastPath_] = LayoutOf(group);
    lastPath_ = path;
  });
  // Marked active before the thread starts, so the run's first progress and messages already go to
  // the terminal.
  view_->setRunActive(true);
  return StartWorkerThread(std::move(body));
}

// When no device list was shown, the selection defaults to row 0 (mask 1), and it is cut to the
// low eight bits. A mask of 0b101 selects two devices, so two rolling values are reserved for it.
RunPlan Session::planRun() {
  const WindowState& state = workflow_->state();
  RunPlan plan;
  plan.model = state.targetModel;
  plan.group = GetProtocolGroup(plan.model);
  plan.vid = state.targetVid;
  plan.pid = state.targetPid;
  plan.selection = view_->deviceMask().value_or(1) & 0xFF;
  planPaths_.clear();
  const HidDeviceTable& table = hid_->table();
  for (int32_t i = 0; i < table.count; ++i) {
    plan.instances.push_back(hid_->GetHidDeviceName(i));
    planPaths_.push_back(table.entries[static_cast<size_t>(i)].path);
  }
  if (!state.customised && view_->isChecked(control::kEnableRollingCode)) {
    // The values the run will place, as the Update action has just reserved them.
    NullMessageSink quiet;
    const std::optional<RollingAllocation> values =
        ReserveRollingValues(state.image, plan.group, std::popcount(plan.selection), quiet);
    // Each value is formatted to the layout's digit count. When nothing could be reserved, the
    // plan has no rolling values and the plan omits the rolling line.
    for (int32_t i = 0; values && i < values->devices; ++i)
      plan.rollingValues.push_back(
          FormatRollingValue(values->valueFor(i), values->layout.digitCount));
  }
  return plan;
}

// Each line is formatted into a 160-byte buffer; snprintf cuts off any longer text.
void Session::printPlan() {
  const WindowState& state = workflow_->state();
  const ProtocolGroupRecord& group = GroupRecord(plan_.group);
  out_.line("Dry run: the run below was checked and not started; no report was sent.");
  char line[160];
  std::snprintf(line, sizeof line, "  chip      %s: group %d, %s, %d-byte packets, sequence %s",
                plan_.model.c_str(), plan_.group, CoreKindName(group.coreKind), group.packetSize,
                SequenceOfGroup(plan_.group));
  out_.line(line);
  if (program()) {
    std::snprintf(line, sizeof line, "  image     %d bytes to program", state.imageSize);
    out_.line(std::string(line) + ", " + view_->text(control::kChecksumCaption));
  } else {
    // Only the first special device that matches the target model is printed.
    for (const SpecialDevice& d : state.specialDevices) {
      if (d.chipName != plan_.model) continue;
      out_.line("  image     " + std::filesystem::path(d.firmwarePath).filename().string() + " (" +
                d.fwType + ") from " + options_.source);
      break;
    }
  }
  // A code security level is printed only for groups whose core kind is kCoreHexWordSum.
  if (group.coreKind == kCoreHexWordSum)
    out_.line("  security  code security " + std::to_string(state.codeSecurity));
  if (!plan_.rollingValues.empty()) out_.line("  rolling   " + state.image.rollingIniPath);
  out_.line("  found     " + std::to_string(plan_.instances.size()) + " device(s) under " +
            Hex4(plan_.vid) + ":" + Hex4(plan_.pid));
  for (const DeviceReport& d : report_.devices()) out_.line("  program   " + DeviceLine(d));
}

// If the window does not close within kRunLimit, std::_Exit ends the process at once with exit 1.
// Destructors and finish() are skipped, so no summary or JSON line is written.
Outcome Session::followRun() {
  if (!loop_.runUntil([this] { return view_->closed(); }, kRunLimit)) {
    out_.error("the run did not end within " +
               std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kRunLimit).count()) +
               " minutes; the device may be left in its boot loader: unplug it and start again");
    std::_Exit(kExitProgramFailed);
  }
  // The observer is cleared before variantsByEntry, so the layout map stops changing while it is
  // read.
  guard_->setObserver({});
  const bool success = runSucceeded();
  report_.finish(success, variantsByEntry(), SteadyTime::now());
  // traceLine may already have ended the active state at "Total Time".
  if (view_->runActive()) view_->setRunActive(false);
  if (!view_->log().empty()) out_.line(view_->log().back());
  if (!global_.json)
    for (const DeviceReport& d : report_.devices()) out_.line(DeviceLine(d));
  // A refusal that happens during the run takes precedence over a success.
  if (const auto& refusal = view_->refusal()) return Stop(refusal->exitCode, refusal->text);
  if (success) return Outcome{kExitOk, "ok", "", false};
  const int failed = report_.failed();
  // Only the first device with a failing command is named. With three failures the text ends "(and
  // 2 more failed devices)".
  for (const DeviceReport& d : report_.devices()) {
    if (d.failingCommand.empty()) continue;
    std::string text = "programming failed: device " + std::to_string(d.entry) + " (" + d.instance +
                       "): " + d.failingCommand;
    if (failed > 1) text += " (and " + std::to_string(failed - 1) + " more failed devices)";
    return Stop(kExitProgramFailed, text);
  }
  return Stop(kExitProgramFailed, "programming failed (-v shows every step)");
}

// The last log line is compared with the package's success text. If the package uses the same text
// for success and failure, or nothing was logged, the colour of the progress bar decides the
// result.
bool Session::runSucceeded() const {
  const UiSettings& ui = workflow_->state().ui;
  const std::vector<std::string>& log = view_->log();
  // The window writes the success or the failure text; where a package made both the same, a
  // failure is still told by the colour it gives the progress bar.
  if (ui.ispSuccessMsg != ui.ispFailMsg && !log.empty()) return log.back() == ui.ispSuccessMsg;
  return !view_->failureColourAfterRun();
}

// Maps each table entry's index to its layout by way of its interface path. Entries whose path
// never saw a transfer do not appear in the result.
std::map<int, int> Session::variantsByEntry() {
  std::lock_guard lock(layoutMutex_);
  // The worker has ended: the record holds the layout of the last device.
  if (!lastPath_.empty()) layoutByPath_[lastPath_] = LayoutOf(plan_.group);
  std::map<int, int> byEntry;
  for (size_t i = 0; i < planPaths_.size(); ++i) {
    const auto it = layoutByPath_.find(planPaths_[i]);
    if (it != layoutByPath_.end()) byEntry[static_cast<int>(i)] = it->second;
  }
  return byEntry;
}

// Each line goes to the report and the process log. The report may also mark the device side of
// the run as ended.
void Session::traceLine(std::string_view line) {
  report_.trace(line, SteadyTime::now());
  TraceLog::instance().trace(line);
  // In a run of several devices each one's steps follow the line that names it.
  const std::optional<int> entry = DeviceEntryOfTraceLine(line);
  // Device headings are printed only when more than one device is reported and the run is active.
  // An entry beyond the plan's instances is printed by number alone.
  if (entry && report_.devices().size() > 1 && view_ && view_->runActive()) {
    const size_t row = static_cast<size_t>(*entry);
    out_.line("device " + std::to_string(*entry) +
              (row < plan_.instances.size() ? "  " + plan_.instances[row] : std::string()));
  }
  // "Total Time": the device side of the run is over; what follows is the window's own.
  if (report_.ended() && view_ && view_->runActive()) view_->setRunActive(false);
}

// Two passes over the messages: any message other than "not found" becomes the outcome first. The
// package's own no-device text counts as "not found" only when it is not empty.
Outcome Session::fromMessages(const std::vector<TerminalView::Message>& messages) {
  const std::string& noDeviceText = workflow_->state().ui.noDeviceFoundMsg;
  const auto isNoDevice = [&](const std::string& text) {
    return text == kDeviceNotFound || (!noDeviceText.empty() && text == noDeviceText);
  };
  // A fault of a file or an option explains a missing device better than "not found" does.
  for (const TerminalView::Message& m : messages) {
    if (isNoDevice(m.text)) continue;
    return Stop(IsPasswordMessage(m.text) ? kExitUsage : kExitBadInput, messageText(m));
  }
  for (const TerminalView::Message& m : messages)
    if (isNoDevice(m.text)) return noDevice(messageText(m));
  return noDevice("no device found");
}

// If an interface with an access error matches any identity that was searched for, the outcome is
// permission denied (exit 5) rather than no device.
Outcome Session::noDevice(std::string message) {
  const std::vector<Identity> wanted = searchedIdentities();
  for (const HidInterfaceInfo& info : guard_->enumerate()) {
    if (info.accessError.empty()) continue;
    for (const Identity& id : wanted) {
      if (info.vendorId == id.vid && info.productId == id.pid)
        return Stop(kExitPermission,
                    "device " + Hex4(id.vid) + ":" + Hex4(id.pid) + ": " + info.accessError);
    }
  }
  return Stop(kExitNoDevice, message + " (" + describeSearch() +
                                 "; plug the device in, or wait for it with --wait SECONDS)");
}

// Special devices from a package name their own VID/PID. Otherwise the pair comes from the
// window's VID/PID edits, read as hex. The boot loader's pair is added only when the package asks
// for the boot loader ID to be checked.
std::vector<Identity> Session::searchedIdentities() const {
  std::vector<Identity> ids;
  if (!workflow_) return ids;
  const WindowState& state = workflow_->state();
  if (!state.specialDevices.empty()) {
    for (const SpecialDevice& d : state.specialDevices) {
      const std::optional<int32_t> group = FindProtocolGroup(d.chipName);
      if (!group) continue;
      // Special devices whose chip name has no protocol group are left out of the search.
      ids.push_back({static_cast<uint16_t>(parseIntEx(d.vid)),
                     static_cast<uint16_t>(parseIntEx(d.pid)), d.chipName});
      const ProtocolGroupRecord& record = GroupRecord(*group);
      if (state.ui.checkBootLoaderId)
        ids.push_back({record.bootVid, record.bootPid, d.chipName + " boot loader"});
    }
    return ids;
  }
  const std::string model = program() ? options_.chip : state.targetModel;
  ids.push_back({static_cast<uint16_t>(parseIntEx("0x" + view_->text(control::kVidEdit))),
                 static_cast<uint16_t>(parseIntEx("0x" + view_->text(control::kPidEdit))),
                 "VID/PID"});
  if (state.ui.checkBootLoaderId) {
    const ProtocolGroupRecord& record = GroupRecord(GetProtocolGroup(model));
    ids.push_back({record.bootVid, record.bootPid, model + " boot loader"});
  }
  return ids;
}

// The result lists every pair as "VVVV:PPPP (what)", or "no device is named" when there are none.
std::string Session::describeSearch() const {
  std::string text = "looked for ";
  const std::vector<Identity> ids = searchedIdentities();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ", ";
    text += Hex4(ids[i].vid) + ":" + Hex4(ids[i].pid) + " (" + ids[i].what + ")";
  }
  return ids.empty() ? "no device is named" : text;
}

// The caption is joined to the text unless it is empty or the same as the text: caption "Error"
// and text "X" give "Error: X". Some texts also gain the option or the file that they concern.
std::string Session::messageText(const TerminalView::Message& m) const {
  std::string text = m.caption.empty() || m.caption == m.text ? m.text : m.caption + ": " + m.text;
  if (IsPasswordMessage(m.text)) return "--password: " + text;
  if (m.text == kRollingIniQuestion && workflow_)
    return text + " (" + workflow_->state().image.rollingIniPath + ")";
  const bool firmware = m.text == kLoadKmfFailed ||
                        m.text.starts_with("The format of hex file for special VID") ||
                        m.text.starts_with("The firmware type ");
  if (firmware && workflow_) {
    const WindowState& state = workflow_->state();
    for (const SpecialDevice& d : state.specialDevices) {
      if (d.chipName == state.targetModel)
        return text + " (Settings/FWFiles/" +
               std::filesystem::path(d.firmwarePath).filename().string() + " of " +
               options_.source + ")";
    }
  }
  return text;
}

// Warnings go to the error stream, one line per message, in the order the messages were shown.
void Session::printWarnings(const std::vector<TerminalView::Message>& messages) {
  for (const TerminalView::Message& m : messages) out_.error("warning: " + messageText(m));
}

int Session::finish(const Outcome& outcome) {
  if (!outcome.message.empty()) {
    if (outcome.exitCode == kExitOk)
      out_.line(outcome.message);
    else
      out_.error(outcome.message);
  }
  if (global_.json) {
    for (const DeviceReport& d : report_.devices()) out_.json(DeviceJson(d).dump());
    nlohmann::json summary = {
        {"type", "summary"},
        {"command", program() ? "program" : "update"},
        {"dry_run", options_.dryRun},
        {"result", outcome.result},
        {"exit_code", outcome.exitCode},
        {"devices", report_.devices().size()},
        {"succeeded", report_.succeeded()},
        {"failed", report_.failed()},
        {"seconds", std::round(report_.seconds() * 1000) / 1000},
        {"reports_sent", guard_ ? guard_->reportsSent() : 0},
        {"reports_fetched", guard_ ? guard_->reportsFetched() : 0},
        {"message", outcome.message.empty() ? nlohmann::json(nullptr)
                                            : nlohmann::json(OneLine(outcome.message))}};
    out_.json(summary.dump());
  }
  // The window is closed before its temporary folder is deleted, so that CleanUp still finds the
  // folder.
  closeWindow();
  if (!tempFolder_.empty()) DeleteFolderTree(tempFolder_);
  out_.releaseTraceLog();
  return outcome.exitCode;
}

// The workflow is reset before the view, because the workflow holds a pointer to the view.
void Session::closeWindow() {
  if (!workflow_) return;
  workflow_->CleanUp();
  workflow_.reset();
  view_.reset();
}

}  // namespace

// The --yes and --no flags exclude each other; whichever is set becomes the answer to every yes/no
// question.
void RunOptionFlags::finish(SessionOptions& options) const {
  if (yes) options.answers.yesNo = true;
  if (no) options.answers.yesNo = false;
}

// These options are shared by the commands that run the workflow, and all write into the same
// SessionOptions.
void AddRunOptions(CLI::App& command, SessionOptions& options, RunOptionFlags& flags) {
  // Rows can only be 0 up to kMaxSelectableDevices - 1, matching the eight rows a device mask can
  // hold.
  CLI::Option* device =
      command
          .add_option("--device", options.answers.devices,
                      "Program row N of the device list when several devices answer "
                      "(repeatable; 0 to 7)")
          ->check(CLI::Range(0, kMaxSelectableDevices - 1))
          ->option_text("N ...");
  // --all cannot be given together with --device.
  command.add_flag("--all", options.answers.allDevices, "Program every device that answers")
      ->excludes(device);
  // A --wait of 0 to 86400 seconds; the default of no waiting leaves the device-event source
  // closed.
  command
      .add_option("--wait", options.waitSeconds,
                  "Wait up to SECONDS for the device to appear before giving up")
      ->check(CLI::Range(0.0, 86400.0))
      ->option_text("SECONDS");
  CLI::Option* yes = command.add_flag("--yes", flags.yes, "Answer Yes to the questions");
  command.add_flag("--no", flags.no, "Answer No to the questions")->excludes(yes);
  command.add_flag("--dry-run", options.dryRun,
                   "Check everything and print the plan; send nothing to any device");
}

// The exit codes listed here match the ones Session passes to Stop.
std::string RunCommandFooter() {
  return "Questions (the version prompt, the crystal check) are asked on a terminal; otherwise\n"
         "--yes or --no answers them, and without either the tool refuses (exit 2).\n"
         "Exit codes: 0 success, 1 programming failed, 2 usage, 3 no device,\n"
         "            4 bad image or settings file, 5 permission denied on the device node.";
}

// One Session per command; it returns the exit code that finish() produced.
int RunWorkflowSession(const GlobalOptions& global, SessionOptions options) {
  Session session(global, std::move(options));
  return session.run();
}

}  // namespace praxor::cli
