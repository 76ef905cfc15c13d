/*
 * Writes extension packages as nested records, from package to file to function, with options
 * beside the files. At each level OffsetTable writes a count and zeroed slots, the records are
 * appended behind them, and SetRef then fills the slots. Empty packages, files and options keep
 * the offset 0. ProcessLibraryPackage only builds a description, which a caller can hand to
 * AddExtn.
 */
#include "datafile/extensions.h"

namespace DataFile {

namespace {

// A count and a table of offsets, filled as the records are written.
uint32_t OffsetTable(Chunk& c, size_t count)
{
    c.U32(static_cast<uint32_t>(count));
    return c.Zeros(4 * count).offset;
}

// The label of the first word stands for the whole record, so the name has to be written first.
Label FunctionRecord(Chunk& c, const ExtFunctionDesc& f)
{
    const Label record = c.Text(f.name);
    c.U32(f.id);
    c.U32(f.kind);
    c.U32(f.returnType);
    c.Text(f.external);
    c.U32(static_cast<uint32_t>(f.argumentTypes.size()));
    for (uint32_t t : f.argumentTypes) c.U32(t);
    return record;
}

Label FileRecord(Chunk& c, const ExtFileDesc& file)
{
    const Label record = c.Text(file.fileName);
    c.Text(file.final);
    c.Text(file.init);
    c.U32(file.kind);
    // The whole table is reserved before the first function is written, which keeps its slots
    // contiguous while the records, of varying length, follow.
    const uint32_t table = OffsetTable(c, file.functions.size());
    for (size_t i = 0; i < file.functions.size(); ++i)
        c.SetRef(table + 4 * static_cast<uint32_t>(i), FunctionRecord(c, file.functions[i]));
    return record;
}

} // namespace

ExtnLabels AddExtn(Writer& w, const std::vector<std::optional<ExtPackageDesc>>& packages)
{
    Chunk& c = w.Add("EXTN");
    ExtnLabels labels;
    labels.body = c.Here();
    const uint32_t table = OffsetTable(c, packages.size());
    labels.packages.resize(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        if (!packages[i]) continue;
        const ExtPackageDesc& p = *packages[i];
        const Label record = c.Text(p.label);
        c.Text(p.name);
        c.Text(p.version);
        c.Text(p.further);
        // Both list offsets are reserved together because the option list's position is known only
        // once the files and their functions are written.
        const uint32_t lists = c.Zeros(8).offset; // file list, option list
        // Taken before OffsetTable runs, so the reference names the count word and not the first
        // slot. If `lists` is 40, the file count is at 48 and its slots start at 52.
        c.SetRef(lists, c.Here());
        const uint32_t files = OffsetTable(c, p.files.size());
        for (size_t k = 0; k < p.files.size(); ++k)
            if (p.files[k]) c.SetRef(files + 4 * static_cast<uint32_t>(k), FileRecord(c, *p.files[k]));
        // An empty option list still gets an offset, which leads to a count of 0.
        c.SetRef(lists + 4, c.Here());
        const uint32_t options = OffsetTable(c, p.options.size());
        for (size_t k = 0; k < p.options.size(); ++k) {
            if (!p.options[k]) continue;
            const Label option = c.Text(p.options[k]->name);
            c.Text(p.options[k]->value);
            c.U32(p.options[k]->type);
            c.SetRef(options + 4 * static_cast<uint32_t>(k), option);
        }
        labels.packages[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}


// The process library's package, as the game data declares it: the runtime
// provides the library itself.
ExtPackageDesc ProcessLibraryPackage()
{
    // The external name equals the visible one, `kind` keeps its default, and the return type is a
    // number unless a fourth argument says otherwise, as the 1 (text) for reading standard output
    // does.
    auto fn = [](const char* name, uint32_t id, std::vector<uint32_t> args, uint32_t returns = 2) {
        ExtFunctionDesc f;
        f.name = name;
        f.external = name;
        f.id = id;
        f.argumentTypes = std::move(args);
        f.returnType = returns;
        return f;
    };
    ExtFileDesc file;
    file.fileName = "libxprocess.dll";
    file.functions = {fn("ProcessExecuteAsync", 0, {1}),
                      fn("CompletionStatusFromExecutedProcess", 1, {2}),
                      fn("ExecutedProcessWriteToStandardInput", 2, {2, 1}),
                      fn("ExecutedProcessReadFromStandardOutput", 3, {2}, 1),
                      fn("FreeExecutedProcessStandardInput", 4, {2}),
                      fn("FreeExecutedProcessStandardOutput", 5, {2})};
    ExtPackageDesc package;
    package.label = "libxprocess";
    package.name = "libxprocess";
    package.version = "1.0.0";
    package.files = {file};
    return package;
}

} // namespace DataFile
