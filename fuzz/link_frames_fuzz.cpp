// The kernel link's frame decoder: any byte stream gives frames, waits for more, or is refused,
// also when it arrives in pieces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tck3/LinkProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the stream is cut into reads.
    const size_t piece = size_t(data[0]) + 1;
    tck3::FrameReader reader;
    tck3::Frame frame;
    std::string why;
    for (size_t offset = 1; offset < size; offset += piece) {
        const size_t n = size - offset < piece ? size - offset : piece;
        reader.append(data + offset, n);
        for (;;) {
            const auto status = reader.next(frame, &why);
            if (status == tck3::FrameReader::Status::Malformed) return 0;
            if (status == tck3::FrameReader::Status::NeedMore) break;
            tck3::PayloadReader payload(frame.payload);
            int32_t value = 0;
            while (payload.get(value)) {
            }
        }
    }
    return 0;
}
