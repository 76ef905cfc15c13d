/*
 * Turns script errors into exceptions and uncaught exceptions into an exit code.
 * Runtime_ReportError formats a message and Error_Raise adds the place and the call stack, then
 * throws the result of VM_MakeException. Copies of that exception share one counted report, which
 * also holds the struct that scripts see. An exception nobody catches reaches
 * Error_HandleUnhandled, which asks the game's handler first and otherwise passes a text to
 * Error_Show. The suppress and abort flags are shared by these paths and decide whether a report
 * is thrown, shown or dropped.
 */
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/err_stream.h"
#include "core/event_context.h"
#include "core/exception.h"
#include "core/array.h"
#include "core/object.h"
#include "core/gc.h"
#include "core/run_flags.h"
#include "platform/backend.h"
#include "platform/dialogs.h"
#include "platform/console.h"
#include "core/input_service.h"
#include "core/js_value.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_object.h"
#include "core/value_text.h"
#include "core/debugger_service.h"
#include "core/graphics_service.h"

bool g_bSuppressErrors = false;
bool g_bErrorPending = false;
// Set by each display that gets past the abort check in Error_Show, also when the user chose to
// ignore the error.
bool g_bErrorOccurred = false;
bool g_bAbortingOnError = false;
// Owns one reference, which Error_Show releases when it stores the next text.
RefString* g_pLastError = nullptr;
namespace {
// The global struct's member that holds the handler.
constexpr const char* kHandlerMember = "@@UnhandledExceptionHandler@@";
// Returned by address when no handler is stored, so callers of Error_UnhandledHandler get a value
// to test and never a null pointer.
const RValue s_noHandler = {{0.0}, 0, RV_UNDEFINED};
} // namespace

// Answers undefined also while there is no global object. The pointer refers to a value held
// elsewhere, so copy it before running anything that could change the handler.
const RValue* Error_UnhandledHandler()
{
    VVObjectBase* global = GC_GlobalObject();
    const RValue* v = global ? global->FindMemberByName(kHandlerMember) : nullptr;
    return v ? v : &s_noHandler;
}

void Error_SetUnhandledHandler(const RValue* handler)
{
    // Without a global object there is nowhere to keep the handler and the call does nothing.
    // Clearing stores undefined under the same name; the member is not removed.
    if (VVObjectBase* global = GC_GlobalObject()) global->AddRValue(kHandlerMember, handler);
}

void Error_ExceptionUnhandledHandler(RValue& result, int argc, RValue* args)
{
    // The previous handler must be read before the new one is stored, or the script would get back
    // the one it just passed. A call without arguments ends as a plain query.
    RValue_Assign(&result, Error_UnhandledHandler());
    if (argc < 1) return;
    const RValue* handler = &args[0];
    const uint32_t kind = RValue_Kind(handler);
    if (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL || kind == RV_REF) {
        // A builtin index or a script id stands for a method without bound self.
        const int32_t id = RValue_AsInt32(handler);
        RValue method;
        method.flags = 0;
        RValue_InitUndefined(&method);
        if (!ScriptObject_MakeFunctionMethod(&method, id)) {
            Runtime_ReportError("attempting to call invalid function with script index %d", id);
            // The return is needed because Runtime_ReportError comes back while errors are
            // suppressed. The previous handler then stays installed.
            return;
        }
        Error_SetUnhandledHandler(&method);
        RValue_FreeIfRef(&method);
        return;
    }
    // Undefined is let through and stored; Error_HandleUnhandled then finds nothing callable and
    // shows the report itself.
    if (kind != RV_UNDEFINED && !JS_IsCallable(handler)) {
        Runtime_ReportError("argument needs to be callable");
        return;
    }
    Error_SetUnhandledHandler(handler);
}

// ---- the exception ----------------------------------------------------------------------

// The report of a runtime error, shared by every copy of its exception.
struct ExceptionReport {
    HV_MEMORY_MANAGED;
    int32_t refs;
    RValue message;
    RValue longMessage;
    RValue script;
    int32_t line;
    int32_t frameCount;
    RValue* frames; // frameCount strings, innermost first
    RValue exceptionStruct; // the script-visible struct, kept alive while the report lives

    // Runs when the last exception sharing the report goes. The struct is released while
    // exceptionStruct still refers to it, and frameCount must match the number of filled frames
    // because it bounds the loop.
    ~ExceptionReport()
    {
        Exception_ReleaseStruct(&exceptionStruct);
        RValue_FreeIfRef(&exceptionStruct);
        RValue_Free(&message);
        RValue_Free(&longMessage);
        RValue_Free(&script);
        for (int32_t i = 0; i < frameCount; ++i) RValue_Free(&frames[i]);
        MEM_FREE(frames);
    }
};

namespace {
void ReportAddRef(ExceptionReport* r)
{
    if (r) ++r->refs;
}
// A null report is normal here: an exception made by a script's throw statement carries only its
// value.
void ReportRelease(ExceptionReport* r)
{
    if (r && --r->refs == 0) delete r;
}
// Overwrites v without releasing what it held, so it is meant for fresh storage only.
void MakeText(RValue* v, const char* text)
{
    v->flags = 0;
    RValue_InitString(v, text ? text : "");
}
} // namespace

VVHVLException::VVHVLException(const RValue& thrown) { RValue_CopyConstruct(&m_value, &thrown); }

VVHVLException::VVHVLException(const VVHVLException& other) : m_report(other.m_report)
{
    RValue_CopyConstruct(&m_value, &other.m_value);
    ReportAddRef(m_report);
}

VVHVLException& VVHVLException::operator=(const VVHVLException& other)
{
    if (this == &other) return *this;
    RValue_Assign(&m_value, &other.m_value);
    // The new report is counted before the old one is let go. When both sides already share a
    // report with refs at 2, the count goes 2, 3, 2 and does not come near zero.
    ReportAddRef(other.m_report);
    ReportRelease(m_report);
    m_report = other.m_report;
    return *this;
}

VVHVLException::~VVHVLException()
{
    RValue_FreeIfRef(&m_value);
    ReportRelease(m_report);
}

// The text belongs to the report, so the pointer is good only while some copy of the exception is
// alive.
const char* VVHVLException::Message() const { return m_report ? RValue_GetText(&m_report->message) : ""; }
const char* VVHVLException::LongMessage() const { return m_report ? RValue_GetText(&m_report->longMessage) : ""; }
const char* VVHVLException::Script() const { return m_report ? RValue_GetText(&m_report->script) : ""; }
int32_t VVHVLException::Line() const { return m_report ? m_report->line : 0; }
int32_t VVHVLException::StackTraceCount() const { return m_report ? m_report->frameCount : 0; }
const char* VVHVLException::StackTraceAt(int32_t i) const
{
    if (!m_report || i < 0 || i >= m_report->frameCount) return "";
    return RValue_GetText(&m_report->frames[i]);
}

VVHVLException VM_MakeException(const char* message, const char* longMessage, const char* script, int32_t line,
                                 const char* const* frames, int32_t frameCount)
{
    VVHVLException e;
    e.m_value.flags = 0;
    RValue_InitUndefined(&e.m_value);
    ExceptionReport* r = new ExceptionReport;
    // This first count belongs to e, which takes the pointer below without ReportAddRef. Counting
    // again there would keep the report from ever being deleted.
    r->refs = 1;
    MakeText(&r->message, message);
    MakeText(&r->longMessage, longMessage);
    MakeText(&r->script, script);
    r->line = line;
    if (frameCount < 0) frameCount = 0;
    // Cleared items read as numbers until filled, so a partial fill still releases cleanly.
    r->frames = frameCount ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * frameCount)) : nullptr;
    r->frameCount = frameCount;
    // Filled from the last element to the first.
    for (int32_t i = frameCount - 1; i >= 0; --i) MakeText(&r->frames[i], frames[i]);
    Exception_MakeStruct(&r->exceptionStruct, message, longMessage, script, line, frames, frameCount);
    // The struct becomes the thrown value, so a script's catch receives it, while the report keeps
    // its own hold for as long as any copy lives.
    RValue_Assign(&e.m_value, &r->exceptionStruct);
    e.m_report = r;
    return e;
}

// ---- reporting ----------------------------------------------------------------------------

void Runtime_ReportError(const char* fmt, ...)
{
    // Checked before any formatting. The caller gets control back in this case, so code after a
    // report must still return or carry on with a usable value.
    if (g_bSuppressErrors) {
        g_bErrorPending = true;
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    // With noThrow false Error_Raise leaves by its throw, and the abort argument plays no part.
    Error_Raise(message, true, false);
}

void Runtime_ReportErrorText(const char* text) { Runtime_ReportError("%s", text ? text : ""); }

namespace {

// The frame texts of the compiled call stack, innermost first.
class FrameTexts {
public:
    FrameTexts()
    {
        // The list is walked twice, first to size the array and then to fill it, so it must not
        // change in between. With no frames the array stays null and the count 0.
        for (ScriptStackFrame* f = *g_ppScriptStackHead; f; f = f->previous) ++m_count;
        m_texts = m_count ? static_cast<char**>(MEM_ALLOC(sizeof(char*) * m_count)) : nullptr;
        int i = 0;
        for (ScriptStackFrame* f = *g_ppScriptStackHead; f; f = f->previous, ++i) {
            TErrStreamConsole s;
            // A negative line means the frame has none, and its text is then the bare name.
            if (f->line >= 0) s.Printf("%s (line %d)", f->name ? f->name : "", f->line);
            else s.Printf("%s", f->name ? f->name : "");
            m_texts[i] = VM_StrDup(s.Text());
        }
    }
    ~FrameTexts()
    {
        for (int i = 0; i < m_count; ++i) MEM_FREE(m_texts[i]);
        MEM_FREE(m_texts);
    }
    FrameTexts(const FrameTexts&) = delete;
    FrameTexts& operator=(const FrameTexts&) = delete;
    const char* const* Texts() const { return m_texts; }
    int Count() const { return m_count; }

private:
    char** m_texts = nullptr;
    int m_count = 0;
};

// The report header for the current event context.
void FormatHeader(char* out, size_t size, const char* message, int actionNumber)
{
    // The kind of event decides the wording, and only the last two forms use actionNumber.
    // EVENT_TYPE_NONE is worded as a shader compilation. Texts longer than the buffer are cut by
    // snprintf.
    switch (g_CurrentEventType) {
    case EVENT_TYPE_ROOM_CREATION:
        std::snprintf(out, size, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      EventContext_RoomName(g_CurrentRoomIndex), message);
        break;
    case EVENT_TYPE_NONE: {
        const char* prefix = GraphicsService_Get().shaderIsFragmentStage() ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                      : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        std::snprintf(out, size, "%s%s\n\n\n%s\n", prefix, GraphicsService_Get().shaderCompilingName(), message);
        break;
    }
    case EVENT_TYPE_TIMELINE:
        std::snprintf(out, size, "%sERROR in action number %d\nat time step%d of time line %s:\n%s", "", actionNumber,
                      g_CurrentEventSubtype, EventContext_TimelineName(g_CurrentObjectIndex), message);
        break;
    default:
        std::snprintf(out, size, "%sERROR in action number %d\nof %s for object %s:\n%s", "", actionNumber,
                      EventContext_DisplayName(g_CurrentEventType, g_CurrentEventSubtype),
                      Object_GetName(g_CurrentObjectIndex), message);
        break;
    }
}

// The action number of a code unit: the number ending an object event's
// name ("hvl_Object_obj_console_Step_0" gives 0), else 1.
int ActionNumberOf(const char* name)
{
    // Names without this prefix, such as those of scripts, count as action 1.
    if (std::strncmp(name, "hvl_Object", 10) != 0) return 1;
    const char* end = name + std::strlen(name);
    // Scans backwards from the end, so digits inside the object's name do not matter:
    // "hvl_Object_obj_2_Alarm_11" gives 11. If the name ends in no digit, digits stays at end and
    // the answer is 1.
    const char* digits = end;
    while (digits > name && *(digits - 1) >= '0' && *(digits - 1) <= '9') --digits;
    return digits < end ? std::atoi(digits) : 1;
}

} // namespace

char* Error_CallStackText()
{
    FrameTexts frames;
    size_t size = 1;
    for (int i = 0; i < frames.Count(); ++i) size += std::strlen(frames.Texts()[i]) + 1;
    char* text = static_cast<char*>(MEM_ALLOC(size));
    char* cursor = text;
    for (int i = 0; i < frames.Count(); ++i) {
        const size_t n = std::strlen(frames.Texts()[i]);
        std::memcpy(cursor, frames.Texts()[i], n);
        cursor += n;
        *cursor++ = '\n';
    }
    *cursor = '\0';
    return text;
}

void Error_Raise(const char* message, bool abort, bool noThrow)
{
    if (!message) message = "";
    // Running byte code with a line table places the error (and gives its
    // frames their lines); compiled code gives no line.
    const char* codeName = nullptr;
    const int32_t codeLine = VM_UpdateFrameLines(&codeName);
    // A negative codeLine means no line is known: the action number falls back to 1 and the line
    // to 0.
    const int actionNumber = codeLine >= 0 ? ActionNumberOf(codeName) : 1;
    const int32_t line = codeLine >= 0 ? codeLine : 0;
    ScriptStackFrame* head = *g_ppScriptStackHead;
    // The innermost named stack frame wins, then the running byte code unit, then a fixed word, so
    // the exception's script text is never null.
    const char* script = (head && head->name) ? head->name : codeName ? codeName : "unknown";

    // Must come after VM_UpdateFrameLines, because the constructor turns the frames' lines into
    // text at once and does not look at them again.
    FrameTexts frames;
    const size_t kHeaderSize = 32768;
    char* header = static_cast<char*>(MEM_ALLOC(kHeaderSize));
    FormatHeader(header, kHeaderSize, message, actionNumber);
    TErrStreamConsole longMessage;
    longMessage.Printf("%s\n", header);
    MEM_FREE(header);
    // Units carry no source text, so the line's text is never known.
    // The line is the running unit's: the place names that unit, also when
    // the innermost frame is a builtin it called.
    if (codeLine >= 0) longMessage.Printf(" at %s (line %d) - %s\n", codeName, line, "<unknown source line>");
    else if (codeName) longMessage.Printf("at %s\n", codeName);

    // VM_MakeException reads longMessage and frames before the throw unwinds this function and
    // frees them. The header buffer is a plain allocation, which is why it is freed earlier.
    if (!noThrow)
        throw VM_MakeException(message, longMessage.Text(), script, line, frames.Texts(), frames.Count());
    Error_Show(longMessage.Text(), abort);
}

void Error_Show(const char* text, bool abort)
{
    // After an abort has been decided, later errors during the shutdown open no more dialogs and
    // do not replace the last error text.
    if (g_bAbortingOnError) return;
    if (!text) text = "";
    if (g_OptionErrorsFatal) abort = true;
    if (!g_CommandLineHeadless && !g_CommandLineNoErrors) {
        bool allowIgnore = !abort;
        bool chosen = Error_ShowDialog(text, allowIgnore);
        // The answer counts only when ignoring was on offer. Error_ShowDialog answers false while
        // a debugger is connected, and taking that for an error that must abort would let the game
        // run on.
        if (allowIgnore) abort = chosen;
    }
    InputService_Get().clear(); // keyboard and mouse state
    // The old string is released last, so the global never refers to a released string, and text
    // may even point into the old one.
    RefString* old = g_pLastError;
    g_pLastError = RefString_New(text);
    if (old) RefString_Release(old);
    if (!g_bSuppressErrors) g_DebugConsole.Output("ERROR!!! :: %s\n", text);
    g_bErrorOccurred = true;
    if (abort) {
        // Aborting only requests the end: the flag, the room request and the quit message are set,
        // and control still returns to the caller.
        g_bAbortingOnError = true;
        g_NewRoomRequest = -400;
        Platform_Backend().PostQuit();
    }
}

char* Error_FormatDialogText(const char* text)
{
    if (!text) text = "";
    size_t len = std::strlen(text);
    // Doubling covers a text made only of line breaks, but not one full of tabs, which grow
    // sevenfold. With 100 tabs the size is 456, and the result is cut at 455 characters.
    size_t size = len * 2 + 256;
    char* out = static_cast<char*>(MEM_ALLOC(size));
    size_t o = 0;
    auto put = [&](const char* s, size_t n) {
        // Leaves one byte for the terminator, so o never passes size - 1 and the subtraction
        // cannot wrap.
        if (o + n >= size) n = size - 1 - o; // cut to fit
        std::memcpy(out + o, s, n);
        o += n;
    };
    put("\r\n", 2);
    put("___________________________________________", 43);
    put("\r\n", 2);
    for (size_t i = 0; i < len && o + 1 < size; ++i) {
        char c = text[i];
        if (c == '\t') {
            put("       ", 7);
        } else if (c == '\r' || c == '\n') {
            put("\r\n", 2);
            // Skips the second character of a pair, so "\r\n" gives one break, but so does "\n\n";
            // three "\n" give two. Looking one ahead stays in bounds because the text ends in a
            // zero.
            if (text[i + 1] == '\r' || text[i + 1] == '\n') ++i;
        } else {
            put(&c, 1);
        }
    }
    out[o] = '\0';
    return out;
}

bool Error_ShowDialog(const char* text, bool allowIgnore)
{
    char* dialogText = Error_FormatDialogText(text);
    bool abort;
    if (DebuggerService_Get().isConnected()) {
        // With a debugger connected the text goes there and no dialog opens; the answer false lets
        // the game continue unless the caller had already decided to abort.
        DebuggerService_Get().showError(dialogText);
        abort = false;
    } else {
        // The platform's "Code Error" dialog: Abort answers 1, Ignore 0.
        g_ErrorForm.message = dialogText;
        g_ErrorForm.ignoreAllowed = allowIgnore;
        // Any answer other than Ignore counts as abort.
        abort = ErrorForm_Show() != kErrorDialogIgnore;
    }
    MEM_FREE(dialogText);
    return abort;
}

int Error_HandleUnhandled(const VVHVLException& e)
{
    if (JS_IsCallable(Error_UnhandledHandler())) {
        // The game's handler answers the exit code; it runs with the global
        // object as self and other.
        CInstance* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
        RValue result;
        result.flags = 0;
        // Exit code 1 is the starting answer, used if the call leaves result as it is.
        RValue_InitReal(&result, 1.0);
        RValue argument;
        argument.flags = 0;
        RValue_InitUndefined(&argument);
        RValue_CopyConstruct(&argument, &e.Value());
        RValue* args[1] = {&argument};
        RValue handler;
        handler.flags = 0;
        RValue_InitUndefined(&handler);
        // The handler may install another one while it runs. This copy keeps the running method
        // referenced even if the global struct lets go of it.
        RValue_CopyConstruct(&handler, Error_UnhandledHandler());
        bool handled = true;
        try {
            VM_CallMethodValue(global, global, result, 1, &handler, args);
        } catch (const VVHVLException&) {
            // A handler that throws cannot answer: the original report is shown.
            handled = false;
        }
        // Errors are silenced before the answer is read, so an answer that is
        // not a number reads quietly instead of raising.
        g_bSuppressErrors = handled;
        const int code = handled ? RValue_AsInt32(&result) : 1;
        RValue_Free(&handler);
        RValue_Free(&argument);
        RValue_Free(&result);
        if (handled) return code;
    }
    TErrStreamConsole report;
    // An exception struct reports its members as they are now, also when a
    // script caught it and threw it on (then the thrown value is the struct).
    if (Exception_IsStruct(&e.Value())) {
        VVObjectBase* exception = e.Value().obj;
        char hashes[93];
        std::memset(hashes, '#', 92);
        hashes[92] = '\0';
        report.Printf("%s\n", hashes);
        // Scripts can change or remove the struct's members, so a missing long message is left out
        // and the report goes on.
        const RValue* longMessage = exception->FindMemberByName("longMessage");
        if (longMessage) report.Printf("%s", ValueText(longMessage).Text());
        report.Printf("%s\n", hashes);
        const RValue* trace = exception->FindMemberByName("stacktrace");
        // The trace is listed only while it is still a real array; if a script replaced it with
        // something else, the report ends after the second row of hashes.
        if (trace && RValue_Kind(trace) == RV_ARRAY && trace->arr)
            for (int32_t i = 0; i < trace->arr->length; ++i)
                report.Printf("%s\n", ValueText(&trace->arr->items[i]).Text());
    } else {
        ValueText text(&e.Value());
        report.Printf("%s\n", text.Text());
    }
    // Passing abort as true means no Ignore choice is offered. With a debugger connected or the
    // dialog switched off, the abort still goes through.
    Error_Show(report.Text(), true);
    return 1;
}

void VM_ReportUnhandledException(const VVHVLException& e)
{
    int code = Error_HandleUnhandled(e);
    g_GameExitCode = code;
    // The process ends here and does not wait for the quit message Error_Show may have posted.
    // std::exit does not unwind the stack, so destructors of the callers' locals do not run.
    std::exit(code);
}
