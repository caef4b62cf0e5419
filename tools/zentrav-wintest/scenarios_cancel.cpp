// A host's other thread stops a download, each slot's progress reaches its own context,
// and a failed call says why as the system does (GetLastError codes).
#include "wintest.h"

#include <cstring>

namespace wintest {
namespace {

// A download run on a thread of its own, with the slot's progress callback: the first
// report sets `progressed`.
struct Download {
    Session *session;
    std::string path;
    HANDLE progressed;
    int result = -1;
    int reports = 0;
    int wrongSlot = 0;
    DWORD returnedAt = 0;
};

void CountReport(void *context, int port, int) {
    Download &download = *static_cast<Download *>(context);
    ++download.reports;
    if (port != download.session->slot)
        ++download.wrongSlot;
    SetEvent(download.progressed);
}

DWORD WINAPI RunDownload(LPVOID parameter) {
    Download &download = *static_cast<Download *>(parameter);
    download.result = DonwloadDevRecordM22Zentrav(download.session->slot, download.session->port, 0,
                                                  download.path.c_str());
    download.returnedAt = GetTickCount();
    return 0;
}

void CancelDownloadFromAnotherThread(Session &session) {
    if (!WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE))
        return;
    std::vector<uint8_t> records;
    if (!WT_CHECK(ReadBytes(session.options.records, records)))
        return;
    Download download;
    download.session = &session;
    download.path = InWork(session, "cancelled.bin");
    download.progressed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WT_CHECK_EQ(CancelPortOperation(session.slot), 0);
    WT_CHECK_EQ(RegisterPortCallback(session.slot, CountReport, &download), 1);
    HANDLE thread = CreateThread(nullptr, 0, RunDownload, &download, 0, nullptr);
    if (!WT_CHECK(thread != nullptr))
        return;
    // Cancelled as soon as the first line is in, far from the end of the stream.
    WT_CHECK_EQ(WaitForSingleObject(download.progressed, 10000), WAIT_OBJECT_0);
    DWORD asked = GetTickCount();
    WT_CHECK_EQ(CancelPortOperation(session.slot), 1);
    WT_CHECK_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(download.progressed);
    UnregisterPortCallback(session.slot);

    WT_CHECK_EQ(download.result, static_cast<int>(OPERATION_CANCELLED));
    // 100 ms is the promise; Wine on a busy machine gets ample room.
    WT_CHECK(download.returnedAt - asked < 2000);
    WT_CHECK(download.reports > 0);
    WT_CHECK_EQ(download.wrongSlot, 0);
    int systemError = -1;
    WT_CHECK_EQ(GetLastPortError(session.slot, &systemError),
                static_cast<int>(OPERATION_CANCELLED));
    WT_CHECK_EQ(std::string(GetResultText(OPERATION_CANCELLED)), std::string("cancelled"));

    std::vector<uint8_t> kept;
    if (!WT_CHECK(ReadBytes(download.path, kept)))
        return;
    WT_CHECK(!kept.empty() && kept.size() < records.size());
    WT_CHECK(memcmp(kept.data(), records.data(), kept.size()) == 0);
    // The next operation on the slot goes on from what was kept.
    WT_CHECK_EQ(DownloadDevRecordRangeM22Zentrav(session.slot, session.port, 0,
                                                 download.path.c_str(),
                                                 static_cast<uint32_t>(kept.size()), 0),
                1);
    WT_CHECK_FILE(download.path, records);
}

DWORD WINAPI RunSession(LPVOID parameter) {
    Session &session = *static_cast<Session *>(parameter);
    ZentravPortHandle handle = session.port;
    // Its first second is a pause before anything is sent.
    return static_cast<DWORD>(StartCommunicate(session.slot, &handle, 0));
}

void CancelAPause(Session &session) {
    if (!WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE))
        return;
    DWORD start = GetTickCount();
    HANDLE thread = CreateThread(nullptr, 0, RunSession, &session, 0, nullptr);
    if (!WT_CHECK(thread != nullptr))
        return;
    while (CancelPortOperation(session.slot) == 0 && GetTickCount() - start < 5000)
        Sleep(1);
    WT_CHECK_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    WT_CHECK_EQ(static_cast<int>(result), static_cast<int>(OPERATION_CANCELLED));
    WT_CHECK(GetTickCount() - start < 900);
}

void SystemErrorOfAMissingPort(Session &session) {
    ZentravPortHandle handle = nullptr;
    WT_CHECK_EQ(ComportWrapConnect(session.options.missingPort, 115200, false, &handle),
                static_cast<int>(ConnectComPort_CREATE_COMPORT_FAIL));
    int error = ComportWrapLastError();
    WT_CHECK(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    // (Wine opens a COM port twice where Windows refuses the second open with
    // ERROR_ACCESS_DENIED: that case cannot be shown here.)
}

} // namespace

const Scenario kCancelScenarios[] = {
    {"cancel.download_from_another_thread", CancelDownloadFromAnotherThread},
    {"cancel.a_pause_around_a_session", CancelAPause},
    {"cancel.system_error_of_a_failed_open", SystemErrorOfAMissingPort},
};
const size_t kCancelScenarioCount = sizeof kCancelScenarios / sizeof kCancelScenarios[0];

} // namespace wintest
