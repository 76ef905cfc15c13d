// The file sandbox as the builtin library uses it: script file names mapped
// into the save area or the game's folder, whole-file reads, and whole-file
// writes that replace a file atomically.
//
// Two mappings stand before every file a script names (LoadSave_*): the
// game-folder mapping for files that ship with the game (read only) and the
// save-area mapping for files the game writes. Names are resolved lexically
// ("/" and "\" both separate, "." removed; a drive letter or a "\\?\" prefix
// counts as absolute; a ".." part is refused) and must then lie inside the
// folder on a component boundary, or be granted, or the sandbox must be off.
//
// Invariants:
// - No save area (empty project name) maps nothing into it.
// - A mapped name that does not fit its area is refused, never cut.
// - Grants only grow: folder grants match whole components, file grants the
//   exact name (case-sensitive, as this file system is). The grant lists
//   take a lock of their own, so the mappings also run on job workers
//   (asynchronous file work); everything else here is set before.
// - A name is mapped by Sandbox_MapInto only when it stays inside its folder: no ".." part, and
//   an absolute name only when it already lies in the folder. An empty folder
//   (no save area) maps nothing.
// - A name mapped into the save area also stays there on disk: a symbolic link
//   inside it that leads out (or nowhere) refuses the name ("... is outside
//   the save area"); links are compared by their real paths before any open.
// - A whole-file write goes to a temporary file beside the target (the
//   target's name, ".hvtmp." and six random letters or digits), is flushed
//   and then renamed over it, so a reader never sees a torn file. The write
//   holds a lock on its temporary until the rename; a temporary nothing
//   holds (its write was interrupted) is removed before the next write of
//   the same name and by the start-up sweep of the save area. Only regular
//   files of this user with that form of name are ever removed, never
//   through a link.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSandboxMaxPath = 4096;

// One memory-manager block, freed on every exit.
class SandboxBlock {
public:
    SandboxBlock() = default;
    ~SandboxBlock();
    SandboxBlock(const SandboxBlock&) = delete;
    SandboxBlock& operator=(const SandboxBlock&) = delete;
    void Reset(void* data);
    void* get() const { return m_data; }
    // Hands the block over to the caller (who frees it); the holder is empty after.
    void* Release()
    {
        void* data = m_data;
        m_data = nullptr;
        return data;
    }

private:
    void* m_data = nullptr;
};

// Where the game's files are: the folder of the data file (null until set),
// the save area and the program's folder. The runner fills them at start-up.
struct SandboxPaths {
    char* workingDirectory; // owned
    const char* savePrefix;
    const char* programDirectory;
};
SandboxPaths& Sandbox_Paths();
// Sets the working directory once from the data file's path.
void Sandbox_InitWorkingDirectory(const char* dataFilePath);
// Forgets the working directory, so the next game's data file sets it again.
void Sandbox_ClearWorkingDirectory();
// Back to no working directory and empty folders.
void Sandbox_ResetPaths();
// Binds working_directory, program_directory, game_save_id and temp_directory.
void Sandbox_BindBuiltinVariables();

// The save area (may be "") and the game's folder ("./" when none is known).
const char* Sandbox_SaveArea();
const char* Sandbox_GameFolder();
// The path of name inside folder (out holds kSandboxMaxPath bytes); false when
// the name may not be mapped or the path does not fit. With mustExist the path
// must also name a regular file.
bool Sandbox_MapInto(const char* folder, const char* name, char* out, bool mustExist);
// The existing file's path: in the save area when it is there, else in the game's folder.
bool Sandbox_FindFile(const char* name, char* out);
// Whether the path names a regular file (not empty, not a folder or device).
bool Sandbox_IsRegularFile(const char* path);
// The whole file, zero-terminated, in a memory-manager block; false when it
// cannot be read.
bool LoadSave_ReadWholeFile(const char* path, SandboxBlock& bytes, size_t* size);
// Sandbox_FindFile, then LoadSave_ReadWholeFile.
bool Sandbox_ReadFile(const char* name, SandboxBlock& bytes, size_t* size);
// Creates the folders of path, then writes the bytes atomically; false (and
// the old file untouched) when any step fails.
bool Sandbox_WriteFileAtomic(const char* path, const void* bytes, size_t size);
// Test-only fault injection for the atomic write: the next writes fail after
// the temporary file was written and synced (kFailAfterTemp), or at the
// rename (kFailRename), as a full disk or a failing device would, or the
// process stops itself just before the rename (kStopBeforeRename, for a
// test to kill it there). kNoFault (the default) writes normally.
enum class SandboxWriteFault { kNoFault, kFailAfterTemp, kFailRename, kStopBeforeRename };
void Sandbox_InjectWriteFault(SandboxWriteFault fault);
// Removes the temporaries of interrupted writes in a folder and below it
// (start-up, for the save area).
void Sandbox_SweepTemporaries(const char* folder);

// ---- the script-facing mappings ------------------------------------------------------------

enum GrantList { GRANT_READ = 0, GRANT_WRITE = 1 };
// Grants a path (a folder and everything below it, or exactly one file).
void GrantedPaths_Add(GrantList list, const char* path, bool folder);
// Whether a granted folder holds the path (on a component boundary).
bool GrantedPaths_HasFolderPrefix(GrantList list, const char* path);
// A granted folder holds the path, or a granted file is exactly the path.
bool GrantedPaths_Contains(GrantList list, const char* path);
// Forgets every grant (a change to another game, tests).
void GrantedPaths_Clear();
// The sandbox is on unless the game options switch it off.
void Sandbox_SetEnabled(bool on);
bool Sandbox_Enabled();
// In live-wallpaper mode: reports "Error :: <name> invalid in a Live Wallpaper"
// and answers true (the builtin then does nothing); else false.
bool Sandbox_RefusedInWallpaper(const char* name);

// The full path a script name means in the game folder or the save area,
// written into out (outSize bytes). 0 when mapped, with an empty out meaning
// refused; -1 for a null or empty name (out empty).
int LoadSave_MapToGameFolder(char* out, size_t outSize, const char* name);
int LoadSave_MapToSaveArea(char* out, size_t outSize, const char* name);
bool LoadSave_ExistsInGameFolder(const char* name);
bool LoadSave_ExistsInSaveArea(const char* name);
// The whole file through the mapping (zero-terminated block), or false.
bool LoadSave_ReadFromGameFolder(const char* name, SandboxBlock& bytes, size_t* size);
bool LoadSave_ReadFromSaveArea(const char* name, SandboxBlock& bytes, size_t* size);
// Save area first when the file is there, else the game folder.
bool LoadSave_ReadFromEither(const char* name, SandboxBlock& bytes, size_t* size);
// Reads the file of the name mapped into the game folder on a job worker and
// hands the callback (on that worker) the zero-terminated block, which the
// callback owns and frees with MEM_FREE, or null and 0 when the file cannot
// be read. False (no callback) for a null name or callback, or when no job
// can be queued.
using LoadSaveReadDone = void (*)(void* block, uint32_t size, void* user);
bool LoadSave_ReadFileAsync(const char* name, LoadSaveReadDone done, void* user);
// Writes the whole file into the save area atomically, folders made on the way.
bool LoadSave_WriteToSaveArea(const char* name, const void* bytes, size_t size);
bool LoadSave_DeleteInSaveArea(const char* name);
// The path of the name mapped save area first (when it exists there), else
// game folder (when it exists there), else into the save area; false when refused.
bool LoadSave_MapExisting(char* out, size_t outSize, const char* name);
