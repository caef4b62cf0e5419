// What reaches a port slot from outside the operation running on it: a cancel from
// another thread, the host's progress and message-pump callbacks with their contexts, and
// how the slot's last operation ended. The operation itself runs in an OperationScope,
// which arms all of it at its start and settles the result at its end.
#ifndef ZENTRAV_SLOTCONTROL_H
#define ZENTRAV_SLOTCONTROL_H

#include <atomic>
#include <cstdint>

#include "link/portchannel.h"

// A callback with the host's context, swapped whole: another thread may register while
// the slot's operation calls it.
template <typename Function> class ContextCallback {
  public:
    void Set(Function function, void *context) {
        Lock();
        function_ = function;
        context_ = context;
        Unlock();
    }
    // The pair as it stands; function null when none is registered.
    void Get(Function &function, void *&context) {
        Lock();
        function = function_;
        context = context_;
        Unlock();
    }

  private:
    void Lock() {
        while (busy_.exchange(true, std::memory_order_acquire)) {
        }
    }
    void Unlock() { busy_.store(false, std::memory_order_release); }

    std::atomic<bool> busy_{false};
    Function function_ = nullptr;
    void *context_ = nullptr;
};

struct SlotControl {
    // An operation runs on the slot (exports nest; the outermost counts).
    std::atomic<int> depth{0};
    // A host asked the running operation to end.
    std::atomic<bool> cancelRequested{false};
    ContextCallback<ZentravPortProgress> progress;
    ContextCallback<ZentravPortPump> pump;
    // How the last operation ended: its result in detail, and the system's error.
    std::atomic<int> lastResult{API_SUCCESS};
    std::atomic<int> lastSystemError{0};
    // Sentences the last device operation skipped because they answered none of its
    // commands (stale output of an earlier host, for one).
    std::atomic<uint32_t> skippedReplies{0};

    // The operation's own thread only, between its start and its end.
    bool cancelled = false; // an exchange or pause of it ended at the host's cancel
    int systemError = 0;    // the last system error noted on the way
    int exchangeResult = 0; // the last exchange's result in detail
};

extern SlotControl g_slotControls[kPortSlotCount];

// Runs one exported operation on a slot. The outermost scope of a slot prepares the
// slot at its start; at its end, a failure after a cancel becomes OPERATION_CANCELLED, one
// after the port reported its device gone ConnectComPort_ERROR (the host reopens the port
// rather than asking a device that is not there again), and how it ended is kept for
// GetLastPortError. A slot out of range runs the operation bare.
class OperationScope {
  public:
    explicit OperationScope(int slot);
    ~OperationScope();
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;
    // The operation's result as the host gets it.
    int Finish(int result);

  private:
    int slot_;
    bool outermost_ = false;
};

template <typename Operation> int RunOperation(int slot, Operation operation) {
    OperationScope scope(slot);
    return scope.Finish(operation());
}

// True once when the host has asked the slot's running operation to end: the caller ends
// what it waits for, and the operation is then cancelled whatever it returns. Called in
// every turn of a wait.
bool TakeCancel(int slot);
// True when an exchange or pause of the running operation has ended at a cancel: loops
// that would start again (repairs, further attempts) stop.
bool OperationCancelled(int slot);
// Waits `milliseconds` unless the host cancels first; false then.
bool PauseUnlessCancelled(int slot, uint32_t milliseconds);
// Lets the host's thread run: the slot's pump with its context, else the library's pump,
// else (Windows) the thread's window messages.
void ServiceHost(int slot);
// Notes, for the operation running on the slot, a system error and how an exchange ended.
void NoteSystemError(int slot, int error);
void NoteExchangeResult(int slot, int result);
void NoteSkippedReply(int slot);

// The calling thread's last failed port open or configuration, for ComportWrapLastError.
void NotePortError(int error);

#endif
