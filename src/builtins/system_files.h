// System-facing file helpers of the core library: fonts in the system font
// folder, the directory search behind file_find_first and the attribute
// query behind file_attributes.
//
// Invariants:
// - Names are mapped into their folders by the sandbox rules: no ".." part,
//   and absolute names only inside the folder.
// - Attribute bits use the values scripts know: 0x01 read-only, 0x02 hidden,
//   0x04 system, 0x10 directory, 0x20 archive (every plain file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The folder where this system keeps its font files.
extern const char* const kSystemFontFolder;
// Whether the font file exists in the system font folder, under the name or,
// when no file has exactly that name, with ".ttf" appended.
bool SystemFont_Exists(const char* name);
// That file's bytes in a memory-manager block with a terminating zero byte
// (size excludes it; MEM_FREE it), or null.
uint8_t* SystemFont_Load(const char* name, size_t* size);

// Adds to list the names matching both masks (paths already mapped into the
// save area and the game's folder; "*" and "?" match within the last part)
// whose kind the attribute flags want; never ".", ".." or a name already listed.
void FileFind_Collect(std::vector<std::string>& list, const char* saveAreaMask, const char* gameFolderMask,
                      int32_t attributes);
// The file's attribute bits (masked with 0x37), from the save area, else the
// game's folder; 0 when it exists in neither.
int32_t File_GetAttributes(const char* name);
