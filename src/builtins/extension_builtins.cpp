/*
 * Checks and unpacks script arguments for the extension and native-library builtins, then hands
 * the work to the ExtensionService; no package or library state is kept here. Package queries
 * first turn a name into an index through findPackage, and a negative index ends the query. A
 * native function is first defined, which yields an id, and then called with that id as the
 * leading argument. The Extension_Get functions serve native callers instead: they take C strings,
 * accept null names and return text as a nursery copy, so it does not hang on the local value it
 * was read from.
 */
#include "builtins/extension_builtins.h"

#include <cstring>

#include "builtins/argpad.h"
#include "builtins/callback.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/nursery.h"
#include "core/value.h"
#include "core/extension_service.h"

namespace {

// Also the size of the kinds array in F_ExternalDefine, so the count must be checked against it
// before that array is filled.
constexpr int32_t kMaxExternalArguments = 16;

// The package named by argument 0 after the exact-count check; -1 when none
// (the result stays undefined).
int32_t PackageOf(int argc, RValue* args, int wanted, const char* message)
{
    // A wrong count and an unknown name both come back negative, but only the wrong count is
    // reported as an error here.
    if (argc != wanted) {
        Runtime_ReportErrorText(message);
        return -1;
    }
    return ExtensionService_Get().findPackage(Arg_GetString(args, 0));
}

void F_ExtensionExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportErrorText("extension_exists() - requires one argument to be passed in");
        return;
    }
    RValue_AssignReal(&result, ExtensionService_Get().findPackage(Arg_GetString(args, 0)) >= 0 ? 1 : 0);
}

// One body serves four builtins. Which picks both the message and the service call, so the message
// table, the switch and the registrations must keep the same order: 0 version, 1 option count, 2
// option names, 3 options.
template <int Which>
void F_ExtensionQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const kMessages[] = {
        "extension_get_version() - requires one argument to be passed in",
        "extension_get_option_count() - requires one argument to be passed in",
        "extension_get_option_names() - requires one argument to be passed in",
        "extension_get_options() - requires one argument to be passed in",
    };
    const int32_t package = PackageOf(argc, args, 1, kMessages[Which]);
    if (package < 0) return;
    // Set before the call, so a service entry that writes nothing still answers undefined.
    RValue_SetUndefined(&result);
    const ExtensionService& extensions = ExtensionService_Get();
    switch (Which) {
    case 0: extensions.packageVersion(package, &result); break;
    case 1: extensions.optionCount(package, &result); break;
    case 2: extensions.optionNames(package, &result); break;
    default: extensions.options(package, &result); break;
    }
}

void F_ExtensionGetOptionValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package =
        PackageOf(argc, args, 2, "extension_get_option_value() - requires two arguments to be passed in");
    if (package < 0) return;
    RValue_SetUndefined(&result);
    ExtensionService_Get().optionValue(package, Arg_GetString(args, 1), &result);
}

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Sandbox_RefusedInWallpaper("external_define")) return;
    // Every return from here on answers -1 unless an id replaces it.
    RValue_AssignReal(&result, -1);
    // Argument 4 holds the parameter count and is read next, so at least five arguments must be
    // present.
    if (argc <= 4) {
        Runtime_ReportError("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t n = Arg_GetInt32(args, 4);
    // Five fixed arguments are followed by one type per parameter, so two parameters need argc 7.
    // The sum is made in 64 bits so a huge count cannot overflow, and since argc is at least 5
    // here, a negative count cannot match either.
    if (static_cast<int64_t>(n) + 5 != argc) {
        Runtime_ReportError("Wrong number of arguments to external_define()");
        return;
    }
    if (n > kMaxExternalArguments) {
        Runtime_ReportError("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t kinds[kMaxExternalArguments] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = Arg_GetInt32(args, 5 + i);
        // With four parameters or fewer any type is passed on; from five up, each must be 0.
        if (n > 4 && type != 0) {
            Runtime_ReportError("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        kinds[i] = type;
    }
    const char* dll = Arg_GetString(args, 0);
    const char* function = Arg_GetString(args, 1);
    const int32_t callType = Arg_GetInt32(args, 2);
    // Only the exact value 1 asks for a string result.
    const bool stringResult = Arg_GetInt32(args, 3) == 1;
    const int32_t id = ExtensionService_Get().defineExternal(dll, function, callType, n, kinds, stringResult);
    RValue_AssignReal(&result, id);
    if (id == -1) Runtime_ReportError("Error defining an external function.");
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (Sandbox_RefusedInWallpaper("external_call")) return;
    ArgPad<1> a(argc, args);
    const int32_t id = Arg_GetInt32(a.get(), 0);
    // A failed external_define answers -1; passing that on as an id ends here without reaching the
    // service.
    if (id < 0) {
        RValue_AssignReal(&result, -1);
        return;
    }
    RValue_SetUndefined(&result);
    // The id is not passed on: with argc 3 the function gets two arguments starting at args + 1,
    // and with the id alone it gets a count of 0 and a null pointer.
    ExtensionService_Get().callFunction(self, other, id, argc > 0 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr, result);
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Sandbox_RefusedInWallpaper("external_free")) return;
    ArgPad<1> a(argc, args);
    ExtensionService_Get().freeLibrary(Arg_GetString(a.get(), 0));
}

// A scratch copy of a value's text (null for undefined).
const char* ScratchText(const RValue* v)
{
    // Tested before the conversion, so a missing value stays distinct from an empty text.
    if (RValue_Kind(v) == RV_UNDEFINED) return nullptr;
    const char* text = Arg_GetString(v, 0);
    // The terminator is counted in. When the nursery gives no memory the caller gets null, the
    // same answer as for an undefined value.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Nursery_Alloc(static_cast<uint32_t>(n)));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

} // namespace

const char* Extension_GetVersionByName(const char* package)
{
    const int32_t index = package ? ExtensionService_Get().findPackage(package) : -1;
    if (index < 0) return nullptr;
    HeldValue v;
    ExtensionService_Get().packageVersion(index, v.get());
    return ScratchText(v.get());
}

void Extension_GetOptionByName(const char* package, const char* option, RValue* out)
{
    // Written first, so a null name or an unknown package leaves out undefined rather than holding
    // its earlier value.
    RValue_SetUndefined(out);
    const int32_t index = package ? ExtensionService_Get().findPackage(package) : -1;
    if (index >= 0 && option) ExtensionService_Get().optionValue(index, option, out);
}

double Extension_GetOptionReal(const char* package, const char* option)
{
    HeldValue v;
    Extension_GetOptionByName(package, option, v.get());
    // The caller is an extension's native code, through which no script
    // error may pass: a value that does not read as a number answers 0.
    double d = 0.0;
    switch (RValue_Kind(v.get())) {
    case RV_NUMBER:
    case RV_BOOL:
        return v.get()->val;
    case RV_INT32:
    case RV_INT64:
        return RValue_AsReal(v.get());
    case RV_STRING:
        // d is used only when the whole parse reports success.
        return Text_ParseReal(RValue_GetText(v.get()), &d) ? d : 0.0;
    default:
        return 0.0;
    }
}

const char* Extension_GetOptionText(const char* package, const char* option)
{
    HeldValue v;
    Extension_GetOptionByName(package, option, v.get());
    return ScratchText(v.get());
}

void ExtensionBuiltins_Register()
{
    // The first two are registered with -1 because their argument count varies with the native
    // function; they work from argc themselves.
    Code_Function_Add("external_define", F_ExternalDefine, -1);
    Code_Function_Add("external_call", F_ExternalCall, -1);
    Code_Function_Add("external_free", F_ExternalFree, 1);
    Code_Function_Add("extension_exists", F_ExtensionExists, 1);
    Code_Function_Add("extension_get_version", F_ExtensionQuery<0>, 1);
    Code_Function_Add("extension_get_option_count", F_ExtensionQuery<1>, 1);
    Code_Function_Add("extension_get_option_names", F_ExtensionQuery<2>, 1);
    Code_Function_Add("extension_get_options", F_ExtensionQuery<3>, 1);
    Code_Function_Add("extension_get_option_value", F_ExtensionGetOptionValue, 2);
}
