// Records and exceptions of the worker threads and the main-thread hand-over.
#pragma once

#include <functional>

#include "platform/Exceptions.h"

class TThread;

// Scheduling priorities, mapped to nice values relative to the thread's inherited one.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadNotifyEvent = std::function<void(TThread* Sender)>;

// Misuse of a thread or of the hand-over (starting twice, waiting for a thread that frees itself, a hand-over
// without a main-thread dispatcher).
VELLORAN_DECLARE_EXCEPTION(EThreadError, platform::Exception);
