// Child processes on Windows: CreateProcessW with a command line quoted the way the C runtime
// splits it again, in a job object of their own so that kill() ends what they started too.

#include <windows.h>

#include <utility>

#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide_text.h"

namespace quelt::platform {

using win32::last_error_text;

namespace {

// The attribute list that names the only handles the child inherits.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (ready_) ::DeleteProcThreadAttributeList(list());
    }

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return fail(last_error_text(::GetLastError()));
        ready_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return fail(last_error_text(::GetLastError()));
        }
        return list();
    }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool ready_ = false;
};

// A pipe whose reading end stays ours and whose writing end the child may inherit.
Result<std::pair<FileHandle, FileHandle>> make_output_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return fail(last_error_text(::GetLastError()));
    std::pair<FileHandle, FileHandle> ends{FileHandle(read_end), FileHandle(write_end)};
    if (!::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return fail(last_error_text(::GetLastError()));
    }
    return ends;
}

// Our standard input as an inheritable copy, or an empty handle when we have none.
FileHandle inheritable_stdin() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return FileHandle();
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return FileHandle();
    }
    return FileHandle(copy);
}

}  // namespace

struct ChildProcess::State {
    FileHandle process;
    FileHandle job;
    DWORD pid = 0;
    FileHandle out;
    FileHandle err;
};

std::string ExitStatus::describe() const {
    if (code) return "exit status: " + std::to_string(*code);
    if (signal) return "signal: " + std::to_string(*signal);
    return "unknown";
}

Result<std::size_t> InputPipe::read(std::span<char> buffer) {
    DWORD n = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (::ReadFile(pipe_.get(), buffer.data(), size, &n, nullptr)) return static_cast<std::size_t>(n);
    const DWORD error = ::GetLastError();
    // Every writer closed its end: the end of the stream.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return fail(last_error_text(error));
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    auto command_line = win32::command_line(path_to_utf8(options.program), options.args);
    if (!command_line) return fail(command_line.error());

    auto out = make_output_pipe();
    if (!out) return fail(out.error());
    auto err = make_output_pipe();
    if (!err) return fail(err.error());
    auto& [out_read, out_write] = *out;
    auto& [err_read, err_write] = *err;
    FileHandle input = inheritable_stdin();

    std::vector<HANDLE> inherited = {out_write.get(), err_write.get()};
    if (input) inherited.push_back(input.get());
    InheritedHandles handle_list(inherited);
    auto attributes = handle_list.build();
    if (!attributes) return fail(attributes.error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input ? input.get() : nullptr;
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = *attributes;

    // The job first: the child joins it before it runs a single instruction, so whatever it
    // starts is in the job as well.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return fail(last_error_text(::GetLastError()));
    FileHandle job_handle(job);

    const std::wstring program = options.program.native();
    const std::wstring working_dir = options.working_dir.native();
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    const BOOL started =
        ::CreateProcessW(program.c_str(), command_line->data(), nullptr, nullptr, TRUE, flags, nullptr,
                         working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info);
    // Our copies of the writing ends must go, or the readers would never see the end of a stream.
    out_write.reset();
    err_write.reset();
    input.reset();
    if (!started) return fail(last_error_text(::GetLastError()));
    FileHandle process(info.hProcess);
    FileHandle thread(info.hThread);

    if (!::AssignProcessToJobObject(job, info.hProcess)) {
        const std::string text = last_error_text(::GetLastError());
        ::TerminateProcess(info.hProcess, 1);
        return fail(text);
    }
    if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
        const std::string text = last_error_text(::GetLastError());
        ::TerminateJobObject(job, 1);
        return fail(text);
    }

    auto state = std::make_unique<State>();
    state->process = std::move(process);
    state->job = std::move(job_handle);
    state->pid = info.dwProcessId;
    state->out = std::move(out_read);
    state->err = std::move(err_read);
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

std::uint32_t ChildProcess::pid() const { return state_ ? state_->pid : 0; }

// Closing our handles lets go of the process; the job was made without kill-on-close, so
// the child and its helpers run on.
void ChildProcess::release() { state_.reset(); }

std::optional<InputPipe> ChildProcess::take_stdout() {
    if (!state_ || !state_->out) return std::nullopt;
    return InputPipe(std::move(state_->out));
}

std::optional<InputPipe> ChildProcess::take_stderr() {
    if (!state_ || !state_->err) return std::nullopt;
    return InputPipe(std::move(state_->err));
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (!state_) return fail("no child process");
    const DWORD waited = ::WaitForSingleObject(state_->process.get(), 0);
    if (waited == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
    if (waited != WAIT_OBJECT_0) return fail(last_error_text(::GetLastError()));
    DWORD code = 0;
    if (!::GetExitCodeProcess(state_->process.get(), &code)) return fail(last_error_text(::GetLastError()));
    ExitStatus status;
    status.code = static_cast<int>(code);
    return std::optional<ExitStatus>(status);
}

Result<void> ChildProcess::kill() {
    if (!state_) return fail("no child process");
    // The whole job, which also ends the helpers of a child that has already ended by itself.
    if (!::TerminateJobObject(state_->job.get(), 1)) return fail(last_error_text(::GetLastError()));
    return {};
}

}  // namespace quelt::platform
