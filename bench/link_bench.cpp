// Link protocol throughput: encoding a 200-byte image chunk, and detecting
// plus decoding the device's answer to it.
#include "link/link.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Payload bytes per encoded frame. Both encoding benchmarks also derive their byte rate from it,
// so buffer, loop and rate change together.
constexpr uint16_t kChunkSize = 200;

// Encodes with a handler and status attached, and with a sequence byte and running total that
// change on each pass.
void BM_EncodeDataChunk(benchmark::State &state) {
    uint8_t storage[LINK_RING_SIZE];
    link_ring ring;
    link_ring_init(&ring, storage, LINK_RING_SIZE);
    uint8_t chunk[kChunkSize];
    for (uint16_t i = 0; i < kChunkSize; i++) {
        chunk[i] = static_cast<uint8_t>(i * 31); // a few 0x9B among them
    }
    link_status status;
    link_answer_handler handler = nullptr;
    uint32_t sent = 0;
    uint8_t seq = 0;
    for (auto _ : state) {
        // Without this the frames would pile up in the ring from pass to pass; its cost is part of
        // the measured time.
        link_ring_clear(&ring);
        // Added before the call, so the first pass sends 200 and the second 400; seq wraps from
        // 255 to 0.
        sent += kChunkSize;
        uint8_t result =
            link_req_data(&ring, &handler, &status, 1970967, sent, seq++, 0, chunk, kChunkSize);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(storage);
    }
    // Counts payload only, not the bytes that framing adds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}
BENCHMARK(BM_EncodeDataChunk);

// The same payload with null handler and status and constant arguments.
void BM_EncodeDataChunkNoStatus(benchmark::State &state) {
    uint8_t storage[LINK_RING_SIZE];
    link_ring ring;
    link_ring_init(&ring, storage, LINK_RING_SIZE);
    uint8_t chunk[kChunkSize];
    for (uint16_t i = 0; i < kChunkSize; i++) {
        chunk[i] = static_cast<uint8_t>(i * 31);
    }
    for (auto _ : state) {
        link_ring_clear(&ring);
        uint8_t result = link_req_data(&ring, nullptr, nullptr, 0, 0, 1, 0, chunk, kChunkSize);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(storage);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}
BENCHMARK(BM_EncodeDataChunkNoStatus);

void BM_DetectAndDecodeAnswer(benchmark::State &state) {
    uint8_t storage[LINK_RING_SIZE];
    link_ring rx;
    link_ring_init(&rx, storage, LINK_RING_SIZE);
    link_parser parser;
    link_parser_init(&parser, nullptr, nullptr, nullptr, nullptr);

    uint8_t frame_storage[LINK_RING_SIZE];
    link_ring frame_ring;
    link_ring_init(&frame_ring, frame_storage, LINK_RING_SIZE);
    link_msg answer{};
    answer.type = 1;
    link_put_answer(&frame_ring, &answer);
    // Measured after encoding, so it covers the whole frame as stored.
    const uint16_t frame_size = link_ring_used(&frame_ring);

    link_msg msg;
    link_status status;
    for (auto _ : state) {
        // Copies the frame as a flat array, which relies on it starting at index 0 of
        // frame_storage.
        link_ring_put_block(&rx, frame_storage, frame_size);
        int found = link_detect(&parser, &rx);
        link_take(&parser, &rx);
        link_take(&parser, &rx);
        link_take_escaped(&parser, &rx, &msg.seq);
        link_take_escaped(&parser, &rx, &msg.type);
        // seq and type were taken above, outside link_decode, so their XOR is passed in.
        uint8_t decoded = link_decode(&parser, &rx, &msg, msg.seq ^ msg.type);
        link_status_reset(&status);
        int handled = link_ans_plain(&msg, nullptr, &status);
        // rx is not cleared in this loop, so each frame must be used up before the next is
        // appended.
        link_consume(&parser, &rx);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(handled);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame_size);
}
BENCHMARK(BM_DetectAndDecodeAnswer);

} // namespace
