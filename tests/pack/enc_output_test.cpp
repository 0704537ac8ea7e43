// The encoder's output writer against a write callback that keeps a byte vector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/pack/enc_output.hpp"
#include "board_harness.hpp"

namespace {

std::string file_text() {
    const auto& b = ph::mem_file().bytes;
    return std::string(b.begin(), b.end());
}

int16_t copy(const std::string& s, uint32_t position = CODEC_NO_POSITION) {
    uint16_t n = static_cast<uint16_t>(s.size());
    return jpeg_write_output(const_cast<char*>(s.data()), position, &n, ENC_OUT_COPY);
}

int16_t commit(const std::string& s, uint16_t mode = ENC_OUT_COMMIT) {
    uint8_t* p = nullptr;
    uint16_t n = 0;
    int16_t st = jpeg_write_output(&p, CODEC_NO_POSITION, &n, mode);
    if (st) return st;
    // Fill what fits and commit it; go on with the rest.
    size_t done = 0;
    while (done < s.size()) {
        uint16_t k = static_cast<uint16_t>(std::min<size_t>(n, s.size() - done));
        std::memcpy(p, s.data() + done, k);
        done += k;
        n = k;
        st = jpeg_write_output(&p, CODEC_NO_POSITION, &n, mode);
        if (st) return st;
    }
    return 0;
}

TEST(EncOutput, FirstCommitOnlyTakesABuffer) {
    ph::mem_file_reset({100});
    jpeg_output_reset(ph::mem_write);
    uint8_t* p = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(jpeg_write_output(&p, CODEC_NO_POSITION, &n, ENC_OUT_COMMIT), 0);
    ASSERT_EQ(ph::mem_file().calls.size(), 1u);
    EXPECT_EQ(ph::mem_file().calls[0].count, 0);
    EXPECT_EQ(ph::mem_file().calls[0].position, CODEC_NO_POSITION);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(jpeg_write_output(&p, CODEC_NO_POSITION, &n, 5), ERR_MODE);
}

TEST(EncOutput, CommitsAcrossBuffersAndCountsCodedBytes) {
    ph::mem_file_reset({10, 7});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("HEAD"), 0);
    enc_output.coded = 0;
    ASSERT_EQ(commit("0123456789abcdefghijklmnopqrstuvwxyz"), 0);
    EXPECT_EQ(enc_output.coded, 36u);
    EXPECT_EQ(jpeg_output_position(), 40u);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "HEAD0123456789abcdefghijklmnopqrstuvwxyz");
}

TEST(EncOutput, NoBufferIsAnInputError) {
    ph::mem_file_reset({0});
    jpeg_output_reset(ph::mem_write);
    uint8_t* p = nullptr;
    uint16_t n = 0;
    EXPECT_EQ(jpeg_write_output(&p, CODEC_NO_POSITION, &n, ENC_OUT_COMMIT), ERR_INPUT);
    ph::mem_file_reset({10});
    ph::mem_file().fail_at = 2;
    ph::mem_file().fail_status = ERR_WRITE;
    jpeg_output_reset(ph::mem_write);
    EXPECT_EQ(commit("0123456789AB"), ERR_WRITE);
}

// A rewrite that lands inside the buffer leaves the free space alone; the final flush writes the
// whole file in one call.
TEST(EncOutput, RewriteInsideTheBuffer) {
    ph::mem_file_reset({100});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("II*.tttttttt"), 0);
    ASSERT_EQ(commit("DATA-DATA"), 0);
    uint16_t free_before = enc_output.free;
    ASSERT_EQ(copy("12345678", 4), 0);
    EXPECT_EQ(enc_output.free, free_before);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "II*.12345678DATA-DATA");
    ASSERT_EQ(ph::mem_file().calls.size(), 2u);
    EXPECT_EQ(ph::mem_file().calls[1].count, 21);
}

// A rewrite before the buffer: the pending bytes go out, the callback is asked to seek, and the
// final flush writes the rewritten bytes there.
TEST(EncOutput, RewriteBeforeTheBuffer) {
    ph::mem_file_reset({16});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("hdr:TTTTTTTT"), 0);
    ASSERT_EQ(commit(std::string(40, 'd')), 0);
    ASSERT_EQ(copy("12345678", 4), 0);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "hdr:12345678" + std::string(40, 'd'));
    const auto& calls = ph::mem_file().calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2].position, 4u);
    EXPECT_EQ(calls[calls.size() - 2].count, 0);
    EXPECT_EQ(calls.back().count, 8);
}

// A rewrite inside a full buffer stays in place, and one that runs past the buffer's end goes
// on in the next buffer at the right position.
TEST(EncOutput, RewritesThatMeetTheBufferEnd) {
    ph::mem_file_reset({8});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("ABCDEFGH"), 0);
    EXPECT_EQ(enc_output.free, 0);
    ASSERT_EQ(copy("xyz", 2), 0);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "ABxyzFGH");

    ph::mem_file_reset({10});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("abcdef"), 0);
    ASSERT_EQ(copy("0123456789", 4), 0);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "abcd0123456789");

    // Commits after a rewrite append after the written part.
    ph::mem_file_reset({50});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("one-two-"), 0);
    ASSERT_EQ(copy("ONE", 0), 0);
    ASSERT_EQ(commit("three"), 0);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), "ONE-two-three");
}

TEST(EncOutput, SeekMovesFromTheCurrentPosition) {
    ph::mem_file_reset({8});
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(copy("abcdefgh"), 0);
    ASSERT_EQ(copy("ijk"), 0);
    uint16_t n = 99;
    ASSERT_EQ(jpeg_write_output(nullptr, 5, &n, ENC_OUT_SEEK), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(enc_output.stream_pos, 16u);
    ASSERT_EQ(copy("Z"), 0);
    ASSERT_EQ(jpeg_output_flush(), 0);
    EXPECT_EQ(file_text(), std::string("abcdefghijk") + std::string(5, '\0') + "Z");
}

}  // namespace
