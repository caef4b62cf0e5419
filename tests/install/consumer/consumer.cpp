// A C++ host of the installed library: the class interface besides the C exports.
#include <ZentravComm.h>

#include <cstdio>
#include <cstring>

int main() {
    int failures = 0;
    auto expect = [&failures](bool condition, const char *what) {
        if (!condition) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };
    expect(std::strcmp(mMessageStr[0], "API_FAIL") == 0, "mMessageStr[0]");
    expect(ConnectComport::MAX_COM_NUMBER == 256, "MAX_COM_NUMBER");
    expect(ConnectComport::COMPORT_STATUS_SIZE == 32, "COMPORT_STATUS_SIZE");
    ConnectComport port;
    (void)port;
    expect(safe_atoi("-7") == -7, "safe_atoi");
    if (failures == 0)
        std::printf("C++ consumer: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
