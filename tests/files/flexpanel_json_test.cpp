// Flex-panel descriptions given as JSON text, parsed through the file area's
// JSON reader: the trees they build, texts that do not parse, and round trips
// through flexpanel_node_get_struct and json_stringify.
#include "files_support.h"

#include <string>

#include "core/object.h"
#include "files/json.h"
#include "world/flexpanel.h"
#include "world/flexpanel_builtins.h"
#include "world/json_service.h"
#include "support/builtin_routine.h"

namespace filestest {
namespace {

// Builds flex-panel trees from JSON text and checks them through the builtins, with
// JSONTextToRValue installed as the parser for the length of each test. CallValue keeps results as
// values, so that a node or struct can be passed on to the next call, and TextOf turns a node back
// into JSON. SetUp runs the base fixture first and TearDown runs it last, after the panels and the
// replaced service are gone.
class FlexPanelJsonTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        testsupport::RegisterOnce("flexpanel_create_node", &FlexPanel_RegisterBuiltins);
        JsonService_ReplaceForTest(JsonService{.parse = &JSONTextToRValue});
    }
    void TearDown() override
    {
        FlexPanel_FreeAll();
        JsonService_Reset();
        FilesTest::TearDown();
    }
    // The builtin's result; *error gets what it raised.
    Value CallValue(const char* name, std::vector<Value> args, std::string* error = nullptr)
    {
        Value out;
        bool raised = false;
        std::string text;
        callbyname::CallInto(name, args, *out.get(), &raised, &text);
        // Without an error pointer a raised error fails the test; a caller that expects one must
        // pass it.
        if (error) *error = text;
        else EXPECT_FALSE(raised) << name << ": " << text;
        return out;
    }
    // The JSON text of a node's struct.
    std::string TextOf(const Value& node)
    {
        Value s = CallValue("flexpanel_node_get_struct", {node});
        return RValue_GetText(CallValue("json_stringify", {s}).get());
    }
};

double Member(const Value& s, const char* name)
{
    // A missing object or member reads as -1, so a comparison with another number fails instead of
    // following a null pointer.
    RValue* cell = s.get()->obj ? s.get()->obj->FindMemberByName(name) : nullptr;
    return cell ? RValue_AsReal(cell) : -1;
}

TEST_F(FlexPanelJsonTest, ATextBuildsATree)
{
    const int32_t before = FlexPanel_NextId();
    Value root = CallValue("flexpanel_create_node", {Str(R"({"width":"50%","nodes":[{},{"name":"b"}]})")});
    // The root and its two children take one id each, the empty {} included.
    EXPECT_EQ(FlexPanel_NextId() - before, 3);
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {root}).num, 2);
    Value width = CallValue("flexpanel_node_style_get_width", {root});
    EXPECT_EQ(Member(width, "value"), 50);
    EXPECT_EQ(Member(width, "unit"), 2);
    EXPECT_EQ(Call("flexpanel_node_get_name", {CallValue("flexpanel_node_get_child", {root, Str("b")})}).text, "b");
}

TEST_F(FlexPanelJsonTest, TextThatDoesNotParseIsReportedAndTheNodeStays)
{
    const int32_t before = FlexPanel_NextId();
    std::string error;
    CallValue("flexpanel_create_node", {Str(R"({"width": )")}, &error);
    EXPECT_EQ(error.rfind("json parsing error - ", 0), 0u) << error;
    // The node takes its id before the text is parsed, so it is still there after the error.
    EXPECT_NE(FlexPanel_Get(before), nullptr);
    CallValue("flexpanel_create_node", {Str(R"({"nodes":[{"colour":"red"}]})")}, &error);
    EXPECT_EQ(error, "unknown flexpanel style key colour") << "an unknown key anywhere in the tree";
}

TEST_F(FlexPanelJsonTest, StructsRoundTripThroughJson)
{
    const char* const kTexts[] = {
        R"({"name":"panel","flexDirection":"row-reverse","flexWrap":"wrap","justifyContent":"space-around",)"
        R"("alignItems":"center","alignContent":"stretch","gap":3,"padding":"10%","borderLeft":2,)"
        R"("nodes":[{"flexGrow":1,"flexShrink":2,"flexBasis":"25%","minWidth":10,"maxHeight":"75.5%"},)"
        R"({"positionType":"absolute","right":4,"top":"5%","width":30,"aspectRatio":1.5,"display":"none"}]})",
        R"({"position":12,"direction":"rtl","alignSelf":"baseline","marginHorizontal":-3,"data":{"tag":"x"}})",
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        Value first = CallValue("flexpanel_create_node", {Str(text)});
        const std::string written = TextOf(first);
        Value second = CallValue("flexpanel_create_node", {Str(written.c_str())});
        // The two written texts are compared, not the source text, whose spelling may differ:
        // "10px" for instance is written back as 10.
        EXPECT_EQ(TextOf(second), written);
    }
    // What is written is only what differs from the defaults, and the same
    // keys the text gave.
    Value node = CallValue("flexpanel_create_node", {Str(R"({"minWidth":"10px","flexShrink":0,"gapRow":2})")});
    const std::string text = TextOf(node);
    EXPECT_NE(text.find(R"("minWidth":10)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("gapRow":2)"), std::string::npos) << text;
    // A flexShrink of 0 was given but equals the default, so it is left out.
    EXPECT_EQ(text.find("flexShrink"), std::string::npos) << text;
}

} // namespace
} // namespace filestest
