// Operations seen from outside: cancel, callbacks with the host's context, and how the
// last operation on a slot ended.
#include <cstring>

#include "link/slotcontrol.h"
#include "platform/platform.h"

SlotControl g_slotControls[kPortSlotCount];

namespace {

// A pause is cut into turns of this length, so that a cancel ends it as soon as an
// exchange's turn would.
constexpr uint32_t kPauseTurnMs = 20;

thread_local int t_portError = 0;

SlotControl *ControlOf(int slot) {
    return IsValidSlot(slot) ? &g_slotControls[slot] : nullptr;
}

} // namespace

OperationScope::OperationScope(int slot) : slot_(IsValidSlot(slot) ? slot : -1) {
    if (slot_ < 0)
        return;
    SlotControl &control = g_slotControls[slot_];
    outermost_ = control.depth.load(std::memory_order_relaxed) == 0;
    if (outermost_) {
        PortChannel &channel = g_portChannels[slot_];
        channel.portGone = false;
        control.cancelled = false;
        control.systemError = 0;
        control.exchangeResult = API_SUCCESS;
        control.skippedReplies.store(0, std::memory_order_relaxed);
        // A cancel meant for an operation that has ended must not end this one.
        control.cancelRequested.store(false, std::memory_order_release);
        PlatformClearInterrupt(&channel.portState);
    }
    control.depth.fetch_add(1, std::memory_order_acq_rel);
}

OperationScope::~OperationScope() {
    if (slot_ < 0)
        return;
    SlotControl &control = g_slotControls[slot_];
    if (control.depth.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        control.cancelRequested.store(false, std::memory_order_release);
        PlatformClearInterrupt(&g_portChannels[slot_].portState);
    }
}

int OperationScope::Finish(int result) {
    if (slot_ < 0)
        return result;
    SlotControl &control = g_slotControls[slot_];
    if (result != API_SUCCESS) {
        if (control.cancelled)
            result = OPERATION_CANCELLED;
        else if (g_portChannels[slot_].portGone)
            result = ConnectComPort_ERROR;
    }
    if (!outermost_)
        return result;
    int detail = result;
    // The specified operations say 0 for any step that failed: the step's own ending
    // (no reply in time, a bad checksum, a device status) tells the host more.
    if (result == API_FAIL && control.exchangeResult != API_SUCCESS)
        detail = control.exchangeResult;
    control.lastResult.store(detail, std::memory_order_release);
    control.lastSystemError.store(result == API_SUCCESS ? 0 : control.systemError,
                                  std::memory_order_release);
    return result;
}

bool TakeCancel(int slot) {
    SlotControl *control = ControlOf(slot);
    if (control == nullptr || !control->cancelRequested.load(std::memory_order_acquire))
        return false;
    control->cancelRequested.store(false, std::memory_order_release);
    // The exchanges that follow (a session's way back to the application) wait normally.
    PlatformClearInterrupt(&g_portChannels[slot].portState);
    control->cancelled = true;
    return true;
}

bool OperationCancelled(int slot) {
    SlotControl *control = ControlOf(slot);
    return control != nullptr && control->cancelled;
}

bool PauseUnlessCancelled(int slot, uint32_t milliseconds) {
    uint32_t start = PlatformTick();
    for (;;) {
        if (TakeCancel(slot))
            return false;
        uint32_t elapsed = PlatformTick() - start;
        if (elapsed >= milliseconds)
            return true;
        uint32_t left = milliseconds - elapsed;
        PlatformSleep(left < kPauseTurnMs ? left : kPauseTurnMs);
    }
}

void ServiceHost(int slot) {
    if (SlotControl *control = ControlOf(slot)) {
        ZentravPortPump pump = nullptr;
        void *context = nullptr;
        control->pump.Get(pump, context);
        if (pump != nullptr) {
            pump(context, slot);
            return;
        }
    }
    if (g_messagePump != nullptr)
        g_messagePump();
    else
        PlatformPumpMessages();
}

void NoteSystemError(int slot, int error) {
    if (SlotControl *control = ControlOf(slot))
        if (error != 0)
            control->systemError = error;
}

void NoteExchangeResult(int slot, int result) {
    if (SlotControl *control = ControlOf(slot))
        control->exchangeResult = result == API_FAIL ? SEND_PACKAGE_TIME_OUT : result;
}

void NoteSkippedReply(int slot) {
    if (SlotControl *control = ControlOf(slot))
        control->skippedReplies.fetch_add(1, std::memory_order_relaxed);
}

void NotePortError(int error) {
    t_portError = error;
}

void ReportSlotProgress(int slot, int percent) {
    ProgressCallback callback = g_progressCallback;
    if (callback != nullptr)
        callback(percent);
    if (SlotControl *control = ControlOf(slot)) {
        ZentravPortProgress progress = nullptr;
        void *context = nullptr;
        control->progress.Get(progress, context);
        if (progress != nullptr)
            progress(context, slot, percent);
    }
}

extern "C" {

int CancelPortOperation(int port) {
    SlotControl *control = ControlOf(port);
    if (control == nullptr || control->depth.load(std::memory_order_acquire) == 0)
        return 0;
    control->cancelRequested.store(true, std::memory_order_release);
    // Wakes a receive wait or write of the slot at once; the engine's turn finds why.
    PlatformInterrupt(&g_portChannels[port].portState);
    return 1;
}

int RegisterPortCallback(int port, ZentravPortProgress callback, void *context) {
    SlotControl *control = ControlOf(port);
    if (control == nullptr)
        return 0;
    control->progress.Set(callback, context);
    return 1;
}

int UnregisterPortCallback(int port) {
    return RegisterPortCallback(port, nullptr, nullptr);
}

int RegisterPortMessagePump(int port, ZentravPortPump pump, void *context) {
    SlotControl *control = ControlOf(port);
    if (control == nullptr)
        return 0;
    control->pump.Set(pump, context);
    return 1;
}

int UnregisterPortMessagePump(int port) {
    return RegisterPortMessagePump(port, nullptr, nullptr);
}

int GetLastPortError(int port, int *systemError) {
    SlotControl *control = ControlOf(port);
    if (systemError != nullptr)
        *systemError =
            control != nullptr ? control->lastSystemError.load(std::memory_order_acquire) : 0;
    return control != nullptr ? control->lastResult.load(std::memory_order_acquire) : API_FAIL;
}

int ComportWrapLastError(void) {
    return t_portError;
}

uint32_t SkippedRepliesM22Series(int port) {
    SlotControl *control = ControlOf(port);
    return control != nullptr ? control->skippedReplies.load(std::memory_order_acquire) : 0;
}

} // extern "C"
