// zentrav-acltest: the access list of each file or folder named, as SDDL, one line each
// ("D:P(A;OICI;FA;;;SY)...", ASCII whatever the names). tests/windows/run_wine_history.sh
// reads it to check that the history store and its folder are the user's alone.
//
// Exit status: 0, 1 when an access list cannot be read.
#include <cwchar>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

int wmain(int argc, wchar_t **argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL list = nullptr;
        DWORD error = GetNamedSecurityInfoW(argv[i], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &list, nullptr, &descriptor);
        wchar_t *text = nullptr;
        if (error != ERROR_SUCCESS ||
            !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
            std::fwprintf(stderr, L"zentrav-acltest: argument %d: no access list (%lu)\n", i,
                          error != ERROR_SUCCESS ? error : GetLastError());
            status = 1;
        } else {
            std::wprintf(L"%ls\n", text);
            LocalFree(text);
        }
        if (descriptor != nullptr) {
            LocalFree(descriptor);
        }
    }
    return status;
}
