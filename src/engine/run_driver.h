// The programming run: what the worker thread calls with a filled run record. It times the run,
// runs the group's device procedure for every selected device in turn and reports exactly one
// result to the run's host.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "engine/isp_run_record.h"
#include "hid/hid_transport.h"
#include "platform/clock.h"

namespace praxor {

// "Total Time = %.1f sec" for the elapsed time counted in whole milliseconds.
std::string FormatTotalTime(std::chrono::nanoseconds elapsed);

// The whole run. Programs every HID table entry whose bit is set in run.deviceSelection (entries
// 0..7), one after another, each with the group's whole device procedure addressed to that
// entry; run.beforeDevice(position, entry) is called just before each. Success only when at
// least one device was selected and every selected device succeeded. Traces the total time and
// calls run.host->RunFinished exactly once (not at all when the run has no host). `hid` and
// `clock` are the ones run.command was built with.
bool IspRunDriver(IspRunRecord& run, HidTransport& hid, Clock& clock);

// The part of the Start action that follows from the chip model: the run's group, the two waits
// of its timing row, the group record's image pointer (run.image), the command object bound to
// run.vid / run.pid, and the transport's report length for the group's packet size (the length
// a device search for this run needs). The caller fills the rest of the record first. False, with a
// message, for a model no chip row carries or a record without image or command object.
bool PrepareRun(std::string_view model, HidTransport& hid, IspRunRecord& run, std::string* error);
// The same for a protocol group given by number (0..18; groups 17 and 18 have no model name).
bool PrepareRunForGroup(int32_t group, HidTransport& hid, IspRunRecord& run, std::string* error);

}  // namespace praxor
