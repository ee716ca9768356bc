// The uptime check of one local monitor: the page is fetched now with a GET, timed, fingerprinted
// and tested for a robots noindex marker, and the result is stored as the monitor's newest
// snapshot. The core never schedules checks; the front end decides when a monitor is due.
//
// Every URL requested passes the public-URL policy first: the monitor's URL (a refusal fails the
// command and stores nothing) and each redirect target (a refusal ends the check as a failed
// request). The client also refuses to connect to a non-public address, and follows no redirect
// itself: the check follows up to 10, unless the monitor expects a 3xx status, in which case the
// first response is the one recorded. A body is read up to 32 MiB; a longer one counts as a body
// that could not be read.
//
// Thread rules: run_local_monitor() blocks on the network, so it runs as a task of the runtime.
// It holds LocalDb's lock twice, briefly: for the lookup of the monitor and its newest snapshot,
// and for the insert and its read-back; never while it waits on the network.
#pragma once

#include <cstdint>

#include "core/store/database.h"
#include "core/store/monitor_store.h"
#include "platform/base/result.h"

namespace quillon::monitor {

inline constexpr const char* kMonitorNotFoundText = "Local monitor not found";
inline constexpr const char* kInvalidMonitorUrlText = "Invalid monitor URL";
inline constexpr const char* kSnapshotNotSavedText = "Could not save local snapshot";
inline constexpr const char* kTooManyRedirectsText = "Maximum (10) redirects followed";

// Checks the monitor now and returns the stored snapshot, `changed` telling whether its content
// hash differs from the one of the snapshot that was newest when the check began. A request that
// gets no response is no failure: its snapshot has status 0 and the transport's message. Fails,
// storing nothing, with kPoisonedLockText, kMonitorNotFoundText (unknown or disabled monitor),
// kInvalidMonitorUrlText, the public-URL policy's message, the HTTP client's text when it cannot
// be built, or SQLite's text when the insert fails; with kSnapshotNotSavedText when the stored
// row cannot be read back (it stays stored).
Result<store::LocalMonitorSnapshot> run_local_monitor(store::LocalDb& db, std::int64_t monitor_id);

}  // namespace quillon::monitor
