/*
 * Wraps fdk-aac as a raw AAC encoder configured from Parameters and opened in the constructor;
 * isReady() reflects whether that setup got through. encode() collects PCM and encodes it in fixed
 * chunks of framelen samples per channel, and delivers each packet synchronously to the delegate
 * on the calling thread. finish() closes the handle, also on destruction. A successful setup also
 * keeps the encoder's frame length and its AudioSpecificConfig bytes.
 */
#include "Mirror/FdkAACEncoder.h"

#include <fdk-aac/aacenc_lib.h>

#include <cstdio>
#include <cstring>

namespace {

// The size of both stack buffers in encode(); no chunk larger than this is encoded.
constexpr int kBufferBytes = 4096;
constexpr int kTransportRaw = 0; // raw access units, no header
constexpr int kChannelOrderWav = 1;

void log(const char *line)
{
    // Flushing makes every line appear at once.
    std::printf("%s", line);
    std::fflush(stdout);
}

} // namespace

FdkAACEncoder::FdkAACEncoder()
    : FdkAACEncoder(Parameters{})
{
}

FdkAACEncoder::FdkAACEncoder(const Parameters &parameters)
    : m_parameters(parameters)
{
    initEncoder();
}

FdkAACEncoder::~FdkAACEncoder()
{
    finish();
}

bool FdkAACEncoder::initEncoder()
{
    // Closes any earlier handle, so setting up again does not leave the old one open.
    finish();
    m_ready = false;
    if (aacEncOpen(&m_handle, 0, static_cast<UINT>(m_parameters.channel)) != AACENC_OK) {
        m_handle = nullptr;
        log("aac EncOpen failed \n");
        return false;
    }
    struct Step {
        AACENC_PARAM parameter;
        int value;
        const char *failure;
    };
    // Applied in this order; the first failure logs its line and returns with m_ready false, and
    // the handle stays open until finish().
    const Step steps[] = {
        {AACENC_AOT, m_parameters.profile, "aacEncoder_SetParam AACENC_AOT failed \n"},
        {AACENC_GRANULE_LENGTH, m_parameters.framelen, "aacEncoder_SetParam AACENC_GRANULE_LENGTH failed \n"},
        {AACENC_SAMPLERATE, m_parameters.samplerate, "aacEncoder_SetParam AACENC_SAMPLERATE failed \n"},
        {AACENC_CHANNELMODE, m_parameters.channel, "aacEncoder_SetParam AACENC_CHANNELMODE failed \n"},
        {AACENC_CHANNELORDER, kChannelOrderWav, "aacEncoder_SetParam AACENC_CHANNELORDER failed \n"},
        {AACENC_BITRATE, m_parameters.bitrate, "aacEncoder_SetParam AACENC_BITRATE failed \n"},
        {AACENC_TRANSMUX, kTransportRaw, "aacEncoder_SetParam AACENC_TRANSMUX failed \n"},
    };
    for (const Step &step : steps) {
        if (aacEncoder_SetParam(m_handle, step.parameter, static_cast<UINT>(step.value)) != AACENC_OK) {
            log(step.failure);
            return false;
        }
    }
    // A call with null arguments makes fdk-aac apply the parameters set above.
    if (aacEncEncode(m_handle, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) {
        log("aacEncEncode aacEncEncode failed \n");
        return false;
    }
    AACENC_InfoStruct info{};
    if (aacEncInfo(m_handle, &info) != AACENC_OK) {
        log("aacEncInfo  failed \n");
        return false;
    }
    // Reported by the encoder, and used for numInSamples in encode().
    m_frameLength = static_cast<int>(info.frameLength);
    m_audioSpecificConfig =
        QByteArray(reinterpret_cast<const char *>(info.confBuf), static_cast<qsizetype>(info.confSize));
    m_ready = true;
    log("audio enc init successfully\n");
    return true;
}

int FdkAACEncoder::chunkBytes() const
{
    // Bytes of 16-bit PCM per chunk: framelen 1024 in stereo gives 4096, exactly kBufferBytes.
    return m_parameters.framelen * m_parameters.channel * 2;
}

void FdkAACEncoder::encode(const QByteArray &pcm)
{
    // Sound left below one chunk waits here for the next call.
    m_pcmData.append(pcm);
    const int chunk = chunkBytes();
    if (chunk <= 0 || chunk > kBufferBytes)
        return;

    // With 5000 bytes pending and a 4096-byte chunk, one chunk is encoded and 904 bytes stay.
    while (m_pcmData.size() >= chunk) {
        alignas(INT_PCM) char input[kBufferBytes];
        unsigned char output[kBufferBytes];
        // The chunk is copied into an aligned local buffer before it is passed to fdk-aac.
        std::memcpy(input, m_pcmData.constData(), static_cast<size_t>(chunk));

        void *inBuffers[] = {input};
        INT inIdentifiers[] = {IN_AUDIO_DATA};
        INT inSizes[] = {chunk};
        INT inElementSizes[] = {2};
        AACENC_BufDesc inDesc{1, inBuffers, inIdentifiers, inSizes, inElementSizes};

        void *outBuffers[] = {output};
        INT outIdentifiers[] = {OUT_BITSTREAM_DATA};
        INT outSizes[] = {kBufferBytes};
        INT outElementSizes[] = {1};
        AACENC_BufDesc outDesc{1, outBuffers, outIdentifiers, outSizes, outElementSizes};

        AACENC_InArgs inArgs{};
        inArgs.numInSamples = m_frameLength * m_parameters.channel;
        AACENC_OutArgs outArgs{};

        const AACENC_ERROR status = aacEncEncode(m_handle, &inDesc, &outDesc, &inArgs, &outArgs);
        // The chunk is removed even when encoding fails, so a bad chunk is skipped and not
        // retried.
        m_pcmData.remove(0, chunk);
        if (status != AACENC_OK) {
            log("aacEncEncode error \n");
            continue;
        }
        // Only calls that produced bytes reach the delegate, which runs on the thread that called
        // encode().
        if (outArgs.numOutBytes > 0) {
            if (m_delegate)
                m_delegate->gotAACEncodedData(QByteArray(reinterpret_cast<const char *>(output), outArgs.numOutBytes));
        } else {
            log("not get frame ,return\n");
        }
    }
}

void FdkAACEncoder::finish()
{
    if (m_handle)
        aacEncClose(&m_handle);
    m_handle = nullptr;
    m_ready = false;
}
