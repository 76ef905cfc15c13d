// Flex-panel descriptions: arbitrary text as the JSON description of a node.
// What builds is laid out for a size the first bytes choose, written back as
// a struct, built again from that struct and laid out again; every node is
// freed after each input.
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/value.h"
#include "files/json.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "world/flexpanel.h"
#include "world/json_service.h"

namespace
{

// A bad "data" member is a script error: the expected outcome of bad input.
void Build(FlexPanelNode* node, const char* text, const RValue* description)
{
    std::string message;
    try {
        if (text) FlexPanel_NodeFromJson(node, text, &message);
        else FlexPanel_NodeFromStruct(node, description, &message);
    } catch (const VVHVLException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartRuntime();
    if (!JsonService_IsInstalled()) JsonService_Install(JsonService{.parse = &JSONTextToRValue});
    FuzzInput in(data, size);
    const uint8_t sizes = in.Byte();
    const float width = (sizes & 0x80) ? NAN : static_cast<float>(sizes & 0x7F) * 8;
    const float height = (sizes & 0x40) ? NAN : static_cast<float>(sizes & 0x3F) * 8;
    const std::string text = in.Rest();
    FlexPanelNode* first = FlexPanel_CreateNode();
    Build(first, text.c_str(), nullptr);
    flex::CalculateLayout(&first->node, width, height, flex::kLTR);
    Held written;
    FlexPanel_NodeToStruct(first, &written.v);
    FlexPanelNode* second = FlexPanel_CreateNode();
    Build(second, nullptr, &written.v);
    flex::CalculateLayout(&second->node, width, height, flex::kRTL);
    FlexPanel_FreeAll();
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](uint8_t sizes, const std::string& body) { seeds.push_back(Fuzz_SeedOf(sizes, body)); };
    add(0x20, R"({"width":"50%","flexDirection":"row","gap":4,"nodes":[{"flexGrow":1},{"flexGrow":2,"margin":"3px"}]})");
    add(0x9F, R"({"flexWrap":"wrap","alignContent":"space-between","nodes":[{"width":40,"height":20},)"
              R"({"width":40,"height":20},{"width":40,"height":20,"positionType":"absolute","right":"10%"}]})");
    add(0xC0, R"({"name":"root","data":{"hp":1},"position":"absolute","aspectRatio":2,"minWidth":5,)"
              R"("maxHeight":"90%","flexBasis":"auto","nodes":[{"display":"none"},{"direction":"rtl","marginStart":2}]})");
    add(0x10, R"({"nodes":[{"nodes":[{"nodes":[{"justifyContent":"space-evenly","borderWidth":1}]}]}],"colour":1})");
    add(0x01, R"({"data":3,"nodes":5})");
}
