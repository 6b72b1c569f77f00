// A detector program for the Windows supervisor test that starts a helper of its own, as a camera
// helper might: the helper shares the detector's standard output and error, and so holds its
// pipes open. It writes "<helper's process number> <its own>" to the file QUELT_TEST_HELPER_FILE
// names, then waits, or with QUELT_TEST_ENDING=exit ends by itself at once.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--helper") == 0) {
        ::Sleep(600000);
        return 0;
    }
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --helper";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &info)) {
        std::fprintf(stderr, "cannot start the helper: %lu\n", ::GetLastError());
        return 4;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);

    if (const char* file = std::getenv("QUELT_TEST_HELPER_FILE")) {
        if (FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%lu %lu\n", info.dwProcessId, ::GetCurrentProcessId());
            std::fclose(out);
        }
    }
    std::puts("helper detector: [READY]");
    std::fflush(stdout);
    const char* ending = std::getenv("QUELT_TEST_ENDING");
    if (ending != nullptr && std::strcmp(ending, "exit") == 0) return 0;
    ::Sleep(600000);
    return 0;
}
