// The tag builtins of the resource family: asset_add_tags, asset_remove_tags,
// asset_has_tags, asset_has_any_tag, asset_clear_tags, asset_get_tags,
// tag_get_assets and tag_get_asset_ids, over the tag manager.
#include <optional>
#include <vector>

#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "runner/resource_builtins.h"
#include "runner/resource_groups.h"
#include "runner/tag_manager.h"

namespace {

// The kind that stands for "no kind given".
constexpr int32_t kAnyAssetKind = 255;

// One row of limits and messages for a builtin, read by AssetArg. The asset type is the last
// argument and may be left out, so in the rows below typeArg equals minArgs and is one less than
// maxArgs.
struct TagBuiltin {
    const char* countError;  // "... - wrong number of arguments"
    const char* typeError;   // "... - asset type argument is required"
    int minArgs, maxArgs;
    int typeArg;             // position of the optional asset type
};

// The asset that argument 0 names: index and kind; false after a reported error.
bool AssetArg(const TagBuiltin& b, int argc, RValue* args, int32_t& index, int32_t& kind)
{
    // Checked before args is touched: minArgs is at least 1 in the rows below, so args[0] exists
    // for the reads that follow.
    if (argc < b.minArgs || argc > b.maxArgs) {
        Runtime_ReportError("%s", b.countError);
        return false;
    }
    // For asset_add_tags typeArg is 2: two arguments leave typed false, three make it true, and
    // args[2] can then be read as the kind.
    const bool typed = argc > b.typeArg;
    // A name brings its kind from the lookup, and a type argument given along with it is not read.
    // An unknown name still answers true, with a negative index and no reported error, so callers
    // must test the index or pass it to a function that treats a negative one as having no tags.
    if (RValue_Kind(&args[0]) == RV_STRING) {
        index = Asset_FindByName(RValue_GetText(&args[0]), &kind);
        if (index < 0) kind = kAnyAssetKind;
        return true;
    }
    // A bare number does not say which kind of asset it counts, so it is refused without the type
    // argument.
    if (RValue_Kind(&args[0]) == RV_NUMBER && !typed) {
        Runtime_ReportError("%s", b.typeError);
        return false;
    }
    index = RValue_Kind(&args[0]) == RV_REF ? RValue_RefIndex(&args[0]) : Arg_GetInt32(args, 0);
    kind = typed ? Arg_GetInt32(args, b.typeArg) : kAnyAssetKind;
    return true;
}

constexpr TagBuiltin kAdd{"asset_add_tags() - wrong number of arguments",
                          "asset_add_tags() - asset type argument is required", 2, 3, 2};
constexpr TagBuiltin kRemove{"asset_remove_tags() - wrong number of arguments",
                             "asset_remove_tags() - asset type argument is required", 2, 3, 2};
constexpr TagBuiltin kHas{"asset_has_tag() - wrong number of arguments",
                          "asset_has_tag() - asset type argument is required", 2, 3, 2};
constexpr TagBuiltin kHasAny{"asset_has_any_tag() - wrong number of arguments",
                             "asset_has_any_tag() - asset type argument is required", 2, 3, 2};
// No tags argument here, so the optional type moves up to position 1.
constexpr TagBuiltin kClear{"asset_clear_tags() - wrong number of arguments",
                            "asset_clear_tags() - asset type argument is required", 1, 2, 1};
constexpr TagBuiltin kGet{"tag_get_assets() - wrong number of arguments",
                          "asset_get_tags() - asset type argument is required", 1, 2, 1};

// A template argument rather than a run-time one, so that each operation becomes a separate
// function that a table row can point to.
enum class TagOp { Add, Remove, Has, HasAny };

template <TagOp Op>
void F_AssetTagOp(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static constexpr const TagBuiltin& b = Op == TagOp::Add      ? kAdd
                                           : Op == TagOp::Remove ? kRemove
                                           : Op == TagOp::Has    ? kHas
                                                                 : kHasAny;
    static constexpr const char* kName = Op == TagOp::Add      ? "asset_add_tags"
                                         : Op == TagOp::Remove ? "asset_remove_tags"
                                         : Op == TagOp::Has    ? "asset_has_tags"
                                                               : "asset_has_any_tag";
    // Set before the first check, so the early returns below leave 0, the same answer as an
    // operation that changed or found nothing.
    RValue_AssignReal(&result, 0);
    int32_t index = -1, kind = kAnyAssetKind;
    if (!AssetArg(b, argc, args, index, kind)) return;
    // An unknown name ends adding and removing here. The two queries go on with the negative
    // index, for which TagManager_HasTags finds no list and answers false, so the result is still
    // 0.
    if (index < 0 && (Op == TagOp::Add || Op == TagOp::Remove)) return;
    std::optional<std::vector<const char*>> names = Resource_GetTagNamesArg(args, 1, kName);
    if (!names) return;
    // These pointers stay valid while names lives, which covers the calls below. The manager
    // compacts its own copy of the array, so names itself is left as it is.
    const char** texts = names->data();
    const int32_t count = int32_t(names->size());
    bool answer = false;
    switch (Op) {
    case TagOp::Add: answer = TagManager_AddTags(index, kind, texts, count); break;
    case TagOp::Remove: answer = TagManager_RemoveTags(index, kind, texts, count); break;
    case TagOp::Has: answer = TagManager_HasTags(index, kind, texts, count, true); break;
    case TagOp::HasAny: answer = TagManager_HasTags(index, kind, texts, count, false); break;
    }
    RValue_AssignReal(&result, answer ? 1 : 0);
}

void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0);
    int32_t index = -1, kind = kAnyAssetKind;
    // The index needs its own test because an unknown name passes AssetArg; the result then stays
    // 0.
    if (!AssetArg(kClear, argc, args, index, kind) || index < 0) return;
    // Answers 1 when the asset has a list, even one that was already empty.
    RValue_AssignReal(&result, TagManager_ClearTags(index, kind) ? 1 : 0);
}

// Puts a new array of strings into result. The old content is released first because the callers
// below fill result twice: with an empty array, which is what their early returns leave behind,
// and then with the real answer.
void StringArray(RValue& result, std::span<const char* const> texts)
{
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) RValue_InitString(result.arr->ItemAt(int32_t(i)), texts[i]);
}

void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    StringArray(result, {});
    int32_t index = -1, kind = kAnyAssetKind;
    if (!AssetArg(kGet, argc, args, index, kind)) return;
    // The span looks straight into the manager's list, so it is used up at once and not kept. An
    // unknown name or an asset without a list gives an empty span, hence an empty array.
    StringArray(result, TagManager_GetTags(index, kind));
}

void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    StringArray(result, {});
    if (argc != 1) return Runtime_ReportError("tag_get_assets() - wrong number of arguments");
    std::optional<std::vector<const char*>> names = Resource_GetTagNamesArg(args, 0, "tag_get_assets");
    if (!names) return;
    // The manager's vector is a temporary that lives until this statement ends, which is as long
    // as StringArray needs the span over it.
    StringArray(result, TagManager_GetAssets(names->data(), int32_t(names->size())));
}

// With the kind -1 each reference carries its own asset's kind, so it says
// which asset it names.
void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    StringArray(result, {});
    if (argc != 2) return Runtime_ReportError("tag_get_asset_ids() - wrong number of arguments");
    std::optional<std::vector<const char*>> names = Resource_GetTagNamesArg(args, 0, "tag_get_asset_ids");
    if (!names) return;
    const int32_t kind = Arg_GetInt32(args, 1);
    const std::vector<uint32_t> keys = TagManager_GetAssetIds(names->data(), int32_t(names->size()), kind);
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, int32_t(keys.size()));
    // A key holds the kind in its top 8 bits and the index in the low 24: key 0x05000011 becomes a
    // reference with tag kAssetRefTagBase + 5 and index 17.
    for (size_t i = 0; i < keys.size(); ++i)
        RValue_InitRefTag(result.arr->ItemAt(int32_t(i)), kAssetRefTagBase + (keys[i] >> 24),
                          int32_t(keys[i] & 0xFFFFFFu));
}

// Builtins get their ids from the order of registration, so moving or inserting a row can shift
// the ids of those after it.
constexpr BuiltinEntry kTagRows[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},
    {"asset_add_tags", F_AssetTagOp<TagOp::Add>, 2},
    {"asset_remove_tags", F_AssetTagOp<TagOp::Remove>, 2},
    {"asset_has_tags", F_AssetTagOp<TagOp::Has>, 2},
    {"asset_has_any_tag", F_AssetTagOp<TagOp::HasAny>, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},
};

} // namespace

void TagBuiltins_Register() { Code_Function_AddRows(kTagRows); }
