// inputscript: input scripts to the frame records of -playback and back.
//   inputscript build <script.txt> <out.rec>
//   inputscript text <in.rec> [out.txt]     (standard output without a name)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "input_script.h"

namespace {

// unique_ptr calls this for a non-null pointer only, so a File from a failed fopen needs no
// special care.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

int Fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "inputscript: %s: %s\n", where.c_str(), what.c_str());
    return 1;
}

// Parses the whole script before opening the output, so a refused script leaves a file already at
// outPath as it was.
int Build(const char* scriptPath, const char* outPath)
{
    File in(std::fopen(scriptPath, "rb"));
    if (!in) return Fail(scriptPath, std::strerror(errno));
    // One byte over the limit: a script that is too long arrives as kMaxScriptBytes + 1 bytes, so
    // Parse can tell it from one of exactly the limit.
    std::string text(InputScript::kMaxScriptBytes + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in.get()));
    if (std::ferror(in.get())) return Fail(scriptPath, std::strerror(errno));
    InputScript::Script script;
    std::string error;
    if (!InputScript::Parse(text, script, error)) return Fail(scriptPath, error);
    File out(std::fopen(outPath, "wb"));
    if (!out) return Fail(outPath, std::strerror(errno));
    if (!InputScript::WriteRecords(script, out.get(), error)) return Fail(outPath, error);
    // Buffered bytes may be written only here, so the result of the close counts. release() comes
    // first, or FileClose would close the file a second time.
    if (std::fclose(out.release()) != 0) return Fail(outPath, std::strerror(errno));
    return 0;
}

int Text(const char* recordPath, const char* outPath)
{
    File in(std::fopen(recordPath, "rb"));
    if (!in) return Fail(recordPath, std::strerror(errno));
    std::string text, error;
    if (!InputScript::RecordsToText(in.get(), text, error)) return Fail(recordPath, error);
    if (!outPath) {
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    File out(std::fopen(outPath, "wb"));
    // The tests run in order: a failed open skips the write, and a short write skips release(),
    // which leaves the close to FileClose.
    if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fclose(out.release()) != 0)
        return Fail(outPath, std::strerror(errno));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (verb == "text" && (argc == 3 || argc == 4)) return Text(argv[2], argc == 4 ? argv[3] : nullptr);
    std::fputs("usage: inputscript build <script.txt> <out.rec>\n"
               "       inputscript text <in.rec> [out.txt]\n",
               stderr);
    return 2;
}
