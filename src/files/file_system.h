// The file-system, file-name, command-line and environment builtins: tests,
// deletes, renames and copies (changing only the save area), folders, file
// search, attributes, name pieces, parameters and environment variables.
#pragma once

void FileSystem_RegisterBuiltins();
