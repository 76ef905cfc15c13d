// Numbers of the device layer: states, parameters, errors and buffer formats.
// Values are those of the common 3D-audio interface where the meaning is the
// same; the layer's own states and parameters follow them.
//
// Invariants:
// - FormatChannels and FormatBytesPerSample answer 0 for exactly the same
//   values, those that name no format, so a frame size of 0 marks an unknown
//   format.
// - Buffers hold only the mono and stereo formats (ALbuffer_IsMonoOrStereo);
//   the wider ones describe output devices.
#pragma once

#include <cstdint>

// States and source types.
constexpr uint32_t AL_INITIAL = 0x1011, AL_PLAYING = 0x1012, AL_PAUSED = 0x1013, AL_STOPPED = 0x1014,
                   AL_WAITING = 0x101A, AL_STOPPING = 0x101B;
constexpr uint32_t AL_STATIC = 0x1028, AL_STREAMING = 0x1029, AL_UNDETERMINED = 0x1030;

// Errors.
constexpr uint32_t AL_NO_ERROR = 0, AL_INVALID_NAME = 0xA001, AL_INVALID_ENUM = 0xA002, AL_INVALID_VALUE = 0xA003,
                   AL_INVALID_OPERATION = 0xA004, AL_OUT_OF_MEMORY = 0xA005;

// Source and listener parameters.
constexpr uint32_t AL_SOURCE_RELATIVE = 0x202, AL_CONE_INNER_ANGLE = 0x1001, AL_CONE_OUTER_ANGLE = 0x1002,
                   AL_PITCH = 0x1003, AL_POSITION = 0x1004, AL_DIRECTION = 0x1005, AL_VELOCITY = 0x1006,
                   AL_LOOPING = 0x1007, AL_BUFFER = 0x1009, AL_GAIN = 0x100A, AL_MIN_GAIN = 0x100D,
                   AL_MAX_GAIN = 0x100E, AL_ORIENTATION = 0x100F, AL_SOURCE_STATE = 0x1010,
                   AL_BUFFERS_QUEUED = 0x1015, AL_BUFFERS_PROCESSED = 0x1016, AL_LOOP_START_SEC = 0x1018,
                   AL_LOOP_END_SEC = 0x1019, AL_PENDING_STATE = 0x101C, AL_REFERENCE_DISTANCE = 0x1020,
                   AL_ROLLOFF_FACTOR = 0x1021, AL_CONE_OUTER_GAIN = 0x1022, AL_MAX_DISTANCE = 0x1023,
                   AL_SEC_OFFSET = 0x1024, AL_SAMPLE_OFFSET = 0x1025, AL_BYTE_OFFSET = 0x1026,
                   AL_SOURCE_TYPE = 0x1027, AL_SOURCE_BUS = 0x102A, AL_SOURCE_BUFFER_QUEUE = 0x102B,
                   AL_SYNC_LEADER = 0x102C, AL_BUFFER_NOTIFICATIONS = 0x102D, AL_DOPPLER_FACTOR = 0xC000,
                   AL_DISTANCE_MODEL = 0xD000, AL_DIRECT_GAIN_ONLY = 0xE000;

// Distance models.
constexpr uint32_t AL_INVERSE_DISTANCE = 0xD001, AL_INVERSE_DISTANCE_CLAMPED = 0xD002,
                   AL_LINEAR_DISTANCE = 0xD003, AL_LINEAR_DISTANCE_CLAMPED = 0xD004,
                   AL_EXPONENT_DISTANCE = 0xD005, AL_EXPONENT_DISTANCE_CLAMPED = 0xD006,
                   AL_INVERSE_DISTANCE_FADE = 0xD007, AL_EXPONENT_DISTANCE_FADE = 0xD008;

// Buffer formats.
constexpr uint32_t AL_FORMAT_MONO8 = 0x1100, AL_FORMAT_MONO16 = 0x1101, AL_FORMAT_STEREO8 = 0x1102,
                   AL_FORMAT_STEREO16 = 0x1103, AL_FORMAT_QUAD8 = 0x1204, AL_FORMAT_QUAD16 = 0x1205,
                   AL_FORMAT_QUAD32 = 0x1206, AL_FORMAT_51CHN8 = 0x120A, AL_FORMAT_51CHN16 = 0x120B,
                   AL_FORMAT_51CHN32 = 0x120C, AL_FORMAT_61CHN8 = 0x120D, AL_FORMAT_61CHN16 = 0x120E,
                   AL_FORMAT_61CHN32 = 0x120F, AL_FORMAT_71CHN8 = 0x1210, AL_FORMAT_71CHN16 = 0x1211,
                   AL_FORMAT_71CHN32 = 0x1212, AL_FORMAT_QUAD8_LOKI = 0x10004, AL_FORMAT_QUAD16_LOKI = 0x10005,
                   AL_FORMAT_MONO_FLOAT32 = 0x10010, AL_FORMAT_STEREO_FLOAT32 = 0x10011,
                   AL_FORMAT_MONO_DOUBLE = 0x10012, AL_FORMAT_STEREO_DOUBLE = 0x10013;

// Channels and bytes per sample of a format; 0 for any other value.
int FormatChannels(uint32_t format);
int FormatBytesPerSample(uint32_t format);
// The eight mono and stereo formats, the only ones buffers accept.
bool ALbuffer_IsMonoOrStereo(uint32_t format);

// Speaker numbers of the output channels.
enum Speaker : int32_t {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight = 1,
    kSpeakerFrontCenter = 2,
    kSpeakerLowFrequency = 3,
    kSpeakerBackLeft = 4,
    kSpeakerBackRight = 5,
    kSpeakerBackCenter = 6,
    kSpeakerSideLeft = 7,
    kSpeakerSideRight = 8,
};
constexpr int kMaxOutputChannels = 9;
constexpr int kPanRows = 512;
