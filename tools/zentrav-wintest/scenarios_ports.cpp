// Serial ports by number: the list of ports, the two name forms (COMn below 10, the
// device namespace from 10 on), the settings a port gets, and closing.
#include "wintest.h"

#include <algorithm>

namespace wintest {
namespace {

constexpr int kBaud = 115200;

bool Listed(const unsigned short *list, unsigned short count, int port) {
    return std::find(list, list + count, static_cast<unsigned short>(port)) != list + count;
}

void EnumeratesPorts(Session &session) {
    unsigned short list[256] = {};
    unsigned short count = 0;
    WT_CHECK_EQ(ComportWrapEnumComList(list, &count), 1);
    WT_CHECK(count <= 256);
    WT_CHECK(Listed(list, count, session.options.port));
    WT_CHECK(Listed(list, count, session.options.highPort));
    WT_CHECK(!Listed(list, count, session.options.missingPort));

    unsigned short again[256] = {};
    unsigned short againCount = 7;
    WT_CHECK_EQ(ConnectComport::EnumComList(again, &againCount), 1);
    WT_CHECK_EQ(againCount, count);
}

void MissingPortFails(Session &session) {
    ZentravPortHandle handle = nullptr;
    WT_CHECK_EQ(ComportWrapConnect(session.options.missingPort, kBaud, false, &handle),
                static_cast<int>(ConnectComPort_CREATE_COMPORT_FAIL));
    WT_CHECK(handle == INVALID_HANDLE_VALUE);
    WT_CHECK_EQ(ComportWrapDisconnect(ZENTRAV_INVALID_HANDLE), 0);
}

struct DcbExpectation {
    DWORD baud;
    bool flow;
};

// The settings as the driver now reports them: the fields that reach the terminal (speed,
// size, parity, XON/XOFF and its characters). Not the modem lines: a pseudo-terminal has
// none, and Wine then reports RTS and DTR as on whatever was set.
void CheckSettings(HANDLE handle, const DcbExpectation &expected) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!WT_CHECK(GetCommState(handle, &dcb)))
        return;
    WT_CHECK_EQ(dcb.BaudRate, expected.baud);
    WT_CHECK_EQ(static_cast<int>(dcb.ByteSize), 8);
    WT_CHECK_EQ(static_cast<int>(dcb.Parity), NOPARITY);
    WT_CHECK_EQ(static_cast<int>(dcb.StopBits), ONESTOPBIT);
    WT_CHECK_EQ(static_cast<int>(dcb.fOutxCtsFlow), 0);
    WT_CHECK_EQ(static_cast<int>(dcb.fOutxDsrFlow), 0);
    WT_CHECK_EQ(static_cast<int>(dcb.fOutX), expected.flow ? 1 : 0);
    WT_CHECK_EQ(static_cast<int>(dcb.fInX), expected.flow ? 1 : 0);
    WT_CHECK_EQ(static_cast<int>(dcb.XonChar), 0x11);
    WT_CHECK_EQ(static_cast<int>(dcb.XoffChar), 0x13);
}

void CheckTimeouts(HANDLE handle) {
    COMMTIMEOUTS timeouts{};
    if (!WT_CHECK(GetCommTimeouts(handle, &timeouts)))
        return;
    WT_CHECK_EQ(timeouts.ReadIntervalTimeout, 0ul);
    WT_CHECK_EQ(timeouts.ReadTotalTimeoutMultiplier, 0ul);
    WT_CHECK_EQ(timeouts.ReadTotalTimeoutConstant, 300ul);
    WT_CHECK_EQ(timeouts.WriteTotalTimeoutMultiplier, 0ul);
    WT_CHECK_EQ(timeouts.WriteTotalTimeoutConstant, 1000ul);
}

// From 10 on only "\\.\COMn" names the port; the library forms it from the number.
void HighPortNumber(Session &session) {
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    if (!WT_CHECK_EQ(ComportWrapConnect(session.options.highPort, kBaud, false, &handle), 1))
        return;
    WT_CHECK(handle != INVALID_HANDLE_VALUE);
    CheckSettings(handle, {kBaud, false});
    ConnectComport ports;
    int baud = 0;
    WT_CHECK_EQ(ports.GetBaudRate(handle, &baud), 1);
    WT_CHECK_EQ(baud, kBaud);
    // The device answers through this name too (a slot of its own).
    DeviceInfoRecord info;
    WT_CHECK_EQ(AskDeviceInfo(40, handle, 0, &info), 1);
    WT_CHECK_EQ(FieldText(info.infoText, sizeof info.infoText), session.options.info);
    WT_CHECK(ComportWrapDisconnect(handle) != 0);

    // The same device by its path, through the extra exports.
    std::string name = "\\\\.\\COM" + std::to_string(session.options.highPort);
    char mapped[32] = {};
    WT_CHECK_EQ(ComportWrapPortPath(session.options.highPort, mapped, sizeof mapped), 1);
    WT_CHECK_EQ(std::string(mapped), name);
    if (WT_CHECK_EQ(ComportWrapConnectPath(name.c_str(), 57600, true, &handle), 1)) {
        CheckSettings(handle, {57600, true});
        WT_CHECK(ComportWrapDisconnect(handle) != 0);
    }
}

// The port the device scenarios use, below 10 ("COMn"), opened through the class.
void OpenByNumber(Session &session) {
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    if (!WT_CHECK_EQ(ConnectComport::Connect(session.options.port, kBaud, true, &handle), 1))
        return;
    CheckSettings(handle, {kBaud, true});
    CheckTimeouts(handle);
    char mapped[32] = {};
    WT_CHECK_EQ(ComportWrapPortPath(session.options.port, mapped, sizeof mapped), 1);
    WT_CHECK_EQ(std::string(mapped), "COM" + std::to_string(session.options.port));
    WT_CHECK_EQ(ComportWrapPortPath(0, mapped, sizeof mapped), 0);

    // Without the switch only the rate changes: XON/XOFF stays as Connect set it.
    ConnectComport ports;
    WT_CHECK_EQ(ports.SetBaudRate(&handle, 230400, false), 1);
    CheckSettings(handle, {230400, true});
    WT_CHECK(ComportWrapDisconnect(handle) != 0);

    if (!WT_CHECK_EQ(ComportWrapConnect(session.options.port, kBaud, false, &handle), 1))
        return;
    CheckSettings(handle, {kBaud, false});
    session.port = handle;
}

} // namespace

const Scenario kPortScenarios[] = {
    {"ports.enumerate", EnumeratesPorts},
    {"ports.missing_port", MissingPortFails},
    {"ports.number_10_and_above", HighPortNumber},
    {"ports.open_by_number", OpenByNumber},
};
const size_t kPortScenarioCount = sizeof kPortScenarios / sizeof kPortScenarios[0];

} // namespace wintest
