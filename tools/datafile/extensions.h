// Builder of the extension chunk EXTN: a package count and one record offset
// per package (0 for an empty slot); a package {label, name, version, further
// text, file list, option list}; a file {name, finalisation, initialisation,
// kind, function count, function offsets}; a function {name, id, kind,
// return type, external name, argument count, argument types}; an option
// {name, Base64 value, type}. Texts are offsets into the string pool.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct ExtFunctionDesc {
    OptText name{};
    uint32_t id = 0;
    uint32_t kind = 11;
    uint32_t returnType = 2;  // 1 text, else number
    OptText external{};
    std::vector<uint32_t> argumentTypes{};
};

struct ExtFileDesc {
    OptText fileName{};
    OptText final{};
    OptText init{};
    uint32_t kind = 1;
    std::vector<ExtFunctionDesc> functions{};
};

struct ExtOptionDesc {
    OptText name{};
    OptText value{}; // Base64 text
    uint32_t type = 2;
};

struct ExtPackageDesc {
    OptText label{};
    OptText name{};
    OptText version{};
    OptText further{};
    std::vector<std::optional<ExtFileDesc>> files{};     // nullopt: offset 0
    std::vector<std::optional<ExtOptionDesc>> options{}; // nullopt: offset 0
};

struct ExtnLabels {
    Label body{};
    std::vector<Label> packages{}; // invalid for empty slots
};

ExtnLabels AddExtn(Writer& w, const std::vector<std::optional<ExtPackageDesc>>& packages);

// The child-process library's package ("libxprocess", its six functions), as
// the game's data declares it: the runtime provides the library itself.
ExtPackageDesc ProcessLibraryPackage();

} // namespace DataFile
