// The bus on its own, with no machine on it: what an unclaimed port answers, how a word
// access reaches a device with only byte handlers, which of two overlapping devices answers,
// how overlapping memory claims are counted, and what clearing memory clears.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bus/bus.hpp"

namespace {

// A device that records what reaches it and answers a read with a value made from the port.
struct Recorder {
    std::vector<BusAccess> seen;
    uint8_t tag = 0;  // told apart from another recorder by the value it reads
};

uint8_t rec_in8(void* ctx, uint16_t port) {
    auto& r = *static_cast<Recorder*>(ctx);
    uint8_t v = static_cast<uint8_t>(r.tag ^ port);
    r.seen.push_back({port, v, 8, false});
    return v;
}
void rec_out8(void* ctx, uint16_t port, uint8_t v) { static_cast<Recorder*>(ctx)->seen.push_back({port, v, 8, true}); }
uint16_t rec_in16(void* ctx, uint16_t port) {
    auto& r = *static_cast<Recorder*>(ctx);
    uint16_t v = static_cast<uint16_t>(0xA500 | static_cast<uint8_t>(r.tag ^ port));
    r.seen.push_back({port, v, 16, false});
    return v;
}
void rec_out16(void* ctx, uint16_t port, uint16_t v) {
    static_cast<Recorder*>(ctx)->seen.push_back({port, v, 16, true});
}

PortDevice bytes_only(Recorder& r) {
    PortDevice d;
    d.ctx = &r;
    d.in8 = rec_in8;
    d.out8 = rec_out8;
    return d;
}

PortDevice with_words(Recorder& r) {
    PortDevice d = bytes_only(r);
    d.in16 = rec_in16;
    d.out16 = rec_out16;
    return d;
}

bool same(const BusAccess& a, const BusAccess& b) {
    return a.port == b.port && a.value == b.value && a.width == b.width && a.write == b.write;
}

void expect_accesses(const std::vector<BusAccess>& got, const std::vector<BusAccess>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i])) << what << ": access " << i << " is port " << got[i].port << ", value "
                                           << got[i].value << ", width " << int(got[i].width);
}

class Bus : public ::testing::Test {
protected:
    void SetUp() override { bus_reset(); }
    void TearDown() override { bus_reset(); }
};

TEST_F(Bus, UnclaimedPortsFloatHighAndIgnoreWrites) {
    bus_trace_enable(true);
    outp(0x2F0, 0x12);
    outpw(0x2F0, 0x3456);
    EXPECT_EQ(inp(0x2F0), 0xFF);
    EXPECT_EQ(inpw(0x2F0), 0xFFFF);
    // A device without read handlers floats the same way.
    Recorder writer;
    PortDevice w;
    w.ctx = &writer;
    w.out8 = rec_out8;
    bus_attach(0x2F8, 0x2F9, w);
    EXPECT_EQ(inp(0x2F8), 0xFF);
    EXPECT_EQ(inpw(0x2F8), 0xFFFF);
    EXPECT_TRUE(writer.seen.empty());
    // Every access is traced, answered or not.
    expect_accesses(bus_trace(),
                    {{0x2F0, 0x12, 8, true},
                     {0x2F0, 0x3456, 16, true},
                     {0x2F0, 0xFF, 8, false},
                     {0x2F0, 0xFFFF, 16, false},
                     {0x2F8, 0xFF, 8, false},
                     {0x2F8, 0xFFFF, 16, false}},
                    "trace");
}

const uint8_t kTriples[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const uint16_t kWords[2] = {0xBEEF, 0x0102};

TEST_F(Bus, WordAccessesReachADeviceAsItCanTakeThem) {
    // The device claims 300h-301h and reads 70h at 300h, 71h at 301h (A570h as a word).
    struct Case {
        const char* what;
        bool word_handlers;
        void (*access)();
        std::vector<BusAccess> want;  // what the device sees
    } cases[] = {
        {"outpw, byte device", false, [] { outpw(0x300, 0x1234); }, {{0x300, 0x34, 8, true}, {0x301, 0x12, 8, true}}},
        {"outpw, word device", true, [] { outpw(0x300, 0x1234); }, {{0x300, 0x1234, 16, true}}},
        {"inpw, byte device",
         false,
         [] { EXPECT_EQ(inpw(0x300), 0x7170); },
         {{0x300, 0x70, 8, false}, {0x301, 0x71, 8, false}}},
        {"inpw, word device", true, [] { EXPECT_EQ(inpw(0x300), 0xA570); }, {{0x300, 0xA570, 16, false}}},
        // The high byte of a word at the device's last port goes to a port nobody claims.
        {"inpw at the last port", false, [] { EXPECT_EQ(inpw(0x301), 0xFF71); }, {{0x301, 0x71, 8, false}}},
        {"outpw at the last port", false, [] { outpw(0x301, 0xABCD); }, {{0x301, 0xCD, 8, true}}},
        {"outsw without a block handler",
         false,
         [] { outsw(0x300, kWords, 2); },
         {{0x300, 0xEF, 8, true}, {0x301, 0xBE, 8, true}, {0x300, 0x02, 8, true}, {0x301, 0x01, 8, true}}},
        {"outs_pairs without a block handler",
         true,
         [] { outs_pairs(0x300, kTriples, 2); },
         {{0x300, 0x2211, 16, true}, {0x300, 0x33, 8, true}, {0x300, 0x5544, 16, true}, {0x300, 0x66, 8, true}}},
    };
    for (const Case& c : cases) {
        bus_reset();
        Recorder dev;
        dev.tag = 0x70;
        bus_attach(0x300, 0x301, c.word_handlers ? with_words(dev) : bytes_only(dev));
        c.access();
        expect_accesses(dev.seen, c.want, c.what);
    }
}

TEST_F(Bus, TheLaterOfOverlappingDevicesAnswers) {
    Recorder below, above;
    below.tag = 0x10;
    above.tag = 0x20;
    bus_attach(0x3C0, 0x3CF, bytes_only(below));
    int id = bus_attach(0x3C4, 0x3C5, bytes_only(above));
    EXPECT_EQ(inp(0x3C4), 0x20 ^ 0xC4);
    EXPECT_EQ(inp(0x3C6), 0x10 ^ 0xC6);  // outside the later claim
    outp(0x3C5, 1);
    EXPECT_EQ(above.seen.size(), 2u);
    EXPECT_EQ(below.seen.size(), 1u);
    // A word across the two claims is split, and each byte goes to its own port's device.
    outpw(0x3C5, 0x0302);
    expect_accesses(above.seen, {{0x3C4, 0x20 ^ 0xC4, 8, false}, {0x3C5, 1, 8, true}, {0x3C5, 2, 8, true}}, "above");
    expect_accesses(below.seen, {{0x3C6, 0x10 ^ 0xC6, 8, false}, {0x3C6, 3, 8, true}}, "below");
    // Detached, the device below it answers again.
    bus_detach(id);
    EXPECT_EQ(inp(0x3C4), 0x10 ^ 0xC4);
}

TEST_F(Bus, OverlappingMemoryClaimsAreCounted) {
    EXPECT_EQ(bus_claim_memory(0xA0000, 0x10000, "adapter"), 0);
    EXPECT_EQ(bus_claim_memory(0xB0000, 0x8000, "text"), 0);     // adjacent, not overlapping
    EXPECT_EQ(bus_claim_memory(0xA8000, 0x8000, "adapter"), 0);  // an owner never conflicts with itself
    EXPECT_EQ(bus_memory_conflicts(), 0u);
    // A board over both: one overlap with each owner's claim it touches.
    EXPECT_EQ(bus_claim_memory(0xAF000, 0x2000, "board"), 3);
    EXPECT_EQ(bus_memory_conflicts(), 3u);
    // Released, the adapter's claims no longer count; the total seen so far stays.
    bus_release_memory("adapter");
    EXPECT_EQ(bus_claim_memory(0xA0000, 0x1000, "other"), 0);
    EXPECT_EQ(bus_claim_memory(0xB7FFF, 1, "other"), 1);
    EXPECT_EQ(bus_memory_conflicts(), 4u);
    bus_reset();
    EXPECT_EQ(bus_memory_conflicts(), 0u);
}

// A clear takes exactly its range, whole pages and the parts of pages at its ends, and a page
// cleared reads zero when it is written again afterwards.
TEST_F(Bus, ClearingMemoryTakesExactlyItsRange) {
    uint8_t* m = real_mem();
    std::memset(m + 0x0FF0, 0xAB, 0x3020);  // 0FF0h..400Fh
    real_mem_zero(0x0FFA, 0x3010);          // 0FFAh..4009h
    for (uint32_t a = 0x0FF0; a < 0x4010; ++a)
        ASSERT_EQ(m[a], a >= 0x0FFA && a < 0x400A ? 0 : 0xAB) << "at " << std::hex << a;
    m[0x2345] = 7;
    EXPECT_EQ(m[0x2344], 0);
    real_mem_zero(REAL_MEM_SIZE - 5, 100);  // clipped to the end of memory
    bus_reset();
    for (uint32_t a = 0x0FF0; a < 0x4010; ++a) ASSERT_EQ(m[a], 0) << "at " << std::hex << a;
}

}  // namespace
