/*
 * Implements the script builtins that ask about, move, copy, list and delete files and folders,
 * take file names apart, and read the command line and environment. A script's name is mapped into
 * the save area or the game folder before the disk is touched in most of them; changes go to the
 * save area, while lookups may use both places. The builtins keep no state between calls except
 * for the file search, which holds its list of names in s_find from file_find_first on. Failures
 * are mostly told through the result, and the values for success differ between builtins.
 */
#include "files/file_system.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/sandbox.h"
#include "builtins/system_files.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/support.h"

namespace
{

// The names are collected in full when the search starts, so files created or deleted later do not
// change a running search. The search is active only when at least one name was found.
struct FileFindList {
    std::vector<std::string> names;
    size_t index = 0;
    bool active = false;
};
// There is one search for the whole program: starting a new one drops the old, so searches cannot
// be nested.
FileFindList s_find;

// An empty string means that the mapping was refused. Callers must test for it before using the
// path.
std::string FsSaveArea(const char* name)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToSaveArea(path, sizeof path, name) == 0 ? std::string(path) : std::string();
}

std::string FsGameFolder(const char* name)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToGameFolder(path, sizeof path, name) == 0 ? std::string(path) : std::string();
}

bool FsIsSep(char c) { return c == '/' || c == '\\'; }

// The folder part including its final separator, or "".
std::string FsDirectory(const std::string& path) { return Path_GetDirectory(path, true); }

void F_FileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    RValue_AssignReal(&result, LoadSave_ExistsInGameFolder(name) || LoadSave_ExistsInSaveArea(name) ? 1 : 0);
}

// Only the save area's file is deleted. If the game folder has a file of the same name,
// F_FileExists still answers 1 afterwards.
void F_FileDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    RValue_AssignReal(&result, LoadSave_ExistsInSaveArea(name) && LoadSave_DeleteInSaveArea(name) ? 1 : 0);
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* from = Arg_GetString(a.get(), 0);
    const char* to = Arg_GetString(a.get(), 1);
    RValue_AssignReal(&result, 0);
    // Only files in the save area can be renamed; one that exists only in the game folder gives 0.
    if (!LoadSave_ExistsInSaveArea(from)) return;
    const std::string src = FsSaveArea(from), dst = FsSaveArea(to);
    if (src.empty() || dst.empty()) return;
    // File_Rename answers 0 for success, and the script gets 1 for it.
    RValue_AssignReal(&result, File_Rename(src, dst) == 0 ? 1 : 0);
}

// Here 0 means success and -1 failure, unlike F_FileRename, where 1 is success. The source may
// come from either place, but the copy lands in the save area.
void F_FileCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* from = Arg_GetString(a.get(), 0);
    const char* to = Arg_GetString(a.get(), 1);
    RValue_AssignReal(&result, -1);
    // The destination's folders are made before the source is read, whether
    // or not the copy then succeeds.
    const std::string dst = FsSaveArea(to);
    if (!dst.empty()) {
        const std::string folder = FsDirectory(dst);
        if (!folder.empty() && !Directory_Exists(folder)) Directory_CreateRecursive(folder);
    }
    // The whole source is held in memory before the destination is written, so an unreadable
    // source leaves an existing destination file as it was.
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadFromEither(from, bytes, &size)) {
        g_DebugConsole.Output("Unable to open source file %s\n", from);
        return;
    }
    if (!LoadSave_WriteToSaveArea(to, bytes.get(), size)) {
        g_DebugConsole.Output("Unable to open destination file %s\n", to);
        return;
    }
    RValue_AssignReal(&result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    const std::string s = FsSaveArea(name), g = FsGameFolder(name);
    // A refused mapping gives an empty path, which is skipped and not looked up, so one refused
    // place does not hide a folder in the other.
    RValue_AssignReal(&result, (!s.empty() && Directory_Exists(s)) || (!g.empty() && Directory_Exists(g)) ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string s = FsSaveArea(Arg_GetString(a.get(), 0));
    // A folder that already exists counts as success, so scripts may call this repeatedly.
    RValue_AssignReal(&result, !s.empty() && (Directory_Exists(s) || Directory_CreateRecursive(s)) ? 1 : 0);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Only the save area mapping is used, so a folder of the game itself is not reached through
    // this name.
    const std::string s = FsSaveArea(Arg_GetString(a.get(), 0));
    // Never the save area itself, and never through a link (Directory_Destroy removes links unfollowed).
    if (s.empty() || s == FsSaveArea(".")) return;
    Directory_Destroy(s);
}

void F_FindFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* mask = Arg_GetString(a.get(), 0);
    const int32_t attributes = Arg_GetInt32(a.get(), 1);
    // The old search ends even when the new one finds nothing.
    s_find = FileFindList{};
    RValue_SetString(&result, "");
    const std::string s = FsSaveArea(mask), g = FsGameFolder(mask);
    // The mask is mapped into both places and one call fills a single list from the two. Either
    // path may be empty when its mapping was refused.
    FileFind_Collect(s_find.names, s.c_str(), g.c_str(), attributes);
    if (s_find.names.empty()) return;
    s_find.active = true;
    RValue_SetString(&result, s_find.names[0].c_str());
}

// F_FindFirst has already returned the name at index 0, so the index moves before the read. With
// three names, first returns number 0, two calls here return 1 and 2, and later calls return an
// empty string. The same empty string is returned when no search is active.
void F_FindNext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(&result, "");
    if (!s_find.active) return;
    ++s_find.index;
    if (s_find.index < s_find.names.size()) RValue_SetString(&result, s_find.names[s_find.index].c_str());
}

void F_FindClose(RValue&, CInstance*, CInstance*, int, RValue*) { s_find = FileFindList{}; }

void F_Attributes(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    // The second argument is a bit mask: the result keeps only those attribute bits that the
    // script asked for, not a plain yes or no.
    RValue_AssignReal(&result, File_GetAttributes(name) & Arg_GetInt32(a.get(), 1));
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string p = RValue_Kind(a.get()) == RV_STRING ? RValue_GetText(a.get()) : "";
    RValue_SetString(&result, Path_GetName(p).c_str());
}

// The folder part of path; a bare name takes its mapped path's folder.
std::string FsFolderOf(const char* path)
{
    // A path that names a folder is answered from its text alone, without looking at the disk.
    std::string dir = FsDirectory(path);
    if (!dir.empty()) return dir;
    char mapped[kSandboxMaxPath];
    // For a bare name the folder is known only when the file exists in one of the two places;
    // otherwise the result is empty.
    if (!LoadSave_ExistsInSaveArea(path) && !LoadSave_ExistsInGameFolder(path)) return {};
    if (!LoadSave_MapExisting(mapped, sizeof mapped, path)) return {};
    return FsDirectory(mapped);
}

// Returns the folder with a separator at its end: "saves/a.txt" gives "saves/". A missing string
// is reported as an error, while an empty one gives an empty result.
void F_FilenamePath(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RValue_Kind(a.get()) != RV_STRING || !RValue_GetText(a.get())) {
        Runtime_ReportError("null string passed to filename_path");
        return;
    }
    const char* path = RValue_GetText(a.get());
    std::string dir = *path ? FsFolderOf(path) : std::string();
    // A separator is added only when the folder lacks one. An empty folder stays empty, as a lone
    // separator would name the root.
    if (!dir.empty() && !FsIsSep(dir.back())) dir += '\\';
    RValue_SetString(&result, dir.c_str());
}

// The counterpart of F_FilenamePath without the final separator: "saves/a.txt" gives "saves".
void F_FilenameDir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RValue_Kind(a.get()) != RV_STRING || !RValue_GetText(a.get())) {
        Runtime_ReportError("null string passed to filename_dir");
        return;
    }
    const char* path = RValue_GetText(a.get());
    std::string dir = *path ? FsFolderOf(path) : std::string();
    // A single separator is kept, so "/a.txt" gives "/"; removing it would turn the root into no
    // folder at all.
    if (dir.size() > 1 && FsIsSep(dir.back())) dir.pop_back();
    RValue_SetString(&result, dir.c_str());
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* p = RValue_Kind(a.get()) == RV_STRING ? RValue_GetText(a.get()) : "";
    // A null text becomes an empty string first, because a std::string must not be built from a
    // null pointer.
    RValue_SetString(&result, Path_GetDrive(p ? p : "").c_str());
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* p = RValue_Kind(a.get()) == RV_STRING ? RValue_GetText(a.get()) : "";
    RValue_SetString(&result, Path_GetExtension(p ? p : "").c_str());
}

// Everything from the last dot on is replaced by ext exactly as given, so ext has to bring its own
// dot: "a.b.txt" with ".png" gives "a.b.png". Only a path without a dot gets one added when ext
// lacks it: "save" with "dat" or with ".dat" gives "save.dat".
void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const std::string path = Arg_GetString(a.get(), 0);
    const std::string ext = Arg_GetString(a.get(), 1);
    const size_t dot = path.rfind('.');
    std::string out;
    if (dot != std::string::npos) out = path.substr(0, dot) + ext;
    else if (!ext.empty() && ext[0] != '.') out = path + "." + ext;
    else out = path + ext;
    RValue_SetString(&result, out.c_str());
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, static_cast<double>(g_CommandLine.parameters.size()));
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t i = Arg_GetInt32(a.get(), 0);
    const auto& p = g_CommandLine.parameters;
    // The sign is tested before the cast, since a negative index would turn into a huge size_t. An
    // index outside the list gives an empty string, not an error.
    RValue_SetString(&result, i >= 0 && static_cast<size_t>(i) < p.size() ? p[static_cast<size_t>(i)].c_str() : "");
}

void F_EnvironmentGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const auto value = Platform_GetEnv(Arg_GetString(a.get(), 0));
    // An unset variable and one set to nothing look the same to the script: both give an empty
    // string.
    RValue_SetString(&result, value ? value->c_str() : "");
}

} // namespace

// Makes the builtins known under their script names. The number is the argument count; it must
// agree with the ArgPad size in the function, and is 0 for those that read no arguments.
void FileSystem_RegisterBuiltins()
{
    Code_Function_Add("file_exists", F_FileExists, 1);
    Code_Function_Add("file_delete", F_FileDelete, 1);
    Code_Function_Add("file_rename", F_FileRename, 2);
    Code_Function_Add("file_copy", F_FileCopy, 2);
    Code_Function_Add("directory_exists", F_DirectoryExists, 1);
    Code_Function_Add("directory_create", F_DirectoryCreate, 1);
    Code_Function_Add("directory_destroy", F_DirectoryDestroy, 1);
    Code_Function_Add("file_find_first", F_FindFirst, 2);
    Code_Function_Add("file_find_next", F_FindNext, 0);
    Code_Function_Add("file_find_close", F_FindClose, 0);
    Code_Function_Add("file_attributes", F_Attributes, 2);
    Code_Function_Add("filename_name", F_FilenameName, 1);
    Code_Function_Add("filename_path", F_FilenamePath, 1);
    Code_Function_Add("filename_dir", F_FilenameDir, 1);
    Code_Function_Add("filename_drive", F_FilenameDrive, 1);
    Code_Function_Add("filename_ext", F_FilenameExt, 1);
    Code_Function_Add("filename_change_ext", F_FilenameChangeExt, 2);
    Code_Function_Add("parameter_count", F_ParameterCount, 0);
    Code_Function_Add("parameter_string", F_ParameterString, 1);
    Code_Function_Add("environment_get_variable", F_EnvironmentGet, 1);
}
