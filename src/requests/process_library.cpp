#include "requests/process_library.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/value.h"
#include "platform/child_process.h"

namespace {

// A process id argument (a number; anything else names no process).
int64_t ProcessId(int argc, RValue* args, int i)
{
    // A missing argument gives -1, and a fraction is cut off, so 3.9 names process 3.
    return i < argc ? static_cast<int64_t>(RValue_AsReal(&args[i])) : -1;
}
std::string TextArg(int argc, RValue* args, int i)
{
    const char* text = i < argc ? RValue_GetText(&args[i]) : nullptr;
    // A std::string must not be built from null, so a missing or non-text argument becomes an
    // empty text.
    return text ? text : "";
}

void ProcessExecuteAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, static_cast<double>(ChildProcess_Start(ChildProcess_SplitCommandLine(TextArg(argc, args, 0)))));
}
void CompletionStatusFromExecutedProcess(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, ChildProcess_HasEnded(ProcessId(argc, args, 0)) ? 1 : 0);
}
void ExecutedProcessWriteToStandardInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, static_cast<double>(ChildProcess_Write(ProcessId(argc, args, 0), TextArg(argc, args, 1))));
}
void ExecutedProcessReadFromStandardOutput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, ChildProcess_Read(ProcessId(argc, args, 0)).c_str());
}
void FreeExecutedProcessStandardInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, ChildProcess_CloseInput(ProcessId(argc, args, 0)) ? 1 : 0);
}
void FreeExecutedProcessStandardOutput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, ChildProcess_CloseOutput(ProcessId(argc, args, 0)) ? 1 : 0);
}

struct ProvidedFunction {
    const char* name;
    BuiltinRoutine routine;
};
struct ProvidedLibrary {
    const char* stem; // the file name without its extension, compared without regard to case
    const ProvidedFunction* functions;
    int count;
};

const ProvidedFunction kProcessFunctions[] = {
    {"ProcessExecuteAsync", ProcessExecuteAsync},
    {"CompletionStatusFromExecutedProcess", CompletionStatusFromExecutedProcess},
    {"ExecutedProcessWriteToStandardInput", ExecutedProcessWriteToStandardInput},
    {"ExecutedProcessReadFromStandardOutput", ExecutedProcessReadFromStandardOutput},
    {"FreeExecutedProcessStandardInput", FreeExecutedProcessStandardInput},
    {"FreeExecutedProcessStandardOutput", FreeExecutedProcessStandardOutput},
};
// Stems here must be lower case, since the looked-up name is lowered before an exact comparison.
const ProvidedLibrary kProvided[] = {
    {"libxprocess", kProcessFunctions, static_cast<int>(sizeof kProcessFunctions / sizeof kProcessFunctions[0])},
};

} // namespace

const void* ProvidedLibrary_Find(const char* fileName)
{
    if (!fileName) return nullptr;
    std::string stem = fileName;
    const size_t slash = stem.find_last_of("/\\");
    if (slash != std::string::npos) stem.erase(0, slash + 1);
    // The directory goes first, so a dot in a folder name does not count. The cut is at the first
    // dot: "ext/LibXprocess.so.1" becomes "LibXprocess.so.1", then "LibXprocess", and matches once
    // lowered.
    const size_t dot = stem.find('.');
    if (dot != std::string::npos) stem.erase(dot);
    // tolower is undefined for negative values, which a plain char above 127 can be.
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ProvidedLibrary& library : kProvided)
        if (stem == library.stem) return &library;
    return nullptr;
}

bool ProvidedLibrary_Is(const void* library)
{
    // Only addresses are compared and the handle is never dereferenced, so a handle of another
    // kind can be passed too.
    for (const ProvidedLibrary& provided : kProvided)
        if (library == &provided) return true;
    return false;
}

void* ProvidedLibrary_Function(const void* library, const char* name)
{
    // The handle must be known as a table entry before the cast below reads through it.
    if (!ProvidedLibrary_Is(library) || !name) return nullptr;
    const auto* provided = static_cast<const ProvidedLibrary*>(library);
    // Function names are matched with regard to case, unlike the library's stem.
    for (int i = 0; i < provided->count; ++i)
        if (std::strcmp(provided->functions[i].name, name) == 0)
            return reinterpret_cast<void*>(provided->functions[i].routine);
    return nullptr;
}
