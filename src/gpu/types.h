// The software graphics device's vocabulary: result codes, formats, states and
// descriptions, numbered as the graphics layer's callers expect them.
//
// Invariants:
// - Every value below keeps the number the graphics layer writes and compares;
//   nothing here is renumbered.
// - Descriptions are plain data (compared byte for byte when state objects are
//   shared), so every padding byte is zero-initialised by the defaults.
#pragma once

#include <cstdint>

namespace gpu {

// ---- result codes ---------------------------------------------------------------------
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
// A success code that differs from S_OK, so a test against S_OK and a call to Succeeded disagree
// about it.
constexpr HRESULT S_FALSE = 1;
// Codes with the top bit set turn negative in the signed type: 0x80004005 becomes -2147467259.
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
// The top bit is clear, so this is a success status (142213121): an occluded present has still
// been carried out, and Failed is false for it.
constexpr HRESULT DXGI_STATUS_OCCLUDED = int32_t(0x087A0001u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = int32_t(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = int32_t(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = int32_t(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = int32_t(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = int32_t(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = int32_t(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = int32_t(0x887A000Au);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = int32_t(0x887A0022u);
// The sign alone decides, which is why HRESULT must stay a signed type.
inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

// ---- device creation ------------------------------------------------------------------
enum DriverType : int32_t {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};
// The top hexadecimal digit is the major version and the next one the minor, as in 0xA100 for
// 10.1, so a plain < orders the levels.
enum FeatureLevel : int32_t {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xA000,
    D3D_FEATURE_LEVEL_10_1 = 0xA100,
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
    D3D_FEATURE_LEVEL_11_1 = 0xB100,
};
constexpr uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr uint32_t D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800;
constexpr uint32_t D3D11_SDK_VERSION = 7;

// ---- formats ------------------------------------------------------------------------------
enum Format : int32_t {
    // Stands for no choice in the swap chain: a new chain takes B8G8R8A8 in its place, and
    // ResizeBuffers keeps the format it has.
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R32_FLOAT = 41,
    // The typeless form lets one texture be viewed as depth and stencil (45) while drawing and as
    // a readable 24-bit channel (46) when sampled.
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_R8_UNORM = 61,
    // The BC formats store blocks of 4 x 4 texels, 8 bytes each for BC1 and 16 for BC2, BC3 and
    // BC7. A 256 x 256 BC1 level is 64 x 64 blocks, or 32768 bytes, so size it by blocks and not
    // by texels.
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC3_UNORM = 77,
    // Channels are named from the lowest byte up: read as a little-endian word a texel is
    // 0xAARRGGBB, and opaque red is 0xFFFF0000.
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_BC7_UNORM = 98,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// ---- resources ----------------------------------------------------------------------------
enum Usage : int32_t {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};
// Bind flags are single bits joined with |; a swap chain's back buffer uses 0x20 | 0x8 = 0x28.
constexpr uint32_t D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr uint32_t D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t D3D11_BIND_RENDER_TARGET = 0x20;
constexpr uint32_t D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t D3D11_CPU_ACCESS_READ = 0x20000;

// These are plain numbers, not flags. Testing a value against D3D11_MAP_WRITE (2) misses
// WRITE_DISCARD (4), and testing against D3D11_MAP_READ (1) wrongly matches WRITE_NO_OVERWRITE
// (5).
enum MapType : int32_t {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
constexpr uint32_t D3D11_CLEAR_DEPTH = 0x1;
constexpr uint32_t D3D11_CLEAR_STENCIL = 0x2;

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};
struct Texture2DDesc {
    uint32_t width = 0, height = 0;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    Format format = DXGI_FORMAT_UNKNOWN;
    SampleDesc sampleDesc;
    Usage usage = D3D11_USAGE_DEFAULT;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};
struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = D3D11_USAGE_DEFAULT;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};
struct SubresourceData {
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;
    uint32_t sysMemSlicePitch = 0;
};
// Rows lie rowPitch bytes apart, which may be more than the texels of a row take, so step by the
// pitch and never by the width.
struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};
// Right, bottom and back are exclusive. The default back of 1 makes a two-dimensional region one
// slice deep, while left equal to right leaves the default box empty.
struct Box {
    uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};

enum ViewDimension : int32_t {
    VIEW_DIMENSION_TEXTURE2D = 0, // plain two-dimensional view
    VIEW_DIMENSION_TEXTURE2DMS = 1, // multisampled
};
struct ViewDesc {
    Format format = DXGI_FORMAT_UNKNOWN; // UNKNOWN: the texture's own
    ViewDimension viewDimension = VIEW_DIMENSION_TEXTURE2D;
    uint32_t mostDetailedMip = 0;
    // Compare with this value before doing arithmetic: added to mostDetailedMip 2 it wraps round
    // to 1.
    uint32_t mipLevels = uint32_t(-1); // -1: all from mostDetailedMip on
};

// ---- pipeline states ---------------------------------------------------------------------
enum Blend : int32_t {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    // The colour factor is min(source alpha, 1 - destination alpha), so 0.8 over 0.5 gives 0.5;
    // for the alpha channel it is 1.
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    // Numbers 12 and 13 are skipped, so a table indexed by Blend needs 16 entries.
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
enum BlendOp : int32_t {
    D3D11_BLEND_OP_ADD = 1,
    // Source minus destination; REV_SUBTRACT swaps them. Weighted terms of 0.75 and 0.25 give 0.5
    // here and -0.5 there.
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    // MIN and MAX compare the unweighted colours; the blend factors play no part.
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};
// The defaults work out to source x 1 + destination x 0, a plain overwrite. Each member takes four
// bytes, so there is no padding to upset a byte comparison.
struct RenderTargetBlendDesc {
    int32_t blendEnable = 0;
    Blend srcBlend = D3D11_BLEND_ONE;
    Blend destBlend = D3D11_BLEND_ZERO;
    BlendOp blendOpColour = D3D11_BLEND_OP_ADD;
    Blend srcBlendAlpha = D3D11_BLEND_ONE;
    Blend destBlendAlpha = D3D11_BLEND_ZERO;
    BlendOp blendOpAlpha = D3D11_BLEND_OP_ADD;
    uint32_t renderTargetWriteMask = 15; // red 1, green 2, blue 4, alpha 8
};
struct BlendDesc {
    int32_t alphaToCoverageEnable = 0;
    int32_t independentBlendEnable = 0;
    RenderTargetBlendDesc renderTarget[8];
};

// The value less one is a set of bits: 1 for less, 2 for equal, 4 for greater. LESS_EQUAL is 4, so
// 3 = 1 + 2; NOT_EQUAL is 6, so 5 = 1 + 4. The new value stands on the left of the comparison, the
// stored one on the right.
enum ComparisonFunc : int32_t {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};
// The SAT forms stop at the ends of the 8-bit range and the plain ones wrap: from 255, INCR_SAT
// stays at 255 and INCR gives 0.
enum StencilOp : int32_t {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};
enum DepthWriteMask : int32_t {
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};
// One operation runs per sample: the first when the stencil test fails, the second when only depth
// fails, the third when both pass. The defaults pass always and change nothing.
struct DepthStencilOpDesc {
    StencilOp stencilFailOp = D3D11_STENCIL_OP_KEEP;
    StencilOp stencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    StencilOp stencilPassOp = D3D11_STENCIL_OP_KEEP;
    ComparisonFunc stencilFunc = D3D11_COMPARISON_ALWAYS;
};
struct DepthStencilDesc {
    int32_t depthEnable = 1;
    DepthWriteMask depthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    ComparisonFunc depthFunc = D3D11_COMPARISON_LESS;
    int32_t stencilEnable = 0;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    // Names the two bytes that alignment would otherwise insert after the masks (offsets 18 and
    // 19), so they are initialised and equal descriptions compare equal.
    uint8_t pad[2] = {0, 0};
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum FillMode : int32_t {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};
enum CullMode : int32_t {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};
// By default clockwise triangles are front faces and the others are culled; setting
// frontCounterClockwise swaps which side cullMode removes.
struct RasterizerDesc {
    FillMode fillMode = D3D11_FILL_SOLID;
    CullMode cullMode = D3D11_CULL_BACK;
    int32_t frontCounterClockwise = 0;
    int32_t depthBias = 0;
    float depthBiasClamp = 0;
    float slopeScaledDepthBias = 0;
    int32_t depthClipEnable = 1;
    int32_t scissorEnable = 0;
    int32_t multisampleEnable = 0;
    int32_t antialiasedLineEnable = 0;
};

// Filter bits: 0x1 linear mip, 0x4 linear magnification, 0x10 linear
// minification; 0x55 anisotropic (filtered here as trilinear).
enum Filter : int32_t {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    // 0x55 is 0x40 + 0x15, so all three linear bits are set as well and tests of single bits
    // already see a trilinear filter.
    D3D11_FILTER_ANISOTROPIC = 0x55,
};
// For a coordinate of 1.25, wrap reads at 0.25, mirror at 0.75, clamp at the edge texel, and
// border takes borderColor.
enum TextureAddressMode : int32_t {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
};
struct SamplerDesc {
    // An integer and not a Filter, so it can hold combinations without a name, such as 0x14:
    // linear within a level, nearest between levels.
    int32_t filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    TextureAddressMode addressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    TextureAddressMode addressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    TextureAddressMode addressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    float mipLODBias = 0;
    uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = D3D11_COMPARISON_NEVER;
    float borderColor[4] = {0, 0, 0, 0};
    float minLOD = 0;
    // The largest finite float, in effect no upper limit on the mip level.
    float maxLOD = 3.402823466e38f;
};

enum PrimitiveTopology : int32_t {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    // Six vertices make two triangles as a list but four as a strip, where each vertex after the
    // second adds one.
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    // The software device's own: quads given by their four corners a, b, c,
    // d, each drawn as the triangle list a, b, c, c, d, a (a particle's
    // listing) would be, without the repeated corners' bytes.
    SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS = 64,
};

struct Viewport {
    float topLeftX = 0, topLeftY = 0, width = 0, height = 0;
    float minDepth = 0, maxDepth = 1;
};
// Right and bottom are exclusive, so the width is right - left: the default display gives 0, 0,
// 1920, 1080.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// ---- input layouts -------------------------------------------------------------------------
enum InputClassification : int32_t {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
struct InputElementDesc {
    // A borrowed pointer: equal names may sit at different addresses, so compare the text and not
    // the bytes of this struct.
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = DXGI_FORMAT_UNKNOWN;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    // Counts the instances drawn before the element advances, so 2 gives each pair of instances
    // the same data; it stays 0 for per-vertex data.
    uint32_t instanceDataStepRate = 0;
};

// ---- swap chains ---------------------------------------------------------------------------
enum SwapEffect : int32_t {
    // Only this effect lets Present exchange pixel storage with the back buffer; the sequential
    // one always copies.
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
};
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 2;

struct Rational {
    // A fraction, so that 60000/1001 can express 59.94 Hz. Presents are paced by the display's own
    // rate, not by this request.
    uint32_t numerator = 0, denominator = 1;
};
struct ModeDesc {
    uint32_t width = 0, height = 0;
    Rational refreshRate;
    Format format = DXGI_FORMAT_UNKNOWN;
    int32_t scanlineOrdering = 0;
    int32_t scaling = 0;
};
struct SwapChainDesc {
    ModeDesc bufferDesc;
    SampleDesc sampleDesc;
    uint32_t bufferUsage = 0;
    uint32_t bufferCount = 1;
    void* outputWindow = nullptr; // the platform's window object, or null for memory only
    int32_t windowed = 1;
    SwapEffect swapEffect = DXGI_SWAP_EFFECT_DISCARD;
    uint32_t flags = 0;
};
struct AdapterDesc {
    // Characters after the text are zero, and the members that follow fall on their natural
    // alignment without padding.
    char description[128] = "Holvane software adapter";
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
};
// Output::GetDesc fills in the coordinates only; the name and the attached flag keep these
// defaults for every output.
struct OutputDesc {
    char deviceName[32] = "Software output";
    Rect desktopCoordinates;
    int32_t attachedToDesktop = 1;
};

} // namespace gpu
