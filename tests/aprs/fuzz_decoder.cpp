// libFuzzer entry: one input is a TNC2 line, an AX.25 frame and a KISS stream at once.
#include <cstddef>
#include <cstdint>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/kiss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    AprsDecodeOptions broken;
    broken.acceptBrokenMicE = true;
    DecodeTnc2(bytes);
    DecodeTnc2(bytes, broken);
    DecodeAx25(bytes);
    KissDeframer deframer;
    for (const KissFrame &f : deframer.feed(bytes)) {
        DecodeAx25(f.data);
    }
    DecodeWeatherFields(bytes);
    return 0;
}
