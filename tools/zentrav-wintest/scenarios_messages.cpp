// A host calling from its user-interface thread: window messages that arrive while an
// exchange waits are dispatched from inside it, on the calling thread, by the default pump
// or by a pump the host registers instead.
#include "wintest.h"

namespace wintest {
namespace {

constexpr UINT kPosted = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
// Listen only: nothing is sent and nothing the device could say ends the exchange early,
// so the exchange lasts its whole idle time.
constexpr int kListen = 0x0200;

struct MessageLog {
    DWORD mainThread = 0;
    bool inExchange = false;
    int posted = 0;
    int postedInExchange = 0;
    int timersInExchange = 0;
    int otherThread = 0;
};

MessageLog g_log;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPosted || message == WM_TIMER) {
        if (GetCurrentThreadId() != g_log.mainThread)
            ++g_log.otherThread;
        if (message == kPosted) {
            ++g_log.posted;
            if (g_log.inExchange)
                ++g_log.postedInExchange;
        } else if (g_log.inExchange) {
            ++g_log.timersInExchange;
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow() {
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = "ZentravWintest";
        registered = RegisterClassA(&windowClass) != 0;
    }
    // A message-only window needs no display, which the test machines do not have.
    return CreateWindowExA(0, "ZentravWintest", "zentrav-wintest", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           nullptr, instance, nullptr);
}

struct Poster {
    HWND window;
    HANDLE start;
    int count;
    DWORD spacingMs;
    DWORD finished; // tick of the last post
};

DWORD WINAPI PostFromOtherThread(void *argument) {
    Poster *poster = static_cast<Poster *>(argument);
    WaitForSingleObject(poster->start, 10000);
    for (int i = 0; i < poster->count; ++i) {
        Sleep(poster->spacingMs);
        PostMessageA(poster->window, kPosted, static_cast<WPARAM>(i), 0);
    }
    poster->finished = GetTickCount();
    return 0;
}

bool HavePort(const Session &session) {
    return WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE);
}

int Listen(const Session &session, unsigned milliseconds) {
    return WriteToCom(session.slot, 0x10000, kListen, milliseconds, milliseconds, session.port);
}

void DrainQueue() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// A fresh window on this thread, the queue emptied and the log cleared; null (and a
// failed check) when the window cannot be made.
HWND StartWindowScenario() {
    HWND window = CreateTestWindow();
    if (!WT_CHECK(window != nullptr))
        return nullptr;
    DrainQueue();
    g_log = MessageLog{};
    g_log.mainThread = GetCurrentThreadId();
    return window;
}

// PostMessage from another thread and a timer, both during one long exchange.
void DispatchedDuringExchange(Session &session) {
    if (!HavePort(session))
        return;
    HWND window = StartWindowScenario();
    if (window == nullptr)
        return;
    Poster poster{window, CreateEventA(nullptr, TRUE, FALSE, nullptr), 5, 40, 0};
    HANDLE thread = CreateThread(nullptr, 0, PostFromOtherThread, &poster, 0, nullptr);
    WT_CHECK(SetTimer(window, kTimerId, 50, nullptr) != 0);

    g_log.inExchange = true;
    SetEvent(poster.start);
    DWORD started = GetTickCount();
    int result = Listen(session, 2000);
    DWORD ended = GetTickCount();
    g_log.inExchange = false;
    KillTimer(window, kTimerId);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(poster.start);

    WT_CHECK_EQ(result, 0);
    WT_CHECK(ended - started >= 1900);
    // Every message posted before the exchange ended was handled inside it.
    if (WT_CHECK(poster.finished != 0 && poster.finished - started < ended - started))
        WT_CHECK_EQ(g_log.postedInExchange, 5);
    // A timer only fires when someone pumps: about 40 times in 2 s.
    WT_CHECK(g_log.timersInExchange >= 5);
    WT_CHECK_EQ(g_log.otherThread, 0);
    DrainQueue();
    DestroyWindow(window);
}

int g_pumpCalls = 0;
void CountingPump() {
    ++g_pumpCalls;
}

// A registered pump replaces the default one: posted messages wait for the host's own
// loop until the pump is unregistered.
void RegisteredPumpReplacesDefault(Session &session) {
    if (!HavePort(session))
        return;
    HWND window = StartWindowScenario();
    if (window == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        PostMessageA(window, kPosted, static_cast<WPARAM>(i), 0);

    g_pumpCalls = 0;
    RegisterMessagePump(CountingPump);
    g_log.inExchange = true;
    WT_CHECK_EQ(Listen(session, 500), 0);
    g_log.inExchange = false;
    UnregisterMessagePump();
    // Called in every turn of the receive loop (about every 20 ms).
    WT_CHECK(g_pumpCalls >= 3);
    WT_CHECK_EQ(g_log.posted, 0);

    int callsBefore = g_pumpCalls;
    g_log.inExchange = true;
    WT_CHECK_EQ(Listen(session, 300), 0);
    g_log.inExchange = false;
    WT_CHECK_EQ(g_pumpCalls, callsBefore);
    WT_CHECK_EQ(g_log.postedInExchange, 3);
    DestroyWindow(window);
}

// WM_QUIT belongs to the host's own loop: the default pump leaves it for that loop.
void QuitMessageKept(Session &session) {
    if (!HavePort(session))
        return;
    DrainQueue();
    PostQuitMessage(7);
    WT_CHECK_EQ(Listen(session, 200), 0);
    MSG message;
    if (WT_CHECK(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)))
        WT_CHECK_EQ(static_cast<int>(message.wParam), 7);
    DrainQueue();
}

} // namespace

const Scenario kMessageScenarios[] = {
    {"messages.dispatched_during_exchange", DispatchedDuringExchange},
    {"messages.registered_pump", RegisteredPumpReplacesDefault},
    {"messages.quit_kept_for_host", QuitMessageKept},
};
const size_t kMessageScenarioCount = sizeof kMessageScenarios / sizeof kMessageScenarios[0];

} // namespace wintest
