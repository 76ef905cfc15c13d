// Script file libxprocess: the child-process functions. They start programs
// and talk to their standard input and output through the process library's
// six functions (the extension package "libxprocess", which the runtime
// provides itself).
#include <chrono>
#include <thread>

#include "core/compiled.h"
#include "game/global_functions.h"

// function libxprocess_init() {
//     globalvar fd_enable, fd_stdin, fd_stdout, pid_stdin, pid_stdout;
//     fd_enable = false; fd_stdin = -1; fd_stdout = -1;
// }
HVL_SCRIPT(libxprocess_init)
{
    hvl::SetGlobal(HVL_GLOBAL("fd_enable"), false);
    hvl::SetGlobal(HVL_GLOBAL("fd_stdin"), -1);
    hvl::SetGlobal(HVL_GLOBAL("fd_stdout"), -1);
    return result;
}

// function execute_shell(prog, arg) {
//     self.prog = prog; self.arg = arg;
//     self.prog = string_replace_all(self.prog, "\\", "\\\\");
//     self.prog = string_replace_all(self.prog, "\"", "\\\"");
//     if (string_lower(filename_name(self.prog)) == "cmd" || string_lower(filename_name(self.prog)) == "cmd.exe") {
//         self.prog = "cmd.exe"; self.arg = "/c " + self.arg;
//     }
//     self.prog = "\"" + self.prog + "\"";
//     self.pid = ProcessExecuteAsync(self.prog + " " + self.arg);
//     if (!fd_enable) { FreeExecutedProcessStandardInput(self.pid); FreeExecutedProcessStandardOutput(self.pid); }
//     return self.pid;
// }
HVL_SCRIPT(execute_shell, prog, arg)
{
    hvl::Set(self, HVL_VAR("prog"), prog);
    hvl::Set(self, HVL_VAR("arg"), arg);
    hvl::Set(self, HVL_VAR("prog"), HVL_CALL(string_replace_all, hvl::Get(self, HVL_VAR("prog")), HVL_STR("\\"), HVL_STR("\\\\")));
    hvl::Set(self, HVL_VAR("prog"), HVL_CALL(string_replace_all, hvl::Get(self, HVL_VAR("prog")), HVL_STR("\""), HVL_STR("\\\"")));
    const hvl::Value name = HVL_CALL(string_lower, HVL_CALL(filename_name, hvl::Get(self, HVL_VAR("prog"))));
    if (hvl::Eq(name, HVL_STR("cmd")) || hvl::Eq(name, HVL_STR("cmd.exe"))) {
        hvl::Set(self, HVL_VAR("prog"), HVL_STR("cmd.exe"));
        hvl::Set(self, HVL_VAR("arg"), hvl::Add(HVL_STR("/c "), hvl::Get(self, HVL_VAR("arg"))));
    }
    hvl::Set(self, HVL_VAR("prog"), hvl::Add(hvl::Add(HVL_STR("\""), hvl::Get(self, HVL_VAR("prog"))), HVL_STR("\"")));
    const hvl::Value line = hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("prog")), HVL_STR(" ")), hvl::Get(self, HVL_VAR("arg")));
    hvl::Set(self, HVL_VAR("pid"), HVL_CALL(ProcessExecuteAsync, line));
    if (hvl::Not(hvl::GetGlobal(HVL_GLOBAL("fd_enable")))) {
        HVL_CALL(FreeExecutedProcessStandardInput, hvl::Get(self, HVL_VAR("pid")));
        HVL_CALL(FreeExecutedProcessStandardOutput, hvl::Get(self, HVL_VAR("pid")));
    }
    return hvl::Return(result, hvl::Get(self, HVL_VAR("pid")));
}

// function execute_program(prog, arg, wait) {
//     self.prog = prog; self.arg = arg; self.wait = wait;
//     self.pid = execute_shell(self.prog, self.arg);
//     while (!CompletionStatusFromExecutedProcess(self.pid) && self.wait) { (a 1 ms pause) }
//     return self.pid;
// }
HVL_SCRIPT(execute_program, prog, arg, wait)
{
    hvl::Set(self, HVL_VAR("prog"), prog);
    hvl::Set(self, HVL_VAR("arg"), arg);
    hvl::Set(self, HVL_VAR("wait"), wait);
    hvl::Set(self, HVL_VAR("pid"), HVL_CALL_SCRIPT(execute_shell, hvl::Get(self, HVL_VAR("prog")), hvl::Get(self, HVL_VAR("arg"))));
    // The library answers "ended" for an id it does not know (a failed start
    // gives -1), so the wait cannot run forever; it pauses between polls.
    while (hvl::Not(HVL_CALL(CompletionStatusFromExecutedProcess, hvl::Get(self, HVL_VAR("pid")))) &&
           hvl::Truthy(hvl::Get(self, HVL_VAR("wait"))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return hvl::Return(result, hvl::Get(self, HVL_VAR("pid")));
}

// function file_text_enable_stddesc(enable) { self.enable = enable; fd_enable = self.enable; }
HVL_SCRIPT(file_text_enable_stddesc, enable)
{
    hvl::Set(self, HVL_VAR("enable"), enable);
    hvl::SetGlobal(HVL_GLOBAL("fd_enable"), hvl::Get(self, HVL_VAR("enable")));
    return result;
}

namespace {

// The open functions: while redirection is on, the id is recorded in the
// next entry of the list (fd_stdin / pid_stdin or fd_stdout / pid_stdout) and
// answered; otherwise -1.
RValue& OpenStream(CInstance* self, RValue& result, const RValue& pid, const VariableSlot& count,
                   const VariableSlot& list)
{
    hvl::Set(self, HVL_VAR("pid"), pid);
    if (hvl::Not(hvl::GetGlobal(HVL_GLOBAL("fd_enable")))) return hvl::Return(result, -1);
    hvl::IncGlobal(count);
    hvl::Value ids = hvl::GetGlobal(list);
    hvl::SetIndex(ids, hvl::Int(hvl::GetGlobal(count)), hvl::Get(self, HVL_VAR("pid")));
    hvl::SetGlobal(list, ids);
    return hvl::Return(result, hvl::Index(ids, hvl::Int(hvl::GetGlobal(count))));
}

} // namespace

// function file_text_open_write_stdin(pid) {
//     self.pid = pid;
//     if (fd_enable) { fd_stdin += 1; pid_stdin[fd_stdin] = self.pid; return pid_stdin[fd_stdin]; }
//     return -1;
// }
HVL_SCRIPT(file_text_open_write_stdin, pid)
{
    return OpenStream(self, result, pid, HVL_GLOBAL("fd_stdin"), HVL_GLOBAL("pid_stdin"));
}

// function file_text_write_string_stdin(file, str) {
//     self.file = file; self.str = str;
//     return ExecutedProcessWriteToStandardInput(self.file, self.str);
// }
HVL_SCRIPT(file_text_write_string_stdin, file, str)
{
    hvl::Set(self, HVL_VAR("file"), file);
    hvl::Set(self, HVL_VAR("str"), str);
    return hvl::Return(result, HVL_CALL(ExecutedProcessWriteToStandardInput, hvl::Get(self, HVL_VAR("file")),
                                        hvl::Get(self, HVL_VAR("str"))));
}

// function file_text_close_stdin(file) { self.file = file; return FreeExecutedProcessStandardInput(self.file); }
HVL_SCRIPT(file_text_close_stdin, file)
{
    hvl::Set(self, HVL_VAR("file"), file);
    return hvl::Return(result, HVL_CALL(FreeExecutedProcessStandardInput, hvl::Get(self, HVL_VAR("file"))));
}

// function file_text_open_read_stdout(pid) {
//     self.pid = pid;
//     if (fd_enable) { fd_stdout += 1; pid_stdout[fd_stdout] = self.pid; return pid_stdout[fd_stdout]; }
//     return -1;
// }
HVL_SCRIPT(file_text_open_read_stdout, pid)
{
    return OpenStream(self, result, pid, HVL_GLOBAL("fd_stdout"), HVL_GLOBAL("pid_stdout"));
}

// function file_text_read_string_stdout(file) { self.file = file; return ExecutedProcessReadFromStandardOutput(self.file); }
HVL_SCRIPT(file_text_read_string_stdout, file)
{
    hvl::Set(self, HVL_VAR("file"), file);
    return hvl::Return(result, HVL_CALL(ExecutedProcessReadFromStandardOutput, hvl::Get(self, HVL_VAR("file"))));
}

// function file_text_close_stdout(file) { self.file = file; return FreeExecutedProcessStandardOutput(self.file); }
HVL_SCRIPT(file_text_close_stdout, file)
{
    hvl::Set(self, HVL_VAR("file"), file);
    return hvl::Return(result, HVL_CALL(FreeExecutedProcessStandardOutput, hvl::Get(self, HVL_VAR("file"))));
}

HVL_GLOBAL_SCRIPT(libxprocess)
{
    GAME_BIND_GLOBAL_FUNCTION(libxprocess_init);
    GAME_BIND_GLOBAL_FUNCTION(execute_shell);
    GAME_BIND_GLOBAL_FUNCTION(execute_program);
    GAME_BIND_GLOBAL_FUNCTION(file_text_enable_stddesc);
    GAME_BIND_GLOBAL_FUNCTION(file_text_open_write_stdin);
    GAME_BIND_GLOBAL_FUNCTION(file_text_write_string_stdin);
    GAME_BIND_GLOBAL_FUNCTION(file_text_close_stdin);
    GAME_BIND_GLOBAL_FUNCTION(file_text_open_read_stdout);
    GAME_BIND_GLOBAL_FUNCTION(file_text_read_string_stdout);
    GAME_BIND_GLOBAL_FUNCTION(file_text_close_stdout);
    return result;
}
