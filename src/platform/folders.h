// Folders and path pieces on UTF-8 paths, the per-run temporary directory and
// the cache directory. Both "/" and "\" separate path parts.
#pragma once

#include <string>

// Makes "<temp folder><base>.<n>/" with n from the calendar time, counting up
// past folders that exist. base: the project name, or "Holvane" when empty.
void TempDirectory_Create(const std::string& projectName);
// The path (with its trailing separator), or null when none was made.
const char* TempDirectory_Get();
// Removes the temporary directory when this run made it.
void TempDirectory_Remove();
// "<temp folder><project>/", made on first use; null without a project name
// or when it cannot be made (or is not a private folder of this user).
const char* CacheDirectory_Get(const std::string& projectName);

bool Directory_Exists(const std::string& path);
bool Directory_Create(const std::string& path); // one level
bool Directory_CreateRecursive(const std::string& path);
// Deletes the folder and everything in it; links are removed, not followed.
bool Directory_Destroy(const std::string& path);
bool File_Exists(const std::string& path); // neither a folder nor a device
int File_Rename(const std::string& from, const std::string& to); // 0 on success
std::string Platform_GetCurrentDirectory();
// This program's own file (/proc/self/exe); empty when it cannot be read.
std::string Platform_ExecutablePath();

std::string Path_GetDrive(const std::string& path);     // "C:" or empty
std::string Path_GetExtension(const std::string& path); // ".gz" or empty
std::string Path_GetName(const std::string& path);      // after the last separator
